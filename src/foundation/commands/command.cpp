/*
 * Drives a command from its start through its run to its release. Start and StartChain queue it on
 * a processor; Execute then binds it to the running thread, calls the body and finish hooks,
 * stores an error, signals completion and marks the command idle. Waiters sleep on the completion
 * signal, while a free waits for the later idle mark, because the run still touches the object
 * after signalling. Fields used by several threads are atomics or guarded by the command's lock.
 * Where both locks are needed, the processor's lock comes before the command's.
 */
#include "foundation/commands/command.h"

#include <algorithm>
#include <random>
#include <thread>

#include "foundation/commands/command_list.h"
#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/commands/commands_system.h"
#include "foundation/threads/work_reporter.h"
#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/base/exceptions.h"

namespace zp {

const TCommandIcon CMD_ICON_DEFAULT{u"default"};
const TCommandIcon CMD_ICON_GARBAGE{u"garbage"};
const TCommandIcon CMD_ICON_FILE_COPY{u"file-copy"};
const TCommandIcon CMD_ICON_FILE_MOVE{u"file-move"};
const TCommandIcon CMD_ICON_FOLDER{u"folder"};
const TCommandIcon CMD_ICON_SOUND{u"sound"};

std::atomic<bool> CanSynchronize{true};

namespace {

// Set and cleared by TThreadCommandBinding, so the helpers at the end find the command without
// having it passed to them. It is null on a thread that is not inside Execute.
thread_local TCommand* tThreadCommand = nullptr;

// Tries of a busy processor lock that only yield before SetProcessor pauses 1 ms between tries.
constexpr int kYieldTries = 200;
// How long WaitFor watches a command that runs on a thread before it sleeps on the completion signal.
constexpr Int64 kCompletionSpinMicros = 50;

// What work below the command layer reports reaches the command that runs on the thread.
class TCommandWorkReporter final : public IWorkReporter {
 public:
  explicit TCommandWorkReporter(TCommand* c) : FCommand(c) {}
  void ReportStatus(UnicodeStringView text) override { FCommand->SetStatus(text); }
  // The step is stored before the count, so a reader between the two stores can see the new step
  // against the old count. GetPercentComplete clamps its result, which keeps such a moment within
  // 0 to 1.
  void ReportProgress(Int64 step, Int64 stepCount) override {
    FCommand->SetStep(step);
    FCommand->SetStepCount(stepCount);
  }
  void ReportStepDone() override { FCommand->RotateAffinity(); }
  void ReportEnd() override { FCommand->ClearAffinity(); }

