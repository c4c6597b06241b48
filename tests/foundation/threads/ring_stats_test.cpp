#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/ring_stats.h"
#include "support/pooled_threads.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::atomic<Int64> gNow{0};
Int64 FakeNow() {
  return gNow.load();
}

// A ring with a controlled ticker; the hook is removed again at the end of each test.
struct RingStatsTest : ::testing::Test {
  TOwned<TRingStats> rs{New<TRingStats>()};
  void SetUp() override {
    gNow = 20000;
    SetTickerHook(&FakeNow);
  }
  void TearDown() override { SetTickerHook(nullptr); }
};

TEST_F(RingStatsTest, NewRingIsAllZero) {
  EXPECT_EQ(rs->GetSize(), 256);
  EXPECT_EQ(rs->GetAverage(), 0.0f);
  EXPECT_EQ(rs->GetMin(), 0.0f);
  EXPECT_EQ(rs->GetMax(), 0.0f);
  EXPECT_EQ(rs->TimeSpan(), 0);
  EXPECT_DOUBLE_EQ(rs->Interval(), 1.0 / 256);
  EXPECT_EQ(rs->Rate(), 0.0);
  EXPECT_TRUE(rs->NewBatch());
}

TEST_F(RingStatsTest, UnwrittenSlotsCountAsZeros) {
  for (Single v : {10.0f, 20.0f, 30.0f}) {
    gNow += 100;
    rs->AddStat(v);
  }
  EXPECT_FLOAT_EQ(rs->GetAverage(), 60.0f / 256);
  EXPECT_EQ(rs->GetMin(), 0.0f);
  EXPECT_EQ(rs->GetMax(), 30.0f);
  // From the oldest (unwritten, time 0) slot to the newest sample.
  EXPECT_EQ(rs->TimeSpan(), 20300);
  EXPECT_FALSE(rs->NewBatch());
}

TEST_F(RingStatsTest, WrapStartsANewBatchOnceAndGivesTheRate) {
  int batches = 0;
  rs->SetOnNewBatch([&](TRingStats*) { ++batches; });
  test::TLogCapture log;
  for (int i = 0; i < 256; ++i) {
    gNow = 30000 + i * 2000 / 255;  // the full ring spans 2000 ms
    rs->AddStat(static_cast<Single>(i));
    rs->OptionDebug(u"lbl");
    if (i < 255) {
      EXPECT_FALSE(rs->NewBatch()) << i;
    }
  }
  EXPECT_TRUE(rs->NewBatch());
  EXPECT_EQ(rs->GetPosition(), 0);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(rs->TimeSpan(), 2000);
  EXPECT_DOUBLE_EQ(rs->Rate(), 128.0);
  EXPECT_DOUBLE_EQ(rs->Interval(), 2000.0 / 256);
  EXPECT_FLOAT_EQ(rs->GetAverage(), 127.5f);
  EXPECT_EQ(rs->GetMax(), 255.0f);
  ASSERT_EQ(log.Lines().size(), 1u) << "the summary is logged once per pass through the ring";
  EXPECT_EQ(log.Lines()[0].rfind(u"lbl: usec Avg:127.5 Min:0 Max:255", 0), 0u);
  // The next sample overwrites the oldest slot.
  gNow += 10;
  rs->AddStat(1000);
  EXPECT_EQ(rs->GetSample(0).value, 1000.0f);
  EXPECT_EQ(rs->GetMax(), 1000.0f);
}

TEST_F(RingStatsTest, ZeroSpanGivesRateZeroAndIntervalOfOneMs) {
  rs->SetSize(4);
  for (int i = 0; i < 4; ++i) rs->AddStat(1);
  EXPECT_EQ(rs->TimeSpan(), 0);
  EXPECT_EQ(rs->Rate(), 0.0);
  EXPECT_DOUBLE_EQ(rs->Interval(), 0.25);
}

TEST_F(RingStatsTest, RollupMovesTheAccumulatorIntoOneSample) {
  rs->SetName(u"acc");
  rs->Accumulate(2);
  rs->Accumulate(3);
  rs->RollupAccumulator();
  EXPECT_EQ(rs->GetSample(0).value, 5.0f);
  rs->RollupAccumulator();
  EXPECT_EQ(rs->GetSample(1).value, 0.0f) << "the accumulator starts again at 0";
  EXPECT_EQ(rs->DebugString(), u"acc Avg:" + FloatToStr(static_cast<Single>(5.0f / 256)) + u" Min:0 Max:5");
}

