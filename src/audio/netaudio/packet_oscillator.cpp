/*
 * Plays sound that arrives from elsewhere in step with the local output. Packets enter a ring
 * through AddPacketAt, and o maps each local sample time to a sender time and reads the frame
 * there. The adaptive path steers a slowly changing drift by the measured packet lag; the fixed
 * path estimates the sender's clock from arrivals and resamples slightly to hold a set latency.
 * Both share the ring, CurrentPacket and the object lock, and expect a begin-window message before
 * the samples of a window. The synchronous bridge at the end is separate: it passes blocks between
 * two threads through a pair of buffers and atomics.
 */
#include "audio/netaudio/packet_oscillator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/graph/audio_clock.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {
// The low 32 bits are enough for intervals, because unsigned subtraction stays right across the
// wrap.
LongWord Tick32() {
  return static_cast<LongWord>(GetTicker() & 0xFFFFFFFF);
}
// Values that come from the sender are bounded before they size anything.
LongInt Bounded(LongInt v, LongInt lo, LongInt hi) {
  return std::clamp(v, lo, hi);
}
}  // namespace

void TSoundPacketOscillator::Init() {
  TOscillatorObject::Init();
  TargetLag = 80;
  Smoothing = 99;
  SetTargetLag(80);
  CreatedTick = static_cast<LongInt>(Tick32());
  LagHistory.fill(static_cast<Single>(TargetLag));
  // RunningLag is kept as the sum of the first Smoothing entries, here 99 x 80 = 7920.
  RunningLag = static_cast<Single>(TargetLag * Smoothing);
}

NativeInt TSoundPacketOscillator::MasterRate() {
  if (MasterStream) {
    const NativeInt r = MasterStream->GetSampleRate();
    if (r > 0) return r;
  }
  return 44100;
}

double TSoundPacketOscillator::FixedSampleRate() {
  return static_cast<double>(MasterRate());
}

void TSoundPacketOscillator::SetTargetLag(Int64 ms) {
  // This is called at window starts, so an unchanged target must return before the Reset that
  // would drop the buffered packets.
  if (ms == TargetLag) return;
  TargetLag = ms == 0 ? 1 : ms;
  Reset();
}

// Empties the ring through its counters alone; the next packet becomes the new origin. It is also
// called while o or AddPacketAt holds the object lock, so that lock must be re-entrant.
void TSoundPacketOscillator::Reset() {
  TObjectLockGuard g(this);
  Started = HaveHighest = ArrivalValid = Locked = false;
  PacketsReceived = PacketCount = LastFoundIndex = WriteIndex = 0;
  PacketsSinceReset = 0;
  SumLocal = SumRemote = Offset = 0;
  Drift = 0;
  MissingCount = 0;
  FixedState = 0;
  Integral = 0;
  CurrentPacket = nullptr;
  RateRatio = 1.0;
  SourcesChanged();
  ++ResyncCount;
  Smoothing = Bounded(SmoothingUnlocked, 1, LAG_HISTORY);
  // Smoothing may have shrunk, and the index must stay inside the window.
  LagIndex %= Smoothing;
}

Single TSoundPacketOscillator::AvgServiceLag() const {
  double s = 0;
  for (Int64 v : ServiceLags) s += static_cast<double>(v);
  // 16 is the number of entries that ServiceLagIndex cycles through in o.
  return static_cast<Single>(s / 16.0);
}

void TSoundPacketOscillator::CalcLagAvgAvg() {
  double s = 0;
  for (Single v : LagAverageHistory) s += v;
  LagAverageOfAverages = static_cast<Single>(s / LAG_HISTORY);
}

void TSoundPacketOscillator::CleanBillOfHealth(Single x) {
  LagHistory.fill(x);
  RunningLag = x * static_cast<Single>(Smoothing);
}

