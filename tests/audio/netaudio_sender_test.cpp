#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "audio/netaudio/net_audio_sender.h"
#include "audio/io/sound_device_portaudio.h"
#include "netaudio_test_util.h"
#include "standin_audio_backend.h"
#include "foundation/base/tick_count.h"
#include "hand_sound_clock.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

class TTestHost : public INetAudioHost {
 public:
  // A known listener's report reads the position once, after its receive time was taken.
  Int64 NetPosition() override {
    ++PositionReads;
    return Position;
  }
  Int64 NetHeardPosition(Int64 startTime) override { return startTime + 100; }
  LongWord NetBufferSize() override { return 2048; }
  Int64 NetRenderLeadSamples() override { return 4410; }
  void NetLock() override { M.lock(); }
  void NetUnlock() override { M.unlock(); }
  std::recursive_mutex M;
  std::atomic<Int64> Position{10000};
  std::atomic<int> PositionReads{0};
};

using test::Hex;
using TStandIn = test::TStandInListener;

struct SenderFixture : ::testing::Test {
  TTestHost host;
  std::unique_ptr<TNetAudioSender> s;
  void SetUp() override {
    s = std::make_unique<TNetAudioSender>(&host);
    s->BindAddress = u"127.0.0.1";
    s->UdpPort = 0;
    ASSERT_TRUE(s->CreateUDPConnection(true));
    ASSERT_NE(s->BoundPort(), 0);
  }
  void TearDown() override { s.reset(); }
  // Registers a stand-in (its first report only registers it).
  std::unique_ptr<TStandIn> Listener() {
    auto l = std::make_unique<TStandIn>(s->BoundPort());
    const NativeInt before = s->ListenerCount();
    l->Report(0, 0, 0, 35);
    EXPECT_TRUE(WaitUntil([&] { return s->ListenerCount() == before + 1; }));
    return l;
  }
  void SendPacket(Int64 start, const std::function<std::pair<Single, Single>(int)>& f) {
    for (int i = 0; i < PACKET_FRAMES; ++i) {
      const auto [l, r] = f(i);
      s->BuildUDPPacket(start + i, l, r);
    }
  }
};

TEST_F(SenderFixture, PacketBytesOnTheWire) {
  test::TLogCapture log;
  auto l = Listener();
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(u"[NETAUDIO] new listener 127.0.0.1:"); }));
  SendPacket(1000, [](int i) -> std::pair<Single, Single> {
    switch (i) {
      case 0:
        return {1.0f, -1.0f};
      case 1:
        return {1.5f, -3.0f};  // saturates instead of wrapping
      case 2:
        return {0.5f, 0.25f};
      default:
        return {static_cast<Single>(i) / 1000.0f, 0.0f};
    }
  });
  const auto p = l->Next();
  ASSERT_EQ(p.size(), 1078u);
  EXPECT_EQ(Hex(p.data(), 24),
            "4c04000000000000"
            "e803000000000000"
            "0000000000000000");
  // (32767, -32767), (32767, -32768) saturated, (16384, 8192), then round(i / 1000 x 32767): 98 for
  // frame 3 and 8356 for frame 255.
  EXPECT_EQ(Hex(p.data() + 24, 16),
            "ff7f0180"
            "ff7f0080"
            "00400020"
            "62000000");
  EXPECT_EQ(Hex(p.data() + 24 + 4 * 255, 4), "a4200000");
  EXPECT_EQ(Hex(p.data() + 1048, 30),
            "00000000"
            "00080000"
            "00000000"
            "3200"
            "8f01"
            "5000"
            "17b75138"
            "17b75138"
            "0a00"
            "2800");
  // No listener report was evaluated yet, so the lag is 0; history keeps the packet.
  EXPECT_EQ(s->GetHistoryCount(), 1);
}

