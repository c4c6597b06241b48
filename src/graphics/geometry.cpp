/*
 * Computes distances, angles, intersections and centres of points and rectangles, and converts
 * them to and from text. Single inputs are mostly widened with D, worked on as doubles and
 * narrowed with S when a result is stored. The raster angle functions share one convention: y
 * grows downwards, angles start straight up and grow clockwise, so right is a quarter turn. Text
 * parsing is layered: a rectangle is split into two points, and each point into two numbers. The
 * functions keep no state between calls.
 */
#include "graphics/geometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/memory_routines.h"
#include "foundation/strings/string_split.h"
#include "graphics/curves.h"
#include "graphics/graphics_math.h"

namespace zp {

using graphics_detail::Add32;
using graphics_detail::D;
using graphics_detail::Power;
using graphics_detail::RoundInt32;
using graphics_detail::S;
using graphics_detail::Sub32;

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
}  // namespace

// --- TnativefloatPoint -------------------------------------------------------------------------------

TnativefloatPoint operator-(const TnativefloatPoint& a, const TnativefloatPoint& b) {
  return {S(D(a.x) - D(b.x)), S(D(a.y) - D(b.y))};
}

Single TnativefloatPoint::Magnitude() const {
  // Squaring as doubles keeps large values in range: 1e30 squared is 1e60, too big for a Single.
  return S(std::sqrt(D(x) * D(x) + D(y) * D(y)));
}

TPoint TnativefloatPoint::ToPoint() const {
  return {RoundInt32(D(x)), RoundInt32(D(y))};
}

// Quadrants run clockwise from the upper right in both orientations; just the sign of y differs.
// Points with x = 0 count as left, so raster (0,5) is in 3. Any point with y = 0 gives 0, which
// AngleInRads handles apart.
LongInt TnativefloatPoint::Quadrant(TAngleOrientation orientation) const {
  if (orientation == aoTraditional) {
    if (x > 0 && y > 0) return 1;
    if (x > 0 && y < 0) return 2;
    if (x <= 0 && y < 0) return 3;
    if (x <= 0 && y > 0) return 4;
  } else {
    if (x > 0 && y < 0) return 1;
    if (x > 0 && y > 0) return 2;
    if (x <= 0 && y > 0) return 3;
    if (x <= 0 && y < 0) return 4;
  }
  return 0;
}

Single TnativefloatPoint::AngleInRads(TAngleOrientation orientation) const {
  const LongInt q = Quadrant(orientation);
  // Points on the horizontal axis are settled here, before the division by y below. The zero
  // vector has no direction and gives -1.
  if (q == 0) {
    if (x > 0) return S(kPi / 2);
    if (x < 0) return S(3 * kPi / 2);
    return -1;
  }
  if (orientation == aoTraditional) throw ECritical(u"traditional values are probably not accurate.");
  // The angle from the vertical axis, 0 to a quarter turn, which the switch places in its
  // quadrant. Raster (1,1) is in quadrant 2 with a = pi/4, so the result is 3 pi/4. A point
  // straight up is in quadrant 4 with a = 0 and gives 2 pi, not 0.
  const double a = std::atan(std::fabs(D(x)) / std::fabs(D(y)));
  switch (q) {
    case 1:
      return S(a);
    case 2:
      return S(kPi - a);
    case 3:
      return S(kPi + a);
    default:
      return S(kTwoPi - a);
  }
}

Single TnativefloatPoint::AngleInUCS(TAngleOrientation orientation) const {
  // The angle as a fraction of a turn: raster (1,1) gives 0.375. The -1 of a zero vector is
  // divided as well and comes out near -0.159.
  return S(D(AngleInRads(orientation)) / kTwoPi);
}

// Tells whether p's direction lies in the clockwise sweep from a to b, ends included, and if so
// gives p's length relative to each of them. On false, balanceA and balanceB are not written.
bool TnativefloatPoint::GetAngularInterpolated_Balance(const TnativefloatPoint& a, const TnativefloatPoint& b,
                                                       const TnativefloatPoint& p, Single& balanceA,
                                                       Single& balanceB) {
  const Single uA = a.AngleInUCS(aoRaster);
  Single uB = b.AngleInUCS(aoRaster);
  Single uP = p.AngleInUCS(aoRaster);
  // A sweep that passes straight up is unrolled by adding a turn. With a at 0.9, b at 0.1 and p at
  // 0.05, b becomes 1.1 and p 1.05; the span is 0.2 and the offset 0.15, so p is inside.
  if (D(uB) - D(uA) < 0) uB = S(D(uB) + 1.0);
  const Single span = S(D(uB) - D(uA));
  if (D(uP) - D(uA) < 0) uP = S(D(uP) + 1.0);
  const Single offset = S(D(uP) - D(uA));
  if (offset > span || offset < 0) return false;
  const Single mA = a.Magnitude(), mB = b.Magnitude(), mP = p.Magnitude();
  // A zero-length b or a has no ratio to give, so 0.5 stands in for the division by zero.
  balanceB = mB == 0 ? 0.5f : S(D(mP) / D(mB));
  balanceA = mA == 0 ? 0.5f : S(D(mP) / D(mA));
  return true;
}