// The average is the smallest lag of the window (at most 8000 ms); the running sum is left alone.
void TSoundPacketOscillator::SlowCalcRunningLagAverage() {
  if (Smoothing <= 0) {
    RunningLagAverage = 1000;
    return;
  }
  // Lags of 30, 22 and 41 ms give 22, so a few late reads do not raise the average.
  Single m = 8000;
  for (Int64 i = 0; i < Smoothing && i < LAG_HISTORY; ++i)
    m = std::min(m, LagHistory[static_cast<size_t>(i)]);
  RunningLagAverage = m;
}

TSoundPacket* TSoundPacketOscillator::FindPacket(Int64 t, bool bNoStats) {
  TObjectLockGuard g(this);
  // The search starts one slot before the last hit, since consecutive packets usually sit in
  // neighbouring slots. From LastFoundIndex 0 it starts at RING - 1.
  Int64 idx = LastFoundIndex - 1;
  if (idx < 0) idx += RING;
  for (int n = 0; n < RING; ++n, idx = (idx + 1) % RING) {
    if (idx >= PacketCount) continue;
    TSoundPacket* p = &Packets[static_cast<size_t>(idx)];
    if (!Holds(p, t)) continue;
    LastFoundIndex = idx;
    // Duplicate checks and the fixed path pass bNoStats so that their lookups leave the lag window
    // alone.
    if (!bNoStats) {
      const size_t li = static_cast<size_t>(LagIndex);
      RunningLag -= LagHistory[li];
      // The lag is the age of the packet since arrival: stored at 0xFFFFFFF0 and read at 0x10, it
      // is 32 ticks old.
      LagHistory[li] = static_cast<Single>(static_cast<LongWord>(Tick32() - p->Reserved));
      RunningLag += LagHistory[li];
      SlowCalcRunningLagAverage();
      PrevRunningLagAverage[1] = PrevRunningLagAverage[0];
      PrevRunningLagAverage[0] = RunningLagAverage;
      LagAverageHistory[li] = RunningLagAverage;
      if (Smoothing > 0) LagIndex = (LagIndex + 1) % Smoothing;
    }
    return p;
  }
  return nullptr;
}

void TSoundPacketOscillator::AddPacket(const TSoundPacket& p) {
  TObjectLockGuard g(this);
  // Arrival is placed on the local sample scale: 10 ms after a window that began at 44100, at
  // 44100 Hz, gives 44541. Before the first fixed window the last sample time stands in.
  const double arrival = WindowStartClock > 0 ? static_cast<double>(WindowStartTime) +
                                                    (SoundNowSeconds() - WindowStartClock) * FixedSampleRate()
                                              : static_cast<double>(LocalSampleTime);
  AddPacketAt(p, arrival);
}

void TSoundPacketOscillator::AddPacketAt(TSoundPacket p, double arrival) {
  TObjectLockGuard g(this);
  if (FindPacket(p.StartTime, true)) return;  // a duplicate
  // With HighestEnd at 500000, a packet starting at 400000 ends at 400256, below 411800, and so
  // counts as a restart. The Reset clears HaveHighest, so the next line takes the new, lower end.
  if (FixedMode && HaveHighest && p.StartTime + PACKET_FRAMES < HighestEnd - 88200)
    Reset();  // sender restarted
  if (!HaveHighest || p.StartTime + PACKET_FRAMES > HighestEnd) HighestEnd = p.StartTime + PACKET_FRAMES;
  HaveHighest = true;
  // Must run before HeardPosition is overwritten below: the fixed path needs the sender's value,
  // the adaptive path the local arrival time.
  if (FixedMode) FixedArrival(p, arrival);
  LastRemoteStart = p.StartTime;
  p.HeardPosition = LocalSampleTime;
  p.Reserved = Tick32();
  // The slot about to be overwritten may be the one playing.
  if (CurrentPacket == &Packets[static_cast<size_t>(WriteIndex)]) CurrentPacket = nullptr;
  Packets[static_cast<size_t>(WriteIndex)] = p;
  WriteIndex = (WriteIndex + 1) % RING;
  PacketCount = std::min<Int64>(PacketCount + 1, RING);
  if (!Started) {
    FirstRemoteStart = p.StartTime;
    Started = true;
    LocalStartOrigin = LocalSampleTime;
    Offset = p.StartTime - p.HeardPosition;
    CleanBillOfHealth(0);
  }
  LastLag = p.Lag;
  SumLocal += p.HeardPosition;
  SumRemote += p.StartTime;
  ++PacketsSinceReset;
  // Remote minus local time is taken from the earliest arrivals: the largest StartTime - arrival among
  // the packets held (about the last two seconds). A maximum over all packets ever received would
  // follow a sender whose clock runs faster than ours but never one that runs slower; the read point
  // would then creep towards the newest packet until playback breaks up and the receiver resets.
  Int64 offset = p.StartTime - p.HeardPosition;
  // Differences of 1000, 1040 and 990 give an offset of 1040.
  for (Int64 i = 0; i < PacketCount; ++i) {
    const TSoundPacket& q = Packets[static_cast<size_t>(i)];
    offset = std::max(offset, q.StartTime - q.HeardPosition);
  }
  Offset = offset;
  ++PacketsReceived;
}

