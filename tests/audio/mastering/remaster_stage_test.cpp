// The remaster stage in a chain: bypass, priming and the crossfades, jumps, repeated frames, the
// profile hand-over from other threads, the meters, and no heap use on the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "audio/mastering/remaster_stage.h"

// The replaced operators pair malloc with free; the compiler cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Counts the operator-new calls made while counting is switched on (the audio thread's calls).
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations++;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zp {
namespace {

using namespace mastering;

// A quiet, index-determined source that counts its reads.
class TIndexOsc : public TOscillatorObject {
  ZP_CLASS(TIndexOsc, TOscillatorObject)
 public:
  static TStereoSoundSample At(Int64 t) {
    return {static_cast<Single>(0.4 * std::sin(double(t) * 0.0123)),
            static_cast<Single>(0.3 * std::cos(double(t) * 0.0071))};
  }
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    ++Reads;
    ss = LeftOnly ? TStereoSoundSample{1.0f, 0.0f} : RightOnly ? TStereoSoundSample{0.0f, 1.0f} : At(t);
  }
  long Reads = 0;
  bool LeftOnly = false, RightOnly = false;
};

// Filters that scale by amp with the linear-phase delay of 2048 taps.
TMatchProfile ScaleProfile(double amp, double gain = 1.0) {
  TMatchProfile p;
  p.MidFIR.assign(FIR_TAPS, 0.0);
  p.SideFIR.assign(FIR_TAPS, 0.0);
  p.MidFIR[2048] = p.SideFIR[2048] = amp;
  p.LevelGain = gain;
  p.Correction = 1;
  p.ReferenceScale = 1;
  return p;
}

struct RemasterFixture : ::testing::Test {
  void SetUp() override {
    src.reset(New<TIndexOsc>());
    stage.reset(New<Tmodosc_Remaster>());
    stage->SetSource(src.get());
  }
  TStereoSoundSample Out(Int64 t) {
    TStereoSoundSample s;
    stage->o(mtGetSample, s, t);
    return s;
  }
  TOwned<TIndexOsc> src;
  TOwned<Tmodosc_Remaster> stage;
};

TEST_F(RemasterFixture, BypassWithoutAProfileOrWhenDisabled) {
  EXPECT_EQ(stage->Latency, 2414);
  stage->Enabled = true;  // but no profile
  for (Int64 t = 100; t < 400; t++) EXPECT_EQ(Out(t), TIndexOsc::At(t));
  stage->Enabled = false;
  stage->SubmitProfile(ScaleProfile(0.5));
  for (Int64 t = 400; t < 700; t++) EXPECT_EQ(Out(t), TIndexOsc::At(t));
  EXPECT_EQ(stage->LastIndex, -1);
  EXPECT_EQ(stage->Restarts, 0);
}

TEST_F(RemasterFixture, EnablingPrimesAndFadesInThenAJumpPrimesWithoutAFade) {
  stage->SubmitProfile(ScaleProfile(0.5));
  stage->Enabled = true;
  for (Int64 i = 0; i <= 2100; i++) {
    const Int64 t = 5000 + i;
    const TStereoSoundSample s = Out(t), dry = TIndexOsc::At(t);
    const double m = i >= 2048 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * double(i) / 2048);
    if (i == 0) {
      EXPECT_EQ(s, dry);  // entirely dry
    }
    ASSERT_NEAR(s.Left, dry.Left * (1 - m) + 0.5 * dry.Left * m, 1e-6) << i;
    ASSERT_NEAR(s.Right, dry.Right * (1 - m) + 0.5 * dry.Right * m, 1e-6) << i;
  }
  EXPECT_EQ(stage->FadeState, rfWet);
  EXPECT_EQ(stage->Restarts, 1);
  // A repeated index is answered from the last output without reading the source.
  const long reads = src->Reads;
  const TStereoSoundSample again = Out(7100);
  EXPECT_EQ(src->Reads, reads);
  EXPECT_NEAR(again.Left, 0.5 * TIndexOsc::At(7100).Left, 1e-6);
  // Jump: primed again, already mastered at the new index.
  for (Int64 t = 500000; t < 500010; t++) {
    const TStereoSoundSample s = Out(t);
    EXPECT_NEAR(s.Left, 0.5 * TIndexOsc::At(t).Left, 1e-6) << t;
  }
  EXPECT_EQ(stage->Restarts, 2);
  EXPECT_EQ(stage->FadeState, rfWet);
}

