// Complex single-precision Fourier transforms of power-of-two lengths: an iterative radix-2
// transform whose bit-reversal and twiddle tables are built once per length when a plan is prepared
// (at set-up, never on the audio thread) and shared read-only by every plan of that length.
#pragma once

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

// The tables of one transform length, immutable once built.
struct TFFTTables {
  LongInt N = 0;
  std::vector<LongInt> Reverse;   // bit-reversed index of every position
  std::vector<TComplex> Twiddle;  // e^(-2 pi i k / N) for k in 0..N/2-1
};

// The tables for length n (a power of two), built on first request and cached for the process.
// Allocates on first use of a length; raises EMathError for a length that is not a power of two.
std::shared_ptr<const TFFTTables> GetFFTTables(LongInt n);

// A plan binds a caller to one transform length. Init marks it unprepared; Prepare fetches the
// tables (the step that may allocate); the transforms prepare an unprepared plan themselves and
// prepare again when called with another length.
struct TFFTplan {
  bool Initialized = false;
  std::shared_ptr<const TFFTTables> Tables;

  void Init() { Initialized = false; }
  void Prepare(LongInt n);
};

// Output[k] = sum over n of Input[n] e^(-2 pi i n k / N); no scaling. N = 0 does nothing. Input and
// Output must be different buffers of at least N values. Raises EMathError for a length that is not
// a power of two, before Output is written.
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