// --- TNativeVector4 ----------------------------------------------------------------------------------

void TNativeVector4::FromFloatPoint(const TnativefloatPoint& p) {
  x = p.x;
  y = p.y;
  // With z at 0, Magnitude gives the same length as the 2-D point.
  z = 0;
  w = 0;
}

Single TNativeVector4::Magnitude() const {
  // w takes no part in the length, although the operators below treat it like the other
  // components.
  return S(std::sqrt(D(x) * D(x) + D(y) * D(y) + D(z) * D(z)));
}

TNativeVector4 operator+(const TNativeVector4& a, const TNativeVector4& b) {
  return {S(D(a.x) + D(b.x)), S(D(a.y) + D(b.y)), S(D(a.z) + D(b.z)), S(D(a.w) + D(b.w))};
}

TNativeVector4 operator-(const TNativeVector4& a, const TNativeVector4& b) {
  return {S(D(a.x) - D(b.x)), S(D(a.y) - D(b.y)), S(D(a.z) - D(b.z)), S(D(a.w) - D(b.w))};
}

TNativeVector4 operator+(const TNativeVector4& a, Single s) {
  return {S(D(a.x) + D(s)), S(D(a.y) + D(s)), S(D(a.z) + D(s)), S(D(a.w) + D(s))};
}

TNativeVector4 operator*(const TNativeVector4& a, Single s) {
  return {S(D(a.x) * D(s)), S(D(a.y) * D(s)), S(D(a.z) * D(s)), S(D(a.w) * D(s))};
}

TNativeVector4 operator/(const TNativeVector4& a, Single s) {
  return {S(D(a.x) / D(s)), S(D(a.y) / D(s)), S(D(a.z) / D(s)), S(D(a.w) / D(s))};
}

bool operator==(const TNativeVector4& a, const TNativeVector4& b) {
  // Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
  // same bits.
  return std::memcmp(&a, &b, sizeof(TNativeVector4)) == 0;
}

UnicodeString TSingleRect::ToString() const {
  return u"{" + FloatToStr(D(Left)) + u"," + FloatToStr(D(Top)) + u"," + FloatToStr(D(Right)) + u"," +
         FloatToStr(D(Bottom)) + u"}";
}

// --- distances and angles ----------------------------------------------------------------------------

Double GetPointDistance(Double x1, Double y1, Double x2, Double y2) {
  const Double dx = x2 - x1, dy = y2 - y1;
  // Lines along an axis need no squares or root, so their length is the plain difference.
  if (dy == 0) return std::fabs(dx);
  if (dx == 0) return std::fabs(dy);
  return std::sqrt(dx * dx + dy * dy);
}

Double GetPointDistanceSq(Double x1, Double y1, Double x2, Double y2) {
  const Double dx = x2 - x1, dy = y2 - y1;
  // Leaves out the root, which is enough for comparing distances: (0,0) to (3,4) gives 25.
  return dx * dx + dy * dy;
}

TnativefloatPoint GetAnglePoint(Double cx, Double cy, Double r, Double angle) {
  // An infinite or NaN angle has no direction, so the centre itself is returned.
  if (!std::isfinite(angle)) return {S(cx), S(cy)};
  // One remainder instead of repeated steps of 2 pi, so that a huge angle cannot keep the call busy;
  // within a few turns it gives the same angle as the steps would.
  Double a = angle;
  if (a < 0 || a >= kTwoPi) {
    a = std::fmod(a, kTwoPi);
    // fmod keeps the sign of its first argument, so a negative angle needs one turn added: -pi/2
    // becomes 3 pi/2, a point to the left of the centre.
    if (a < 0) a += kTwoPi;
    // A tiny negative angle plus 2 pi can round to exactly 2 pi; this brings it back to 0.
    if (a >= kTwoPi) a -= kTwoPi;
  }
  const Double m = std::fabs(r);
  return {S(cx + m * std::sin(a)), S(cy - m * std::cos(a))};
}