void TSoundPacketOscillator::o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) {
  TObjectLockGuard g(this);
  ss.Init();
  if (FixedMode) {
    if (mt == mtGetSample)
      FixedGetSample(ss, t);
    else if (mt == mtBeginWindow)
      FixedBeginWindow(t);
    return;
  }
  if (mt == mtBeginWindow) {
    if (CurrentPacket && MasterStream) {
      const TSoundPacket& p = *CurrentPacket;
      // The sender's settings travel in the packet now playing and take effect at a window start.
      const LongInt size = Bounded(static_cast<LongInt>(p.BufferSize), 64, 88200);
      if (MasterStream->GetBufferSize() != size) MasterStream->SetBufferSize(size);
      SmoothingUnlocked = Bounded(p.SmoothingUnlocked, 1, LAG_HISTORY);
      SmoothingLocked = Bounded(p.SmoothingLocked, 1, LAG_HISTORY);
      FineAdjust = std::isfinite(p.FineAdjust) ? p.FineAdjust : FineAdjust;
      CoarseAdjust = std::isfinite(p.CoarseAdjust) ? p.CoarseAdjust : CoarseAdjust;
      LockMargin = p.LockMargin;
      UnlockMargin = p.UnlockMargin;
      // Comes last because a changed target calls Reset, which clears CurrentPacket and sizes the
      // window from the SmoothingUnlocked taken above.
      SetTargetLag(Bounded(p.TargetLag, 0, 10000));
    }
    NewWindow = true;
    return;
  }
  if (mt != mtGetSample) return;
  if (NewWindow) {
    WindowLog[static_cast<size_t>(WindowLogIndex)] = {t, static_cast<LongInt>(Tick32()), CreatedTick,
                                                      RunningLagAverage};
    WindowLogIndex = (WindowLogIndex + 1) % 100;
    NewWindow = false;
  }
  // Set even before the first packet, because AddPacketAt stamps arrivals with it.
  LocalSampleTime = t;
  if (!Started) return;
  const double rate = FixedSampleRate();
  TargetLagSamples = Round(static_cast<double>(TargetLag) / 1000.0 * rate);
  // Reading stays behind the mapped sender time by the target: 80 ms at 44100 Hz is 3528 samples.
  Int64 remote = LocalTimeToRemoteTime(t) - TargetLagSamples;
  const Single avg = AvgServiceLag();
  const Single err = static_cast<Single>(TargetLag) - avg;
  const double tl = static_cast<double>(TargetLag);
  // Both states correct the same way: a lag below the target (packets played too fresh) moves the
  // read point back, a lag above it moves the read point on; the locked state only does so more gently.
  if (Locked) {
    // With a target of 80, an average of 70 and FineAdjust 0.00005, each sample lowers Drift by
    // 0.000005, about 0.22 samples a second at 44100 Hz.
    Drift -= FineAdjust * err * 0.01f;
    // Separate margins prevent flapping: with a target of 80 and margins of 10 and 40, it locks
    // between 70 and 90 and unlocks below 40 or above 120.
    if (avg > tl + UnlockMargin || avg < tl - UnlockMargin) {
      Locked = false;
      Smoothing = Bounded(SmoothingUnlocked, 1, LAG_HISTORY);
      LagIndex %= Smoothing;
    }
  } else {
    Drift -= CoarseAdjust * err * 0.01f;
    if (tl - LockMargin < avg && avg < tl + LockMargin) {
      Locked = true;
      Smoothing = Bounded(SmoothingLocked, 1, LAG_HISTORY);
      LagIndex %= Smoothing;
      // The window length changes here, so old entries are replaced by the average that earned the
      // lock.
      CleanBillOfHealth(avg);
    }
  }
  remote += Round(Drift);
  // Time before the first packet is plain silence and does not count as missing.
  if (remote < FirstRemoteStart) return;
  LastRequestedRemote = remote;
  if (!Holds(CurrentPacket, remote)) {
    TSoundPacket* p = FindPacket(remote, false);
    if (p && p != CurrentPacket) {
      // Measured once per packet entered, not per sample: 3528 samples between arrival and playing
      // are 80 ms.
      ServiceLags[static_cast<size_t>(ServiceLagIndex)] = (t - p->HeardPosition) * 1000 / 44100;
      ServiceLagIndex = (ServiceLagIndex + 1) % 16;
    }
    CurrentPacket = p;
  }
  if (CurrentPacket) {
    MissingCount = 0;
    const Int64 k = remote - CurrentPacket->StartTime;
    // k indexes Frames directly, so a position outside the 256 frames restarts the stream instead.
    if (k < 0 || k > 255) {
      Reset();
      return;
    }
    ss.Left = static_cast<Single>(CurrentPacket->Frames[k][0] / 32767.0);
    ss.Right = static_cast<Single>(CurrentPacket->Frames[k][1] / 32767.0);
    return;
  }
  // Only an unbroken run of missing samples, one second at the master rate, gives the stream up; a
  // single hit clears the count.
  if (++MissingCount >= MasterRate()) {
    Reset();
    MissingCount = 0;
  }
}

