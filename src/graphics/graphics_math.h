// Numeric rules shared by the graphics routines: Single values are widened to Double for arithmetic and
// each stored result is rounded back to Single; rounding to an integer is ties-to-even; integer sums,
// differences and products wrap at 32 bits; a real that no integer can hold raises instead of being
// converted with undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp::graphics_detail {

inline double D(Single v) {
  return static_cast<double>(v);
}
inline Single S(double v) {
  return static_cast<Single>(v);
}

// Ties-to-even rounding to a 64-bit integer; NaN, infinities and values beyond the 64-bit range raise
// EIntOverflow.
inline Int64 RoundInt64(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EIntOverflow(u"Arithmetic overflow");
  return static_cast<Int64>(r);
}

// Ties-to-even rounding to a 32-bit integer; anything a 32-bit integer cannot hold raises EIntOverflow.
inline LongInt RoundInt32(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw EIntOverflow(u"Arithmetic overflow");
  return static_cast<LongInt>(r);
}

// Ties-to-even rounding limited to a byte: below 0 gives 0, above 255 gives 255, NaN gives 0. Adding
// and taking away 2^52 leaves the value rounded to an integer by the FPU's own ties-to-even rounding,
// without the library call that saves and restores the floating-point environment.
inline Byte RoundByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  constexpr double kShift = 4503599627370496.0;
  const double shifted = v + kShift;
  return static_cast<Byte>(shifted - kShift);
}

// 32-bit two's-complement arithmetic that wraps instead of overflowing.
inline LongInt Wrap32(Int64 v) {
  return static_cast<LongInt>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
inline LongInt Add32(LongInt a, LongInt b) {
  return static_cast<LongInt>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline LongInt Sub32(LongInt a, LongInt b) {
  return static_cast<LongInt>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline LongInt Mul32(LongInt a, LongInt b) {
  return static_cast<LongInt>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline LongInt Neg32(LongInt a) {
  return static_cast<LongInt>(0u - static_cast<std::uint32_t>(a));
}

// Integer division truncating toward zero: a zero divisor raises EDivByZero (foundation/objects), and
// the one quotient that does not fit, -2147483648 div -1, wraps like the other 32-bit arithmetic.
LongInt Div32(LongInt a, LongInt b);

// The general power function: exponent 0 gives 1, a zero base with a positive exponent gives 0, an
// integral exponent is applied by repeated multiplication (squaring), anything else is exp(e * ln b).
double Power(double base, double exponent);

}  // namespace zp::graphics_detail
