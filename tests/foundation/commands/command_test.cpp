// Commands on a processor: errors raised once, dependencies, admission by CPU, memory and named
// resources, cancelling, re-running, the thread-bound helpers and freeing a queued command.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/commands/commands_system.h"
#include "foundation/system/systemx.h"
#include "foundation/base/utf.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/thread_pool.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

// Waits until the processor's scheduler has made a whole pass that began after the call (the pass
// running at the call may have read the state from before it): a command the scheduler could hand out
// would have been handed out by then. The scheduler is woken instead of waited for.
bool WaitForWholePass(TCommandProcessor* p) {
  Int64 last = 0;
  p->GetCyclesSince(last);
  Int64 passes = 0;
  return WaitUntil([&] {
    p->Nudge();
    passes += p->GetCyclesSince(last);
    return passes >= 2;
  });
}

// A command that runs until its gate opens, counting how many of its kind run at once.
struct TGate {
  std::atomic<bool> Open{false};
  std::atomic<int> Running{0};
  std::atomic<int> MaxRunning{0};
  std::atomic<int> Ran{0};
};

class TGatedCommand : public TCommand {
  ZP_CLASS(TGatedCommand, TCommand)
 public:
  TGate* Gate = nullptr;
  UnicodeString Fail;

 protected:
  void DoExecute() override {
    const int n = ++Gate->Running;
    int m = Gate->MaxRunning.load();
    while (n > m && !Gate->MaxRunning.compare_exchange_weak(m, n)) {
    }
    while (!Gate->Open.load()) Sleep(1);
    --Gate->Running;
    ++Gate->Ran;
    if (!Fail.empty()) throw Exception(Fail);
  }
};

TGatedCommand* Gated(TGate& g, Single cpu = 1.0f) {
  auto* c = New<TGatedCommand>();
  c->Gate = &g;
  c->SetCPUExpense(cpu);
  return c;
}

std::atomic<Int64> gCPUs{4};
Int64 FourCPUs() {
  return gCPUs.load();
}

// Each test gets a processor of its own and an injected count of 4 processors.
struct CommandTest : ::testing::Test {
  TCommandProcessor* p = nullptr;
  void SetUp() override {
    gCPUs = 4;
    SetProcessorCountHook(&FourCPUs);
    p = New<TCommandProcessor>(nullptr, u"test");
  }
  void TearDown() override {
    p->Free();
    SetProcessorCountHook(nullptr);
  }
};

TEST_F(CommandTest, FailingBodyRaisesOnFirstWaitOnly) {
  test::TLogCapture log;
  auto* c = New<TExceptionTestCommand>();
  c->Start(p);
  try {
    c->WaitFor(-1);
    FAIL() << "no exception";
  } catch (const ECommandException& e) {
    EXPECT_EQ(e.Message(), u"TExceptionTestCommand encountered an exception: failure");
  }
  EXPECT_TRUE(c->WaitFor(-1));
  EXPECT_TRUE(c->GetHasError());
  EXPECT_TRUE(log.Contains(u"Error Executing command TExceptionTestCommand... failure"));
  c->Free();
}

TEST_F(CommandTest, FifthCommandWaitsForACPU) {
  TGate g;
  std::vector<TGatedCommand*> cs;
  for (int i = 0; i < 5; ++i) cs.push_back(Gated(g));
  for (auto* c : cs) c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 4; }));
  ASSERT_TRUE(WaitForWholePass(p));
  EXPECT_EQ(g.Running.load(), 4);
  EXPECT_FALSE(cs[4]->GetAssignedToThread());
  g.Open = true;
  for (auto* c : cs) EXPECT_TRUE(c->WaitFor(60000));
  EXPECT_EQ(g.Ran.load(), 5);
  EXPECT_EQ(g.MaxRunning.load(), 4);
  for (auto* c : cs) c->Free();
}