// --- fixed path -------------------------------------------------------------------------------------

void TSoundPacketOscillator::FixedArrival(const TSoundPacket& p, double arrival) {
  // HighestEnd already includes this packet, so the newest one passes. A late or resent packet
  // would distort the arrival estimate.
  if (p.StartTime + PACKET_FRAMES < HighestEnd) return;  // older than the newest
  const double rate = FixedSampleRate();
  // HeardPosition equal to StartTime means the sender had no audible time yet. Otherwise it must
  // lie less than two seconds before the packet's start and before its end.
  const bool heardValid =
      p.HeardPosition != p.StartTime &&
      static_cast<double>(p.HeardPosition) > static_cast<double>(p.StartTime) - 2 * rate &&
      p.HeardPosition < p.StartTime + PACKET_FRAMES;
  // The two offsets below have different reference points, so averaging across a switch would
  // slide the read point; the estimate starts afresh.
  if (ArrivalValid && heardValid != LastHeardValid) {
    ArrivalValid = false;
    FixedState = 0;
  }
  LastHeardValid = heardValid;
  const double offset = heardValid ? static_cast<double>(p.HeardPosition) - arrival
                                   : static_cast<double>(p.StartTime + PACKET_FRAMES) - arrival;
  if (!ArrivalValid) {
    ArrivalOffset = offset;
    ArrivalValid = true;
  } else {
    // The estimate follows quickly until settled, then slowly: at 44100 Hz one packet moves it by
    // about 1.2 % of the difference with 0.5 s, and 0.15 % with 4 s.
    const double T = FixedState > 1 ? 4.0 : 0.5;
    const double a = std::exp(-(PACKET_FRAMES / rate) / T);
    ArrivalOffset += (1 - a) * (offset - ArrivalOffset);
  }
}

