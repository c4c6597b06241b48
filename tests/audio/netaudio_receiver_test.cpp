#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <thread>

#include "audio/graph/audio_clock.h"
#include "audio/netaudio/packet_oscillator.h"
#include "audio/io/sound_device.h"

namespace zp {
namespace {

template <class T>
struct Freer {
  void operator()(T* p) const {
    if (p) p->Free();
  }
};
using RxPtr = std::unique_ptr<TSoundPacketOscillator, Freer<TSoundPacketOscillator>>;

// The sender's signal: a ramp, so that a played frame tells which remote frame it was.
SmallInt RampAt(Int64 remote) {
  return static_cast<SmallInt>(remote % 20000 - 10000);
}

TSoundPacket MakePacket(Int64 start) {
  TSoundPacket p;
  p.StartTime = start;
  p.HeardPosition = start;  // the sender has no audible time
  p.BufferSize = 512;
  p.TargetLag = 80;
  p.SmoothingUnlocked = 50;
  p.SmoothingLocked = 399;
  p.FineAdjust = 0.00005f;
  p.CoarseAdjust = 0.00005f;
  p.LockMargin = 10;
  p.UnlockMargin = 40;
  for (int k = 0; k < PACKET_FRAMES; ++k) p.Frames[k][0] = p.Frames[k][1] = RampAt(start + k);
  return p;
}

// A sender whose clock runs (1 + drift) times as fast as ours: packet k is complete at our time
// (k + 1) x 256 / (1 + drift) and arrives 100 to 140 frames later.
struct TDriftSim {
  TSoundPacketOscillator* Rx;
  double DriftPpm;
  std::mt19937 Rng{42};
  Int64 NextPacket = 0;
  double NextArrival = 0;
  Int64 T = 0;
  std::vector<float> Played{};

