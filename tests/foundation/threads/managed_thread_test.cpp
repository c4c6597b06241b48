#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/base/sysutils.h"
#include "foundation/platform/critical_section.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

// True once no registered thread runs on the given operating-system thread any more (freed threads
// leave the manager; their addresses may be reused at once, so liveness is not asked by address).
bool ThreadGone(NativeUInt tid) {
  TThreadManager* m = BackgroundThreadMan();
  m->LockRead();
  bool found = false;
  for (LongInt i = 0; i < m->GetCount(); ++i) found |= m->GetThreads(i)->GetThreadID() == tid;
  m->UnlockRead();
  return !found;
}

// Counts its work cycles and remembers the operating-system thread they ran on.
class TCountingThread : public TManagedThread {
  ZP_CLASS(TCountingThread, TManagedThread)
 public:
  std::atomic<int> Cycles{0};
  std::atomic<NativeUInt> RanOn{0};

 protected:
  void DoExecute() override {
    RanOn = GetCurrentThreadID();
    ++Cycles;
  }
};

class TRaisingThread : public TManagedThread {
  ZP_CLASS(TRaisingThread, TManagedThread)
 protected:
  void DoExecute() override { throw ECritical(u"work failed"); }
};

// Gives back a thread after letting it run its one cycle (a never-started thread costs the one-second
// "not in a started state" pause when it is stopped).
void RunAndGiveBack(TManagedThread* t) {
  if (!t->Started()) t->Start();
  TPM()->NoNeedThread(t);
}

TThreadPoolStats StatsOf(const TClass& cls) {
  return TPM()->NeedThreadPool(cls)->GetStats();
}

TEST(ManagedThreadTest, PooledThreadRunsOneCycleParksAndServesAgainFromTheSameOSThread) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  const NativeUInt tid = t->GetThreadID();
  // A thread a repeated run of this test left in the pool keeps the counts of its earlier runs.
  const int cyclesBefore = t->Cycles.load();
  const Int64 iterationsBefore = t->GetIterations();
  EXPECT_EQ(t->GetName(), u"TCountingThread");
  EXPECT_TRUE(BackgroundThreadMan()->HasThread(t));
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return t->Stage == 29; }));
  EXPECT_EQ(t->Cycles.load(), cyclesBefore + 1) << "Loop is false: one cycle per run";
  EXPECT_EQ(t->RanOn.load(), tid);
  EXPECT_TRUE(t->GetIsFinished());
  Sleep(20);
  EXPECT_EQ(t->Stage.load(), 29) << "parks until given back";
  EXPECT_EQ(t->GetIterations(), iterationsBefore + 1);

  TPM()->NoNeedThread(t);
  ASSERT_TRUE(WaitUntil([&] { return StatsOf(TCountingThread::StaticClass()).Pooled == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return t->Stage == 3; })) << "parked at the pool wait";
  EXPECT_TRUE(t->GetPooled());
  EXPECT_FALSE(t->SafeWaitFor(0)) << "resting in its pool";

  auto* again = TPM()->NeedThread<TCountingThread>(nullptr);
  EXPECT_EQ(again, t);
  EXPECT_EQ(again->GetThreadID(), tid);
  EXPECT_TRUE(again->SafeWaitFor(0)) << "handed out, never started";
  again->Start();
  ASSERT_TRUE(WaitUntil([&] { return again->Stage == 29; }));
  EXPECT_EQ(again->Cycles.load(), cyclesBefore + 2);
  EXPECT_EQ(again->RanOn.load(), tid);
  TPM()->NoNeedThread(again);
}