void TSoundPacketOscillator::FixedBeginWindow(Int64 t) {
  const double rate = FixedSampleRate();
  // Length of the previous window, from the samples actually requested: 441 at 44100 Hz is 0.01 s.
  const double step = FramesSinceWindow / rate;
  FramesSinceWindow = 0;
  WindowStartTime = t;
  WindowStartClock = SoundNowSeconds();
  FixedLatencyMs = std::clamp<Int64>(FixedLatencyMs, 5, 700);
  if (FixedLatencyMs != LastLatencyMs) {
    LastLatencyMs = FixedLatencyMs;
    FixedState = 0;
  }
  if (!HaveHighest || !ArrivalValid) return;
  const double latency = static_cast<double>(FixedLatencyMs) * rate / 1000.0;
  const double maxPpm = std::max<double>(MaxPpm, 0);
  // State 0 places the read point, state 1 settles for 3 s, state 2 tracks by rate. With t =
  // 100000, an offset of 5000 and 100 ms at 44100 Hz, reading starts at 100590.
  if (FixedState == 0) {
    ReadPos = static_cast<double>(t) + ArrivalOffset - latency;
    Integral = 0;
    RateRatio = 1;
    SettleTime = 0;
    FixedState = 1;
    CurrentPacket = nullptr;
    ++ResyncCount;
    return;
  }
  double lead = static_cast<double>(t) + ArrivalOffset - ReadPos;
  // Half a second off target, or past the newest data, is too far to correct by rate. Output is
  // silent until the next window places the read point again.
  if (lead > latency + rate / 2 || lead < latency - rate / 2 ||
      static_cast<double>(HighestEnd) - ReadPos < -rate / 2) {
    FixedState = 0;
    return;
  }
  if (FixedState == 1) {
    SettleTime += step;
    if (SettleTime >= 3.0) {
      // One last jump removes the error built up while the estimate settled; from here only the
      // rate changes.
      ReadPos = static_cast<double>(t) + ArrivalOffset - latency;
      FixedState = 2;
      lead = latency;
    }
  } else if (!RateControl) {
    RateRatio = 1;
    LastPpm = 0;
  } else {
    const double errMs = (lead - latency) * 1000.0 / rate;
    // Too large a lead speeds reading up, which shrinks it. An error of 0.5 ms adds 20 ppm to the
    // integral, a ratio of 1.00002 when that is 0. Clamping the integral keeps a long error from
    // building an overshoot.
    Integral = std::clamp(Integral + errMs * step, -maxPpm, maxPpm);
    const double ppm = std::clamp(40 * errMs + Integral, -maxPpm, maxPpm);
    RateRatio = 1 + ppm * 0.000001;
    LastPpm = static_cast<Single>(ppm);
  }
  LeadMs = static_cast<Single>(lead * 1000.0 / rate);
}

bool TSoundPacketOscillator::FixedReadFrame(Int64 t, T16BitStereoSoundSample& f) {
  // A failed lookup leaves CurrentPacket null, so the next read searches again and a packet that
  // arrives late can still be used.
  if (!Holds(CurrentPacket, t)) CurrentPacket = FindPacket(t, true);
  if (!CurrentPacket) return false;
  const Int64 k = t - CurrentPacket->StartTime;
  f.Left = CurrentPacket->Frames[k][0];
  f.Right = CurrentPacket->Frames[k][1];
  return true;
}

