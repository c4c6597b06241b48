// The mixed-radix transform's parts: the factorisation of a length, the digit-reversed copy, the
// kernel trigonometry and one combining pass with its kernels.
//
// Every value and temporary is single precision, and an expression of several operations is evaluated
// in double and rounded once when stored (D() widens an operand). A single addition, subtraction or
// product of two singles gives the same single either way, so those are written in float.
#include <cmath>

#include "audio/effects/fft.h"

namespace zp {

namespace {

inline double D(Single x) {
  return static_cast<double>(x);
}
inline Single S(double x) {
  return static_cast<Single>(x);
}

inline TComplex Add(TComplex a, TComplex b) {
  return {a.Re + b.Re, a.Im + b.Im};
}
inline TComplex Sub(TComplex a, TComplex b) {
  return {a.Re - b.Re, a.Im - b.Im};
}
inline TComplex Scale(Single s, TComplex a) {
  return {s * a.Re, s * a.Im};
}
inline TComplex Mul(TComplex a, TComplex b) {
  return {S(D(a.Re) * D(b.Re) - D(a.Im) * D(b.Im)), S(D(a.Im) * D(b.Re) + D(a.Re) * D(b.Im))};
}

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Kernel constants, single precision.
constexpr Single C31 = -1.5f;  // cos(2 pi / 3) - 1
const Single C32 = S(std::sin(kTwoPi / 3.0));
const Single U5 = S(kTwoPi / 5.0);
const Single C51 = S((std::cos(D(U5)) + std::cos(2.0 * D(U5))) / 2.0 - 1.0);
const Single C52 = S((std::cos(D(U5)) - std::cos(2.0 * D(U5))) / 2.0);
const Single C53 = S(-std::sin(D(U5)));
const Single C54 = S(-(std::sin(D(U5)) + std::sin(2.0 * D(U5))));
const Single C55 = S(std::sin(D(U5)) - std::sin(2.0 * D(U5)));
const Single C8 = S(1.0 / std::sqrt(2.0));

// The radix table the factorisation takes its factors from, largest last.
constexpr LongInt kRadixTable[6] = {2, 3, 4, 5, 8, 10};

// --- Kernels: an R-point DFT in place on a[0 .. R-1] ------------------------------------------------

inline void Kernel2(TComplex* a) {
  const TComplex a0 = a[0];
  a[0] = Add(a0, a[1]);
  a[1] = Sub(a0, a[1]);
}

inline void Kernel3(TComplex* a) {
  const TComplex t = Add(a[1], a[2]);
  const TComplex a0 = Add(a[0], t);
  const TComplex m1 = Scale(C31, t);
  const TComplex m2 = {S(D(C32) * (D(a[1].Im) - D(a[2].Im))), S(D(C32) * (D(a[2].Re) - D(a[1].Re)))};
  const TComplex s = Add(a0, m1);
  a[0] = a0;
  a[1] = Add(s, m2);
  a[2] = Sub(s, m2);
}

inline void Kernel4(TComplex& a0, TComplex& a1, TComplex& a2, TComplex& a3) {
  const TComplex t1 = Add(a0, a2);
  const TComplex t2 = Add(a1, a3);
  const TComplex m2 = Sub(a0, a2);
  const TComplex m3 = {a1.Im - a3.Im, a3.Re - a1.Re};
  a0 = Add(t1, t2);
  a2 = Sub(t1, t2);
  a1 = Add(m2, m3);
  a3 = Sub(m2, m3);
}

inline void Kernel4(TComplex* a) {
  Kernel4(a[0], a[1], a[2], a[3]);
}

inline void Kernel5(TComplex& a0, TComplex& a1, TComplex& a2, TComplex& a3, TComplex& a4) {
  const TComplex t1 = Add(a1, a4);
  const TComplex t2 = Add(a2, a3);
  const TComplex t3 = Sub(a1, a4);
  const TComplex t4 = Sub(a3, a2);
  const TComplex t5 = Add(t1, t2);
  a0 = Add(a0, t5);
  const TComplex m1 = Scale(C51, t5);
  const TComplex m2 = {S(D(C52) * (D(t1.Re) - D(t2.Re))), S(D(C52) * (D(t1.Im) - D(t2.Im)))};
  const TComplex m3 = {S(-D(C53) * (D(t3.Im) + D(t4.Im))), S(D(C53) * (D(t3.Re) + D(t4.Re)))};
  const TComplex m4 = {-C54 * t4.Im, C54 * t4.Re};
  const TComplex m5 = {-C55 * t3.Im, C55 * t3.Re};
  const TComplex s3 = Sub(m3, m4);
  const TComplex s5 = Add(m3, m5);
  const TComplex s1 = Add(a0, m1);
  const TComplex s2 = Add(s1, m2);
  const TComplex s4 = Sub(s1, m2);
  a1 = Add(s2, s3);
  a2 = Add(s4, s5);
  a3 = Sub(s4, s5);
  a4 = Sub(s2, s3);
}

inline void Kernel5(TComplex* a) {
  Kernel5(a[0], a[1], a[2], a[3], a[4]);
}

inline void Kernel8(TComplex* a) {
  TComplex A0 = a[0], A1 = a[2], A2 = a[4], A3 = a[6];
  TComplex B0 = a[1], B1 = a[3], B2 = a[5], B3 = a[7];
  Kernel4(A0, A1, A2, A3);
  Kernel4(B0, B1, B2, B3);
  B1 = {S(D(C8) * (D(B1.Re) + D(B1.Im))), S(D(C8) * (D(B1.Im) - D(B1.Re)))};
  B2 = {B2.Im, -B2.Re};
  B3 = {S(D(C8) * (D(B3.Im) - D(B3.Re))), S(-D(C8) * (D(B3.Im) + D(B3.Re)))};
  a[0] = Add(A0, B0);
  a[4] = Sub(A0, B0);
  a[1] = Add(A1, B1);
  a[5] = Sub(A1, B1);
  a[2] = Add(A2, B2);
  a[6] = Sub(A2, B2);
  a[3] = Add(A3, B3);
  a[7] = Sub(A3, B3);
}

inline void Kernel10(TComplex* a) {
  TComplex A0 = a[0], A1 = a[2], A2 = a[4], A3 = a[6], A4 = a[8];
  TComplex B0 = a[5], B1 = a[7], B2 = a[9], B3 = a[1], B4 = a[3];
  Kernel5(A0, A1, A2, A3, A4);
  Kernel5(B0, B1, B2, B3, B4);
  a[0] = Add(A0, B0);
  a[5] = Sub(A0, B0);
  a[6] = Add(A1, B1);
  a[1] = Sub(A1, B1);
  a[2] = Add(A2, B2);
  a[7] = Sub(A2, B2);
  a[8] = Add(A3, B3);
  a[3] = Sub(A3, B3);
  a[4] = Add(A4, B4);
  a[9] = Sub(A4, B4);
}

// Any odd prime p (or 1): the values are paired as a[j] and a[p-j], whose sums and differences need
// only (p-1)/2 products each per output pair. v and w hold (p-1)/2 values each. P > 0 compiles the
// kernel for the prime P (the small primes of common lengths, such as 7 in 44100), P = 0 takes p.
template <LongInt P>
inline void KernelOdd(TComplex* a, LongInt p, const TComplex* trig, TComplex* v, TComplex* w) {
  if constexpr (P > 0) p = P;
  const LongInt h = (p + 1) / 2;
  for (LongInt j = 1; j < h; ++j) {
    const TComplex x = a[j], y = a[p - j];
    v[j] = {x.Re + y.Re, x.Im - y.Im};
    w[j] = {x.Re - y.Re, x.Im + y.Im};
  }
  const TComplex a0 = a[0];
  for (LongInt j = 1; j < h; ++j) {
    TComplex lo = a0, hi = a0;  // a[j] and a[p-j]
    LongInt k = j;
    for (LongInt i = 1; i < h; ++i) {
      const TComplex t = trig[k];
      const Single rere = t.Re * v[i].Re;
      const Single imim = t.Im * v[i].Im;
      const Single reim = t.Re * w[i].Im;
      const Single imre = t.Im * w[i].Re;
      hi.Re = S(D(hi.Re) + (D(rere) + D(imim)));
      hi.Im = S(D(hi.Im) + (D(reim) - D(imre)));
      lo.Re = S(D(lo.Re) + (D(rere) - D(imim)));
      lo.Im = S(D(lo.Im) + (D(reim) + D(imre)));
      k += j;
      if (k >= p) k -= p;
    }
    a[j] = lo;
    a[p - j] = hi;
  }
  TComplex s = a0;
  for (LongInt j = 1; j < h; ++j) {
    s.Re += v[j].Re;
    s.Im += w[j].Im;
  }
  a[0] = s;
}

// A pass of a fixed radix: for every group and data index, gather R values at stride sofar (times the
// twiddles, which are all 1 for data index 0), transform them and put them back.
template <int R, void (*K)(TComplex*)>
void FixedPass(LongInt sofar, LongInt remain, TComplex* y, const TComplex* twiddles) {
  const LongInt span = sofar * R;
  for (LongInt g = 0; g < remain; ++g) {
    TComplex* base = y + static_cast<ptrdiff_t>(g) * span;
    TComplex z[R];
    for (int k = 0; k < R; ++k) z[k] = base[k * sofar];
    K(z);
    for (int k = 0; k < R; ++k) base[k * sofar] = z[k];
    for (LongInt d = 1; d < sofar; ++d) {
      TComplex* p = base + d;
      const TComplex* tw = twiddles + static_cast<ptrdiff_t>(d) * (R - 1);
      z[0] = p[0];
      for (int k = 1; k < R; ++k) z[k] = Mul(tw[k - 1], p[k * sofar]);
      K(z);
      for (int k = 0; k < R; ++k) p[k * sofar] = z[k];
    }
  }
}

template <LongInt P>
void OddPass(LongInt sofar, LongInt radix, LongInt remain, TComplex* y, const TComplex* twiddles,
             const TComplex* trig, TComplex* work) {
  if constexpr (P > 0) radix = P;
  // A fixed prime keeps its group and sums in local arrays; any other uses the plan's scratch.
  constexpr size_t kLocal = P > 0 ? static_cast<size_t>(P) : 1;
  TComplex zLocal[kLocal], vLocal[kLocal], wLocal[kLocal];
  TComplex* z = P > 0 ? zLocal : work;
  TComplex* v = P > 0 ? vLocal : work + radix;             // v[1 .. h-1]
  TComplex* w = P > 0 ? wLocal : v + (radix + 1) / 2 - 1;  // w[1 .. h-1]
  const LongInt span = sofar * radix;
  for (LongInt g = 0; g < remain; ++g) {
    TComplex* base = y + static_cast<ptrdiff_t>(g) * span;
    for (LongInt d = 0; d < sofar; ++d) {
      TComplex* p = base + d;
      z[0] = p[0];
      if (d == 0) {
        for (LongInt k = 1; k < radix; ++k) z[k] = p[k * sofar];
      } else {
        const TComplex* tw = twiddles + static_cast<ptrdiff_t>(d) * (radix - 1);
        for (LongInt k = 1; k < radix; ++k) z[k] = Mul(tw[k - 1], p[k * sofar]);
      }
      KernelOdd<P>(z, radix, trig, v, w);
      for (LongInt k = 0; k < radix; ++k) p[k * sofar] = z[k];
    }
  }
}

}  // namespace

void Factorize(LongInt n, LongInt& nFact, TIdx1FactorArray& fact) {
  LongInt found[cMaxFactorCount + 1];
  LongInt count = 0;
  if (n == 1) found[count++] = 1;
  for (int i = 5; n > 1 && i >= 0;) {
    if (n % kRadixTable[i] == 0) {
      n /= kRadixTable[i];
      found[count++] = kRadixTable[i];
    } else {
      --i;
    }
  }
  // 8 x 2 make two passes of radix 4, which cost less than one of 8 and one of 2.
  if (count > 1 && found[count - 1] == 2) {
    for (LongInt i = count - 2; i >= 0; --i) {
      if (found[i] == 8) {
        found[i] = 4;
        found[count - 1] = 4;
        break;
      }
    }
  }
  if (n > 1) {
    const LongInt q = static_cast<LongInt>(std::sqrt(static_cast<double>(n)));
    for (LongInt j = 2; j <= q; ++j) {
      while (n % j == 0) {
        n /= j;
        found[count++] = j;
      }
    }
    if (n > 1) found[count++] = n;
  }
  nFact = count;
  for (LongInt i = 1; i <= count; ++i) fact[i] = found[count - i];
}

// The digits of the source index are counted in c, the least significant digit running over the
// first pass's radix and stepping the index by the length left after it.
void ReorderSeries(LongInt n, const TIdx1FactorArray& actualRadix, const TIdx0FactorArray& remainRadix,
                   const TComplex* input, TComplex* output, bool conjugate) {
  if (n <= 0) return;
  LongInt c[cMaxFactorCount + 2] = {};
  LongInt k = 0;
  const Single sign = conjugate ? -1.0f : 1.0f;
  for (LongInt i = 0; i < n - 1; ++i) {
    output[i] = {input[k].Re, sign * input[k].Im};
    LongInt j = 1;
    k += remainRadix[1];
    ++c[1];
    while (c[j] >= actualRadix[j]) {
      c[j] = 0;
      k = k - remainRadix[static_cast<size_t>(j - 1)] + remainRadix[static_cast<size_t>(j + 1)];
      ++j;
      ++c[j];
    }
  }
  output[n - 1] = {input[n - 1].Re, sign * input[n - 1].Im};
}

void InitializeTrigonomials(LongInt radix, TComplex* trig) {
  for (LongInt k = 0; k < radix; ++k) {
    const double angle = kTwoPi * static_cast<double>(k) / static_cast<double>(radix);
    trig[k] = {S(std::cos(angle)), S(-std::sin(angle))};
  }
}

void SynthesizeFFT(LongInt sofar, LongInt radix, LongInt remain, TComplex* y, const TComplex* twiddles,
                   const TComplex* trig, TComplex* work) {
  switch (radix) {
    case 2:
      FixedPass<2, Kernel2>(sofar, remain, y, twiddles);
      break;
    case 3:
      FixedPass<3, Kernel3>(sofar, remain, y, twiddles);
      break;
    case 4:
      FixedPass<4, Kernel4>(sofar, remain, y, twiddles);
      break;
    case 5:
      FixedPass<5, Kernel5>(sofar, remain, y, twiddles);
      break;
    case 8:
      FixedPass<8, Kernel8>(sofar, remain, y, twiddles);
      break;
    case 10:
      FixedPass<10, Kernel10>(sofar, remain, y, twiddles);
      break;
    case 7:
      OddPass<7>(sofar, radix, remain, y, twiddles, trig, work);
      break;
    case 11:
      OddPass<11>(sofar, radix, remain, y, twiddles, trig, work);
      break;
    case 13:
      OddPass<13>(sofar, radix, remain, y, twiddles, trig, work);
      break;
    default:
      OddPass<0>(sofar, radix, remain, y, twiddles, trig, work);
      break;
  }
}

}  // namespace zp
