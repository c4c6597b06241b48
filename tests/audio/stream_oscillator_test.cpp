#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/io/sound_device_portaudio.h"
#include "audio/sources/stream_oscillator.h"
#include "audio_test_util.h"
#include "standin_audio_backend.h"

namespace zp {
namespace {

// A stereo raw-PCM file whose frame i holds (i, -i) in 16-bit units.
UnicodeString Ramp(int frames, LongWord rate = 44100) {
  // The ramp restarts every 30000 frames to stay within 16 bits. Frames 30000 apart therefore look
  // the same: frame 48000 holds 18000.
  std::vector<std::int16_t> s;
  for (int i = 0; i < frames; ++i) {
    s.push_back(static_cast<std::int16_t>(i % 30000));
    s.push_back(static_cast<std::int16_t>(-(i % 30000)));
  }
  return test::MakeOku3("ramp", s, 2, rate);
}

float FrameValue(Int64 i) {
  return static_cast<float>(static_cast<double>(i % 30000) / 32767.0);
}

TStereoSoundSample Render(TSoundStreamOscillator* o, Int64 t) {
  TStereoSoundSample s;
  o->oo(mtGetSample, s, t, false);
  return s;
}

TEST(StreamOscillator, PauseResumesFromTheFrameReached) {
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(3000));
  EXPECT_EQ(o->Length, 3000);
  EXPECT_TRUE(o->IsIdle());
  EXPECT_EQ(Render(o.get(), 0), TStereoSoundSample{});
  o->Start();
  // The first render, at 500, becomes the start time, so time 1500 is frame 1500 - 500 = 1000.
  for (Int64 t = 500; t <= 1500; ++t) Render(o.get(), t);
  EXPECT_EQ(o->FStartedAt, 500);
  EXPECT_EQ(o->PlayPoint, 1000);
  o->Pause();
  EXPECT_EQ(o->GetPosition(), 1000);
  // A paused player gives silence and keeps its frame.
  EXPECT_EQ(Render(o.get(), 1501), TStereoSoundSample{});
  o->Unpause();
  // The first render after the pause sets a new start time, so the 3500 samples in between are not
  // skipped in the file: time 5000 plays frame 1000.
  const TStereoSoundSample s = Render(o.get(), 5000);
  EXPECT_EQ(o->FStartedAt, 5000);
  EXPECT_FLOAT_EQ(s.Left, FrameValue(1000));
  EXPECT_FLOAT_EQ(s.Right, -FrameValue(1000));

  // Volume and gain multiply; SetPosition restarts the run from the new frame.
  o->Volume = 0.5f;
  o->Gain = 0.5f;
  o->SetPosition(2000);
  // SetPosition drops the start time; the next render sets it again, which is why time 9000 plays
  // frame 2000.
  EXPECT_FALSE(o->IsStarted());
  EXPECT_FLOAT_EQ(Render(o.get(), 9000).Left, FrameValue(2000) * 0.25f);
}

TEST(StreamOscillator, EndOfANonLoopingStreamIsSilent) {
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(100));
  o->Start();
  for (Int64 t = 0; t < 99; ++t) EXPECT_FLOAT_EQ(Render(o.get(), t).Left, FrameValue(t));
  EXPECT_FALSE(o->EndReached());
  // The stream ends one frame early: of 100 frames, 0 to 98 are heard, and time 99 gives silence
  // and marks the end.
  EXPECT_EQ(Render(o.get(), 99), TStereoSoundSample{});
  EXPECT_TRUE(o->EndReached());
  EXPECT_EQ(Render(o.get(), 100), TStereoSoundSample{});
  // The position stays at frame 99 even though rendering went on to time 100.
  EXPECT_DOUBLE_EQ(o->GetPositionInSeconds(), 99.0 / 44100);
  double pos;
  EXPECT_FALSE(o->StreamPositionAt(50, pos));
}

TEST(StreamOscillator, LoopingWrapsAndPositionsFollowTheDevice) {
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(100));
  o->SetLoop(true);
  o->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  o->Start();
  Render(o.get(), 0);
  EXPECT_EQ(o->FStartedAt, 0);
  dev->PlayPosition = 250;
  // SamplePosition is wrapped into the file, 250 % 100 = 50, while GetPosition keeps counting
  // across the loops.
  EXPECT_EQ(o->SamplePosition(), 50);
  EXPECT_EQ(o->GetPosition(), 250);
  // A looping stream reads on past its end.
  EXPECT_FLOAT_EQ(Render(o.get(), 150).Left, FrameValue(50));
  EXPECT_FALSE(o->EndReached());
  o->SetLoop(false);
  // With the loop off, the same device position of 250 is held at the last frame instead of
  // wrapping.
  EXPECT_EQ(o->SamplePosition(), 99);
  double pos;
  EXPECT_TRUE(o->StreamPositionAt(40, pos));
  EXPECT_DOUBLE_EQ(pos, 40);
  o->Pause();
  EXPECT_FALSE(o->StreamPositionAt(40, pos));

  try {
    // Free-wheeling has to be chosen before a master stream is set; afterwards the call throws.
    o->SetFreewheelMode(true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Set freewheel mode before adding oscillator to stream.");
  }
  o->SetMasterStream(nullptr);
}