void GetSlopePoint(Double, Double, Double, TSlopeResult&) {
  throw Exception(u"unimplemented");
}

Double GetLineAngle(Double x1, Double y1, Double x2, Double y2) {
  const Double dx = x2 - x1, dy = y2 - y1;
  // e is the angle from the vertical, and the returns below place it by the signs of dx and dy.
  // From (0,0) to (1,1), e is pi/4 and the result 3 pi/4. A level line has no dx / dy, so e is set
  // to a quarter turn; two equal points therefore give pi/2.
  const Double e = dy == 0 ? kPi / 2 : std::fabs(std::atan(dx / dy));
  if (dy < 0) return dx < 0 ? kTwoPi - e : e;
  return dx < 0 ? kPi + e : kPi - e;
}

// --- plane geometry ----------------------------------------------------------------------------------

void GetCenterOfTriangle(Single x1, Single y1, Single x2, Single y2, Single x3, Single y3, Single& cx,
                         Single& cy) {
  Double dx, dy;
  // The Double arguments pick the other overload; with Singles this would call itself.
  GetCenterOfTriangle(D(x1), D(y1), D(x2), D(y2), D(x3), D(y3), dx, dy);
  cx = S(dx);
  cy = S(dy);
}

void GetCenterOfTriangle(Double x1, Double y1, Double x2, Double y2, Double x3, Double y3, Double& cx,
                         Double& cy) {
  // The mean of the three edge midpoints, which equals the mean of the corners: (0,0), (6,0),
  // (0,3) give (2,1).
  const Double rx = ((x1 + x2) / 2 + (x1 + x3) / 2 + (x2 + x3) / 2) / 3;
  const Double ry = ((y1 + y2) / 2 + (y1 + y3) / 2 + (y2 + y3) / 2) / 3;
  cx = rx;
  cy = ry;
}

LongInt GetTriangleFlops(Single px, Single py, Single x1, Single y1, Single x2, Single y2, Single x3,
                         Single y3) {
  LongInt n = 0;
  const Double x = D(px), y = D(py);
  // Counts the edges whose line, extended without end, has a greater y than the point at the
  // point's x. For corners (0,0), (4,0), (2,4) and point (2,1) the lines give 0, 4 and 4, so the
  // count is 2. A vertical edge has no single y there, so x is compared instead.
  if (x2 != x1 ? y < Interpolate(x, D(y1), D(y2), D(x1), D(x2)) : x <= D(x1)) ++n;
  if (x3 != x1 ? y < Interpolate(x, D(y1), D(y3), D(x1), D(x3)) : x > D(x3)) ++n;
  if (x3 != x2 ? y < Interpolate(x, D(y2), D(y3), D(x2), D(x3)) : x > D(x3)) ++n;
  return n;
}

Single GetPointToPointDistance(Single x1, Single y1, Single x2, Single y2) {
  const Double dx = std::fabs(D(x2) - D(x1)), dy = std::fabs(D(y2) - D(y1));
  return S(std::sqrt(Power(dx, 2) + Power(dy, 2)));
}

TnativefloatPoint GetIntersectedAreaDimensions(Single ax1, Single ay1, Single ax2, Single ay2, Single bx1,
                                               Single by1, Single bx2, Single by2) {
  const auto order = [](Single& lo, Single& hi) {
    if (hi < lo) std::swap(lo, hi);
  };
  // The corners may come in any order; the overlap test and the widths below need low before high.
  order(ax1, ax2);
  order(ay1, ay2);
  order(bx1, bx2);
  order(by1, by2);
  // Disjoint rectangles must stop here: two negative extents would multiply to a positive area in
  // GetIntersectedArea. Rectangles that just touch pass on and get an extent of 0.
  if (ax2 < bx1 || bx2 < ax1 || ay2 < by1 || by2 < ay1) return {0, 0};
  // The smaller high edge minus the larger low edge: 0 to 4 and 2 to 6 overlap by 4 - 2 = 2.
  const Single w = S(D(ax2 < bx2 ? ax2 : bx2) - D(ax1 > bx1 ? ax1 : bx1));
  const Single h = S(D(ay2 < by2 ? ay2 : by2) - D(ay1 > by1 ? ay1 : by1));
  return {w, h};
}

