/*
 * Implements the ready-made managed threads and a self-test that runs them through the master
 * pool. Each DoExecute is the work of one cycle and calls the inherited one first. Work supplied
 * from outside, a handler or a procedure, is copied under the object lock and called after the
 * lock is released, so other threads can replace it while it runs. The fire-wait and event threads
 * reset their state in InitFromPool, because one object serves several borrowers in turn.
 */
#include "foundation/threads/thread_variants.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/base/exceptions.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
void TFireWaitThread::InitFromPool() {
  inherited::InitFromPool();
  // Set after the inherited reset, so nothing assigned there can overwrite these two.
  Loop = true;
  evHasWork->Signal(false);
}

void TFireWaitThread::DoExecute() {
  inherited::DoExecute();
  evHasWork->Signal(false);
}

void TFireWaitThread::Fire() {
  // The wait must come first: a signal raised during a running cycle would be lowered by the end
  // of that cycle in DoExecute, and the request would be lost.
  WaitForIdle();
  if (!evStarted->IsSignaled()) Start();
  evHasWork->Signal(true);
}

// ---------------------------------------------------------------------------------------------------
void TExternalEventThread::Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool) {
  inherited::Create(owner, manager, pool);
}

void TExternalEventThread::Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool, bool loop,
                                  TExternalEvent event) {
  Create(owner, manager, pool);
  SetOnExecute(std::move(event));
  Loop = loop;
}

void TExternalEventThread::InitFromPool() {
  {
    // Drops the previous borrower's handler, so its work cannot run for the next one. Until
    // SetOnExecute is called, a cycle only sleeps.
    TObjectLockGuard g(this);
    FInEvent = false;
    FOnExecute = nullptr;
  }
  inherited::InitFromPool();
}

void TExternalEventThread::SetOnExecute(TExternalEvent e) {
  TObjectLockGuard g(this);
  FOnExecute = std::move(e);
}

bool TExternalEventThread::GetInEvent() {
  TObjectLockGuard g(this);
  return FInEvent;
}

bool TExternalEventThread::GetTerminateRequested() {
  TObjectLockGuard g(this);
  return Thread->Terminated();
}

void TExternalEventThread::SetTerminateRequested(bool) {
  TObjectLockGuard g(this);
  Thread->Terminate();
}

void TExternalEventThread::DoExecute() {
  inherited::DoExecute();
  // A stop request skips the handler, and FInEvent stays false.
  if (evStop->IsSignaled()) return;
  TExternalEvent ev;
  {
    TObjectLockGuard g(this);
    FInEvent = true;
    ev = FOnExecute;
  }
  // The destructor clears FInEvent on every way out, including the rethrow below. It takes the
  // lock because GetInEvent reads the flag under it.
  struct TInEventReset {
    TExternalEventThread* T;
    ~TInEventReset() {
      T->Lock();
      T->FInEvent = false;
      T->Unlock();
    }
  } reset{this};
  if (ev) {
    try {
      ev(this);
    } catch (const std::exception& e) {
      Log(u"Unhandled Exception in " + GetNameEx() + u" " + ExceptionMessage(e));
      // Without RaiseEventErrors the error ends here, logged, and the thread can go on. With it
      // the exception leaves DoExecute, which ends the loop, and the pool then retires the thread.
      if (RaiseEventErrors) {
        Log(u"Thread has crashed! " + GetNameEx() + u" " + ExceptionMessage(e));
        throw;
      }
    }
  } else {
    // Without a handler, a short sleep keeps a looping thread from spinning.
    SleepEx(1, false);
  }
}

// ---------------------------------------------------------------------------------------------------
void TProcessorThread::Start() {
  AssertThatNotThisThread();
  evStart->Signal(true);
}

void TProcessorThread::SetComplete(bool b) {
  // Completion is the absence of evStarted, so true makes the thread complete and startable again,
  // while false changes nothing.
  if (b) evStarted->Signal(false);
}

UnicodeString TStringProcessorThread::GetResult() {
  TObjectLockGuard g(this);
  return UnicodeString(FResult.data(), FResult.size());
}

void TStringProcessorThread::SetResult(const UnicodeString& s) {
  TObjectLockGuard g(this);
  FResult = UnicodeString(s.data(), s.size());
}

TThreadManager* TMasterThread::GetThreads() {
  TObjectLockGuard g(this);
  // Made under the lock, so two first callers cannot each create a manager.
  if (!FThreads) FThreads = New<TThreadManager>();
  return FThreads;
}

