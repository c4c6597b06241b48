// The periodic-event scheduler (banning after a failure, run-now, removal of a running event, command
// events) and the periodic sub-process with a real child program.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "foundation/commands/periodic_sub_process.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::atomic<Int64> gVirtualNow{0};
Int64 VirtualTicker() {
  return gVirtualNow.load();
}

bool WaitUntil(const std::function<bool()>& done, Int64 ms = 60000) {
  const UInt64 t0 = PlatformTickCount();
  while (!done()) {
    if (PlatformTickCount() - t0 > static_cast<UInt64>(ms)) return false;
    Sleep(1);
  }
  return true;
}

class TCountingEvent : public TPeriodicEvent {
  ZP_CLASS(TCountingEvent, TPeriodicEvent)
 public:
  std::atomic<int> Runs{0};
  std::atomic<bool> Fail{false};
  // When set, a run lasts until the gate opens.
  std::atomic<bool>* Gate = nullptr;
  void DoExecute() override {
    ++Runs;
    if (Gate)
      while (!Gate->load()) Sleep(1);
    if (Fail) throw Exception(u"boom");
  }
};

// Waits until the scheduler has made a whole pass that began after the call (the pass running at the
// call may have read the state from before it). The scheduler is woken instead of waited for.
bool WaitForWholePass(TPeriodicEventAggregator* pea) {
  const Int64 passes = pea->GetIterations();
  return WaitUntil([&] {
    pea->SetRunHot(true);
    return pea->GetIterations() >= passes + 2;
  });
}

class TGateCommand : public TCommand {
  ZP_CLASS(TGateCommand, TCommand)
 public:
  std::atomic<bool>* Gate = nullptr;

 protected:
  void DoExecute() override {
    while (!Gate->load()) Sleep(1);
  }
};

struct TCmdEvent : TPeriodicCommandEvent {
  ZP_CLASS(TCmdEvent, TPeriodicCommandEvent)
 public:
  std::atomic<int> Started{0};
  std::atomic<bool>* Gate = nullptr;
  void DoExecute() override {
    ++Started;
    auto* c = New<TGateCommand>();
    c->Gate = Gate;
    c->SetCPUExpense(0);
    SetCommand(c);
    c->Start();
  }
};

struct TSingle : TPeriodicSingleTon {
  ZP_CLASS(TSingle, TPeriodicSingleTon)
 public:
  std::atomic<int> Calls{0};
  void DoPeriodically() override { ++Calls; }
};

struct PeriodicTest : ::testing::Test {
  TPeriodicEventAggregator* pea = nullptr;
  void SetUp() override { pea = StartPeriodicEventAggregator(); }
  void TearDown() override { StopPeriodicEventAggregator(pea); }
};

TEST_F(PeriodicTest, AFailingEventIsBannedForSixtySeconds) {
  // The scheduler runs on a virtual clock that moves only when the test moves it. A failure at ticker 0
  // (the ticker counts from the start of the program) bans the event like one at any other time.
  pea->Clock = &VirtualTicker;
  for (const Int64 failedAt : {Int64{1000000}, Int64{0}}) {
    SCOPED_TRACE(failedAt);
    test::TLogCapture log;
    gVirtualNow = failedAt;
    auto* e = New<TCountingEvent>();
    e->Fail = true;
    e->RunNow = true;
    pea->Add(e);
    ASSERT_TRUE(WaitUntil([&] { return e->Runs.load() == 1; }));
    EXPECT_TRUE(
        WaitUntil([&] { return log.Contains(u"Execution of this event will be banned for 60 seconds."); }));
    EXPECT_TRUE(log.Contains(u"Could not execute periodic event TCountingEvent boom"));
    // A whole pass of the scheduler 60 s after the failure still skips the event; one later runs it.
    for (const Int64 since : {Int64{0}, Int64{60000}}) {
      gVirtualNow = failedAt + since;
      ASSERT_TRUE(WaitForWholePass(pea));
      EXPECT_EQ(e->Runs.load(), 1) << "still banned " << since << " ms after the failure";
    }
    gVirtualNow = failedAt + 60001;
    EXPECT_TRUE(WaitUntil([&] {
      pea->SetRunHot(true);
      return e->Runs.load() == 2;
    }));
    pea->Remove(e);
    e->Free();
  }
}

