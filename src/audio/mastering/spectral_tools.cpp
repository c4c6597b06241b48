/*
 * Turns a pair of magnitude spectra into filter taps and supplies the transforms and statistics
 * used around that step. DesignMatchingFIR takes the ratio of the spectra to a logarithmic grid
 * with NotAKnotSpline, smooths it with LowessSmooth, brings it back to the linear bins and
 * transforms it into taps. The free functions keep no state between calls, and Transform reads the
 * TFFT tables without changing them. An inverse transform leaves values multiplied by Size, which
 * the callers here divide out.
 */
#include "audio/mastering/spectral_tools.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"

namespace zp::mastering {

TFFT::TFFT(int size) : Size(size) {
  int b = 0;
  while (b < 31 && (1 << b) < size) b++;
  // The loop above finds the first power of two not below size, so 6 stops at 8 and is refused,
  // while 1 passes with b = 0.
  if (size < 1 || (1 << b) != size)
    throw EMastering(u"FFT size " + IntToStr(size) + u" is not a power of two");
  Log2Size = b;
  BitReverse.resize(static_cast<size_t>(size));
  for (int i = 0; i < size; i++) {
    int r = 0;
    // Mirrors the b low bits of i: for size 8, index 1 (001) maps to 4 (100).
    for (int k = 0; k < b; k++)
      if (i & (1 << k)) r |= 1 << (b - 1 - k);
    BitReverse[static_cast<size_t>(i)] = r;
  }
  CosTable.resize(static_cast<size_t>(size / 2));
  SinTable.resize(static_cast<size_t>(size / 2));
  for (int k = 0; k < size / 2; k++) {
    const double a = 2.0 * M_PI * k / size;
    CosTable[static_cast<size_t>(k)] = std::cos(a);
    SinTable[static_cast<size_t>(k)] = std::sin(a);
  }
}

void TFFT::Transform(double* re, double* im, bool inverse) const {
  for (int i = 0; i < Size; i++) {
    const int j = BitReverse[static_cast<size_t>(i)];
    // Swapping just when j > i handles each pair once; without the test the second visit would
    // undo the first.
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const double sign = inverse ? 1.0 : -1.0;
  for (int len = 2; len <= Size; len *= 2) {
    // The tables cover half a turn for the full Size, so a shorter butterfly of length len reads
    // them in strides of Size / len.
    const int half = len / 2, step = Size / len;
    for (int s = 0; s < Size; s += len) {
      for (int j = 0; j < half; j++) {
        const double wr = CosTable[static_cast<size_t>(j * step)];
        const double wi = sign * SinTable[static_cast<size_t>(j * step)];
        const int a = s + j, b = a + half;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

void AccumulatePairSpectra(const TFFT& fft, double* re, double* im, double* midSum, double* sideSum) {
  fft.Transform(re, im, false);
  const int n = fft.Size;
  for (int k = 0; k <= n / 2; k++) {
    // Both inputs are real, so the bins k and n - k of the packed transform are enough to separate
    // them. The modulo pairs bin 0 with itself.
    const int k2 = (n - k) % n;
    const double mr = (re[k] + re[k2]) / 2, mi = (im[k] - im[k2]) / 2;
    // si is the side spectrum's imaginary part with its sign reversed, which does not matter for
    // the magnitude.
    const double sr = (im[k] + im[k2]) / 2, si = (re[k] - re[k2]) / 2;
    midSum[k] += std::sqrt(mr * mr + mi * mi);
    sideSum[k] += std::sqrt(sr * sr + si * si);
  }
}

void NotAKnotSpline(TDoubleArray& result, const TDoubleArray& x, const TDoubleArray& y,
                    const TDoubleArray& at) {
  const size_t n = x.size();
  TDoubleArray out(at.size(), 0.0);
  if (n < 4 || y.size() < n) {
    // Too few knots for the not-a-knot system: fall back to linear interpolation (or a constant).
    for (size_t q = 0; q < at.size(); q++) {
      if (n == 0) break;
      if (n == 1) {
        out[q] = y[0];
        continue;
      }
      size_t p = 0;
      while (p < n - 2 && at[q] > x[p + 1]) p++;
      out[q] = y[p] + (y[p + 1] - y[p]) * (at[q] - x[p]) / (x[p + 1] - x[p]);
    }
    result = std::move(out);
    return;
  }
  TDoubleArray h(n - 1);
  for (size_t i = 0; i + 1 < n; i++) h[i] = x[i + 1] - x[i];
  const size_t m = n - 2;
  TDoubleArray sub(m), diag(m), sup(m), rhs(m);
  // Sets up the unknown second derivatives at the inner knots; each row demands that the slopes of
  // two neighbouring pieces agree at their shared knot.
  for (size_t k = 0; k < m; k++) {
    const size_t i = k + 1;
    sub[k] = h[i - 1];
    diag[k] = 2 * (h[i - 1] + h[i]);
    sup[k] = h[i];
    rhs[k] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
  }
  // The not-a-knot condition gives the first two pieces the same third derivative, and likewise
  // the last two. That expresses the outer unknowns through inner ones, so the system stays
  // tridiagonal. With a spacing of 1, diag[0] is 6 and sup[0] is 0.
  diag[0] = 3 * h[0] + 2 * h[1] + h[0] * h[0] / h[1];
  sup[0] = h[1] - h[0] * h[0] / h[1];
  diag[m - 1] = 2 * h[n - 3] + 3 * h[n - 2] + h[n - 2] * h[n - 2] / h[n - 3];
  sub[m - 1] = h[n - 3] - h[n - 2] * h[n - 2] / h[n - 3];
  TDoubleArray c(m), d(m);
  c[0] = sup[0] / diag[0];
  d[0] = rhs[0] / diag[0];
  for (size_t k = 1; k < m; k++) {
    const double den = diag[k] - sub[k] * c[k - 1];
    c[k] = sup[k] / den;
    d[k] = (rhs[k] - sub[k] * d[k - 1]) / den;
  }
  TDoubleArray M(n);
  M[m] = d[m - 1];
  // Back substitution from the last inner knot down; the two outer values follow from the end
  // conditions.
  for (size_t k = m - 1; k-- > 0;) M[k + 1] = d[k] - c[k] * M[k + 2];
  M[0] = (1 + h[0] / h[1]) * M[1] - (h[0] / h[1]) * M[2];
  M[n - 1] = (1 + h[n - 2] / h[n - 3]) * M[n - 2] - (h[n - 2] / h[n - 3]) * M[n - 3];
  size_t p = 0;
  for (size_t q = 0; q < at.size(); q++) {
    const double t = at[q];
    // Ascending queries move p forward in one pass over the knots; a query below the current piece
    // starts the search again.
    if (p > 0 && t < x[p]) p = 0;
    while (p < n - 2 && t > x[p + 1]) p++;
    const double dx = t - x[p];
    const double b = (y[p + 1] - y[p]) / h[p] - h[p] * (2 * M[p] + M[p + 1]) / 6;
    const double cc = M[p] / 2;
    const double dd = (M[p + 1] - M[p]) / (6 * h[p]);
    out[q] = y[p] + dx * (b + dx * (cc + dx * dd));
  }
  // Assigned last, so result may be the same array as one of the inputs.
  result = std::move(out);
}

void LowessSmooth(TDoubleArray& result, const TDoubleArray& x, const TDoubleArray& y, double frac,
                  double delta) {
  const int n = static_cast<int>(x.size());
  TDoubleArray res(static_cast<size_t>(n), 0.0);
  if (n == 0) {
    result = std::move(res);
    return;
  }
  if (n == 1) {
    res[0] = y[0];
    result = std::move(res);
    return;
  }
  auto X = [&](int i) { return x[static_cast<size_t>(i)]; };
  auto Y = [&](int i) { return y[static_cast<size_t>(i)]; };
  // The small addend keeps a product that rounds to just under a whole number from losing a
  // neighbour. With 8193 points and 0.0375 the window holds 307 points.
  int k = static_cast<int>(std::trunc(frac * n + 1e-10));
  k = std::clamp(k, 2, n);
  int left = 0, right = k, i = 0, last = -1;
  TDoubleArray w(static_cast<size_t>(k));
  for (;;) {
    // Slides the window while the point just beyond its right end is nearer to X(i) than its
    // leftmost point. This relies on x being in ascending order.
    while (right < n && X(i) > (X(left) + X(right)) / 2) {
      left++;
      right++;
    }
    const double radius = std::max(X(i) - X(left), X(right - 1) - X(i));
    double sum = 0;
    int nz = 0;
    for (int j = left; j < right; j++) {
      // A window of one repeated X (radius 0) weighs every point of it fully.
      const double r = radius > 0 ? std::fabs(X(j) - X(i)) / radius : 0.0;
      double wj;
      if (r <= 0.001)
        wj = 1;
      else if (r >= 0.999)
        wj = 0;
      else {
        const double t = 1 - r * r * r;
        wj = t * t * t;
      }
      w[static_cast<size_t>(j - left)] = wj;
      sum += wj;
      if (wj > 0) nz++;
    }
    double& ri = res[static_cast<size_t>(i)];
    if (sum > 0 && nz > 1) {
      double mean = 0;
      for (int j = left; j < right; j++) {
        w[static_cast<size_t>(j - left)] /= sum;
        mean += w[static_cast<size_t>(j - left)] * X(j);
      }
      double var = 0;
      for (int j = left; j < right; j++)
        var += w[static_cast<size_t>(j - left)] * (X(j) - mean) * (X(j) - mean);
      // Tilting the normalised weights makes their weighted sum the value of the regression line
      // at X(i). With almost no spread in x the slope is undefined, and the plain weighted mean
      // stays.
      if (var > 1e-12)
        for (int j = left; j < right; j++)
          w[static_cast<size_t>(j - left)] *= 1 + (X(i) - mean) * (X(j) - mean) / var;
      double fit = 0;
      for (int j = left; j < right; j++) fit += w[static_cast<size_t>(j - left)] * Y(j);
      ri = fit;
    } else {
      ri = Y(i);
    }
    // Points skipped between two fits get values on the straight line between them.
    if (last >= 0)
      for (int j = last + 1; j < i; j++) {
        const double a = (X(j) - X(last)) / (X(i) - X(last));
        res[static_cast<size_t>(j)] = a * ri + (1 - a) * res[static_cast<size_t>(last)];
      }
    last = i;
    int j = last + 1;
    for (; j < n; j++) {
      if (X(j) > X(last) + delta) break;
      if (X(j) == X(last)) {
        res[static_cast<size_t>(j)] = res[static_cast<size_t>(last)];
        last = j;
      }
    }
    if (j >= n) j = n - 1;
    // Jumps to the last point within delta. On a grid of 1/8192 with delta 0.001 that is 8 points
    // on, because 9 steps exceed delta; near the end the steps get shorter so that the last point
    // is fitted too.
    i = std::max(last + 1, j - 1);
    if (last >= n - 1) break;
  }
  result = std::move(res);
}

void DesignMatchingFIR(TDoubleArray& fir, const TDoubleArray& target, const TDoubleArray& reference) {
  constexpr int half = FIR_TAPS / 2;  // 2048
  TDoubleArray ratio(SPECTRUM_BINS), fLin(SPECTRUM_BINS);
  for (size_t k = 0; k < SPECTRUM_BINS; k++) {
    ratio[k] = reference[k] / std::max(target[k], 1e-6);
    fLin[k] = static_cast<double>(k) / half * 22050.0;
  }
  constexpr int gridLast = 4 * half;  // 8192
  TDoubleArray fLog(gridLast + 1), u(gridLast + 1);
  // The grid starts at 22050 * 4 / 4096, about 21.5 Hz, which is bin 2 of the linear grid.
  const double lo = std::log10(4.0 / 4096.0);
  for (int i = 0; i <= gridLast; i++) {
    fLog[static_cast<size_t>(i)] = 22050.0 * std::pow(10.0, lo - lo * i / gridLast);
    u[static_cast<size_t>(i)] = static_cast<double>(i) / gridLast;
  }
  fLog[gridLast] = fLin[half];
  TDoubleArray s, sm, back;
  NotAKnotSpline(s, fLin, ratio, fLog);
  LowessSmooth(sm, u, s, 0.0375, 0.001);
  NotAKnotSpline(back, fLog, sm, fLin);
  // Bins 0 and 1 lie below the logarithmic grid, so their extrapolated values are replaced: no
  // gain at 0 Hz, and the unsmoothed ratio in bin 1.
  back[0] = 0;
  back[1] = ratio[1];
  TDoubleArray re(FIR_TAPS, 0.0), im(FIR_TAPS, 0.0);
  for (int k = 0; k <= half; k++) re[static_cast<size_t>(k)] = back[static_cast<size_t>(k)];
  // Mirroring the real gains makes the impulse response real and symmetric about index 0; the
  // rotation below moves that centre to tap 2048.
  for (int k = 1; k < half; k++) re[static_cast<size_t>(FIR_TAPS - k)] = back[static_cast<size_t>(k)];
  TFFT fft(FIR_TAPS);
  fft.Transform(re, im, true);
  fir.assign(FIR_TAPS, 0.0);
  for (int i = 0; i < FIR_TAPS; i++)
    fir[static_cast<size_t>((i + half) % FIR_TAPS)] = re[static_cast<size_t>(i)] / FIR_TAPS;
  for (int i = 0; i < FIR_TAPS; i++)
    fir[static_cast<size_t>(i)] *= 0.5 - 0.5 * std::cos(2 * M_PI * i / (FIR_TAPS - 1));
}

void FIRAutocorrelation(TDoubleArray& r, const TDoubleArray& fir) {
  const size_t len = fir.size();
  size_t size = 1;
  while (size < 2 * len) size *= 2;
  TDoubleArray re(size, 0.0), im(size, 0.0);
  std::copy(fir.begin(), fir.end(), re.begin());
  TFFT fft(static_cast<int>(size));
  fft.Transform(re, im, false);
  for (size_t i = 0; i < size; i++) {
    re[i] = re[i] * re[i] + im[i] * im[i];
    im[i] = 0;
  }
  fft.Transform(re, im, true);
  r.resize(len);
  for (size_t l = 0; l < len; l++) r[l] = re[l] / static_cast<double>(size);
}

double MatchRMS(const TDoubleArray& values, std::vector<bool>& loud) {
  const size_t n = values.size();
  loud.assign(n, false);
  if (n == 0) return 0;
  double sq = 0;
  for (double v : values) sq += v * v;
  const double all = std::sqrt(sq / static_cast<double>(n));
  double loudSq = 0;
  size_t count = 0;
  // For 0.1, 0.1 and 0.4 the overall RMS is about 0.245, so 0.4 alone counts and the result is
  // 0.4.
  for (size_t i = 0; i < n; i++)
    if (values[i] >= all) {
      loud[i] = true;
      loudSq += values[i] * values[i];
      count++;
    }
  // A NaN among the values makes every comparison above false, and the result is then 0.
  return count == 0 ? 0 : std::sqrt(loudSq / static_cast<double>(count));
}

}  // namespace zp::mastering