TEST(ManagedThreadTest, StopRules) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  // A thread reused from the pool keeps the count of its earlier runs.
  const int cyclesBefore = t->Cycles.load();
  // Stop(true) only ends the loop.
  t->Loop = true;
  ASSERT_TRUE(WaitUntil([&] { return t->IsIdle(); }));  // waiting for a start
  const UnicodeString before = t->GetSignalDebug();
  EXPECT_FALSE(t->Stop(true));
  EXPECT_FALSE(t->Loop.load());
  UnicodeString after = t->GetSignalDebug();
  EXPECT_EQ(before.substr(0, 8) + before.substr(9), after.substr(0, 8) + after.substr(9));

  // Stopping a handed-out thread that was never started: logged, start wait released, no cycle.
  test::TLogCapture log;
  EXPECT_TRUE(t->Stop(false));
  EXPECT_TRUE(log.Contains(u" Was not in a started state "));
  ASSERT_TRUE(WaitUntil([&] { return t->GetIsFinished(); }));
  EXPECT_EQ(t->Cycles.load(), cyclesBefore);
  // A stop on a thread that is already stopping returns false and does not wait.
  EXPECT_FALSE(t->Stop(false));
  // While a stop is requested the thread runs hot.
  t->SetRunHot(false);
  EXPECT_TRUE(t->GetRunHot());
  TPM()->NoNeedThread(t);
}

TEST(ManagedThreadTest, LoopingThreadCyclesUntilStopped) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  t->Loop = true;
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return t->Cycles >= 5; }));
  EXPECT_TRUE(t->Stop(false));
  EXPECT_TRUE(t->GetIsFinished());
  const int n = t->Cycles;
  // Parked at the end of its run: no cycle can follow before another start.
  ASSERT_TRUE(WaitUntil([&] { return t->Stage == 29; }));
  EXPECT_EQ(t->Cycles.load(), n);
  EXPECT_FALSE(t->IsCurrentThread());
  EXPECT_THROW(t->AssertThatIsThisThread(), EThreadViolation);
  TPM()->NoNeedThread(t);
}

TEST(ManagedThreadTest, RaisingWorkIsLoggedAndItsThreadIsNeverHandedOutAgain) {
  test::TLogCapture log;
  auto* t = TPM()->NeedThread<TRaisingThread>(nullptr);
  const NativeUInt tid = t->GetThreadID();
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return t->GetIsFinished(); }));
  EXPECT_TRUE(log.Contains(u"Unhandled exception in TRaisingThread id:" + IntToStr(static_cast<Int64>(tid)) +
                           u":work failed"));
  EXPECT_TRUE(t->IsDefunct());
  TPM()->NoNeedThread(t);
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(u"CATASTROPHE! in TRaisingThread--work failed"); }));
  // The pool retires it instead of parking it: it is freed, and the next request gets a new thread.
  ASSERT_TRUE(WaitUntil([&] { return ThreadGone(tid); }));
  auto* fresh = TPM()->NeedThread<TRaisingThread>(nullptr);
  EXPECT_NE(fresh->GetThreadID(), tid);
  EXPECT_FALSE(fresh->IsDefunct());
  RunAndGiveBack(fresh);
  const TThreadPoolStats s = StatsOf(TRaisingThread::StaticClass());
  EXPECT_EQ(s.Active, 0);
}

TEST(ManagedThreadTest, TerminatedThreadGivenBackIsRetiredNotHandedOut) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  const NativeUInt tid = t->GetThreadID();
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return t->GetIsFinished(); }));
  t->Terminate();
  ASSERT_TRUE(WaitUntil([&] { return t->evConcluded->IsSignaled(); }));
  TPM()->NoNeedThread(t);  // t belongs to the pool from here on
  auto* other = TPM()->NeedThread<TCountingThread>(nullptr);
  EXPECT_NE(other->GetThreadID(), tid);
  const int base = other->Cycles;
  other->Start();
  EXPECT_TRUE(WaitUntil([&] { return other->Cycles == base + 1; }));
  TPM()->NoNeedThread(other);
  EXPECT_TRUE(WaitUntil([&] { return ThreadGone(tid); }));
}

TEST(ThreadPoolTest, RestingThreadsAreRetiredAfterTheIdleLimit) {
  TThreadPoolBase* pool = TPM()->NeedThreadPool(TCountingThread::StaticClass());
  auto* a = TPM()->NeedThread<TCountingThread>(nullptr);
  auto* b = TPM()->NeedThread<TCountingThread>(nullptr);
  const NativeUInt ta = a->GetThreadID(), tb = b->GetThreadID();
  RunAndGiveBack(a);
  RunAndGiveBack(b);
  pool->MaxIdleTime = 30;
  EXPECT_TRUE(WaitUntil([&] { return ThreadGone(ta) && ThreadGone(tb); }));
  EXPECT_TRUE(WaitUntil([&] { return pool->GetIsEmpty(); }));
  pool->MaxIdleTime = 60000;
  pool->Clear();
  EXPECT_EQ(pool->MaxIdleTime.load(), 1000);
  pool->MaxIdleTime = 60000;
}