void TSoundPacketOscillator::FixedGetSample(TStereoSoundSample& ss, Int64 t) {
  ss.Init();
  LocalSampleTime = t;
  ++FramesSinceWindow;
  if (FixedState == 0) return;
  const Int64 i = static_cast<Int64>(std::floor(ReadPos));
  const double frac = ReadPos - static_cast<double>(i);
  // Advanced before the read, so a missing frame costs one silent sample without holding time
  // back.
  ReadPos += RateRatio;
  LastRequestedRemote = i;
  T16BitStereoSoundSample a, b;
  if (!FixedReadFrame(i, a)) {
    ++Misses;
    return;
  }
  b = a;
  // A position of 100.25 mixes 75 % of frame 100 with 25 % of frame 101. If the next frame is not
  // there, the current one is held.
  if (frac != 0 && !FixedReadFrame(i + 1, b)) b = a;
  ss.Left = static_cast<Single>((a.Left * (1 - frac) + b.Left * frac) / 32767.0);
  ss.Right = static_cast<Single>((a.Right * (1 - frac) + b.Right * frac) / 32767.0);
}

// --- synchronous bridge -----------------------------------------------------------------------------

Int64 TSynchronousStreamOscillator::EndSample() const {
  const int i = FPublished.load();
  if (i < 0) return -1;
  // Len is in bytes, 4 per stereo frame: 1024 bytes from sample 1000 end at 1255.
  return FBlocks[i].Start + FBlocks[i].Len / 4 - 1;
}

Int64 TSynchronousStreamOscillator::DataStart() const {
  const int i = FPublished.load();
  return i < 0 ? 0 : FBlocks[i].Start;
}

NativeInt TSynchronousStreamOscillator::DataLen() const {
  const int i = FPublished.load();
  return i < 0 ? 0 : FBlocks[i].Len;
}

bool TSynchronousStreamOscillator::GiveData(Int64 startTime, const void* buf, NativeInt len,
                                            Int64 timeoutMs) {
  if (len < 0) return false;
  const Int64 start = GetTicker();
  // The spare block may be written once the render call waits and no longer reads it.
  for (;;) {
    const int pub = FPublished.load();
    // FInUse must equal the published block, so the reader has moved off the spare. With nothing
    // published, waiting alone is enough. A negative timeout waits without limit.
    if (Waiting.load() && (pub < 0 || FInUse.load() == pub)) break;
    if (timeoutMs >= 0 && GetTicker() - start > timeoutMs) return false;
    std::this_thread::yield();
  }
  const int pub = FPublished.load();
  const int spare = pub < 0 ? 0 : 1 - pub;
  TBlock& b = FBlocks[spare];
  // Rounded up so that a partial frame fits: 10 bytes take 3 frames, though readers count only the
  // 2 whole ones.
  b.Frames.resize(static_cast<size_t>((len + 3) / 4));
  if (len > 0) std::memcpy(b.Frames.data(), buf, static_cast<size_t>(len));
  b.Len = len;
  b.Start = startTime;
  // Published last, when the block's data, length and start are complete.
  FPublished.store(spare);
  return true;
}

void TSynchronousStreamOscillator::o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) {
  if (mt != mtGetSample) return;
  ss.Init();
  using clock = std::chrono::steady_clock;
  clock::time_point deadline{};
  bool timed = false;
  for (;;) {
    const int i = FPublished.load();
    // Announces the block being read, which tells GiveData that the other one is free.
    FInUse.store(i);
    if (i >= 0) {
      const TBlock& b = FBlocks[i];
      if (b.Start + b.Len / 4 - 1 >= t) {
        Waiting.store(false);
        // A sample before the block's start is silent at once, as waiting could not bring it back.
        if (t < b.Start) return;
        const auto& f = b.Frames[static_cast<size_t>(t - b.Start)];
        ss.Left = static_cast<Single>(f.Left / 32768.0);
        ss.Right = static_cast<Single>(f.Right / 32768.0);
        return;
      }
    }
    Waiting.store(true);
    // The deadline is set on the first miss, so a sample already present needs no clock read.
    if (!timed) {
      deadline = clock::now() + std::chrono::microseconds(WaitLimitUs.load());
      timed = true;
    } else if (clock::now() >= deadline) {
      // Waiting stays true after giving up, so GiveData can still deliver before the next sample
      // is asked for.
      ++Underruns;
      return;
    }
    std::this_thread::yield();
  }
}

}  // namespace zp
