// Interpolation and easing curves on Singles. Each arithmetic step is carried out in Double and each
// stored result is rounded to Single. The constants 3.14, 3.1415 and 1.57075 are used as written, not
// as pi or pi/2. None of them keeps state; any thread may call them.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// y1 + (x - x1) / (x2 - x1) x (y2 - y1), not clamped (it extrapolates); 0 when x1 = x2.
Double Interpolate(Double x, Double y1, Double y2, Double x1, Double x2);
Single Interpolate(Single x, Single y1, Single y2, Single x1, Single x2);
// y1 + x x ((y2 - y1) / span); y1 when span = 0.
Single Interpolate(Single x, Single span, Single y1, Single y2);
// y1 + t x (y2 - y1), not clamped.
Single Interpolate(Single t, Single y1, Single y2);
// y1 + (x / span)^2 x (y2 - y1): a quadratic ease-in, despite the name.
Single InterpolateLog(Single x, Single span, Single y1, Single y2);
// A cosine ease-in-out from y1 to y2 over x1..x2, clamped to that range; 0 when x1 = x2.
Single Interpolate_Sin(Single x, Single y1, Single y2, Single x1, Single x2);
// As Interpolate_Sin with the position stretched by mag (at least 1) around the middle: a steeper S.
Single Interpolate_Sin_Mag(Single mag, Single x, Single y1, Single y2, Single x1, Single x2);
// (sin(3.14 x) + 1) / 2.
Single Interpolate_SinOut(Single x);
// x clamped to 0..1; above 0.5: 1.5 - (cos(3.14 (x - 0.5)) + 1) / 2, else (sin(3.14 x) + 1) / 4. Every
// call logs its result with 2 decimals.
Single Interpolate_Logit(Single x);
// 1 - (cos(3.1415 x) + 1) / 2.
Single LinearToCos(Single x);
// (1 - sin(|3.1415 x - 1.57075|))^p: 0 at both ends of 0..1 and 1 at 0.5, with a cusp at the peak.
Single SharkToothCurve(Single x, Single p);
// (sin(3.1415 x))^p, the product and the sine rounded to Single first: a soft bell over 0..1, exactly 1
// at 0.5 and about 0.0981 at 1 for p = 0.25 (3.1415 is below pi).
Single HerbivoreCurve(Single x, Single p);

}  // namespace zp