TEST_F(CommandTest, ZeroCPUCommandsAreNotHeldBack) {
  TGate g;
  std::vector<TGatedCommand*> cs;
  for (int i = 0; i < 6; ++i) cs.push_back(Gated(g, 0));
  for (auto* c : cs) c->Start(p);
  EXPECT_TRUE(WaitUntil([&] { return g.Running.load() == 6; }));
  g.Open = true;
  for (auto* c : cs) c->WaitForThenFree(60000);
}

TEST_F(CommandTest, DependenciesHoldACommandBackWithoutBlockingOthers) {
  TGate g1, g2;
  auto* first = Gated(g1);
  auto* second = Gated(g2);
  auto* other = Gated(g2);
  second->AddDependency(first);
  EXPECT_EQ(first->WatcherCount(), 1);
  second->Start(p);
  other->Start(p);
  first->Start(p);
  g2.Open = true;
  EXPECT_TRUE(other->WaitFor(60000));
  EXPECT_FALSE(second->IsComplete());
  EXPECT_EQ(g2.Ran.load(), 1);
  g1.Open = true;
  EXPECT_TRUE(second->WaitFor(60000));
  EXPECT_TRUE(first->IsComplete());
  second->Free();  // removes itself from first's watchers
  EXPECT_EQ(first->WatcherCount(), 0);
  first->Free();
  other->Free();
}

TEST_F(CommandTest, NamedResourceLimitAdmitsOneAtATime) {
  TGate g;
  auto* a = Gated(g, 0);
  auto* b = Gated(g, 0);
  a->Resources()->SetResourceUsage(u"Disk", 0.6f, false);
  b->Resources()->SetResourceUsage(u"DISK", 0.6f, false);
  EXPECT_EQ(p->GetResourceLimit(u"disk"), 1.0f);
  a->Start(p);
  b->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 1; }));
  ASSERT_TRUE(WaitForWholePass(p));
  EXPECT_EQ(g.Running.load(), 1);
  EXPECT_FALSE(a->GetAssignedToThread() && b->GetAssignedToThread());
  g.Open = true;
  EXPECT_TRUE(a->WaitForThenFree(60000));
  EXPECT_TRUE(b->WaitForThenFree(60000));
  EXPECT_EQ(g.MaxRunning.load(), 1);
}

TEST_F(CommandTest, OversizedResourceUseIsAdmittedAlone) {
  TGate g;
  g.Open = true;
  auto* a = Gated(g, 0);
  a->Resources()->SetResourceUsage(u"gpu", 2.0f, false);
  a->Start(p);
  EXPECT_TRUE(a->WaitForThenFree(60000));
}

TEST_F(CommandTest, MemoryBudgetsHoldTheSecondCommand) {
  // Memory shares: 0.6 + 0.6 > 1. Gigabytes: 1.5 + 1.5 GB > the 2 GB this platform reports.
  for (int kind = 0; kind < 2; ++kind) {
    TGate g;
    auto* a = Gated(g, 0);
    auto* b = Gated(g, 0);
    if (kind == 0) {
      a->SetMemoryExpense(0.6f);
      b->SetMemoryExpense(0.6f);
    } else {
      a->SetMemoryExpenseGB(1.5f);
      b->SetMemoryExpenseGB(1.5f);
    }
    a->Start(p);
    b->Start(p);
    ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 1; }));
    ASSERT_TRUE(WaitForWholePass(p));
    EXPECT_EQ(g.Running.load(), 1) << "kind " << kind;
    EXPECT_FALSE(a->GetAssignedToThread() && b->GetAssignedToThread()) << "kind " << kind;
    g.Open = true;
    a->WaitForThenFree(60000);
    b->WaitForThenFree(60000);
    EXPECT_EQ(g.MaxRunning.load(), 1) << "kind " << kind;
  }
}

TEST_F(CommandTest, CostSettersCapFromAbove) {
  auto* c = New<TEmptyCommand>();
  c->SetCPUExpense(100);
  EXPECT_EQ(c->GetCPUExpense(), 4.0f);
  c->SetMemoryExpense(2);
  EXPECT_EQ(c->GetMemoryExpense(), 1.0f);
  c->SetMemoryExpense(-1);
  EXPECT_EQ(c->GetMemoryExpense(), -1.0f);
  c->Free();
}

