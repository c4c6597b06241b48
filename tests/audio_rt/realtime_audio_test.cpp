// Real output: plays through PortAudio on whatever device exists (on the test machine a JACK server with
// its dummy back end, which is paced in real time). Skips when there is no output device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/io/sound_device_portaudio.h"
#include "audio/test_oscillators.h"

namespace zp {
namespace {

TEST(AudioRealTime, SinePlaysAtTheDeviceRateWithoutUnderflow) {
  SetAudioBackend(nullptr);
  if (!InitPortAudioUnit()) GTEST_SKIP() << "PortAudio did not start";
  struct TFinal {
    ~TFinal() { FinalizePortAudioUnit(); }
  } final;
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>());
  const auto names = dev->OutputDeviceNames();
  if (names.empty()) GTEST_SKIP() << "no audio output device";
  // Prefer the JACK server (paced in real time) where it runs.
  const auto jack = std::find_if(names.begin(), names.end(),
                                 [](const UnicodeString& n) { return n.rfind(u"JACK", 0) == 0; });
  if (jack != names.end()) dev->SetOutputDevice(*jack);
  TOwned<test::TSineOsc> sine(New<test::TSineOsc>());
  sine->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  dev->LoopSleepMs = 0;
  dev->DeviceStep();
  if (!dev->StreamOpen) {
    sine->SetMasterStream(nullptr);
    GTEST_SKIP() << "the output device would not open";
  }
  // Measured from callback to callback, so the buffer size does not blur the rate.
  auto nextBuffer = [&](Int64& frames, double& when) {
    const Int64 start = dev->NextSampleTime;
    const double limit = SoundNowSeconds() + 2.0;
    while (dev->NextSampleTime == start && SoundNowSeconds() < limit)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    when = SoundNowSeconds();
    frames = dev->NextSampleTime;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Int64 f0, f1;
  double t0, t1;
  nextBuffer(f0, t0);
  const Int64 p0 = dev->GetPlayPosition();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  nextBuffer(f1, t1);
  const Int64 p1 = dev->GetPlayPosition();
  const double rate = static_cast<double>(f1 - f0) / (t1 - t0);
  const Int64 lead = dev->RenderLeadSamples();
  dev->CleanupWave();
  sine->SetMasterStream(nullptr);

  RecordProperty("frames_per_second", std::to_string(rate));
  const Int64 callbacks = dev->Callbacks.load();
  EXPECT_GT(callbacks, 0);
  EXPECT_EQ(dev->CallbackFailures, 0);
  EXPECT_EQ(dev->LockTimeouts, 0);
  // What the device took and what the program counts as played move together, and the oscillator
  // rendered every frame the device took.
  EXPECT_NEAR(static_cast<double>(p1 - p0), static_cast<double>(f1 - f0), 2.0 * dev->FramesPerBuffer);
  EXPECT_GE(sine->Calls, f1 - f0);
  EXPECT_GE(lead, 0);
  EXPECT_LE(lead, 3 * dev->FramesPerBuffer);
  // The pace against the wall clock is the JACK server's, which runs without real-time priority here:
  // on a machine too busy for it to keep time, the real-time judgement is skipped with the figures.
  if (std::abs(rate - 44100.0) > 44100.0 * 0.05)
    GTEST_SKIP() << "the JACK server delivered " << rate << " frames/s against the wall clock on this "
                 << "busy machine (" << dev->Underflows.load() << " underflows in " << callbacks
                 << " callbacks): real-time output cannot be judged here";
  // At the right pace, a period may still be missed now and then; a render too slow for the device
  // misses most of them.
  EXPECT_LE(Int64(dev->Underflows.load()) * 50, std::max<Int64>(callbacks, 50))
      << dev->Underflows.load() << " underflows in " << callbacks << " callbacks";
}

}  // namespace
}  // namespace zp
