/*
 * Fills rings of measurements, computes figures over them on demand, and runs one shared thread
 * that rolls accumulated values into registered rings. Samples go in through AddStat, directly or
 * from EndTime and RollupAccumulator, while readers scan the slots without a lock. The object lock
 * covers just a ring's name and accumulator, and the monitor's list of rings. At startup a monitor
 * is taken from the master pool; shutdown stops it, waits for it and hands it back.
 */
#include "foundation/threads/ring_stats.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

void TRingStats::Init() {
  inherited::Init();
  SetSize(256);
}

void TRingStats::SetSize(NativeInt n) {
  // At least one slot must exist: the figures divide by FSize and GetMin and GetMax read slot 0
  // unconditionally.
  if (n < 1) n = 1;
  // The old array is freed here without a lock, so no other thread may be adding or reading
  // meanwhile.
  FSamples = std::make_unique<TSlot[]>(static_cast<size_t>(n));
  FSize = static_cast<size_t>(n);
  FPosition = 0;
}

void TRingStats::AddStat(Single v) {
  // One clock reading serves the sample's time and the average's age.
  AddStatAt(v, GetTicker());
}

void TRingStats::BeginTime() {
  FStartMark = GetHighResTicker();
}

void TRingStats::EndTime() {
  // There is one start mark per ring, so a second BeginTime before EndTime replaces the first.
  AddStat(static_cast<Single>(GetTimeSince(GetHighResTicker(), FStartMark.load())));
}

Single TRingStats::GetAverage() const {
  double sum = 0;
  for (size_t i = 0; i < FSize; ++i) sum += FSamples[i].Value.load(std::memory_order_relaxed);
  // The divisor is the full length, so unfilled slots count as zeros: a single sample of 512 in
  // 256 slots averages 2.
  return static_cast<Single>(sum / static_cast<double>(FSize));
}

Single TRingStats::GetMin() const {
  Single m = FSamples[0].Value.load(std::memory_order_relaxed);
  for (size_t i = 1; i < FSize; ++i) m = std::min(m, FSamples[i].Value.load(std::memory_order_relaxed));
  return m;
}

Single TRingStats::GetMax() const {
  Single m = FSamples[0].Value.load(std::memory_order_relaxed);
  for (size_t i = 1; i < FSize; ++i) m = std::max(m, FSamples[i].Value.load(std::memory_order_relaxed));
  return m;
}

Single TRingStats::GetAverageMs() const {
  return static_cast<Single>(TicksToMs(GetAverage()));
}
Single TRingStats::GetMinMs() const {
  return static_cast<Single>(TicksToMs(GetMin()));
}
Single TRingStats::GetMaxMs() const {
  return static_cast<Single>(TicksToMs(GetMax()));
}

Int64 TRingStats::TimeSpan() const {
  // FPosition is the next slot to overwrite, hence the oldest sample once the ring has filled; the
  // newest lies just before it. At position 0 of 256 that is (0 + 255) % 256 = 255.
  const size_t pos = static_cast<size_t>(FPosition.load(std::memory_order_relaxed));
  const Int64 oldest = FSamples[pos].Time.load(std::memory_order_relaxed);
  const Int64 newest = FSamples[(pos + FSize - 1) % FSize].Time.load(std::memory_order_relaxed);
  return GetTimeSince(newest, oldest);
}

double TRingStats::Interval() const {
  Int64 span = TimeSpan();
  if (span == 0) span = 1;
  return static_cast<double>(span) / static_cast<double>(FSize);
}

double TRingStats::Rate() const {
  const Int64 span = TimeSpan();
  if (span <= 0) return 0;
  // Samples per second: 256 samples spanning 512 ms give 500.
  return static_cast<double>(FSize) / static_cast<double>(span) * 1000.0;
}

TRingStat TRingStats::GetSample(NativeInt index) const {
  // The index is a slot number, not an age, and wraps: 260 in a ring of 256 reads slot 4.
  const auto& s = FSamples[static_cast<size_t>(index) % FSize];
  return {s.Value.load(std::memory_order_relaxed), s.Time.load(std::memory_order_relaxed)};
}

