// Closure commands with the GUI pump, command lists, parallel loops and their failure rule, Concur,
// promises and timers.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "foundation/system/systemx.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/threads/gui_queue.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::atomic<Int64> gCPUs{8};
Int64 CPUs() {
  return gCPUs.load();
}

struct ClosureTest : ::testing::Test {
  void SetUp() override {
    gCPUs = 8;
    SetProcessorCountHook(&CPUs);
  }
  void TearDown() override {
    CanSynchronize = true;
    ApplicationShutdown = false;
    SetProcessorCountHook(nullptr);
  }
};

TEST_F(ClosureTest, GUIFinishRunsOnTheGUIThreadBeforeCompletion) {
  std::atomic<NativeUInt> workThread{0}, guiThread{0};
  auto* c = InlineProcWithGUI([&](TCommand*) { workThread = GetCurrentThreadID(); },
                              [&] { guiThread = GetCurrentThreadID(); });
  ASSERT_TRUE(PumpGUIUntil([&] { return c->IsComplete(); }, 60000));
  EXPECT_EQ(guiThread.load(), GetCurrentThreadID());
  EXPECT_NE(workThread.load(), GetCurrentThreadID());
  c->Free();
}

TEST_F(ClosureTest, FailingWorkCallsTheErrorClosureAndRaisesOnce) {
  std::atomic<int> errors{0};
  UnicodeString seen;
  auto* c = InlineProcWithGUIEx([] { throw Exception(u"x"); }, nullptr,
                                [&](const UnicodeString& m) {
                                  seen = m;
                                  ++errors;
                                });
  try {
    c->WaitFor(-1);
    FAIL();
  } catch (const ECommandException& e) {
    EXPECT_EQ(e.Message(), u"TAnonymousFunctionCommand encountered an exception: x");
  }
  EXPECT_TRUE(c->WaitFor(-1));
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(seen, u"x");
  c->Free();
}

TEST_F(ClosureTest, ShutdownSkipsTheWorkButNotTheGUIFinish) {
  std::atomic<bool> worked{false}, finished{false};
  // Cancelled and freed at once, it may still have run: it touches nothing the checks below read.
  auto* c = InlineProcWithGUI([](TCommand*) {}, [] {});
  c->Cancel(false);
  c->Free();
  c = TAnonymousFunctionCommand::CreateInlineWithGUI([&](TCommand*) { worked = true; },
                                                     [&] { finished = true; }, true, false);
  ApplicationShutdown = true;
  c->Start();
  ASSERT_TRUE(PumpGUIUntil([&] { return c->IsComplete(); }, 60000));
  ApplicationShutdown = false;
  EXPECT_FALSE(worked.load());
  EXPECT_TRUE(finished.load());
  c->Free();
}

// The GUI thread frees a command whose run waits to hand its finish to the GUI thread. The free serves
// that hand-over, except for a cancelled command, whose finish is withdrawn so that neither waits for
// the other.
TEST_F(ClosureTest, FreeingOnTheGUIThreadNeverWaitsForTheCommandsOwnHandOver) {
  struct TCase {
    bool Cancel;
    bool FinishRuns;
  };
  for (const TCase& tc : {TCase{false, true}, TCase{true, false}}) {
    SCOPED_TRACE(tc.Cancel ? "cancelled" : "not cancelled");
    test::TLogCapture log;
    std::atomic<bool> finished{false};
    auto* c = InlineProcWithGUI([](TCommand*) {}, [&] { finished = true; });
    ASSERT_TRUE(test::WaitUntil([] { return PendingGUICalls() > 0; }));
    if (tc.Cancel) c->Cancel(false);
    c->Free();
    EXPECT_EQ(finished.load(), tc.FinishRuns);
    EXPECT_EQ(log.Contains(u"GUI operation withdrawn because the command is being freed"), !tc.FinishRuns);
  }
}

TEST_F(ClosureTest, NoGUIHandOverAfterTheMessageLoopEnded) {
  test::TLogCapture log;
  CanSynchronize = false;
  std::atomic<bool> finished{false};
  auto* c = InlineProcWithGUI([](TCommand*) {}, [&] { finished = true; });
  // Nothing pumps the GUI queue here: the worker must not wait for it.
  std::thread waiter([&] { c->WaitFor(-1); });
  waiter.join();
  EXPECT_FALSE(finished.load());
  EXPECT_TRUE(log.Contains(u"anonymous GUI operation abandoned because app is closing"));
  c->Free();
}

TEST_F(ClosureTest, InlineProcUnstartedRunsOnStart) {
  std::atomic<int> runs{0};
  auto* c = InlineProc([&] { ++runs; }, false);
  EXPECT_FALSE(c->GetQueued());
  c->Start();
  c->WaitFor(-1);
  EXPECT_EQ(runs.load(), 1);
  c->Free();
  EXPECT_THROW(Reenter([] { throw Exception(u"r"); }), ECommandException);
}

TEST_F(ClosureTest, IteratorWithCountZeroCallsOnce) {
  std::vector<Int64> seen;
  auto* c = InlineIteratorProcNS(7, [&](Int64 i) { seen.push_back(i); });
  c->Count = 0;
  c->Start();
  c->WaitForThenFree(-1);
  EXPECT_EQ(seen, std::vector<Int64>{7});
}

