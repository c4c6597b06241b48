#include "foundation/base/tick_count.h"
#include "foundation/base/ticker_reader.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define ZP_HAVE_STAMP_COUNTER 1
#endif

#include "foundation/base/exceptions.h"

namespace zp {

namespace {
std::atomic<UInt64> gTickerStart{0};
std::atomic<TTickerHook> gTickerHook{nullptr};

Int64 SteadyNanoseconds() {
  return static_cast<Int64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

UInt64 StampCounter() {
#if defined(ZP_HAVE_STAMP_COUNTER)
  return __rdtsc();
#else
  return 0;
#endif
}

// The time-stamp counter's cycles per nanosecond, taken a tenth low (0 until known): measured between
// the reading made when the program starts and the first reader's clock reading 50 ms or more later.
std::atomic<double> gStampCyclesPerNs{0};
UInt64 gFirstStamp = 0;
Int64 gFirstNs = 0;

struct TickerStarter {
  TickerStarter() {
    gTickerStart = PlatformTickCount();
    gFirstStamp = StampCounter();
    gFirstNs = SteadyNanoseconds();
  }
} gTickerStarter;

double StampRate(UInt64 stamp, Int64 ns) {
  double rate = gStampCyclesPerNs.load(std::memory_order_relaxed);
  if (rate > 0 || !gFirstStamp || ns - gFirstNs < 50'000'000 || stamp <= gFirstStamp) return rate;
  rate = 0.9 * static_cast<double>(stamp - gFirstStamp) / static_cast<double>(ns - gFirstNs);
  // A counter that runs slower than 0.1 GHz is not taken for one that keeps time.
  if (rate < 0.1) return 0;
  gStampCyclesPerNs.store(rate, std::memory_order_relaxed);
  return rate;
}
}  // namespace

UInt64 PlatformTickCount() {
  // The steady clock is CLOCK_MONOTONIC on Linux.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TStopWatch TStopWatch::Create() {
  TStopWatch w;
  w.Start();
  return w;
}
void TStopWatch::Start() {
  StartTick = PlatformTickCount();
}
Int64 TStopWatch::ElapsedMilliseconds() const {
  return static_cast<Int64>(PlatformTickCount() - StartTick);
}

void RestartTicker() {
  gTickerStart = PlatformTickCount();
}
void SetTickerHook(TTickerHook hook) {
  gTickerHook = hook;
}

Int64 GetTicker() {
  if (auto hook = gTickerHook.load(std::memory_order_relaxed)) return hook();
  return static_cast<Int64>(PlatformTickCount() - gTickerStart.load(std::memory_order_relaxed));
}

Int64 GetTimeSince(Int64 now, Int64 then) {
  if (now >= then) return now - then;
  return (static_cast<Int64>(0xFFFFFFFF) - then) + 1 + now;
}
Int64 GetTimeSince(Int64 then) {
  return GetTimeSince(GetTicker(), then);
}

Int64 GetHighResTicker() {
  const Int64 t = GetTicker();
  if (t > std::numeric_limits<Int64>::max() / 1000) throw EIntOverflow(u"Arithmetic overflow");
  return t * 1000;
}

Int64 TTickerReader::Ticker() {
  if (auto hook = gTickerHook.load(std::memory_order_relaxed)) return hook();
  const UInt64 stamp = StampCounter();
  // Unsigned: a counter that went back (another core's) reads the clock as well.
  if (stamp - FStamp >= FSameMsCycles) {
    const Int64 ns = SteadyNanoseconds();
    ++FClockReadings;
    FStamp = stamp;
    FPlatformMs = static_cast<UInt64>(ns / 1'000'000);
    // Two microseconds are kept off the rest of the millisecond for the counter reading being made a
    // little before or after the clock's.
    const Int64 restNs = 1'000'000 - ns % 1'000'000 - 2'000;
    const double rate = StampRate(stamp, ns);
    FSameMsCycles = restNs > 0 && rate > 0 ? static_cast<UInt64>(static_cast<double>(restNs) * rate) : 0;
  }
  return static_cast<Int64>(FPlatformMs - gTickerStart.load(std::memory_order_relaxed));
}

Int64 TTickerReader::HighResTicker() {
  const Int64 t = Ticker();
  if (t > std::numeric_limits<Int64>::max() / 1000) throw EIntOverflow(u"Arithmetic overflow");
  return t * 1000;
}
Int64 Get100NanoTicker() {
  return GetHighResTicker();
}
Int64 GetTimeSinceHR(Int64 then) {
  return GetTimeSince(GetHighResTicker(), then);
}
Int64 HR2US(Int64 x) {
  return x / 10;
}
Int64 HR2MS(Int64 x) {
  return x / 10000000;
}

UnicodeString FormatHRT(Int64 i) {
  std::string s = std::to_string(i);
  // Values with fewer than seven digits are padded with zeros so the three groups always exist.
  while (s.size() < 7) s.insert(s.begin(), '0');
  const size_t n = s.size();
  std::string r = s.substr(0, n - 7) + "." + s.substr(n - 7, 3) + "." + s.substr(n - 4);
  return UnicodeString(r.begin(), r.end());
}

TThreadTimes GetThreadTime(NativeUInt) {
  return {};
}

void Sleep(Int64 ms) {
  const LongWord m = static_cast<LongWord>(ms);
  if (m == 0) {
    std::this_thread::yield();
    return;
  }
  // sleep_for sleeps the whole time, resuming after a signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(m));
}
void SleepEx(Int64 ms, bool) {
  Sleep(ms);
}
LongWord GetTickCount() {
  return static_cast<LongWord>(GetTicker());
}

void TBatchSummary::StartMeasuring() {
  StartTime = GetTicker();
}
void TBatchSummary::StopMeasuring() {
  StopTime = GetTicker();
}
Int64 TBatchSummary::ElapsedTicks() const {
  return GetTimeSince(StopTime, StartTime);
}
double TBatchSummary::TotalTimeInSeconds() const {
  return static_cast<double>(static_cast<float>(ElapsedTicks()) / 1000.0f);
}
double TBatchSummary::StepsPerSecond() const {
  const double t = TotalTimeInSeconds();
  return t == 0 ? 0 : Steps / t;
}
double TBatchSummary::StepsPerMinute() const {
  const double t = TotalTimeInSeconds();
  return t == 0 ? 0 : Steps / (t * 60);
}

}  // namespace zp
