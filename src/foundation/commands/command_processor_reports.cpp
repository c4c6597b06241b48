// The command processor's progress figures, status and debug reports, and its name and hooks.
#include <mutex>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/commands/commands_system.h"
#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

// ---- progress and reports -------------------------------------------------------------------------

Single TCommandProcessor::GetPercentComplete() {
  // Up to 100 commands are asked individually; beyond that only list sizes are used, so the cost
  // no longer grows with the queue.
  return GetCommandCount() < 101 ? GetPercentCompleteAccurate() : GetPercentCompleteSimple();
}

// Counts finished commands only: 50 complete out of 200 gives 0.25, however far the others have
// come.
Single TCommandProcessor::GetPercentCompleteSimple() {
  TObjectLockGuard g(this);
  const size_t n = FLists[TCommandLinks::lkCommands].size();
  if (n == 0) return 0;
  return static_cast<Single>(static_cast<double>(FLists[TCommandLinks::lkComplete].size()) /
                             static_cast<double>(n));
}

Single TCommandProcessor::GetPercentCompleteAccurate() {
  const Int64 t0 = GetTicker();
  TObjectLockGuard g(this);
  const size_t n = FLists[TCommandLinks::lkCommands].size();
  // No commands counts as done here, while the simple variant returns 0. GetPercentComplete takes
  // this path for an empty processor and so reports 1.0.
  if (n == 0) return 1.0f;
  double sum = 0;
  for (TCommand* c : FLists[TCommandLinks::lkCommands]) sum += c->GetPercentComplete();
  // Shares its field with the selection timing, weighted tenfold and with 1 added: an elapsed time
  // of 3 is stored as 31.
  FLastSelectionTime = 10 * GetTimeSince(t0) + 1;
  return static_cast<Single>(sum / static_cast<double>(n));
}

TProgressSnapshot TCommandProcessor::GetProgressSnapshot() {
  TObjectLockGuard g(this);
  TProgressSnapshot s;
  for (TCommand* c : FLists[TCommandLinks::lkCommands]) s.Items.push_back(c->GetProgress());
  return s;
}

// Publishes progress for readers that must not wait on the processor. Both locks are only tried,
// and if either is busy the update is dropped and the previous figures stay.
void TCommandProcessor::BuildVolatileProgress() {
  if (!TryLock()) return;
  TCommandProcessorDebugState* state = FDebugState->o();
  if (!state->TryLock()) {
    Unlock();
    return;
  }
  try {
    state->Progress.clear();
    for (TCommand* c : FLists[TCommandLinks::lkCommands]) state->Progress.push_back(c->GetProgress());
  } catch (...) {
    state->Unlock();
    Unlock();
    throw;
  }
  state->Unlock();
  Unlock();
}

// Returns a copy under the debug state's own lock, so a reader does not hold up scheduling.
std::vector<TProgressEx> TCommandProcessorDebugState::GetProgress() {
  TObjectLockGuard g(this);
  return Progress;
}

UnicodeString TCommandProcessor::GetStatusReport() {
  TObjectLockGuard g(this);
  return u"CP[" + FName + u"]: incomplete=" +
         IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkIncomplete].size())) + u" active_cmds=" +
         IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkActive].size())) + u" complete=" +
         IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkComplete].size())) + u" threads=" +
         IntToStr(FChildThreadCount.load()) + u" active_threads=" +
         IntToStr(static_cast<Int64>(FChildThreads.size()));
}

UnicodeString TCommandProcessor::DebugString() {
  TObjectLockGuard g(this);
  // Without a scheduling thread the text is empty, not a row of zeros.
  if (!FThread.load()) return u"";
  return u"Incomplete: " + IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkIncomplete].size())) +
         u" ActiveCmd:" + IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkActive].size())) +
         u" Complete:" + IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkComplete].size()));
}

void TCommandProcessor::DebugThreadCounts() {
  if (auto* t = FThread.load()) t->SetStatus(DebugString());
}

// The caller keeps the last value, so several observers can measure independently. From 100 to 130
// gives 30; if the counter is now below the last value, say 5 after 100, the whole 5 is returned.
Int64 TCommandProcessor::GetCyclesSince(Int64& last) {
  const Int64 c = FCycle.load();
  const Int64 r = c >= last ? c - last : c;
  last = c;
  return r;
}

NativeUInt TCommandProcessor::GetMyThreadID() {
  auto* t = FThread.load();
  return t ? t->GetThreadID() : 0;
}

UnicodeString TCommandProcessor::GetName() {
  TObjectLockGuard g(this);
  return FName;
}

void TCommandProcessor::SetName(UnicodeStringView s) {
  TObjectLockGuard g(this);
  FName.assign(s.data(), s.size());
}

TProcessorNotify TCommandProcessor::GetOnWaitForAll() {
  TObjectLockGuard g(this);
  // Handed out by value, so the caller can invoke the handler after the lock is released, even if
  // another one is set meanwhile.
  return FOnWaitForAll;
}

void TCommandProcessor::SetOnWaitForAll(TProcessorNotify e) {
  TObjectLockGuard g(this);
  FOnWaitForAll = std::move(e);
}

}  // namespace zp