 private:
  TCommand* FCommand;
};

// Binds a command (and its work reporter) to the calling thread for the life of the guard.
struct TThreadCommandBinding {
  explicit TThreadCommandBinding(TCommand* c) : Reporter(c) {
    tThreadCommand = c;
    Previous = SetThreadWorkReporter(&Reporter);
  }
  // Runs on exceptions too, so a thread that goes on to other work keeps no pointer to a command
  // that may be freed, nor to the reporter inside this guard.
  ~TThreadCommandBinding() {
    tThreadCommand = nullptr;
    SetThreadWorkReporter(Previous);
  }
  TCommandWorkReporter Reporter;
  IWorkReporter* Previous;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

TCommand::TCommand() {
  FComplete = New<TSignal>();
}

// Threads may race here without a lock: each builds an object, one exchange succeeds, and a loser
// frees its own. The failed exchange has by then written the winner's pointer into none, which is
// what gets returned.
TCommandResources* TCommand::MakeResources() const {
  TCommandResources* made = New<TCommandResources>();
  TCommandResources* none = nullptr;
  if (FResources.compare_exchange_strong(none, made, std::memory_order_acq_rel)) return made;
  // Another thread made them first.
  made->Free();
  return none;
}

bool TCommand::NamesResources() const {
  TCommandResources* r = ResourcesIfMade();
  return r && r->Count() > 0;
}

TCommand::~TCommand() {
  if (TCommandResources* r = FResources.exchange(nullptr)) r->Free();
  FreeObject(FComplete);
}

// InitExpense is virtual and is therefore called here instead of in TCommand(), where the call
// would stop at this class's version and miss a derived class's costs.
void TCommand::Init() {
  inherited::Init();
  FIcon = &CMD_ICON_DEFAULT;
  FStatus.clear();
  FCancellable = true;
  FRaiseExceptions = true;
  FAffinity = -1;
  FName.clear();
  FNameIsClassName = true;
  FStep = 0;
  FStepCount = 1;
  InitExpense();
  FExecutingThreadID = NoThread;
  FIdle = true;
}

void TCommand::Log(const UnicodeString& text) {
  zp::Log(text);
  if (OnLog) OnLog(this, text);
}

// ---- running --------------------------------------------------------------------------------------

TCommand* TCommand::Start() {
  return Start(nullptr);
}

// OnStart runs on the caller's thread before the command is queued, so it can still prepare state
// the body reads. The returned pointer must not be used for a fire-and-forget command, which may
// already have been run and freed.
TCommand* TCommand::Start(TCommandProcessor* processor) {
  FStarted = true;
  OnStart();
  QueueOn(processor ? processor : BGCmd(), processor == nullptr);
  return this;
}

// Prepares a completed command for another run: the completion signal is lowered first, so new
// waiters do not return on the previous run's result, and the command leaves its old processor's
// lists before QueueOn adds it again.
void TCommand::ResetForRequeue(bool global) {
  FComplete->Signal(false);
  if (TCommandProcessor* p = FProcessor.load()) {
    p->Lock();
    try {
      p->RemoveCommand(this, false);
    } catch (...) {
      p->Unlock();
      throw;
    }
    p->Unlock();
  }
  FFinished = false;
  if (global) FQueued = false;
}

void TCommand::QueueOn(TCommandProcessor* processor, bool global) {
  // Clearing the idle mark before the hand-over keeps Freeable false from here until the run ends,
  // so a free started meanwhile has to wait or dequeue the command.
  FIdle = false;
  FProcessLater = false;
  if (IsComplete()) ResetForRequeue(global);
  FProcessor = processor;
  // Marked before the hand-over: a fire-and-forget command may be run and freed before AddCommand returns.
  FQueued = true;
  processor->AddCommand(this, FOwnedByProcessor);
}

void TCommand::StartChain() {
  StartChain(nullptr);
}

// Starts dependencies depth first, then this command. If A needs B and C, and both need D, the
// order is D, B, C, A: when C reaches D again, FQueued is already set and the call returns. The
// dependencies must form no cycle, since a command is marked queued only after its recursion
// returns.
void TCommand::StartChain(TCommandProcessor* processor) {
  std::vector<TCommand*> deps;
  {
    // Only read under the command's lock: starting takes the processor's lock, which always comes first.
    TObjectLockGuard g(this);
    if (FQueued) return;
    deps = FDependencies;
  }
  for (TCommand* d : deps) d->StartChain(processor);
  // Asked again because the lock was released during the recursion, and another thread may have
  // started this command in that time.
  if (!FQueued) Start(processor);
}

// Moves the command to another processor, or off its current one when given null. Leaving takes
// both locks by trying and gives up the first if the second is busy; joining then takes them in
// the fixed order, processor first.
void TCommand::SetProcessor(TCommandProcessor* processor) {
  if (FProcessor.load() == processor) return;
  // Processor before command, with tries, so that no two threads lock them crosswise. A busy processor
  // lock is usually held for a few list steps: the first tries only yield the processor, later ones
  // pause 1 ms.
  int tries = 0;
  const auto pause = [&tries] {
    if (++tries <= kYieldTries)
      std::this_thread::yield();
    else
      zp::Sleep(1);
  };
  // The processor is read again on each round, since another thread may move or remove the command
  // while this one pauses.
  while (TCommandProcessor* old = FProcessor.load()) {
    if (!old->TryLock()) {
      pause();
      continue;
    }
    // Another thread's wait for all the processor's commands is on this one: its owner frees it once
    // it is off the processor, so it stays on until that wait has let go of it.
    if (old->WaitedOnByOtherThread(this)) {
      old->Unlock();
      pause();
      continue;
    }
    if (!TryLock()) {
      old->Unlock();
      pause();
      continue;
    }
    try {
      // Cleared before the removal, with both locks held, so the loop ends after one successful
      // pass.
      FProcessor = nullptr;
      old->RemoveCommand(this, false);
    } catch (...) {
      Unlock();
      old->Unlock();
      throw;
    }
    Unlock();
    old->Unlock();
  }
  if (processor) {
    processor->Lock();
    Lock();
    FProcessor = processor;
    try {
      processor->AddCommand(this, false);
    } catch (...) {
      Unlock();
      processor->Unlock();
      throw;
    }
    Unlock();
    processor->Unlock();
  }
}

// SetProcessor locks the same processor again on this thread, so this relies on a lock that its
// holder can re-enter. The second read of FProcessor skips the work if the command left while this
// thread waited for the lock.
void TCommand::RemoveFromProcessor() {
  TCommandProcessor* p = FProcessor.load();
  if (!p) return;
  p->Lock();
  try {
    if (FProcessor.load()) SetProcessor(nullptr);
  } catch (...) {
    p->Unlock();
    throw;
  }
  p->Unlock();
}

// Exceptions from the body do not reach the calling thread: they are logged and stored, and
// WaitFor raises them in the waiter. The binding's scope closes before completion is signalled, so
// the thread no longer refers to the command when waiters wake.
void TCommand::Execute() {
  FProcessLater = false;
  FExecutingNow = true;
  if (TcommandProcessorChildThread* t = FThread.load()) t->SetFinishedCommand(false);
  std::exception_ptr failure;
  UnicodeString failureText;
  {
    TThreadCommandBinding bind(this);
    FExecutingThreadID = GetCurrentThreadID();
    FFinished = true;
    try {
      PreProcess();
      // A command cancelled by now skips its body and finish hooks but still completes below, so
      // its waiters wake up.
      if (IsCancelled()) {
        Log(ClassName() + u" was canceled");
      } else {
        try {
          DoExecute();
        } catch (...) {
          Log(u"error executing command");
          throw;
        }
        PostProcess();
        // The hooks run inside the outer try: an exception from one of them marks the run as
        // failed, just as one from the body does.
        if (OnFinish) OnFinish(this);
        if (OnFinishMethod) OnFinishMethod(this);
        if (OnFinishGUI) {
          // Once the GUI message loop has ended nothing would serve the call, and this thread
          // would wait for it in vain, so the closure is dropped with a log line.
          if (CanSynchronize) {
            TCommandProc gui = OnFinishGUI;
            GUIHandOver([this, gui] { gui(this); });
          } else {
            Log(u"anonymous GUI operation abandoned because app is closing");
          }
        }
      }
    } catch (const std::exception& e) {
      failure = std::current_exception();
      failureText = ExceptionMessage(e);
    } catch (...) {
      failure = std::current_exception();
      failureText = u"unknown exception";
    }
  }
  FFinishTick = GetTicker();
  if (failure) {
    zp::Log(this, UnicodeString(1, char16_t(26)) + u"cE" + UnicodeString(1, char16_t(26)) +
                      u"Error Executing command " + ClassName() + u"... " + failureText);
    FFinished = false;
    TObjectLockGuard g(this);
    FHasError = true;
    FErrorMessage = failureText;
    FStatus += failureText;
  }
  try {
    // Progress is shown as full whatever the outcome, so a failed or cancelled command also reads
    // as 100 percent.
    FStep = FStepCount.load();
    FExecutingNow = false;
    TCommandProcessor* p = FProcessor.load();
    bool later = false;
    // The processor's lock is held from deactivation to the completion signal or the move to the
    // end, so other holders of that lock see the command either before or after the whole change.
    if (p) p->Lock();
    try {
      {
        TObjectLockGuard g(this);
        // Idle is lowered before the thread assignment is cleared. Otherwise a waiting free could
        // find the command freeable while the steps below still use it.
        FIdle = false;
        FAssignedToThread = false;
      }
      if (p) p->CommandDeactivated(this);
      // Read after the body, which may have called ProcessLater. In that case the completion
      // signal stays down and the command goes to the end of the queue for another run.
      later = FProcessLater.load();
      SetIsComplete(!later);
      if (later && p) p->MoveToEnd(this);
    } catch (...) {
      if (p) p->Unlock();
      throw;
    }
    if (p) p->Unlock();
    // A command sent to the end of the queue stays queued (not idle) until its next run ends.
    if (!later) MarkIdle();
  } catch (const std::exception& e) {
    // A failure in the bookkeeping ends up in the status text. The command must still be marked
    // idle, or a thread waiting to free it would never get past Freeable.
    SetStatus(u"Uncontrolled Exception: " + ExceptionMessage(e));
    MarkIdle();
  }
}

// The wake-up is sent while the lock is held: the waiter passes this lock before it frees the
// command, so the condition variable cannot disappear during the call. LeaveThreadRun and
// SetThread follow the same rule.
void TCommand::MarkIdle() {
  std::lock_guard g(FReleaseLock);
  FIdle = true;
  FReleaseCV.notify_all();
}

void TCommand::LeaveThreadRun() {
  std::lock_guard g(FReleaseLock);
  FThreadRuns.fetch_sub(1);
  FReleaseCV.notify_all();
}

void TCommand::SetThread(TcommandProcessorChildThread* t) {
  std::lock_guard g(FReleaseLock);
  FThread = t;
  if (!t) FReleaseCV.notify_all();
}

// CommandDone and the signal run outside the command's own lock, because CommandDone belongs to
// the processor, whose lock must be taken first.
void TCommand::SetIsComplete(bool value) {
  TCommandProcessor* p = nullptr;
  {
    TObjectLockGuard g(this);
    FStep = FStepCount.load();
    p = FProcessor.load();
  }
  // The processor's bookkeeping comes first, so a waiter that sees the command complete also finds it
  // among the processor's completed commands.
  if (value && p) p->CommandDone(this);
  FComplete->Signal(value);
  // The signal must be down right after it was lowered. If it is up, something else raised it in
  // between, and the command would look complete while queued to run again.
  if (!value && FComplete->IsSignaled())
    throw ECritical(u"Unsignalling a signaled command, this is probably bad.");
}

// ---- dependencies ---------------------------------------------------------------------------------

void TCommand::AddDependency(TCommand* c) {
  if (!c) return;
  TObjectLockGuard g(this);
  if (c->GetFireForget() && c->GetQueued())
    throw Exception(u"You cannot add a fire-forget command as a dependent once it has been started.");
  FDependencies.push_back(c);
  c->AddWatcher(this);
}

void TCommand::RemoveDependency(TCommand* c) {
  TObjectLockGuard g(this);
  auto it = std::find(FDependencies.begin(), FDependencies.end(), c);
  if (it != FDependencies.end()) FDependencies.erase(it);
  if (c) c->RemoveWatcher(this);
}

// Takes both locks by trying, because two linked commands can be torn down at once and would
// otherwise wait for each other's lock. False means a lock was busy and the caller has to try
// again, as Detach does.
bool TCommand::TryRemoveDependency(TCommand* c) {
  if (!TryLock()) return false;
  try {
    auto it = std::find(FDependencies.begin(), FDependencies.end(), c);
    if (it != FDependencies.end()) FDependencies.erase(it);
    if (c) {
      if (!c->TryLock()) {
        // Put it back; the caller retries.
        if (it != FDependencies.end()) FDependencies.push_back(c);
        Unlock();
        return false;
      }
      auto w = std::find(c->FWatchers.begin(), c->FWatchers.end(), this);
      if (w != c->FWatchers.end()) c->FWatchers.erase(w);
      c->Unlock();
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  return true;
}

void TCommand::AddWatcher(TCommand* c) {
  if (!c) return;
  TObjectLockGuard g(this);
  FWatchers.push_back(c);
}

void TCommand::RemoveWatcher(TCommand* c) {
  if (!c) return;
  TObjectLockGuard g(this);
  auto it = std::find(FWatchers.begin(), FWatchers.end(), c);
  if (it != FWatchers.end()) FWatchers.erase(it);
}

NativeInt TCommand::WatcherCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FWatchers.size());
}

NativeInt TCommand::DependencyCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FDependencies.size());
}

// Also refreshes the waiting flag that GetProgress reports. A command without dependencies gives
// true.
bool TCommand::AreDependsOnComplete() {
  TObjectLockGuard g(this);
  bool r = true;
  for (TCommand* d : FDependencies)
    if (!d->IsComplete()) {
      r = false;
      break;
    }
  FWaitingOnDependencies = !r;
  return r;
}

// ---- waiting --------------------------------------------------------------------------------------

void TCommand::StoreError(const UnicodeString& message) {
  TObjectLockGuard g(this);
  FErrorMessage = message;
  FHasError = true;
}

void TCommand::RaiseErrors() {
  if (!FHasError) return;
  throw ECommandException(ClassName() + u" encountered an exception: " + GetErrorMessage());
}

UnicodeString TCommand::GetErrorMessage() {
  TObjectLockGuard g(this);
  return FErrorMessage;
}

// The raise flag is cleared before the throw, so a later WaitFor on the same failed command just
// returns true. A wait that times out returns false and leaves the error stored.
bool TCommand::WaitFor(Int64 timeoutMs, TCommand* waiter) {
  const bool done = WaitForEnd(timeoutMs, waiter);
  if (done && FRaiseExceptions && FHasError) {
    FRaiseExceptions = false;
    RaiseErrors();
  }
  return done;
}

bool TCommand::WaitForEnd(Int64 timeoutMs, TCommand* waiter) {
  // A fire-and-forget command may already have been freed by its processor: refused, never read.
  if (!IsLiveObject(this)) throw ECritical(u"WaitFor on a command that was already freed");
  // A command already on a thread usually completes within microseconds of its hand-over (an empty or
  // short body): a short spin sees that without a sleep and a wake-up.
  if (IsComplete() || (timeoutMs != 0 && FAssignedToThread &&
                       SpinUntil([this] { return IsComplete(); }, kCompletionSpinMicros)))
    return true;
  // Marks the waiting command as blocked for as long as this scope lasts, including when a throw
  // ends the wait, so its processor can use the budget meanwhile.
  struct TBlockedMark {
    TCommand* W;
    explicit TBlockedMark(TCommand* w) : W(w) {
      if (W) W->SetBlocked(true);
    }
    ~TBlockedMark() {
      if (W) W->SetBlocked(false);
    }
  } mark(waiter);
  // The waiter now owns a fire-and-forget command.
  if (FFireForget) FFireForget = false;
  const bool gui = IsGUIThread();
  const Int64 start = GetTicker();
  bool done = false;
  for (;;) {
    Int64 slice = 500;
    // Cuts the wait into slices of at most 500 ms. A timeout of 1200 gives about 500, 500 and 200;
    // a negative timeout keeps full slices. The lower bound of 0 covers a deadline that has just
    // passed.
    if (timeoutMs >= 0) slice = std::max<Int64>(0, std::min<Int64>(500, timeoutMs - GetTimeSince(start)));
    if (gui) {
      // The GUI thread keeps serving synchronised calls, so a command whose finish needs it can end.
      done = FComplete->WaitFor(static_cast<NativeInt>(std::min<Int64>(slice, 5)));
      if (!done) CheckSynchronize(0);
    } else {
      done = FComplete->WaitFor(static_cast<NativeInt>(slice));
    }
    if (done || IsComplete()) {
      done = true;
      break;
    }
    // Unlimited waits look at the shutdown flag between slices and throw, so they do not hold up
    // the program's exit. Limited waits end by their own timeout.
    if (timeoutMs < 0) {
      if (ApplicationShutdown)
        throw ECritical(ClassName() + u": abandoned, the application is shutting down");
    } else if (GetTimeSince(start) > timeoutMs) {
      break;
    }
  }
  return done;
}

// After false the command still belongs to the caller. It is also left unfreed when WaitFor raises
// a stored error, whereas EndCommand frees it in that case too.
bool TCommand::WaitForThenFree(Int64 timeoutMs, TCommand* waiter) {
  const bool r = WaitFor(timeoutMs, waiter);
  if (r) Free();
  return r;
}

void TCommand::EndCommand() {
  try {
    WaitFor(-1);
  } catch (...) {
    Free();
    throw;
  }
  Free();
}

// With mirror set, this command shows the other's status and progress, refreshed about every 100
// ms, and gets its own step and count back afterwards; the status text stays. Counts below 2 are
// not copied, as the default of 1 says nothing about progress.
void TCommand::WaitForAnotherCommand(TCommand* other, bool mirror) {
  struct TBlockedMark {
    TCommand* W;
    ~TBlockedMark() { W->SetBlocked(false); }
  } mark{this};
  // The guard above is declared first, so the blocked mark is taken back even if a wait raises the
  // other command's error.
  SetBlocked(true);
  if (mirror) {
    const Int64 step = FStep, stepCount = FStepCount;
    while (!other->WaitFor(100)) {
      SetStatus(other->GetStatus());
      if (other->GetStepCount() >= 2) {
        FStepCount = other->GetStepCount();
        FStep = other->GetStep();
      }
    }
    FStep = step;
    FStepCount = stepCount;
  }
  other->WaitFor(-1, this);
}

// Shows the list as a percentage, so 0.25 becomes step 25 of 100, with the first incomplete
// command as the sub-step. It also returns when the application shuts down, so the list need not
// be complete afterwards.
void TCommand::WaitForCommandList(TWaitableCommandList* list) {
  while (!list->IsComplete()) {
    FStepCount = 100;
    FStep = static_cast<Int64>(Round(list->GetPercentComplete() * 100.0));
    if (TCommand* c = list->FirstIncomplete(); c && !c->IsComplete()) {
      SetStatus(c->GetStatus());
      FSubStep = c->GetStep();
      FSubStepCount = c->GetStepCount();
    }
    if (ApplicationShutdown) break;
    // A pause between checks keeps the waiting thread off the processor.
    zp::Sleep(1);
  }
}

// Polls the processor until the resources are free. True means they were available, or that there
// is no processor to ask; false means timeout or shutdown.
bool TCommand::WaitForResources(Int64 timeoutMs) {
  TCommandProcessor* p = FProcessor.load();
  if (!p) return true;
  FWaitingForResources = true;
  TcommandProcessorChildThread* t = FThread.load();
  auto markThread = [t](bool b) {
    if (!t) return;
    TObjectLockGuard g(t);
    t->Info.ResourceWait = b;
  };
  bool result = false;
  const Int64 start = GetTicker();
  Int64 n = 0;
  try {
    for (;;) {
      if (p->ResourcesAvailable(this)) {
        result = true;
        break;
      }
      // Being blocked releases this command's share of the budgets, and the first call wakes the
      // scheduler so that another command can start.
      SetBlocked(true);
      markThread(true);
      // The pause grows by 1 ms a round up to 10000: the first ten add up to 0 + 1 + ... + 9 = 45
      // ms. Short waits react quickly and long ones cost little, but timeouts and shutdown are
      // noticed only after the current pause.
      zp::Sleep(n);
      if (n < 10000) ++n;
      if (timeoutMs >= 0 && GetTimeSince(start) > timeoutMs) break;
      if (ApplicationShutdown) break;
    }
  } catch (...) {
    FWaitingForResources = false;
    FBlocked = false;
    markThread(false);
    throw;
  }
  FWaitingForResources = false;
  FBlocked = false;
  markThread(false);
  return result;
}

// ---- cancelling -----------------------------------------------------------------------------------

void TCommand::Cancel(bool bOnlyIfNotAssigned) {
  if (!FCancellable) return;
  TObjectLockGuard g(this);
  if (IsComplete()) return;
  if (bOnlyIfNotAssigned && FAssignedToThread) return;
  FCancelled = true;
  OnCancel();
  zp::Log(this, FThread.load() ? u"Cancelling an already assigned command" : u"Cancel okay!");
}

// False can also mean that the lock was busy, so a caller should ask again instead of taking it as
// final. A cancelled command counts as concluded once it is not on a thread, even if it never
// completed.
bool TCommand::IsConcluded() {
  if (!TryLock()) return false;
  const bool r = IsComplete() || (IsCancelled() && !FAssignedToThread);
  Unlock();
  return r;
}

// ---- state ----------------------------------------------------------------------------------------

void TCommand::SetBlocked(bool b) {
  if (!b) {
    FBlocked = false;
    return;
  }
  // Only the change from unblocked to blocked wakes the processor; repeated calls, as in the loop
  // of WaitForResources, cost one exchange.
  if (FBlocked.exchange(true)) return;
  if (TCommandProcessor* p = FProcessor.load()) p->Nudge();
}

void TCommand::CompletedCommandChanged() {
  if (TCommandProcessor* p = FProcessor.load()) p->RecheckCompleted();
}

void TCommand::SetFireForget(bool b) {
  FFireForget = b;
  if (b) {
    CompletedCommandChanged();
    zp::Log(u"use fireforget if you know what you're doing");
  }
}

bool TCommand::GetOwnedByProcessor() {
  TObjectLockGuard g(this);
  return FOwnedByProcessor;
}

void TCommand::SetOwnedByProcessor(bool b) {
  TObjectLockGuard g(this);
  FOwnedByProcessor = b;
}

UnicodeString TCommand::GetStatus() {
  TObjectLockGuard g(this);
  return UnicodeString(FStatus.data(), FStatus.size());
}

void TCommand::SetStatus(UnicodeStringView s) {
  TObjectLockGuard g(this);
  FStatus.assign(s.data(), s.size());
}

UnicodeString TCommand::GetName() {
  UnicodeString name;
  GetNameInto(name);
  return name;
}

// Reading the name also clears the changed flag, so GetNameChanged tells whether SetName ran since
// the last read by anyone.
void TCommand::GetNameInto(UnicodeString& text) {
  TObjectLockGuard g(this);
  FNameChanged = false;
  text.assign(FNameIsClassName ? UnicodeStringView(ClassType().Name()) : UnicodeStringView(FName));
}

void TCommand::SetName(UnicodeStringView s) {
  TObjectLockGuard g(this);
  FName.assign(s.data(), s.size());
  FNameIsClassName = false;
  FNameChanged = true;
}

Single TCommand::GetPercentComplete() const {
  Int64 c = FStepCount.load();
  if (c == 0) c = 1;
  const Int64 subCount = FSubStepCount.load();
  const double f = subCount > 0 ? static_cast<double>(FSubStep.load()) / static_cast<double>(subCount) : 0.0;
  double r = static_cast<double>(FStep.load()) / static_cast<double>(c) + f / static_cast<double>(c);
  if (r < 0) r = 0;
  if (r > 1) r = 1;
  return static_cast<Single>(r);
}

TProgressEx TCommand::GetProgress() {
  TProgressEx p;
  p.Step = FStep;
  p.StepCount = FStepCount;
  p.Icon = FIcon;
  p.Complete = IsComplete();
  p.Blocked = FBlocked;
  p.AssignedToThread = FAssignedToThread;
  p.ExecutingNow = FExecutingNow;
  p.WaitingOnDependencies = FWaitingOnDependencies;
  p.ProcessLater = FProcessLater;
  p.WaitingForResources = FWaitingForResources;
  return p;
}

void TCommand::NotifyProgress() {
  TObjectLockGuard g(this);
  if (TCommandProcessor* p = FProcessor.load()) p->CommandProgress(this);
}

// Gives 0 when no tick is set, when the tick has passed, and also when more than 86400000 ticks
// remain, so such a distant value does not hold the command back.
Int64 TCommand::GetTimeUntilExecute() const {
  const Int64 at = FRunAtTick.load();
  if (at == 0) return 0;
  Int64 r = at - GetTicker();
  if (r < 0) r = 0;
  if (r > 86400000) r = 0;
  return r;
}

void TCommand::SelfDestruct(Int64 ms) {
  zp::SelfDestruct(this, ms, nullptr);
}

// Capped at the number of enabled CPUs: with 8 of them, a request for 12 is stored as 8. The
// network and memory costs are capped at 1.
void TCommand::SetCPUExpense(Single x) {
  const Single cap = static_cast<Single>(GetEnabledCPUCount());
  FCPUExpense = x > cap ? cap : x;
  AlertCommandChange(this);
}

void TCommand::SetNetworkExpense(Single x) {
  FNetworkExpense = x > 1.0f ? 1.0f : x;
  AlertCommandChange(this);
}

void TCommand::SetMemoryExpense(Single x) {
  FMemoryExpense = x > 1.0f ? 1.0f : x;
  AlertCommandChange(this);
}

// Usage is recorded under the root taken from the file name, so files with the same root share one
// entry and a later call replaces or updates that entry, not one per file.
void TCommand::SetDiskExpenseByFileName(UnicodeStringView fileName, Single usage) {
  Resources()->SetResourceUsage(ExtractNetworkRoot(fileName), usage, false);
}

Single TCommand::GetDiskExpenseByFileName(UnicodeStringView fileName) {
  return Resources()->GetResourceUsage(ExtractNetworkRoot(fileName)).Usage;
}

void TCommand::AddRef() {
  TObjectLockGuard g(this);
  ++FRefCount;
}

// Only counts; reaching zero frees nothing here.
void TCommand::ReleaseRef() {
  TObjectLockGuard g(this);
  --FRefCount;
}

Int64 TCommand::GetRefCount() {
  TObjectLockGuard g(this);
  return FRefCount;
}

// The group is worked out on first request, under the lock, so concurrent callers run the virtual
// InitOptimizationGroup once and then read the stored text.
UnicodeString TCommand::GetOptimizationGroup() {
  TObjectLockGuard g(this);
  if (!FOptimizationGroupInit) {
    InitOptimizationGroup();
    FOptimizationGroupInit = true;
  }
  return FOptimizationGroup;
}

void TCommand::ResetOptimzationGroup() {
  TObjectLockGuard g(this);
  FOptimizationGroupInit = false;
  InitOptimizationGroup();
}

// ---- tear-down ------------------------------------------------------------------------------------

bool TCommand::GUIHandOver(const TGUIProc& proc) {
  if (Synchronize(proc, this)) return true;
  Log(u"GUI operation withdrawn because the command is being freed");
  return false;
}

void TCommand::WaitUntilFreeable() {
  // The first caller does the waiting; a later call returns at once, so the wait can be made early
  // in a derived class's tear-down and again in Detach.
  if (FDestroyWaitDone.exchange(true)) return;
  const bool gui = IsGUIThread();
  // The end of a run is usually a few microseconds away: watched for a moment first, then its last
  // touch (MarkIdle, SetThread(nil), LeaveThreadRun) wakes this wait, which is bounded to 1 ms per
  // round for the checks below.
  if (FThreadRuns.load() > 0 || FThread.load())
    SpinUntil([this] { return Freeable(); }, kCompletionSpinMicros);
  for (;;) {
    if (Freeable()) {
      // The run has left the lock under which it made the command freeable.
      std::lock_guard g(FReleaseLock);
      return;
    }
    // The run may be waiting for this thread. A cancelled command (or any, once the program shuts
    // down) has its GUI calls withdrawn; other calls are served as WaitFor serves them.
    if (gui) CheckSynchronize(0, IsCancelled() || ApplicationShutdown ? this : nullptr);
    // Queued but never handed to a thread: cancel it and take it off the processor now.
    if (!FAssignedToThread && !IsComplete()) {
      if (TCommandProcessor* p = FProcessor.load()) {
        // True ends the wait, as the command has left the queue without a run. Otherwise a thread
        // may have taken it in the meantime, and the loop goes on until that run ends.
        if (p->DequeueUnassigned(this)) return;
      } else if (FIdle) {
        return;
      }
    }
    std::unique_lock g(FReleaseLock);
    FReleaseCV.wait_for(g, std::chrono::milliseconds(1), [this] { return Freeable(); });
  }
}

// The order matters: the run must be over before links are cut, and links must be gone before the
// object is, since other commands hold plain pointers to it. A second call returns at once.
void TCommand::Detach() {
  if (Detached) return;
  WaitUntilFreeable();
  if (StartChainOnRelease && FStarted) StartChain();
  FRaiseExceptions = false;
  for (;;) {
    TCommand* w = nullptr;
    {
      // The front watcher is read under the lock, which is then released, because
      // TryRemoveDependency locks the watcher first and this command second. A failed try is
      // repeated with a fresh look at the list.
      TObjectLockGuard g(this);
      if (FWatchers.empty()) break;
      w = FWatchers.front();
    }
    if (!w->TryRemoveDependency(this)) zp::Sleep(1);
  }
  for (;;) {
    TCommand* d = nullptr;
    {
      TObjectLockGuard g(this);
      if (FDependencies.empty()) break;
      d = FDependencies.front();
    }
    if (!TryRemoveDependency(d)) zp::Sleep(1);
  }
  SetProcessor(nullptr);
  if (FThread.load()) throw EBasicException(u"Destroying a command that is not detached");
  inherited::Detach();
}

// ---- small commands -------------------------------------------------------------------------------

void TExceptionTestCommand::DoExecute() {
  throw Exception(u"failure");
}

namespace {
// One generator per thread, so drawing numbers needs no lock.
std::mt19937& Rng() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}
// Gives 0 to n - 1; n must be above 0 because it is the divisor.
int RandomInt(int n) {
  return static_cast<int>(Rng()() % static_cast<unsigned>(n));
}
}  // namespace