UnicodeString TRingStats::GetName() {
  TObjectLockGuard g(this);
  return FName;
}

void TRingStats::SetName(const UnicodeString& s) {
  TObjectLockGuard g(this);
  FName = s;
}

void TRingStats::Accumulate(Single v) {
  TObjectLockGuard g(this);
  FAccumulator += v;
}

void TRingStats::RollupAccumulator() {
  TObjectLockGuard g(this);
  // AddStat runs under the lock, so a new-batch callback triggered here does too. Reading and
  // clearing under one lock loses no concurrent Accumulate.
  AddStat(FAccumulator);
  FAccumulator = 0;
}

UnicodeString TRingStats::DebugString() {
  return GetName() + u" Avg:" + FloatToStr(GetAverage()) + u" Min:" + FloatToStr(GetMin()) + u" Max:" +
         FloatToStr(GetMax());
}

UnicodeString TRingStats::DebugTiming() {
  return GetName() + u" usec Avg:" + FloatToStr(TicksToUs(GetAverage())) + u" Min:" +
         FloatToStr(TicksToUs(GetMin())) + u" Max:" + FloatToStr(TicksToUs(GetMax()));
}

void TRingStats::OptionDebug(const UnicodeString& label) {
  // Position 0 also holds before the first sample, not just after a wrap.
  if (NewBatch()) Log(label + u":" + DebugTiming());
}

// ---------------------------------------------------------------------------------------------------
namespace {
std::atomic<TRingStatMonitorThread*> gRSMON{nullptr};
}

TRingStatMonitorThread* RSMON() {
  return gRSMON.load();
}

void TRingStatMonitorThread::RegisterRingStat(TRingStats* rs) {
  TObjectLockGuard g(this);
  // The pointer is borrowed: a ring must be unregistered before it is freed, or the next cycle
  // touches dead memory.
  FStats.push_back(rs);
}

void TRingStatMonitorThread::UnregisterRingStat(TRingStats* rs) {
  TObjectLockGuard g(this);
  auto it = std::find(FStats.begin(), FStats.end(), rs);
  if (it != FStats.end()) FStats.erase(it);
}

UnicodeString TRingStatMonitorThread::GetDebugString() {
  TObjectLockGuard g(this);
  UnicodeString r;
  for (auto* rs : FStats) r += rs->DebugString() + u"\n";
  return r;
}

void TRingStatMonitorThread::DoExecute() {
  inherited::DoExecute();
  SetRunHot(false);
  TObjectLockGuard g(this);
  // Locks are taken monitor first, then ring, as in GetDebugString; a ring's callback must not
  // wait for a thread that needs the monitor's lock.
  for (auto* rs : FStats) rs->RollupAccumulator();
}

// A monitor handed out again starts with no rings: the rings its last user left registered are not
// the new user's, and may have been freed since.
void TRingStatMonitorThread::InitFromPool() {
  inherited::InitFromPool();
  TObjectLockGuard g(this);
  FStats.clear();
}

void TRingStatMonitorThread::Start() {
  inherited::Start();
  Log(u"Starting Ring Stat Monitor by SOMEONE.");
}

void RingStats_Init() {
  if (gRSMON.load() || !TPM()) return;
  auto* t = TPM()->NeedThread<TRingStatMonitorThread>(nullptr);
  t->HotInterval = 1000;
  t->Loop = true;
  gRSMON = t;
}

void RingStats_PreFinalize() {
  TRingStatMonitorThread* t = gRSMON.load();
  if (t && t->Started()) t->Stop(false);
}

void RingStats_Finalize() {
  // Cleared first, so RSMON() already returns nullptr while the thread winds down.
  TRingStatMonitorThread* t = gRSMON.exchange(nullptr);
  if (!t) return;
  try {
    t->WaitForFinish();
    Log(t->GetNameEx() + u" finished with signal state " + t->GetSignalDebug());
    if (TPM()) TPM()->NoNeedThread(t);
  } catch (const std::exception& e) {
    Log(u"RingStats finalize: " + ExceptionText(e));
  }
}

}  // namespace zp
