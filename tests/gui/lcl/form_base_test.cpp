// The form base's background work: lazy work with its finish on the GUI thread, collection by the
// work tick, cancelling (and what survives it), lanes and their policies, hard work that blocks the
// window, the stepped GUI forms, the work listing, the application base form's while-open work, and
// the form's named messages.
#include "gui/lcl/form_base.h"

#include <atomic>
#include <thread>

#include "foundation/commands/command_processor.h"
#include "foundation/threads/gui_queue.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/form_app_base.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// A latch the work closures wait on, so a test decides when they end.
struct TGate {
  std::atomic<bool> Open{false};
  std::atomic<int> Entered{0};
  void Wait(TCommand* c = nullptr) {
    ++Entered;
    while (!Open.load() && !(c && c->IsCancelled())) Sleep(1);
  }
};

class FormBaseTest : public FormsTest {
 protected:
  // Waits (pumping the GUI loop) until the background processor holds no command at all: every
  // finish has had its turn on the GUI thread and every command has been freed.
  bool ProcessorEmpty() {
    return PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
  }
  // Ticks the form until its lazy work is collected.
  bool Collect(TfrmBase* f) {
    return PumpUntil([f] {
      f->FatMessageTimer();
      return !f->HasLazyWork();
    });
  }
};

TEST_F(FormBaseTest, LazyWorkFinishesOnTheGUIThreadAndIsCollected) {
  auto* f = CreateForm<TfrmBase>();
  std::atomic<bool> workOffGUI{false};
  bool finishOnGUI = false;
  int finishes = 0;
  int stateChanges = 0;
  f->LazyWork([&] { workOffGUI = !IsGUIThread(); },
              [&] {
                finishOnGUI = IsGUIThread();
                ++finishes;
              });
  f->LazyWork([] { throw Exception(u"failed work"); }, [&] { ++finishes; });
  f->LazyWork([] {}, nullptr);  // no finish: still collected
  EXPECT_TRUE(f->HasLazyWork());
  EXPECT_TRUE(f->MessageTimer()->Enabled());
  ASSERT_TRUE(Collect(f));
  (void)stateChanges;
  EXPECT_TRUE(workOffGUI.load());
  EXPECT_TRUE(finishOnGUI);
  EXPECT_EQ(finishes, 2);  // a failed work still runs its finish, and nothing is raised
  // A tick that finds nothing switches the timer off.
  f->FatMessageTimer();
  EXPECT_FALSE(f->MessageTimer()->Enabled());
}

TEST_F(FormBaseTest, NonCancellableWorkSurvivesCancelsAndItsFormWithoutTouchingIt) {
  auto* f = CreateForm<TfrmBase>();
  TGate gate;
  std::atomic<bool> workDone{false};
  bool finished = false;
  f->LazyWork(
      [&] {
        gate.Wait();
        workDone = true;
      },
      [&, f] {
        finished = true;
        f->SetTag(7);  // would be a use of the freed form
      });
  ASSERT_TRUE(zp::test::WaitUntil([&] { return gate.Entered.load() == 1; }));
  f->CancelLazyWork();
  f->CancelLaneWork(true, u"", false);
  f->Free();
  gate.Open = true;
  ASSERT_TRUE(ProcessorEmpty());
  EXPECT_TRUE(workDone.load());
  EXPECT_FALSE(finished);
}

TEST_F(FormBaseTest, CancelledPendingWorkNeverRunsWorkOrFinish) {
  auto* f = CreateForm<TfrmBase>();
  TGate gate;
  // The lazy resource holds the second command back while the first runs.
  f->LazyWork([&] { gate.Wait(); }, nullptr, {woSerialize});
  ASSERT_TRUE(zp::test::WaitUntil([&] { return gate.Entered.load() == 1; }));
  std::atomic<bool> ran{false};
  bool finished = false;
  f->LazyWork([&] { ran = true; }, [&] { finished = true; }, {woSerialize, woCanCancel});
  f->CancelLazyWork();
  gate.Open = true;
  ASSERT_TRUE(Collect(f));
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(finished);
}