// Draws one kind of cost with a value from 0.00 to 0.99. The values 1, 2 and 3 pick memory, CPU
// and network; the other 47 of 50 name a resource, so r = 7 uses cr7, and commands that draw the
// same number share that name.
void TRandomCommand::InitExpense() {
  SetCPUExpense(0);
  const int r = RandomInt(50);
  const Single v = static_cast<Single>(RandomInt(100)) / 100.0f;
  if (r == 1)
    SetMemoryExpense(v);
  else if (r == 2)
    SetCPUExpense(v);
  else if (r == 3)
    SetNetworkExpense(v);
  else
    Resources()->SetResourceUsage(u"cr" + IntToStr(r), v, false);
}

// Runs 1 to 100 steps of 100 ms, thus about 0.1 to 10 seconds.
void TRandomCommand::DoExecute() {
  const int steps = RandomInt(100) + 1;
  SetStepCount(steps);
  for (int i = 0; i < steps; ++i) {
    SetStep(i);
    zp::Sleep(100);
  }
}

// The caller gives up c here and must not touch it afterwards. FCommand is set before Start
// because the body may run at once, and the forgetting command is itself fire-and-forget, so
// nobody has to free it.
void Tcmd_Forget::Forget(TCommand* c) {
  auto* f = New<Tcmd_Forget>();
  c->FForgotten = true;
  f->FCommand = c;
  f->SetFireForget(true);
  f->Start(BGCmd());
}

