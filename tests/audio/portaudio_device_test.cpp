#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "audio/io/sound_device_portaudio.h"
#include "foundation/base/tick_count.h"
#include "hand_sound_clock.h"
#include "standin_audio_backend.h"
#include "support/test_env.h"
#include "test_oscillators.h"

namespace zp {
namespace {

using test::TSineOsc;
using test::TStandInAudioBackend;

std::atomic<Int64> gFakeTicks{1000};
Int64 FakeTicker() {
  return gFakeTicks.load();
}

// The callback runs on the test's threads here: no real-time request for them.
LongInt ScriptedPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 1;
}
UnicodeString ScriptedPriorityName(LongInt code) {
  return code == 1 ? u"real-time" : u"?";
}

// Records the frames handed to network audio.
class TRecordingDevice : public TSoundDevice_PortAudio {
  ZP_CLASS(TRecordingDevice, TSoundDevice_PortAudio)
 public:
  explicit TRecordingDevice(IAudioBackend& b) : TSoundDevice_PortAudio(b) {}
  void BuildUDPPacket(Int64 t, Single l, Single) override {
    ++Frames;
    LastTime = t;
    Peak = std::max(Peak, std::fabs(l));
  }
  bool CreateUDPConnection() override {
    ++NetworkStarts;
    return false;
  }
  Int64 Frames = 0, LastTime = -1;
  Single Peak = 0;
  int NetworkStarts = 0;
};

class PortAudioDevice : public testing::Test {
 protected:
  void SetUp() override {
    Pa.SetDevices(
        {{"ALSA", "hw", 2, 0.01}, {"ALSA", "mono", 1, 0.01}, {"JACK Audio Connection Kit", "system", 2, 0.2}},
        2);
    SetTickerHook(&FakeTicker);
    SetAudioRenderPriorityHooks(&ScriptedPriority, &ScriptedPriorityName);
  }
  void TearDown() override {
    if (Osc) Osc->SetMasterStream(nullptr);
    Osc.reset();
    Dev.reset();
    SetTickerHook(nullptr);
    SetAudioRenderPriorityHooks(nullptr, nullptr);
  }
  TRecordingDevice* Make() {
    Dev.reset(New<TRecordingDevice>(Pa));
    Dev->LoopSleepMs = 0;
    Osc.reset(New<TSineOsc>());
    Osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(Dev.get()));
    return Dev.get();
  }
  bool Logged(const test::TLogCapture& log, const std::string& fragment) {
    for (const auto& l : log.Lines8())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  static bool AllZero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float f) { return f == 0.0f; });
  }

  // The audio time base stands still unless a test moves it.
  test::THandSoundClock Clock;
  TStandInAudioBackend Pa;
  TOwned<TRecordingDevice> Dev;
  TOwned<TSineOsc> Osc;
  std::vector<float> Out;
};

TEST_F(PortAudioDevice, ListsStereoOutputsAndPicksTheDefault) {
  auto* d = Make();
  EXPECT_EQ(d->OutputDeviceNames(),
            (std::vector<UnicodeString>{u"ALSA/hw", u"JACK Audio Connection Kit/system"}));
  EXPECT_EQ(d->DefaultOutputDeviceName(), u"JACK Audio Connection Kit/system");
  EXPECT_EQ(d->DeviceName, u"JACK Audio Connection Kit/system");
  EXPECT_TRUE(d->DevicesListed);
  EXPECT_EQ(d->GetDeviceCount(), 2);
  EXPECT_EQ(StringToHostAPI(u"JACK"), 12);
  EXPECT_EQ(StringToHostAPI(u"ALSA"), 8);
  EXPECT_EQ(StringToHostAPI(u"alsa"), 0);
}

TEST_F(PortAudioDevice, BufferSizeRulesAndReopenOnChange) {
  auto* d = Make();
  test::TLogCapture log;
  d->SetBufferSize(1024);
  d->DeviceStep();
  ASSERT_TRUE(d->StreamOpen);
  EXPECT_EQ(Pa.Frames, 4096u);
  EXPECT_EQ(Pa.OpenedName, "JACK Audio Connection Kit/system");
  // The device's high latency (0.2 s) is above 4096 / 44100.
  EXPECT_DOUBLE_EQ(Pa.Latency, 0.2);
  EXPECT_DOUBLE_EQ(d->ActualLatency, 0.05);
  EXPECT_TRUE(Logged(log, "[AUDIO] output buffer frames=4096 requested_ms=200 actual_ms=50"));
  EXPECT_FALSE(d->DeviceChangePending);

  d->SetBufferSize(8192);
  d->DeviceStep();  // supervision notices the new size
  EXPECT_TRUE(d->DeviceChangePending);
  d->DeviceStep();  // and re-opens
  EXPECT_EQ(Pa.Frames, 8192u);
  EXPECT_EQ(Pa.Opens, 2);

  Pa.ActiveResult = 0;
  d->DeviceStep();
  EXPECT_TRUE(Logged(log, "Stream inactive or error (0), triggering device refresh..."));
  EXPECT_TRUE(d->DeviceChangePending);
}

