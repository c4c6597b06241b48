#include <gtest/gtest.h>

#include "audio/effects/equalisers.h"
#include "effects_test_util.h"
#include "support/test_env.h"

#include <cmath>
#include <complex>
#include <vector>

namespace zp {
namespace {

// Tones on the bin centres of a 4096-point block (k x 44100 / 4096 Hz): every block holds whole
// periods, so the measured amplitudes are exact apart from rounding.
constexpr double Bin(int k) {
  return k * 44100.0 / 4096.0;
}

struct EQFixture : ::testing::Test {
  test::TMultiSineOsc* host = New<test::TMultiSineOsc>();
  void TearDown() override { host->Free(); }
  template <class T>
  T* Add() {
    auto* m = New<T>();
    host->AddModifier(m, true);
    return m;
  }
};

TEST_F(EQFixture, BandOfFollowsCrossovers) {
  auto* eq = Add<Tmodosc_MultiBandEQ>();
  struct {
    int bin;
    NativeInt band;
  } cases[] = {{0, 0}, {11, 0}, {12, 1}, {46, 1}, {47, 2}, {371, 2}, {372, 3}, {2048, 3}};
  for (const auto& c : cases) EXPECT_EQ(eq->BandOf(static_cast<Single>(Bin(c.bin))), c.band) << c.bin;
  EXPECT_NEAR(eq->GetNormalisedCrossover(0), 125.0 / 22050.0, 1e-7);
}

// Every bin and its mirror get the gain of the band its frequency falls in, also for crossovers on a
// bin's own frequency, crossovers out of order, beyond the block and not a number.
TEST_F(EQFixture, EveryBinTakesTheGainOfItsBand) {
  auto* eq = Add<Tmodosc_MultiBandEQ>();
  constexpr NativeInt n = 4096;
  const auto binHz = [](NativeInt i) { return static_cast<Single>(i) * 44100.0f / static_cast<Single>(n); };
  struct TCase {
    const char* Name;
    std::vector<Single> Cross;
  };
  const TCase cases[] = {
      {"on bin frequencies", {binHz(12), binHz(47), binHz(372)}},
      {"between bins", {125.0f, 500.0f, 4000.0f}},
      {"out of order", {4000.0f, 500.0f, 9000.0f}},
      {"below zero and past the top", {-5.0f, 30000.0f, 40000.0f}},
      {"not a number", {250.0f, std::nanf(""), 4000.0f}},
  };
  TOscBufferInfo b;
  b.Init();
  b.AllocateBuffers(n);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    eq->SetBandCount(4);
    for (NativeInt j = 0; j < 4; ++j) eq->SetBands(j, static_cast<Single>(j + 2));
    for (size_t j = 0; j < c.Cross.size(); ++j) eq->SetCrossovers(static_cast<NativeInt>(j), c.Cross[j]);
    std::fill(b.Frequency[0].begin(), b.Frequency[0].end(), TComplex{1.0f, -1.0f});
    eq->DoEQ(&b, 0);
    for (NativeInt i = 0; i <= n / 2; ++i) {
      const Single g = eq->GetBands(eq->BandOf(binHz(i)));
      ASSERT_EQ(b.Frequency[0][static_cast<size_t>(i)].Re, g) << i;
      ASSERT_EQ(b.Frequency[0][static_cast<size_t>(i)].Im, -g) << i;
      ASSERT_EQ(b.Frequency[0][static_cast<size_t>((n - i) % n)].Re, g) << i;
    }
  }
  b.FreeBuffers();
}

TEST_F(EQFixture, BandAtZeroSilencesItsRange) {
  host->Tones = {{Bin(5), 0.2}, {Bin(30), 0.2}, {Bin(100), 0.2}, {Bin(300), 0.2}, {Bin(600), 0.2}};
  auto* eq = Add<Tmodosc_MultiBandEQ>();
  eq->SetBands(2, 0.0f);
  const auto out = test::RenderLeft(host, 20000, 4096);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(5)), 0.2, 1e-4);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(30)), 0.2, 1e-4);
  EXPECT_LT(test::ToneAmplitude(out, Bin(100)), 1e-4);
  EXPECT_LT(test::ToneAmplitude(out, Bin(300)), 1e-4);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(600)), 0.2, 1e-4);
}

TEST_F(EQFixture, AllGainsOneLeaveTheSignalUnchanged) {
  host->Tones = {{97.3, 0.3}, {1234.5, 0.2}, {7777.7, 0.1}};
  Add<Tmodosc_MultiBandEQ>();
  TStereoSoundSample a, b;
  double worst = 0;
  for (Int64 t = 0; t < 20000; ++t) {
    host->oo(mtGetSample, a, t, false);
    host->o(mtGetSample, b, t);
    worst = std::max(worst, std::fabs(double(a.Left) - b.Left));
  }
  EXPECT_LT(worst, 1e-5);
}

TEST_F(EQFixture, TwoBandEQScalesBinAndMirrorTogether) {
  host->Tones = {{Bin(100), 0.25}, {Bin(1500), 0.25}};
  auto* eq = Add<Tmodosc_EQ>();
  eq->split = 0.25f;  // bin 1024
  eq->low = 0.5f;
  eq->high = 2.0f;
  const auto out = test::RenderLeft(host, 10000, 4096);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(100)), 0.125, 1e-4);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(1500)), 0.5, 1e-4);
  // The output is real: the right channel equals the left (an unmirrored bin would leak into it).
  TStereoSoundSample s;
  for (Int64 t = 12000; t < 12400; ++t) {
    host->oo(mtGetSample, s, t, false);
    ASSERT_NEAR(s.Left, s.Right, 1e-5) << t;
  }
}

