// Complex single-precision Fourier transforms of any length. Powers of two take an iterative radix-2
// transform; every other length takes a mixed-radix one: the length is split into factors, the data is
// put in digit-reversed order and one pass per factor combines groups with a small DFT kernel (radices
// 2, 3, 4, 5, 8 and 10 have their own kernels, any other prime up to cMaxPrimeFactor a general one).
// The tables of a length (bit reversal, twiddles, kernel trigonometry) are built once when a plan is
// prepared (at set-up, never on the audio thread) and shared read-only by every plan of that length.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EMathError, Exception);

struct TComplex {
  Single Re = 0.0f;
  Single Im = 0.0f;
};

inline TComplex Complex(Single re, Single im) {
  return {re, im};
}
inline TComplex ComplexScl(Single s, TComplex c) {
  return {s * c.Re, s * c.Im};
}

// The largest prime factor the general kernel takes; its work arrays are sized by it.
constexpr LongInt cMaxPrimeFactor = 7919;
// A 32-bit length has at most 19 factors; the tables hold 20.
constexpr LongInt cMaxFactorCount = 20;

// 20 factors indexed 1 ... 20 (one per pass).
struct TIdx1FactorArray {
  std::array<LongInt, cMaxFactorCount> Items{};
  LongInt& operator[](LongInt i) { return Items[static_cast<size_t>(i - 1)]; }
  LongInt operator[](LongInt i) const { return Items[static_cast<size_t>(i - 1)]; }
};
// 21 values indexed 0 ... 20.
using TIdx0FactorArray = std::array<LongInt, cMaxFactorCount + 1>;

// The tables of one transform length, immutable once built.
struct TFFTTables {
  LongInt N = 0;
  bool PowerOfTwo = false;
  // Radix-2 path.
  std::vector<LongInt> Reverse;   // bit-reversed index of every position
  std::vector<TComplex> Twiddle;  // e^(-2 pi i k / N) for k in 0..N/2-1
  // The same twiddles per butterfly pass of 8 frames and more, laid out for the vector loops: the
  // pass of half-width h (h >= 4) takes its h values e^(-2 pi i k / 2h) from index h - 4 on.
  std::vector<Single> PassRe, PassIm;
  // Mixed-radix path: the passes and what each needs.
  LongInt NumFactors = 0;
  TIdx1FactorArray SofarRadix;
  TIdx1FactorArray ActualRadix;
  TIdx0FactorArray RemainRadix{};
  // Pass i's twiddles start at PassTwiddles[TwiddleStart[i]]: for every data index d of the pass,
  // e^(-2 pi i d k / (Sofar Radix)) for k = 1 ... Radix-1.
  std::vector<TComplex> PassTwiddles;
  TIdx1FactorArray TwiddleStart;
  // For a pass of the general kernel, its Radix values of e^(-2 pi i k / Radix) start at
  // Trigonomials[TrigStart[i]].
  std::vector<TComplex> Trigonomials;
  TIdx1FactorArray TrigStart;
  // Complex values of scratch the general kernel needs (0 when no pass uses it).
  LongInt WorkSize = 0;
};

// The tables for length n > 0, built on first request and cached for the process. Allocates on first
// use of a length; raises EMathError for a length whose largest prime factor exceeds cMaxPrimeFactor.
std::shared_ptr<const TFFTTables> GetFFTTables(LongInt n);

// A plan binds a caller to one transform length. Init marks it unprepared; Prepare fetches the tables
// and sizes the plan's scratch (the step that may allocate); the transforms prepare an unprepared plan
// themselves and prepare again when called with another length. A plan serves one thread at a time.
struct TFFTplan {
  bool Initialized = false;
  LongInt NumFactors = 0;
  TIdx1FactorArray SofarRadix;     // for pass i, the product of the radices of passes 1 ... i-1
  TIdx1FactorArray ActualRadix;    // the radix of pass i
  TIdx0FactorArray RemainRadix{};  // [0] = the length, [i] = [i-1] / ActualRadix[i]
  std::shared_ptr<const TFFTTables> Tables;
  std::vector<TComplex> Work;  // the general kernel's group and its two half-length sums
  // A power-of-two transform works on the real and imaginary parts apart (N values each), so the
  // butterflies run four at a time.
  std::vector<Single> SplitRe, SplitIm;

  void Init() { Initialized = false; }
  void Prepare(LongInt n);
};

// Splits n into the radices of its passes: 10, 8, 5, 4, 3 and 2 greedily (an 8 followed by a final 2
// become 4 and 4), then the remaining primes; the list is stored reversed, so fact[1] is the largest
// prime. n = 1 gives the single factor 1.
void Factorize(LongInt n, LongInt& nFact, TIdx1FactorArray& fact);

// Copies input into output in the mixed-radix digit-reversed order of the factors, conjugating every
// value on the way when conjugate is set (the inverse transform runs the forward one on conjugates).
void ReorderSeries(LongInt n, const TIdx1FactorArray& actualRadix, const TIdx0FactorArray& remainRadix,
                   const TComplex* input, TComplex* output, bool conjugate = false);

// trig[k] = e^(-2 pi i k / radix) for k = 0 ... radix-1.
void InitializeTrigonomials(LongInt radix, TComplex* trig);

// One pass in place on y: Remain groups of Radix values at stride Sofar, each multiplied by its
// twiddles and put through the radix's DFT kernel. twiddles as in TFFTTables::PassTwiddles (unused
// when sofar = 1); trig and work (radix + radix + 1 values) only for the general kernel.
void SynthesizeFFT(LongInt sofar, LongInt radix, LongInt remain, TComplex* y, const TComplex* twiddles,
                   const TComplex* trig, TComplex* work);

// Output[k] = sum over n of Input[n] e^(-2 pi i n k / N); no scaling. N = 0 does nothing. Input and
// Output must be different buffers of at least N values. Raises EMathError with "Prime factor for FFT
// length too large. Change value for cMaxPrimeFactor in FFTs unit" for a length with a prime factor
// above cMaxPrimeFactor, and for a negative length, before Output is written.
void ForwardFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n);
// Output[n] = (1/N) sum over k of Input[k] e^(+2 pi i n k / N).
void InverseFFT(TFFTplan& plan, const TComplex* input, TComplex* output, LongInt n);

inline void ForwardFFT(TFFTplan& plan, const std::vector<TComplex>& input, std::vector<TComplex>& output,
                       LongInt n) {
  ForwardFFT(plan, input.data(), output.data(), n);
}
inline void InverseFFT(TFFTplan& plan, const std::vector<TComplex>& input, std::vector<TComplex>& output,
                       LongInt n) {
  InverseFFT(plan, input.data(), output.data(), n);
}

}  // namespace zp
