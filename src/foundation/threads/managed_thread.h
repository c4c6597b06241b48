// TManagedThread: the base of every long-lived worker thread. It owns one operating-system thread
// (TRealManagedThread) and drives it through a fixed protocol of eleven signals: parked in its pool,
// handed out, started, running work cycles, stopping, finished, put back to sleep in its pool.
// Subclasses put their work into DoExecute and the hooks around it. Threads are made only by the
// master pool (thread_pool.h) and registered with a thread manager (thread_manager.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/objects/small_types.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/signals.h"

namespace zp {

class TManagedThread;
class TThreadManager;
class TThreadPoolBase;

// Process-wide shutdown flag: set by the managed-thread unit's pre-finalisation; every sliced wait of
// threads, pools and queues checks it and gives up.
extern std::atomic<bool> ApplicationShutdown;
// True once the master pool has been freed at shutdown.
extern std::atomic<bool> Killed;
// The thread id of the GUI thread as recorded by the managed-thread unit.
extern std::atomic<NativeUInt> GUIThreadID;
// A thread id whose managed thread writes "Trap Watch" lines; 0 = off.
extern std::atomic<NativeUInt> GWatchThread;

ZP_EXCEPTION(EThreadViolation, Exception);

enum TBetterPriority : Byte { bpIdle, bpLowest, bpLower, bpNormal, bpHigher, bpHighest, bpTimeCritical };
TBetterPriority PlatformToBetterPriority(Integer value);
Integer BetterPriorityToPlatform(TBetterPriority p);

// The thread's information block, copied out for snapshots.
struct TThreadInfo {
  bool Spin = false;
  bool AutoSpin = false;
  UnicodeString Name;
  UnicodeString Status;
  Int64 Iterations = 0;
  TProgress Progress;
  UnicodeString Error;
  Int64 Created = 0;
  bool Pooled = false;
  bool ResourceWait = false;
  Int64 ThreadID = 0;
  UnicodeString SignalDebug;
  NativeInt HotInterval = 1000;
  TThreadTimes Times;
  LongWord Counter = 0;
  Int64 ActiveTotal = 0;
  Int64 ActiveStart = 0;
  bool InActive = false;

  void Init();
  void StartActiveTime();
  void EndActiveTime();
  Int64 GetAge() const;
  Single GetPercentActiveTime(Int64& lastActive, Int64& lastSample) const;
};

// The operating-system thread under a managed thread.
class TRealManagedThread : public TThread {
 public:
  explicit TRealManagedThread(TManagedThread* managed) : Managed(managed) {}
  TManagedThread* Managed;

 protected:
  void Execute() override;
};

using TManagedThreadEvent = std::function<void(TManagedThread*)>;

class TManagedThread : public TSharedObject {
  ZP_CLASS(TManagedThread, TSharedObject)
 public:
  TManagedThread();
  ~TManagedThread() override;

  // The virtual constructor's work: called once by the pool right after the object was made from its
  // class (default constructor + Init). A nil pool raises ECritical.
  virtual void Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool);
  // Makes a thread of the given class (which must descend from TManagedThread).
  static TManagedThread* CreateFromClass(const TClass& cls, TObject* owner, TThreadManager* manager,
                                         TThreadPoolBase* pool);

  void Init() override;
  void Detach() override;
  void DoDangerousDestruction() override;
  static void DetachAndFree(TManagedThread* thread);