TEST_F(CommandTest, CancelBeforeRunCompletesWithoutRunning) {
  test::TLogCapture log;
  TGate block, g;
  std::vector<TGatedCommand*> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(Gated(block));
  for (auto* c : busy) c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return block.Running.load() == 4; }));
  auto* c = Gated(g);
  c->Start(p);
  c->Cancel(false);
  EXPECT_TRUE(c->IsCancelled());
  block.Open = true;
  EXPECT_TRUE(c->WaitFor(60000));
  EXPECT_EQ(g.Ran.load(), 0);
  EXPECT_TRUE(log.Contains(u"Cancel okay!"));
  for (auto* b : busy) b->WaitForThenFree(60000);
  c->Free();
}

TEST_F(CommandTest, ChildThreadSkipsACancelledCommandAndIsGivenBack) {
  test::TLogCapture log;
  TGate g;
  g.Open = true;
  auto* c = Gated(g);
  c->Cancel(false);
  auto* th = p->NeedThread();
  EXPECT_EQ(p->GetChildThreadCount(), 1);
  th->SetCommand(c);
  c->SetThread(th);
  th->SetHasWork(true);
  if (th->Thread->Suspended()) th->Thread->Start();
  th->Start();
  ASSERT_TRUE(c->WaitFor(60000));
  EXPECT_EQ(g.Ran.load(), 0);
  EXPECT_TRUE(log.Contains(u"command was canceled"));
  EXPECT_TRUE(log.Contains(u"TGatedCommand was canceled"));
  EXPECT_TRUE(WaitUntil([&] { return p->GetChildThreadCount() == 0 && c->GetThread() == nullptr; }));
  c->Free();
}

TEST_F(CommandTest, CancelTrueLeavesARunningCommandAlone) {
  TGate g;
  auto* c = Gated(g);
  c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 1; }));
  c->Cancel(true);
  EXPECT_FALSE(c->GetCancelled());
  c->Cancel(false);
  EXPECT_TRUE(c->GetCancelled());
  g.Open = true;
  EXPECT_TRUE(c->WaitForThenFree(60000));
}

TEST_F(CommandTest, StartOnACompleteCommandRunsItAgain) {
  auto* c = New<TEmptyCommand>();
  c->Start(p);
  ASSERT_TRUE(c->WaitFor(60000));
  const Int64 first = c->Ticker.load();
  ASSERT_TRUE(WaitUntil([&] { return GetTicker() > first; }));
  c->Start(p);
  ASSERT_TRUE(c->WaitFor(60000));
  EXPECT_GT(c->Ticker.load(), first);
  c->Free();
}

TEST_F(CommandTest, WaitForZeroOnAnIncompleteCommandReturnsFalseAtOnce) {
  TGate g;
  auto* c = Gated(g);
  c->Start(p);
  // The gate opens only after the wait: a wait that blocked for the command would never return.
  EXPECT_FALSE(c->WaitFor(0));
  g.Open = true;
  c->WaitForThenFree(60000);
}

TEST_F(CommandTest, FreeingAQueuedCommandDequeuesItWithoutWaiting) {
  TGate block;
  std::vector<TGatedCommand*> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(Gated(block));
  for (auto* c : busy) c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return block.Running.load() == 4; }));
  TGate g;
  auto* queued = Gated(g);
  queued->Start(p);
  // The busy ones hold every CPU until after the free: a free that waited for the run would not return.
  queued->Free();
  EXPECT_EQ(p->GetIncompleteCount(), 4);
  block.Open = true;
  for (auto* c : busy) c->WaitForThenFree(60000);
  EXPECT_EQ(g.Ran.load(), 0);
}

