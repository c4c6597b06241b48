// TRingStats: the last N measurements of one recurring quantity in a fixed ring, with average,
// minimum, maximum, time span and rate over the whole ring. Adding a sample overwrites one slot and
// allocates nothing. Timing samples are high-resolution ticks (microseconds here). A ring can also
// collect an accumulated value that the monitor thread rolls into the ring once per cycle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

struct TRingStat {
  Single value = 0;
  Int64 time = 0;
};

class TRingStats : public TSharedObject {
  ZP_CLASS(TRingStats, TSharedObject)
 public:
  using TNewBatchProc = std::function<void(TRingStats*)>;

  void Init() override;

  // Sets the ring's length; the ring starts over (all slots zero, position 0).
  void SetSize(NativeInt n);
  NativeInt GetSize() const { return static_cast<NativeInt>(FSize); }
  void AddStat(Single v);
  // AddStat for a caller that has just read the clock: ticker is the millisecond ticker (GetTicker)
  // at the sample, used for the sample's time and the snapshot check instead of readings of its own.
  void AddStatAt(Single v, Int64 ticker);
  void BeginTime();
  void EndTime();
  bool NewBatch() const { return FPosition.load(std::memory_order_relaxed) == 0; }
  Single GetAverage() const;
  Single GetMin() const;
  Single GetMax() const;
  double Minimum() const { return GetMin(); }
  double Maximum() const { return GetMax(); }
  Single GetAverageMs() const;
  Single GetMinMs() const;
  Single GetMaxMs() const;
  Int64 TimeSpan() const;
  double Interval() const;
  double Rate() const;
  UnicodeString GetName();
  void SetName(const UnicodeString& s);
  void Accumulate(Single v);
  void RollupAccumulator();
  UnicodeString DebugString();
  UnicodeString DebugTiming();
  void OptionDebug(const UnicodeString& label);
  Single GetLastAverage() const { return FLastAverage.load(std::memory_order_relaxed); }
  TRingStat GetSample(NativeInt index) const;
  Int64 GetPosition() const { return FPosition.load(std::memory_order_relaxed); }
  void SetOnNewBatch(TNewBatchProc p) { FOnNewBatch = std::move(p); }

  // High-resolution ticks to milliseconds and microseconds.
  static double TicksToMs(double ticks) { return ticks / 1000.0; }
  static double TicksToUs(double ticks) { return ticks; }

 private:
  // Samples are written by the measuring thread and read by any thread without a lock.
  struct TSlot {
    std::atomic<Single> Value{0};
    std::atomic<Int64> Time{0};
  };
  std::unique_ptr<TSlot[]> FSamples;
  size_t FSize = 0;
  std::atomic<Int64> FPosition{0};
  std::atomic<Int64> FStartMark{0};
  Single FAccumulator = 0;  // under the object's lock
  UnicodeString FName;      // under the object's lock
  std::atomic<Single> FLastAverage{0};
  std::atomic<Int64> FLastAverageTime{0};
  TNewBatchProc FOnNewBatch;
};

class TRingStatMonitorThread : public TManagedThread {
  ZP_CLASS(TRingStatMonitorThread, TManagedThread)
 public:
  void RegisterRingStat(TRingStats* rs);
  void UnregisterRingStat(TRingStats* rs);
  UnicodeString GetDebugString();
  void Start() override;
  void InitFromPool() override;

 protected:
  void DoExecute() override;

 private:
  std::vector<TRingStats*> FStats;
};

inline void TRingStats::AddStatAt(Single v, Int64 ticker) {
  Int64 pos = FPosition.load(std::memory_order_relaxed);
  TSlot& slot = FSamples[static_cast<size_t>(pos)];
  slot.Value.store(v, std::memory_order_relaxed);
  slot.Time.store(ticker, std::memory_order_relaxed);
  // The snapshot already includes the new sample.
  if (GetTimeSince(ticker, FLastAverageTime.load(std::memory_order_relaxed)) > 10000) {
    FLastAverage.store(GetAverage(), std::memory_order_relaxed);
    FLastAverageTime.store(ticker, std::memory_order_relaxed);
  }
  if (++pos >= static_cast<Int64>(FSize)) pos = 0;
  FPosition.store(pos, std::memory_order_relaxed);
  if (pos == 0 && FOnNewBatch) FOnNewBatch(this);
}

// The process's monitor thread, or nullptr.
TRingStatMonitorThread* RSMON();
// The "RingStats" unit.
void RingStats_Init();
void RingStats_PreFinalize();
void RingStats_Finalize();

}  // namespace zp