TEST_F(ClosureTest, CommandListWaitsFreesAndReportsProgress) {
  TOwned<TWaitableCommandList> list(New<TWaitableCommandList>());
  EXPECT_TRUE(list->IsComplete());
  EXPECT_EQ(list->FirstIncomplete(), nullptr);
  EXPECT_EQ(list->FirstIncompleteIndex(), 0);
  EXPECT_EQ(list->GetPercentComplete(), 1.0f);
  std::atomic<bool> gate{false};
  list->Add(InlineProc([&] {
    while (!gate) Sleep(1);
  }));
  for (int i = 0; i < 4; ++i) list->Add(InlineProc([] {}));
  std::vector<std::pair<Int64, Int64>> reports;
  std::atomic<int> reported{0};
  std::thread opener([&] {
    // The first command is let go once the sweep has reported the four quick ones (after a minute
    // without them it is let go anyway, and the count below fails).
    for (int i = 0; i < 60000 && reported.load() < 4; ++i) Sleep(1);
    gate = true;
  });
  list->WaitForAll_DestroyWhileWaiting([&](Int64 d, Int64 t) {
    reports.emplace_back(d, t);
    ++reported;
  });
  opener.join();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetFreedCount(), 5);
  EXPECT_EQ(list->GetProgressSnapshot().Head, 5);
  // The sweep freed the four quick ones while the first still ran: (1,5) .. (4,5).
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports.back(), std::make_pair(Int64(4), Int64(5)));
}

// A later command that fails while the first still runs: the sweep that frees finished commands raises
// its failure instead of freeing it unseen (the parallel loop lost its batches' failures so).
TEST_F(ClosureTest, CommandListRaisesTheFailureOfACommandTheSweepReaches) {
  TOwned<TWaitableCommandList> list(New<TWaitableCommandList>());
  std::atomic<bool> gate{false};
  list->Add(InlineProc([&] {
    while (!gate) Sleep(1);
  }));
  auto* failing = InlineProc([] { throw Exception(u"later one"); });
  list->Add(failing);
  ASSERT_TRUE(test::WaitUntil([&] { return failing->IsComplete(); }, 60000));
  try {
    // The check runs after the first sweep; it lets the first command go.
    list->WaitForAll_DestroyWhileWaiting(nullptr, [&](TCommandList<TCommand>*) { gate = true; });
    FAIL() << "no exception";
  } catch (const ECommandException& e) {
    EXPECT_NE(e.Message().find(u"later one"), UnicodeString::npos);
  }
  gate = true;
  list->ClearAndDestroyCommands();
}

TEST_F(ClosureTest, CommandListOfCompleteCommands) {
  TOwned<TWaitableCommandList> list(New<TWaitableCommandList>());
  std::vector<TCommand*> cs;
  for (int i = 0; i < 3; ++i) {
    auto* c = InlineProc([] {});
    c->WaitFor(-1);
    list->Add(c);
    cs.push_back(c);
  }
  EXPECT_EQ(list->FirstIncomplete(), cs[2]);
  EXPECT_EQ(list->FirstIncompleteIndex(), 3);
  list->ClearAndDestroyCommands();
}

TEST_F(ClosureTest, WaitForCommandListMirrorsTheListProgress) {
  auto list = New<TWaitableCommandList>();
  for (int i = 0; i < 3; ++i) list->Add(InlineProc([] { Sleep(20); }));
  auto* waiter = InlineProc([list](TCommand* self) { self->WaitForCommandList(list); });
  waiter->WaitFor(-1);
  EXPECT_EQ(waiter->GetStep(), waiter->GetStepCount());
  waiter->Free();
  list->ClearAndDestroyCommands();
  list->Free();
}

// ---- ForX ----

struct TSeen {
  std::mutex L;
  std::multiset<Int64> S;
  void Add(Int64 i) {
    std::lock_guard g(L);
    S.insert(i);
  }
};

TEST_F(ClosureTest, ForXRanges) {
  struct TCase {
    Int64 Start, End;
    TForXOptions Opt;
    Int64 First, Count;
  } cases[] = {{0, 10, {}, 0, 10},
               {0, 10, {fxEndInclusive}, 0, 11},
               {5, 5, {}, 0, 0},
               {5, 5, {fxEndInclusive}, 5, 1},
               {0, 1000, {}, 0, 1000},
               {0, 1000, {fxLimit2Threads}, 0, 1000},
               {0, 50, {fxNoCPUExpense}, 0, 50}};
  for (const auto& tc : cases) {
    TSeen seen;
    ForX(
        tc.Start, tc.End, 0, [&](Int64 i) { seen.Add(i); }, tc.Opt);
    ASSERT_EQ(static_cast<Int64>(seen.S.size()), tc.Count) << tc.Start << ".." << tc.End;
    for (Int64 i = 0; i < tc.Count; ++i) EXPECT_EQ(seen.S.count(tc.First + i), 1u);
  }
}