// Ticker far beyond 2^32 ms of uptime.
std::atomic<Int64> gTickerOffset{0};
Int64 LateTicker() {
  return static_cast<Int64>(PlatformTickCount()) + gTickerOffset;
}

TEST(ThreadPoolTest, LastUsedKeepsAll64BitsOfTheTicker) {
  TThreadPoolBase* pool = TPM()->NeedThreadPool(TCountingThread::StaticClass());
  gTickerOffset = (Int64(1) << 32) + 5000;
  SetTickerHook(&LateTicker);
  auto* a = TPM()->NeedThread<TCountingThread>(nullptr);
  const NativeUInt tid = a->GetThreadID();
  RunAndGiveBack(a);
  EXPECT_GT(a->GetLastUsed(), Int64(1) << 32);
  // Two rounds of the pool's cleaner, the second begun after the rest began.
  TExternalEventThread* cleaner = TPM()->GetCleaner();
  ASSERT_NE(cleaner, nullptr);
  const Int64 rounds = cleaner->GetIterations();
  ASSERT_TRUE(WaitUntil([&] { return cleaner->GetIterations() >= rounds + 2; }));
  EXPECT_FALSE(ThreadGone(tid)) << "a fresh rest is not mistaken for an ancient one";
  EXPECT_LT(a->GetAge(), 10000);
  pool->MaxIdleTime = 1;
  EXPECT_TRUE(WaitUntil([&] { return ThreadGone(tid); }));
  SetTickerHook(nullptr);
  pool->MaxIdleTime = 60000;
}

TEST(ThreadPoolTest, ForceRemoveAndFreeLeaveNoThreadListed) {
  TThreadPoolBase* pool = TPM()->NeedThreadPool(TCountingThread::StaticClass());
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  EXPECT_TRUE(pool->Contains(t));
  TPM()->ForceRemove(t);
  EXPECT_FALSE(pool->Contains(t));
  t->Free();

  auto* p = TPM()->NeedThread<TCountingThread>(nullptr);
  RunAndGiveBack(p);
  ASSERT_TRUE(WaitUntil([&] { return pool->GetStats().Pooled >= 1; }));
  p->Free();  // freeing a resting thread takes it out of its pool
  EXPECT_FALSE(pool->Contains(p));
  TPM()->NoNeedThread(nullptr);
}

TEST(ThreadPoolTest, StatusReportFormat) {
  auto* mp = New<TMAsterThreadPool>();
  struct TPoolFree {
    TMAsterThreadPool* P;
    ~TPoolFree() { P->Free(); }
  } guard{mp};
  auto* a = mp->NeedThread<TCountingThread>(nullptr);
  auto* b = mp->NeedThread<TCountingThread>(nullptr);
  auto* c = mp->NeedThread<TCountingThread>(nullptr);
  mp->NeedThreadPool(TRaisingThread::StaticClass());
  for (auto* t : {a, b, c}) t->Start();
  mp->NoNeedThread(c);  // also starts the cleaner, a TExternalEventThread of this pool
  ASSERT_TRUE(
      WaitUntil([&] { return mp->NeedThreadPool(TCountingThread::StaticClass())->GetStats().Pooled == 1; }));
  EXPECT_EQ(mp->GetStatusReport(),
            u"  TPM[TCountingThread]: incoming=0 active=2 pooled=1\r\n"
            u"  TPM[TExternalEventThread]: incoming=0 active=1 pooled=0\r\n"
            u"TPM TOTAL: pools=3 (shown=2 empty=1 errors=0) incoming=0 active=3 pooled=1 GRAND_TOTAL=4");
  EXPECT_EQ(mp->NeedThreadPool(TCountingThread::StaticClass())->GetStatMessage(),
            u"TCountingThread Pool Stats -- Incoming: 0 Inducted: 1 Active:2");
  EXPECT_EQ(mp->CountAllThreads(), 1);
  mp->NoNeedThread(a);
  mp->NoNeedThread(b);
}

