#include <gtest/gtest.h>

#include "audio/io/sound_device_portaudio.h"
#include "standin_audio_backend.h"
#include "support/test_env.h"
#include "test_oscillators.h"

namespace zp {
namespace {

using test::WaitUntil;

LongInt NoPriority(LongWord, LongWord, LongInt& error) {
  error = 0;
  return 0;
}

TEST(DeviceThread, SupervisionRunsOnAManagedThread) {
  SetAudioRenderPriorityHooks(&NoPriority, nullptr);
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  dev->LoopSleepMs = 5;
  TOwned<test::TSineOsc> osc(New<test::TSineOsc>());
  osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  test::TLogCapture log;

  dev->StartDeviceThread();
  ASSERT_TRUE(WaitUntil([&] { return dev->StreamOpen.load(); }));
  EXPECT_NE(dev->DeviceThreadID.load(), GetCurrentThreadID());

  std::vector<float> out;
  pa.Pump(512, out, paOutputUnderflow);
  EXPECT_TRUE(WaitUntil([&] { return log.Contains(u"[AUDIO] output underflow total=1 new=1 frames=4096"); }));

  // A failed callback: the device thread stops the stream and opens it again.
  osc->Raise = true;
  // The oscillator's failure comes back as an abort code.
  EXPECT_EQ(pa.Pump(512, out), paAbort);
  osc->Raise = false;
  // Opens includes the first opening, so 2 means one restart.
  EXPECT_TRUE(WaitUntil([&] { return pa.Opens == 2 && dev->StreamOpen.load(); }));
  EXPECT_TRUE(log.Contains(u"Audio: reopening the stream (restart 1 this minute)"));

  dev->StopDeviceThread();
  // Checked without polling: the stream must already be closed when the stop call returns.
  EXPECT_FALSE(dev->StreamOpen);
  EXPECT_FALSE(pa.Open);
  osc->SetMasterStream(nullptr);
  SetAudioRenderPriorityHooks(nullptr, nullptr);
}

}  // namespace
}  // namespace zp
