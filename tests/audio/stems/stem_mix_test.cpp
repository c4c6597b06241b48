// Stem sources following the deck, the mix stage's crossfades and muting, the meter envelope and the
// alignment measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/stems/stem_mix.h"
#include "audio/stems/stems_test_util.h"
#include "audio/test_oscillators.h"

namespace zp {
namespace {

using test::IndexFrame;
using test::IndexValue;
using test::MakeStereoWav;
using test::PlayingDeck;

TEST(StemSource, FollowsTheDeckWithOffsetsEndsAndRates) {
  const UnicodeString deckFile = MakeStereoWav(2000, [](Int64) { return std::pair{1000, 1000}; });
  const UnicodeString stem = MakeStereoWav(1000, IndexFrame);
  const UnicodeString stem48 = MakeStereoWav(2400, IndexFrame, 48000);
  struct TCase {
    const char* what;
    UnicodeString file;
    double offset;
    Int64 time;
    double expectedFrame;  // < 0: silence
  } cases[] = {
      {"in step", stem, 0, 300, 300},
      {"positive offset skips the first frames", stem, 25, 300, 325},
      {"negative offset is silent before the start", stem, -25, 20, -1},
      {"negative offset plays once the mapped position reaches 0", stem, -25, 125, 100},
      {"last played frame", stem, 0, 997, 997},
      {"silent from two frames before the end", stem, 0, 998, -1},
      {"past the end", stem, 0, 1500, -1},
      {"48 kHz stem on a 44.1 kHz deck", stem48, 0, 441, 480},
      {"48 kHz stem later in the track", stem48, 0, 1764, 1920},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto deck = PlayingDeck(deckFile);
    TOwned<TStemSource> src(TStemSource::CreateFor(deck.get(), c.file));
    src->Offset = c.offset;
    TStereoSoundSample s{9, 9};
    src->o(mtGetSample, s, c.time);
    if (c.expectedFrame < 0) {
      EXPECT_EQ(s, Silence());
    } else {
      EXPECT_NEAR(s.Left, IndexValue(c.expectedFrame), 1e-6);
      EXPECT_NEAR(s.Right, -IndexValue(c.expectedFrame), 1e-6);
    }
  }
}

TEST(StemSource, SilentWhileTheDeckIsPausedAndScaledByGain) {
  const UnicodeString deckFile = MakeStereoWav(2000, [](Int64) { return std::pair{1000, 1000}; });
  auto deck = PlayingDeck(deckFile);
  TOwned<TStemSource> src(TStemSource::CreateFor(deck.get(), MakeStereoWav(1000, IndexFrame)));
  TStereoSoundSample s;
  src->Gain = 0.5f;
  src->o(mtGetSample, s, 400);
  EXPECT_NEAR(s.Left, IndexValue(200), 1e-6);
  EXPECT_FALSE(src->IsIdle());
  deck->Pause();
  src->o(mtGetSample, s, 401);
  EXPECT_EQ(s, Silence());
  EXPECT_TRUE(src->IsIdle());
}

// A deck-audio source of a constant level.
class TConstOsc : public TOscillatorObject {
  ZP_CLASS(TConstOsc, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64) override {
    if (mt == mtGetSample) ss = {Value, Value};
  }
  Single Value = 0.8f;
};

struct TMixFixture : ::testing::Test {
  void SetUp() override {
    deckFile = MakeStereoWav(20000, [](Int64) { return std::pair{1000, 1000}; });
    deck = PlayingDeck(deckFile);
    const UnicodeString stemFile = MakeStereoWav(20000, [](Int64) { return std::pair{3276, 3276}; });
    for (int i = 0; i < STEM_COUNT; ++i)
      channels.emplace_back(TStemChannel::Create(UnicodeString(STEM_NAMES[static_cast<size_t>(i)]),
                                                 TStemSource::CreateFor(deck.get(), stemFile)));
    audio.reset(New<TConstOsc>());
    mix.reset(New<Tmodosc_StemMix>());
    audio->AddModifier(mix.get(), false);
    TStemChannelRefs refs;
    for (auto& c : channels) refs.push_back(c.get());
    mix->SetChannels(refs);
  }
  void TearDown() override { audio->RemoveModifier(mix.get()); }
  Single Render(Int64 t) {
    TStereoSoundSample s;
    audio->oo(mtGetSample, s, t, false);
    return s.Left;
  }
  UnicodeString deckFile;
  TOwned<TSoundStreamOscillator> deck;
  TStemChannels channels;
  TOwned<TConstOsc> audio;
  TOwned<Tmodosc_StemMix> mix;
  static constexpr double kStem = 3276.0 / 32767.0;
};

TEST_F(TMixFixture, DisengagedPassesTheDeckAudio) {
  EXPECT_FLOAT_EQ(Render(10), 0.8f);
}

TEST_F(TMixFixture, EngagingAndReleasingFadeOverExactly2205Samples) {
  mix->Engaged = true;
  const double sum = 4 * kStem;
  Int64 t = 100;
  for (int k = 1; k < 2205; ++k) ASSERT_NE(Render(t++), static_cast<Single>(sum)) << k;
  EXPECT_NEAR(Render(t++), sum, 1e-6);
  EXPECT_NEAR(Render(t++), sum, 1e-6);
  mix->Engaged = false;
  for (int k = 1; k < 2205; ++k) {
    const Single v = Render(t++);
    ASSERT_GT(v, static_cast<Single>(sum)) << k;
    ASSERT_LT(v, 0.8f) << k;
  }
  EXPECT_FLOAT_EQ(Render(t++), 0.8f);
  // Halfway through a fade the two signals are mixed in equal parts.
  mix->Engaged = true;
  Single half = 0;
  for (int k = 0; k < 1102; ++k) half = Render(t++);
  EXPECT_NEAR(half, 0.8 * (1 - 1102.0 / 2205) + sum * 1102.0 / 2205, 1e-5);
}

TEST_F(TMixFixture, EmptyChannelsDropToDeckAudioAtOnce) {
  mix->Engaged = true;
  for (int t = 0; t < 3000; ++t) Render(t);
  mix->SetChannels({});
  EXPECT_FLOAT_EQ(Render(3000), 0.8f);
  EXPECT_EQ(mix->Mix, 0.0f);
}

TEST_F(TMixFixture, LevelsScaleAndAllMutedIsSilence) {
  mix->Engaged = true;
  for (int t = 0; t < 2205; ++t) Render(t);
  channels[0]->Level = 0.5f;
  channels[1]->Level = 0.0f;
  EXPECT_NEAR(Render(3000), 2.5 * kStem, 1e-6);
  for (auto& c : channels) c->Level = 0.0f;
  EXPECT_EQ(Render(3001), 0.0f);
}

TEST_F(TMixFixture, EqualiserFlatFlagFollowsTheBandsAtTheNextWindow) {
  EXPECT_TRUE(channels[2]->EqualiserFlat);
  channels[2]->Equaliser->GetHolding()->SetBands(3, 0.5f);
  EXPECT_FALSE(channels[2]->EQFlat());
  TStereoSoundSample s;
  audio->oo(mtBeginWindow, s, 0, false);
  EXPECT_FALSE(channels[2]->EqualiserFlat);
  EXPECT_TRUE(channels[1]->EqualiserFlat);
}

TEST(StemChannel, FreeingRestoresTheLiveCount) {
  const LongInt before = LiveStemChannels.load();
  {
    auto deck = PlayingDeck(MakeStereoWav(100, IndexFrame));
    TOwned<TStemChannel> c(
        TStemChannel::Create(u"vocals", TStemSource::CreateFor(deck.get(), MakeStereoWav(100, IndexFrame))));
    EXPECT_EQ(LiveStemChannels.load(), before + 1);
    EXPECT_EQ(c->Source->GetModifierCount(), 1);
  }
  EXPECT_EQ(LiveStemChannels.load(), before);
}

TEST(StemChannel, PeakBetweenLooksAtMost65ValuesAndScalesByLevel) {
  TOwned<TStemChannel> c(TStemChannel::Create(u"drums", nullptr));
  struct TCase {
    double t0, t1;
    Single level;
    std::vector<std::pair<int, Single>> marks;
    Single expected;
  } cases[] = {
      {1.0, 2.5, 1.0f, {{185, 0.9f}, {186, 0.4f}}, 0.4f},  // 186..250, not 100..250
      {1.0, 2.5, 1.0f, {{250, 0.3f}, {251, 0.9f}}, 0.3f},
      {2.0, 2.5, 1.0f, {{199, 0.9f}, {200, 0.2f}}, 0.2f},
      {2.0, 2.5, 0.5f, {{220, 0.8f}}, 0.4f},
      {2.0, 2.5, 0.0f, {{220, 0.8f}}, 0.0f},               // muted
      {2.5, 2.0, 1.0f, {{250, 0.7f}, {200, 0.9f}}, 0.9f},  // reversed: just the value at t1
      {-1.0, 0.05, 1.0f, {{0, 0.6f}, {5, 0.1f}}, 0.6f},
      {2.9, 3.5, 1.0f, {{299, 0.5f}}, 0.5f},   // clipped to the envelope's end
      {9.0, 12.0, 1.0f, {{299, 0.5f}}, 0.0f},  // the 65 values lie wholly past the end
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.t0);
    c->Envelope.assign(300, 0.0f);
    for (auto [i, v] : k.marks) c->Envelope[static_cast<size_t>(i)] = v;
    c->Level = k.level;
    EXPECT_FLOAT_EQ(c->PeakBetween(k.t0, k.t1), k.expected);
  }
  c->Envelope.clear();
  EXPECT_EQ(c->PeakBetween(0, 1), 0.0f);
}

TEST(StemChannel, EnvelopeHoldsTheTenMillisecondPeaksInDeckTime) {
  // 1 s at 44.1 kHz: silence except a peak of 16383 at frame 22050 (0.50 s) and 8191 at frame 4410.
  const UnicodeString f = MakeStereoWav(44100, [](Int64 i) {
    if (i == 22050) return std::pair{-16383, 100};
    if (i == 4410) return std::pair{0, 8191};
    return std::pair{0, 0};
  });
  auto deck = PlayingDeck(f);
  TOwned<TStemChannel> c(TStemChannel::Create(u"bass", TStemSource::CreateFor(deck.get(), f)));
  c->BuildEnvelope();
  ASSERT_EQ(c->Envelope.size(), 102u);
  EXPECT_NEAR(c->Envelope[50], 0.5, 1e-4);
  EXPECT_NEAR(c->Envelope[10], 0.25, 1e-4);
  EXPECT_EQ(c->Envelope[49], 0.0f);
  // An offset of 441 stem frames moves every peak 10 ms earlier in deck time; the gain scales it.
  c->Source->Offset = 441;
  c->Source->Gain = 2.0f;
  c->BuildEnvelope();
  EXPECT_NEAR(c->Envelope[49], 1.0, 2e-4);
  EXPECT_NEAR(c->Envelope[9], 0.5, 2e-4);
  EXPECT_EQ(c->Envelope[50], 0.0f);
}

TEST(StemChannel, EnvelopeOfADecodedStemEqualsTheFrameByFrameOne) {
  // The same frames once as a WAV (read frame by frame) and once decoded into memory (read by runs).
  // The left channel grows louder with every frame, so a run that ends a frame early or late changes
  // a value; the right channel is uneven, and a silent stretch must stay silent.
  const auto frame = [](Int64 i) {
    if (i >= 9000 && i < 9700) return std::pair{0, 0};
    const int ramp = static_cast<int>(i * 32767 / 22049);
    const int uneven = (static_cast<int>((i * 7919) % 32768) - 16384) / 3;
    return std::pair{i % 2 ? -ramp : ramp, uneven};
  };
  const UnicodeString wav = MakeStereoWav(22050, frame);
  const UnicodeString decoded = MakeStereoWav(22050, frame, 44100, ".mp3");
  auto deck = PlayingDeck(wav);
  TOwned<TStemChannel> byFrame(TStemChannel::Create(u"drums", TStemSource::CreateFor(deck.get(), wav)));
  TOwned<TStemChannel> byRun(TStemChannel::Create(u"drums", TStemSource::CreateFor(deck.get(), decoded)));
  ASSERT_TRUE(byRun->Source->Stream->Decoded);
  ASSERT_FALSE(byFrame->Source->Stream->Decoded);
  const struct {
    double offset;
    Single gain;
  } cases[] = {{0, 1.0f}, {441.5, 0.7f}, {-1000.25, 2.5f}, {30000, 1.0f}, {-30000, 1.0f}, {17, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    for (TStemChannel* ch : {byFrame.get(), byRun.get()}) {
      ch->Source->Offset = c.offset;
      ch->Source->Gain = c.gain;
      ch->BuildEnvelope();
    }
    EXPECT_EQ(byRun->Envelope, byFrame->Envelope);
    // Offsets past either end leave nothing to meter; the others must meter something.
    if (c.gain > 0 && std::fabs(c.offset) < 22050) {
      EXPECT_GT(*std::max_element(byRun->Envelope.begin(), byRun->Envelope.end()), 0.0f);
    }
  }
}

// Music-like material long enough for the measurement: noise smoothed over 24 frames, so that the
// coarse search at every 8th lag still sees the correlation peak.
std::vector<int> Noise(Int64 n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-12000, 12000);
  std::vector<int> raw(static_cast<size_t>(n) + 24), v(static_cast<size_t>(n));
  for (auto& x : raw) x = d(rng);
  for (size_t i = 0; i < v.size(); ++i) {
    long sum = 0;
    for (size_t k = 0; k < 24; ++k) sum += raw[i + k];
    v[i] = static_cast<int>(sum / 8);
  }
  return v;
}

TEST(StemAlignment, FindsTheLagAndGainOfDelayedStems) {
  const Int64 n = 0x60000 + 1000;
  const std::vector<int> ref = Noise(n);
  auto at = [&](Int64 i) { return i >= 0 && i < n ? ref[static_cast<size_t>(i)] : 0; };
  TSoundStream reference(MakeStereoWav(n, [&](Int64 i) { return std::pair{at(i), at(i)}; }), 64);
  // Two stems that together are the reference delayed by 100 frames at half level.
  TSoundStream a(MakeStereoWav(n, [&](Int64 i) { return std::pair{at(i - 100) / 4, at(i - 100) / 4}; }), 64);
  TSoundStream b(MakeStereoWav(n, [&](Int64 i) { return std::pair{at(i - 100) / 4, at(i - 100) / 4}; }), 64);
  double lag = -1, gain = -1, match = -1;
  MeasureStemAlignment(&reference, {&a, &b}, lag, gain, match, 1.0);
  EXPECT_EQ(lag, 100);
  EXPECT_NEAR(gain, 2.0, 0.01);
  EXPECT_NEAR(match, 1.0, 0.001);
}

TEST(StemAlignment, ShortOrMissingInputsGiveTheNeutralAnswer) {
  TSoundStream shortRef(MakeStereoWav(393215, [](Int64 i) { return std::pair{int(i % 300), 0}; }), 64);
  TSoundStream stem(MakeStereoWav(1000, IndexFrame), 64);
  double lag = 5, gain = 5, match = 5;
  MeasureStemAlignment(&shortRef, {&stem}, lag, gain, match, 1.0);
  EXPECT_EQ(lag, 0);
  EXPECT_EQ(gain, 1);
  EXPECT_EQ(match, 0);
  lag = gain = match = 5;
  MeasureStemAlignment(nullptr, {&stem}, lag, gain, match, 1.0);
  EXPECT_EQ(gain, 1);
  lag = gain = match = 5;
  MeasureStemAlignment(&shortRef, {}, lag, gain, match, 1.0);
  EXPECT_EQ(match, 0);
}

}  // namespace
}  // namespace zp
