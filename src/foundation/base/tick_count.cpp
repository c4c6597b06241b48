#include "foundation/base/tick_count.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "foundation/base/exceptions.h"

namespace zp {

namespace {
std::atomic<UInt64> gTickerStart{0};
std::atomic<TTickerHook> gTickerHook{nullptr};
struct TickerStarter {
  TickerStarter() { gTickerStart = PlatformTickCount(); }
} gTickerStarter;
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
