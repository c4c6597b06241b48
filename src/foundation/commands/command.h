// TCommand: the unit of background work. A command declares what it costs, may depend on other
// commands, reports status and progress while it runs, can be cancelled, waited for and freed, and
// keeps the error of a failed run so that the first WaitFor in the waiting thread raises it as
// ECommandException. Commands run on a command processor (command_processor.h); Start without a
// processor uses the global background processor BGCmd.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "foundation/commands/command_resources.h"
#include "foundation/objects/linked_lists.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/signals.h"

namespace zp {

ZP_EXCEPTION(ECommandException, Exception);
ZP_EXCEPTION(EBasicException, Exception);

class TCommand;
class TCommandProcessor;
class TcommandProcessorChildThread;
class TWaitableCommandList;

// The picture shown for a command by progress views; the picture itself belongs to the icon set.
struct TCommandIcon {
  const char16_t* Name;
};
extern const TCommandIcon CMD_ICON_DEFAULT;
extern const TCommandIcon CMD_ICON_GARBAGE;
extern const TCommandIcon CMD_ICON_FILE_COPY;
extern const TCommandIcon CMD_ICON_FILE_MOVE;
extern const TCommandIcon CMD_ICON_FOLDER;
extern const TCommandIcon CMD_ICON_SOUND;

struct TProgressEx {
  Int64 Step = 0;
  Int64 StepCount = 0;
  const TCommandIcon* Icon = nullptr;
  bool Complete = false;
  bool Blocked = false;
  bool AssignedToThread = false;
  bool ExecutingNow = false;
  bool WaitingOnDependencies = false;
  bool ProcessLater = false;
  bool WaitingForResources = false;
};

using TCommandProc = std::function<void(TCommand*)>;
using TCommandLogHandler = std::function<void(TCommand*, const UnicodeString&)>;

// Where a command sits in its processor's lists: the lists are linked through the commands themselves,
// so that queuing, moving and removing a command allocate nothing. Touched only under the processor's
// lock.
struct TCommandLinks {
  enum : int { lkCommands = 0, lkIncomplete = 1, lkActive = 2, lkComplete = 3 };
  bool In[4] = {false, false, false, false};
  TCommand* Prev[4] = {nullptr, nullptr, nullptr, nullptr};
  TCommand* Next[4] = {nullptr, nullptr, nullptr, nullptr};
  // In the Complete list: examined by the processor's walk of completed commands, which would find
  // nothing to do with it again until one of the command's flags or its step changes (each such change
  // asks the processor for a full walk).
  bool Settled = false;
};

class TCommand : public TSharedObject, public IIndirectlyLinkable<TCommand> {
  ZP_CLASS(TCommand, TSharedObject)
 public:
  TCommand();
  ~TCommand() override;

  void Init() override;
  void Detach() override;
  void Lock() override { inherited::Lock(); }
  void Unlock() override { inherited::Unlock(); }
  bool TryLock() override { return inherited::TryLock(); }
  using TSharedObject::TryLock;

  // ---- overridable steps ----
  virtual void InitOptimizationGroup() { FOptimizationGroup.clear(); }
  virtual void InitExpense() { SetCPUExpense(1.0f); }
  virtual void PreProcess() {}
  virtual void OnStart() {}
  virtual void PostProcess() {}
  // Cancels a command that is not complete. With bOnlyIfNotAssigned a command already running on a
  // thread is left alone. A running body is never interrupted: it polls IsCancelled.
  virtual void Cancel(bool bOnlyIfNotAssigned = false);
  virtual void OnCancel() {}
  virtual void Log(const UnicodeString& text);