Single GetIntersectedArea(Single ax1, Single ay1, Single ax2, Single ay2, Single bx1, Single by1, Single bx2,
                          Single by2) {
  const TnativefloatPoint d = GetIntersectedAreaDimensions(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2);
  return S(D(d.x) * D(d.y));
}

bool LinesIntersect(Single x1, Single y1, Single x2, Single y2, Single x3, Single y3, Single x4, Single y4,
                    Single& x, Single& y) {
  // Each line is put as a*x + b*y + c = 0 and the pair is solved by determinants. The lines are
  // endless, so the crossing may lie outside both segments. For (0,0)-(2,2) and (0,2)-(2,0), det
  // is -8 and the crossing is (1,1).
  const Single a1 = S(D(y2) - D(y1)), b1 = S(D(x1) - D(x2)), c1 = S(D(x2) * D(y1) - D(x1) * D(y2));
  const Single a2 = S(D(y4) - D(y3)), b2 = S(D(x3) - D(x4)), c2 = S(D(x4) * D(y3) - D(x3) * D(y4));
  const Single det = S(D(a1) * D(b2) - D(a2) * D(b1));
  // Parallel or coinciding lines have no single crossing; x and y are left as they were.
  if (det == 0) return false;
  const Single rx = S((D(b1) * D(c2) - D(b2) * D(c1)) / D(det));
  const Single ry = S((D(a2) * D(c1) - D(a1) * D(c2)) / D(det));
  x = rx;
  y = ry;
  return true;
}

bool IsIn(const TPoint& p, const TRect& r) {
  // Works on a copy with the edges put in order, so a rectangle given backwards still matches. All
  // four edges count as inside.
  TRect n = r;
  if (n.Left > n.Right) std::swap(n.Left, n.Right);
  if (n.Top > n.Bottom) std::swap(n.Top, n.Bottom);
  return n.Left <= p.X && p.X <= n.Right && n.Top <= p.Y && p.Y <= n.Bottom;
}

TRect RectMinusRectEdge(const TRect& a, const TRect& b) {
  TRect result = a;
  if (b.Left == a.Left && b.Right == Add32(a.Right, 1) && b.Top == a.Top) result.Top = Add32(b.Bottom, 1);
  if (b.Left == a.Left && b.Right == a.Right && b.Bottom == a.Bottom) result.Bottom = Sub32(b.Top, 1);
  if (b.Left == a.Left && b.Bottom == a.Bottom && b.Top == a.Top) result.Left = Sub32(b.Right, 1);
  if (b.Right == a.Right && b.Bottom == a.Bottom && b.Top == a.Top) result.Right = Add32(b.Left, 1);
  return result;
}

// --- text forms --------------------------------------------------------------------------------------

namespace {
// Splits "(a,b)" into the text before the first "," and the text up to the next ")" (or the rest), after
// the first "(": without a "(" both parts are empty.
void SplitPointText(UnicodeStringView s, UnicodeString& first, UnicodeString& second) {
  UnicodeString left, rest;
  SplitString(s, u"(", left, rest);
  SplitString(rest, u",", first, rest);
  UnicodeString after;
  SplitString(rest, u")", second, after);
}

// Splits a rectangle's text at the first "~".
void SplitRectText(UnicodeStringView s, UnicodeString& topLeft, UnicodeString& bottomRight) {
  SplitString(s, u"~", topLeft, bottomRight);
}
}  // namespace

TPoint Tpointhelper::Divide(const TPoint& p, NativeInt n) {
  // Integer division would trap on 0. Other divisors truncate towards zero: (-7,7) divided by 2
  // gives (-3,3).
  if (n == 0) throw EDivByZero(u"Division by zero");
  // Divided as 64-bit values, so -2147483648 div -1 cannot trap; the 32-bit field keeps the low bits.
  return {graphics_detail::Wrap32(static_cast<Int64>(p.X) / static_cast<Int64>(n)),
          graphics_detail::Wrap32(static_cast<Int64>(p.Y) / static_cast<Int64>(n))};
}

UnicodeString Tpointhelper::ToString(const TPoint& p) {
  return u"(" + IntToStr(p.X) + u"," + IntToStr(p.Y) + u")";
}

TPoint Tpointhelper::FromString(UnicodeStringView s) {
  UnicodeString a, b;
  SplitPointText(s, a, b);
  const Int64 x = StrToInt64(a);
  const Int64 y = StrToInt64(b);
  // The numbers are parsed as 64-bit values and keep their low 32 bits here, so 4294967297 becomes
  // 1.
  return {graphics_detail::Wrap32(x), graphics_detail::Wrap32(y)};
}