TEST(ThreadPoolTest, DuringShutdownAGivenBackThreadIsFreedNotParked) {
  auto* mp = New<TMAsterThreadPool>();
  auto* t = mp->NeedThread<TCountingThread>(nullptr);
  const NativeUInt tid = t->GetThreadID();
  t->Start();
  mp->Shutdown = true;
  mp->CleanerBlocked = true;
  mp->NoNeedThread(t);
  EXPECT_TRUE(ThreadGone(tid));
  EXPECT_EQ(mp->CountAllThreads(), 0);
  EXPECT_TRUE(mp->NeedThreadPool(TCountingThread::StaticClass())->GetIsEmpty());
  mp->Free();
}

TEST(ThreadPoolTest, ConcludedCleanerIsReplaced) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  RunAndGiveBack(t);
  TExternalEventThread* cleaner = TPM()->GetCleaner();
  ASSERT_NE(cleaner, nullptr);
  const NativeUInt tid = cleaner->GetThreadID();
  cleaner->Terminate();
  ASSERT_TRUE(WaitUntil([&] { return cleaner->evConcluded->IsSignaled(); }));
  auto* u = TPM()->NeedThread<TCountingThread>(nullptr);
  RunAndGiveBack(u);
  TExternalEventThread* second = TPM()->GetCleaner();
  EXPECT_NE(second, nullptr);
  EXPECT_FALSE(second->IsDefunct());
  EXPECT_TRUE(ThreadGone(tid));
  // The new cleaner does its work: the given-back thread reaches Pooled.
  EXPECT_TRUE(WaitUntil([&] { return StatsOf(TCountingThread::StaticClass()).Incoming == 0; }));
}

// A class of its own: the pool hands a given-back thread out again with the name set here, and the
// tests of TCountingThread expect their threads to carry their class name.
class TNamedThread : public TCountingThread {
  ZP_CLASS(TNamedThread, TCountingThread)
};

TEST(ThreadManagerTest, SnapshotsNamesAndBlockedThreads) {
  auto* t = TPM()->NeedThread<TNamedThread>(nullptr);
  t->SetName(u"Worker One");
  t->SetStatus(u"busy");
  TThreadManager* m = BackgroundThreadMan();
  EXPECT_TRUE(m->HasThreadName(u"Worker One"));
  EXPECT_FALSE(m->HasThreadName(u"worker one"));
  EXPECT_TRUE(m->HasThreadClass(TManagedThread::StaticClass()));
  EXPECT_GE(m->ThreadClassCount(TNamedThread::StaticClass()), 1);

  auto find = [&](const std::vector<TThreadInfo>& l, const UnicodeString& name) {
    for (auto& i : l)
      if (i.Name == name) return i;
    return TThreadInfo();
  };
  TThreadInfo i = find(m->GetInfoList(), u"Worker One");
  EXPECT_EQ(i.Status, u"busy");
  EXPECT_EQ(i.ThreadID, static_cast<Int64>(t->GetThreadID()));

  // While another thread holds its lock, the thread is listed as "blocked".
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    t->Lock();
    held = true;
    while (!release) Sleep(1);
    t->Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  TThreadInfo blocked = t->GetInfo();
  EXPECT_EQ(blocked.Name, u"blocked");
  EXPECT_EQ(blocked.Status, u"blocked");
  EXPECT_EQ(blocked.ThreadID, 0);
  bool listedBlocked = false;
  for (auto& e : m->GetManagedList()) listedBlocked |= e.Name == u"blocked" && e.Status == u"blocked";
  EXPECT_TRUE(listedBlocked);
  release = true;
  holder.join();
  RunAndGiveBack(t);
}

TEST(ThreadInfoTest, PercentActiveTime) {
  // The ticker under the shares is moved by hand: a stall between the sample and the start of the
  // active time, or during the busy span, changes nothing.
  test::THandTicker ticker;
  TThreadInfo i;
  Int64 lastActive = 0, lastSample = GetHighResTicker();
  EXPECT_EQ(i.GetPercentActiveTime(lastActive, lastSample), 0.0f);  // same instant
  ticker.Advance(5);                                                // idle
  i.StartActiveTime();
  ticker.Advance(20);  // busy
  EXPECT_FLOAT_EQ(i.GetPercentActiveTime(lastActive, lastSample), 0.8f);
}