TEST_F(PortAudioDevice, NamedOutputFallsBackToTheDefault) {
  auto* d = Make();
  test::TLogCapture log;
  d->SetOutputDevice(u"ALSA/gone");
  d->DeviceStep();
  EXPECT_TRUE(Logged(log, "Setup ALSA/gone"));
  EXPECT_TRUE(Logged(log, "Output \"ALSA/gone\" is not connected: the default output plays"));
  EXPECT_TRUE(d->DefaultOutputPlays);
  EXPECT_EQ(Pa.OpenedName, "JACK Audio Connection Kit/system");

  Pa.OpenFails = {"ALSA/hw"};
  d->SetOutputDevice(u"ALSA/hw");
  d->DeviceStep();
  EXPECT_TRUE(Logged(log, "Output \"ALSA/hw\" would not open (error -9996): the default output plays"));
  EXPECT_TRUE(d->StreamOpen);
  EXPECT_EQ(Pa.OpenedName, "JACK Audio Connection Kit/system");

  // Without a default device there is no stream, and nothing else happens.
  Pa.Default = -1;
  d->SetOutputDevice(u"ALSA/gone");
  d->DeviceStep();
  EXPECT_FALSE(d->StreamOpen);
  EXPECT_EQ(d->Stream, nullptr);

  Pa.OpenFails = {"JACK Audio Connection Kit/system"};
  d->SetOutputDevice(u"");
  d->DeviceStep();
  EXPECT_TRUE(Logged(log, "Error -9996 when opening audio!"));
  EXPECT_FALSE(d->StreamOpen);

  Pa.OpenFails.clear();
  Pa.StartError = paInternalError;
  d->SetOutputDevice(u"");
  d->DeviceStep();
  EXPECT_TRUE(Logged(log, "Error -9986 when starting audio stream!"));
  EXPECT_FALSE(Pa.Open);
}

TEST_F(PortAudioDevice, CallbackRendersAndRefusesOversizedBuffers) {
  auto* d = Make();
  d->DeviceStep();
  ASSERT_EQ(Pa.Pump(88201, Out), paAbort);
  EXPECT_TRUE(AllZero(Out));
  EXPECT_EQ(Osc->Calls, 0);
  EXPECT_EQ(d->NextSampleTime, 0);

  ASSERT_EQ(Pa.Pump(512, Out, paPrimingOutput), paContinue);
  EXPECT_TRUE(AllZero(Out));
  d->SetShuttingDown(true);
  ASSERT_EQ(Pa.Pump(512, Out), paContinue);
  EXPECT_TRUE(AllZero(Out));
  EXPECT_EQ(Osc->Calls, 0);
  d->SetShuttingDown(false);

  ASSERT_EQ(Pa.Pump(512, Out), paContinue);
  EXPECT_EQ(Osc->Calls, 512);
  EXPECT_EQ(d->NextSampleTime, 512);
  EXPECT_FALSE(AllZero(Out));
  EXPECT_FLOAT_EQ(Out[2 * 25], Out[2 * 25 + 1]);
  EXPECT_NEAR(d->LastBufferPeak, 0.5, 0.01);
  EXPECT_EQ(d->RecentOutput[25].Left, static_cast<SmallInt>(std::trunc(Out[50] * 32767.0)));

  // Volume, mute and the clip act on the mixed frame.
  Osc->Amplitude = 4;
  ASSERT_EQ(Pa.Pump(512, Out), paContinue);
  EXPECT_EQ(*std::max_element(Out.begin(), Out.end()), 1.0f);
  d->SetMuteAudio(true);
  Pa.Pump(512, Out);
  EXPECT_TRUE(AllZero(Out));
  EXPECT_EQ(d->NextSampleTime, 1536);
}

TEST_F(PortAudioDevice, NetworkGetsTheMixWhileTheLocalOutputIsSilent) {
  auto* d = Make();
  d->SetRemote(true);
  d->LocalOutput = false;
  d->DeviceStep();
  EXPECT_EQ(d->NetworkStarts, 1);
  Pa.Pump(1024, Out);
  EXPECT_TRUE(AllZero(Out));
  EXPECT_EQ(d->Frames, 1024);
  EXPECT_EQ(d->LastTime, 1023);
  EXPECT_NEAR(d->Peak, 0.5, 0.01);
}

