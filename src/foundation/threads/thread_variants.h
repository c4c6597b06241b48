// Ready-made managed threads for common shapes of work: one cycle per fire (TFireWaitThread), an
// event handler as the work (TExternalEventThread, used for the pool cleaner and timers), threads
// started by a signal alone (TProcessorThread and its kin), a procedure as the work (TAnonTask), and
// the threads of the unit's self-test. All are obtained from the master pool.
#pragma once

#include "foundation/threads/managed_thread.h"

namespace zp {

class TFireWaitThread : public TManagedThread {
  ZP_CLASS(TFireWaitThread, TManagedThread)
 public:
  void InitFromPool() override;
  // Waits until the thread is idle, starts it when needed, and lets it run exactly one more cycle.
  void Fire();

 protected:
  void DoExecute() override;
};

class TExternalEventThread;
using TExternalEvent = std::function<void(TExternalEventThread*)>;

class TExternalEventThread : public TManagedThread {
  ZP_CLASS(TExternalEventThread, TManagedThread)
 public:
  void Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool) override;
  void Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool, bool loop,
              TExternalEvent event);
  void InitFromPool() override;
  bool GetInEvent();
  bool GetTerminateRequested();
  void SetTerminateRequested(bool b);
  void SetOnExecute(TExternalEvent e);

 protected:
  void DoExecute() override;

 private:
  TExternalEvent FOnExecute;
  bool FInEvent = false;
};

class TProcessorThread : public TManagedThread {
  ZP_CLASS(TProcessorThread, TManagedThread)
 public:
  // Only sets evStart (refused on the thread itself).
  void Start() override;
  bool GetComplete() { return !evStarted->IsSignaled(); }
  bool IsStartable() { return !evStarted->IsSignaled(); }
  void SetComplete(bool b);
};

class TStringProcessorThread : public TProcessorThread {
  ZP_CLASS(TStringProcessorThread, TProcessorThread)
 public:
  UnicodeString GetResult();
  void SetResult(const UnicodeString& s);

 private:
  UnicodeString FResult;
};

// A processor thread that owns a thread manager of its own, made on first use.
class TMasterThread : public TProcessorThread {
  ZP_CLASS(TMasterThread, TProcessorThread)
 public:
  TThreadManager* GetThreads();
  void DoDangerousDestruction() override;

 private:
  TThreadManager* FThreads = nullptr;
};

class TAnonTask;
using TAnonTaskProc = std::function<void(TAnonTask*)>;

class TAnonTask : public TManagedThread {
  ZP_CLASS(TAnonTask, TManagedThread)
 public:
  void SetProc(TAnonTaskProc p);

 protected:
  void DoExecute() override;

 private:
  TAnonTaskProc FProc;
};

// Self-test threads. The unit-test engine's own thread has the same name, so this one lives in a nested
// namespace.
namespace managed_thread_selftest {
class TUnitTestThread : public TManagedThread {
  ZP_CLASS(TUnitTestThread, TManagedThread)
 public:
  // Sleep of each cycle; 1000 ms as the self-test wants it.
  std::atomic<Int64> SleepMs{1000};

 protected:
  void DoExecute() override;
};
}  // namespace managed_thread_selftest

class TDoNothingThread : public TManagedThread {
  ZP_CLASS(TDoNothingThread, TManagedThread)
 public:
  std::atomic<Int64> A{0}, B{0}, Sum{0}, Tag{0};
  static std::atomic<Int64> RunCounter;
  static std::atomic<Int64> LastTag;

 protected:
  void DoExecute() override;
};

// The managed-thread self-test: variation 1 "Sleep Thread, then Free", 2 "Execute Thread, send to
// pool, get from pool, compare IDs", 3 "Check Thread Manager". Every variation takes its thread from
// the master pool. sleepMs replaces the 1000 ms cycle sleep and the 2000 ms pause (tests).
struct TManagedThreadSelfTestResult {
  UnicodeString VariationName;
  UnicodeString Result;
};
TManagedThreadSelfTestResult RunManagedThreadSelfTest(int variation, Int64 sleepMs = 1000);

}  // namespace zp
