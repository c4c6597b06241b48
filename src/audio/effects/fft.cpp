#include "audio/effects/fft.h"

#include <cmath>
#include <map>
#include <mutex>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

bool IsPowerOfTwo(LongInt n) {
  return n > 0 && (n & (n - 1)) == 0;
}

std::mutex gTablesLock;
std::map<LongInt, std::shared_ptr<const TFFTTables>>& TablesCache() {
  static std::map<LongInt, std::shared_ptr<const TFFTTables>> cache;
  return cache;
}

std::shared_ptr<const TFFTTables> BuildTables(LongInt n) {
  auto t = std::make_shared<TFFTTables>();
  t->N = n;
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
  return t;
}

// Bit-reversed copy, then log2(N) butterfly passes in place. sign = -1 forward, +1 inverse (the
// conjugate twiddles).
void Transform(const TFFTTables& tb, const TComplex* in, TComplex* out, bool inverse) {
  const LongInt n = tb.N;
  const LongInt* rev = tb.Reverse.data();
  for (LongInt i = 0; i < n; ++i) out[rev[i]] = in[i];
  const TComplex* tw = tb.Twiddle.data();
  const float s = inverse ? -1.0f : 1.0f;
  // First pass (size 2) needs no twiddles.
  for (LongInt i = 0; i + 1 < n; i += 2) {
    const TComplex a = out[i], b = out[i + 1];
    out[i] = {a.Re + b.Re, a.Im + b.Im};
    out[i + 1] = {a.Re - b.Re, a.Im - b.Im};
  }
  for (LongInt size = 4; size <= n; size <<= 1) {
    const LongInt half = size >> 1;
    const LongInt step = n / size;
    for (LongInt start = 0; start < n; start += size) {
      TComplex* lo = out + start;
      TComplex* hi = lo + half;
      for (LongInt k = 0; k < half; ++k) {
        const TComplex w = tw[k * step];
        const float wr = w.Re, wi = s * w.Im;
        const float br = hi[k].Re * wr - hi[k].Im * wi;
        const float bi = hi[k].Re * wi + hi[k].Im * wr;
        const float ar = lo[k].Re, ai = lo[k].Im;
        lo[k] = {ar + br, ai + bi};
        hi[k] = {ar - br, ai - bi};
      }
    }
  }
}

void Run(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n, bool inverse) {
  if (n == 0) return;
  if (!plan.Initialized || !plan.Tables || plan.Tables->N != n) plan.Prepare(n);
  Transform(*plan.Tables, input, output, inverse);
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (LongInt i = 0; i < n; ++i) output[i] = {output[i].Re * scale, output[i].Im * scale};
  }
}

}  // namespace

std::shared_ptr<const TFFTTables> GetFFTTables(LongInt n) {
  if (!IsPowerOfTwo(n)) throw EMathError(u"FFT length must be a power of two, not " + IntToStr(n));
  std::lock_guard<std::mutex> g(gTablesLock);
  auto& cache = TablesCache();
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  auto t = BuildTables(n);
  cache.emplace(n, t);
  return t;
}

void TFFTplan::Prepare(LongInt n) {
  Tables = GetFFTTables(n);
  Initialized = true;
}

void ForwardFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, false);
}

void InverseFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n) {
  Run(plan, input, output, n, true);
}

}  // namespace zp