TEST(ManagedThreadTest, IterationCounters) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  t->SetIterations(2000000000);
  t->InterationComplete();
  EXPECT_EQ(t->GetIterations(), 0);
  t->SetIterations(2000000000);
  t->IterationComplete();
  EXPECT_EQ(t->GetIterations(), 2000000001);
  EXPECT_EQ(t->GetSignalDebug().size(), 15u);
  EXPECT_EQ(t->MenuCount(), 1);
  EXPECT_EQ(t->GetMenu(0), u"Force Work Signal");
  RunAndGiveBack(t);
}

TEST(ManagedThreadTest, SetThreadDebugActsOnlyInsideManagedThreads) {
  SetThreadDebug(u"nothing");  // not a managed thread: no effect, no failure
  EXPECT_EQ(CurrentThreadObject(), nullptr);
  auto* t = TPM()->NeedThread<TAnonTask>(nullptr);
  t->SetProc([](TAnonTask*) { SetThreadDebug(u"working", TProgress{3, 7}); });
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return t->GetIsFinished(); }));
  EXPECT_EQ(t->GetStatus(), u"working");
  EXPECT_EQ(t->GetStep(), 3);
  EXPECT_EQ(t->GetStepCount(), 7);
  TPM()->NoNeedThread(t);
}

TEST(ThreadVariantsTest, FireWaitThreadRunsOneCyclePerFire) {
  struct TFired : TFireWaitThread {
    ZP_CLASS(TFired, TFireWaitThread)
   public:
    std::atomic<int> Cycles{0};

   protected:
    void DoExecute() override {
      ++Cycles;
      inherited::DoExecute();
    }
  };
  auto* t = TPM()->NeedThread<TFired>(nullptr);
  t->Fire();
  ASSERT_TRUE(WaitUntil([&] { return t->Cycles >= 1 && t->IsIdle(); }));
  const int base = t->Cycles;
  for (int i = 1; i <= 3; ++i) {
    t->Fire();
    ASSERT_TRUE(WaitUntil([&] { return t->Cycles == base + i && t->IsIdle(); }))
        << "fire " << i << ": " << t->Cycles.load() << " cycles after " << base << ", stage "
        << t->Stage.load() << ", " << StringToUTF8(t->GetSignalDebug());
  }
  // One more fire: a cycle that ran without a fire after the third would show here as one too many.
  t->Fire();
  ASSERT_TRUE(WaitUntil([&] { return t->Cycles >= base + 4 && t->IsIdle(); }));
  EXPECT_EQ(t->Cycles.load(), base + 4) << "no cycle without a fire";
  TPM()->NoNeedThread(t);
}

TEST(ThreadVariantsTest, EventHandlerErrorsAreLoggedAndTheThreadGoesOn) {
  test::TLogCapture log;
  auto* t = TPM()->NeedThread<TExternalEventThread>(nullptr);
  std::atomic<int> calls{0};
  t->SetOnExecute([&](TExternalEventThread*) {
    if (++calls == 1) throw ECritical(u"handler failed");
  });
  t->Loop = true;
  t->Start();
  ASSERT_TRUE(WaitUntil([&] { return calls >= 3; }));
  EXPECT_TRUE(log.Contains(u"Unhandled Exception in TExternalEventThread#"));
  EXPECT_FALSE(t->IsDefunct());
  TPM()->NoNeedThread(t);
}

TEST(ThreadVariantsTest, ProcessorThreadCompletion) {
  auto* t = TPM()->NeedThread<TStringProcessorThread>(nullptr);
  EXPECT_TRUE(t->GetComplete());
  t->SetComplete(false);
  EXPECT_TRUE(t->GetComplete());
  t->SetResult(u"done");
  EXPECT_EQ(t->GetResult(), u"done");
  TPM()->NoNeedThread(t);
}

