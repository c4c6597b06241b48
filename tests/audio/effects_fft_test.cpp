#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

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

TEST(FFT, ZeroLengthLeavesOutputAndOtherLengthsRefused) {
  TFFTplan plan;
  plan.Init();
  std::vector<TComplex> x(12, TComplex{1, 0}), y(12, TComplex{5, 5});
  ForwardFFT(plan, x, y, 0);
  InverseFFT(plan, x, y, 0);
  EXPECT_EQ(y[0].Re, 5.0f);
  EXPECT_THROW(ForwardFFT(plan, x, y, 12), EMathError);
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
// spectra as transforming each channel on its own, and the way back restores both channels.
TEST(FFT, BlockTransformsMatchPerChannelTransforms) {
  const LongInt n = 4096;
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
  EXPECT_LT(worst, 2e-3);  // sums of 4,096 values of up to 1
  b.ToSpatialFromFrequency();
  worst = 0;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i)
    worst = std::max({worst, std::fabs(double(b.Spatial[0][i].Re) - l[i].Re),
                      std::fabs(double(b.Spatial[1][i].Re) - r[i].Re), std::fabs(double(b.Spatial[0][i].Im)),
                      std::fabs(double(b.Spatial[1][i].Im))});
  EXPECT_LT(worst, 1e-5);
}

}  // namespace
}  // namespace zp