TEST_F(PortAudioDevice, UnderflowsAreCountedAndLogged) {
  auto* d = Make();
  d->DeviceStep();
  test::TLogCapture log;
  Pa.Pump(512, Out, paOutputUnderflow);
  Pa.Pump(512, Out, paOutputUnderflow);
  d->AudioLoop();
  EXPECT_TRUE(Logged(log, "[AUDIO] output underflow total=2 new=2 frames=4096"));
  EXPECT_TRUE(Logged(log, "[AUDIO] render priority=real-time error=0"));
  log.Clear();
  d->AudioLoop();
  EXPECT_FALSE(Logged(log, "underflow"));
  EXPECT_FALSE(Logged(log, "render priority"));
}

TEST_F(PortAudioDevice, FailingMixZeroesTheBufferAndRestartsAtMostFiveTimesAMinute) {
  auto* d = Make();
  test::TLogCapture log;
  d->DeviceStep();
  Osc->Raise = true;
  for (int episode = 1; episode <= 6; ++episode) {
    SCOPED_TRACE(episode);
    ASSERT_TRUE(d->StreamOpen);
    ASSERT_EQ(Pa.Pump(512, Out), paAbort);
    EXPECT_TRUE(AllZero(Out));
    EXPECT_EQ(d->CallbackFailures, 1);
    EXPECT_EQ(d->GetCallbackError(), u"ECritical: boom");
    gFakeTicks += 5000;
    d->DeviceStep();  // supervision: stop, then re-open unless the window is full
    d->DeviceStep();
  }
  EXPECT_TRUE(Logged(log, "Audio callback failed: ECritical: boom; stopping stream"));
  EXPECT_TRUE(Logged(log, "Audio: reopening the stream (restart 5 this minute)"));
  EXPECT_TRUE(Logged(log, "Audio: the callback failed 5 times in a minute; the stream stays stopped"));
  EXPECT_FALSE(d->StreamOpen);
  EXPECT_EQ(d->Stream, nullptr);
  EXPECT_EQ(Pa.Opens, 6);

  // A later change of output opens it again, and a new minute allows restarts again.
  gFakeTicks += 61000;
  Osc->Raise = false;
  d->SetOutputDevice(u"");
  d->DeviceStep();
  EXPECT_TRUE(d->StreamOpen);
  EXPECT_EQ(d->CallbackFailures, 0);
  EXPECT_EQ(Pa.Pump(512, Out), paContinue);
}

TEST_F(PortAudioDevice, PlayPositionNeverRunsBackwardsNorPastWhatWasRendered) {
  auto* d = Make();
  d->DeviceStep();
  EXPECT_EQ(d->RenderLeadSamples(), -1);
  const double bufferSeconds = 4096 / 44100.0;
  Int64 prev = -1;
  bool ok = true;
  for (int buffer = 0; buffer < 6; ++buffer) {
    // The callback runs on its own thread, as PortAudio's would; the buffer is heard 50 ms later.
    const double now = SoundNowSeconds();
    std::thread cb([&] { Pa.Pump(4096, Out, 0, now, now + 0.05); });
    cb.join();
    // Three readings spread over the buffer's time until the next callback. The fourth buffer's
    // successor comes a buffer late: the estimate passes what was rendered, and the next
    // callback's estimate starts behind the position already reported.
    const double gap = buffer == 3 ? 2 * bufferSeconds : bufferSeconds;
    for (int q = 0; q < 3; ++q) {
      Clock.Advance(gap / 3);
      const Int64 p = d->GetPlayPosition();
      if (p < prev || p > d->RenderedEnd) ok = false;
      prev = p;
    }
  }
  EXPECT_TRUE(ok);
  EXPECT_GT(prev, 0);
  const Int64 lead = d->RenderLeadSamples();
  EXPECT_GT(lead, 0);
  EXPECT_LE(lead, d->RenderedEnd);
  // The callback's own thread sees the buffer's start.
  Int64 fromCallback = -1;
  std::thread cb([&] {
    d->CallbackThreadID = GetCurrentThreadID();
    fromCallback = d->GetPlayPosition();
  });
  cb.join();
  EXPECT_EQ(fromCallback, 5 * 4096);
}

// BufferCount whole buffers plus BufferPos frames are the frames output since the play origin, also
// across a reset of the origin and a change of the buffer length.
TEST_F(PortAudioDevice, LegacyCountersFollowTheBuffersSinceTheOrigin) {
  auto* d = Make();
  d->DeviceStep();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Pa.Pump(512, Out), paContinue);
  EXPECT_EQ(d->BufferCount, 2);
  EXPECT_EQ(d->BufferPos, 512);
  EXPECT_EQ(d->GetPosition_Int64(), 768);
  d->ResetPlayOrigin();  // the origin is the start of the third buffer
  EXPECT_EQ(d->GetPlayOrigin(), 1024);
  const int lengths[] = {512, 512, 256, 256, 1024};
  for (int n : lengths) {
    ASSERT_EQ(Pa.Pump(static_cast<unsigned long>(n), Out), paContinue);
    EXPECT_EQ(d->FramesSinceOrigin(), d->RenderedEnd) << n;
    EXPECT_EQ(d->GetPosition_Int64(), d->RenderedEnd / 2) << n;
  }
  // The legacy lead lies between two readings of the device's own lead (time only moves on).
  const Int64 before = d->RenderLeadSamples();
  const Int64 legacy = d->TAbstractSoundDevice::RenderLeadSamples();
  const Int64 after = d->RenderLeadSamples();
  EXPECT_LE(legacy, before + 1);
  EXPECT_GE(legacy, after - 1);
}