  void Arrivals() {
    for (;;) {
      const double done = static_cast<double>((NextPacket + 1) * PACKET_FRAMES) / (1 + DriftPpm * 1e-6);
      NextArrival = done + 100 + std::uniform_real_distribution<double>(0, 40)(Rng);
      if (NextArrival > static_cast<double>(T)) return;
      Rx->AddPacketAt(MakePacket(NextPacket * PACKET_FRAMES), NextArrival);
      ++NextPacket;
    }
  }
  void Run(double seconds, bool keep = false) {
    const Int64 end = T + static_cast<Int64>(seconds * 44100);
    TStereoSoundSample s;
    for (; T < end; ++T) {
      if (T % 512 == 0) Rx->o(mtBeginWindow, s, T);
      Arrivals();
      Rx->o(mtGetSample, s, T);
      if (keep) Played.push_back(s.Left);
    }
  }
};

// Steps of the played ramp that differ from one remote frame by more than tolerance (the ramp's
// wrap-around, where interpolation crosses from 9999 to -10000, is left out).
int Jumps(const std::vector<float>& played, double tolerance) {
  int jumps = 0;
  for (size_t i = 1; i < played.size(); ++i) {
    const double a = played[i - 1] * 32767.0, b = played[i] * 32767.0;
    if (std::fabs(a) > 9990 || std::fabs(b) > 9990) continue;
    if (std::fabs(b - a - 1.0) > tolerance) ++jumps;
  }
  return jumps;
}
class FixedPathDrift : public ::testing::TestWithParam<double> {};

TEST_P(FixedPathDrift, LocksOntoTheSendersClock) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  rx->FixedMode = true;
  TDriftSim sim{rx.get(), GetParam(), std::mt19937{42}, 0, 0, 0, {}};
  sim.Run(25);
  ASSERT_EQ(rx->FixedState, 2);
  const Int64 resyncs = rx->ResyncCount;
  const Int64 misses = rx->Misses;
  sim.Run(10, true);
  EXPECT_EQ(rx->ResyncCount, resyncs);
  EXPECT_EQ(rx->Misses, misses);
  EXPECT_NEAR(rx->LastPpm, GetParam(), 15.0);
  EXPECT_NEAR(rx->LeadMs, 80.0, 3.0);
  // The ramp plays on without gaps: each frame advances by the rate ratio (1/32767 per remote frame).
  EXPECT_EQ(Jumps(sim.Played, 0.01), 0);
}

INSTANTIATE_TEST_SUITE_P(Drift, FixedPathDrift, ::testing::Values(-100.0, 0.0, 100.0));

// The lag-tracking path against a sender 100 ppm slower, as fast, and 100 ppm faster, with the
// receiver's own tuning (no output device) and with the sender's (taken from the packets at every
// window once a device is the master). Unless the clock offset follows a sender 100 ppm slower, the
// read point creeps 4.4 frames a second towards the newest packet: the lag falls by 0.1 ms a second
// and leaves its band during the 40 s watched.
TEST(DefaultPath, LocksAtTheTargetLag) {
  for (bool sendersTuning : {false, true}) {
    for (double ppm : {-100.0, 0.0, 100.0}) {
      SCOPED_TRACE(testing::Message()
                   << ppm << " ppm, " << (sendersTuning ? "sender's" : "own") << " tuning");
      TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
      dev->SampleRate = 44100;
      RxPtr rx{New<TSoundPacketOscillator>()};
      if (sendersTuning) rx->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
      TDriftSim sim{rx.get(), ppm, std::mt19937{42}, 0, 0, 0, {}};
      sim.Run(20);
      EXPECT_TRUE(rx->Locked);
      EXPECT_NEAR(rx->AvgServiceLag(), 80.0, 10.0);
      if (sendersTuning) {
        EXPECT_EQ(rx->UnlockMargin, 40);
        EXPECT_FLOAT_EQ(rx->FineAdjust, 0.00005f);
      }
      const Int64 resyncs = rx->ResyncCount;
      // The next 40 s: the lag stays at the target and the lock holds, second by second.
      Single lowest = 1000, highest = 0;
      int unlockedSeconds = 0;
      for (int second = 0; second < 40; ++second) {
        sim.Run(1, true);
        lowest = std::min(lowest, rx->AvgServiceLag());
        highest = std::max(highest, rx->AvgServiceLag());
        unlockedSeconds += rx->Locked ? 0 : 1;
      }
      EXPECT_NEAR(lowest, 80.0, 4.0);
      EXPECT_NEAR(highest, 80.0, 4.0);
      EXPECT_EQ(unlockedSeconds, 0);
      EXPECT_EQ(rx->ResyncCount, resyncs);
      // Drift corrections and the offset following the earliest arrivals move the read point by a
      // few frames now and then; nothing like a resync happens.
      EXPECT_EQ(Jumps(sim.Played, 64), 0);
    }
  }
}

// Both lock states move the read point towards the target lag: packets served fresher than the target
// (a lag of 60 ms for a target of 80) make it read further back (the drift falls), staler ones (100 ms)
// make it read further on. Neither lag is near enough to the target to lock, nor far enough to unlock.
TEST(DefaultPath, CorrectionsMoveTowardsTheTargetLag) {
  struct Case {
    bool locked;
    Int64 lagMs;
    int direction;
  };
  for (const Case& c : {Case{false, 60, -1}, Case{false, 100, +1}, Case{true, 60, -1}, Case{true, 100, +1}}) {
    SCOPED_TRACE(testing::Message() << (c.locked ? "locked, " : "unlocked, ") << c.lagMs << " ms");
    RxPtr rx{New<TSoundPacketOscillator>()};
    rx->AddPacketAt(MakePacket(1000000), 0);
    rx->ServiceLags.fill(c.lagMs);
    rx->Locked = c.locked;
    TStereoSoundSample s;
    // Local times that map before the first packet (3528 frames of lag): silence, and no packet
    // changes the lags.
    for (Int64 t = 1; t <= 3000; ++t) rx->o(mtGetSample, s, t);
    EXPECT_EQ(rx->Locked, c.locked);
    EXPECT_EQ(rx->Drift > 0 ? 1 : rx->Drift < 0 ? -1 : 0, c.direction) << rx->Drift;
  }
}

TEST(PacketReceiver, DuplicatesAndRestarts) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  rx->FixedMode = true;
  rx->AddPacketAt(MakePacket(100000), 0);
  rx->AddPacketAt(MakePacket(100000), 10);
  EXPECT_EQ(rx->PacketCount, 1);
  rx->AddPacketAt(MakePacket(100256), 20);
  EXPECT_EQ(rx->PacketCount, 2);
  const Int64 resyncs = rx->ResyncCount;
  // 88200 frames behind the newest end still counts as late, one more frame as a restart.
  rx->AddPacketAt(MakePacket(100512 - 88200 - 256), 30);
  EXPECT_EQ(rx->ResyncCount, resyncs);
  rx->AddPacketAt(MakePacket(100512 - 88201 - 256), 40);
  EXPECT_EQ(rx->ResyncCount, resyncs + 1);
  EXPECT_EQ(rx->PacketCount, 1);
}

