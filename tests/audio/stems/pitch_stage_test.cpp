// The pitch stage with the real SoundTouch library: pass-through at pitch 0, the worker's start, the
// shifted output, resets on jumps in time, identity without the library, and the order of tear-down.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "audio/stems/pitch_stage.h"
#include "audio/test_oscillators.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Waits for a condition with a bound generous enough for a loaded machine.
bool Eventually(const std::function<bool()>& done) {
  return test::WaitUntil(done, 180000);
}

// The stage with its ring counts in view.
class TTestStage : public Tmodosc_SoundTouch {
  ZP_CLASS(TTestStage, Tmodosc_SoundTouch)
 public:
  bool InputDrained() const { return InputRead.load() == InputWrite.load(); }
  bool HasOutput() const { return OutputWrite.load() > OutputRead.load(); }
  // Frames the render has taken from the worker's output (only the rendering thread advances it).
  Int64 PlayedShifted() const { return OutputRead.load(); }
  // The worker has read the frames handed to it and delivered all it will for them.
  bool WorkerCaughtUp() const { return InputHandled.load() == InputWrite.load(); }
  bool WorkerIsActive() const { return WorkerActive.load(); }
  void WatchDestroy();
};

// Records whether the worker was still running when the instance was destroyed.
std::atomic<const TTestStage*> gWatched{nullptr};
std::atomic<int> gDestroyCalls{0};
std::atomic<bool> gWorkerActiveAtDestroy{true};
void (*gRealDestroy)(void*) = nullptr;
void RecordingDestroy(void* h) {
  gWorkerActiveAtDestroy = gWatched.load()->WorkerIsActive();
  ++gDestroyCalls;
  gRealDestroy(h);
}
void TTestStage::WatchDestroy() {
  gRealDestroy = Api.destroyInstance;
  Api.destroyInstance = &RecordingDestroy;
  gWatched = this;
}

struct PitchStage : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(LoadSoundTouchFrom(SOUNDTOUCH_SYSTEM_LIBRARY)) << "Debian's libsoundtouch1 is needed";
    sine.reset(New<test::TSineOsc>());
    sine->Frequency = 440;
    sine->Amplitude = 0.5;
    stage.reset(New<TTestStage>());
    sine->AddModifier(stage.get(), false);
  }
  void TearDown() override {
    if (stage) sine->RemoveModifier(stage.get());
    stage.reset();
    LoadSoundTouchFrom(SOUNDTOUCH_SYSTEM_LIBRARY);
  }
  TStereoSoundSample Render(Int64 t) {
    TStereoSoundSample s;
    sine->oo(mtGetSample, s, t, false);
    return s;
  }
  TStereoSoundSample Source(Int64 t) {
    TStereoSoundSample s;
    sine->o(mtGetSample, s, t);
    return s;
  }
  // Renders frames [from, from + count) in blocks the worker catches up with; returns the left channel
  // of the frames that came from the worker's output (in order, a continuous signal: a frame the
  // worker had not delivered in time passes through unshifted and is left out).
  std::vector<float> RenderPaced(Int64 from, Int64 count) {
    std::vector<float> out;
    for (Int64 t = from; t < from + count; ++t) {
      const Int64 played = stage->PlayedShifted();
      const float left = Render(t).Left;
      if (stage->PlayedShifted() != played) out.push_back(left);
      if ((t - from) % 512 == 511) {
        EXPECT_TRUE(Eventually([&] { return stage->WorkerCaughtUp(); }));
      }
    }
    return out;
  }
  TOwned<test::TSineOsc> sine;
  TOwned<TTestStage> stage;
};

// Frequency from the rising zero crossings, interpolated between frames.
double MeasureFrequency(const std::vector<float>& v) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i - 1] < 0 && v[i] >= 0) {
      const double x = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
      if (first < 0) first = x;
      last = x;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) / (last - first) * 44100.0;
}