TEST_F(ClosureTest, ForXBatchesFollowTheProcessorCount) {
  // 1000 indexes on 8 processors: eight batches of 125, reported in batches.
  std::vector<std::pair<Int64, Int64>> reports;
  ForX(
      0, 1000, 0, [](Int64) {}, {}, [&](Int64 d, Int64 t) { reports.emplace_back(d, t); });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(Int64(-1), Int64(0)));
  for (auto& r : reports) {
    if (r.first >= 0) {
      EXPECT_EQ(r.second, 8);
    }
  }
  // Three indexes: three batches of one.
  std::atomic<int> batches{0};
  std::set<NativeUInt> threads;
  std::mutex l;
  ForXBS([&](void*&) { ++batches; }, nullptr, 0, 3, 0, 0,
         [&](Int64, void*&) {
           std::lock_guard g(l);
           threads.insert(GetCurrentThreadID());
         });
  EXPECT_EQ(batches.load(), 3);
}

TEST_F(ClosureTest, ForXLimitOneThreadRunsOneBatchAtATime) {
  std::atomic<int> running{0}, maxRunning{0};
  ForX(0, 40, 0, 4,
       [&](Int64) {
         const int n = ++running;
         int m = maxRunning.load();
         while (n > m && !maxRunning.compare_exchange_weak(m, n)) {
         }
         Sleep(1);
         --running;
       },
       {fxLimit1Thread});
  EXPECT_EQ(maxRunning.load(), 1);
}

TEST_F(ClosureTest, ForXFailureEndsOnlyAfterEveryBatchHasStopped) {
  // Locals captured by reference: after ForX raises, no batch may still touch them (ASan would see it).
  for (int round = 0; round < 3; ++round) {
    auto counter = std::make_unique<std::atomic<Int64>>(0);
    std::atomic<Int64>* alive = counter.get();
    try {
      ForX(0, 64, 0, 1,
           [&](Int64 i) {
             if (i == 3) throw Exception(u"index three");
             Sleep(2);
             ++*alive;
           },
           {fxRaiseExceptions});
      FAIL() << "no exception";
    } catch (const ECommandException& e) {
      EXPECT_NE(e.Message().find(u"index three"), UnicodeString::npos);
    }
    counter.reset();
  }
  // Without fxRaiseExceptions the loop returns normally.
  ForX(0, 8, 0, [](Int64 i) {
    if (i == 1) throw Exception(u"quiet");
  });
}

TEST_F(ClosureTest, ForXFakeAndForXAC) {
  std::vector<std::pair<Int64, Int64>> progress;
  std::vector<Int64> calls;
  ForXFake(
      0, 3, 0, [&](Int64 i) { calls.push_back(i); }, {},
      [&](Int64 i, Int64 last) { progress.emplace_back(i, last); });
  EXPECT_EQ(calls, (std::vector<Int64>{0, 1, 2}));
  EXPECT_EQ(progress, (std::vector<std::pair<Int64, Int64>>{{0, 2}, {1, 2}, {2, 2}}));
  std::vector<Int64> afterAt;
  Int64 last = -1;
  ForXAC(
      0, 450, 200, [&](Int64 j) { last = j; }, [&] { afterAt.push_back(last); });
  EXPECT_EQ(afterAt, (std::vector<Int64>{199, 399, 449}));
}

TEST_F(ClosureTest, ConcurGathersEveryFailure) {
  try {
    Concur({[] { throw Exception(u"a"); }, [] {}, [] { throw Exception(u"b"); }});
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(),
              u"Concur returned errors: \r\nTAnonymousFunctionCommand encountered an exception: a\r\n"
              u"TAnonymousFunctionCommand encountered an exception: b");
  }
}

TEST_F(ClosureTest, PromiseRunsLinksInOrder) {
  std::vector<int> order;
  std::mutex l;
  auto add = [&](int i) {
    std::lock_guard g(l);
    order.push_back(i);
  };
  TPromise p = Promise([&] { add(1); }).ThenDo([&] { add(2); }).ThenDo([&] { add(3); });
  p.Go();
  EXPECT_TRUE(p.WaitFor(60000));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ClosureTest, TimersRunLaterAndDroppedTimersDoNot) {
  std::atomic<int> fired{0};
  auto h = SetTimer(50, [&] { ++fired; });
  EXPECT_TRUE(h->o()->WaitFor(60000));
  EXPECT_EQ(fired.load(), 1);
  h = nullptr;
  // Dropping the timer does not wait for it: the bound is generous, the timer ten times longer.
  auto dropped = SetTimer(600000, [&] { ++fired; });
  const Int64 t0 = GetTicker();
  dropped = nullptr;
  EXPECT_LT(GetTimeSince(t0), 60000);
  std::atomic<NativeUInt> on{0};
  SetTimerGUI(0, [&] { on = GetCurrentThreadID(); });
  EXPECT_TRUE(PumpGUIUntil([&] { return on.load() != 0; }, 60000));
  EXPECT_EQ(on.load(), GetCurrentThreadID());
  EXPECT_EQ(fired.load(), 1);
}

}  // namespace
}  // namespace zp