// An event that an owner makes due while the scheduler rests on a later event (the pass after a rest
// begins at the event due soonest) is run at the next pass, on a clock that stands still: the rest
// after a pass is as short as the soonest due time, and an overdue event is due now.
TEST_F(PeriodicTest, AnEventMadeDueWhileTheSchedulerRestsRunsAtOnce) {
  struct TCase {
    const char* Name;
    std::function<void(TPeriodicEvent*)> MakeDue;
  };
  const TCase cases[] = {
      {"run now", [](TPeriodicEvent* e) { e->RunNow = true; }},
      // Time passes (not enough for the second event), then the first event's interval is shortened
      // below the time since its last run.
      {"overdue",
       [](TPeriodicEvent* e) {
         gVirtualNow += 500;
         e->Interval = 10;
       }},
  };
  gVirtualNow = 1000000;
  pea->Clock = &VirtualTicker;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* first = New<TCountingEvent>();
    auto* second = New<TCountingEvent>();
    first->Interval = 3600000;
    second->Interval = 1000;
    first->RunNow = true;
    second->RunNow = true;
    pea->Add(first);
    pea->Add(second);
    ASSERT_TRUE(WaitUntil([&] { return first->Runs.load() == 1 && second->Runs.load() == 1; }));
    // Rested on the second event, which stays not due while the clock stands still.
    ASSERT_TRUE(WaitForWholePass(pea));
    c.MakeDue(first);
    EXPECT_TRUE(WaitUntil([&] { return first->Runs.load() == 2; }));
    EXPECT_EQ(second->Runs.load(), 1);
    pea->Remove(first);
    pea->Remove(second);
    first->Free();
    second->Free();
  }
}

TEST_F(PeriodicTest, RunNowAndIntervals) {
  auto* e = New<TCountingEvent>();
  e->Interval = 3600000;
  e->LastRun = GetTicker();
  pea->Add(e);
  ASSERT_TRUE(WaitForWholePass(pea));
  EXPECT_EQ(e->Runs.load(), 0);
  e->RunNow = true;
  ASSERT_TRUE(WaitUntil([&] { return e->Runs.load() == 1; }));
  EXPECT_FALSE(e->RunNow.load());
  pea->DisableAll();
  e->RunNow = true;
  ASSERT_TRUE(WaitForWholePass(pea));
  EXPECT_EQ(e->Runs.load(), 1);
  EXPECT_EQ(pea->EventCount(), 1);
  e->Free();  // unregisters itself
  EXPECT_EQ(pea->EventCount(), 0);
}

TEST_F(PeriodicTest, RemoveWaitsForARunningEvent) {
  test::TLogCapture log;
  std::atomic<bool> gate{false};
  auto* e = New<TCountingEvent>();
  e->Gate = &gate;
  pea->Add(e);
  ASSERT_TRUE(WaitUntil([&] { return e->Armed.load(); }));
  std::thread opener([&] {
    WaitUntil([&] { return log.Contains(u"Waiting to remove event because it is armed."); });
    gate = true;
  });
  pea->Remove(e);
  opener.join();
  EXPECT_FALSE(e->Armed.load());
  EXPECT_TRUE(log.Contains(u"Waiting to remove event because it is armed."));
  EXPECT_FALSE(e->Enabled.load());
  e->Free();
}

TEST_F(PeriodicTest, CommandEventsNeverOverlap) {
  std::atomic<bool> gate{false};
  auto* e = New<TCmdEvent>();
  e->Gate = &gate;
  pea->Add(e);
  ASSERT_TRUE(WaitUntil([&] { return e->Started.load() == 1; }));
  ASSERT_TRUE(WaitForWholePass(pea));
  EXPECT_EQ(e->Started.load(), 1);
  EXPECT_FALSE(e->Finished());
  gate = true;
  EXPECT_TRUE(WaitUntil([&] { return e->Started.load() >= 2; }));
  pea->Remove(e);
  e->Free();
}

TEST_F(PeriodicTest, SingletonSetupRegistersOneEvent) {
  // The singleton registers with the process-wide scheduler.
  auto* s = New<TSingle>();
  s->SetupPE(3600000, true, false);
  s->SetupPE(7200000, true, false);
  ASSERT_NE(s->GetPE(), nullptr);
  EXPECT_EQ(s->GetPE()->Interval.load(), 7200000);
  EXPECT_EQ(PEA()->EventCount(), 1);
  EXPECT_TRUE(WaitUntil([&] { return s->Calls.load() >= 1; }));
  s->Free();
  EXPECT_EQ(PEA()->EventCount(), 0);
}

TEST_F(PeriodicTest, ASchedulerWithEventsRefusesToBeFreed) {
  auto* e = New<TCountingEvent>();
  e->Enabled = false;
  auto* other = StartPeriodicEventAggregator();
  other->Add(e);
  try {
    other->Detach();
    FAIL();
  } catch (const ECritical& x) {
    EXPECT_EQ(x.Message(),
              u"cannot destroy TPeriodicEventAggregator when there are still events in the list. "
              u"List containsTCountingEvent");
  }
  other->Remove(e);
  e->Free();
  StopPeriodicEventAggregator(other);
}