// A device name given while a change is pending is taken by the one re-open; the caller does not wait.
TEST_F(PortAudioDevice, DeviceNameWhileAChangeIsPendingDoesNotWait) {
  auto* d = Make();
  d->DeviceStep();
  ASSERT_TRUE(d->StreamOpen);
  d->DeviceChangePending = true;
  test::TLogCapture log;
  const auto start = std::chrono::steady_clock::now();
  d->SetDeviceName(u"ALSA/hw");
  // The old code slept 2 s here; nothing else in the call takes more than a moment.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_TRUE(Logged(log, "Another device change is still pending"));
  EXPECT_EQ(d->DeviceName, u"ALSA/hw");
  EXPECT_TRUE(d->DeviceChangePending);
  d->DeviceStep();
  EXPECT_FALSE(d->DeviceChangePending);
}

// A pick of output made while the device thread is re-opening for the one before is carried out next,
// not marked served with the re-open that never saw it.
TEST_F(PortAudioDevice, AChangeAskedForDuringTheReopenIsKept) {
  auto* d = Make();
  d->DeviceStep();
  ASSERT_TRUE(d->StreamOpen);
  d->SetOutputDevice(u"ALSA/gone");
  bool asked = false;
  Pa.OnOpen = [&] {
    if (!std::exchange(asked, true)) d->SetOutputDevice(u"ALSA/hw");
  };
  d->DeviceStep();
  EXPECT_TRUE(d->DefaultOutputPlays);
  EXPECT_TRUE(d->DeviceChangePending);
  d->DeviceStep();
  EXPECT_FALSE(d->DeviceChangePending);
  EXPECT_FALSE(d->DefaultOutputPlays);
  EXPECT_EQ(Pa.OpenedName, "ALSA/hw");
}

TEST_F(PortAudioDevice, StatisticsLineEveryTenSeconds) {
  auto* d = Make();
  d->DeviceStep();
  test::TLogCapture log;
  for (int i = 0; i < 4; ++i) Pa.Pump(4096, Out, 0, 100.0 + i * 0.0929, 100.05 + i * 0.0929);
  d->AudioLoop();
  gFakeTicks += 10000;
  d->AudioLoop();
  bool found = false;
  for (const auto& l : log.Lines8())
    if (l.rfind("[AUDIO] callbacks=4 buffer_ms=93 max_gap_ms=0 max_fill_ms=0 max_lockwait_ms=0 "
                "max_decks_prepare_ms=0 "
                "slow_fills=0 heard_lead_ms=50..50 dac_step_err_ms=",
                0) == 0)
      found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(d->MaxGapMs, 0);
  EXPECT_EQ(d->CallbacksAtLastStats, 4);
}

TEST(PortAudioUnit, TestCallbackPlaysASineFromTheDacTime) {
  std::vector<float> out(2 * 64, 9.0f);
  PaStreamCallbackTimeInfo ti{};
  ti.outputBufferDacTime = 1.0;
  EXPECT_EQ(PaTestCallback(nullptr, out.data(), 64, &ti, 0, nullptr), paContinue);
  const double expected = std::sin((10 + 44100) / 44100.0 * 6.28 * 1500 * 0.25);
  EXPECT_FLOAT_EQ(out[20], static_cast<float>(expected));
  EXPECT_EQ(out[20], out[21]);
}

TEST(PortAudioUnit, StartupFailureLogsAndLeavesTheProgramWithoutAudio) {
  TStandInAudioBackend pa;
  pa.InitError = paNotInitialized;
  SetAudioBackend(&pa);
  test::TLogCapture log;
  EXPECT_FALSE(InitPortAudioUnit());
  EXPECT_FALSE(PortAudioAvailable());
  EXPECT_TRUE(log.Contains(u"PORT AUDIO INITIALIZATION FAILED code:-10000"));
  {
    TOwned<TSoundDevice_PortAudio> d(New<TSoundDevice_PortAudio>());
    d->DeviceStep();
    EXPECT_FALSE(d->StreamOpen);
  }
  FinalizePortAudioUnit();
  SetAudioBackend(nullptr);
}

}  // namespace
}  // namespace zp
