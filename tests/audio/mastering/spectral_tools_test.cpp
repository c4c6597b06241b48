// The mastering kernel: transform sizes and scale, packed mid/side spectra, the spline, LOWESS, the
// matching FIR, the FIR autocorrelation and the loud-value RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/mastering/spectral_tools.h"
#include "foundation/base/utf.h"

namespace zp::mastering {
namespace {

// Zero must be refused along with the sizes that are not powers of two, while 1 is accepted as the
// zeroth power.
TEST(MasteringFFT, SizesThatAreNotPowersOfTwoRaiseTheirMessage) {
  for (int size : {3, 0, 6}) {
    try {
      TFFT f(size);
      FAIL() << size;
    } catch (const EMastering& e) {
      EXPECT_EQ(e.Message(), u"FFT size " + UTF8ToString(std::to_string(size)) + u" is not a power of two");
    }
  }
  for (int size : {1, 4096, 8192}) EXPECT_EQ(TFFT(size).Size, size);
}

TEST(MasteringFFT, ForwardThenInverseScalesBySizeAndMatchesADirectDFT) {
  constexpr int n = 64;
  TFFT fft(n);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1, 1);
  TDoubleArray re(n), im(n);
  for (int i = 0; i < n; i++) re[size_t(i)] = d(rng), im[size_t(i)] = d(rng);
  // Transform overwrites its arguments, so the input is kept for the direct sum and for the
  // comparison after the inverse.
  TDoubleArray r2 = re, i2 = im;
  fft.Transform(r2, i2, false);
  for (int k = 0; k < n; k++) {  // kernel e^(-i 2 pi k t / n)
    double sr = 0, si = 0;
    for (int t = 0; t < n; t++) {
      const double a = -2 * M_PI * k * t / n;
      sr += re[size_t(t)] * std::cos(a) - im[size_t(t)] * std::sin(a);
      si += re[size_t(t)] * std::sin(a) + im[size_t(t)] * std::cos(a);
    }
    EXPECT_NEAR(r2[size_t(k)], sr, 1e-9);
    EXPECT_NEAR(i2[size_t(k)], si, 1e-9);
  }
  // The inverse does not normalise: after both passes each value is 64 times the input. Code that
  // wants the original signal back has to divide by the size itself.
  fft.Transform(r2, i2, true);
  for (int i = 0; i < n; i++) {
    EXPECT_NEAR(r2[size_t(i)], n * re[size_t(i)], 1e-9);
    EXPECT_NEAR(i2[size_t(i)], n * im[size_t(i)], 1e-9);
  }
}

TEST(MasteringSpectra, ACosineLandsInItsMidBinOnly) {
  constexpr int n = 256, bin = 10;
  TFFT fft(n);
  TDoubleArray re(n), im(n, 0.0), mid(n / 2 + 1, 0.0), side(n / 2 + 1, 0.0);
  for (int t = 0; t < n; t++) re[size_t(t)] = std::cos(2 * M_PI * bin * t / n);
  // The real array carries the mid signal and the imaginary one the side, so a single transform
  // serves both. A cosine of amplitude 1 has magnitude n / 2, here 128, and the silent side must
  // show no leakage from it.
  AccumulatePairSpectra(fft, re.data(), im.data(), mid.data(), side.data());
  for (int k = 0; k <= n / 2; k++) {
    EXPECT_NEAR(mid[size_t(k)], k == bin ? n / 2.0 : 0.0, 1e-9) << k;
    EXPECT_NEAR(side[size_t(k)], 0.0, 1e-9) << k;
  }
}

// A not-a-knot spline reproduces a cubic exactly, so the tolerance only covers rounding. The knots
// are unevenly spaced from 0 to 6, and the points -1.5 and 7.5 test that the end pieces are
// continued outward.
TEST(MasteringSpline, ReproducesACubicInsideAndOutsideTheKnots) {
  auto cubic = [](double x) { return 0.5 * x * x * x - 2 * x * x + 3 * x - 7; };
  TDoubleArray x = {0, 0.5, 1.7, 2, 3.1, 4, 6}, y;
  for (double v : x) y.push_back(cubic(v));
  TDoubleArray at = {-1.5, 0.2, 1.0, 2.5, 5.9, 3.0, 7.5}, res;  // not sorted: the pointer rewinds
  NotAKnotSpline(res, x, y, at);
  ASSERT_EQ(res.size(), at.size());
  for (size_t i = 0; i < at.size(); i++) EXPECT_NEAR(res[i], cubic(at[i]), 1e-9) << at[i];
}

TEST(MasteringLowess, PointsOnALineStayOnTheLine) {
  TDoubleArray x, y, res;
  for (int i = 0; i < 500; i++) {
    // The steps alternate between 0.011 and 0.008, so the smoother cannot rely on even spacing. A
    // local straight-line fit returns the line whatever its weights are.
    x.push_back(i * 0.01 + (i % 3) * 0.001);
    y.push_back(2.5 * x.back() - 1);
  }
  // A delta of 0.001 is smaller than the smallest step, so no point is skipped. The second call's
  // 0.05 spans several points, which are then filled in between fitted ones.
  LowessSmooth(res, x, y, 0.0375, 0.001);
  ASSERT_EQ(res.size(), x.size());
  for (size_t i = 0; i < x.size(); i++) EXPECT_NEAR(res[i], y[i], 1e-9) << i;
  LowessSmooth(res, x, y, 0.3, 0.05);  // with delta skipping and interpolation
  for (size_t i = 0; i < x.size(); i++) EXPECT_NEAR(res[i], y[i], 1e-9) << i;
}

TEST(MasteringMatchingFIR, IdenticalSpectraGiveAUnitImpulseAtTheMiddle) {
  TDoubleArray spectrum(SPECTRUM_BINS), fir;
  for (size_t k = 0; k < spectrum.size(); k++) spectrum[k] = 1.0 + 100.0 / double(k + 1);
  // Equal target and reference ask for no change at all, whatever the shape of the spectrum. The
  // filter's delay of 2048 taps is part of the result.
  DesignMatchingFIR(fir, spectrum, spectrum);
  ASSERT_EQ(fir.size(), size_t(FIR_TAPS));
  // back = 1 everywhere but DC: the impulse at 2048 is (4095 + 0 ... ) / 4096 minus the DC term.
  EXPECT_NEAR(fir[2048], 4095.0 / 4096.0, 1e-6);
  double rest = 0;
  for (size_t i = 0; i < fir.size(); i++)
    if (i != 2048) rest = std::max(rest, std::fabs(fir[i]));
  // Removing DC from a unit impulse lowers the taps by 1/4096, about 0.00024. That is the largest
  // value allowed away from the middle.
  EXPECT_LT(rest, 1.0 / 4096 + 1e-6);
}

TEST(MasteringMatchingFIR, TargetBinsOfZeroCountAsAMillionth) {
  // Without a floor under the target, the ratio would divide by zero. The reference is set to the
  // same millionth, so the floored ratio is 1 and the impulse of the previous test comes back.
  TDoubleArray target(SPECTRUM_BINS, 0.0), reference(SPECTRUM_BINS, 1e-6), fir;
  DesignMatchingFIR(fir, target, reference);  // ratio 1 everywhere
  EXPECT_NEAR(fir[2048], 4095.0 / 4096.0, 1e-6);
}

TEST(MasteringAutocorrelation, EqualsTheDirectSum) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> d(-1, 1);
  // An odd length that is no power of two makes the function handle its own padding. With too
  // little of it, the products of a circular transform would wrap around and spoil the sums.
  TDoubleArray fir(37), r;
  for (auto& v : fir) v = d(rng);
  FIRAutocorrelation(r, fir);
  ASSERT_EQ(r.size(), fir.size());
  for (size_t l = 0; l < fir.size(); l++) {
    double s = 0;
    for (size_t n = 0; n + l < fir.size(); n++) s += fir[n] * fir[n + l];
    EXPECT_NEAR(r[l], s, 1e-9);
  }
}

TEST(MasteringMatchRMS, Table) {
  struct Case {
    TDoubleArray values;
    std::vector<bool> loud;
    double rms;
  };
  // In the third row the RMS of all values is the square root of 5, about 2.24. Only the 3 reaches
  // it, so the result is the RMS of that value alone. Values equal to the RMS count as loud, even
  // when all are zero, and empty input gives 0.
  const Case cases[] = {{{1, 1, 1, 1}, {true, true, true, true}, 1},
                        {{0, 0}, {true, true}, 0},
                        {{3, 1}, {true, false}, 3},
                        {{}, {}, 0}};
  for (const auto& c : cases) {
    std::vector<bool> loud;
    EXPECT_DOUBLE_EQ(MatchRMS(c.values, loud), c.rms);
    EXPECT_EQ(loud, c.loud);
  }
}

}  // namespace
}  // namespace zp::mastering
