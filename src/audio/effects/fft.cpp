/*
 * Computes forward and inverse complex Fourier transforms of a given length. The tables for a
 * length are built once, kept in a cache behind a mutex and shared read-only between plans, while
 * each plan owns the scratch buffers that a transform writes to. Run prepares the plan again when
 * its length or buffers do not fit, then picks one of two paths: powers of two go through split
 * real and imaginary arrays and vector butterflies, other lengths through one pass per factor. The
 * forward result is unscaled and the inverse is divided by the length, so a round trip returns the
 * input up to rounding. Since the scratch belongs to the plan, two threads must not transform with
 * the same plan at once.
 */
#include "audio/effects/fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

bool IsPowerOfTwo(LongInt n) {
  // A power of two has a single bit set, so clearing the lowest one leaves zero: 8 & 7 is 0, but
  // 12 & 11 is 8.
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
  // Only the first factor is tested, so the check relies on Factorize placing an oversized prime
  // there.
  if (actual[1] > cMaxPrimeFactor)
    throw EMathError(u"Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
  // sofar is the product of the factors before a pass, remain the product of those after it. For n
  // = 12 with factors 3 and 4, sofar is 1, 3 and remain is 12, 4, 1. remain counts from 0, where
  // it holds n itself; the others count from 1.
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
  // The first loop only assigns offsets and sums the sizes. The vectors are resized once after it,
  // because the second loop takes pointers into them.
  size_t twiddles = 0, trig = 0;
  for (LongInt i = 1; i <= t.NumFactors; ++i) {
    const LongInt r = t.ActualRadix[i];
    t.TwiddleStart[i] = static_cast<LongInt>(twiddles);
    // The twiddle for k = 0 is 1 and is left out, hence r - 1 per data index. Factors 3 and 4 need
    // 1 x 2 + 3 x 3 = 11 entries, and in general the sum is n - 1.
    twiddles += static_cast<size_t>(t.SofarRadix[i]) * static_cast<size_t>(r - 1);
    t.TrigStart[i] = static_cast<LongInt>(trig);
    if (IsGeneralRadix(r)) {
      trig += static_cast<size_t>(r);
      // The scratch is shared by all passes, so it is sized for the largest general radix. It
      // stays as it was when each factor has its own kernel.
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
        // The entries are exp(-i a), the forward direction. With sofar = 3 and r = 4, d = 2 and k
        // = 3 give a = 2 pi x 6 / 12 = pi, so the twiddle is -1. The loop order, k fastest, fixes
        // the layout of the table.
        const double a = 2.0 * M_PI * static_cast<double>(Int64{d} * k) / span;
        *tw++ = {static_cast<Single>(std::cos(a)), static_cast<Single>(-std::sin(a))};
      }
    if (IsGeneralRadix(r)) InitializeTrigonomials(r, t.Trigonomials.data() + t.TrigStart[i]);
  }
}

std::mutex gTablesLock;
std::map<LongInt, std::shared_ptr<const TFFTTables>>& TablesCache() {
  // Built on first use. Entries are not removed here, so a length stays cached once it has been
  // built.
  static std::map<LongInt, std::shared_ptr<const TFFTTables>> cache;
  return cache;
}

std::shared_ptr<const TFFTTables> BuildTables(LongInt n) {
  auto t = std::make_shared<TFFTTables>();
  t->N = n;
  // Runs for powers of two as well: it rejects lengths of zero or less before the tables are sized
  // by n.
  PlanRadices(n, t->NumFactors, t->SofarRadix, t->ActualRadix, t->RemainRadix);
  t->PowerOfTwo = IsPowerOfTwo(n);
  if (!t->PowerOfTwo) {
    BuildMixedRadixTables(*t);
    return t;
  }
  t->Reverse.resize(static_cast<size_t>(n));
  int bits = 0;
  while ((LongInt{1} << bits) < n) ++bits;
  // Reverses the lowest bits of each index. For n = 8, with 3 bits, index 1 (001) maps to 4 (100)
  // and 3 (011) maps to 6 (110).
  for (LongInt i = 0; i < n; ++i) {
    LongInt r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (LongInt{1} << b)) r |= LongInt{1} << (bits - 1 - b);
    t->Reverse[static_cast<size_t>(i)] = r;
  }
  // n = 1 has no twiddles, but the table still gets one element.
  t->Twiddle.resize(static_cast<size_t>(n / 2 > 0 ? n / 2 : 1));
  for (LongInt k = 0; k < n / 2; ++k) {
    const double a = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    t->Twiddle[static_cast<size_t>(k)] = {static_cast<Single>(std::cos(a)), static_cast<Single>(std::sin(a))};
  }
  if (n >= 8) {
    // Packs the twiddles of each pass side by side so that they can be loaded as whole vectors.
    // The passes of half = 4, 8, ... n / 2 need n - 4 entries together, and the pass of a given
    // half starts at half - 4. For n = 16 the first pass fills 0 to 3 and the second 4 to 11.
    t->PassRe.resize(static_cast<size_t>(n - 4));
    t->PassIm.resize(static_cast<size_t>(n - 4));
    for (LongInt half = 4; 2 * half <= n; half <<= 1) {
      // A pass over groups of 2 x half uses every step-th root of the full circle: for n = 16 and
      // half = 4 the step is 2, which picks entries 0, 2, 4 and 6.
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
  // Copying the bytes puts no alignment demand on p, which a cast to a vector pointer would.
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(Single* p, TLanes v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// The butterfly passes from half = 4 up, four lanes at a time, each with its pass's own contiguous
// twiddles.
void WidePasses(const TFFTTables& tb, Single* re, Single* im, float s) {
  const LongInt n = tb.N;
  // Multiplying the imaginary part of a twiddle by -1 conjugates it, so one table serves both
  // directions.
  const TLanes sign = {s, s, s, s};
  for (LongInt half = 4; 2 * half <= n; half <<= 1) {
    const Single* twr = tb.PassRe.data() + (half - 4);
    const Single* twi = tb.PassIm.data() + (half - 4);
    for (LongInt start = 0; start < n; start += 2 * half) {
      Single* lr = re + start;
      Single* li = im + start;
      Single* hr = lr + half;
      Single* hi = li + half;
      // half is a multiple of 4 from the first pass on, so no butterflies are left over at the
      // end.
      for (LongInt k = 0; k < half; k += 4) {
        const TLanes wr = LoadLanes(twr + k), wi = sign * LoadLanes(twi + k);
        const TLanes xr = LoadLanes(hr + k), xi = LoadLanes(hi + k);
        const TLanes br = xr * wr - xi * wi;
        const TLanes bi = xr * wi + xi * wr;
        // The low half is loaded before the stores below, because the butterfly overwrites both
        // halves in place.
        const TLanes ar = LoadLanes(lr + k), ai = LoadLanes(li + k);
        StoreLanes(lr + k, ar + br);
        StoreLanes(li + k, ai + bi);
        StoreLanes(hr + k, ar - br);
        StoreLanes(hi + k, ai - bi);
      }
    }
  }
}

// The same passes eight lanes at a time on processors with AVX2: every lane does the very operations
// of the four-lane form (no fused multiply-add), so the results are identical.
__attribute__((target("avx2"))) void WidePassesAvx2(const TFFTTables& tb, Single* re, Single* im, float s) {
  typedef Single TLanes8 __attribute__((vector_size(32)));
  const LongInt n = tb.N;
  // This pass has four butterflies per group, too few to fill eight lanes. The test also keeps n =
  // 4 from reading PassRe, which is empty below n = 8.
  if (n >= 8) {
    // The pass of half = 4, four lanes at a time.
    const TLanes sign = {s, s, s, s};
    const TLanes wr = LoadLanes(tb.PassRe.data()), wi = sign * LoadLanes(tb.PassIm.data());
    for (LongInt start = 0; start < n; start += 8) {
      const TLanes xr = LoadLanes(re + start + 4), xi = LoadLanes(im + start + 4);
      const TLanes br = xr * wr - xi * wi;
      const TLanes bi = xr * wi + xi * wr;
      const TLanes ar = LoadLanes(re + start), ai = LoadLanes(im + start);
      StoreLanes(re + start, ar + br);
      StoreLanes(im + start, ai + bi);
      StoreLanes(re + start + 4, ar - br);
      StoreLanes(im + start + 4, ai - bi);
    }
  }
  // From half = 8 on, two passes at a time (half and 2 x half) on four quarters of a group held in
  // registers: each butterfly as in the single pass, the second pass on the first one's results.
  const TLanes8 sign = {s, s, s, s, s, s, s, s};
// The product is taken first, then x receives the difference while a still holds its old value,
// and a is updated last. Swapping those steps would subtract from the new a. The braces keep br
// and bi local, so the macro can be used several times in a row.
#define ZP_FFT_BUTTERFLY8(ar, ai, xr, xi, wr, wi) \
  {                                               \
    const TLanes8 br = xr * wr - xi * wi;         \
    const TLanes8 bi = xr * wi + xi * wr;         \
    xr = ar - br;                                 \
    xi = ai - bi;                                 \
    ar = ar + br;                                 \
    ai = ai + bi;                                 \
  }
  LongInt half = 8;
  // Each round covers two passes, so half grows by four. For n = 64 this loop does half = 8 and 16
  // and leaves half = 32 to the loop after it; for n = 32 it does both remaining passes.
  for (; 4 * half <= n; half <<= 2) {
    const Single* t1r = tb.PassRe.data() + (half - 4);
    const Single* t1i = tb.PassIm.data() + (half - 4);
    const Single* t2r = tb.PassRe.data() + (2 * half - 4);
    const Single* t2i = tb.PassIm.data() + (2 * half - 4);
    for (LongInt start = 0; start < n; start += 4 * half) {
      Single* r0 = re + start;
      Single* i0 = im + start;
      for (LongInt k = 0; k < half; k += 8) {
        TLanes8 w1r, w1i, w2r, w2i, w3r, w3i;
        __builtin_memcpy(&w1r, t1r + k, sizeof w1r);
        __builtin_memcpy(&w1i, t1i + k, sizeof w1i);
        __builtin_memcpy(&w2r, t2r + k, sizeof w2r);
        __builtin_memcpy(&w2i, t2i + k, sizeof w2i);
        // The second pass has groups twice as wide, so the second quarter of a group sits half
        // entries further along in its twiddles. That is why w2 and w3 come from the same table.
        __builtin_memcpy(&w3r, t2r + k + half, sizeof w3r);
        __builtin_memcpy(&w3i, t2i + k + half, sizeof w3i);
        w1i = sign * w1i;
        w2i = sign * w2i;
        w3i = sign * w3i;
        TLanes8 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
        __builtin_memcpy(&x0r, r0 + k, sizeof x0r);
        __builtin_memcpy(&x0i, i0 + k, sizeof x0i);
        __builtin_memcpy(&x1r, r0 + half + k, sizeof x1r);
        __builtin_memcpy(&x1i, i0 + half + k, sizeof x1i);
        __builtin_memcpy(&x2r, r0 + 2 * half + k, sizeof x2r);
        __builtin_memcpy(&x2i, i0 + 2 * half + k, sizeof x2i);
        __builtin_memcpy(&x3r, r0 + 3 * half + k, sizeof x3r);
        __builtin_memcpy(&x3i, i0 + 3 * half + k, sizeof x3i);
        // The first two butterflies are the pass of half, on quarters 0 and 1 and on 2 and 3, with
        // the same twiddles. The last two are the pass of 2 x half, pairing 0 with 2 and 1 with 3.
        // They need the finished results of the first two, so the order matters.
        ZP_FFT_BUTTERFLY8(x0r, x0i, x1r, x1i, w1r, w1i)
        ZP_FFT_BUTTERFLY8(x2r, x2i, x3r, x3i, w1r, w1i)
        ZP_FFT_BUTTERFLY8(x0r, x0i, x2r, x2i, w2r, w2i)
        ZP_FFT_BUTTERFLY8(x1r, x1i, x3r, x3i, w3r, w3i)
        __builtin_memcpy(r0 + k, &x0r, sizeof x0r);
        __builtin_memcpy(i0 + k, &x0i, sizeof x0i);
        __builtin_memcpy(r0 + half + k, &x1r, sizeof x1r);
        __builtin_memcpy(i0 + half + k, &x1i, sizeof x1i);
        __builtin_memcpy(r0 + 2 * half + k, &x2r, sizeof x2r);
        __builtin_memcpy(i0 + 2 * half + k, &x2i, sizeof x2i);
        __builtin_memcpy(r0 + 3 * half + k, &x3r, sizeof x3r);
        __builtin_memcpy(i0 + 3 * half + k, &x3i, sizeof x3i);
      }
    }
  }
  // Runs at most once, for the single pass left when the loop above could not pair it. For n = 16
  // that is half = 8.
  for (; 2 * half <= n; half <<= 1) {
    const Single* twr = tb.PassRe.data() + (half - 4);
    const Single* twi = tb.PassIm.data() + (half - 4);
    for (LongInt start = 0; start < n; start += 2 * half) {
      Single* lr = re + start;
      Single* li = im + start;
      Single* hr = lr + half;
      Single* hi = li + half;
      for (LongInt k = 0; k < half; k += 8) {
        TLanes8 wr, wi, xr, xi, ar, ai;
        __builtin_memcpy(&wr, twr + k, sizeof wr);
        __builtin_memcpy(&wi, twi + k, sizeof wi);
        wi = sign * wi;
        __builtin_memcpy(&xr, hr + k, sizeof xr);
        __builtin_memcpy(&xi, hi + k, sizeof xi);
        __builtin_memcpy(&ar, lr + k, sizeof ar);
        __builtin_memcpy(&ai, li + k, sizeof ai);
        ZP_FFT_BUTTERFLY8(ar, ai, xr, xi, wr, wi)
        __builtin_memcpy(lr + k, &ar, sizeof ar);
        __builtin_memcpy(li + k, &ai, sizeof ai);
        __builtin_memcpy(hr + k, &xr, sizeof xr);
        __builtin_memcpy(hi + k, &xi, sizeof xi);
      }
    }
  }
#undef ZP_FFT_BUTTERFLY8
}

bool HaveAvx2() {
  // The processor is asked once and the answer kept. WidePassesAvx2 must stay behind this test,
  // since a processor without AVX2 cannot execute its instructions.
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Bit-reversed copy into separate real and imaginary arrays, then log2(N) butterfly passes in place
// on them, then the interleaved result (scaled by 1/N for the inverse). The inverse takes the
// conjugate twiddles. The passes of size 2 and 4 have twiddles of 1 and -i only and are done on the
// way in, four frames at a time; the wider ones run several butterflies at a time.
void Transform(const TFFTTables& tb, Single* re, Single* im, const TComplex* in, TComplex* out,
               bool inverse) {
  const LongInt n = tb.N;
  const LongInt* rev = tb.Reverse.data();
  const float s = inverse ? -1.0f : 1.0f;
  // Covers n = 1 and n = 2. With n = 1 the pair loop does not run and the value passes through
  // unchanged.
  if (n < 4) {
    for (LongInt i = 0; i < n; ++i) {
      const TComplex c = in[rev[i]];
      re[i] = c.Re;
      im[i] = c.Im;
    }
    for (LongInt i = 0; i + 1 < n; i += 2) {
      const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
      re[i] = ar + br;
      im[i] = ai + bi;
      re[i + 1] = ar - br;
      im[i + 1] = ai - bi;
    }
  } else {
    // Forward input 1, 2, 3, 4 with n = 4 arrives as 1, 3, 2, 4. The size 2 step gives 4, -2, 6,
    // -2, and the size 4 step gives 10, -2 + 2i, -2, -2 - 2i in output order.
    for (LongInt i = 0; i + 3 < n; i += 4) {
      const TComplex c0 = in[rev[i]], c1 = in[rev[i + 1]], c2 = in[rev[i + 2]], c3 = in[rev[i + 3]];
      // Size 2.
      const float p0r = c0.Re + c1.Re, p0i = c0.Im + c1.Im, p1r = c0.Re - c1.Re, p1i = c0.Im - c1.Im;
      const float p2r = c2.Re + c3.Re, p2i = c2.Im + c3.Im, p3r = c2.Re - c3.Re, p3i = c2.Im - c3.Im;
      // Size 4. k = 0: w = 1; k = 1: w = -i forward, +i inverse, so w b = (s b.Im, -s b.Re).
      const float b1r = s * p3i, b1i = -s * p3r;
      re[i] = p0r + p2r;
      im[i] = p0i + p2i;
      re[i + 2] = p0r - p2r;
      im[i + 2] = p0i - p2i;
      re[i + 1] = p1r + b1r;
      im[i + 1] = p1i + b1i;
      re[i + 3] = p1r - b1r;
      im[i + 3] = p1i - b1i;
    }
    if (HaveAvx2())
      WidePassesAvx2(tb, re, im, s);
    else
      WidePasses(tb, re, im, s);
  }
  // The input has been read completely into re and im before out is written, so on this path in
  // and out may be the same array.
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
  // The passes must run in ascending order: each one combines the sofar-long transforms that the
  // previous ones have finished.
  for (LongInt i = 1; i <= tb.NumFactors; ++i)
    SynthesizeFFT(tb.SofarRadix[i], tb.ActualRadix[i], tb.RemainRadix[static_cast<size_t>(i)], out,
                  tb.PassTwiddles.data() + tb.TwiddleStart[i], tb.Trigonomials.data() + tb.TrigStart[i],
                  work);
  if (inverse) {
    const Single s = 1.0f / static_cast<Single>(tb.N);
    // Negating the imaginary part here undoes the conjugation of the input, in the same step as
    // the scaling.
    for (LongInt i = 0; i < tb.N; ++i) out[i] = {s * out[i].Re, -s * out[i].Im};
  }
}

void Run(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n, bool inverse) {
  // Zero frames are a no-op. A negative length goes on to Prepare, which raises EMathError.
  if (n == 0) return;
  // The null test comes before the tables are read. Checking SplitRe is enough, because Prepare
  // sizes SplitIm along with it.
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
  // Held during the build too, so threads asking for the same new length build it once, and the
  // others wait. If the build raises, nothing is cached.
  std::lock_guard<std::mutex> g(gTablesLock);
  auto& cache = TablesCache();
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  auto t = BuildTables(n);
  cache.emplace(n, t);
  return t;
}

void TFFTplan::Prepare(LongInt n) {
  // Cleared first, so that a length that raises leaves the plan unprepared and the next Run
  // prepares it again.
  Initialized = false;
  Tables = nullptr;
  PlanRadices(n, NumFactors, SofarRadix, ActualRadix, RemainRadix);
  Tables = GetFFTTables(n);
  // The buffers grow but do not shrink, so a plan that alternates between 1024 and 512 frames
  // allocates them once.
  if (Work.size() < static_cast<size_t>(Tables->WorkSize))
    Work.assign(static_cast<size_t>(Tables->WorkSize), {});
  if (Tables->PowerOfTwo && SplitRe.size() < static_cast<size_t>(n)) {
    SplitRe.assign(static_cast<size_t>(n), 0.0f);
    SplitIm.assign(static_cast<size_t>(n), 0.0f);
  }
  Initialized = true;
}

// The first call at a new length may take the cache lock, build tables and allocate. Calling
// Prepare beforehand moves that work out of a time-critical thread.
void ForwardFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, false);
}

void InverseFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, true);
}

}  // namespace zp