TPoint TRectHelper::Center(const TRect& r) {
  // Adds half the extent to the near edge, with the half cut towards zero: Left 1 and Right 4 give
  // 1 + 3 / 2 = 2.
  return {Add32(r.Left, Sub32(r.Right, r.Left) / 2), Add32(r.Top, Sub32(r.Bottom, r.Top) / 2)};
}

UnicodeString TRectHelper::ToString(const TRect& r) {
  // Gives a form such as "(1,2)~(3,4)", which FromString splits again at the "~".
  return Tpointhelper::ToString({r.Left, r.Top}) + u"~" + Tpointhelper::ToString({r.Right, r.Bottom});
}

TRect TRectHelper::FromString(UnicodeStringView s) {
  UnicodeString a, b;
  SplitRectText(s, a, b);
  const TPoint tl = Tpointhelper::FromString(a);
  const TPoint br = Tpointhelper::FromString(b);
  return {tl.X, tl.Y, br.X, br.Y};
}

// Changes p in place, unlike the integer Divide, which returns a new point.
void TpointFhelper::Divide(TPointF& p, Double n) {
  p.X = S(D(p.X) / n);
  p.Y = S(D(p.Y) / n);
}

UnicodeString TpointFhelper::ToString(const TPointF& p) {
  return u"(" + FloatToStr(D(p.X)) + u"," + FloatToStr(D(p.Y)) + u")";
}

TPointF TpointFhelper::FromString(UnicodeStringView s) {
  UnicodeString a, b;
  SplitPointText(s, a, b);
  const Single x = S(StrToFloat(a));
  const Single y = S(StrToFloat(b));
  return {x, y};
}

TPointF TRectFHelper::Center(const TRectF& r) {
  return {S(D(r.Left) + (D(r.Right) - D(r.Left)) * 0.5), S(D(r.Top) + (D(r.Bottom) - D(r.Top)) * 0.5)};
}

TPointF TRectFHelper::LeftCenter(const TRectF& r) {
  return {r.Left, S(D(r.Top) + (D(r.Bottom) - D(r.Top)) * 0.5)};
}

TPointF TRectFHelper::RightCenter(TRectF& r) {
  // This writes to the caller's rectangle. Every Top below 1e-8 becomes 0, negative ones too, so
  // Top -10 and Bottom 10 give y = 5. LeftCenter leaves its rectangle alone.
  if (D(r.Top) < 1e-8) r.Top = 0;
  return {r.Right, S(D(r.Top) + (D(r.Bottom) - D(r.Top)) * 0.5)};
}

UnicodeString TRectFHelper::ToString(const TRectF& r) {
  return TpointFhelper::ToString({r.Left, r.Top}) + u"~" + TpointFhelper::ToString({r.Right, r.Bottom});
}

TRectF TRectFHelper::FromString(UnicodeStringView s) {
  UnicodeString text(s);
  // Text without a "~" may have "-" between the points. The search includes both brackets so that
  // a minus sign is not taken for the separator: "(1,-2)-(3,4)" becomes "(1,-2)~(3,4)".
  if (text.find(u'~') == UnicodeString::npos) {
    for (size_t at = text.find(u")-("); at != UnicodeString::npos; at = text.find(u")-(", at + 3))
      text.replace(at, 3, u")~(");
  }
  UnicodeString a, b;
  SplitRectText(text, a, b);
  const TPointF tl = TpointFhelper::FromString(a);
  const TPointF br = TpointFhelper::FromString(b);
  return {tl.X, tl.Y, br.X, br.Y};
}

// --- absolute values ---------------------------------------------------------------------------------

Single Abs(Single v) {
  return std::fabs(v);
}

Double Abs(Double v) {
  return std::fabs(v);
}

LongInt Abs(LongInt v) {
  // The lowest value has no positive counterpart in 32 bits, and negating it would be undefined,
  // so it raises instead.
  if (v == INT32_MIN) throw EIntOverflow(u"Arithmetic overflow");
  return v < 0 ? -v : v;
}

Int64 Abs(Int64 v) {
  // The same limit applies to the lowest 64-bit value.
  if (v == INT64_MIN) throw EIntOverflow(u"Arithmetic overflow");
  return v < 0 ? -v : v;
}

TPointF Abs(const TPointF& p) {
  // Works on each coordinate alone: (-3,4) gives (3,4), not a length.
  return {std::fabs(p.X), std::fabs(p.Y)};
}

}  // namespace zp