void Tcmd_Forget::DoExecute() {
  TCommand* c = FCommand;
  FCommand = nullptr;
  if (!c) return;
  // Frees the command even if it failed. Its error is raised again here and ends up in this
  // command's Execute, which logs it.
  c->EndCommand();
}

// ---- thread-bound helpers -------------------------------------------------------------------------

TCommand* ThreadCommand() {
  return tThreadCommand;
}

void SetCommandStatus(UnicodeStringView text) {
  if (TCommand* c = tThreadCommand) c->SetStatus(text);
}

void SetCommandProgress(Int64 step, Int64 stepCount) {
  if (TCommand* c = tThreadCommand) {
    c->SetStep(step);
    c->SetStepCount(stepCount);
  }
}

bool ThreadCommandIsCancelled() {
  if (GetCurrentThreadID() != GUIThreadID.load()) return false;
  TCommand* c = tThreadCommand;
  return c && c->IsCancelled();
}

bool ThreadCommandIsProcessLater() {
  TCommand* c = tThreadCommand;
  return c && c->IsProcessLater();
}

// Asks for another run of the bound command after the current body returns. False means that no
// command is bound to this thread, so nothing was requested.
bool ThreadCommandProcessLater() {
  TCommand* c = tThreadCommand;
  if (!c) return false;
  c->ProcessLater();
  return true;
}

// The handler points at the flag inside the command and must not outlive it. Without a bound
// command the flag is null and the handler reports not cancelled.
TCommandCancelHandler GetCommandCancelHandler() {
  TCommandCancelHandler h;
  if (TCommand* c = tThreadCommand) h.Flag = c->CancelledFlag();
  return h;
}

// Inside a command, the wait marks that command as blocked and mirrors the other's progress; on a
// thread without one it is a plain unlimited wait. In both cases a stored error of c may be raised
// here.
void WaitForCommandBlind(TCommand* c) {
  if (TCommand* self = tThreadCommand)
    self->WaitForAnotherCommand(c, true);
  else
    c->WaitFor(-1);
}

}  // namespace zp