// At the program's end the shutdown flag is already set when the master pool is freed; its resting
// threads must still be stopped and freed rather than left running past the pool.
TEST(ThreadPoolShutdown, FreeingThePoolAfterShutdownBeganFreesItsRestingThreads) {
  auto* t = TPM()->NeedThread<TCountingThread>(nullptr);
  t->Start();
  t->WaitForFinish();
  TPM()->NoNeedThread(t);
  auto* e = TPM()->NeedThread<TExternalEventThread>(nullptr);
  TPM()->NoNeedThread(e);  // handed out, never started, given back
  ASSERT_TRUE(IsLiveObject(t));
  ManagedThread_PreFinalize();
  ManagedThread_Finalize();
  EXPECT_FALSE(IsLiveObject(t));
  EXPECT_FALSE(IsLiveObject(e));
  // A fresh pool for the tests that follow.
  ManagedThread_ResetForTests();
  ManagedThread_Init();
  auto* again = TPM()->NeedThread<TCountingThread>(nullptr);
  again->Start();
  again->WaitForFinish();
  EXPECT_EQ(again->Cycles.load(), 1);
  TPM()->NoNeedThread(again);
}

// Gives itself back to the master pool from its own run once the test opens the gate (as a command
// processor's child does when it runs out of work).
class TSelfReturningThread : public TManagedThread {
  ZP_CLASS(TSelfReturningThread, TManagedThread)
 public:
  std::atomic<bool> Gate{false};
  std::atomic<bool> GaveBack{false};

 protected:
  void DoExecute() override {
    Gate.wait(false);
    TPM()->NoNeedThread(this);
    GaveBack = true;
  }
};

// A thread that gives itself back once shutdown has begun cannot free itself: the pool's end must join
// and free it (left alone, its finished operating-system thread was never joined).
TEST(ThreadPoolShutdown, AThreadThatGaveItselfBackAtShutdownIsFreedWithThePool) {
  auto* t = TPM()->NeedThread<TSelfReturningThread>(nullptr);
  t->Start();
  ManagedThread_PreFinalize();
  t->Gate = true;
  t->Gate.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return t->GaveBack.load(); }));
  ASSERT_TRUE(IsLiveObject(t));
  ManagedThread_Finalize();
  EXPECT_FALSE(IsLiveObject(t));
  ManagedThread_ResetForTests();
  ManagedThread_Init();
}

TEST(ThreadVariantsTest, MasterThreadOwnsOneThreadManager) {
  auto* t = TPM()->NeedThread<TMasterThread>(nullptr);
  TThreadManager* m = t->GetThreads();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(t->GetThreads(), m);
  EXPECT_TRUE(IsLiveObject(m));
  TPM()->NoNeedThread(t);
}

TEST(ThreadVariantsTest, SelfTestVariationsUseThePool) {
  const Int64 t0 = GetTicker();
  const auto r1 = RunManagedThreadSelfTest(1, 5);
  const Int64 mostSeconds = GetTimeSince(t0) / 1000;
  EXPECT_EQ(r1.VariationName, u"Sleep Thread, then Free");
  // The 5 ms run reads as 0 whole seconds; only a machine that stalled the call for seconds may read
  // more, and never more than this test measured around it.
  bool inRange = false;
  for (Int64 s = 0; s <= mostSeconds; ++s)
    inRange |= r1.Result == u"Thread took about " + IntToStr(s) + u" seconds.";
  EXPECT_TRUE(inRange) << StringToUTF8(r1.Result) << " (the call took " << mostSeconds << " s)";
  const auto r2 = RunManagedThreadSelfTest(2, 30);
  EXPECT_EQ(r2.Result, u"Thread IDs Match");
  const auto r3 = RunManagedThreadSelfTest(3, 5);
  EXPECT_NE(r3.Result.find(u"TUnitTestThread "), UnicodeString::npos);
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(ThreadPriority, PlatformNumbersOfTheScale) {
  const struct {
    Integer platform;
    TBetterPriority better;
  } cases[] = {{99, bpIdle},   {90, bpLowest},  {70, bpLower},      {50, bpNormal},
               {40, bpHigher}, {10, bpHighest}, {1, bpTimeCritical}};
  for (const auto& c : cases) {
    EXPECT_EQ(PlatformToBetterPriority(c.platform), c.better);
    EXPECT_EQ(BetterPriorityToPlatform(c.better), c.platform);
  }
  EXPECT_EQ(PlatformToBetterPriority(60), bpNormal);
  EXPECT_EQ(PlatformToBetterPriority(0), bpNormal);
}

}  // namespace
}  // namespace zp