TEST_F(EQFixture, SaltCurveAndPassThrough) {
  EXPECT_FLOAT_EQ(GetFreqSaltGain(0, 1.0f), 1.0f);
  EXPECT_NEAR(GetFreqSaltGain(1000, 1.0f), 1 + std::log(2.0) / 2, 1e-6);
  host->Tones = {{Bin(50), 0.2}, {Bin(2000), 0.2}};
  auto* salt = Add<Tmodosc_SaltEQ>();
  TStereoSoundSample a, b;
  host->oo(mtGetSample, a, 9000, false);
  host->o(mtGetSample, b, 9000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(salt->IndexOfBuffer(9000, 0), -1);  // no block work at salt 0
  salt->salt = static_cast<Single>(M_E - 1);
  const auto out = test::RenderLeft(host, 30000, 4096);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(2000)),
              0.2 * GetFreqSaltGain(static_cast<Single>(Bin(2000)), salt->salt), 1e-4);
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(2000)), 0.4, 0.001);  // about doubled up high
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(50)),
              0.2 * GetFreqSaltGain(static_cast<Single>(Bin(50)), salt->salt), 1e-4);
}

TEST_F(EQFixture, SimpleEQSumsSeventeenFrames) {
  host->Constant = 1.0;
  Add<Tmodosc_SimpleEQ>();
  TStereoSoundSample s;
  host->oo(mtGetSample, s, 100, false);
  EXPECT_FLOAT_EQ(s.Left, 1.0625f);
}

TEST_F(EQFixture, SpectrumShiftByAnOctaveDoublesTheTone) {
  host->Tones = {{16 * 44100.0 / 16384.0 * 10, 0.3}};  // bin 160 of the 16384-point block
  auto* sh = Add<Tmodosc_SpectrumShift>();
  EXPECT_EQ(sh->BufferSize, 16384);
  EXPECT_EQ(sh->OverSamples, 1);
  sh->shift = 1.0f;
  const auto out = test::RenderLeft(host, 16384 * 3, 16384);
  EXPECT_GT(test::ToneAmplitude(out, 2 * 160 * 44100.0 / 16384.0), 0.2);
  EXPECT_LT(test::ToneAmplitude(out, 160 * 44100.0 / 16384.0), 0.02);
}

TEST_F(EQFixture, DelayAddsAFilteredEcho) {
  // A high tone passes the 500 Hz high-pass; a low one does not.
  host->Tones = {{Bin(400), 0.5}};
  auto* d = Add<Tmodosc_Delay>();
  d->leftDelay = 0.2f;  // equal delays: one filter read per frame
  d->mix = 0.5f;
  EXPECT_FLOAT_EQ(d->GetCutoffFrequency(), 500.0f);
  // The echo of a whole-period tone delayed by 8820 frames adds a phase-shifted copy.
  const auto out = test::RenderLeft(host, 40000, 4096);
  const double phase = 2 * M_PI * Bin(400) * 8820 / 44100.0;
  const double expected = 0.5 * std::abs(std::complex<double>(1, 0) + 0.5 * std::polar(1.0, -phase));
  EXPECT_NEAR(test::ToneAmplitude(out, Bin(400)), expected, 1e-3);
}

TEST_F(EQFixture, SpectrumPublicationAndAgeing) {
  // The ticker stands still from before the blocks that capture the bins, so their age is exact.
  test::THandTicker ticker;
  host->Tones = {{Bin(93), 0.5}};  // about 1 kHz
  auto* eq = Add<Tmodosc_MultiBandEQ>();
  TEQSpectrum s;
  TStereoSoundSample x;
  host->oo(mtGetSample, x, 5000, false);
  EXPECT_FALSE(eq->TryReadSpectrum(s));  // nothing published: the first read only asks for it
  for (Int64 t = 5001; t < 5000 + 3 * 2048; ++t) host->oo(mtGetSample, x, t, false);
  ASSERT_TRUE(eq->TryReadSpectrum(s));
  EXPECT_GE(s.sequence, 1u);
  EXPECT_DOUBLE_EQ(s.duration, 4096.0 / 44100.0);
  // The band holding 1001 Hz: 20 x 1000^(j/128) <= 1001 < 20 x 1000^((j+1)/128).
  const int j = static_cast<int>(std::floor(std::log(1001.0 / 20) / std::log(1000.0) * 128));
  EXPECT_NEAR(s.Bins[static_cast<size_t>(j)], 0.5, 0.01);
  EXPECT_LT(s.Bins[10], 0.001);

  // By time: the entry whose centre is at or before the asked time, within one duration.
  TEQSpectrum at;
  EXPECT_TRUE(eq->TryReadSpectrum(s.time + 0.01, at));
  EXPECT_EQ(at.sequence, s.sequence);
  EXPECT_FALSE(eq->TryReadSpectrum(0.0, at));  // older than every entry
  EXPECT_FALSE(eq->TryReadSpectrum(s.time + 2 * s.duration, at));

  // Captured bins are read for 250 ms, then expire.
  TEQSpectrumBins bins;
  ticker.Advance(250);
  EXPECT_TRUE(eq->ReadSpectrum(bins));
  ASSERT_EQ(bins.Bins.size(), 2049u);
  EXPECT_NEAR(bins.Bins[93], 0.5, 1e-3);
  EXPECT_FLOAT_EQ(bins.BinWidth, static_cast<Single>(44100.0 / 4096));
  ticker.Advance(1);
  EXPECT_TRUE(eq->ReadSpectrum(bins));
  EXPECT_TRUE(bins.Bins.empty());
}

}  // namespace
}  // namespace zp