// ---- the periodic sub-process ----

bool ProcessAlive(LongInt pid) {
  return pid > 0 && ::kill(pid, 0) == 0;
}

TEST_F(PeriodicTest, RunCommandReportsAFailingProgram) {
  auto* ok = New<Tcmd_RunExe>();
  ok->App = u"true";
  ok->Start();
  EXPECT_TRUE(ok->WaitFor(60000));
  EXPECT_EQ(ok->GetProcessID(), 0);
  ok->Free();
  auto* bad = New<Tcmd_RunExe>();
  bad->App = u"sh";
  bad->Params = u"-c \"echo oops; exit 3\"";
  bad->Start();
  try {
    bad->WaitFor(60000);
    FAIL() << "no exception";
  } catch (const ECommandException& e) {
    EXPECT_NE(e.Message().find(u"sh exited with status"), UnicodeString::npos) << StringToUTF8(e.Message());
    EXPECT_NE(e.Message().find(u"oops"), UnicodeString::npos);
  }
  bad->Free();
}

TEST_F(PeriodicTest, SubProcessIsStartedAndEndedOnDetach) {
  auto* sp = New<TPeroidicSubProcess>();
  EXPECT_EQ(sp->KillDelay.load(), 12000);
  // Far longer than the bound below, so a free that waited out the kill delay cannot pass.
  sp->KillDelay = 600000;
  sp->ProgramName = u"sleep";
  sp->Parameters = u"30";
  sp->Interval = 3600000;
  sp->RunNow = true;
  pea->Add(sp);
  LongInt pid = 0;
  ASSERT_TRUE(WaitUntil([&] {
    auto* c = sp->GetRunCommand();
    pid = c ? c->GetProcessID() : 0;
    return pid != 0;
  }));
  EXPECT_TRUE(ProcessAlive(pid));
  pea->Remove(sp);
  const Int64 t0 = GetTicker();
  sp->Free();  // terminates the child and waits only as long as it takes to end
  EXPECT_LT(GetTimeSince(t0), 60000);
  EXPECT_FALSE(ProcessAlive(pid));
}

TEST_F(PeriodicTest, KillRequestEndsTheRunAfterTheDelay) {
  auto* sp = New<TPeroidicSubProcess>();
  sp->ProgramName = u"sleep";
  sp->Parameters = u"30";
  sp->Interval = 3600000;
  sp->KillDelay = 100;
  sp->RunNow = true;
  pea->Add(sp);
  ASSERT_TRUE(WaitUntil([&] { return sp->GetRunCommand() && sp->GetRunCommand()->GetProcessID() != 0; }));
  EXPECT_FALSE(sp->GetShouldKill());
  sp->SetShouldKill(true);
  EXPECT_FALSE(sp->GetShouldKill());
  EXPECT_TRUE(WaitUntil([&] { return sp->GetShouldKill(); }));
  EXPECT_TRUE(WaitUntil([&] { return sp->Finished(); }));
  {
    // The aggregator may free the finished command at any moment; it does so only under the event's lock.
    TObjectLockGuard g(sp);
    Tcmd_RunExe* c = sp->GetRunCommand();
    EXPECT_TRUE(c == nullptr || c->GetProcessID() == 0);
  }
  sp->SetShouldKill(false);
  EXPECT_FALSE(sp->GetShouldKill());
  pea->Remove(sp);
  sp->Free();
}

TEST_F(PeriodicTest, StaleHeartbeatSendsTheTerminationSignal) {
  test::TLogCapture log;
  const auto dir = test::MakeTempDir();
  const std::string hb = (dir / "heartbeat").string();
  std::ofstream(hb) << "x";
  // The heartbeat file was last touched 90 s ago.
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 90;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, hb.c_str(), times, 0), 0);
  auto* sp = New<TPeroidicSubProcess>();
  sp->ProgramName = u"sleep";
  sp->Parameters = u"30";
  sp->Interval = 3600000;
  sp->HeartbeatTimeout = 60000;
  sp->HeartbeatFile = UTF8ToString(hb);
  sp->RunNow = true;
  pea->Add(sp);
  ASSERT_TRUE(WaitUntil([&] { return sp->GetRunCommand() && sp->GetRunCommand()->GetProcessID() != 0; }));
  const LongInt pid = sp->GetRunCommand()->GetProcessID();
  // The run is made older than the heartbeat timeout.
  sp->LastRun = GetTicker() - 61000;
  EXPECT_TRUE(
      WaitUntil([&] { return log.Contains(u"Heartbeat expired.  Time to kill : " + IntToStr(pid)); }));
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }));
  pea->Remove(sp);
  sp->Free();
}

}  // namespace
}  // namespace zp
