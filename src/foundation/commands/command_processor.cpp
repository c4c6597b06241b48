#include "foundation/commands/command_processor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>

#include "foundation/commands/command_threads.h"
#include "foundation/commands/commands_system.h"
#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/critical_section.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/base/exceptions.h"

namespace zp {

std::atomic<Int64> LockThr{-1};
std::atomic<TCommandProcessor*> LockObj{nullptr};

namespace {

// One pause of a wait for commands to end. On the GUI thread it runs the GUI calls that arrive
// meanwhile: a command whose body or finish is handed to the GUI thread ends only once they have run,
// and a plain sleep there would wait for it for ever.
void PauseForCommands() {
  if (IsGUIThread())
    CheckSynchronize(1);
  else
    zp::Sleep(1);
}

}  // namespace

TCommandProcessor::TCommandProcessor(TThreadManager*, UnicodeStringView name) : FName(name) {
  // Every thread that queues, starts or ends a command takes the processor's lock for a few list steps:
  // a thread that finds it held spins briefly before it sleeps, which saves the sleep and the wake-up
  // system calls of most waits.
  ObjectLock.LockObject->SetSpinTries(kLockSpins);
  FHealth = New<TResourceHealthStats>();
  FPassTiming = New<TRingStats>();
  FDebugState = MakeHolder(New<TCommandProcessorDebugState>());
}

TCommandProcessor::~TCommandProcessor() {
  FreeObject(FHealth);
  FreeObject(FPassTiming);
}

// ---- locks ----------------------------------------------------------------------------------------

void TCommandProcessor::Lock() {
  inherited::Lock();
  LockThr = static_cast<Int64>(GetCurrentThreadID());
  LockObj = this;
}

void TCommandProcessor::Unlock() {
  LockThr = -1;
  LockObj = nullptr;
  inherited::Unlock();
}

bool TCommandProcessor::TryLock() {
  if (!inherited::TryLock()) return false;
  LockThr = static_cast<Int64>(GetCurrentThreadID());
  LockObj = this;
  return true;
}

// ---- list bookkeeping (under the lock) ------------------------------------------------------------

void TCommandProcessor::LinkCommand(TCommand* c, int which, bool atFront) {
  if (c->ProcessorLinks.In[which]) return;
  if (!atFront) {
    FLists[which].PushBack(c);
  } else {
    FLists[which].PushFront(c);
    // The scan starts at the head again, so the new first command is considered before the others.
    if (which == TCommandLinks::lkIncomplete) FRoundRobin = 0;
  }
  if (which == TCommandLinks::lkComplete) c->ProcessorLinks.Settled = false;
}

void TCommandProcessor::UnlinkCommand(TCommand* c, int which) {
  if (!c->ProcessorLinks.In[which]) return;
  if (which == TCommandLinks::lkIncomplete && FRoundRobin > 0) {
    // Keep the round-robin index on the same command when an earlier one leaves the queue.
    Int64 pos = 0;
    for (TCommand* x = FLists[which].front(); x != c && pos < FRoundRobin; x = x->ProcessorLinks.Next[which])
      ++pos;
    if (pos < FRoundRobin) --FRoundRobin;
  }
  FLists[which].Erase(c);
}

void TCommandProcessor::UnlinkAll(TCommand* c) {
  for (int i = 0; i < 4; ++i) UnlinkCommand(c, i);
}

// ---- queue ----------------------------------------------------------------------------------------

void TCommandProcessor::AddCommand(TCommand* c, bool ownedByProcessor) {
  Single room = 0;
  bool mayStart = true;
  Lock();
  try {
    c->FProcessor = this;
    if (FLists[TCommandLinks::lkIncomplete].empty() && !FThread.load()) StartThread();
    c->FOwnedByProcessor = ownedByProcessor;
    const bool front = c->GetQueueAtFront();
    LinkCommand(c, TCommandLinks::lkCommands, front);
    LinkCommand(c, TCommandLinks::lkIncomplete, front);
    mayStart = MayStartNowUnlocked(c, room);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  // A command that the budgets hold back starts once a running one ends: the thread that ran it takes
  // the next ready command itself, or the end wakes the scheduling thread.
  if (!mayStart) return;
  // A child thread that waits for work takes the command itself; otherwise the scheduling pass does,
  // also when the threads woken already may use up the room (what each takes is its own choice).
  if (!WakeIdleChild(room)) Nudge();
}

bool TCommandProcessor::MayStartNowUnlocked(TCommand* c, Single& room) {
  room = std::numeric_limits<Single>::max();
  // A command due later is timed by the scheduling pass; a cancelled or detaching processor is left to
  // the pass as well.
  if (c->GetRunAtTick() != 0 || FCancelled || FDetaching) return true;
  if (c->GetNetworkExpense() > 0 && TotalNetworkUnlocked() >= 1.0f) return false;
  if (c->GetMemoryExpense() > 0 && TotalMemoryUnlocked() + c->GetMemoryExpense() > 1.0f) return false;
  if (c->GetCPUExpense() > 0) {
    const Single cpu = TotalCPUUnlocked();
    const Single limit = static_cast<Single>(GetCPUThreadCount());
    if (cpu >= limit) return false;
    room = limit - cpu;
  }
  return true;
}

void TCommandProcessor::Nudge() {
  if (auto* t = FThread.load()) t->SetRunHot(true);
}

bool TCommandProcessor::DequeueUnassigned(TCommand* c) {
  if (!TryLock()) return false;
  bool r = false;
  if (c->FProcessor.load() == this && WaitedOnByOtherThread(c)) {
    // A wait for all commands is on it: that wait is woken and lets go of it, and the next try
    // takes it off.
    c->FCancelled = true;
    c->FComplete->Signal(true);
  } else if (c->FProcessor.load() == this && !c->FAssignedToThread && !InList(c, TCommandLinks::lkActive) &&
             !c->IsComplete()) {
    c->FCancelled = true;
    UnlinkAll(c);
    c->FProcessor = nullptr;
    c->FComplete->Signal(true);
    c->MarkIdle();
    r = true;
  } else if (c->FProcessor.load() != this) {
    r = c->FIdle.load();
  }
  Unlock();
  return r;
}

void TCommandProcessor::RemoveCommand(TCommand* c, bool freeOwned) {
  const bool lockHeld = ObjectLock.LockObject && ObjectLock.LockObject->IsHeldByCurrentThread();
  if (!lockHeld) {
    // A command running on a thread is waited for; one that never reached a thread is dequeued.
    while (!c->IsComplete() && (c->FAssignedToThread || InList(c, TCommandLinks::lkActive))) {
      if (c->WaitFor(4000)) break;
      Log(u"warning: waiting on " + c->ClassName() +
          u" during remove... would normally expect it to already be complete");
    }
  }
  Lock();
  // A WaitForAll on another thread that still waits for this command touches it when its wait ends:
  // it is not let go (and so not freed) before that.
  if (!lockHeld) {
    while (WaitedOnByOtherThread(c)) {
      Unlock();
      PauseForCommands();
      Lock();
    }
  }
  try {
    if (InList(c, TCommandLinks::lkActive))
      throw Exception(u"Cannot remove an active command: " + c->ClassName());
    UnlinkCommand(c, TCommandLinks::lkCommands);
    UnlinkCommand(c, TCommandLinks::lkComplete);
    UnlinkCommand(c, TCommandLinks::lkIncomplete);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  if (freeOwned && c->FOwnedByProcessor && !c->Detaching) c->Free();
}

void TCommandProcessor::DeleteCommand(NativeInt i) {
  TCommand* c = nullptr;
  Lock();
  try {
    c = GetCommand(i);
    UnlinkAll(c);
    c->FProcessor = nullptr;
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  if (c && c->FOwnedByProcessor) c->Free();
}

void TCommandProcessor::MoveToEnd(TCommand* c) {
  TObjectLockGuard g(this);
  UnlinkCommand(c, TCommandLinks::lkIncomplete);
  UnlinkCommand(c, TCommandLinks::lkActive);
  LinkCommand(c, TCommandLinks::lkIncomplete);
  FWaitCursor = 0;
}

void TCommandProcessor::CommandDone(TCommand* c) {
  try {
    TObjectLockGuard g(this);
    TObjectLockGuard gc(c);
    UnlinkCommand(c, TCommandLinks::lkIncomplete);
    if (c->FProcessor.load() == this) {
      if (InList(c, TCommandLinks::lkComplete)) {
        // Completed again where it stands: examined again by the next walk.
        c->ProcessorLinks.Settled = false;
        RecheckCompleted();
      }
      LinkCommand(c, TCommandLinks::lkComplete);
    }
  } catch (const std::exception& e) {
    Log(u"exception in commanddone for class " + c->ClassName() + u" " + ExceptionMessage(e));
    throw;
  }
}

void TCommandProcessor::CommandDeactivated(TCommand* c) {
  TObjectLockGuard g(this);
  UnlinkCommand(c, TCommandLinks::lkActive);
  TcommandProcessorChildThread* th = c->GetThread();
  if (th && th->TakesNextItself() && th->GetParent() == this) {
    // The thread that ran it takes the next ready command itself (TakeNextForThread), which wakes the
    // scheduling thread only when this end may let more commands start than it takes.
    const bool more = c->FFireForget || c->IsProcessLater() || FCancelled || FDetaching ||
                      c->GetNetworkExpense() > 0 || c->GetMemoryExpense() > 0 ||
                      c->GetMemoryExpenseGB() > 0 || c->NamesResources() || c->WatcherCount() > 0;
    th->NoteRunEnd(more, c->GetCPUExpense());
    return;
  }
  Nudge();
}

void TCommandProcessor::ProcessCompletedCommands() {
  std::vector<TCommand*> toFree;
  {
    TObjectLockGuard g(this);
    auto& active = FLists[TCommandLinks::lkActive];
    for (auto it = active.begin(); it != active.end();) {
      TCommand* c = *it++;
      if (c->IsComplete() && !c->FAssignedToThread) UnlinkCommand(c, TCommandLinks::lkActive);
    }
    // Completed commands are appended, so those completed since the last walk are the unsettled ones
    // at the end; the others would see nothing done to them again unless one of them changed, which
    // asks for a full walk. This keeps the walk's cost per command completed, not per command held.
    auto& complete = FLists[TCommandLinks::lkComplete];
    TCommand* from = complete.front();
    if (!FRecheckCompleted.exchange(false)) {
      from = nullptr;
      for (TCommand* x = complete.back(); x && !x->ProcessorLinks.Settled;
           x = x->ProcessorLinks.Prev[TCommandLinks::lkComplete])
        from = x;
    }
    for (auto it = TCommandChain::iterator(from, TCommandLinks::lkComplete); it != complete.end();) {
      TCommand* c = *it++;
      // Left unsettled (and looked at again by the next walk) while there may be more to do with it.
      c->ProcessorLinks.Settled = false;
      if (!c->IsComplete()) {
        RecheckCompleted();
        continue;
      }
      c->FStep = c->FStepCount.load();
      if (!c->FFireForget || c->FSelfDestructScheduled) {
        c->ProcessorLinks.Settled = true;
        continue;
      }
      // Freed only once its run has completely finished with it.
      if (!c->Freeable()) {
        RecheckCompleted();
        continue;
      }
      if (FDetaching || c->FSelfDestructDelay < 1) {
        UnlinkAll(c);
        c->FProcessor = nullptr;
        toFree.push_back(c);
      } else {
        c->FSelfDestructScheduled = true;
        c->ProcessorLinks.Settled = true;
        SelfDestruct(c, c->FSelfDestructDelay, nullptr);
      }
    }
  }
  for (TCommand* c : toFree) {
    try {
      c->Free();
    } catch (const std::exception& e) {
      Log(this, u"freeing a completed command: " + ExceptionMessage(e));
    }
  }
}

void TCommandProcessor::RemoveSelfDestructCommands() {
  TObjectLockGuard g(this);
  auto& complete = FLists[TCommandLinks::lkComplete];
  for (auto it = complete.begin(); it != complete.end();) {
    TCommand* c = *it++;
    if (!c->FSelfDestructScheduled) continue;
    TObjectLockGuard gc(c);
    UnlinkAll(c);
    c->FProcessor = nullptr;
  }
}

// ---- scheduling pass ------------------------------------------------------------------------------

void TCommandProcessor::OnThreadExecute(TExternalEventThread* t) {
  if (t->GetIterations() == 0) t->SetName(u"Command Processor main thread for " + GetName());
  FPassTiming->BeginTime();
  if (t->Terminated() || t->StopRequested()) return;
  if (++FCycle > 1000000000) FCycle = 0;
  FPassTiming->EndTime();
  BeforeCheckCommands();
  ProcessCompletedCommands();
  Int64 waitHint = 5000;
  TCommand* c = GetNextIncompleteCommand(waitHint);
  if (!c) BuildVolatileProgress();
  // A cancelled processor starts no cancellable command until Clear; one that cannot be cancelled (a
  // garbage command always frees what it was handed; the read of a query's rows, which a cancelled command
  // may be waiting for) still starts. A cancellable command queued after the cancel began ends unrun as a
  // cancelled one: left first in line it would hold back those behind it, and CancelAll's wait for every
  // command would never end. The pass does not wait for the running commands here: one of them may be
  // waiting for a command that only this pass can start.
  if (FCancelled && c && c->GetCancellable()) {
    TObjectLockGuard g(this);
    // Not handed over after all.
    c->FAssignedToThread = false;
    UnlinkCommand(c, TCommandLinks::lkActive);
    EndUnstartedCommand(c);
    return;
  }
  if (!c) {
    if (TryLock()) {
      if (++FIdleCount > 10000) {
        t->SetRunHot(false);
        FIdleCount = 0;
      }
      Unlock();
    }
    DebugThreadCounts();
    ProcessCompletedCommands();
    return;
  }
  if (HandToIdleChild(c)) return;
  TcommandProcessorChildThread* th = nullptr;
  try {
    th = NeedThread();
    if (th->GetComand())
      throw Exception(u"thread already has command  @" + IntToHex(reinterpret_cast<Int64>(c), 8));
  } catch (...) {
    TObjectLockGuard g(this);
    c->FAssignedToThread = false;
    UnlinkCommand(c, TCommandLinks::lkActive);
    throw;
  }
  BindToThread(c, th);
  th->SetHasWork(true);
  if (th->Thread->Suspended()) th->Thread->Start();
  th->Start();
}

void TCommandProcessor::BindToThread(TCommand* c, TcommandProcessorChildThread* th) {
  TObjectLockGuard g(this);
  th->NameAfter(c);
  c->SetThread(th);
  th->SetCommand(c);
  th->SetBetterPriority(c->GetPriority());
  FLastDispatchTick = GetTicker();
  AdjustAffinitys();
}

TCommand* TCommandProcessor::TakeNextForThread(TcommandProcessorChildThread* t) {
  const TcommandProcessorChildThread::TRunEnd end = t->TakeRunEnd();
  if (FCancelled || FDetaching || ApplicationShutdown || t->Terminated() || t->StopRequested()) {
    if (end.Noted) Nudge();
    return nullptr;
  }
  const Int64 t0 = GetTicker();
  Int64 waitHint = 5000;
  TCommand* c = nullptr;
  bool pass = false;
  Lock();
  try {
    // Selected and bound in one hold of the lock.
    c = SelectUnlocked(waitHint);
    if (c && (FCancelled || FDetaching)) {
      // Cancelled meanwhile: not handed over after all; the scheduling pass decides what runs.
      c->FAssignedToThread = false;
      UnlinkCommand(c, TCommandLinks::lkActive);
      c = nullptr;
      pass = true;
    }
    if (c) BindToThread(c, t);
    // What the scheduling pass would find besides this thread's command: nothing, unless the end of
    // the last run gave back more than the command taken now uses, or may have readied others.
    if (end.Noted && (end.MayReadyMore || (c && c->GetCPUExpense() < end.FreedCPU))) pass = true;
  } catch (...) {
    Unlock();
    if (end.Noted) Nudge();
    throw;
  }
  Unlock();
  FLastSelectionTime = GetTimeSince(t0);
  if (pass) Nudge();
  return c;
}

bool TCommandProcessor::MayLinger(TcommandProcessorChildThread* t) {
  return FNoLinger.load() == 0 && !FCancelled && !FDetaching && !ApplicationShutdown && !t->Terminated() &&
         !t->StopRequested();
}

bool TCommandProcessor::WakeIdleChild(Single room) {
  {
    std::lock_guard g(FIdleLock);
    if (static_cast<Single>(FWakeTokens) >= room || FIdleChildren <= FWakeTokens) return false;
    ++FWakeTokens;
  }
  // The token is in place under the lock, so a thread about to wait finds it; the notify need not
  // hold the lock, and the woken thread does not wake into a held one.
  FIdleCV.notify_one();
  return true;
}

bool TCommandProcessor::HandToIdleChild(TCommand* c) {
  {
    std::lock_guard g(FIdleLock);
    if (FIdleChildren <= FWakeTokens) return false;
  }
  {
    TObjectLockGuard g(this);
    c->FAssignedToThread = false;
    UnlinkCommand(c, TCommandLinks::lkActive);
  }
  // The waiting thread may have left meanwhile: then the next pass hands the command out.
  if (!WakeIdleChild(std::numeric_limits<Single>::max())) Nudge();
  return true;
}

void TCommandProcessor::DismissIdleChildren() {
  std::lock_guard g(FIdleLock);
  ++FDismissEpoch;
  FWakeTokens = 0;
  FIdleCV.notify_all();
}

TCommand* TCommandProcessor::WaitForNextForThread(TcommandProcessorChildThread* t) {
  if (!MayLinger(t)) return nullptr;
  bool woken = false;
  bool nudge = false;
  {
    std::unique_lock g(FIdleLock);
    const Int64 epoch = FDismissEpoch;
    ++FIdleChildren;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildLingerMs);
    // A caller that waits for the command just ended often starts the next within microseconds: one
    // thread at a time watches for a wake for a moment before it sleeps, so that such a hand-over
    // costs no sleep and no wake-up; the others sleep at once and leave the processors to the callers.
    bool watching = false;
    if (int none = 0; FWatching.compare_exchange_strong(none, 1)) watching = true;
    const auto watchUntil =
        std::chrono::steady_clock::now() + std::chrono::microseconds(watching ? kChildSpinMicros : 0);
    for (;;) {
      if (FDismissEpoch != epoch || FNoLinger.load() > 0) break;
      if (FWakeTokens > 0) {
        --FWakeTokens;
        woken = true;
        break;
      }
      if (const auto now = std::chrono::steady_clock::now(); now < watchUntil) {
        g.unlock();
        const Int64 left = std::chrono::duration_cast<std::chrono::microseconds>(watchUntil - now).count();
        SpinUntil(
            [&] { return FWakeTokens.load() > 0 || FDismissEpoch.load() != epoch || FNoLinger.load() > 0; },
            left);
        g.lock();
        continue;
      }
      if (watching) {
        // Another thread that runs out of work may watch now.
        watching = false;
        FWatching.store(0);
      }
      if (FIdleCV.wait_until(g, until) == std::cv_status::timeout) {
        if (FDismissEpoch == epoch && FWakeTokens > 0) {
          --FWakeTokens;
          woken = true;
        }
        break;
      }
    }
    if (watching) FWatching.store(0);
    --FIdleChildren;
    if (FWakeTokens > FIdleChildren) {
      // A wake meant for a thread that left: the scheduling pass takes the command instead.
      FWakeTokens = FIdleChildren;
      nudge = true;
    }
  }
  // Every other command added meanwhile woke a thread of its own, or the scheduling thread.
  TCommand* c = woken && MayLinger(t) ? TakeNextForThread(t) : nullptr;
  // Not ready (a dependency, a run-at time, a budget) or taken meanwhile: the scheduling pass decides.
  if (!c && woken) nudge = true;
  if (nudge) Nudge();
  return c;
}

void TCommandProcessor::AdjustAffinitys() {
  TObjectLockGuard g(this);
  LongInt n = GetCPUThreadCount();
  if (n < 1) n = 1;
  if (n > 64) n = 64;
  std::array<double, 64> load{};
  for (TCommand* c : FLists[TCommandLinks::lkActive]) {
    size_t k = 0;
    for (size_t i = 1; i < static_cast<size_t>(n); ++i)
      if (load[i] < load[k]) k = i;
    c->SetAffinity(static_cast<Int64>(1) << k);
    load[k] += c->GetCPUExpense();
  }
}

// ---- threads --------------------------------------------------------------------------------------

void TCommandProcessor::StartThread() {
  TObjectLockGuard g(this);
  if (FThread.load()) return;
  if (!TPM()) throw ECritical(ClassName() + u": the master thread pool is not running");
  auto* t = TPM()->NeedThread<TCommandProcessorMAinThread>(this);
  t->SetCP(this);
  t->Loop = true;
  t->SetOnExecute([this](TExternalEventThread* th) { OnThreadExecute(th); });
  FThread = t;
  t->BeginStart();
}

void TCommandProcessor::StopThread(bool onlyWhenIdle) {
  TCommandProcessorMAinThread* t;
  {
    TObjectLockGuard g(this);
    if (onlyWhenIdle && !(FLists[TCommandLinks::lkIncomplete].empty() &&
                          FLists[TCommandLinks::lkActive].empty() && FChildThreadCount.load() == 0))
      return;
    t = FThread.exchange(nullptr);
    if (!t) return;
    Log(this, ClassName() + u"-- Detaching Thread");
    t->BeginStop(false);
  }
  t->EndStop(false);
  t->SetCP(nullptr);
  t->SetOnExecute(nullptr);
  Log(this, ClassName() + u"-- Pushing Thread to Pool");
  if (TPM()) TPM()->NoNeedThread(t);
}

TcommandProcessorChildThread* TCommandProcessor::NeedThread() {
  ++FChildThreadCount;
  TcommandProcessorChildThread* t = nullptr;
  try {
    t = TPM()->NeedThread<TcommandProcessorChildThread>(this);
  } catch (...) {
    --FChildThreadCount;
    throw;
  }
  t->SetParent(this);
  t->StampHandOver();
  TObjectLockGuard g(this);
  FChildThreads.push_back(t);
  return t;
}

void TCommandProcessor::NoNeedThread(TcommandProcessorChildThread* t) {
  t->StampHandOver();
  t->SetHasWork(false);
  {
    TObjectLockGuard g(this);
    auto it = std::find(FChildThreads.begin(), FChildThreads.end(), t);
    if (it != FChildThreads.end()) FChildThreads.erase(it);
  }
  t->SetCommand(nullptr);
  t->SetFinishedCommand(false);
  if (TPM()) TPM()->NoNeedThread(t);
  --FChildThreadCount;
}

void TCommandProcessor::ThreadDone(TcommandProcessorChildThread* t) {
  if (t->GetComand()) throw EBasicException(u"You can't call threaddone while command is still assigned.");
  Lock();
  try {
    if (t->GetComand()) throw EBasicException(u"thread cannot be marked as done until detached");
    NoNeedThread(t);
    DebugThreadCounts();
    // Under the lock: once it is released the processor may be freed by whoever waited for this thread.
    Nudge();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TCommandProcessor::CheckIfShouldStopThread() {
  // Checked again where the thread is taken off: a command queued after a check made here and
  // released would find the thread still set and start none, and then never run.
  StopThread(true);
}

// ---- lists ----------------------------------------------------------------------------------------

TCommand* TCommandProcessor::GetCommand(NativeInt i) {
  TObjectLockGuard g(this);
  auto& l = FLists[TCommandLinks::lkCommands];
  if (i < 0 || i >= static_cast<NativeInt>(l.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return l.At(static_cast<size_t>(i));
}

NativeInt TCommandProcessor::GetCommandCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FLists[TCommandLinks::lkCommands].size());
}

TCommand* TCommandProcessor::GetCompleteCommand(NativeInt i) {
  TObjectLockGuard g(this);
  auto& l = FLists[TCommandLinks::lkComplete];
  if (i < 0 || i >= static_cast<NativeInt>(l.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return l.At(static_cast<size_t>(i));
}

NativeInt TCommandProcessor::GetCompleteCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FLists[TCommandLinks::lkComplete].size());
}

NativeInt TCommandProcessor::GetIncompleteCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FLists[TCommandLinks::lkIncomplete].size());
}

NativeInt TCommandProcessor::GetActiveCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FLists[TCommandLinks::lkActive].size());
}

bool TCommandProcessor::HasCommand(const TClass& cls) {
  TObjectLockGuard g(this);
  for (TCommand* c : FLists[TCommandLinks::lkCommands])
    if (&c->ClassType() == &cls) return true;
  return false;
}

bool TCommandProcessor::GetIsComplete() {
  TObjectLockGuard g(this);
  return FLists[TCommandLinks::lkComplete].size() >= FLists[TCommandLinks::lkCommands].size();
}

NativeInt TCommandProcessor::RunningCount() {
  TObjectLockGuard g(this);
  NativeInt n = 0;
  for (TCommand* c : FLists[TCommandLinks::lkCommands])
    if (c->IsExecutingNow()) ++n;
  return n;
}

void TCommandProcessor::ForEachActiveCommandLocked(const TActiveCommandVisitor& visitor) {
  if (!visitor) return;
  TObjectLockGuard g(this);
  for (TCommand* c : FLists[TCommandLinks::lkActive]) visitor(c);
}

// ---- cancelling, waiting, clearing ----------------------------------------------------------------

void TCommandProcessor::CancelAll() {
  FCancelled = true;
  {
    TObjectLockGuard g(this);
    Log(this, ClassName() + u"--" + IntToStr(static_cast<Int64>(FLists[TCommandLinks::lkCommands].size())) +
                  u" commands to cancel.");
    for (TCommand* c : FLists[TCommandLinks::lkCommands]) c->Cancel(false);
  }
  // Cancelled commands that never ran are completed by the scheduling pass, which runs while cancelled.
  Lock();
  auto& queue = FLists[TCommandLinks::lkIncomplete];
  for (auto it = queue.begin(); it != queue.end();) {
    TCommand* c = *it++;
    if (c->IsCancelled() && !c->FAssignedToThread && !InList(c, TCommandLinks::lkActive)) {
      c->SetIsComplete(true);
      c->MarkIdle();
    }
  }
  Unlock();
  // The failures of cancelled work belong to whoever waits for it: raised here, one would abort the
  // cancel's caller halfway (the close of the program stayed open behind an error box).
  WaitForAll(nullptr, false);
}

void TCommandProcessor::EndUnstartedCommand(TCommand* c) {
  c->Cancel(false);
  c->SetIsComplete(true);
  c->MarkIdle();
}

void TCommandProcessor::WaitForRunningCommands() {
  while (RunningCount() > 0 && !ApplicationShutdown) PauseForCommands();
}

void TCommandProcessor::WaitForAll(TCommand*, bool raiseErrors) {
  if (TProcessorNotify e = GetOnWaitForAll()) e(this);
  FWaitCursor = 0;
  for (;;) {
    if (ApplicationShutdown) break;
    TCommand* c = nullptr;
    {
      TObjectLockGuard g(this);
      if (FWaitCursor >= static_cast<Int64>(FLists[TCommandLinks::lkCommands].size())) break;
      c = FLists[TCommandLinks::lkCommands].At(static_cast<size_t>(FWaitCursor.load()));
      // Queued after the cancel began: a cancelled processor never starts a cancellable command, so it
      // ends here as the cancel ended those queued before it (left queued, this wait would never end).
      if (FCancelled && !c->IsComplete() && c->GetCancellable() && !c->FAssignedToThread &&
          !InList(c, TCommandLinks::lkActive))
        EndUnstartedCommand(c);
      if (c->IsComplete()) {
        ++FWaitCursor;
        continue;
      }
      if (c->GetFireForget() || c->Forgotten())
        c = nullptr;
      else
        FWaitedOn.emplace_back(c, GetCurrentThreadID());
    }
    if (!c) {
      // A fire-and-forget command (freed by the processor) or a forgotten one (freed by Tcmd_Forget)
      // goes the moment it completes: never touched outside the lock here, only looked at again.
      PauseForCommands();
      continue;
    }
    // Read under the lock and held until the wait lets go: its owner may free it once it completes.
    struct TWaitHold {
      TCommandProcessor* P;
      TCommand* C;
      ~TWaitHold() {
        TObjectLockGuard g(P);
        auto& held = P->FWaitedOn;
        const auto it = std::find(held.begin(), held.end(), std::make_pair(C, GetCurrentThreadID()));
        if (it != held.end()) held.erase(it);
      }
    } hold{this, c};
    if (raiseErrors ? c->WaitFor(8000) : c->WaitForEnd(8000)) {
      TObjectLockGuard g(this);
      ++FWaitCursor;
    } else {
      // A wait that goes on says what it waits for (a command that never ends holds its caller).
      Log(this, u"Still waiting for " + DescribeCommand(c) + u" (" + StateText(c) + u")");
    }
  }
  // Completed fire-and-forget commands are freed before the thread goes back to the pool. Child threads
  // waiting for more work are sent home rather than waited out.
  ++FNoLinger;
  DismissIdleChildren();
  while (!ApplicationShutdown && FChildThreadCount.load() > 0) PauseForCommands();
  --FNoLinger;
  ProcessCompletedCommands();
  CheckIfShouldStopThread();
}

bool TCommandProcessor::WaitedOnByOtherThread(TCommand* c) const {
  const NativeUInt self = GetCurrentThreadID();
  for (const auto& [waited, thread] : FWaitedOn)
    if (waited == c && thread != self) return true;
  return false;
}

UnicodeString TCommandProcessor::StateText(TCommand* c) {
  if (c->IsComplete()) return u"Complete";
  if (c->IsCancelled()) return u"Cancelled";
  if (c->IsExecutingNow()) return u"EXECUTING NOW";
  return u"Pending";
}

UnicodeString TCommandProcessor::DescribeCommand(TCommand* c) {
  UnicodeString n = c->GetName();
  if (n.empty()) n = u"<unnamed>";
  return c->ClassName() + u" Name=\"" + n + u"\"";
}

bool TCommandProcessor::CommandsRemain() {
  return GetCommandCount() > 0;
}

void TCommandProcessor::DetachCommands() {
  Log(this, u"*** DETACHCOMMANDS START for " + GetName() + u" with " + IntToStr(GetCommandCount()) +
                u" commands ***");
  try {
    CancelAll();
  } catch (const std::exception& e) {
    Log(this, u"*** " + ExceptionMessage(e) + u" ***");
  }
  RemoveSelfDestructCommands();
  if (CommandsRemain()) {
    Log(this, u"*** WARNING!!! Command processor " + GetName() + u" has " + IntToStr(GetCommandCount()) +
                  u" commands remaining ***");
    TObjectLockGuard g(this);
    Int64 i = 0;
    for (TCommand* c : FLists[TCommandLinks::lkCommands]) {
      TCommandProcessor* p = c->GetProcessor();
      Log(this, u"*** Command[" + IntToStr(i++) + u"]: " + DescribeCommand(c) + u" Status=" + StateText(c) +
                    u" FireForget=" + (c->GetFireForget() ? u"-1" : u"0") + u" Processor=" +
                    (p ? p->GetName() : UnicodeString()) + u" ***");
      const UnicodeString st = c->GetStatus();
      if (!st.empty()) Log(this, u"***   Status text: " + st + u" ***");
    }
  }
  const Int64 start = GetTicker();
  while (CommandsRemain()) {
    if (ApplicationShutdown) {
      Log(this, u"*** Application shutdown detected, breaking command wait loop ***");
      break;
    }
    TCommand* c = nullptr;
    bool done = false;
    {
      TObjectLockGuard g(this);
      if (FLists[TCommandLinks::lkCommands].empty()) break;
      c = FLists[TCommandLinks::lkCommands].front();
      done = c->IsComplete() && c->GetIdle();
      if (!done) {
        Log(this, u"*** Command processor " + GetName() + u" STILL WAITING for: " + DescribeCommand(c) +
                      u" Status=" + StateText(c) + u" (waiting " + IntToStr(GetTimeSince(start)) +
                      u"ms) ***");
        const UnicodeString st = c->GetStatus();
        if (!st.empty()) Log(this, u"***   Command status: " + st + u" ***");
      }
    }
    if (!done) {
      // Waited on the processor's lists rather than on the command, which its run may free.
      const Int64 w0 = GetTicker();
      while (GetTimeSince(w0) < 2000 && !ApplicationShutdown) {
        {
          TObjectLockGuard g(this);
          if (FLists[TCommandLinks::lkCommands].empty() || FLists[TCommandLinks::lkCommands].front() != c ||
              (c->IsComplete() && c->GetIdle()))
            break;
        }
        zp::Sleep(5);
      }
    }
    bool freeIt = false;
    {
      TObjectLockGuard g(this);
      if (FLists[TCommandLinks::lkCommands].empty() || FLists[TCommandLinks::lkCommands].front() != c)
        continue;
      if (c->IsComplete() && c->GetIdle() && !c->GetThread()) {
        UnlinkAll(c);
        c->FProcessor = nullptr;
        freeIt = c->GetFireForget() || c->FOwnedByProcessor;
      }
    }
    if (freeIt) c->Free();
    if (GetTimeSince(start) > 60000) {
      Log(this, u"*** TIMED OUT after 60 seconds waiting for commands to finish in " + GetName() +
                    u", program termination may be unpredictable ***");
      TObjectLockGuard g(this);
      while (!FLists[TCommandLinks::lkCommands].empty()) {
        TCommand* r = FLists[TCommandLinks::lkCommands].front();
        Log(this, u"*** Force removing command on timeout: " + DescribeCommand(r) + u" ***");
        UnlinkAll(r);
        r->FProcessor = nullptr;
      }
      break;
    }
  }
  Log(this, u"*** DETACHCOMMANDS END for " + GetName() + u" (final command count: " +
                IntToStr(GetCommandCount()) + u") ***");
}

void TCommandProcessor::Clear() {
  DetachCommands();
  while (!ApplicationShutdown && GetCommandCount() > 0) DeleteCommand(0);
  std::vector<TCommand*> owned;
  {
    TObjectLockGuard g(this);
    for (TCommand* c : std::vector<TCommand*>(FLists[TCommandLinks::lkCommands].begin(),
                                              FLists[TCommandLinks::lkCommands].end()))
      UnlinkCommand(c, TCommandLinks::lkCommands);
    for (int which : {TCommandLinks::lkComplete, TCommandLinks::lkIncomplete}) {
      for (TCommand* c : std::vector<TCommand*>(FLists[which].begin(), FLists[which].end())) {
        if (ApplicationShutdown) break;
        UnlinkAll(c);
        c->FProcessor = nullptr;
        if (c->FOwnedByProcessor) owned.push_back(c);
      }
    }
  }
  for (TCommand* c : owned) c->Free();
  FCancelled = false;
}

void TCommandProcessor::Detach() {
  if (Detached) return;
  FDetaching = true;
  DetachCommands();
  Log(this, ClassName() + u"-- Commands are cleared.");
  StopThread();
  // A child thread that ran out of work lingers in WaitForNextForThread, and every child touches the
  // processor until it has handed itself back (ThreadDone, under its lock): they are sent home and
  // waited for before the processor goes, for at most kChildLeaveMs (a child still inside a command's
  // work then is logged and not waited out).
  ++FNoLinger;
  DismissIdleChildren();
  const Int64 start = GetTicker();
  while (FChildThreadCount.load() > 0 && GetTimeSince(start) < kChildLeaveMs) PauseForCommands();
  if (FChildThreadCount.load() > 0)
    Log(this, u"*** " + GetName() + u" goes with " + IntToStr(FChildThreadCount.load()) +
                  u" child threads still working ***");
  {
    // The last child lets go of the lock after its count went to zero.
    TObjectLockGuard g(this);
  }
  inherited::Detach();
}

}  // namespace zp