TEST_F(CommandTest, PercentCompleteStaysWithinBounds) {
  auto* c = New<TEmptyCommand>();
  c->SetStepCount(0);
  c->SetStep(3);
  EXPECT_EQ(c->GetPercentComplete(), 1.0f);
  c->SetStepCount(4);
  c->SetStep(1);
  c->SetSubStep(1);
  c->SetSubStepCount(2);
  EXPECT_FLOAT_EQ(c->GetPercentComplete(), 0.375f);
  c->SetRunAtTick(GetTicker() + 2LL * 86400000);
  EXPECT_EQ(c->GetTimeUntilExecute(), 0);
  c->Free();
}

// ---- thread-bound helpers ----

class TProbeCommand : public TCommand {
  ZP_CLASS(TProbeCommand, TCommand)
 public:
  std::atomic<bool> SawCancelByFunction{true};
  std::atomic<bool> SawCancelByHandler{false};
  std::atomic<bool>* Go = nullptr;
  std::atomic<int> Runs{0};
  bool Defer = false;

 protected:
  void DoExecute() override {
    ++Runs;
    SetCommandStatus(u"probing");
    SetCommandProgress(2, 5);
    if (Defer && Runs == 1) {
      EXPECT_TRUE(ThreadCommandProcessLater());
      return;
    }
    if (Go) {
      while (!Go->load()) Sleep(1);
      SawCancelByFunction = ThreadCommandIsCancelled();
      SawCancelByHandler = GetCommandCancelHandler().IsCancelled();
    }
  }
};

TEST_F(CommandTest, ThreadBoundHelpersOutsideACommandDoNothing) {
  EXPECT_EQ(ThreadCommand(), nullptr);
  SetCommandStatus(u"x");
  SetCommandProgress(1, 2);
  EXPECT_FALSE(ThreadCommandIsCancelled());
  EXPECT_FALSE(ThreadCommandIsProcessLater());
  EXPECT_FALSE(ThreadCommandProcessLater());
  EXPECT_FALSE(GetCommandCancelHandler().IsCancelled());
}

TEST_F(CommandTest, CancelIsSeenThroughTheHandlerNotTheFunctionOnWorkers) {
  std::atomic<bool> go{false};
  auto* c = New<TProbeCommand>();
  c->Go = &go;
  c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return c->IsExecutingNow(); }));
  c->Cancel(false);
  go = true;
  ASSERT_TRUE(c->WaitFor(60000));
  EXPECT_FALSE(c->SawCancelByFunction.load());
  EXPECT_TRUE(c->SawCancelByHandler.load());
  EXPECT_EQ(c->GetStatus(), u"probing");
  c->Free();
}

TEST_F(CommandTest, ProcessLaterRunsTheCommandAgain) {
  auto* c = New<TProbeCommand>();
  c->Defer = true;
  c->Start(p);
  ASSERT_TRUE(c->WaitFor(60000));
  EXPECT_EQ(c->Runs.load(), 2);
  c->Free();
}

TEST_F(CommandTest, WaitForCommandBlindRaisesTheStoredError) {
  auto* c = New<TExceptionTestCommand>();
  c->Start(p);
  EXPECT_THROW(WaitForCommandBlind(c), ECommandException);
  c->Free();
}

std::atomic<int> gCountedFreed{0};
class TCountedCommand : public TEmptyCommand {
  ZP_CLASS(TCountedCommand, TEmptyCommand)
 public:
  ~TCountedCommand() override { ++gCountedFreed; }
};

TEST_F(CommandTest, FireAndForgetCommandsAreFreedByTheProcessor) {
  gCountedFreed = 0;
  for (int i = 0; i < 20; ++i) {
    auto* c = New<TCountedCommand>();
    c->SetFireForget(true);
    c->Start(p);
  }
  EXPECT_TRUE(WaitUntil([&] { return gCountedFreed.load() == 20; }));
  EXPECT_TRUE(WaitUntil([&] { return p->GetCommandCount() == 0; }));
}

