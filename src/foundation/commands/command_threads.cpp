/*
 * Runs commands on pooled child threads and keeps a stash of spare threads ready for the
 * processor. A child thread executes its command, releases it and asks its parent for the next,
 * and when none comes it reports back through ThreadDone. The growth manager's own loop fills the
 * stash from the thread pool and trims it, while NeedThread takes from the front and NoNeedThread
 * returns to the back. Status getters read the thread's cached Info, refreshed from the current
 * command when its lock is free. The thread's lock is taken before the command's.
 */
#include "foundation/commands/command_threads.h"

#include <utility>

#include "foundation/commands/command_processor.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/exceptions.h"

namespace zp {

TCommandProcessor* TCommandProcessorMAinThread::GetCP() {
  TObjectLockGuard g(this);
  return FCP;
}

void TCommandProcessorMAinThread::SetCP(TCommandProcessor* p) {
  TObjectLockGuard g(this);
  FCP = p;
}

// ---------------------------------------------------------------------------------------------------

TCommand* TcommandProcessorChildThread::GetComand() {
  TObjectLockGuard g(this);
  return FCommand;
}

void TcommandProcessorChildThread::SetCommand(TCommand* c) {
  TObjectLockGuard g(this);
  // The outgoing command's progress is copied while the pointer is still held, since the command
  // may be freed once the thread lets go of it.
  if (FCommand && FCommand != c) {
    Info.Progress.Step = FCommand->GetStep();
    Info.Progress.StepCount = FCommand->GetStepCount();
  }
  FCommand = c;
}

void TcommandProcessorChildThread::NameAfter(TCommand* c) {
  // One buffer per thread is reused from command to command, so naming the thread need not build a
  // new string each time.
  thread_local UnicodeString name;
  c->GetNameInto(name);
  SetName(name);
}

void TcommandProcessorChildThread::RefreshFromCommand() {
  // Under the thread's lock; the command's own lock is only tried, so a busy command never blocks.
  if (!FCommand) {
    // With no command the progress is reset, but the last status text is left standing.
    Info.Progress.Step = 0;
    Info.Progress.StepCount = 0;
    Info.Spin = false;
    Info.AutoSpin = false;
    return;
  }
  // If the command is busy, the cached values stay as they were, so the getters may return
  // slightly old figures.
  if (!FCommand->TryLock()) return;
  Info.Status = FCommand->GetStatus();
  Info.Progress.Step = FCommand->GetStep();
  Info.Progress.StepCount = FCommand->GetStepCount();
  // A command still at step 0 is shown as spinning; from step 1 on its real progress is shown.
  Info.Spin = Info.AutoSpin = FCommand->GetStep() == 0;
  FCommand->Unlock();
}

UnicodeString TcommandProcessorChildThread::GetStatus() {
  TObjectLockGuard g(this);
  RefreshFromCommand();
  return Info.Status;
}

Int64 TcommandProcessorChildThread::GetStep() {
  TObjectLockGuard g(this);
  RefreshFromCommand();
  return Info.Progress.Step;
}

Int64 TcommandProcessorChildThread::GetStepCount() {
  TObjectLockGuard g(this);
  RefreshFromCommand();
  return Info.Progress.StepCount;
}

bool TcommandProcessorChildThread::GetSpin() {
  TObjectLockGuard g(this);
  RefreshFromCommand();
  return Info.Spin;
}

bool TcommandProcessorChildThread::GetAutoSpin() {
  TObjectLockGuard g(this);
  RefreshFromCommand();
  return Info.AutoSpin;
}

UnicodeString TcommandProcessorChildThread::GetName() {
  // The lock is only tried, so asking for a name cannot stall; if it is busy, the name already set
  // is returned. The new name is copied under the lock and applied after its release.
  if (TryLock()) {
    TCommand* c = FCommand;
    if (c && c->GetNameChanged()) {
      const UnicodeString n = c->GetName();
      Unlock();
      SetName(n);
    } else {
      Unlock();
    }
  }
  return inherited::GetName();
}

void TcommandProcessorChildThread::UpdateThreadInfo() {
  inherited::UpdateThreadInfo();
  TObjectLockGuard g(this);
  RefreshFromCommand();
}

void TcommandProcessorChildThread::InitFromPool() {
  // A pooled thread still carries the state of its last use, so the command, parent and flags are
  // wiped before it serves another processor.
  inherited::InitFromPool();
  TObjectLockGuard g(this);
  FCommand = nullptr;
  FParent = nullptr;
  FFinishedCommand = false;
  FTakesNext = false;
  FRunEnd = TRunEnd{};
}

void TcommandProcessorChildThread::BuildMenu() {
  inherited::BuildMenu();
  TObjectLockGuard g(this);
  if (!FCommand) {
    AddMenuItem(u"No command Assigned");
    return;
  }
  TObjectLockGuard gc(FCommand);
  // The nudge of another thread's lock cannot be done safely, so the entry is not offered.
  AddMenuItem(u"Processor Lock Owner: (unknown on mobile)");
  AddMenuItem(u"-");
  AddMenuItem(u"CPU:" + FloatPrecision(FCommand->GetCPUExpense(), 2));
  AddMenuItem(u"Mem:" + FloatPrecision(FCommand->GetMemoryExpense(), 2));
  for (const TCommandResourceRecord& r : FCommand->Resources()->Snapshot())
    AddMenuItem(r.ResourceName + u":" + FloatPrecision(r.Usage, 2));
}

void TcommandProcessorChildThread::MenuAction(Int64 index) {
  inherited::MenuAction(index);
}

// Detaches the thread from its command. It runs after each command and again from the guard in
// DoExecute, so it must tolerate having nothing left to release.
void TcommandProcessorChildThread::ReleaseCommand() {
  FTakesNext = false;
  if (TCommand* cmd = GetComand()) {
    SetCommand(nullptr);
    // A command sent back to the queue may already belong to another thread.
    if (cmd->GetThread() == this) {
      if (!cmd->IsProcessLater()) cmd->SetAssignedToThread(false);
      cmd->SetThread(nullptr);
    }
  }
  SetCommand(nullptr);
  // The last touch: a waiter may free the command as soon as no thread is inside its run.
  if (TCommand* entered = std::exchange(FInsideRun, nullptr)) entered->LeaveThreadRun();
}

void TcommandProcessorChildThread::DoExecute() {
  inherited::DoExecute();
  bool threadDoneCalled = false;
  FRunStartTick = GetTicker();
  TCommandProcessor* parent = FParent.load();
  try {
    TCommand* c = GetComand();
    // Ensures the hand-back on normal exit and on an exception alike; the destructor runs before
    // the catch block is entered. The command is released before ThreadDone, after which the
    // processor may give this thread to someone else.
    struct TRelease {
      TcommandProcessorChildThread* T;
      TCommandProcessor* P;
      bool* Called;
      // Allowed to throw, so that a failure in these steps reaches the catch block instead of
      // ending the program. The flag is set before ThreadDone is called, so a ThreadDone that
      // throws is not called twice.
      ~TRelease() noexcept(false) {
        T->ReleaseCommand();
        T->IterationComplete();
        if (P) {
          *Called = true;
          P->ThreadDone(T);
        }
      }
    } release{this, parent, &threadDoneCalled};
    while (c) {
      NameAfter(c);
      if (c->IsCancelled()) {
        Log(u"command was canceled");
        // Execute skips the body of a cancelled command and completes it, so its waiters return.
      }
      // Marks the run as entered before Execute; ReleaseCommand makes the matching leave call
      // through FInsideRun.
      c->EnterThreadRun();
      FInsideRun = c;
      FTakesNext = parent != nullptr;
      c->Execute();
      FTakesNext = false;
      // Without a parent there is nobody to ask for more work, so the thread runs one command and
      // the guard releases it.
      if (!parent) break;
      // Released as the hand-back would, then the thread takes the next ready command itself: a busy
      // queue keeps its threads instead of a pool round trip and a scheduling pass per command.
      ReleaseCommand();
      c = parent->TakeNextForThread(this);
      // Tried only when nothing is ready at once. A null result here ends the loop.
      if (!c) c = parent->WaitForNextForThread(this);
      // The last command's iteration is reported by the guard, so three commands give two calls
      // here and one there.
      if (c) IterationComplete();
    }
    // Set before the guard calls ThreadDone, so until the thread is delisted TotalCPUUnlocked
    // charges it as one CPU. An exception skips this line.
    FFinishedCommand = true;
  } catch (const std::exception& e) {
    Log(this, u"Exception in command processor child thread: " + ExceptionMessage(e));
    // The library's own exceptions report their class name; other standard ones are shown under a
    // general name.
    const UnicodeString cls = dynamic_cast<const Exception*>(&e)
                                  ? static_cast<const Exception&>(e).ClassName()
                                  : UnicodeString(u"Exception");
    SetStatus(cls + u" " + ExceptionMessage(e));
    SetError(ExceptionMessage(e));
  }
  // Reached only if releasing the command or completing the iteration threw before the guard got
  // to ThreadDone. Without this call the processor would go on counting the thread as its own.
  if (!threadDoneCalled && parent) {
    Log(this, u"THREAD LEAK PREVENTED: ThreadDone was not called, calling now");
    try {
      SetCommand(nullptr);
      parent->ThreadDone(this);
    } catch (const std::exception& e) {
      Log(this, u"ThreadDone recovery failed: " + ExceptionMessage(e));
    }
  }
}

// ---------------------------------------------------------------------------------------------------
void TCPThreadPoolGrowthManager::Init() {
  inherited::Init();
  FLastTake = 0;
}

void TCPThreadPoolGrowthManager::InitFromPool() {
  inherited::InitFromPool();
  FLastTake = 0;
  Loop = true;
}

void TCPThreadPoolGrowthManager::Detach() {
  // Makes a repeated call harmless. The stash is emptied before the inherited detach, while the
  // manager can still return its threads.
  if (Detached) return;
  GiveUpThreads();
  inherited::Detach();
}

NativeInt TCPThreadPoolGrowthManager::GetIdleCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FStash.size());
}

