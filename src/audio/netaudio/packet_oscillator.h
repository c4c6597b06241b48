// Network audio, receiving side. TSoundPacketOscillator is fed the sender's packets and plays them a
// fixed lag behind the sender, mapping its own sample clock onto the sender's and correcting the drift
// between the clocks: by a lag-tracking loop with locked and unlocked states (the default path) or by
// resampling at a fixed latency with a rate controller (the fixed path). Everything it keeps (344
// packets, the lag histories) lives inside the object. TSynchronousStreamOscillator is a bridge from
// a producer that hands over blocks of 16-bit frames; its render call waits a bounded time for data
// and otherwise plays silence and counts an underrun.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "audio/netaudio/net_audio_packets.h"
#include "audio/graph/oscillator.h"

namespace zp {

class TSoundPacketOscillator : public TOscillatorObject {
  ZP_CLASS(TSoundPacketOscillator, TOscillatorObject)
 public:
  static constexpr int RING = 344;
  static constexpr int LAG_HISTORY = 1000;

  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override;

  void AddPacket(const TSoundPacket& p);
  void AddPacketAt(TSoundPacket p, double arrival);
  TSoundPacket* FindPacket(Int64 t, bool bNoStats);
  void SetTargetLag(Int64 ms);
  void Reset();
  Int64 LocalSampleTimeOf(Int64 t) const { return t - LocalStartOrigin; }
  Int64 LocalTimeToRemoteTime(Int64 t) const { return PacketsSinceReset == 0 ? t : t + Offset; }
  Int64 RemoteTimeToLocalTime(Int64 t) const { return t - Offset; }
  Single AvgServiceLag() const;
  void CalcLagAvgAvg();
  void CleanBillOfHealth(Single x);
  void SlowCalcRunningLagAverage();
  double FixedSampleRate();
  void FixedArrival(const TSoundPacket& p, double arrival);
  void FixedBeginWindow(Int64 t);
  void FixedGetSample(TStereoSoundSample& ss, Int64 t);
  bool FixedReadFrame(Int64 t, T16BitStereoSoundSample& f);

  std::array<TSoundPacket, RING> Packets{};
  Int64 WriteIndex = 0, PacketCount = 0, LastFoundIndex = 0;
  bool Started = false;
  Int64 FirstRemoteStart = 0;
  Int64 LocalStartOrigin = 0;
  TSoundPacket* CurrentPacket = nullptr;
  Int64 HighestEnd = 0;
  bool HaveHighest = false;
  Int64 LocalSampleTime = 0;
  Int64 Offset = 0;
  LongInt PacketsSinceReset = 0;
  Int64 PacketsReceived = 0;
  Int64 SumLocal = 0, SumRemote = 0;
  Int64 LastRemoteStart = 0, LastLag = 0, LastRequestedRemote = 0;

  // Default path.
  Int64 TargetLag = 80;
  Int64 TargetLagSamples = 0;
  Single Drift = 0;
  bool Locked = false;
  Int64 Smoothing = 99;
  std::array<Single, LAG_HISTORY> LagHistory{};
  Int64 LagIndex = 0;
  Single RunningLag = 0;
  Single RunningLagAverage = 0;
  Single PrevRunningLagAverage[2] = {0, 0};
  std::array<Single, LAG_HISTORY> LagAverageHistory{};
  Single LagAverageOfAverages = 0;
  std::array<Int64, 16> ServiceLags{};
  Int64 ServiceLagIndex = 0;
  Int64 MissingCount = 0;
  bool NewWindow = false;
  struct TWindowLogEntry {
    Int64 RemoteTime = 0;
    LongInt Tick1 = 0, Tick2 = 0;
    Single RunningLagAverage = 0;
  };
  std::array<TWindowLogEntry, 100> WindowLog{};
  Int64 WindowLogIndex = 0;

  // Tuning, taken from the packets at every window.
  LongInt SmoothingUnlocked = 99, SmoothingLocked = 399, LockMargin = 5, UnlockMargin = 100;
  Single FineAdjust = 0.00003f, CoarseAdjust = 0.0001f;

  // Fixed path.
  bool FixedMode = false;
  Int64 FixedLatencyMs = 80;
  Int64 LastLatencyMs = 0;
  bool RateControl = true;
  Single MaxPpm = 1000;
  LongInt FixedState = 0;
  double ReadPos = 0;
  double RateRatio = 1.0;
  double SettleTime = 0;
  double Integral = 0;
  double ArrivalOffset = 0;
  bool ArrivalValid = false, LastHeardValid = false;
  Int64 WindowStartTime = 0;
  double WindowStartClock = 0;
  LongInt FramesSinceWindow = 0;
  Single LeadMs = 0, LastPpm = 0;
  Int64 Misses = 0;

  Int64 ResyncCount = 0;
  LongInt CreatedTick = 0;

 private:
  bool Holds(const TSoundPacket* p, Int64 t) const {
    return p && p->StartTime <= t && t <= p->StartTime + 255;
  }
  NativeInt MasterRate();
};

class TSynchronousStreamOscillator : public TOscillatorObject {
  ZP_CLASS(TSynchronousStreamOscillator, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override;

  // Hands over a block of len bytes of 16-bit stereo frames starting at startTime, once the render
  // call waits for data. Waits at most timeoutMs (-1: without limit); false when it gave up.
  bool GiveData(Int64 startTime, const void* buf, NativeInt len, Int64 timeoutMs = -1);
  Int64 EndSample() const;
  Int64 DataStart() const;
  NativeInt DataLen() const;
  bool IsWaiting() const { return Waiting.load(); }

  // How long one render call waits for data before it plays silence.
  std::atomic<Int64> WaitLimitUs{2000};
  std::atomic<Int64> Underruns{0};
  std::atomic<bool> Waiting{false};

 private:
  struct TBlock {
    std::vector<T16BitStereoSoundSample> Frames;
    Int64 Start = 0;
    NativeInt Len = 0;
  };
  TBlock FBlocks[2];
  std::atomic<int> FPublished{-1};
  std::atomic<int> FInUse{-1};
};

}  // namespace zp