// A processor freed at exit the moment its last command ends (the program's shutdown does not wait for
// commands): the child thread that ran it lingers for more work and would touch the freed processor when
// its wait ends. Freeing waits for it to hand itself back. (Its own suite: the exit flag is the
// process's.)
TEST(CommandProcessorFree, FreeingAtExitRightAfterACommandWaitsForItsLingeringChildThread) {
  for (int round = 0; round < 50; ++round) {
    auto* q = New<TCommandProcessor>(nullptr, u"freed");
    auto* c = New<TEmptyCommand>();
    c->Start(q);
    ASSERT_TRUE(c->WaitFor(-1));
    c->Free();
    ApplicationShutdown = true;
    q->Free();
    ApplicationShutdown = false;
  }
  // Every child thread went back to the pool (ASan reports a use of the freed processor otherwise).
  EXPECT_TRUE(WaitUntil([] {
    return TPM()->NeedThreadPool(TcommandProcessorChildThread::StaticClass())->GetStats().Incoming == 0;
  }));
}

TEST_F(CommandTest, CancelAllStopsDispatchUntilClear) {
  TGate g;
  std::vector<TGatedCommand*> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(Gated(g));
  for (auto* c : busy) c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 4; }));
  TGate g2;
  g2.Open = true;
  auto* waiting = Gated(g2);
  waiting->Start(p);
  // The busy ones end only once the processor is cancelled, so `waiting` never gets a CPU before it.
  std::thread opener([&] {
    WaitUntil([&] { return p->GetCancelled(); }, 60000);
    g.Open = true;
  });
  p->CancelAll();
  opener.join();
  EXPECT_TRUE(waiting->IsComplete());
  EXPECT_EQ(g2.Ran.load(), 0);
  EXPECT_EQ(g.Ran.load(), 4);
  p->Clear();
  EXPECT_FALSE(p->GetCancelled());
  for (auto* c : busy) c->Free();
  waiting->Free();
}

// Work queued on the processor while its cancel waits (a finishing step that queues more) is never
// started there: the cancel ends it as it ended the work queued before, so the wait returns.
TEST_F(CommandTest, CancelAllEndsWhatIsQueuedWhileItWaits) {
  TGate g;
  auto* busy = Gated(g);
  busy->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 1; }));
  TGate late;
  late.Open = true;
  auto* queued = Gated(late);
  auto* forgotten = Gated(late);
  forgotten->SetFireForget(true);
  std::thread opener([&] {
    WaitUntil([&] { return p->GetCancelled(); }, 60000);
    queued->Start(p);
    forgotten->Start(p);
    g.Open = true;
  });
  p->CancelAll();
  opener.join();
  EXPECT_TRUE(queued->IsComplete());
  EXPECT_EQ(late.Ran.load(), 0);
  EXPECT_EQ(g.Ran.load(), 1);
  p->Clear();
  busy->Free();
  queued->Free();
}

// A command that fails while the cancel waits for it: the cancel returns (its caller, the close of the
// program, goes on) and the error is still there for the command's owner.
TEST_F(CommandTest, CancelAllLeavesTheErrorOfACommandThatFailsToItsOwner) {
  TGate g;
  auto* failing = Gated(g);
  failing->Fail = u"backend unreachable";
  failing->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 1; }));
  std::thread opener([&] {
    WaitUntil([&] { return p->GetCancelled(); }, 60000);
    g.Open = true;
  });
  EXPECT_NO_THROW(p->CancelAll());
  opener.join();
  EXPECT_TRUE(failing->IsComplete());
  const UnicodeString owner = test::MessageOf([&] { failing->WaitFor(-1); });
  EXPECT_NE(owner.find(u"backend unreachable"), UnicodeString::npos) << StringToUTF8(owner);
  p->Clear();
  failing->Free();
}

// A running command that, once the cancel began, queues an uncancellable command and waits for it (a
// query waiting for the read of its rows): the cancelled processor still starts that command, so the
// running one ends and so does the cancel's wait.
class TWaitsForReader : public TCommand {
  ZP_CLASS(TWaitsForReader, TCommand)
 public:
  TCommandProcessor* Processor = nullptr;
  TGatedCommand* Reader = nullptr;

 protected:
  void DoExecute() override {
    while (!Processor->GetCancelled()) Sleep(1);
    Reader->Start(Processor);
    Reader->WaitFor(-1);
  }
};