TEST_F(SenderFixture, EachListenerGetsItsOwnLag) {
  auto a = Listener();
  auto b = Listener();
  a->Report(9000);
  b->Report(9500);
  // The listener thread handles the reports in its own time (the host's position stays put, so the
  // lags do not move): packets go out until both carry their listener's lag.
  Int64 lagA = -1, lagB = -1;
  EXPECT_TRUE(WaitUntil([&] {
    SendPacket(0, [](int) { return std::pair<Single, Single>{0, 0}; });
    const auto pa = a->Next(), pb = b->Next();
    if (pa.size() != 1078u || pb.size() != 1078u) return false;
    std::memcpy(&lagA, pa.data() + 16, 8);
    std::memcpy(&lagB, pb.data() + 16, 8);
    return lagA == 1000 && lagB == 500;
  }));
  EXPECT_EQ(lagA, 1000);
  EXPECT_EQ(lagB, 500);
}

TEST_F(SenderFixture, LatencyReports) {
  auto a = Listener();
  EXPECT_EQ(s->ReportedRemoteLatencyMs(), 0.0);
  a->Report(0, 0, 12.5f, 38);  // too short to carry the latency
  Sleep(100);
  EXPECT_EQ(s->ReportedRemoteLatencyMs(), 0.0);
  a->Report(0, 0, 6000.0f);  // out of range
  Sleep(100);
  EXPECT_EQ(s->ReportedRemoteLatencyMs(), 0.0);
  a->Report(0, 0, 12.5f);
  ASSERT_TRUE(WaitUntil([&] { return s->ReportedRemoteLatencyMs() == 12.5; }));
  static std::atomic<Int64> later;
  later = GetTicker() + 15000;
  SetTickerHook([] { return later.load(); });
  const double aged = s->ReportedRemoteLatencyMs();
  SetTickerHook(nullptr);
  EXPECT_EQ(aged, 0.0);
}

TEST_F(SenderFixture, LostPacketsAreSentAgainFromTheHistory) {
  auto a = Listener();
  // One packet at a time, read before the next, so the stand-in's socket buffer never overflows.
  int got = 0;
  for (int k = 0; k < 130; ++k) {
    SendPacket(Int64{k} * 256, [k](int) {
      return std::pair<Single, Single>{static_cast<Single>(k) / 200.0f, 0};
    });
    got += a->Next().size() == 1078 ? 1 : 0;
  }
  EXPECT_EQ(got, 130);
  a->Report(0, 125 * 256);
  const auto again = a->Next();
  ASSERT_EQ(again.size(), 1078u);
  Int64 start;
  std::memcpy(&start, again.data() + 8, 8);
  EXPECT_EQ(start, 125 * 256);
  a->Report(0, 1 * 256);  // older than the 128-packet history
  EXPECT_TRUE(a->Next(300).empty());
  EXPECT_EQ(s->Resent.load(), 1);
}

// Before the history has filled, the packets sent so far can be asked for again, the first as well as
// the newest; a start time that was never sent brings nothing.
TEST_F(SenderFixture, ResendsFromAPartlyFilledHistory) {
  auto a = Listener();
  std::vector<std::vector<Byte>> sent;
  for (int k = 0; k < 5; ++k) {
    SendPacket(1000 + Int64{k} * 256, [k](int i) {
      return std::pair<Single, Single>{static_cast<Single>(k) / 10.0f, static_cast<Single>(i) / 1000.0f};
    });
    sent.push_back(a->Next());
    ASSERT_EQ(sent.back().size(), 1078u);
  }
  ASSERT_EQ(s->GetHistoryCount(), 5);
  for (int k : {0, 4}) {
    a->Report(0, 1000 + Int64{k} * 256);
    EXPECT_EQ(a->Next(), sent[static_cast<size_t>(k)]) << k;  // the same bytes again
  }
  a->Report(0, 1000 + 5 * 256);  // not sent yet
  EXPECT_TRUE(a->Next(300).empty());
  EXPECT_EQ(s->Resent.load(), 2);
}