  // ---- running ----
  TCommand* Start();
  TCommand* Start(TCommandProcessor* processor);
  void StartChain();
  void StartChain(TCommandProcessor* processor);
  void SetProcessor(TCommandProcessor* processor);
  TCommandProcessor* GetProcessor() const { return FProcessor.load(); }
  void RemoveFromProcessor();
  void ProcessLater() { FProcessLater = true; }
  void ContinueProcessing() { FProcessLater = false; }
  bool IsProcessLater() const { return FProcessLater.load(); }
  // Runs the command on the calling thread (the processor's child thread calls it).
  void Execute();

  // ---- dependencies ----
  void AddDependency(TCommand* c);
  void RemoveDependency(TCommand* c);
  bool TryRemoveDependency(TCommand* c);
  void AddWatcher(TCommand* c);
  void RemoveWatcher(TCommand* c);
  NativeInt WatcherCount();
  NativeInt DependencyCount();
  bool AreDependsOnComplete();

  // ---- waiting ----
  // -1 waits without limit. A stored error is raised once as ECommandException.
  bool WaitFor(Int64 timeoutMs = -1, TCommand* waiter = nullptr);
  // Waits as WaitFor does but leaves a stored error to the command's owner (the wait of a cancel for
  // every command of its processor, whose caller did not start them).
  bool WaitForEnd(Int64 timeoutMs, TCommand* waiter = nullptr);
  bool WaitForThenFree(Int64 timeoutMs = -1, TCommand* waiter = nullptr);
  void EndCommand();
  void WaitForAnotherCommand(TCommand* other, bool mirror);
  void WaitForCommandList(TWaitableCommandList* list);
  bool WaitForResources(Int64 timeoutMs = -1);

  // ---- state ----
  bool IsCancelled() const { return FCancelled.load() && FCancellable.load(); }
  bool GetCancelled() const { return FCancelled.load(); }
  // The raw flag, for cancel handlers.
  const std::atomic<bool>* CancelledFlag() const { return &FCancelled; }
  void SetCancellable(bool b) { FCancellable = b; }
  bool GetCancellable() const { return FCancellable.load(); }
  // Front of the queue: the processor puts the command at the head of its queues instead of the tail
  // (read when the command is queued). Off after construction.
  void SetQueueAtFront(bool b) { FQueueAtFront = b; }
  bool GetQueueAtFront() const { return FQueueAtFront.load(); }
  bool IsConcluded();
  bool IsComplete() const { return FComplete->IsSignaled(); }
  void SetIsComplete(bool value);
  bool IsExecutingNow() const { return FExecutingNow.load(); }
  bool GetHasError() const { return FHasError.load(); }
  UnicodeString GetErrorMessage();
  void RaiseErrors();
  bool GetRaiseExceptions() const { return FRaiseExceptions.load(); }
  void SetRaiseExceptions(bool b) { FRaiseExceptions = b; }
  // The success flag: set when the run begins, cleared when the body raises; a body may clear it
  // itself to report a failure without raising.
  bool GetFinished() const { return FFinished.load(); }
  void SetFinished(bool b) { FFinished = b; }
  bool GetIdle() const { return FIdle.load(); }
  bool GetQueued() const { return FQueued.load(); }
  bool GetStarted() const { return FStarted.load(); }
  bool GetAssignedToThread() const { return FAssignedToThread.load(); }
  void SetAssignedToThread(bool b) { FAssignedToThread = b; }
  bool GetBlocked() const { return FBlocked.load(); }
  // A command that becomes blocked no longer counts toward its processor's CPU and network totals: the
  // processor's scheduling thread is woken, so that a command the budgets held back can start now.
  void SetBlocked(bool b);
  bool GetWaitingForResources() const { return FWaitingForResources.load(); }
  void SetWaitingForResources(bool b) { FWaitingForResources = b; }
  bool GetWaitingOnDependencies() const { return FWaitingOnDependencies.load(); }
  bool GetFireForget() const { return FFireForget.load(); }
  void SetFireForget(bool b);
  // Handed to Tcmd_Forget: that command frees it the moment it completes, so, like a fire-and-forget
  // command, nothing else may hold on to it while it runs.
  bool Forgotten() const { return FForgotten.load(); }
  bool GetOwnedByProcessor();
  void SetOwnedByProcessor(bool b);
  TcommandProcessorChildThread* GetThread() const { return FThread.load(); }
  // Clearing the thread wakes a free that waits for it.
  void SetThread(TcommandProcessorChildThread* t);
  // A processor thread's run of the command, from just before Execute until the thread has let go of
  // the command (its very last touch). A command sent to the end of the queue can be run and
  // completed by a second thread while the first is still leaving it; it is freeable only once no
  // thread is inside.
  void EnterThreadRun() { FThreadRuns.fetch_add(1); }
  void LeaveThreadRun();
  NativeUInt GetExecutingThreadID() const { return FExecutingThreadID.load(); }
  Int64 GetFinishTick() const { return FFinishTick.load(); }

