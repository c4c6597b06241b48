/*
 * Holds the out-of-line division and power rules; Power sends whole exponents up to 2147483647 in
 * size to the squaring loop and others through exp and log.
 */
#include "graphics/graphics_math.h"

#include <cstdlib>

#include "foundation/objects/memory_routines.h"

namespace zp::graphics_detail {

LongInt Div32(LongInt a, LongInt b) {
  if (b == 0) throw EDivByZero(u"Division by zero");
  if (b == -1) return Neg32(a);
  return a / b;
}

namespace {
double IntPower(double base, Int64 exponent) {
  if (base == 0.0 && exponent == 0) return 1.0;
  Int64 i = exponent < 0 ? -exponent : exponent;
  double result = 1.0;
  while (i > 0) {
    // Exponent 5 multiplies the base in once, squares it twice while i falls from 4 to 1, then
    // multiplies in its fourth power.
    while ((i & 1) == 0) {
      i >>= 1;
      base = base * base;
    }
    --i;
    result = result * base;
  }
  return exponent < 0 ? 1.0 / result : result;
}
}  // namespace

double Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  if (std::fabs(exponent) <= 2147483647.0 && exponent == std::trunc(exponent))
    return IntPower(base, static_cast<Int64>(exponent));
  return std::exp(exponent * std::log(base));
}

}  // namespace zp::graphics_detail