  // Status and identity.
  virtual UnicodeString GetStatus();
  virtual void SetStatus(const UnicodeString& s);
  virtual UnicodeString GetName();
  void SetName(const UnicodeString& s);
  UnicodeString GetNameEx();
  UnicodeString GEtError();
  void SetError(const UnicodeString& s);
  virtual Int64 GetIterations() { return FIterations.load(); }
  void SetIterations(Int64 n) { FIterations = n; }
  void IterationComplete() { ++FIterations; }
  void InterationComplete();
  virtual Int64 GetStepCount();
  virtual Int64 GetStep();
  void SetStep(Int64 n) { FStep = n; }
  void SetStepCount(Int64 n) { FStepCount = n; }
  void StepComplete(Int64 n = 1);
  virtual bool GetAutoSpin() { return FAutoSpin.load(); }
  virtual bool GetSpin() { return FSpin.load(); }
  void SetAutoSpin(bool b) { FAutoSpin = b; }
  void SetSpin(bool b) { FSpin = b; }
  UnicodeString GetSignalDebug();
  TObject* GetOwner();
  void SetOwner(TObject* o);
  TThreadPoolBase* GetPool();
  void SetPool(TThreadPoolBase* p);
  bool GetPooled() { return GetPool() != nullptr; }
  Int64 GetLastUsed() { return LastUsed.load(); }
  void SetLastUsed(Int64 v) { LastUsed = v; }
  TThreadManager* GetThreadManager();
  void SetThreadManager(TThreadManager* m);
  Int64 GetAge();
  NativeUInt GetThreadID() const { return FThreadID; }
  bool IsCurrentThread() const { return GetCurrentThreadID() == FThreadID; }
  void AssertThatIsThisThread() const;
  void AssertThatNotThisThread() const;
  NativeInt GetHandle();
  Integer GetPlatformPriority();
  void SetPlatformPriority(Integer) {}
  // The multimedia thread class of the platform's scheduler; there is none here.
  void SetMM(const UnicodeString&) {}
  TBetterPriority GetBetterPriority() { return PlatformToBetterPriority(GetPlatformPriority()); }
  void SetBetterPriority(TBetterPriority p) { SetPlatformPriority(BetterPriorityToPlatform(p)); }
  virtual void UpdateThreadInfo() {}
  // Snapshot of the information block (see thread_manager.cpp); "blocked" when the lock is busy.
  TThreadInfo GetInfo();

  // Debug menu.
  virtual void BuildMenu();
  void AddMenuItem(const UnicodeString& caption);
  Int64 MenuCount();
  UnicodeString GetMenu(Int64 index);
  bool MenuBuilt();
  virtual void MenuAction(Int64 index);

  // Signals as properties.
  bool GetHasWork() { return evHasWork->IsSignaled(); }
  void SetHasWork(bool b) { evHasWork->Signal(b); }
  bool GetRunHot() { return evHot->IsSignaled(); }
  void SetRunHot(bool b);
  bool IsIdle() { return evIdle->IsSignaled(); }
  bool Started() { return evStarted->IsSignaled(); }
  bool GetStartCalled() { return evStarted->IsSignaled(); }
  bool GetReady();
  void SetReady(bool) {}
  bool GetIsComplete() { return evFinished->IsSignaled(); }
  bool GetIsFinished() { return evFinished->IsSignaled(); }
  bool StopRequested() { return evStop->IsSignaled(); }
  bool SafeTerminated() { return evStop->IsSignaled() || evFinished->IsSignaled(); }
  bool Terminated() { return Thread->Terminated(); }
  // True once the loop has left Execute for good (or is about to): such a thread is never pooled or
  // handed out again.
  bool IsDefunct();

  // Running, stopping, waiting.
  virtual void Start();
  virtual void BeforeStart() { BeforeStartDone = true; }
  void BeginStart();
  void EndStart() {}
  void SafeResume();
  virtual bool Stop(bool onlyEndLoop);
  bool BeginStop(bool b);
  void EndStop(bool b = false);
  void Terminate();
  void DoTermiante() { SignalAllForTerminate(); }
  virtual void TerminatedSet();
  void SignalAllForTerminate();
  void FreeAndTerminate();
  virtual bool WaitFor(Int64 ms);
  virtual void WaitForFinish();
  bool SafeWaitFor(Int64 ms);
  bool WaitForSafeX(Int64 ms) { return WaitForSignal(evFinished, ms); }
  bool WaitForStop(Int64 ms) { return evStop->WaitFor(static_cast<NativeInt>(ms)); }
  void WaitForConclusion() { evConcluded->WaitFor(-1); }
  void WaitUntilReady();
  void WaitForIdle();
  bool WaitForLowLevel();
  void Sleep(Int64 ms) { zp::Sleep(ms); }
  void DidWork();
  void DidNoWork();
  virtual void IdleCycle();
  virtual bool IdleBreak() { return false; }
  virtual void OnPrepareToStop() {}
  virtual void SetStartingState();
  void InitSignalState();
  virtual void InitFromPool();
  virtual void PrepareForPool() {}

  void Synchronize(const TThreadMethod& m) { zp::Synchronize(m); }
  // Runs m on the GUI thread for any thread (the thread object plays no part here).
  static void StaticSynchronize(TThread*, const TThreadMethod& m) { zp::Synchronize(m); }
  void Queue(TThreadMethod m) { zp::Queue(std::move(m)); }