TEST_F(RingStatsTest, LastAverageIsRefreshedAboutEveryTenSeconds) {
  rs->SetSize(2);
  gNow = 20000;
  rs->AddStat(4);  // the first sample after 10 s of process time takes a snapshot at once
  EXPECT_EQ(rs->GetLastAverage(), 2.0f);
  for (int i = 1; i <= 100; ++i) {
    gNow = 20000 + i * 100;
    rs->AddStat(8);
    EXPECT_EQ(rs->GetLastAverage(), 2.0f) << i;
  }
  gNow = 30001;
  rs->AddStat(8);
  EXPECT_EQ(rs->GetLastAverage(), 8.0f);
}

// A caller that has just read the clock hands its reading in: the sample's time and the snapshot check
// use that reading, not the clock (which the hook sets far ahead here).
TEST_F(RingStatsTest, AddStatAtUsesTheCallersTickerReading) {
  rs->SetSize(2);
  gNow = 90000;
  rs->AddStatAt(4, 20000);  // more than 10 s after the start: snapshot
  EXPECT_EQ(rs->GetSample(0).time, 20000);
  EXPECT_EQ(rs->GetLastAverage(), 2.0f);
  rs->AddStatAt(8, 29000);  // 9 s later by the reading: no snapshot, and the ring wraps
  EXPECT_EQ(rs->GetSample(1).time, 29000);
  EXPECT_EQ(rs->GetLastAverage(), 2.0f);
  EXPECT_TRUE(rs->NewBatch());
  EXPECT_EQ(rs->TimeSpan(), 9000);
  rs->AddStatAt(8, 30001);
  EXPECT_EQ(rs->GetLastAverage(), 8.0f);
}

TEST_F(RingStatsTest, TimingsConvertTicksToMilliseconds) {
  rs->SetSize(1);
  rs->AddStat(2500);  // high-resolution ticks are microseconds
  EXPECT_FLOAT_EQ(rs->GetAverageMs(), 2.5f);
  EXPECT_FLOAT_EQ(rs->GetMaxMs(), 2.5f);
}

// A monitor that cycles every 5 ms once started, with ring registered.
void MakeLooping(TRingStatMonitorThread* mon, TRingStats* ring) {
  mon->HotInterval = 5;
  mon->Loop = true;
  mon->RegisterRingStat(ring);
}

TEST(RingStatMonitorTest, RollsUpRegisteredRingsEachCycle) {
  SetTickerHook(nullptr);
  TOwned<TRingStats> a{New<TRingStats>()};
  a->SetName(u"a");
  auto* mon = TPM()->NeedThread<TRingStatMonitorThread>(nullptr);
  MakeLooping(mon, a.get());
  EXPECT_EQ(mon->GetDebugString(), a->DebugString() + u"\n");
  a->Accumulate(7);
  test::TLogCapture log;
  mon->Start();
  EXPECT_TRUE(log.Contains(u"Starting Ring Stat Monitor by SOMEONE."));
  EXPECT_TRUE(test::WaitUntil([&] { return a->GetMax() == 7.0f; }));
  EXPECT_EQ(a->GetMax(), 7.0f);
  mon->Stop(false);
  mon->UnregisterRingStat(a.get());
  EXPECT_EQ(mon->GetDebugString(), u"");
  TPM()->NoNeedThread(mon);
}

// A monitor given back with a ring still registered (as the process's monitor is at finalisation) and
// handed out again rolls up only the rings of its new user.
TEST(RingStatMonitorTest, HandedOutAgainItForgetsTheRingsOfItsLastUser) {
  SetTickerHook(nullptr);
  TOwned<TRingStats> old{New<TRingStats>()};
  old->SetName(u"old");
  auto* mon = TPM()->NeedThread<TRingStatMonitorThread>(nullptr);
  MakeLooping(mon, old.get());
  old->Accumulate(7);
  mon->Start();
  ASSERT_TRUE(test::WaitUntil([&] { return old->GetMax() == 7.0f; }));
  mon->Stop(false);
  TPM()->NoNeedThread(mon);

  TOwned<TRingStats> mine{New<TRingStats>()};
  mine->SetName(u"mine");
  auto* again = test::NeedThreadAgain(mon);
  ASSERT_EQ(again, mon);
  EXPECT_EQ(again->GetDebugString(), u"");
  MakeLooping(again, mine.get());
  const Int64 oldPosition = old->GetPosition();
  mine->Accumulate(5);
  again->Start();
  // Every cycle rolls up the registered rings in turn, so a cycle that reached this ring reached any
  // ring still listed before it.
  ASSERT_TRUE(test::WaitUntil([&] { return mine->GetMax() == 5.0f; }));
  again->Stop(false);
  EXPECT_EQ(old->GetPosition(), oldPosition) << "a ring of the last user was rolled up";
  again->UnregisterRingStat(mine.get());
  again->UnregisterRingStat(old.get());  // a monitor that kept it must not outlive the ring with it
  TPM()->NoNeedThread(again);
}

}  // namespace
}  // namespace zp