TEST_F(SenderFixture, SilentListenersExpireAndTheListIsCapped) {
  // The ticker moves only by hand: a listener expires only when the test lets its time pass.
  test::THandTicker ticker;
  test::TLogCapture log;
  s->MaxListeners = 2;
  s->ListenerTimeoutMs = 400;
  auto a = Listener();
  auto b = Listener();
  TStandIn c(s->BoundPort());
  c.Report(0, 0, 0, 35);
  ASSERT_TRUE(WaitUntil([&] { return log.Contains(u"[NETAUDIO] refused listener 127.0.0.1:"); }));
  EXPECT_EQ(s->ListenerCount(), 2);
  // a reports again 300 ms on, b stays quiet: 500 ms on, b has expired and a has not.
  ticker.Advance(300);
  const int reads = host.PositionReads;
  a->Report(0);
  ASSERT_TRUE(WaitUntil([&] { return host.PositionReads > reads; }));
  EXPECT_EQ(s->ListenerCount(), 2);
  ticker.Advance(200);
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(u"expired: no report for "); }));
  EXPECT_EQ(s->ListenerCount(), 1);
  SendPacket(0, [](int) { return std::pair<Single, Single>{0, 0}; });
  EXPECT_EQ(a->Next().size(), 1078u);
  EXPECT_TRUE(b->Next(300).empty());
}

TEST_F(SenderFixture, ForeignDatagramsAreIgnored) {
  TStandIn x(s->BoundPort());
  const char junk[40] = "XYZ and more bytes here, long enough";
  x.Ep.SendBuffer(x.Sender, junk, sizeof junk);
  x.Report(0, 0, 0, 34);  // too short
  Sleep(300);
  EXPECT_EQ(s->ListenerCount(), 0);
}

TEST_F(SenderFixture, SummaryLineAfterFiveSeconds) {
  test::TLogCapture log;
  auto a = Listener();
  const int reads = host.PositionReads;
  a->Report(9559);  // 441 frames behind: 10 ms
  // The first report opens the five-second window at the real time; the clock jumps only after that.
  ASSERT_TRUE(WaitUntil([&] { return host.PositionReads > reads; }));
  static std::atomic<Int64> later;
  later = GetTicker() + 5100;
  SetTickerHook([] { return later.load(); });
  a->Report(9118, 5);
  const bool seen = WaitUntil([&] { return log.Contains(u"[NETAUDIO] 127.0.0.1:"); });
  SetTickerHook(nullptr);
  ASSERT_TRUE(seen);
  for (const auto& line : log.Lines8()) {
    if (line.find("[NETAUDIO] 127.0.0.1:") == std::string::npos || line.find("plays") == std::string::npos)
      continue;
    EXPECT_NE(line.find(" plays 10..20 ms behind (2 reports), asked for 1 lost packets; send queue 0; heard "
                        "latency 0.0 ms; render lead 100.0 ms"),
              std::string::npos)
        << line;
  }
}

// Over a device, the lag is measured against the frames actually rendered, and a packet's heard
// position is the start time until the device knows when its output is heard.
TEST(DeviceNetAudioHost, ReadsTheDevice) {
  test::TStandInAudioBackend pa;
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  TDeviceNetAudioHost host(dev.get());
  dev->SetBufferSize(2048);
  EXPECT_EQ(host.NetBufferSize(), static_cast<LongWord>(dev->GetBufferSize()));
  EXPECT_EQ(host.NetPosition(), dev->GetPlayPosition());
  dev->HeardAt = 0.0;
  EXPECT_EQ(host.NetHeardPosition(777), 777);
  dev->SampleRate = 44100;
  dev->RenderPosition = 5000;
  // The audio clock stands still, so the call reads the time the test read.
  test::THandSoundClock clock;
  dev->HeardAt = SoundNowSeconds() - 1.0;  // heard one second ago
  EXPECT_EQ(host.NetHeardPosition(777), 5000 + 44100);
  host.NetLock();
  host.NetUnlock();
}

}  // namespace
}  // namespace zp
