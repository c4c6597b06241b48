#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <utility>

#include "audio/effects/block_modifier.h"
#include "audio/effects/fft.h"

namespace zp {
namespace {

std::vector<TComplex> RandomSignal(LongInt n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<TComplex> x(static_cast<size_t>(n));
  for (auto& c : x) c = {d(rng), d(rng)};
  return x;
}

TEST(FFT, MatchesNaiveDFT) {
  for (LongInt n : {1, 2, 8, 16, 64}) {
    SCOPED_TRACE(n);
    auto x = RandomSignal(n, static_cast<unsigned>(n));
    std::vector<TComplex> y(static_cast<size_t>(n));
    TFFTplan plan;
    plan.Init();
    ForwardFFT(plan, x, y, n);
    for (LongInt k = 0; k < n; ++k) {
      std::complex<double> acc = 0;
      for (LongInt j = 0; j < n; ++j)
        acc += std::complex<double>(x[static_cast<size_t>(j)].Re, x[static_cast<size_t>(j)].Im) *
               std::polar(1.0, -2 * M_PI * static_cast<double>(j * k) / static_cast<double>(n));
      EXPECT_NEAR(y[static_cast<size_t>(k)].Re, acc.real(), 1e-4);
      EXPECT_NEAR(y[static_cast<size_t>(k)].Im, acc.imag(), 1e-4);
    }
  }
}

// Bins of the transform of x computed directly in double: sum over j of x[j] e^(sign 2 pi i j k / N).
std::vector<std::complex<double>> DirectDFT(const std::vector<TComplex>& x, const std::vector<LongInt>& bins,
                                            double sign) {
  const LongInt n = static_cast<LongInt>(x.size());
  std::vector<std::complex<double>> root(static_cast<size_t>(n)), out;
  for (LongInt m = 0; m < n; ++m)
    root[static_cast<size_t>(m)] = std::polar(1.0, sign * 2 * M_PI * static_cast<double>(m) / n);
  for (LongInt k : bins) {
    std::complex<double> acc = 0;
    LongInt m = 0;
    for (LongInt j = 0; j < n; ++j, m = (m + k) % n)
      acc += std::complex<double>(x[static_cast<size_t>(j)].Re, x[static_cast<size_t>(j)].Im) *
             root[static_cast<size_t>(m)];
    out.push_back(acc);
  }
  return out;
}

// Lengths for every kernel and mixes of them: 2 and 3 (6), 3 and 4 (12), 3 and 8 (24), 5 (25), 3 and
// 10 (30), 4, 3, 4 (48), 10 (1000), a power of two (64); the general odd kernel as compiled for 7, 11
// and 13 and for any prime, each alone and after another pass (7; 143 = 13 x 11; 221 = 17 x 13;
// 323 = 19 x 17; 7919, the largest prime it takes); and the sampling rate 44100 (7, 7, 3, 3, 10, 10).
// Both directions are checked against the direct sums (every bin, or every 37th for the longest), and
// the inverse of the forward transform against the input. One plan follows all the length changes.
TEST(FFT, AnyLengthMatchesDirectDFT) {
  TFFTplan plan;
  plan.Init();
  for (LongInt n : {1, 6, 7, 12, 24, 25, 30, 48, 64, 143, 221, 323, 1000, 7919, 44100}) {
    SCOPED_TRACE(n);
    const auto x = RandomSignal(n, static_cast<unsigned>(n) + 11);
    std::vector<TComplex> f(static_cast<size_t>(n)), inv(static_cast<size_t>(n)),
        back(static_cast<size_t>(n));
    ForwardFFT(plan, x, f, n);
    InverseFFT(plan, x, inv, n);
    InverseFFT(plan, f, back, n);
    std::vector<LongInt> bins;
    for (LongInt k = 0; k<n; k += n> 8000 ? 37 : 1) bins.push_back(k);
    bins.push_back(n - 1);
    const auto fd = DirectDFT(x, bins, -1), id = DirectDFT(x, bins, +1);
    double forwardErr = 0, inverseErr = 0, roundTripErr = 0;
    for (size_t b = 0; b < bins.size(); ++b) {
      const size_t k = static_cast<size_t>(bins[b]);
      forwardErr = std::max(forwardErr, std::abs(std::complex<double>(f[k].Re, f[k].Im) - fd[b]));
      inverseErr =
          std::max(inverseErr, std::abs(std::complex<double>(inv[k].Re, inv[k].Im) - id[b] / double(n)));
    }
    for (size_t i = 0; i < x.size(); ++i)
      roundTripErr =
          std::max(roundTripErr, std::abs(std::complex<double>(back[i].Re - x[i].Re, back[i].Im - x[i].Im)));
    // The values are up to 1 in each part: the forward bins are sums of n of them, the inverse bins
    // their means.
    const double scale = std::sqrt(double(n));
    EXPECT_LT(forwardErr, 3e-5 * scale);
    EXPECT_LT(inverseErr, 3e-5 / scale);
    EXPECT_LT(roundTripErr, 3e-5);
  }
}

// The radices of the passes, the first pass taking the largest prime factor.
TEST(FFT, Factorisations) {
  const std::vector<std::pair<LongInt, std::vector<LongInt>>> cases = {
      {1, {1}},
      {7, {7}},
      {12, {3, 4}},
      {16, {4, 4}},
      {30, {3, 10}},
      {48, {4, 3, 4}},
      {128, {4, 4, 8}},
      {1000, {10, 10, 10}},
      {1024, {4, 4, 8, 8}},
      {2048, {4, 8, 8, 8}},
      {4096, {8, 8, 8, 8}},
      {44100, {7, 7, 3, 3, 10, 10}},
      {2 * 7919, {7919, 2}},
      {1162261467, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},  // 3^19, the most factors
  };
  for (const auto& [n, radices] : cases) {
    LongInt count = -1;
    TIdx1FactorArray fact;
    Factorize(n, count, fact);
    std::vector<LongInt> got;
    for (LongInt i = 1; i <= count; ++i) got.push_back(fact[i]);
    EXPECT_EQ(got, radices) << n;
  }
  // A prepared plan holds the passes: how much of the length each has combined and has left.
  TFFTplan plan;
  plan.Init();
  plan.Prepare(44100);
  ASSERT_EQ(plan.NumFactors, 6);
  const LongInt sofar[] = {1, 7, 49, 147, 441, 4410}, remain[] = {44100, 6300, 900, 300, 100, 10, 1};
  for (LongInt i = 1; i <= 6; ++i) {
    EXPECT_EQ(plan.SofarRadix[i], sofar[i - 1]) << i;
    EXPECT_EQ(plan.RemainRadix[static_cast<size_t>(i)], remain[i]) << i;
  }
  EXPECT_EQ(plan.RemainRadix[0], 44100);
}

TEST(FFT, ImpulseAndConstant) {
  TFFTplan plan;
  plan.Init();
  std::vector<TComplex> x(8), y(8), z(8);
  x[0] = {1, 0};
  ForwardFFT(plan, x, y, 8);
  for (auto& c : y) {
    EXPECT_FLOAT_EQ(c.Re, 1.0f);
    EXPECT_FLOAT_EQ(c.Im, 0.0f);
  }
  InverseFFT(plan, y, z, 8);
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(z[i].Re, i == 0 ? 1.0 : 0.0, 1e-7);

  std::vector<TComplex> c(1024, TComplex{0.25f, 0}), f(1024);
  plan.Init();
  ForwardFFT(plan, c, f, 1024);
  EXPECT_NEAR(f[0].Re, 256.0, 1e-3);
  for (size_t i = 1; i < 1024; ++i) EXPECT_NEAR(std::hypot(f[i].Re, f[i].Im), 0.0, 1e-3);
}

TEST(FFT, RoundTripIsIdentity) {
  for (LongInt n : {4096, 16384}) {
    auto x = RandomSignal(n, 7);
    std::vector<TComplex> f(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    TFFTplan plan;
    plan.Init();
    ForwardFFT(plan, x, f, n);
    InverseFFT(plan, f, back, n);
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i)
      worst =
          std::max({worst, std::fabs(double(back[i].Re) - x[i].Re), std::fabs(double(back[i].Im) - x[i].Im)});
    EXPECT_LT(worst, 1e-5) << n;
  }
}

TEST(FFT, ZeroLengthLeavesOutputAndTooLargePrimeFactorsRefused) {
  TFFTplan plan;
  plan.Init();
  std::vector<TComplex> x(2 * 7927, TComplex{1, 0}), y(2 * 7927, TComplex{5, 5});
  ForwardFFT(plan, x, y, 0);
  InverseFFT(plan, x, y, 0);
  EXPECT_EQ(y[0].Re, 5.0f);
  // 7927 is the first prime above the general kernel's limit; the plan refuses it on every call.
  for (LongInt n : {7927, 2 * 7927}) {
    plan.Init();
    for (int call = 0; call < 2; ++call) {
      for (bool inverse : {false, true}) {
        try {
          inverse ? InverseFFT(plan, x, y, n) : ForwardFFT(plan, x, y, n);
          ADD_FAILURE() << n << " was transformed";
        } catch (const EMathError& e) {
          EXPECT_STREQ(
              e.what(),
              "Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
        }
      }
    }
    for (const TComplex& c : y) ASSERT_TRUE(c.Re == 5.0f && c.Im == 5.0f) << n;
  }
  EXPECT_THROW(ForwardFFT(plan, x, y, -12), EMathError);
  EXPECT_THROW(InverseFFT(plan, x, y, -12), EMathError);
  EXPECT_EQ(y[0].Re, 5.0f);
}

TEST(FFT, PlanFollowsALengthChangeAndSharesTables) {
  TFFTplan a, b;
  a.Prepare(256);
  b.Prepare(256);
  EXPECT_EQ(a.Tables.get(), b.Tables.get());
  std::vector<TComplex> x(512), y(512);
  x[1] = {1, 0};
  ForwardFFT(a, x, y, 512);  // re-prepared for the new length
  EXPECT_EQ(a.Tables->N, 512);
  EXPECT_NEAR(y[128].Re, 0.0, 1e-6);
  EXPECT_NEAR(y[128].Im, -1.0, 1e-6);
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// The block's two-channel transforms (one complex transform for both real channels) give the same
// spectra as transforming each channel on its own, and the way back restores both channels, for a
// power of two and for a block of a tenth of a second at 44.1 kHz.
TEST(FFT, BlockTransformsMatchPerChannelTransforms) {
  for (const LongInt n : {4096, 4410}) {
    SCOPED_TRACE(n);
    TOscBufferInfo b;
    b.Init();
    b.AllocateBuffers(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<TComplex> l(n), r(n), fl(n), fr(n);
    for (LongInt i = 0; i < n; ++i) {
      l[static_cast<size_t>(i)] = {d(rng), 0};
      r[static_cast<size_t>(i)] = {d(rng), 0};
    }
    b.Spatial[0] = l;
    b.Spatial[1] = r;
    TFFTplan plan;
    plan.Init();
    ForwardFFT(plan, l, fl, n);
    ForwardFFT(plan, r, fr, n);
    b.ToFrequencyFromSpatial();
    double worst = 0;
    for (size_t k = 0; k < static_cast<size_t>(n); ++k)
      worst = std::max({worst, std::fabs(double(b.Frequency[0][k].Re) - fl[k].Re),
                        std::fabs(double(b.Frequency[0][k].Im) - fl[k].Im),
                        std::fabs(double(b.Frequency[1][k].Re) - fr[k].Re),
                        std::fabs(double(b.Frequency[1][k].Im) - fr[k].Im)});
    EXPECT_LT(worst, 2e-3);  // sums of some 4,000 values of up to 1
    b.ToSpatialFromFrequency();
    worst = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      worst = std::max({worst, std::fabs(double(b.Spatial[0][i].Re) - l[i].Re),
                        std::fabs(double(b.Spatial[1][i].Re) - r[i].Re),
                        std::fabs(double(b.Spatial[0][i].Im)), std::fabs(double(b.Spatial[1][i].Im))});
    EXPECT_LT(worst, 1e-5);
  }
}

}  // namespace
}  // namespace zp