TEST(PacketReceiver, BeforeTheFirstPacketIsSilentWithoutReset) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  TStereoSoundSample s;
  rx->o(mtGetSample, s, 1000);
  rx->AddPacketAt(MakePacket(50000), 0);
  const Int64 resyncs = rx->ResyncCount;
  // Local 1001 maps to remote 50000 - 1000 + 1 - 3528: before the first packet.
  rx->o(mtGetSample, s, 1001);
  EXPECT_EQ(s.Left, 0.0f);
  EXPECT_EQ(rx->ResyncCount, resyncs);
  EXPECT_TRUE(rx->Started);
}

TEST(PacketReceiver, FixedLatencyLimitsAndRateControl) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  rx->FixedMode = true;
  TStereoSoundSample s;
  rx->FixedLatencyMs = 3;
  rx->o(mtBeginWindow, s, 0);
  EXPECT_EQ(rx->FixedLatencyMs, 5);
  rx->FixedLatencyMs = 1000;
  rx->o(mtBeginWindow, s, 0);
  EXPECT_EQ(rx->FixedLatencyMs, 700);

  // Running, with the read position one millisecond (44.1 frames) behind the target lead.
  rx->FixedLatencyMs = 80;
  rx->o(mtBeginWindow, s, 0);  // takes the new latency
  rx->AddPacketAt(MakePacket(0), 300);
  rx->FixedState = 2;
  rx->ArrivalOffset = 0;
  const double latency = 80 * 44.1;
  for (double integral : {0.0, 5.0}) {
    rx->Integral = integral;
    rx->FramesSinceWindow = 0;
    rx->ReadPos = 10000 - latency - 44.1;
    rx->o(mtBeginWindow, s, 10000);
    EXPECT_NEAR(rx->LastPpm, 40 + integral, 1e-3);
    EXPECT_NEAR(rx->RateRatio, 1 + (40 + integral) * 1e-6, 1e-12);
  }
  rx->MaxPpm = 20;
  rx->ReadPos = 10000 - latency - 44.1;
  rx->o(mtBeginWindow, s, 10000);
  EXPECT_FLOAT_EQ(rx->LastPpm, 20.0f);
}

TEST(PacketReceiver, PeerSmoothingIsBounded) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  rx->SmoothingUnlocked = -5;
  rx->Reset();
  EXPECT_EQ(rx->Smoothing, 1);
  rx->SmoothingUnlocked = 30000;
  rx->Reset();
  EXPECT_EQ(rx->Smoothing, TSoundPacketOscillator::LAG_HISTORY);
  rx->AddPacketAt(MakePacket(0), 0);
  EXPECT_NE(rx->FindPacket(10, false), nullptr);  // the lag statistics stay inside their window
  EXPECT_LT(rx->LagIndex, rx->Smoothing);
}