// A closing window stops taking work: what a finishing step hands it then is dropped unrun, lane work too,
// so the close's wait for the form's work has nothing new to wait for.
TEST_F(FormBaseTest, WorkHandedToAFormWhoseWorkStoppedIsDroppedUnrun) {
  auto* f = CreateForm<TfrmBase>();
  f->StopNewWork();
  std::atomic<bool> ran{false};
  bool finished = false;
  f->LazyWork([&] { ran = true; }, [&] { finished = true; }, {woNeverCancel});
  f->LaneWork(
      lpIgnoreIfPending, u"L", nullptr, [&](TCommand*) { ran = true; }, [&] { finished = true; });
  EXPECT_FALSE(f->HasLazyWork());
  ASSERT_TRUE(Collect(f));
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(finished);
}

struct LaneCase {
  const char* Name;
  TLanePolicy Policy;
  bool WithPending;  // a second command of the lane waits behind the running one
  bool Queued;       // the new work is queued (its setup runs)
  bool PendingRuns;  // the waiting command still runs
  bool RunningCancelled;
};

class LanePolicyTest : public FormBaseTest, public ::testing::WithParamInterface<LaneCase> {};

TEST_P(LanePolicyTest, PolicyAgainstAnOccupiedLane) {
  const LaneCase& k = GetParam();
  auto* f = CreateForm<TfrmBase>();
  TGate gate;
  std::atomic<bool> runningSawCancel{false}, pendingRan{false}, newRan{false};
  f->LaneWork(lpStack, u"Shows", nullptr, TCommandWork([&](TCommand* c) {
                gate.Wait(c);
                runningSawCancel = c->IsCancelled();
              }),
              nullptr, {woCanCancel});
  ASSERT_TRUE(zp::test::WaitUntil([&] { return gate.Entered.load() == 1; }));
  if (k.WithPending)
    f->LaneWork(lpStack, u"shows", nullptr, TCommandWork([&](TCommand*) { pendingRan = true; }), nullptr,
                {woCanCancel});
  EXPECT_EQ(f->CountLaneLive(u"SHOWS"), k.WithPending ? 2 : 1);
  EXPECT_EQ(f->CountLanePending(u"shows"), k.WithPending ? 1 : 0);
  bool setup = false, finish = false;
  f->LaneWork(
      k.Policy, u"sHoWs", [&] { setup = true; }, TCommandWork([&](TCommand*) { newRan = true; }),
      [&] { finish = true; }, {woCanCancel});
  EXPECT_EQ(setup, k.Queued);
  gate.Open = true;
  ASSERT_TRUE(Collect(f));
  EXPECT_EQ(newRan.load(), k.Queued);
  EXPECT_EQ(finish, k.Queued);
  EXPECT_EQ(pendingRan.load(), k.WithPending && k.PendingRuns);
  EXPECT_EQ(runningSawCancel.load(), k.RunningCancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanePolicyTest,
    ::testing::Values(LaneCase{"StackJoins", lpStack, true, true, true, false},
                      LaneCase{"IgnoreIfRunningWithRunning", lpIgnoreIfRunning, false, false, true, false},
                      LaneCase{"IgnoreIfPendingWithPending", lpIgnoreIfPending, true, false, true, false},
                      LaneCase{"IgnoreIfPendingWithOnlyRunning", lpIgnoreIfPending, false, true, true, false},
                      LaneCase{"CancelPendingKeepsRunning", lpCancelPending, true, true, false, false},
                      LaneCase{"CancelActiveCancelsBoth", lpCancelActive, true, true, false, true}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(FormBaseTest, LanesSerialiseAcrossFormsButPoliciesStayPerForm) {
  auto* a = CreateForm<TfrmBase>();
  auto* b = CreateForm<TfrmBase>();
  std::atomic<int> inside{0}, most{0}, done{0};
  auto work = TCommandWork([&](TCommand*) {
    const int n = ++inside;
    int m = most.load();
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
    Sleep(20);
    --inside;
    ++done;
  });
  a->LaneWork(lpStack, u"Venues", nullptr, work, nullptr, {});
  // b's policy does not see a's command.
  bool setup = false;
  b->LaneWork(lpIgnoreIfRunning, u"venues", [&] { setup = true; }, work, nullptr, {});
  EXPECT_TRUE(setup);
  ASSERT_TRUE(PumpUntil([&] {
    a->FatMessageTimer();
    b->FatMessageTimer();
    return done.load() == 2 && !a->HasLazyWork() && !b->HasLazyWork();
  }));
  EXPECT_EQ(most.load(), 1);
}

TEST_F(FormBaseTest, FirstLaneFormCarriesNoLane) {
  auto* f = CreateForm<TfrmBase>();
  f->SetName(u"frmX");
  TGate gate;
  f->LaneWork(lpStack, u"Shows", nullptr, TCommandWork([&](TCommand*) { gate.Wait(); }), nullptr, nullptr,
              {});
  f->LaneWork(lpStack, u"Shows", nullptr, TCommandWork([&](TCommand*) { gate.Wait(); }), nullptr, {});
  f->LazyWork([&] { gate.Wait(); }, nullptr);
  EXPECT_EQ(f->CountLaneQueue(u"shows"), 1);
  const std::vector<TWorkInfo> info = f->GetWorkInfo();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].Lane, u"Lazy");
  EXPECT_EQ(info[0].Name, u"LaneWork[frmX:Shows]");
  EXPECT_EQ(info[1].Lane, u"Shows");
  EXPECT_EQ(info[1].Name, u"LaneWork[frmX:Shows]");
  EXPECT_EQ(info[2].Lane, u"Lazy");
  EXPECT_EQ(info[2].Name, u"LazyWork[frmX]");
  gate.Open = true;
  ASSERT_TRUE(Collect(f));
}

TEST_F(FormBaseTest, CancelAllLanesCancelsRunningEvenWhenPendingOnly) {
  auto* f = CreateForm<TfrmBase>();
  TGate gate;
  std::atomic<bool> sawCancel{false};
  f->LaneWork(lpStack, u"L", nullptr, TCommandWork([&](TCommand* c) {
                gate.Wait(c);
                sawCancel = c->IsCancelled();
              }),
              nullptr, {woCanCancel});
  ASSERT_TRUE(zp::test::WaitUntil([&] { return gate.Entered.load() == 1; }));
  f->CancelLaneWork(false, u"L", true);  // pending only: the running one goes on
  EXPECT_FALSE(sawCancel.load());
  f->CancelLaneWork(true, u"", true);
  ASSERT_TRUE(Collect(f));
  EXPECT_TRUE(sawCancel.load());
}

TEST_F(FormBaseTest, HardWorkBlocksTheWindowUntilAllIsCollectedAndReportsErrors) {
  auto* f = CreateForm<TfrmBase>();
  TGate gate;
  std::vector<UnicodeString> order;
  SetMessageDlgResponder([&](const TMessageDlgInfo& info) {
    order.push_back(u"box:" + info.Message);
    return UnicodeString(u"OK");
  });
  f->HardWork([&] { gate.Wait(); }, [&] { order.push_back(u"finish1"); }, nullptr);
  f->HardWork([] { throw Exception(u"disk full"); }, [&] { order.push_back(u"finish2"); }, nullptr);
  EXPECT_TRUE(f->Busy());
  EXPECT_FALSE(f->Enabled());
  EXPECT_EQ(f->Cursor(), crHourGlass);
  EXPECT_TRUE(f->CommandWatchTimerObj()->Enabled());
  gate.Open = true;
  ASSERT_TRUE(PumpUntil([&] { return !f->Busy(); }));
  SetMessageDlgResponder(nullptr);
  EXPECT_TRUE(f->Enabled());
  EXPECT_EQ(f->Cursor(), crDefault);
  EXPECT_FALSE(f->CommandWatchTimerObj()->Enabled());
  ASSERT_EQ(order.size(), 3u);
  // The failing command's error box comes after its own finish.
  const auto fin2 = std::find(order.begin(), order.end(), u"finish2");
  const auto box = std::find(order.begin(), order.end(), u"box:disk full");
  ASSERT_NE(box, order.end());
  EXPECT_LT(fin2, box);
  // With an error step, the step replaces the box.
  int errors = 0;
  f->HardWork([] { throw Exception(u"x"); }, nullptr, [&] { ++errors; });
  ASSERT_TRUE(PumpUntil([&] { return !f->Busy(); }));
  EXPECT_EQ(errors, 1);
}

TEST_F(FormBaseTest, SteppedWorkRunsSlicesAndStopsWhenCancelledDuringSetup) {
  auto* f = CreateForm<TfrmBase>();
  f->MaxGUITime = 1;
  std::vector<UnicodeString> steps;
  int setupSlices = 0;
  f->LazyWorkGSRE(
      [&](Int64 budget) {
        EXPECT_EQ(budget, 1);
        steps.push_back(u"setup");
        return ++setupSlices == 3;
      },
      [&] { throw Exception(u"dropped"); },
      [&](Int64) {
        steps.push_back(u"finish");
        return true;
      });
  ASSERT_TRUE(Collect(f));
  EXPECT_EQ(steps, (std::vector<UnicodeString>{u"setup", u"setup", u"setup", u"finish"}));
  // Cancelled while its setup is still slicing: neither the work nor a finish slice runs.
  std::atomic<bool> workRan{false};
  bool finishRan = false;
  int slices = 0;
  f->LazyWorkGSRE(
      [&](Int64) {
        if (++slices == 2) f->CancelLazyWork();
        return false;
      },
      [&] { workRan = true; },
      [&](Int64) {
        finishRan = true;
        return true;
      },
      {woCanCancel});
  ASSERT_TRUE(Collect(f));
  EXPECT_EQ(slices, 2);
  EXPECT_FALSE(workRan.load());
  EXPECT_FALSE(finishRan);
  // Setup only, nothing queued.
  bool setupOnly = false;
  f->LazyWorkGS([&] { setupOnly = true; }, nullptr, nullptr);
  EXPECT_TRUE(setupOnly);
  EXPECT_FALSE(f->HasLazyWork());
}

TEST_F(FormBaseTest, WhileOpenFinishIsSkippedOnceTheWindowHasGone) {
  auto* f = CreateForm<TfrmVUR2Oduz>();
  EXPECT_FALSE(f->HasAliveToken());
  TGate gate;
  std::atomic<bool> workDone{false};
  bool finished = false;
  f->LazyWorkWhileOpen(
      [&] {
        gate.Wait();
        workDone = true;
      },
      [&, f] {
        finished = true;
        f->SetTag(1);
      });
  IFormAlive token = f->AliveToken();
  EXPECT_TRUE(token->o()->Alive);
  ASSERT_TRUE(zp::test::WaitUntil([&] { return gate.Entered.load() == 1; }));
  f->Free();
  EXPECT_FALSE(token->o()->Alive);
  gate.Open = true;
  ASSERT_TRUE(ProcessorEmpty());
  EXPECT_TRUE(workDone.load());
  EXPECT_FALSE(finished);
  // While the window lives, the finish runs.
  auto* g = CreateForm<TfrmVUR2Oduz>();
  bool gFinished = false;
  g->LaneWorkWhileOpen(
      lpStack, u"Shows", [] {}, [&] { gFinished = true; });
  EXPECT_EQ(g->CountLaneQueue(u"Shows"), 0);  // the while-open lane form carries no lane
  ASSERT_TRUE(Collect(g));
  EXPECT_TRUE(gFinished);
}

// A form that records the named messages it sees.
class TRecordingForm : public TfrmBase {
  ZP_CLASS(TRecordingForm, TfrmBase)
 public:
  bool HandleFatMessage(TFatMessageQueue*, const IFatMessage& m) override {
    Seen.push_back(m->o()->Name);
    return Take;
  }
  std::vector<UnicodeString> Seen;
  bool Take = false;
};

TEST_F(FormBaseTest, MessagesPostedToTheMainQueueReachEveryFormInItsTick) {
  IFatMessageQueue main = MMQ();
  ASSERT_TRUE(main);
  main->o()->OnPosted = [] {};
  auto* a = CreateForm<TRecordingForm>();
  auto* b = CreateForm<TRecordingForm>();
  Application().SetMainForm(a);
  main->o()->QuickPost(u"ShowChanged");
  b->SubQueue()->QuickPost(u"OnlyForB");
  // The tick runs only while there is lazy work.
  a->LazyWork([] {}, nullptr);
  b->LazyWork([] {}, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !a->HasLazyWork() && !b->HasLazyWork(); }));
  EXPECT_EQ(a->Seen, (std::vector<UnicodeString>{u"ShowChanged"}));
  EXPECT_EQ(b->Seen, (std::vector<UnicodeString>{u"ShowChanged", u"OnlyForB"}));
  // A form that is freed leaves the main queue's sub-queues.
  const NativeInt before = main->o()->SubQueueCount();
  b->Free();
  EXPECT_EQ(main->o()->SubQueueCount(), before - 1);
  main->o()->OnPosted = nullptr;
}

}  // namespace
}  // namespace zp::lcl::test