TEST_F(PitchStage, StartsTheWorkerOnlyForANonZeroPitch) {
  stage->SetPitch(0);
  EXPECT_FALSE(stage->IsRunning());
  for (Int64 t = 0; t < 100; ++t) ASSERT_EQ(Render(t), Source(t));
  stage->SetPitch(2);
  EXPECT_TRUE(stage->IsRunning());
  EXPECT_EQ(stage->GetPitch(), 2.0f);
  ASSERT_TRUE(Eventually([&] { return !stage->IsPitchChangePending(); }));
  stage->SetPitch(2);  // the same pitch changes nothing
  EXPECT_FALSE(stage->IsPitchChangePending());
  stage->SetPitch(0);  // the worker stays; audio passes through unchanged
  EXPECT_TRUE(stage->IsRunning());
  for (Int64 t = 100; t < 200; ++t) ASSERT_EQ(Render(t), Source(t));
  EXPECT_EQ(stage->GetLatency(), 0);
}

TEST_F(PitchStage, PlaysUnshiftedUntilTheWorkerDeliversThenTwoSemitonesUp) {
  stage->SetPitch(2);
  Int64 t = 0;
  // Until the render takes the worker's first output the source passes through untouched. The worker
  // may deliver at any moment, so each frame is judged by whether its render took a shifted frame.
  for (;; ++t) {
    ASSERT_LT(t, 44100 * 5);
    const TStereoSoundSample expected = Source(t);
    const TStereoSoundSample got = Render(t);
    if (stage->PlayedShifted() > 0) break;
    ASSERT_EQ(got, expected) << t;
    if (t % 512 == 511) {
      ASSERT_TRUE(Eventually([&] { return stage->WorkerCaughtUp(); }));
    }
  }
  EXPECT_GT(t, 1000);  // the library needs thousands of frames before its first output
  ++t;
  RenderPaced(t, 4096);  // settle
  const std::vector<float> shifted = RenderPaced(t + 4096, 16384);
  // Passing frames through only adds to what the worker has waiting, so most frames are shifted.
  ASSERT_GT(shifted.size(), 8192u);
  EXPECT_NEAR(MeasureFrequency(shifted), 440.0 * std::pow(2.0, 2.0 / 12.0), 2.0);  // 493.9 Hz
  // The delay the deck compensates: about the library's own latency.
  EXPECT_GT(stage->GetLatency(), 1000);
  EXPECT_LT(stage->GetLatency(), 8192);
}

TEST_F(PitchStage, OnlyJumpsInTimeResetTheLibrary) {
  stage->SetPitch(2);
  ASSERT_TRUE(Eventually([&] { return stage->ResetsDone.load() == 1; }));  // the pitch change itself
  for (Int64 t : {100, 101, 102, 102, 101}) Render(t);
  ASSERT_TRUE(Eventually([&] { return stage->InputDrained(); }));
  EXPECT_EQ(stage->ResetsDone.load(), 1);
  Render(500);  // a seek
  ASSERT_TRUE(Eventually([&] { return stage->ResetsDone.load() == 2; }));
  ASSERT_TRUE(Eventually([&] { return stage->InputDrained(); }));
}

TEST_F(PitchStage, WithoutTheLibraryEverySampleIsTheSource) {
  sine->RemoveModifier(stage.get());
  EXPECT_FALSE(LoadSoundTouchFrom("/nonexistent/libSoundTouchDll.so"));
  EXPECT_FALSE(SoundTouchLoaded());
  stage.reset(New<TTestStage>());
  sine->AddModifier(stage.get(), false);
  stage->SetPitch(3);
  EXPECT_FALSE(stage->IsRunning());
  EXPECT_EQ(stage->GetPitch(), 3.0f);
  for (Int64 t = 0; t < 20000; ++t) ASSERT_EQ(Render(t), Source(t));
}

TEST_F(PitchStage, TheWorkerEndsBeforeTheInstanceIsDestroyed) {
  stage->SetPitch(-3);
  ASSERT_TRUE(stage->IsRunning());
  stage->WatchDestroy();
  for (Int64 t = 0; !stage->HasOutput(); ++t) {
    Render(t);
    if (t % 512 == 511) {
      ASSERT_TRUE(Eventually([&] { return stage->InputDrained(); }));
    }
  }
  EXPECT_TRUE(stage->WorkerIsActive());
  gDestroyCalls = 0;
  sine->RemoveModifier(stage.get());
  stage.reset();
  EXPECT_EQ(gDestroyCalls.load(), 1);
  EXPECT_FALSE(gWorkerActiveAtDestroy.load());
}

}  // namespace
}  // namespace zp