// With a play origin the render times and the play positions differ by the origin; the stream must read
// the same frame either way.
TEST(StreamOscillator, PlayOriginDoesNotShiftTheFramesRead) {
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  dev->PlayPosition = 1000;
  // Makes the current position of 1000 the origin. Render time 1000 then counts as 0, and the
  // start is stored as 0 rather than 1000.
  dev->ResetPlayOrigin();
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(100));
  o->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  o->Start();
  EXPECT_FLOAT_EQ(Render(o.get(), 1000).Left, FrameValue(0));
  EXPECT_EQ(o->FStartedAt, 0);
  EXPECT_FLOAT_EQ(Render(o.get(), 1040).Left, FrameValue(40));
  EXPECT_EQ(o->PlayPoint, 40);
  EXPECT_FALSE(o->EndReached());
  double pos;
  EXPECT_TRUE(o->StreamPositionAt(1040, pos));
  EXPECT_DOUBLE_EQ(pos, 40);
  dev->PlayPosition = 1060;
  EXPECT_EQ(o->GetPosition(), 60);
  o->SetMasterStream(nullptr);
}

TEST(StreamOscillator, ConvertsTheStreamRateToTheDevices) {
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(50000, 48000));
  o->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
  o->Start();
  dev->DeviceStep();
  std::vector<float> out;
  // Pumped on a thread of its own: the callback asks for real-time scheduling of its thread.
  int rc = -1;
  // The pump renders 44101 samples so that the last one has index 44100, exactly one second in:
  // 44100 * 48000 / 44100 = frame 48000. The file has 50000 frames, so its end is not reached.
  std::thread cb([&] { rc = pa.Pump(44101, out); });
  cb.join();
  ASSERT_EQ(rc, paContinue);
  // 44100 device frames later the stream is 48000 frames on.
  EXPECT_EQ(o->PlayPoint, 48000);
  // The output is interleaved, so 2 * 44100 is the left channel of sample 44100.
  EXPECT_FLOAT_EQ(out[2 * 44100], FrameValue(48000));
  o->SetMasterStream(nullptr);
}

TEST(StreamOscillator, FreewheelHoldsWhenAheadAndJumpsWhenFarOff) {
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  o->SetFileName(Ramp(200000));
  o->SetFreewheelMode(true);
  EXPECT_TRUE(o->CacheResults);
  o->Start();
  o->FreewheelStartAt(Int64(1000));
  // The trigger time is given in seconds. It puts the trigger at frame 700 while the player stands
  // at 1000, so the player is 300 frames ahead and repeats its frame instead of moving on.
  o->FreewheelTriggerTimeUpdate(700 / 44100.0f, false);
  EXPECT_EQ(o->TriggerPosition, 700);
  for (int k = 0; k <= 44; ++k) {
    Render(o.get(), k);
    ASSERT_EQ(o->PlayPoint, 1000) << k;
  }
  Render(o.get(), 45);
  EXPECT_EQ(o->PlayPoint, 1001);
  double pos;
  // While free-wheeling, render time no longer maps to a frame, so no position is given.
  EXPECT_FALSE(o->StreamPositionAt(45, pos));

  o->FreewheelTriggerTimeUpdate(101000 / 44100.0f, false);
  Render(o.get(), 46);
  // Read between the two renders, because the jump lands on the position the trigger has at that
  // moment.
  const Int64 trigger = o->TriggerPosition;
  Render(o.get(), 47);
  EXPECT_EQ(o->PlayPoint, trigger);
  EXPECT_FLOAT_EQ(Render(o.get(), 48).Left, FrameValue(trigger + 1));
}

// A memory stream that can be told to fail its reads.
class TFailingStream : public TMemoryStream {
  ZP_CLASS(TFailingStream, TMemoryStream)
 public:
  Int64 Read(void* buffer, Int64 count) override {
    if (Fail) throw EReadError(u"disk gone");
    return TMemoryStream::Read(buffer, count);
  }
  bool Fail = false;
};

