// A reader of the millisecond ticker for a thread that reads it very often.
#pragma once

#include "foundation/base/tick_count.h"

namespace zp {

// GetTicker for one thread, for a caller that reads the ticker very often (a queue thread timing every
// item): the clock is read again only when a millisecond may have passed since the last reading. The
// processor's time-stamp counter says how much time has passed; its rate comes from two clock readings
// at least 50 ms apart and is taken a tenth low, so a reading never stays on a millisecond that has
// ended. The values are GetTicker's, with the hook and a restarted ticker too. Where no time-stamp
// counter can be read, or before its rate is known, every call reads the clock.
class TTickerReader {
 public:
  Int64 Ticker();
  // GetHighResTicker's value.
  Int64 HighResTicker();
  // The clock readings this reader made (for the tests).
  Int64 ClockReadings() const { return FClockReadings; }

 private:
  UInt64 FStamp = 0;         // the counter just before the last clock reading
  UInt64 FSameMsCycles = 0;  // counter cycles after FStamp within which that millisecond is not over
  UInt64 FPlatformMs = 0;    // PlatformTickCount at the last clock reading
  Int64 FClockReadings = 0;
};

}  // namespace zp