TEST_F(RemasterFixture, RepositioningTheDecksStreamPrimesAgain) {
  TOwned<TSoundStreamOscillator> deckStream(New<TSoundStreamOscillator>());  // only watched
  stage->StreamSource = deckStream.get();
  stage->SubmitProfile(ScaleProfile(0.5));
  stage->Enabled = true;
  for (Int64 t = 0; t < 3000; t++) Out(t);
  EXPECT_EQ(stage->Restarts, 1);
  deckStream->SetStartAt(44100);  // a seek of the deck: the frame indices run on unchanged
  const TStereoSoundSample s = Out(3000);
  EXPECT_EQ(stage->Restarts, 2);
  EXPECT_NEAR(s.Left, 0.5 * TIndexOsc::At(3000).Left, 1e-6);
  Out(3001);
  EXPECT_EQ(stage->Restarts, 2);
}

TEST_F(RemasterFixture, SwitchingOffMidFadeReversesFromThePositionReached) {
  stage->SubmitProfile(ScaleProfile(0.5));
  stage->Enabled = true;
  Int64 t = 0;
  for (; t < 1024; t++) Out(t);
  EXPECT_EQ(stage->FadePos, 1024);
  stage->Enabled = false;
  int frames = 0;
  while (stage->FadeState != rfDry && frames < 5000) {
    Out(t++);
    frames++;
  }
  EXPECT_EQ(frames, 1024);
  EXPECT_EQ(Out(t), TIndexOsc::At(t));
  EXPECT_EQ(stage->LastIndex, -1);
}

TEST_F(RemasterFixture, OnlyTheLastOfThreeSubmissionsIsInstalled) {
  for (double g : {1.0, 1.1, 1.2}) stage->SubmitProfile(ScaleProfile(0.5, g));
  stage->Enabled = true;
  Out(0);
  EXPECT_DOUBLE_EQ(stage->Renderer->TargetGain, 1.2);
  // A later profile is swapped in by the audio thread; the replaced one is freed by the next
  // submission (leaks would show under the sanitizer).
  stage->SubmitProfile(ScaleProfile(0.5, 0.9));
  for (Int64 t = 1; t < 2000; t++) Out(t);
  EXPECT_DOUBLE_EQ(stage->Renderer->TargetGain, 0.9);
  stage->SubmitProfile(ScaleProfile(0.5, 0.8));
  for (Int64 t = 2000; t < 4000; t++) Out(t);
  EXPECT_DOUBLE_EQ(stage->Renderer->TargetGain, 0.8);
}

TEST_F(RemasterFixture, PeakMetersFollowTheLeftChannel) {
  src->LeftOnly = true;
  for (Int64 t = 0; t < 10; t++) Out(t);
  Single in = 0, out = 0;
  stage->TakePeaks(in, out);
  EXPECT_EQ(in, 1.0f);
  EXPECT_EQ(out, 1.0f);
  src->LeftOnly = false;
  src->RightOnly = true;
  for (Int64 t = 10; t < 20; t++) Out(t);
  stage->TakePeaks(in, out);
  EXPECT_EQ(in, 0.0f);
  EXPECT_EQ(out, 0.0f);
}

TEST_F(RemasterFixture, TheAudioThreadNeverAllocates) {
  stage->SubmitProfile(ScaleProfile(0.5));
  stage->Enabled = true;
  Int64 t = 0;
  auto render = [&](int frames) {
    gCounting = true;
    for (int i = 0; i < frames; i++) Out(t++);
    gCounting = false;
  };
  gCounting = true;  // the hook sees allocations at all
  std::unique_ptr<int> probe(new int(1));
  gCounting = false;
  ASSERT_EQ(gAllocations.exchange(0), 1);
  render(3000);  // priming, fade-in, blocks
  stage->SubmitProfile(ScaleProfile(0.7));
  render(3000);  // hand-over and swap
  t = 900000;
  render(600);  // jump: priming again
  stage->Enabled = false;
  render(3000);  // fade-out
  EXPECT_EQ(gAllocations, 0);
}

}  // namespace
}  // namespace zp
