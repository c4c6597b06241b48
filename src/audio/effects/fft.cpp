#include "audio/effects/fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

bool IsPowerOfTwo(LongInt n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// Radices without a kernel of their own go through the general odd-length kernel.
bool IsGeneralRadix(LongInt r) {
  return r != 2 && r != 3 && r != 4 && r != 5 && r != 8 && r != 10;
}

// The factors of every pass of length n; raises when a prime factor is beyond the general kernel.
void PlanRadices(LongInt n, LongInt& numFactors, TIdx1FactorArray& sofar, TIdx1FactorArray& actual,
                 TIdx0FactorArray& remain) {
  if (n <= 0) throw EMathError(u"FFT length must be positive, not " + IntToStr(n));
  Factorize(n, numFactors, actual);
  if (actual[1] > cMaxPrimeFactor)
    throw EMathError(u"Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
  remain[0] = n;
  sofar[1] = 1;
  remain[1] = n / actual[1];
  for (LongInt i = 2; i <= numFactors; ++i) {
    sofar[i] = sofar[i - 1] * actual[i - 1];
    remain[static_cast<size_t>(i)] = remain[static_cast<size_t>(i - 1)] / actual[i];
  }
}

// Per pass: the twiddles of every data index, and the trigonometry of a general-kernel radix.
void BuildMixedRadixTables(TFFTTables& t) {
  size_t twiddles = 0, trig = 0;
  for (LongInt i = 1; i <= t.NumFactors; ++i) {
    const LongInt r = t.ActualRadix[i];
    t.TwiddleStart[i] = static_cast<LongInt>(twiddles);
    twiddles += static_cast<size_t>(t.SofarRadix[i]) * static_cast<size_t>(r - 1);
    t.TrigStart[i] = static_cast<LongInt>(trig);
    if (IsGeneralRadix(r)) {
      trig += static_cast<size_t>(r);
      t.WorkSize = std::max(t.WorkSize, 2 * r);
    }
  }
  t.PassTwiddles.resize(twiddles);
  t.Trigonomials.resize(trig);
  for (LongInt i = 1; i <= t.NumFactors; ++i) {
    const LongInt r = t.ActualRadix[i], sofar = t.SofarRadix[i];
    const double span = static_cast<double>(sofar) * static_cast<double>(r);
    TComplex* tw = t.PassTwiddles.data() + t.TwiddleStart[i];
    for (LongInt d = 0; d < sofar; ++d)
      for (LongInt k = 1; k < r; ++k) {
        const double a = 2.0 * M_PI * static_cast<double>(Int64{d} * k) / span;
        *tw++ = {static_cast<Single>(std::cos(a)), static_cast<Single>(-std::sin(a))};
      }
    if (IsGeneralRadix(r)) InitializeTrigonomials(r, t.Trigonomials.data() + t.TrigStart[i]);
  }
}

std::mutex gTablesLock;
std::map<LongInt, std::shared_ptr<const TFFTTables>>& TablesCache() {
  static std::map<LongInt, std::shared_ptr<const TFFTTables>> cache;
  return cache;
}

std::shared_ptr<const TFFTTables> BuildTables(LongInt n) {
  auto t = std::make_shared<TFFTTables>();
  t->N = n;
  PlanRadices(n, t->NumFactors, t->SofarRadix, t->ActualRadix, t->RemainRadix);
  t->PowerOfTwo = IsPowerOfTwo(n);
  if (!t->PowerOfTwo) {
    BuildMixedRadixTables(*t);
    return t;
  }
  t->Reverse.resize(static_cast<size_t>(n));
  int bits = 0;
  while ((LongInt{1} << bits) < n) ++bits;
  for (LongInt i = 0; i < n; ++i) {
    LongInt r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (LongInt{1} << b)) r |= LongInt{1} << (bits - 1 - b);
    t->Reverse[static_cast<size_t>(i)] = r;
  }
  t->Twiddle.resize(static_cast<size_t>(n / 2 > 0 ? n / 2 : 1));
  for (LongInt k = 0; k < n / 2; ++k) {
    const double a = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    t->Twiddle[static_cast<size_t>(k)] = {static_cast<Single>(std::cos(a)), static_cast<Single>(std::sin(a))};
  }
  if (n >= 8) {
    t->PassRe.resize(static_cast<size_t>(n - 4));
    t->PassIm.resize(static_cast<size_t>(n - 4));
    for (LongInt half = 4; 2 * half <= n; half <<= 1) {
      const LongInt step = n / (2 * half);
      for (LongInt k = 0; k < half; ++k) {
        const TComplex w = t->Twiddle[static_cast<size_t>(k * step)];
        t->PassRe[static_cast<size_t>(half - 4 + k)] = w.Re;
        t->PassIm[static_cast<size_t>(half - 4 + k)] = w.Im;
      }
    }
  }
  return t;
}

// Four lanes of Single; GCC and Clang map it onto the machine's vector registers.
typedef Single TLanes __attribute__((vector_size(16)));

inline TLanes LoadLanes(const Single* p) {
  TLanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(Single* p, TLanes v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Bit-reversed copy into separate real and imaginary arrays, then log2(N) butterfly passes in place
// on them, then the interleaved result (scaled by 1/N for the inverse). The inverse takes the
// conjugate twiddles. The passes of size 2 and 4 have twiddles of 1 and -i only; the wider ones run
// four butterflies at a time with the pass's own contiguous twiddles.
void Transform(const TFFTTables& tb, Single* re, Single* im, const TComplex* in, TComplex* out,
               bool inverse) {
  const LongInt n = tb.N;
  const LongInt* rev = tb.Reverse.data();
  for (LongInt i = 0; i < n; ++i) {
    const TComplex c = in[rev[i]];
    re[i] = c.Re;
    im[i] = c.Im;
  }
  const float s = inverse ? -1.0f : 1.0f;
  if (n >= 2)
    for (LongInt i = 0; i + 1 < n; i += 2) {
      const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
      re[i] = ar + br;
      im[i] = ai + bi;
      re[i + 1] = ar - br;
      im[i + 1] = ai - bi;
    }
  if (n >= 4)
    for (LongInt i = 0; i + 3 < n; i += 4) {
      // k = 0: w = 1; k = 1: w = -i forward, +i inverse, so w b = (s b.Im, -s b.Re).
      const float a0r = re[i], a0i = im[i], b0r = re[i + 2], b0i = im[i + 2];
      const float a1r = re[i + 1], a1i = im[i + 1];
      const float b1r = s * im[i + 3], b1i = -s * re[i + 3];
      re[i] = a0r + b0r;
      im[i] = a0i + b0i;
      re[i + 2] = a0r - b0r;
      im[i + 2] = a0i - b0i;
      re[i + 1] = a1r + b1r;
      im[i + 1] = a1i + b1i;
      re[i + 3] = a1r - b1r;
      im[i + 3] = a1i - b1i;
    }
  const TLanes sign = {s, s, s, s};
  for (LongInt half = 4; 2 * half <= n; half <<= 1) {
    const Single* twr = tb.PassRe.data() + (half - 4);
    const Single* twi = tb.PassIm.data() + (half - 4);
    for (LongInt start = 0; start < n; start += 2 * half) {
      Single* lr = re + start;
      Single* li = im + start;
      Single* hr = lr + half;
      Single* hi = li + half;
      for (LongInt k = 0; k < half; k += 4) {
        const TLanes wr = LoadLanes(twr + k), wi = sign * LoadLanes(twi + k);
        const TLanes xr = LoadLanes(hr + k), xi = LoadLanes(hi + k);
        const TLanes br = xr * wr - xi * wi;
        const TLanes bi = xr * wi + xi * wr;
        const TLanes ar = LoadLanes(lr + k), ai = LoadLanes(li + k);
        StoreLanes(lr + k, ar + br);
        StoreLanes(li + k, ai + bi);
        StoreLanes(hr + k, ar - br);
        StoreLanes(hi + k, ai - bi);
      }
    }
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (LongInt i = 0; i < n; ++i) out[i] = {re[i] * scale, im[i] * scale};
  } else {
    for (LongInt i = 0; i < n; ++i) out[i] = {re[i], im[i]};
  }
}

// Digit-reversed copy, then one pass per factor. The inverse runs the forward transform on the
// conjugates and conjugates and scales the result.
void MixedRadixTransform(const TFFTTables& tb, TComplex* work, const TComplex* in, TComplex* out,
                         bool inverse) {
  ReorderSeries(tb.N, tb.ActualRadix, tb.RemainRadix, in, out, inverse);
  for (LongInt i = 1; i <= tb.NumFactors; ++i)
    SynthesizeFFT(tb.SofarRadix[i], tb.ActualRadix[i], tb.RemainRadix[static_cast<size_t>(i)], out,
                  tb.PassTwiddles.data() + tb.TwiddleStart[i], tb.Trigonomials.data() + tb.TrigStart[i],
                  work);
  if (inverse) {
    const Single s = 1.0f / static_cast<Single>(tb.N);
    for (LongInt i = 0; i < tb.N; ++i) out[i] = {s * out[i].Re, -s * out[i].Im};
  }
}

void Run(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n, bool inverse) {
  if (n == 0) return;
  if (!plan.Initialized || !plan.Tables || plan.Tables->N != n ||
      plan.Work.size() < static_cast<size_t>(plan.Tables->WorkSize) ||
      (plan.Tables->PowerOfTwo && plan.SplitRe.size() < static_cast<size_t>(n)))
    plan.Prepare(n);
  const TFFTTables& tb = *plan.Tables;
  if (!tb.PowerOfTwo) {
    MixedRadixTransform(tb, plan.Work.data(), input, output, inverse);
    return;
  }
  Transform(tb, plan.SplitRe.data(), plan.SplitIm.data(), input, output, inverse);
}

}  // namespace

std::shared_ptr<const TFFTTables> GetFFTTables(LongInt n) {
  std::lock_guard<std::mutex> g(gTablesLock);
  auto& cache = TablesCache();
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  auto t = BuildTables(n);
  cache.emplace(n, t);
  return t;
}

void TFFTplan::Prepare(LongInt n) {
  Initialized = false;
  Tables = nullptr;
  PlanRadices(n, NumFactors, SofarRadix, ActualRadix, RemainRadix);
  Tables = GetFFTTables(n);
  if (Work.size() < static_cast<size_t>(Tables->WorkSize))
    Work.assign(static_cast<size_t>(Tables->WorkSize), {});
  if (Tables->PowerOfTwo && SplitRe.size() < static_cast<size_t>(n)) {
    SplitRe.assign(static_cast<size_t>(n), 0.0f);
    SplitIm.assign(static_cast<size_t>(n), 0.0f);
  }
  Initialized = true;
}

void ForwardFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, false);
}

void InverseFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, true);
}

}  // namespace zp
