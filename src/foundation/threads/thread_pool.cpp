#include "foundation/threads/thread_pool.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/signals.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_variants.h"

namespace zp {

std::atomic<Int64> ThreadShutdownStage{0};

namespace {
std::atomic<TMAsterThreadPool*> gTPM{nullptr};

// How long the pool cleaner rests between passes while something is pending: a thread given back
// and not yet pooled, a retired thread not yet freed, an idle limit short enough to retire threads
// pass after pass (each pass retires at most one thread a pool), or the pool's end.
constexpr Int64 kCleanerBusyRestMs = 10;
// Its rest with nothing pending, unless woken before: a resting thread past its idle limit is
// retired this much later at most.
constexpr Int64 kCleanerIdleRestMs = 1000;

// Set when the cleaner has work before its rest is over: a thread was given back or retired, an
// idle limit was shortened, or the cleaner is asked to stop. One for every master pool (a wake
// meant for another only costs a pass); never freed, as the cleaner may wait on it during exit.
TEvent& CleanerWake() {
  static TEvent* e = new TEvent;
  return *e;
}
std::atomic<bool> gPreFinalizeRan{false};
std::atomic<bool> gFinalizeRan{false};

template <class V>
bool EraseAll(V& v, TManagedThread* t) {
  const auto before = v.size();
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
  return v.size() != before;
}

template <class V>
bool Has(const V& v, TManagedThread* t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

// Wakes a thread that rests or ends, waits until its run and its operating-system thread have ended,
// and frees it; a failure to free is logged after what.
void JoinAndFree(TManagedThread* t, const UnicodeString& what) {
  t->evSleeping->Signal(true);
  t->WaitForConclusion();
  t->WaitForLowLevel();
  try {
    t->Free();
  } catch (const std::exception& e) {
    Log(what + ExceptionText(e));
  }
}
}  // namespace

TMAsterThreadPool* TPM() {
  return gTPM.load();
}

// ---------------------------------------------------------------------------------------------------
TManagedThread* TThreadPoolBase::BaseNeedThread(TObject* owner) {
  TManagedThread* t = nullptr;
  std::vector<TManagedThread*> defunct;
  Lock();
  try {
    // Threads given back and finished join the pool now, as the cleaner's next round would: between
    // its rounds a burst of hand-outs would otherwise find none and create threads.
    for (size_t i = FIncoming.size(); i-- > 0;) {
      TManagedThread* cand = FIncoming[i];
      if (cand->IsDefunct() || !cand->evFinished->IsSignaled()) continue;
      if (!Has(FPooled, cand)) FPooled.push_back(cand);
      FIncoming.erase(FIncoming.begin() + static_cast<std::ptrdiff_t>(i));
      cand->Returning = false;
    }
    // A thread that is ready already is taken before any is waited for: a thread given back a moment
    // ago may still be on its way into the pool, and waiting for it cost up to 5 ms per hand-out while
    // another one was ready.
    for (int pass = 0; pass < 2 && !t; ++pass) {
      for (size_t i = FPooled.size(); i-- > 0;) {
        TManagedThread* cand = FPooled[i];
        if (cand->IsDefunct()) {
          // Its loop has ended: never handed out again.
          FPooled.erase(FPooled.begin() + static_cast<std::ptrdiff_t>(i));
          EraseAll(FIncoming, cand);
          defunct.push_back(cand);
          continue;
        }
        const bool ready = pass == 0 ? cand->evPoolReady->IsSignaled() : WaitForSignal(cand->evPoolReady, 5);
        if (ready) {
          FPooled.erase(FPooled.begin() + static_cast<std::ptrdiff_t>(i));
          t = cand;
          break;
        }
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  if (TMAsterThreadPool* m = TPM())
    for (auto* d : defunct) m->Retire(d);

  if (t) {
    t->SetPool(nullptr);
    t->InitFromPool();
    t->evHasWork->Signal(true);
    t->evFinished->Signal(false);
    TObjectLockGuard g(this);
    FActive.push_back(t);
    t->SetOwner(owner);
  } else {
    t = TManagedThread::CreateFromClass(*ThreadClass, owner, BackgroundThreadMan(), this);
    t->InitFromPool();
    t->evFinished->Signal(false);
    t->evSleeping->Signal(false);
    TObjectLockGuard g(this);
    FActive.push_back(t);
  }
  t->HomePool = this;
  return t;
}

void TThreadPoolBase::BaseNoNeedThread(TManagedThread* thread) {
  thread->Returning = true;
  thread->Stop(true);
  if (!thread->IsCurrentThread()) WaitForSignal(thread->evFinished, -1);
  TObjectLockGuard g(this);
  thread->SetOwner(this);
  thread->SetPool(this);
  thread->SetLastUsed(GetTicker());
  EraseAll(FActive, thread);
  // A thread given back twice is listed once.
  if (!Has(FIncoming, thread) && !Has(FPooled, thread)) FIncoming.push_back(thread);
  thread->evSleeping->Signal(true);
}

TManagedThread* TThreadPoolBase::Clean() {
  if (!TryLock()) return nullptr;
  TManagedThread* r = nullptr;
  for (size_t i = FIncoming.size(); i-- > 0;) {
    TManagedThread* t = FIncoming[i];
    if (t->IsDefunct()) {
      if (!r && t->evFinished->IsSignaled()) {
        FIncoming.erase(FIncoming.begin() + static_cast<std::ptrdiff_t>(i));
        EraseAll(FPooled, t);
        r = t;
      }
      continue;
    }
    if (t->evFinished->IsSignaled()) {
      if (!Has(FPooled, t)) FPooled.push_back(t);
      FIncoming.erase(FIncoming.begin() + static_cast<std::ptrdiff_t>(i));
      t->Returning = false;
    }
  }
  if (!r) {
    for (size_t i = FPooled.size(); i-- > 0;) {
      TManagedThread* t = FPooled[i];
      if (t->IsDefunct() || GetTimeSince(t->GetLastUsed()) > MaxIdleTime) {
        FPooled.erase(FPooled.begin() + static_cast<std::ptrdiff_t>(i));
        EraseAll(FIncoming, t);
        r = t;
        break;
      }
    }
  }
  Unlock();
  return r;
}

void TThreadPoolBase::ForceRemove(TManagedThread* thread) {
  TObjectLockGuard g(this);
  EraseAll(FActive, thread);
  EraseAll(FIncoming, thread);
  EraseAll(FPooled, thread);
}

bool TThreadPoolBase::Contains(TManagedThread* thread) {
  TObjectLockGuard g(this);
  return Has(FActive, thread) || Has(FIncoming, thread) || Has(FPooled, thread);
}

bool TThreadPoolBase::GetIsEmpty() {
  TObjectLockGuard g(this);
  return FPooled.empty() && FActive.empty() && FIncoming.empty();
}

NativeInt TThreadPoolBase::GetStats(NativeInt& incoming, NativeInt& active, NativeInt& pooled) {
  TObjectLockGuard g(this);
  incoming = static_cast<NativeInt>(FIncoming.size());
  active = static_cast<NativeInt>(FActive.size());
  pooled = static_cast<NativeInt>(FPooled.size());
  return incoming + pooled;
}

TThreadPoolStats TThreadPoolBase::GetStats() {
  TThreadPoolStats s;
  GetStats(s.Incoming, s.Active, s.Pooled);
  return s;
}

UnicodeString TThreadPoolBase::GetStatMessage() {
  const TThreadPoolStats s = GetStats();
  return (ThreadClass ? ThreadClass->ClassName() : UnicodeString()) + u" Pool Stats -- Incoming: " +
         IntToStr(s.Incoming) + u" Inducted: " + IntToStr(s.Pooled) + u" Active:" + IntToStr(s.Active);
}

void TThreadPoolBase::WakeAndFreeAllThreads(bool wait) {
  MaxIdleTime = 1;
  CleanerWake().SetEvent();
  if (!wait) return;
  for (;;) {
    const TThreadPoolStats s = GetStats();
    if ((s.Incoming == 0 && s.Pooled == 0) || ApplicationShutdown) return;
    zp::Sleep(1000);
    Log(u"Thread pool for " + (ThreadClass ? ThreadClass->ClassName() : UnicodeString()) + u" still has " +
        IntToStr(s.Pooled) + u" threads + " + IntToStr(s.Incoming) + u" incoming.");
  }
}

// ---------------------------------------------------------------------------------------------------
void TMAsterThreadPool::Init() {
  inherited::Init();
  Log(this, u"Master Thread Pool Created");
}

TThreadPoolBase* TMAsterThreadPool::NeedThreadPool(const TClass& threadClass) {
  TObjectLockGuard g(this);
  for (auto* p : FPools)
    if (p->ThreadClass == &threadClass) return p;
  auto* p = New<TThreadPoolBase>();
  p->ThreadClass = &threadClass;
  FPools.push_back(p);
  return p;
}

TManagedThread* TMAsterThreadPool::NeedThread(const TClass& threadClass, TObject* owner) {
  TObjectLockGuard g(this);
  TManagedThread* t = NeedThreadPool(threadClass)->BaseNeedThread(owner);
  t->evPoolReady->Signal(false);
  t->evOutOfPool->Signal(true);
  t->evSleeping->Signal(false);
  return t;
}

void TMAsterThreadPool::NoNeedThread(TManagedThread* thread) {
  if (!thread) return;
  if (!CleanerBlocked) StartCleaner();
  if (!thread->IsCurrentThread() && thread->evOutOfPool->IsSignaled() && !thread->evStarted->IsSignaled() &&
      !thread->evFinished->IsSignaled()) {
    // Handed out and never started: let the loop reach its start wait first, or it would park again
    // at the pool wait and never finish the run that the stop below asks for. A stop asked for before
    // this call may start and end that run meanwhile (the loop passes its start wait and is no longer
    // idle): then its end is what is waited for.
    while (!thread->evIdle->WaitFor(100) && !thread->evFinished->IsSignaled() &&
           !thread->evStarted->IsSignaled() && !thread->IsDefunct() && !ApplicationShutdown) {
    }
  }
  thread->evOutOfPool->Signal(false);
  thread->PrepareForPool();
  if (Shutdown) {
    if (thread->IsCurrentThread()) {
      thread->SetThreadManager(nullptr);
      thread->Terminate();
      {
        TObjectLockGuard g(this);
        thread->HomePool = nullptr;
        ForceRemove(thread);
      }
      // Its loop ends once this run returns; the pool's end joins and frees it.
      std::lock_guard t(FTermLock);
      if (!Has(FSelfReturned, thread)) FSelfReturned.push_back(thread);
    } else {
      thread->Terminate();
      thread->WaitFor(0);
      thread->evSleeping->Signal(true);
      thread->WaitForConclusion();
      thread->Detach();
      ForceRemove(thread);
      thread->Free();
    }
    return;
  }
  {
    TObjectLockGuard g(this);
    if (!CleanerBlocked) StartCleaner();
  }
  if (!thread->IsCurrentThread()) {
    thread->Stop(false);
    while (!WaitForSignal(thread->evFinished, 100)) {
      Log(this, thread->ClassName() + u"#" + IntToStr(static_cast<Int64>(thread->GetThreadID())) +
                    u" is pending addition to pool, waiting for signal evFinished. " +
                    thread->GetSignalDebug());
      if (!thread->StopRequested()) thread->Stop(false);
    }
  }
  TObjectLockGuard g(this);
  NeedThreadPool(thread->ClassType())->BaseNoNeedThread(thread);
  StartCleaner();
  CleanerWake().SetEvent();
}

void TMAsterThreadPool::ForceRemove(TManagedThread* thread) {
  TObjectLockGuard g(this);
  for (auto* p : FPools) p->ForceRemove(thread);
}

void TMAsterThreadPool::Retire(TManagedThread* thread) {
  thread->Poolable = false;
  thread->Loop = false;
  thread->Thread->FreeOnTerminate = false;
  thread->Terminate();
  {
    std::lock_guard g(FTermLock);
    if (!Has(FTermList, thread)) FTermList.push_back(thread);
  }
  CleanerWake().SetEvent();
}

Int64 TMAsterThreadPool::TermListCount() {
  std::lock_guard g(FTermLock);
  return static_cast<Int64>(FTermList.size());
}

bool TMAsterThreadPool::Clean() {
  std::vector<TManagedThread*> retiring;
  bool result = false;
  if (TryLock()) {
    try {
      for (size_t i = FPools.size(); i-- > 0;) {
        TThreadPoolBase* p = FPools[i];
        if (TManagedThread* t = p->Clean()) {
          retiring.push_back(t);
          result = true;
        }
        if (FreeEmptyPools && p->GetIsEmpty()) {
          FPools.erase(FPools.begin() + static_cast<std::ptrdiff_t>(i));
          p->Free();
        }
      }
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
  } else {
    result = true;
  }
  for (auto* t : retiring) {
    Retire(t);
    while (t->Thread->Suspended()) {
      Log(u"Thread was suspended... odd");
      t->Terminate();
      t->Thread->Start();
    }
  }
  CheckTermList();
  return result;
}

bool TMAsterThreadPool::CheckTermList() {
  // One caller at a time works through the list, so no thread is freed twice.
  std::unique_lock busy(FTermBusy, std::try_to_lock);
  if (!busy.owns_lock()) return TermListCount() > 0;
  bool had = false;
  while (!ApplicationShutdown) {
    TManagedThread* t;
    {
      std::lock_guard g(FTermLock);
      if (FTermList.empty()) break;
      t = FTermList.back();
    }
    had = true;
    if (!t->evFinished->IsSignaled() && !t->evConcluded->IsSignaled()) {
      zp::Sleep(1);
      continue;
    }
    {
      std::lock_guard g(FTermLock);
      if (!FTermList.empty() && FTermList.back() == t)
        FTermList.pop_back();
      else if (EraseAll(FTermList, t))
        Log(u"termlist decremented unexpectedly!");
    }
    t->evSleeping->Signal(true);
    t->WaitFor(0);
    t->WaitForConclusion();
    t->WaitForLowLevel();
    try {
      t->Free();
    } catch (const std::exception& e) {
      Log(u"freeing a retired thread: " + ExceptionText(e));
    }
  }
  return had;
}

Int64 TMAsterThreadPool::CountAllThreads() {
  TObjectLockGuard g(this);
  Int64 n = 0;
  for (auto* p : FPools) {
    const TThreadPoolStats s = p->GetStats();
    n += s.Incoming + s.Pooled;
  }
  return n;
}

UnicodeString TMAsterThreadPool::GetStatusReport() {
  std::vector<TThreadPoolBase*> pools;
  {
    TObjectLockGuard g(this);
    pools = FPools;
  }
  UnicodeString r;
  Int64 shown = 0, empty = 0, errors = 0, ti = 0, ta = 0, tp = 0;
  for (auto* p : pools) {
    try {
      NativeInt inc, act, poo;
      p->GetStats(inc, act, poo);
      ti += inc;
      ta += act;
      tp += poo;
      if (inc == 0 && act == 0 && poo == 0) {
        ++empty;
      } else {
        r += u"  TPM[" + p->ThreadClass->ClassName() + u"]: incoming=" + IntToStr(inc) + u" active=" +
             IntToStr(act) + u" pooled=" + IntToStr(poo) + u"\r\n";
        ++shown;
      }
    } catch (const Exception& e) {
      r += u"  TPM[?]: error=" + e.Message() + u"\r\n";
      ++errors;
    }
  }
  r += u"TPM TOTAL: pools=" + IntToStr(static_cast<Int64>(pools.size())) + u" (shown=" + IntToStr(shown) +
       u" empty=" + IntToStr(empty) + u" errors=" + IntToStr(errors) + u")" + u" incoming=" + IntToStr(ti) +
       u" active=" + IntToStr(ta) + u" pooled=" + IntToStr(tp) + u" GRAND_TOTAL=" + IntToStr(ti + ta + tp);
  return r;
}

TExternalEventThread* TMAsterThreadPool::GetCleaner() {
  TObjectLockGuard g(this);
  return FCleaner;
}

void TMAsterThreadPool::StartCleaner() {
  TObjectLockGuard g(this);
  if (FCleaner && !FCleaner->IsDefunct()) return;
  if (FCleaner) {
    // The cleaner's loop ended (its work raised): free it and start a new one.
    TExternalEventThread* old = FCleaner;
    FCleaner = nullptr;
    old->WaitForConclusion();
    try {
      old->Free();
    } catch (const std::exception& e) {
      Log(this, u"freeing the ended cleaner: " + ExceptionText(e));
    }
    Log(this, u"Thread pool cleaner restarted");
  }
  auto* c = NeedThread<TExternalEventThread>(this);
  c->RaiseEventErrors = true;
  c->SetOnExecute([this](TExternalEventThread* t) { OnThreadExecute(t); });
  c->SetName(u"Master Thread Pool Cleaner");
  c->Standalone = true;
  c->Loop = true;
  FCleaner = c;
  c->BeginStart();
}

void TMAsterThreadPool::StopCleaner() {
  TExternalEventThread* c;
  {
    TObjectLockGuard g(this);
    c = FCleaner;
    FCleaner = nullptr;
  }
  if (!c) return;
  c->Terminate();
  c->Stop(false);
  CleanerWake().SetEvent();
  c->WaitFor(0);
  c->WaitForConclusion();
  c->WaitForLowLevel();
  try {
    c->Free();
  } catch (const std::exception& e) {
    Log(this, u"freeing the cleaner: " + ExceptionText(e));
  }
}

void TMAsterThreadPool::OnThreadExecute(TExternalEventThread* thread) {
  thread->SetName(u"Thread Pool Cleaner");
  if (Shutdown) return;
  // Reset before the pass: a wake set during it ends the rest below at once.
  CleanerWake().ResetEvent();
  bool pending = Clean();
  if (!pending)
    pending = FreeEmptyPools || CleanerBlocked || Shutdown || ApplicationShutdown || TermListCount() > 0;
  if (!pending) {
    if (TryLock()) {
      for (size_t i = 0; !pending && i < FPools.size(); ++i) {
        const TThreadPoolStats st = FPools[i]->GetStats();
        pending = st.Incoming > 0 || (st.Pooled > 0 && FPools[i]->MaxIdleTime.load() < kCleanerIdleRestMs);
      }
      Unlock();
    } else {
      pending = true;
    }
  }
  // Nothing pending: the cleaner sleeps until a thread is given back or retired, or until a resting
  // thread may have passed its idle limit, instead of looking every few milliseconds.
  CleanerWake().WaitFor(pending ? kCleanerBusyRestMs : kCleanerIdleRestMs);
}

void TMAsterThreadPool::WakeAndFreeAllThreads() {
  std::vector<TThreadPoolBase*> pools;
  {
    TObjectLockGuard g(this);
    pools = FPools;
  }
  for (auto* p : pools) p->WakeAndFreeAllThreads(false);
  for (auto* p : pools) p->WakeAndFreeAllThreads(true);
}

void TMAsterThreadPool::Clear() {
  {
    TObjectLockGuard g(this);
    for (auto* p : FPools) p->Clear();
  }
  CleanerWake().SetEvent();
}

void TMAsterThreadPool::BeginDetach() {
  Log(this, u"TMasterThreadPool.Destroy");
  CleanerBlocked = true;
  StopCleaner();
  Log(this, u"Cleaner Stopped");
  // Resting threads are retired at once; the wait lets given-back threads finish handing themselves
  // back first.
  {
    TObjectLockGuard g(this);
    for (auto* p : FPools) p->MaxIdleTime = 0;
  }
  const Int64 start = GetTicker();
  while (CountAllThreads() > 0 && !ApplicationShutdown && GetTimeSince(start) < 10000) {
    Clean();
    zp::Sleep(1);
  }
  while (!ApplicationShutdown) {
    const Int64 n = CountAllThreads();
    Log(u"There are still " + IntToStr(n) + u" threads during TPM.Destroy");
    if (n == 0) break;
    zp::Sleep(Clean() ? 10 : 1000);
  }
  while (!ApplicationShutdown) {
    TManagedThread* t;
    {
      std::lock_guard g(FTermLock);
      if (FTermList.empty()) break;
      Log(u"Cleaning Threads from TermList " + IntToStr(static_cast<Int64>(FTermList.size())) + u" remain.");
      t = FTermList.front();
      FTermList.erase(FTermList.begin());
    }
    const UnicodeString cn = t->ClassName();
    Log(u"cleaning " + cn);
    t->evSleeping->Signal(true);
    t->WaitFor(0);
    Log(u"cleaning " + cn + u" ... thread finished");
    t->WaitForConclusion();
    Log(u"cleaning " + cn + u" ... thread concluded");
    t->WaitForLowLevel();
    Log(u"cleaning " + cn + u" ... finished at the low level");
    t->Free();
    Log(u"cleaning " + cn + u" ... thread freed");
  }
  FreeRestingThreads();
  FreeSelfReturnedThreads();
  while (!ApplicationShutdown) {
    TThreadPoolBase* p;
    {
      TObjectLockGuard g(this);
      if (FPools.empty()) break;
      p = FPools.back();
      FPools.pop_back();
    }
    p->Free();
  }
  Log(u"freeing termlist");
  inherited::BeginDetach();
}

void TMAsterThreadPool::FreeRestingThreads() {
  std::vector<TManagedThread*> resting;
  {
    TObjectLockGuard g(this);
    for (auto* p : FPools) {
      TObjectLockGuard pg(p);
      for (auto* t : p->FPooled)
        if (!Has(resting, t)) resting.push_back(t);
      for (auto* t : p->FIncoming)
        if (t->evFinished->IsSignaled() && !Has(resting, t)) resting.push_back(t);
      for (auto* t : resting) {
        EraseAll(p->FPooled, t);
        EraseAll(p->FIncoming, t);
      }
    }
  }
  for (auto* t : resting) Retire(t);
  for (auto* t : resting) {
    {
      std::lock_guard g(FTermLock);
      EraseAll(FTermList, t);
    }
    JoinAndFree(t, u"freeing a resting thread: ");
  }
  TObjectLockGuard g(this);
  for (size_t i = FPools.size(); i-- > 0;) {
    TThreadPoolBase* p = FPools[i];
    if (!p->GetIsEmpty()) continue;
    FPools.erase(FPools.begin() + static_cast<std::ptrdiff_t>(i));
    p->Free();
  }
}

void TMAsterThreadPool::FreeSelfReturnedThreads() {
  // Also once the application is shutting down: each was terminated when it gave itself back and
  // ends as soon as that run returns, so the wait is short and no operating-system thread outlives
  // the pool unjoined.
  for (;;) {
    TManagedThread* t;
    {
      std::lock_guard g(FTermLock);
      if (FSelfReturned.empty()) return;
      t = FSelfReturned.back();
      FSelfReturned.pop_back();
    }
    JoinAndFree(t, u"freeing a thread that gave itself back at shutdown: ");
  }
}

// ---------------------------------------------------------------------------------------------------
void ManagedThread_Init() {
  GUIThreadID = GetCurrentThreadID();
  SetGUIThreadID(GUIThreadID);
  GWatchThread = 0;
  Killed = false;
  if (!gTPM.load()) gTPM = New<TMAsterThreadPool>();
}

void ManagedThread_PreFinalize() {
  if (gPreFinalizeRan.exchange(true)) {
    Log(u"*** PREFINALIZE managedthread already ran, skipping ***");
    return;
  }
  Log(u"*** PREFINALIZE managedthread START ***");
  ApplicationShutdown = true;
  Log(u"*** ApplicationShutdown set to true ***");
  if (TMAsterThreadPool* p = gTPM.load()) {
    p->Shutdown = true;
    p->CleanerBlocked = true;
  }
  Log(u"*** PREFINALIZE managedthread END ***");
}

void ManagedThread_Finalize() {
  if (gFinalizeRan.exchange(true)) {
    Log(u"*** FINALIZE managedthread already ran, skipping ***");
    return;
  }
  Log(u"*** FINALIZE managedthread START ***");
  TMAsterThreadPool* p = gTPM.load();
  if (!p) {
    Log(u"*** ofinal: TPM already nil, skipping ***");
  } else {
    ThreadShutdownStage = 1;
    Log(u"*** Thread shutdown tracking stage set to 1 ***");
    p->Shutdown = true;
    Log(u"*** TPM.Shutdown set to true ***");
    try {
      p->Free();
    } catch (const std::exception& e) {
      Log(u"freeing the master thread pool: " + ExceptionText(e));
    }
    gTPM = nullptr;
    ThreadShutdownStage = 2;
    Log(u"*** Thread shutdown tracking stage set to 2 ***");
  }
  Killed = true;
  Log(u"*** FINALIZE managedthread END ***");
}

void ManagedThread_ResetForTests() {
  gPreFinalizeRan = false;
  gFinalizeRan = false;
  ApplicationShutdown = false;
  Killed = false;
  ThreadShutdownStage = 0;
}

}  // namespace zp