  UnicodeString GetStatus();
  void SetStatus(UnicodeStringView s);
  UnicodeString GetName();
  // GetName into text, whose room is reused: naming a thread after each command it runs allocates
  // nothing once the text has grown.
  void GetNameInto(UnicodeString& text);
  void SetName(UnicodeStringView s);
  bool GetNameChanged() const { return FNameChanged.load(); }

  Int64 GetStep() const { return FStep.load(); }
  void SetStep(Int64 n) {
    FStep = n;
    if (IsComplete()) CompletedCommandChanged();
  }
  Int64 GetStepCount() const { return FStepCount.load(); }
  void SetStepCount(Int64 n) {
    FStepCount = n;
    if (IsComplete()) CompletedCommandChanged();
  }
  Int64 GetSubStep() const { return FSubStep.load(); }
  void SetSubStep(Int64 n) { FSubStep = n; }
  Int64 GetSubStepCount() const { return FSubStepCount.load(); }
  void SetSubStepCount(Int64 n) { FSubStepCount = n; }
  Single GetPercentComplete() const;
  TProgressEx GetProgress();
  void NotifyProgress();
  const TCommandIcon* GetIcon() const { return FIcon.load(); }
  void SetIcon(const TCommandIcon* i) { FIcon = i; }

  // Run-at tick (0 = none): the command is not picked before GetTimeUntilExecute reaches 0.
  void SetRunAtTick(Int64 t) { FRunAtTick = t; }
  Int64 GetRunAtTick() const { return FRunAtTick.load(); }
  Int64 GetTimeUntilExecute() const;
  Int64 GetSelfDestructDelay() const { return FSelfDestructDelay.load(); }
  void SetSelfDestructDelay(Int64 ms) { FSelfDestructDelay = ms; }
  bool GetSelfDestructScheduled() const { return FSelfDestructScheduled.load(); }
  void SetSelfDestructScheduled(bool b) {
    FSelfDestructScheduled = b;
    CompletedCommandChanged();
  }
  void SelfDestruct(Int64 ms);

  // ---- costs ----
  Single GetCPUExpense() const { return FCPUExpense.load(); }
  void SetCPUExpense(Single x);
  Single GetNetworkExpense() const { return FNetworkExpense.load(); }
  void SetNetworkExpense(Single x);
  Single GetMemoryExpense() const { return FMemoryExpense.load(); }
  void SetMemoryExpense(Single x);
  Single GetMemoryExpenseGB() const { return FMemoryExpenseGB.load(); }
  void SetMemoryExpenseGB(Single x) { FMemoryExpenseGB = x; }
  void SetDiskExpenseByFileName(UnicodeStringView fileName, Single usage);
  Single GetDiskExpenseByFileName(UnicodeStringView fileName);
  TCommandResources* Resources() const {
    TCommandResources* r = FResources.load(std::memory_order_acquire);
    return r ? r : MakeResources();
  }
  // The resources when they were ever asked for, else nil: nothing is used then. The processor's
  // admission and totals read them through this, so that a command that names no resource never
  // makes the object.
  TCommandResources* ResourcesIfMade() const { return FResources.load(std::memory_order_acquire); }
  // True when the command names at least one resource.
  bool NamesResources() const;

