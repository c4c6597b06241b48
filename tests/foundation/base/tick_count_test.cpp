#include <gtest/gtest.h>

#include "foundation/base/ticker_reader.h"

namespace zp {
namespace {

// Every reading of the reader lies between the ticker read just before and just after it, over a run
// that waits for 200 changes of the ticker once the counter's rate is known (a reading that stayed on a
// millisecond that had ended falls below the one before it).
TEST(TickerReader, EveryReadingIsTheTickersValueAtThatPoint) {
  TTickerReader reader;
  Int64 readings = 0, changes = 0, last = GetTicker(), firstClockReadings = -1;
  while (changes < 200) {
    const Int64 before = GetTicker();
    const Int64 r = reader.Ticker();
    const Int64 after = GetTicker();
    ASSERT_LE(before, r);
    ASSERT_LE(r, after);
    ASSERT_GE(reader.HighResTicker(), r * 1000);
    if (firstClockReadings < 0) {
      // The counter's rate is known from 50 ms after the start on; the run counts from there.
      if (reader.ClockReadings() > 1 && GetTicker() > 60) firstClockReadings = reader.ClockReadings();
      continue;
    }
    ++readings;
    if (after != last) {
      ++changes;
      last = after;
    }
  }
#if defined(__x86_64__)
  // About one clock reading per millisecond, not one per reading.
  EXPECT_LT(reader.ClockReadings() - firstClockReadings, readings / 4);
#endif
}

Int64 FixedTicker() {
  return 123456;
}

TEST(TickerReader, TheHookRulesAsItDoesForTheTicker) {
  TTickerReader reader;
  const Int64 before = GetTicker();
  EXPECT_LE(before, reader.Ticker());
  SetTickerHook(&FixedTicker);
  EXPECT_EQ(reader.Ticker(), 123456);
  EXPECT_EQ(reader.HighResTicker(), 123456000);
  SetTickerHook(nullptr);
  const Int64 r = reader.Ticker();
  EXPECT_LE(before, r);
  EXPECT_LE(r, GetTicker());
}

}  // namespace
}  // namespace zp