TEST(StreamOscillator, RenderFailuresAreLoggedOffTheAudioThreadAndRaised) {
  // 400 values are 200 stereo frames, the Stream.SampleCount in the expected line.
  std::vector<std::int16_t> frames(400, 100);
  const auto path = test::MakeOku3("f", frames);
  auto* mem = new TFailingStream();
  mem->LoadFromFile(path);
  auto* stream = new TSoundStream(mem, u".oku");
  TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
  // The test deletes neither raw pointer; it keeps mem only to switch the failure on while the
  // stream is in use.
  o->GiveStream(stream);
  o->Start();
  // One good render first: it sets FStartedAt to 3, so that the failure at time 4 has known values
  // to report.
  Render(o.get(), 3);
  mem->Fail = true;
  test::TLogCapture log;
  // The oscillator's own lines (other threads of the process may log meanwhile).
  auto ours = [&] {
    std::vector<std::string> lines;
    for (const std::string& l : log.Lines8())
      if (l.rfind("TSoundStreamOscillator@", 0) == 0) lines.push_back(l);
    return lines;
  };
  // The error still reaches the caller. Its log line only waits in a queue until DrainDeferredLog
  // writes it and returns the number of lines written.
  EXPECT_THROW(Render(o.get(), 4), EReadError);
  EXPECT_TRUE(ours().empty());  // nothing is logged on the render thread itself
  EXPECT_EQ(DrainDeferredLog(), 1);
  ASSERT_EQ(ours().size(), 1u);
  const std::string line = ours()[0];
  EXPECT_EQ(line.rfind("TSoundStreamOscillator@", 0), 0u);
  EXPECT_NE(
      line.find(": TSoundStreamOscillator.o AV at stage [before-getresample] mt=0 iSampleTime=4 FStartedAt=3 "
                "FStartAt=0 SampleRate=44100 MasterStreamSampleRate=44100 Stream.SampleCount=200 "
                "Stream.SampleRate=44100 Stream.channels=2: EReadError: disk gone"),
      std::string::npos)
      << line;
}

// RenderFrames gives the frames of o one by one, and leaves the player as o leaves it: the start, the
// play point and the end. Each case renders runs of frames (the render time jumps between runs).
TEST(StreamOscillator, RenderFramesEqualsFrameByFrameRendering) {
  const UnicodeString ramp = Ramp(3000);
  struct TRun {
    Int64 T;
    NativeInt Count;
  };
  struct TCase {
    const char* Name;
    std::function<void(TSoundStreamOscillator*)> Setup;
    std::vector<TRun> Runs;
  };
  const TCase cases[] = {
      {"from a start frame",
       [](TSoundStreamOscillator* o) { o->SetStartAt(700); },
       {{500, 100}, {600, 1000}, {1650, 7}}},
      {"up to and past the end", [](TSoundStreamOscillator*) {}, {{10, 2900}, {2910, 200}, {3200, 5}}},
      {"looping over the end",
       [](TSoundStreamOscillator* o) { o->SetLoop(true); },
       {{0, 2990}, {2990, 6100}}},
      {"volume and gain",
       [](TSoundStreamOscillator* o) {
         o->Volume = 0.7f;
         o->Gain = 1.3f;
       },
       {{0, 1500}}},
      {"not started", [](TSoundStreamOscillator* o) { o->Pause(); }, {{0, 100}}},
      {"free-wheel", [](TSoundStreamOscillator* o) { o->SetFreewheelMode(true); }, {{0, 300}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two players are needed, because rendering moves the start time and the play point.
    TOwned<TSoundStreamOscillator> runWise(New<TSoundStreamOscillator>());
    TOwned<TSoundStreamOscillator> frameWise(New<TSoundStreamOscillator>());
    for (TSoundStreamOscillator* o : {runWise.get(), frameWise.get()}) {
      o->SetFileName(ramp);
      o->Start();
      // Runs after Start, so the "not started" case can undo the start with Pause.
      c.Setup(o);
    }
    for (const TRun& r : c.Runs) {
      std::vector<TStereoSoundSample> got(static_cast<size_t>(r.Count));
      runWise->RenderFrames(r.T, r.Count, got.data());
      for (NativeInt i = 0; i < r.Count; ++i) {
        TStereoSoundSample v;
        frameWise->o(mtGetSample, v, r.T + i);
        ASSERT_EQ(got[static_cast<size_t>(i)], v) << "time " << r.T + i;
      }
      // Compared after each run, not just at the end, since the next run continues from this
      // state.
      EXPECT_EQ(runWise->PlayPoint, frameWise->PlayPoint);
      EXPECT_EQ(runWise->FStartedAt, frameWise->FStartedAt);
      EXPECT_EQ(runWise->IsStarted(), frameWise->IsStarted());
      EXPECT_EQ(runWise->EndReached(), frameWise->EndReached());
    }
  }
}

TEST(StreamOscillator, LiveCounterAndMissingFile) {
  // Other oscillators may be alive already, so the counter is compared with its earlier value and
  // not with 0.
  const LongInt before = LiveStreamOscillators;
  {
    TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
    EXPECT_EQ(LiveStreamOscillators, before + 1);
    EXPECT_THROW(o->SetFileName(u"/nonexistent/x.oku"), EStreamError);
    EXPECT_EQ(o->GetStream(), nullptr);
    // A failed load leaves the player without a stream, and rendering it gives silence instead of
    // another error.
    EXPECT_EQ(Render(o.get(), 0), TStereoSoundSample{});
    EXPECT_NE(LiveAudioObjects().find(u" stream oscillators, "), UnicodeString::npos);
  }
  EXPECT_EQ(LiveStreamOscillators, before);
}

}  // namespace
}  // namespace zp
