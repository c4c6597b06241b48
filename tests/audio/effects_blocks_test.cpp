#include <gtest/gtest.h>

#include <vector>

#include "audio/effects/block_modifier.h"
#include "audio/effects/fade_gain.h"
#include "audio_test_util.h"
#include "effects_test_util.h"
#include "support/test_env.h"
#include "test_oscillators.h"

namespace zp {
namespace {

template <class T>
struct Freer {
  void operator()(T* p) const {
    if (p) p->Free();
  }
};
template <class T>
using Own = std::unique_ptr<T, Freer<T>>;

struct BlockFixture : ::testing::Test {
  Own<test::TRampOsc> src{New<test::TRampOsc>()};
  Own<TComplexSoundModifierOscillator> m{New<TComplexSoundModifierOscillator>()};
  void SetUp() override { m->SetSource(src.get()); }
  void TearDown() override { m->SetSource(nullptr); }
  TStereoSoundSample At(Int64 t) {
    TStereoSoundSample s;
    m->o(mtGetSample, s, t);
    return s;
  }
};

TEST_F(BlockFixture, GridBasesAndNegativeBlocksRefused) {
  EXPECT_EQ(m->BufferSize, 4096);
  EXPECT_EQ(m->OverSamples, 2);
  EXPECT_EQ(m->GetBufferBase(5000, 0), 4096);
  EXPECT_EQ(m->GetBufferBase(5000, 1), 2048);
  EXPECT_FALSE(m->SetupNewBuffer(1000, 1));  // base -2048
  At(5000);
  EXPECT_GE(m->IndexOfBuffer(5000, 0), 0);
  EXPECT_GE(m->IndexOfBuffer(5000, 1), 0);
  EXPECT_EQ(m->Buffers[m->IndexOfBuffer(5000, 0)]->Start, 4096);
  // A frame in the first half block has only its grid-0 block.
  At(100);
  EXPECT_EQ(m->IndexOfBuffer(100, 1), -1);
}

TEST_F(BlockFixture, PooledBlockCostsNothingAndKeepsOrder) {
  At(5000);
  const int calls = src->Calls;
  const auto order = m->Buffers;
  At(5001);
  m->NeedBuffer(5002, 0);
  m->NeedBuffer(5002, 1);
  EXPECT_EQ(src->Calls, calls);
  EXPECT_EQ(m->Buffers, order);
  // Each source frame of 2048..8191 was rendered once although two blocks cover most of them.
  EXPECT_EQ(calls, 6144);
}

TEST_F(BlockFixture, OldBlocksAreRecycledAndFetchedAgain) {
  At(5000);
  const POscBufferInfo first = m->Buffers[m->IndexOfBuffer(5000, 0)];
  for (Int64 k = 1; k <= 64; ++k) At(5000 + k * 2048);
  EXPECT_EQ(m->IndexOfBuffer(5000, 0), -1);
  EXPECT_GE(m->IndexOfAnyBuffer(first), 0);  // the record itself is still in the pool
  const int before = src->Calls;
  const auto s = At(5000);
  EXPECT_GT(src->Calls, before);
  EXPECT_NEAR(s.Left, 5.0, 1e-5);
}

TEST_F(BlockFixture, PrimaryAndSecondaryMoves) {
  const auto order = m->Buffers;
  m->SetNewPrimaryBuffer(3);
  EXPECT_EQ(m->Buffers[0], order[3]);
  EXPECT_EQ(m->Buffers[1], order[0]);
  EXPECT_EQ(m->Buffers[3], order[2]);
  m->SetNewSecondaryBuffer(5);
  EXPECT_EQ(m->Buffers[1], order[5]);
  EXPECT_EQ(m->Buffers[0], order[3]);
  EXPECT_EQ(m->Buffers[2], order[0]);
}

TEST_F(BlockFixture, OverlapWeightsFollowTheBell) {
  EXPECT_FLOAT_EQ(m->GetOverSampleWeight(2048), 1.0f);
  EXPECT_FLOAT_EQ(m->GetOverSampleWeight(0), 0.0f);
  EXPECT_NEAR(m->GetOverSampleWeight(1024), 0.917, 1e-3);
  EXPECT_NEAR(m->GetOverSampleWeight(4096), 0.0981, 1e-3);  // outside the table: computed
}

// Scales every block it processes by Gain, so each output frame is Gain times the source frame.
class TScaleBlocks : public TComplexSoundModifierOscillator {
  ZP_CLASS(TScaleBlocks, TComplexSoundModifierOscillator)
 public:
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override {
    TComplexSoundModifierOscillator::Buffer_Process_Sync(b, previous);
    for (int ch = 0; ch < 2; ++ch)
      for (auto& c : b->Spatial[static_cast<size_t>(ch)]) c.Re *= Gain;
  }
  Single Gain = 1.0f;
};

// Frames after the first are mixed from the blocks found for an earlier frame of the same span; a
// change of the pool (blocks emptied for new settings, a new block size) must send the next frame
// back to the pool, and a run of frames must equal the frames read one by one.
TEST(BlockModifier, FramesFollowPoolChangesAndRunsMatchSingleFrames) {
  Own<test::TRampOsc> src(New<test::TRampOsc>());
  Own<TScaleBlocks> m(New<TScaleBlocks>());
  m->SetSource(src.get());
  auto at = [&](Int64 t) {
    TStereoSoundSample s;
    m->o(mtGetSample, s, t);
    return s;
  };
  auto expectScaled = [&](Int64 t, Single g, const char* step) {
    const TStereoSoundSample s = at(t);
    EXPECT_NEAR(s.Left, g * static_cast<Single>(t) / 1000.0f, 1e-3) << step << " t=" << t;
    EXPECT_NEAR(s.Right, -g * static_cast<Single>(t) / 1000.0f, 1e-3) << step << " t=" << t;
  };
  m->Gain = 2.0f;
  for (Int64 t = 5000; t < 5010; ++t) expectScaled(t, 2.0f, "first blocks");
  // New settings take effect once the blocks are emptied, as the band analysis does between bands.
  m->Gain = 3.0f;
  for (auto* b : m->Buffers) b->Reuse();
  expectScaled(5010, 3.0f, "blocks emptied");
  m->SetBufferSize(1024);
  m->Gain = 0.5f;
  for (const Int64 t : {5011, 5200, 6200}) expectScaled(t, 0.5f, "new block size");

  // A run across hop seams and from before the second grid starts equals the frames one by one.
  for (const Int64 first : {Int64{0}, Int64{3000}, Int64{40000}}) {
    Own<TScaleBlocks> single(New<TScaleBlocks>());
    single->SetBufferSize(1024);
    single->Gain = 0.5f;
    single->SetSource(src.get());
    std::vector<TStereoSoundSample> run(5000);
    m->RenderFrames(first, static_cast<NativeInt>(run.size()), run.data());
    for (size_t i = 0; i < run.size(); ++i) {
      TStereoSoundSample s;
      single->o(mtGetSample, s, first + static_cast<Int64>(i));
      ASSERT_EQ(s.Left, run[i].Left) << "first=" << first << " i=" << i;
      ASSERT_EQ(s.Right, run[i].Right) << "first=" << first << " i=" << i;
    }
    single->SetSource(nullptr);
  }
  m->SetSource(nullptr);
}

TEST(BlockModifier, ConstantSourceStaysConstantAcrossSeams) {
  Own<test::TMultiSineOsc> src{New<test::TMultiSineOsc>()};
  src->Constant = 0.3;
  Own<TComplexSoundModifierOscillator> m{New<TComplexSoundModifierOscillator>()};
  m->SetSource(src.get());
  TStereoSoundSample s;
  for (Int64 t : {0LL, 1LL, 2047LL, 2048LL, 2049LL, 4095LL, 4096LL, 6143LL, 6144LL, 100000LL}) {
    m->o(mtGetSample, s, t);
    EXPECT_NEAR(s.Left, 0.3, 1e-6) << t;
  }
  m->SetSource(nullptr);
}

TEST(BlockModifier, NullOutputsItsSourceExactly) {
  Own<test::TMultiSineOsc> host{New<test::TMultiSineOsc>()};
  host->Tones = {{441, 0.4}, {3000, 0.2}};
  auto* null = New<Tmodosc_Null>();
  host->AddModifier(null, true);
  TStereoSoundSample a, b;
  for (Int64 t = 3000; t < 9000; t += 37) {
    host->oo(mtGetSample, a, t, false);
    host->o(mtGetSample, b, t);
    EXPECT_EQ(a, b) << t;
  }
  EXPECT_GE(null->IndexOfBuffer(8000, 0), 0);  // the block machinery ran
}

TEST(BlockModifier, MissingSourceWarnsOnceAndStaysSilent) {
  test::TLogCapture log;
  Own<TComplexSoundModifierOscillator> m{New<TComplexSoundModifierOscillator>()};
  TStereoSoundSample s;
  m->o(mtGetSample, s, 5000);
  m->o(mtGetSample, s, 50000);
  EXPECT_EQ(s.Left, 0.0f);
  int warnings = 0;
  for (const auto& l : log.Lines8())
    if (l.find("Buffer_FetchForward: source=nil. class=TComplexSoundModifierOscillator") != std::string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

// --- fader and gain ---------------------------------------------------------------------------------

struct FadeFixture : ::testing::Test {
  Own<test::TMultiSineOsc> src{New<test::TMultiSineOsc>()};
  Own<Tmodosc_Fade> f{New<Tmodosc_Fade>()};
  void SetUp() override {
    src->Constant = 1.0;
    f->SetSource(src.get());
  }
  void TearDown() override { f->SetSource(nullptr); }
  Single At(Int64 t) {
    TStereoSoundSample s;
    f->o(mtGetSample, s, t);
    return s.Left;
  }
};

TEST_F(FadeFixture, ShortestFadeTakes441Frames) {
  const Int64 t0 = 1000;
  EXPECT_EQ(At(t0 - 1), 1.0f);
  f->FadeNow(0, 0, fdOut);
  EXPECT_EQ(At(t0), 1.0f);
  EXPECT_EQ(f->GetFStart(), t0);
  EXPECT_EQ(f->GetFEnd(), t0 + 441);
  for (Int64 t = t0 + 1; t < t0 + 220; ++t) At(t);
  EXPECT_NEAR(At(t0 + 220), 1.0 - 220.0 / 441.0, 1e-6);
  for (Int64 t = t0 + 221; t < t0 + 441; ++t) At(t);
  EXPECT_EQ(At(t0 + 441), 0.0f);
  EXPECT_FALSE(f->GetFading());
  EXPECT_EQ(At(t0 + 5000), 0.0f);
}

TEST_F(FadeFixture, DelayedFadeInHoldsThenRisesLinearly) {
  f->FadeNow(0, 0, 0.2f);
  for (Int64 t = 0; t <= 500; ++t) At(t);
  ASSERT_FLOAT_EQ(f->GetFCur(), 0.2f);
  const Int64 t0 = 1000;
  f->FadeNow(1.0f, 2.0f, fdIn);
  struct Case {
    Int64 dt;
    double level;
  } cases[] = {{0, 0.2},
               {44099, 0.2},
               {44100, 0.2},
               {44100 + 44100, 0.2 + 0.8 * 0.5},
               {132299, 0.2 + 0.8 * 88199.0 / 88200},
               {132300, 1.0}};
  Int64 t = t0;
  for (const auto& c : cases) {
    for (; t < t0 + c.dt; ++t) At(t);
    EXPECT_NEAR(At(t), c.level, 1e-5) << c.dt;
    ++t;
  }
}

TEST_F(FadeFixture, HistoryAnswersWhatWasAudible) {
  EXPECT_EQ(f->FaderAt(5), 1.0f);  // nothing recorded yet
  for (Int64 t = 1; t <= 1000; ++t) At(t);
  f->FadeNow(0, 0, 0.5f);
  for (Int64 t = 1001; t <= 3000; ++t) At(t);
  // Entries every 128 frames from t = 1: 1, 129, ... 897, 1025 (mid-fade), ...
  EXPECT_EQ(f->FaderAt(900), 1.0f);
  EXPECT_NEAR(f->FaderAt(1100), 1.0 - 0.5 * 24.0 / 441.0, 1e-6);  // the entry at 1025
  EXPECT_EQ(f->FaderAt(2999), 0.5f);
  EXPECT_EQ(f->FaderAt(0), 0.5f);  // before every entry: the current level
  // A jump back in time records at once.
  At(100);
  EXPECT_EQ(f->FaderAt(100), 0.5f);
}

TEST(Gain, DoublesWithoutClipping) {
  Own<test::TMultiSineOsc> src{New<test::TMultiSineOsc>()};
  src->Constant = 0.75;
  src->RightScale = -1;
  Own<TModosc_Gain> g{New<TModosc_Gain>()};
  g->SetSource(src.get());
  TStereoSoundSample s;
  g->o(mtGetSample, s, 10);
  EXPECT_EQ(s.Left, 0.75f);
  g->gain = 2.0f;
  g->o(mtGetSample, s, 10);
  EXPECT_EQ(s.Left, 1.5f);
  EXPECT_EQ(s.Right, -1.5f);
  g->SetSource(nullptr);
}

TEST(Fade, SidechainByte) {
  Own<Tmodosc_Fade> f{New<Tmodosc_Fade>()};
  f->SetSidechainVol(0.5f);
  EXPECT_EQ(f->GetSidechainVolByte(), 128);  // 127.5 rounds to even
}

}  // namespace
}  // namespace zp