void TMasterThread::DoDangerousDestruction() {
  inherited::DoDangerousDestruction();
  TThreadManager* m;
  {
    TObjectLockGuard g(this);
    // The pointer is taken and cleared under the lock but freed outside it, so the manager's
    // teardown does not run with this lock held.
    m = FThreads;
    FThreads = nullptr;
  }
  if (m) m->Free();
}

// ---------------------------------------------------------------------------------------------------
void TAnonTask::SetProc(TAnonTaskProc p) {
  TObjectLockGuard g(this);
  FProc = std::move(p);
}

void TAnonTask::DoExecute() {
  inherited::DoExecute();
  TAnonTaskProc p;
  {
    TObjectLockGuard g(this);
    p = FProc;
  }
  if (p) p(this);
}

// ---------------------------------------------------------------------------------------------------
std::atomic<Int64> TDoNothingThread::RunCounter{0};
// Starts at -1 so that a first run with the default tag 0 passes the check.
std::atomic<Int64> TDoNothingThread::LastTag{-1};

void managed_thread_selftest::TUnitTestThread::DoExecute() {
  inherited::DoExecute();
  zp::Sleep(SleepMs.load());
}

void TDoNothingThread::DoExecute() {
  inherited::DoExecute();
  // Only a repeat of the last tag raises: after a run with tag 5, another 5 throws before Sum and
  // RunCounter change, while 6 or 4 passes.
  if (Tag.load() == LastTag.load())
    throw ECritical(u"t violation.  This thread is not an increment of t.  It ran TWICE");
  Sum = A + B;
  LastTag = Tag.load();
  ++RunCounter;
}

// ---------------------------------------------------------------------------------------------------
TManagedThreadSelfTestResult RunManagedThreadSelfTest(int variation, Int64 sleepMs) {
  using managed_thread_selftest::TUnitTestThread;
  TManagedThreadSelfTestResult r;
  TMAsterThreadPool* pool = TPM();
  if (!pool) throw ECritical(u"the master thread pool does not exist");
  auto need = [&] {
    auto* t = pool->NeedThread<TUnitTestThread>(nullptr);
    t->SleepMs = sleepMs;
    return t;
  };
  switch (variation) {
    case 1: {
      r.VariationName = u"Sleep Thread, then Free";
      TUnitTestThread* t = need();
      const Int64 start = GetTicker();
      t->Start();
      t->WaitForFinish();
      // Whole seconds: 1500 ms shows as 1, and a short test sleep shows as 0.
      r.Result = u"Thread took about " + IntToStr(GetTimeSince(start) / 1000) + u" seconds.";
      pool->NoNeedThread(t);
      break;
    }
    case 2: {
      r.VariationName = u"Execute Thread, send to pool, get from pool, compare IDs";
      TUnitTestThread* t = need();
      t->Start();
      const NativeUInt id1 = t->GetThreadID();
      t->WaitForFinish();
      pool->NoNeedThread(t);
      // Gives the cleaner time to move the thread into the pool; before that, the next request
      // would get a new thread and the IDs would differ.
      zp::Sleep(sleepMs * 2);
      t = need();
      t->Start();
      const NativeUInt id2 = t->GetThreadID();
      t->WaitForFinish();
      pool->NoNeedThread(t);
      r.Result = id1 == id2 ? u"Thread IDs Match" : u"**Thread IDs did NOT match.";
      break;
    }
    case 3: {
      r.VariationName = u"Check Thread Manager";
      TUnitTestThread* t = need();
      t->Start();
      t->WaitForFinish();
      TThreadManager* m = BackgroundThreadMan();
      // The read lock keeps the list steady while it is walked by index. It has no guard object,
      // so the catch releases it before rethrowing.
      m->LockRead();
      try {
        for (LongInt i = 0; i < m->GetCount(); ++i) {
          if (!r.Result.empty()) r.Result += u"\n";
          r.Result += m->GetThreads(i)->ClassName() + u" " + m->GetThreads(i)->GetStatus();
        }
      } catch (...) {
        m->UnlockRead();
        throw;
      }
      m->UnlockRead();
      pool->NoNeedThread(t);
      break;
    }
    // An unknown variation returns both strings empty.
    default:
      break;
  }
  return r;
}

}  // namespace zp