// Waits until a spare thread is available, polling at intervals. The lock is dropped before each
// sleep, because the manager's loop needs it to add a thread. Shutdown ends the wait with an
// exception, so the result is never null.
TcommandProcessorChildThread* TCPThreadPoolGrowthManager::NeedThread() {
  for (;;) {
    {
      TObjectLockGuard g(this);
      if (!FStash.empty()) {
        TcommandProcessorChildThread* t = FStash.front();
        FStash.pop_front();
        t->StampHandOver();
        FLastTake = GetTicker();
        return t;
      }
    }
    if (ApplicationShutdown) throw ECritical(u"no child thread: the application is shutting down");
    zp::Sleep(100);
  }
}

void TCPThreadPoolGrowthManager::NoNeedThread(TcommandProcessorChildThread* thread) {
  if (!thread) return;
  // Stamped before it joins the back of the stash, so the front holds the longest-waiting thread
  // and trimming can judge by its age.
  thread->StampHandOver();
  TObjectLockGuard g(this);
  FStash.push_back(thread);
}

// The thread must already be out of the stash, since it is stopped here and could not serve a
// taker.
void TCPThreadPoolGrowthManager::GiveBack(TcommandProcessorChildThread* thread) {
  thread->Loop = false;
  thread->Stop(false);
  thread->WaitFor(0);
  if (TPM()) TPM()->NoNeedThread(thread);
}

