// Network audio from the output device: with Remote on, the device opens its UDP side with the
// output, every mixed frame goes into the packets its listeners receive, and the listeners' latency
// reports come back through the device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/io/sound_device_portaudio.h"
#include "foundation/base/tick_count.h"
#include "netaudio_test_util.h"
#include "standin_audio_backend.h"
#include "support/test_env.h"
#include "test_oscillators.h"

namespace zp {
namespace {

using test::Hex;
using test::TStandInListener;

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

class DeviceNetAudio : public testing::Test {
 protected:
  void SetUp() override {
    SetAudioRenderPriorityHooks(&NoPriority, nullptr);
    Pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
    Dev.reset(New<TSoundDevice_PortAudio>(Pa));
    Dev->LoopSleepMs = 0;
    Dev->NetAudio().BindAddress = u"127.0.0.1";
    Dev->NetAudio().UdpPort = 0;
    // Renders (t / 1000, -t / 1000).
    Osc.reset(New<test::TRampOsc>());
    Osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(Dev.get()));
  }
  void TearDown() override {
    Osc->SetMasterStream(nullptr);
    Osc.reset();
    Dev.reset();
    SetAudioRenderPriorityHooks(nullptr, nullptr);
  }
  // A listener known to the device (its first report only registers it).
  std::unique_ptr<TStandInListener> Listener() {
    auto l = std::make_unique<TStandInListener>(Dev->NetAudio().BoundPort());
    l->Report(0, 0, 0, 35);
    EXPECT_TRUE(test::WaitUntil([&] { return Dev->NetAudio().ListenerCount() == 1; }));
    return l;
  }
  static Int64 Int64At(const std::vector<Byte>& p, size_t offset) {
    Int64 v;
    std::memcpy(&v, p.data() + offset, 8);
    return v;
  }

  test::TStandInAudioBackend Pa;
  TOwned<TSoundDevice_PortAudio> Dev;
  TOwned<test::TRampOsc> Osc;
  std::vector<float> Out;
};

TEST_F(DeviceNetAudio, ListenersReceiveTheMixAndReportTheirLatency) {
  Dev->SetRemote(true);
  Dev->DeviceStep();
  ASSERT_TRUE(Dev->StreamOpen);
  ASSERT_NE(Dev->NetAudio().BoundPort(), 0);
  EXPECT_NE(Dev->NetAudio().SendQueue(), nullptr);
  auto l = Listener();
  EXPECT_EQ(Dev->ReportedRemoteLatencyMs(), 0.0);
  // Nothing rendered yet: the device plays at 0, so a listener at -1000 lags 1000 frames.
  l->Report(-1000, 0, 12.5f);
  ASSERT_TRUE(test::WaitUntil([&] { return Dev->ReportedRemoteLatencyMs() == 12.5; }));

  ASSERT_EQ(Pa.Pump(256, Out), paContinue);
  const auto p = l->Next();
  ASSERT_EQ(p.size(), 1078u);
  // Start time 0, the listener's own lag, frames 0, 1, 2 as (round(t / 1000 x 32767), its negative),
  // the device's buffer size and the listener's tuning values.
  EXPECT_EQ(Hex(p.data() + 8, 16),
            "0000000000000000"
            "e803000000000000");
  EXPECT_EQ(Hex(p.data() + 24, 12),
            "00000000"
            "2100dfff"
            "4200beff");
  EXPECT_EQ(Hex(p.data() + 24 + 4 * 255, 4), "a4205cdf");
  EXPECT_EQ(Hex(p.data() + 1048, 30),
            "00000000"
            "00100000"
            "00000000"
            "3200"
            "8f01"
            "5000"
            "17b75138"
            "17b75138"
            "0a00"
            "2800");
  // Every frame of the packet is the frame the local output played.
  for (int j = 0; j < PACKET_FRAMES; ++j) {
    SmallInt f[2];
    std::memcpy(f, p.data() + 24 + 4 * j, 4);
    ASSERT_EQ(f[0], static_cast<SmallInt>(std::nearbyint(Out[2 * j] * 32767.0f))) << j;
    ASSERT_EQ(f[1], static_cast<SmallInt>(std::nearbyint(Out[2 * j + 1] * 32767.0f))) << j;
  }
  // The heard position: the stand-in's output is heard 50 ms after the buffer was rendered.
  EXPECT_GE(Int64At(p, 0), -2205);
  EXPECT_LT(Int64At(p, 0), 44100);

  // The latency follows the reports and falls to 0 once the last one is 15 s old.
  l->Report(-1000, 0, 20.0f);
  ASSERT_TRUE(test::WaitUntil([&] { return Dev->ReportedRemoteLatencyMs() == 20.0; }));
  static std::atomic<Int64> later;
  later = GetTicker() + 15000;
  SetTickerHook([] { return later.load(); });
  const double aged = Dev->ReportedRemoteLatencyMs();
  SetTickerHook(nullptr);
  EXPECT_EQ(aged, 0.0);

  // Switched off, the device sends nothing more.
  Dev->SetRemote(false);
  ASSERT_EQ(Pa.Pump(1024, Out), paContinue);
  EXPECT_TRUE(l->Next(300).empty());
}

TEST_F(DeviceNetAudio, SwitchingOnTwiceReopensTheOutputOnce) {
  Dev->DeviceStep();
  ASSERT_EQ(Pa.Opens, 1);
  EXPECT_EQ(Dev->NetAudio().BoundPort(), 0);  // no UDP side without Remote
  Dev->SetRemote(true);
  Dev->SetRemote(true);
  Dev->DeviceStep();
  Dev->DeviceStep();
  EXPECT_EQ(Pa.Opens, 2);
  const Word port = Dev->NetAudio().BoundPort();
  EXPECT_NE(port, 0);
  Dev->SetRemote(true);
  Dev->DeviceStep();
  EXPECT_EQ(Pa.Opens, 2);
  EXPECT_EQ(Dev->NetAudio().BoundPort(), port);
  // Frames without a listener go nowhere; the packet is kept for resending.
  ASSERT_EQ(Pa.Pump(512, Out), paContinue);
  EXPECT_EQ(Dev->NetAudio().GetHistoryCount(), 2);
}

}  // namespace
}  // namespace zp