TEST_F(CommandTest, ACommandRunningAtTheCancelGetsTheUncancellableCommandItWaitsFor) {
  TGate open;
  open.Open = true;
  auto* reader = Gated(open);
  reader->SetCancellable(false);
  auto* waiter = New<TWaitsForReader>();
  waiter->Processor = p;
  waiter->Reader = reader;
  waiter->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return waiter->IsExecutingNow(); }));
  p->CancelAll();
  EXPECT_TRUE(waiter->IsComplete());
  EXPECT_EQ(open.Ran.load(), 1);
  p->Clear();
  waiter->Free();
  reader->Free();
}

// A command that cannot be cancelled still runs on a cancelled processor, also behind cancellable ones
// queued there after the cancel (the read of a query's rows behind new work, which a cancelled command
// waits for): the cancellable ones end unrun instead of holding the head of the line.
TEST_F(CommandTest, ACancelledProcessorStillStartsAnUncancellableCommandQueuedBehindNewWork) {
  p->CancelAll();
  ASSERT_TRUE(p->GetCancelled());
  TGate late;
  late.Open = true;
  auto* first = Gated(late);
  auto* reader = Gated(late);
  reader->SetCancellable(false);
  first->Start(p);
  reader->Start(p);
  EXPECT_TRUE(reader->WaitFor(60000));
  EXPECT_TRUE(first->WaitFor(60000));
  EXPECT_EQ(late.Ran.load(), 1);
  p->Clear();
  first->Free();
  reader->Free();
}

// A garbage command cannot be cancelled: queued on a processor that is then cancelled, it still runs
// and frees what it was handed, so CancelAll's wait for every command (and the processor's free) ends.
TEST_F(CommandTest, CancelAllStillRunsAGarbageCommand) {
  TGate g;
  std::vector<TGatedCommand*> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(Gated(g));
  for (auto* c : busy) c->Start(p);
  ASSERT_TRUE(WaitUntil([&] { return g.Running.load() == 4; }));
  auto* victim = New<TEmptyCommand>();
  victim->Start();
  victim->WaitFor(-1);
  // Every CPU of the processor is busy: the garbage command stays queued until it is cancelled.
  GarbageCollect(victim, p);
  std::thread opener([&] {
    WaitUntil([&] { return p->GetCancelled(); }, 60000);
    g.Open = true;
  });
  p->CancelAll();
  opener.join();
  EXPECT_FALSE(IsLiveObject(victim));
  EXPECT_EQ(g.Ran.load(), 4);
  p->Clear();
  for (auto* c : busy) c->Free();
}

TEST_F(CommandTest, StatusReportCountsTheLists) {
  auto* c = New<TEmptyCommand>();
  c->Start(p);
  c->WaitFor(60000);
  EXPECT_TRUE(WaitUntil([&] {
    return p->GetStatusReport() ==
           u"CP[test]: incomplete=0 active_cmds=0 complete=1 threads=0 active_threads=0";
  })) << StringToUTF8(p->GetStatusReport());
  c->Free();
  EXPECT_EQ(p->GetCommandCount(), 0);
}

// The scheduling pass refills the debug state once it has nothing to hand over; a view reads it without
// the processor's lock.
TEST_F(CommandTest, IdlePassBuildsTheDebugStateProgress) {
  TGate g;
  auto* running = Gated(g);
  auto* done = New<TEmptyCommand>();
  done->SetStepCount(7);
  done->Start(p);
  done->WaitFor(60000);
  running->SetStepCount(3);
  running->Start(p);
  IPtr<IHolder<TCommandProcessorDebugState>> state = p->GetDebugState();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<TProgressEx> v = state->o()->GetProgress();
        return v.size() == 2 && v[1].StepCount == 3;
      },
      60000));
  const std::vector<TProgressEx> v = state->o()->GetProgress();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].StepCount, 7);
  EXPECT_TRUE(v[0].Complete);
  g.Open = true;
  running->WaitFor(60000);
  running->Free();
  done->Free();
  p->BuildVolatileProgress();
  EXPECT_TRUE(state->o()->GetProgress().empty());
}