void TCPThreadPoolGrowthManager::GiveUpThreads() {
  std::deque<TcommandProcessorChildThread*> all;
  {
    TObjectLockGuard g(this);
    // The stash is swapped out under the lock and stopped outside it, so waiting for the threads
    // does not block other users of the manager.
    all.swap(FStash);
  }
  for (auto* t : all) GiveBack(t);
}

// One pass adds at most one thread and removes at most one. It grows when the stash is empty, or
// when a thread was taken very recently and the stash is below its target; it shrinks only after
// demand has been quiet for a while.
void TCPThreadPoolGrowthManager::DoExecute() {
  inherited::DoExecute();
  const Int64 quick = IsDebuggerAttached() ? 400 : 10;
  const Int64 stale = IsDebuggerAttached() ? 400 : 50;
  const Int64 lastTake = FLastTake.load();
  const NativeInt idle = GetIdleCount();
  // Zero means no thread has been taken yet, which must not be mistaken for a recent take.
  const bool takenLately = lastTake != 0 && GetTimeSince(lastTake) < quick;
  if (TPM() && (idle == 0 || (takenLately && idle < kStashTarget))) {
    auto* t = TPM()->NeedThread<TcommandProcessorChildThread>(nullptr);
    t->StampHandOver();
    t->Loop = true;
    // The thread is started without work, so it idles in the stash until a taker gives it a
    // command.
    t->SetHasWork(false);
    WaitForSignal(t->evOutOfPool, -1);
    {
      TObjectLockGuard g(this);
      FStash.push_back(t);
    }
    t->Start();
    WaitForSignal(t->evStarted, -1);
    // Stay hot after adding a thread, so the next pass can soon add another if demand goes on.
    SetRunHot(true);
  } else {
    SetRunHot(false);
  }
  HotInterval = 50;
  if (lastTake != 0 && GetTimeSince(lastTake) > stale && GetIdleCount() > kStashTarget) {
    TcommandProcessorChildThread* old = nullptr;
    {
      TObjectLockGuard g(this);
      // The size is tested again under the lock, because a taker may have emptied the stash since
      // the count above. At least one thread is kept, and the front one goes only after 101 or
      // more since its last hand-over; at 100 it stays.
      if (FStash.size() > 1 && GetTimeSince(FStash.front()->GetHandOverTick()) >= 101) {
        old = FStash.front();
        FStash.pop_front();
      }
    }
    if (old) GiveBack(old);
  }
}

}  // namespace zp