  Int64 GetAffinity() const { return FAffinity.load(); }
  void SetAffinity(Int64 mask) { FAffinity = mask; }
  void ClearAffinity() { FAffinity = -1; }
  void SyncAffinity() {}
  void RotateAffinity() {}
  TBetterPriority GetPriority() const { return FPriority.load(); }
  void SetPriority(TBetterPriority p) { FPriority = p; }

  void AddRef();
  void ReleaseRef();
  Int64 GetRefCount();
  UnicodeString GetOptimizationGroup();
  void ResetOptimzationGroup();

  // Closures and the method run after a successful body, and the closure run on the GUI thread.
  TCommandProc OnFinish;
  TCommandProc OnFinishMethod;
  TCommandProc OnFinishGUI;
  TCommandLogHandler OnLog;
  std::atomic<bool> StartChainOnRelease{false};

  // The processor's bookkeeping (its lock guards it).
  TCommandLinks ProcessorLinks;

 protected:
  virtual void DoExecute() = 0;
  // Records a failure handled inside the body, so that WaitFor raises it like one that escaped.
  void StoreError(const UnicodeString& message);
  // The worker's wait for a command being freed: a queued command that never reached a thread is
  // cancelled and taken off its processor at once; otherwise the wait lasts until the run has ended.
  // On the GUI thread the wait keeps serving synchronised calls, except those of this command when it
  // is cancelled or the program is shutting down: those are withdrawn, so the run ends without them.
  void WaitUntilFreeable();
  // Runs proc on the GUI thread for this command and waits for it. False, with a log line, when the
  // GUI thread withdrew the call instead (see WaitUntilFreeable): proc has not run.
  bool GUIHandOver(const TGUIProc& proc);

 private:
  friend class TCommandProcessor;
  friend class Tcmd_Forget;
  void ResetForRequeue(bool global);
  // Asks the processor to examine every completed command again: something its walk of completed
  // commands acts on (the step, fire-and-forget, a pending delayed free) changed.
  void CompletedCommandChanged();
  void QueueOn(TCommandProcessor* processor, bool global);

