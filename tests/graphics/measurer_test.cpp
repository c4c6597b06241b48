/*
 * Checks how TMeasurer times named sections, using a clock that moves only when a test changes
 * gNow. Measure finds or adds a name, closes the section that was running and starts the new one;
 * EndCurrentMeasurement or ConcludeMeasurement closes the last. A current index ties these calls
 * together, and -1 means that no section is selected. Each test then reads the stored times,
 * counts and index.
 */
#include "graphics/measurer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::atomic<Int64> gNow{0};
Int64 FakeTicker() {
  return gNow.load();
}

// Drives the millisecond ticker by hand while it lives.
class MeasurerTest : public ::testing::Test {
 protected:
  // The clock is put back to 1000 so that no test inherits another's time, and the hook is in
  // place before the measurer exists.
  void SetUp() override {
    gNow = 1000;
    SetTickerHook(&FakeTicker);
    M = New<TMeasurer>();
  }
  void TearDown() override {
    M->Free();
    // Without this, later tests in the same process would still read the stopped clock.
    SetTickerHook(nullptr);
  }
  TMeasurer* M = nullptr;
};

TEST_F(MeasurerTest, MeasureClosesThePreviousSection) {
  EXPECT_EQ(M->Count(), 0);
  // A new measurer has index 0 although it holds nothing; InitMeasurement is what moves it to -1.
  EXPECT_EQ(M->CurrentIndex(), 0);
  M->InitMeasurement();
  EXPECT_EQ(M->CurrentIndex(), -1);
  M->Measure(u"decode");
  gNow += 30;
  M->Measure(u"draw");
  gNow += 12;
  M->ConcludeMeasurement();
  ASSERT_EQ(M->Count(), 2);
  EXPECT_EQ(M->GetMeasurement(0).Name, u"decode");
  EXPECT_EQ(M->GetMeasurement(0).LastTime, 30);
  EXPECT_EQ(M->GetMeasurement(1).Name, u"draw");
  EXPECT_EQ(M->GetMeasurement(1).LastTime, 12);
  EXPECT_EQ(M->CurrentIndex(), 1);  // concluding leaves the index
}

TEST_F(MeasurerTest, TheSameNameTwiceReopensOneMeasurement) {
  M->InitMeasurement();
  M->Measure(u"frame");
  gNow += 10;
  // Closes the first run at 10 and starts a second on the same entry. The last time is then 20,
  // the total 10 + 20 = 30 and the average 30 / 2 = 15.
  M->Measure(u"frame");
  gNow += 20;
  M->EndCurrentMeasurement();
  EXPECT_EQ(M->Count(), 1);
  const TMEasurement& m = M->GetMeasurement(0);
  EXPECT_EQ(m.LastTime, 20);
  EXPECT_EQ(m.TotalTime, 30);
  EXPECT_EQ(m.RunCount, 2);
  EXPECT_FLOAT_EQ(m.AvgTime(), 15.0f);
}

TEST_F(MeasurerTest, NamesAreCaseSensitive) {
  M->Measure(u"Draw");
  M->Measure(u"draw");
  M->Measure(u"DRAW");
  EXPECT_EQ(M->Count(), 3);
  M->SetCurrentMeasurement(u"draw");
  EXPECT_EQ(M->CurrentIndex(), 1);
  // An unknown name resets the index to -1; the earlier selection of 1 does not stay.
  M->SetCurrentMeasurement(u"dRaW");
  EXPECT_EQ(M->CurrentIndex(), -1);
}

TEST_F(MeasurerTest, EndAfterInitDoesNothing) {
  M->Measure(u"a");
  gNow += 5;
  M->EndCurrentMeasurement();
  M->InitMeasurement();
  gNow += 100;
  // The index is -1 after InitMeasurement, so the 100 ticks belong to nothing and the entry keeps
  // its 5 and its single run.
  M->EndCurrentMeasurement();
  EXPECT_EQ(M->GetMeasurement(0).LastTime, 5);
  EXPECT_EQ(M->GetMeasurement(0).RunCount, 1);
}

TEST_F(MeasurerTest, DefineDoesNotCheckDuplicatesAndSetFindsTheFirst) {
  M->DefineMeasurement(u"x");
  M->DefineMeasurement(u"x");
  EXPECT_EQ(M->Count(), 2);
  // The search runs from the start, so the second "x" can't be reached by name.
  M->SetCurrentMeasurement(u"x");
  EXPECT_EQ(M->CurrentIndex(), 0);
  EXPECT_EQ(M->GetMeasurement(1).AvgTime(), 0.0f);  // no run yet: no division by zero
  EXPECT_THROW(M->GetMeasurement(2), ERangeError);
}

TEST_F(MeasurerTest, ASixtyFifthNameIsRefused) {
  for (int i = 0; i < 64; ++i) M->Measure(u"s" + IntToStr(i));
  EXPECT_EQ(M->Count(), 64);
  gNow += 7;
  EXPECT_EQ(test::MessageOf([&] { M->Measure(u"s64"); }),
            u"ECritical: Measurer: all 64 measurements are defined, no room for \"s64\"");
  EXPECT_EQ(M->Count(), 64);
  EXPECT_EQ(M->CurrentIndex(), -1);
  EXPECT_EQ(M->GetMeasurement(63).LastTime, 7);  // the running section was closed first
  EXPECT_THROW(M->DefineMeasurement(u"again"), ECritical);
  // Known names still work.
  M->Measure(u"s3");
  // Names keep the order in which they were added, so "s3" is entry 3, and the refused name has
  // left the table usable.
  EXPECT_EQ(M->CurrentIndex(), 3);
}

TEST_F(MeasurerTest, TickerWrapAtThirtyTwoBits) {
  gNow = 0xFFFFFFF0LL;
  M->Measure(u"wrap");
  // The low 32 bits go from 0xFFFFFFF0 to 0x10, and the difference must still be 0x20 = 32, not a
  // large negative number.
  gNow = 0x100000010LL;
  M->ConcludeMeasurement();
  EXPECT_EQ(M->GetMeasurement(0).LastTime, 32);
}

TEST(Measurer, ChartDoesNothing) {
  TMeasurer* m = New<TMeasurer>();
  // Accepts a null chart and leaves the measurer as it was.
  MeasurerToChart(nullptr, m);
  EXPECT_EQ(m->Count(), 0);
  m->Free();
}

}  // namespace
}  // namespace zp
