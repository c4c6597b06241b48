// The command processor's resource totals, limits and admission: what the running commands use, and
// which queued command may start next.
#include <algorithm>
#include <limits>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/commands/commands_system.h"
#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"

namespace zp {

// ---- totals and admission -------------------------------------------------------------------------

Single TCommandProcessor::TotalCPUUnlocked() {
  // The caller must hold the processor lock, as for each of the Unlocked totals here, because the
  // lists are walked directly.
  double sum = 0;
  // A command waiting for resources or blocked adds nothing. One just picked by SelectUnlocked is
  // already in the active list, so it counts from the next scan on.
  for (TCommand* c : FLists[TCommandLinks::lkActive])
    if (!c->IsComplete() && !c->FWaitingForResources && !c->FBlocked) sum += c->GetCPUExpense();
  // A child thread that has ended its command loop but is still listed is charged one whole CPU
  // until it is removed.
  for (auto* t : FChildThreads)
    if (t->GetFinishedCommand()) sum += 1.0;
  // Capped at the thread count: with 8 threads, a sum of 9.5 is returned as 8, which still meets
  // the >= test in SelectUnlocked.
  const double cap = GetCPUThreadCount();
  return static_cast<Single>(sum > cap ? cap : sum);
}

Single TCommandProcessor::TotalNetworkUnlocked() {
  double sum = 0;
  for (TCommand* c : FLists[TCommandLinks::lkActive])
    if (!c->IsComplete() && !c->FWaitingForResources && !c->FBlocked) sum += c->GetNetworkExpense();
  return static_cast<Single>(sum > 1.0 ? 1.0 : sum);
}

Single TCommandProcessor::TotalMemoryUnlocked() {
  double sum = 0;
  for (TCommand* c : FLists[TCommandLinks::lkActive])
    if (!c->IsComplete()) sum += c->GetMemoryExpense();
  return static_cast<Single>(sum > 1.0 ? 1.0 : sum);
}

// Left uncapped, because admission compares it with the machine's physical memory instead of a
// fixed share.
Single TCommandProcessor::TotalMemoryGBUnlocked() {
  double sum = 0;
  for (TCommand* c : FLists[TCommandLinks::lkActive])
    if (!c->IsComplete()) sum += c->GetMemoryExpenseGB();
  return static_cast<Single>(sum);
}

Single TCommandProcessor::TotalCustomUnlocked(const UnicodeString& key) {
  double sum = 0;
  // Commands without a resource object are passed over, and a resource the command does not name
  // comes back with usage 0, so it adds nothing.
  for (TCommand* c : FLists[TCommandLinks::lkActive])
    if (TCommandResources* r = c->ResourcesIfMade(); r && !c->IsComplete())
      sum += r->GetResourceUsage(key).Usage;
  return static_cast<Single>(sum);
}

Single TCommandProcessor::GetCurrentTotalCPUExpense() {
  TObjectLockGuard g(this);
  return TotalCPUUnlocked();
}
Single TCommandProcessor::GetCurrentTotalNetworkExpense() {
  TObjectLockGuard g(this);
  return TotalNetworkUnlocked();
}
Single TCommandProcessor::GetCurrentTotalMemoryExpense() {
  TObjectLockGuard g(this);
  return TotalMemoryUnlocked();
}
Single TCommandProcessor::GetCurrentTotalMemoryExpenseGB() {
  TObjectLockGuard g(this);
  return TotalMemoryGBUnlocked();
}
Single TCommandProcessor::GetCurrentTotalCustomResourceExpense(UnicodeStringView name) {
  TObjectLockGuard g(this);
  return TotalCustomUnlocked(LowerCase(name));
}

// Adds the usage of commands in the incomplete list to that of the active ones. The sum is not
// capped and may exceed the resource's limit.
Single TCommandProcessor::GetCurrentScheduledCustomResourceExpense(UnicodeStringView name) {
  TObjectLockGuard g(this);
  const UnicodeString key = LowerCase(name);
  double sum = TotalCustomUnlocked(key);
  for (TCommand* c : FLists[TCommandLinks::lkIncomplete])
    if (TCommandResources* r = c->ResourcesIfMade(); r && !c->IsComplete())
      sum += r->GetResourceUsage(key).Usage;
  return static_cast<Single>(sum);
}

void TCommandProcessor::SetResourceLimit(UnicodeStringView name, Single limit) {
  // Limits have their own lock, so setting one does not wait for a scheduling scan. Admission
  // takes this lock while holding the processor lock, so never take the two in the opposite order.
  std::lock_guard g(FLimitsLock);
  FLimits[LowerCase(name)] = limit;
}

Single TCommandProcessor::GetResourceLimit(UnicodeStringView name) {
  std::lock_guard g(FLimitsLock);
  auto it = FLimits.find(LowerCase(name));
  // A resource without a set limit gets 1.0, so its usages then act as shares of one whole.
  return it == FLimits.end() ? 1.0f : it->second;
}

// Checks one command against fresh totals, with the processor lock held. The memory tests apply
// only when something is already in use, so a command asking for 1.5 of memory can still run alone
// instead of waiting forever.
bool TCommandProcessor::ResourcesAvailableUnlocked(TCommand* c) {
  const Single cpu = TotalCPUUnlocked();
  const Single net = TotalNetworkUnlocked();
  const Single mem = TotalMemoryUnlocked();
  const Single memGB = TotalMemoryGBUnlocked();
  Int64 physical = GetPhysicalMemory();
  // If the memory size reads as zero, 32e9 bytes is assumed; otherwise the gigabyte test would
  // refuse every further command once any memory was in use.
  if (physical == 0) physical = 32000000000LL;
  if (cpu > 0 && cpu > static_cast<Single>(GetEnabledCPUCount())) return false;
  if (net > 0 && net > 1.0f) return false;
  if (mem > 0 && mem + c->GetMemoryExpense() > 1.0f) return false;
  // Gigabytes are counted as 1e9 bytes: with 16e9 physical, 10 in use and 7 requested gives 17e9
  // and is refused.
  if (memGB > 0 && (memGB + c->GetMemoryExpenseGB()) * 1.0e9f > static_cast<Single>(physical)) return false;
  // Must stay ahead of the loop, which dereferences ResourcesIfMade without a null test.
  if (!c->NamesResources()) return true;
  for (const TCommandResourceRecord& r : c->ResourcesIfMade()->Snapshot()) {
    const Single used = TotalCustomUnlocked(r.ResourceName);
    const Single limit = GetResourceLimit(r.ResourceName);
    // A request above the limit is clamped to it, so it can run once the resource is idle. With
    // limit 2 and usage 3, it passes at 0 used, but at 0.5 used the sum is 2.5 and it is refused.
    if (used + std::min(r.Usage, limit) > limit) return false;
  }
  return true;
}

bool TCommandProcessor::ResourcesAvailable(TCommand* c) {
  // The clock starts before the lock is taken, so the recorded time includes waiting for it.
  const Int64 t0 = GetTicker();
  TObjectLockGuard g(this);
  const bool r = ResourcesAvailableUnlocked(c);
  FLastSelectionTime = GetTimeSince(t0);
  return r;
}

TCommand* TCommandProcessor::GetNextIncompleteCommand(Int64& waitHint) {
  const Int64 t0 = GetTicker();
  TCommand* result = nullptr;
  Lock();
  try {
    result = SelectUnlocked(waitHint);
    if (!result) {
      // The scheduling thread marks itself not hot under the lock (a command added after the scan
      // sets it again); a child thread's selection leaves the pass's timing alone.
      auto* th = FThread.load();
      if (th && th->IsCurrentThread()) {
        if (waitHint >= 1) th->HotInterval = static_cast<NativeInt>(waitHint);
        th->SetRunHot(false);
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  FLastSelectionTime = GetTimeSince(t0);
  return result;
}

TCommand* TCommandProcessor::SelectUnlocked(Int64& waitHint) {
  // The longest wait reported. Each command not yet due lowers it, so commands due in 1200 and 300
  // leave 300.
  waitHint = 5000;
  TCommand* result = nullptr;
  {
    auto& queue = FLists[TCommandLinks::lkIncomplete];
    // The queue may have shrunk since the last scan, and advancing the iterator beyond its end
    // would be undefined.
    if (FRoundRobin >= static_cast<Int64>(queue.size())) FRoundRobin = 0;
    // Computed once per scan for the cheap checks, which works because the scan stops at the first
    // command it makes active.
    const Single cpu = TotalCPUUnlocked();
    const Single net = TotalNetworkUnlocked();
    const Single mem = TotalMemoryUnlocked();
    const Single cpuLimit = static_cast<Single>(GetCPUThreadCount());
    auto it = queue.begin();
    std::advance(it, FRoundRobin);
    Int64 pos = FRoundRobin;
    while (it != queue.end()) {
      TCommand* c = *it;
      FScanIndex = pos;
      // Saved first, because completing a cancelled command below removes its queue entry and
      // would leave the iterator dangling.
      auto next = std::next(it);
      const Int64 t = c->GetTimeUntilExecute();
      if (t != 0) {
        waitHint = std::min(waitHint, t);
        it = next;
        ++pos;
        continue;
      }
      if (c->GetCancelled() && c->IsCancelled() && !InList(c, TCommandLinks::lkActive) &&
          !c->FAssignedToThread) {
        // Even a cancelled command waits for its dependencies before it is completed.
        if (!c->AreDependsOnComplete()) {
          it = next;
          ++pos;
          continue;
        }
        // Cancelled before it ran: completed without running.
        CommandDeactivated(c);
        c->SetIsComplete(true);
        c->MarkIdle();
        // The position is not advanced, since the following entries have moved down by one.
        it = next;  // the queue entry went with CommandDone
        continue;
      }
      // Moves the start of later scans past a completed command at the cursor, so they need not
      // step over it again.
      if (pos == FRoundRobin && c->IsComplete()) {
        ++FRoundRobin;
        if (FRoundRobin >= static_cast<Int64>(queue.size())) FRoundRobin = 0;
      }
      // The cheap budget checks come before the ones that take the command's lock.
      const bool skipBudget = (c->GetCPUExpense() > 0 && cpu >= cpuLimit) ||
                              (c->GetNetworkExpense() > 0 && net >= 1.0f) ||
                              (c->GetMemoryExpense() > 0 && mem + c->GetMemoryExpense() > 1.0f);
      // ResourcesAvailableUnlocked comes last because it recomputes all the totals. A command that
      // fails any test is only skipped, so a later, smaller one can overtake it.
      if (skipBudget || c->IsComplete() || c->FAssignedToThread || c->IsCancelled() ||
          !c->AreDependsOnComplete() || !ResourcesAvailableUnlocked(c)) {
        it = next;
        ++pos;
        continue;
      }
      result = c;
      // Taken now, under the lock, so that nothing frees or picks it before the hand-over.
      c->FAssignedToThread = true;
      // From here on the command's expense is part of the totals that the next selection sees.
      LinkCommand(c, TCommandLinks::lkActive);
      break;
    }
  }
  return result;
}

}  // namespace zp