  TSignal* FComplete = nullptr;
  // Made on first use (most commands name no resource).
  mutable std::atomic<TCommandResources*> FResources{nullptr};
  TCommandResources* MakeResources() const;
  std::atomic<TCommandProcessor*> FProcessor{nullptr};
  std::atomic<TcommandProcessorChildThread*> FThread{nullptr};
  // Guards the end of a run against a free that waits for it (WaitUntilFreeable): the run clears its
  // thread and marks the command idle under this lock and wakes the waiter, which passes the lock once
  // before it frees the command. Taken with no other lock held and none is taken under it.
  std::mutex FReleaseLock;
  std::condition_variable FReleaseCV;
  // Sets FIdle under FReleaseLock and wakes a waiting free.
  void MarkIdle();
  std::atomic<int> FThreadRuns{0};
  bool Freeable() const {
    return FIdle.load() && !FThread.load() && !FAssignedToThread.load() && FThreadRuns.load() == 0;
  }
  std::atomic<const TCommandIcon*> FIcon{&CMD_ICON_DEFAULT};
  // The name is the class name (not copied: commands are made by the hundred thousand) until SetName.
  UnicodeString FName;
  bool FNameIsClassName = true;
  UnicodeString FStatus;
  UnicodeString FErrorMessage;
  UnicodeString FOptimizationGroup;
  bool FOptimizationGroupInit = false;
  std::vector<TCommand*> FDependencies;
  std::vector<TCommand*> FWatchers;
  std::atomic<bool> FNameChanged{false};
  std::atomic<Int64> FStep{0};
  std::atomic<Int64> FStepCount{1};
  std::atomic<Int64> FSubStep{0};
  std::atomic<Int64> FSubStepCount{0};
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FForgotten{false};
  std::atomic<bool> FCancellable{true};
  std::atomic<bool> FQueueAtFront{false};
  std::atomic<bool> FExecutingNow{false};
  std::atomic<bool> FFireForget{false};
  std::atomic<bool> FOwnedByProcessor{false};
  std::atomic<bool> FBlocked{false};
  std::atomic<bool> FWaitingForResources{false};
  std::atomic<bool> FWaitingOnDependencies{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FQueued{false};
  std::atomic<bool> FIdle{true};
  std::atomic<bool> FAssignedToThread{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FProcessLater{false};
  std::atomic<bool> FHasError{false};
  std::atomic<bool> FRaiseExceptions{true};
  std::atomic<Single> FCPUExpense{1.0f};
  std::atomic<Single> FNetworkExpense{0};
  std::atomic<Single> FMemoryExpense{0};
  std::atomic<Single> FMemoryExpenseGB{0};
  std::atomic<Int64> FAffinity{-1};
  std::atomic<NativeUInt> FExecutingThreadID{NoThread};
  std::atomic<TBetterPriority> FPriority{bpIdle};
  std::atomic<Int64> FFinishTick{0};
  std::atomic<Int64> FRunAtTick{0};
  std::atomic<Int64> FSelfDestructDelay{0};
  std::atomic<bool> FSelfDestructScheduled{false};
  Int64 FRefCount = 0;
  std::atomic<bool> FDestroyWaitDone{false};
};

// ---- small commands ----

class TEmptyCommand : public TCommand {
  ZP_CLASS(TEmptyCommand, TCommand)
 public:
  std::atomic<Int64> Ticker{0};

 protected:
  void DoExecute() override { Ticker = GetTicker(); }
};

class TRolledUpCommand : public TCommand {
  ZP_CLASS(TRolledUpCommand, TCommand)
 protected:
  void DoExecute() override {}
};

class TExceptionTestCommand : public TCommand {
  ZP_CLASS(TExceptionTestCommand, TCommand)
 protected:
  void DoExecute() override;
};

class TRandomCommand : public TCommand {
  ZP_CLASS(TRandomCommand, TCommand)
 public:
  void InitExpense() override;

 protected:
  void DoExecute() override;
};

// Takes over one command: waits for it without limit on BGCmd, then frees it.
class Tcmd_Forget : public TCommand {
  ZP_CLASS(Tcmd_Forget, TCommand)
 public:
  static void Forget(TCommand* c);
  void InitExpense() override { SetCPUExpense(0); }

 protected:
  void DoExecute() override;

 private:
  TCommand* FCommand = nullptr;
};

// While true, worker threads may hand work to the GUI thread; the program body clears it once the GUI
// message loop has ended.
extern std::atomic<bool> CanSynchronize;

// ---- helpers bound to the command running on the calling thread ----

// The command executing on the calling thread, or nullptr.
TCommand* ThreadCommand();
void SetCommandStatus(UnicodeStringView text);
void SetCommandProgress(Int64 step, Int64 stepCount);
// On the GUI thread: the bound command's IsCancelled. On every other thread: false.
bool ThreadCommandIsCancelled();
bool ThreadCommandIsProcessLater();
bool ThreadCommandProcessLater();
void WaitForCommandBlind(TCommand* c);
inline void CmdPerfLog(UnicodeStringView) {}
inline NativeInt AlertCommandDone(void*) {
  return 0;
}
inline NativeInt AlertCommandChange(void*) {
  return 0;
}

struct TCommandCancelHandler {
  const std::atomic<bool>* Flag = nullptr;
  void Init() { Flag = nullptr; }
  bool IsCancelled() const { return Flag && Flag->load(); }
};
TCommandCancelHandler GetCommandCancelHandler();

}  // namespace zp
