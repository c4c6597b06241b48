/*
 * Computes linear, cosine and sine curves in Double and rounds the stored results to Single. The
 * range-based cosine curves share one path: the position is turned into a share of x1..x2, held to
 * 0..1 by Clamp01, bent by CosineEase and then scaled onto y1..y2. An empty x range is caught
 * before the division.
 */
#include "graphics/curves.h"

#include <cmath>

#include "foundation/base/log.h"
#include "foundation/strings/conversions.h"
#include "graphics/graphics_math.h"

namespace zp {

using graphics_detail::D;
using graphics_detail::Power;
using graphics_detail::S;

namespace {
// A NaN fails both tests and is returned as it came.
Single Clamp01(Single t) {
  if (t < 0) return 0;
  if (t > 1) return 1;
  return t;
}

// 1 - (cos(3.1415 t) + 1) / 2, rounded to Single.
Single CosineEase(Single t) {
  return S(1.0 - (std::cos(3.1415 * D(t)) + 1.0) / 2.0);
}
}  // namespace

Double Interpolate(Double x, Double y1, Double y2, Double x1, Double x2) {
  if (x1 == x2) return 0;
  return y1 + (x - x1) / (x2 - x1) * (y2 - y1);
}

Single Interpolate(Single x, Single y1, Single y2, Single x1, Single x2) {
  if (x1 == x2) return 0;
  return S(D(y1) + (D(x) - D(x1)) / (D(x2) - D(x1)) * (D(y2) - D(y1)));
}

Single Interpolate(Single x, Single span, Single y1, Single y2) {
  if (span == 0) return y1;
  return S(D(y1) + D(x) * ((D(y2) - D(y1)) / D(span)));
}

Single Interpolate(Single t, Single y1, Single y2) {
  return S(D(y1) + D(t) * (D(y2) - D(y1)));
}

Single InterpolateLog(Single x, Single span, Single y1, Single y2) {
  // The position is scaled to 0..10 and then squared over 100: x = 5 with span 10 gives 25 / 100 =
  // 0.25. A span of 0 gives q = 0 and so y1.
  const Single q = Interpolate(x, span, Single(0), Single(10));
  return Interpolate(S(D(q) * D(q) / 100.0), Single(1), y1, y2);
}

Single Interpolate_Sin(Single x, Single y1, Single y2, Single x1, Single x2) {
  if (x1 == x2) return 0;
  const Single t = Clamp01(S((D(x) - D(x1)) / (D(x2) - D(x1))));
  const Single e = CosineEase(t);
  return S(D(y1) + D(e) * (D(y2) - D(y1)));
}

Single Interpolate_Sin_Mag(Single mag, Single x, Single y1, Single y2, Single x1, Single x2) {
  if (x1 == x2) return 0;
  Single t = S((D(x) - D(x1)) / (D(x2) - D(x1)));
  if (mag < 1) mag = 1;
  // Stretching around 0.5 keeps the middle in place: with mag 2, a position of 0.25 becomes 0 and
  // 0.75 becomes 1, and positions outside those are clamped flat.
  t = Clamp01(S((D(t) - 0.5) * D(mag) + 0.5));
  const Single e = CosineEase(t);
  return S(D(y1) + D(e) * (D(y2) - D(y1)));
}

Single Interpolate_SinOut(Single x) {
  return S((std::sin(3.14 * D(x)) + 1.0) / 2.0);
}

Single Interpolate_Logit(Single x) {
  x = Clamp01(x);
  Single result;
  // The two branches meet at about 0.5 when x = 0.5. The result starts at 0.25 for x = 0, not at
  // 0, and ends just below 1 for x = 1.
  if (x > 0.5f)
    result = S(0.5 + 1.0 - (std::cos(3.14 * (D(x) - 0.5)) + 1.0) / 2.0);
  else
    result = S((std::sin(3.14 * D(x)) + 1.0) / 4.0);
  Log(FloatPrecision(D(result), 2));
  return result;
}

Single LinearToCos(Single x) {
  return CosineEase(x);
}

Single SharkToothCurve(Single x, Single p) {
  return S(Power(1.0 - std::sin(std::fabs(3.1415 * D(x) - 1.57075)), D(p)));
}

Single HerbivoreCurve(Single x, Single p) {
  const Single angle = S(3.1415 * D(x));
  const Single sine = S(std::sin(D(angle)));
  return S(Power(D(sine), D(p)));
}

}  // namespace zp