  // Pool shortcuts.
  template <class T>
  static T* Need(TObject* owner);
  void ToPool(TThreadPoolBase* pool = nullptr);
  void RemoveFromPool();

  // The loop on the operating-system thread.
  virtual void Execute();

  // Fields (public as in the thread model).
  TThreadInfo Info;  // guarded by the object's lock; Iterations/Step live in the atomics below
  std::atomic<Int64> MinIdleInterval{1};
  std::atomic<Int64> MaxIdleInterval{250};
  std::atomic<Single> IdleWait{0};
  std::atomic<Single> IdleIncrement{0};
  std::atomic<Int64> LastUsed{0};
  std::atomic<bool> RaiseEventErrors{false};
  std::atomic<bool> Poolable{true};
  std::atomic<bool> Loop{false};
  std::atomic<bool> Returning{false};
  std::atomic<bool> BeforeStartDone{false};
  TManagedThreadEvent OnIdle;
  Int64 IdleCycleCount = 1;
  std::atomic<bool> AutoIterations{true};
  std::atomic<Int64> Stage{0};
  std::atomic<Int64> HangTimeout{0};
  std::atomic<NativeInt> HotInterval{1000};
  std::atomic<double> HasWorkWait{-1.0};
  std::atomic<bool> NeverStarted{true};
  std::atomic<TThreadPoolBase*> HomePool{nullptr};
  std::atomic<bool> Standalone{false};
  std::atomic<Int64> StatusTime{0};
  std::atomic<bool> StatusChanged{false};
  std::atomic<Int64> StopRequestedAt{0};

  TManagedSignal* evHot = nullptr;
  TManagedSignal* evIdle = nullptr;
  TManagedSignal* evHasWork = nullptr;
  TManagedSignal* evStart = nullptr;
  TManagedSignal* evStarted = nullptr;
  TManagedSignal* evStop = nullptr;
  TManagedSignal* evFinished = nullptr;
  TManagedSignal* evOutOfPool = nullptr;
  TManagedSignal* evSleeping = nullptr;
  TManagedSignal* evPoolReady = nullptr;
  TManagedSignal* evConcluded = nullptr;
  std::unique_ptr<TRealManagedThread> Thread;

 protected:
  virtual void BeforeDoExecute() {}
  virtual void DoExecute() {}
  virtual void AfterDoExecute() {}
  virtual void OnFinish() {}

 private:
  enum TRunEnd { reContinue, reStopped, reLeave };
  TRunEnd RunOnce();
  TRunEnd WaitAtSlicedSignal(TManagedSignal* sig, Int64 shutdownStage, Int64 termStage);
  void TrapWatch(const UnicodeString& where);

  std::atomic<Int64> FIterations{0};
  std::atomic<Int64> FStep{0};
  std::atomic<Int64> FStepCount{0};
  std::atomic<bool> FSpin{false};
  std::atomic<bool> FAutoSpin{false};
  std::atomic<bool> FLeaving{false};
  NativeUInt FThreadID = 0;
  TObject* FOwner = nullptr;
  TThreadPoolBase* FPool = nullptr;
  TThreadManager* FManager = nullptr;
  std::unique_ptr<std::vector<UnicodeString>> FMenu;
  std::atomic<bool> FCreated{false};
};

// The managed thread whose loop runs on the calling thread, or nullptr.
TManagedThread* CurrentThreadObject();
// Sets status (and progress) of the calling managed thread; does nothing elsewhere.
void SetThreadDebug(const UnicodeString& text);
void SetThreadDebug(const UnicodeString& text, const TProgress& progress);

// Multimedia-class shims: nothing to do on this platform.
NativeUInt AvSetMmThreadCharacteristicsW(const char16_t* taskName, LongWord* taskIndex);
bool AvRevertMmThreadCharacteristics(NativeUInt handle);
// The guarded forms callers use: they forward to the shims.
NativeUInt AvSetMmThreadCharacteristicsW_Safe(const char16_t* taskName, LongWord* taskIndex);
bool AvRevertMmThreadCharacteristics_Safe(NativeUInt handle);

}  // namespace zp

#include "foundation/threads/thread_pool.h"

namespace zp {
template <class T>
T* TManagedThread::Need(TObject* owner) {
  return TPM() ? static_cast<T*>(TPM()->NeedThread(T::StaticClass(), owner)) : nullptr;
}
}  // namespace zp
