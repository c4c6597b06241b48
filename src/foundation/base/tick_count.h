// The system's one time base: a 64-bit millisecond ticker from program start, elapsed-time functions
// with the 32-bit wrap correction, sleeps, a stopwatch and a batch-rate record.
#pragma once

#include "foundation/base/types.h"

namespace zp {

struct TStopWatch {
  UInt64 StartTick = 0;
  static TStopWatch Create();
  void Start();
  Int64 ElapsedMilliseconds() const;
};

struct TBatchSummary {
  Int64 StartTime = 0;
  Int64 StopTime = 0;
  double Steps = 0;
  void StartMeasuring();
  void StopMeasuring();
  Int64 ElapsedTicks() const;
  double TotalTimeInSeconds() const;
  double StepsPerSecond() const;
  double StepsPerMinute() const;
};

struct TThreadTimes {
  Int64 KernelTime = 0;
  Int64 UserTime = 0;
};

// Milliseconds since the ticker started (unit start).
Int64 GetTicker();
Int64 GetTimeSince(Int64 then);
Int64 GetTimeSince(Int64 now, Int64 then);
Int64 GetHighResTicker();
Int64 Get100NanoTicker();
Int64 GetTimeSinceHR(Int64 then);
Int64 HR2US(Int64 x);
Int64 HR2MS(Int64 x);
UnicodeString FormatHRT(Int64 i);
TThreadTimes GetThreadTime(NativeUInt threadId);
void Sleep(Int64 ms);
void SleepEx(Int64 ms, bool alertable);
// The low 32 bits of GetTicker.
LongWord GetTickCount();

// The platform's monotonic millisecond count (CLOCK_MONOTONIC).
UInt64 PlatformTickCount();

// Restarts the ticker at 0 (the unit's start procedure).
void RestartTicker();

// Test seam: when set, GetTicker returns the hook's value instead of the clock's.
using TTickerHook = Int64 (*)();
void SetTickerHook(TTickerHook hook);

}  // namespace zp