TEST(CommandSystem, CommandsKeepTheirNodesInLinkedLists) {
  TLinkedList<TCommand> a, b;
  auto* c = New<TEmptyCommand>();
  a.Add(c);
  b.Add(c);
  a.Remove(c);
  EXPECT_FALSE(a.Has(c));
  EXPECT_TRUE(b.Has(c));
  EXPECT_EQ(b.GetItem(0), c);
  b.Clear();
  c->Free();
}

// The growth thread keeps started child threads at hand: it refills an emptied stash, takes a thread
// back, and gives them all back to the master pool when asked.
TEST(CommandSystem, GrowthManagerKeepsStartedChildThreads) {
  auto* g = TPM()->NeedThread<TCPThreadPoolGrowthManager>(nullptr);
  g->Start();
  ASSERT_TRUE(WaitUntil([&] { return g->GetIdleCount() >= 1; }, 60000));
  TcommandProcessorChildThread* t = g->NeedThread();
  EXPECT_TRUE(WaitUntil([&] { return t->Started(); }));  // handed out as its start completes
  EXPECT_TRUE(t->Loop.load());
  EXPECT_EQ(t->GetComand(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return g->GetIdleCount() >= 1; }, 60000));  // grown again
  g->NoNeedThread(t);
  EXPECT_GE(g->GetIdleCount(), 1);
  g->Stop(false);
  g->WaitFor(0);
  g->GiveUpThreads();
  EXPECT_EQ(g->GetIdleCount(), 0);
  TPM()->NoNeedThread(g);
}

TEST(CommandSystem, FloatCompare) {
  EXPECT_EQ(FloatCompare(1.0, 1.00005), 0);
  EXPECT_EQ(FloatCompare(1, 2), 1);
  EXPECT_EQ(FloatCompare(2, 1), -1);
}

TEST(CommandSystem, GarbageCollectFreesOffTheCallersThread) {
  GarbageCollect(nullptr);
  auto* victim = New<TEmptyCommand>();
  victim->Start();
  victim->WaitFor(60000);
  GarbageCollect(victim);
  EXPECT_TRUE(WaitUntil([&] { return !IsLiveObject(victim); }));
}

TEST(CommandSystem, GarbageCollectFreesACommandWhoseRunFailed) {
  // The wait raises the failure stored by the command; the command must be freed all the same.
  test::TLogCapture log;
  auto* failed = New<TExceptionTestCommand>();
  failed->Start();
  EXPECT_TRUE(WaitUntil([&] { return failed->IsComplete(); }));
  GarbageCollect(failed);
  EXPECT_TRUE(WaitUntil([&] { return !IsLiveObject(failed); }));
}

TEST(CommandSystem, FreeOnGUIOnlyWhileTheGUIServesCalls) {
  // With the GUI thread serving calls the object is freed there.
  auto* a = New<TEmptyCommand>();
  a->Start();
  a->WaitFor(60000);
  GarbageCollectEx(a, true, nullptr);
  EXPECT_TRUE(PumpGUIUntil([&] { return !IsLiveObject(a); }, 60000));
  // After the message loop has ended the object is left alone, with a log line, and nothing blocks.
  test::TLogCapture log;
  CanSynchronize = false;
  auto* b = New<TEmptyCommand>();
  GarbageCollectEx(b, true, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(u"garbage collect on the GUI thread abandoned"); }));
  EXPECT_TRUE(IsLiveObject(b));
  CanSynchronize = true;
  b->Free();
}

TEST(CommandSystem, SelfDestructWaitsForItsDelay) {
  auto* victim = New<TEmptyCommand>();
  victim->Start();
  const Int64 t0 = GetTicker();
  SelfDestruct(victim, 300, nullptr);
  EXPECT_TRUE(IsLiveObject(victim));
  ASSERT_TRUE(WaitUntil([&] { return !IsLiveObject(victim); }));
  EXPECT_GE(GetTimeSince(t0), 290);
}

}  // namespace
}  // namespace zp