// Tuning values from a packet are bounded where they size or steer something: the output buffer
// size, the lag windows and the target lag; adjustments that are not finite are ignored. The lock
// margins are taken as sent.
TEST(PacketReceiver, PeerTuningIsClamped) {
  struct Case {
    LongWord bufferSize;
    SmallInt smoothing;
    SmallInt targetLag;
    Single adjust;
    NativeInt wantBuffer;
    LongInt wantSmoothing;
    Int64 wantTargetLag;
  };
  const Single nan = std::numeric_limits<Single>::quiet_NaN();
  const Single inf = std::numeric_limits<Single>::infinity();
  for (const Case& c :
       {Case{10, -5, -7, nan, 64, 1, 1}, Case{1000000, 30000, 30000, inf, 88200, 1000, 10000}}) {
    SCOPED_TRACE(c.bufferSize);
    TOwned<TAbstractSoundDevice> dev(New<TAbstractSoundDevice>());
    dev->SampleRate = 44100;
    RxPtr rx{New<TSoundPacketOscillator>()};
    rx->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
    TSoundPacket p = MakePacket(5000);
    p.BufferSize = c.bufferSize;
    p.SmoothingUnlocked = p.SmoothingLocked = c.smoothing;
    p.TargetLag = c.targetLag;
    p.FineAdjust = p.CoarseAdjust = c.adjust;
    p.LockMargin = -3;
    p.UnlockMargin = 500;
    rx->AddPacketAt(p, 0);
    rx->CurrentPacket = rx->FindPacket(5000, true);
    ASSERT_NE(rx->CurrentPacket, nullptr);
    TStereoSoundSample s;
    rx->o(mtBeginWindow, s, 0);
    EXPECT_EQ(dev->GetBufferSize(), c.wantBuffer);
    EXPECT_EQ(rx->SmoothingUnlocked, c.wantSmoothing);
    EXPECT_EQ(rx->SmoothingLocked, c.wantSmoothing);
    EXPECT_EQ(rx->TargetLag, c.wantTargetLag);
    EXPECT_FLOAT_EQ(rx->FineAdjust, 0.00003f);  // the receiver's own values stay
    EXPECT_FLOAT_EQ(rx->CoarseAdjust, 0.0001f);
    EXPECT_EQ(rx->LockMargin, -3);
    EXPECT_EQ(rx->UnlockMargin, 500);
  }
}

// In fixed mode a packet handed over without an arrival time is timed by the clock: the window's
// first frame plus the seconds since the window began, in frames.
TEST(PacketReceiver, AddPacketTimesTheArrivalByTheClock) {
  RxPtr rx{New<TSoundPacketOscillator>()};
  rx->FixedMode = true;
  TStereoSoundSample s;
  rx->o(mtBeginWindow, s, 10000);
  ASSERT_GT(rx->WindowStartClock, 0.0);
  const double before = SoundNowSeconds();
  rx->AddPacket(MakePacket(50000));  // no heard position: the offset runs from the packet's end
  const double after = SoundNowSeconds();
  ASSERT_TRUE(rx->ArrivalValid);
  const double earliest = 10000 + (before - rx->WindowStartClock) * 44100;
  const double latest = 10000 + (after - rx->WindowStartClock) * 44100;
  EXPECT_LE(rx->ArrivalOffset, 50256 - earliest + 1e-6);
  EXPECT_GE(rx->ArrivalOffset, 50256 - latest - 1e-6);
}

TEST(SynchronousStream, EndSampleHandOverAndUnderrun) {
  auto* o = New<TSynchronousStreamOscillator>();
  TStereoSoundSample s;
  // Nobody delivers: a bounded wait, then silence and an underrun.
  o->WaitLimitUs = 1000;
  o->o(mtGetSample, s, 1000);
  EXPECT_EQ(s.Left, 0.0f);
  EXPECT_EQ(o->Underruns.load(), 1);
  EXPECT_TRUE(o->IsWaiting());

  std::vector<T16BitStereoSoundSample> frames(100);
  for (int i = 0; i < 100; ++i)
    frames[static_cast<size_t>(i)] = {static_cast<SmallInt>(i * 100), static_cast<SmallInt>(-i)};
  ASSERT_TRUE(o->GiveData(1000, frames.data(), 400, 1000));
  EXPECT_EQ(o->EndSample(), 1099);
  o->o(mtGetSample, s, 1050);
  EXPECT_FLOAT_EQ(s.Left, 5000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(s.Right, -50.0f / 32768.0f);
  o->o(mtGetSample, s, 999);  // before the block
  EXPECT_EQ(s.Left, 0.0f);
  // The producer waits until the render call asks for more; it gives up after its time limit.
  EXPECT_FALSE(o->GiveData(1100, frames.data(), 400, 20));

  // A render call on another thread waits for the next block and gets it (both waits must end in the
  // hand-over, so their limits are generous).
  o->WaitLimitUs = 60000000;
  std::thread render([&] {
    TStereoSoundSample x;
    o->o(mtGetSample, x, 1150);
    EXPECT_FLOAT_EQ(x.Left, 5000.0f / 32768.0f);
  });
  EXPECT_TRUE(o->GiveData(1100, frames.data(), 400, 60000));
  render.join();
  EXPECT_EQ(o->Underruns.load(), 1);
  o->Free();
}

}  // namespace
}  // namespace zp
