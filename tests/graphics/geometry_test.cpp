/*
 * Pins down the numeric conventions of the geometry routines: where angles start and which way
 * they turn, how halves round, what overflows, and which edges count as inside. Most angle and
 * quadrant checks run from tables of points around the origin, with y growing downwards. Exact
 * comparison is used where the result must be exact, and a tolerance where trigonometry or Single
 * rounding comes in. Output arguments are preset to marker values where a refused call must leave
 * them alone. The tests share only the two constants and can run in any order.
 */
#include "graphics/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "foundation/base/exceptions.h"
#include "foundation/objects/memory_routines.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Angles run clockwise from straight up, in radians from 0 to below 2 pi. A line of zero length
// has no direction and answers pi / 2, the same as a line to the right.
TEST(Geometry, LineAngles) {
  struct TCase {
    double x2, y2, want;
  } cases[] = {
      {0, -5, 0},             // straight up
      {5, 0, kPi / 2},        // right
      {0, 5, kPi},            // straight down
      {-5, 0, 3 * kPi / 2},   // left
      {0, 0, kPi / 2},        // zero length
      {5, -5, kPi / 4},       // up and right
      {5, 5, 3 * kPi / 4},    // down and right
      {-5, 5, 5 * kPi / 4},   // down and left
      {-5, -5, 7 * kPi / 4},  // up and left
  };
  // The start point (10, 10) is not the origin, so a result that used the end point alone would
  // fail.
  for (const TCase& c : cases)
    EXPECT_NEAR(GetLineAngle(10, 10, 10 + c.x2, 10 + c.y2), c.want, 1e-12) << c.x2 << "," << c.y2;
}

TEST(Geometry, AnglePointNormalisesTheAngle) {
  // Compares exactly on purpose. The angle has to be brought into one turn before the sine and
  // cosine are taken; otherwise 4 pi would give a point slightly off the one for 0.
  const auto same = [](TnativefloatPoint a, TnativefloatPoint b) { return a.x == b.x && a.y == b.y; };
  const TnativefloatPoint at0 = GetAnglePoint(100, 50, 10, 0);
  EXPECT_EQ(at0.x, 100.0f);
  EXPECT_EQ(at0.y, 40.0f);  // up is negative y
  EXPECT_TRUE(same(GetAnglePoint(100, 50, 10, 2 * kPi), at0));
  EXPECT_TRUE(same(GetAnglePoint(100, 50, 10, 4 * kPi), at0));
  EXPECT_TRUE(same(GetAnglePoint(100, 50, 10, -kPi / 2), GetAnglePoint(100, 50, 10, 3 * kPi / 2)));
  EXPECT_TRUE(same(GetAnglePoint(100, 50, -10, 1.0),
                   GetAnglePoint(100, 50, 10, 1.0)));  // the sign of r does not matter
  const TnativefloatPoint right = GetAnglePoint(0, 0, 2, kPi / 2);
  EXPECT_NEAR(right.x, 2.0f, 1e-6);
  EXPECT_NEAR(right.y, 0.0f, 1e-6);
}

TEST(Geometry, AnglePointReturnsForInfiniteAndHugeAngles) {
  // Infinity and NaN cannot be reduced to one turn, so the result is the centre passed in.
  for (double a : {kInf, -kInf, std::numeric_limits<double>::quiet_NaN()}) {
    const TnativefloatPoint p = GetAnglePoint(3, 4, 10, a);
    EXPECT_EQ(p.x, 3.0f);  // no direction: the centre
    EXPECT_EQ(p.y, 4.0f);
  }
  // At 1e30 neighbouring doubles are far more than 2 pi apart, so subtracting one turn at a time
  // would never change the value and never end. Only the distance from the centre is checked,
  // since the direction has no meaning at this size.
  for (double a : {1e30, -1e30, 1e300, std::numeric_limits<double>::max()}) {
    const TnativefloatPoint p = GetAnglePoint(0, 0, 1, a);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << a;
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6) << a;
  }
}

// AngleInRads measures clockwise from up as GetLineAngle does, but with two different edge values:
// straight up is 2 pi instead of 0, and the origin gives -1.
TEST(Geometry, RasterAngles) {
  struct TCase {
    Single x, y, want;
  } cases[] = {
      {1, 0, static_cast<Single>(kPi / 2)},
      {0, -1, static_cast<Single>(2 * kPi)},
      {0, 1, static_cast<Single>(kPi)},
      {1, 1, static_cast<Single>(3 * kPi / 4)},
      {0, 0, -1},
      {-1, 0, static_cast<Single>(3 * kPi / 2)},
      {1, -1, static_cast<Single>(kPi / 4)},
      {-1, -1, static_cast<Single>(7 * kPi / 4)},
      {-1, 1, static_cast<Single>(5 * kPi / 4)},
  };
  for (const TCase& c : cases) {
    const TnativefloatPoint p{c.x, c.y};
    EXPECT_FLOAT_EQ(p.AngleInRads(aoRaster), c.want) << c.x << "," << c.y;
  }
  // AngleInUCS gives the angle as a fraction of a turn: pi / 2 is a quarter.
  EXPECT_FLOAT_EQ((TnativefloatPoint{1, 0}).AngleInUCS(aoRaster), 0.25f);
  // On the x axis the traditional orientation answers; off it, it refuses.
  EXPECT_FLOAT_EQ((TnativefloatPoint{-2, 0}).AngleInRads(aoTraditional), static_cast<Single>(3 * kPi / 2));
  EXPECT_EQ(test::MessageOf([] {
              (TnativefloatPoint{1, 1}).AngleInRads(aoTraditional);
            }),
            u"ECritical: traditional values are probably not accurate.");
}

// Changing the orientation swaps 1 with 2 and 3 with 4, because the y axis points the other way. A
// point on the y axis is counted with the negative x side, so (0, 1) answers like (-1, 1), and a
// point on the x axis is in quadrant 0.
TEST(Geometry, Quadrants) {
  struct TCase {
    Single x, y;
    LongInt traditional, raster;
  } cases[] = {{1, 1, 1, 2}, {1, -1, 2, 1}, {-1, -1, 3, 4}, {-1, 1, 4, 3},
               {0, 1, 4, 3}, {0, -1, 3, 4}, {5, 0, 0, 0}};
  for (const TCase& c : cases) {
    const TnativefloatPoint p{c.x, c.y};
    EXPECT_EQ(p.Quadrant(aoTraditional), c.traditional) << c.x << "," << c.y;
    EXPECT_EQ(p.Quadrant(aoRaster), c.raster) << c.x << "," << c.y;
  }
}

TEST(Geometry, AngularBalance) {
  Single ba = -1, bb = -1;
  // P straight right lies on the clockwise arc from up (A) to down (B).
  EXPECT_TRUE(TnativefloatPoint::GetAngularInterpolated_Balance({0, -2}, {0, 4}, {3, 0}, ba, bb));
  // The balances are ratios of lengths: P has length 3, A has 2 and B has 4, giving 3 / 2 and 3 /
  // 4.
  EXPECT_FLOAT_EQ(ba, 1.5f);
  EXPECT_FLOAT_EQ(bb, 0.75f);
  // Straight left does not.
  ba = bb = -1;
  EXPECT_FALSE(TnativefloatPoint::GetAngularInterpolated_Balance({0, -2}, {0, 4}, {-3, 0}, ba, bb));
  // The markers survive, so a false result means that neither balance was written.
  EXPECT_EQ(ba, -1);
  EXPECT_EQ(bb, -1);
  // The arc may wrap through up: from left (3/4 turn) to right (1/4 turn).
  EXPECT_TRUE(TnativefloatPoint::GetAngularInterpolated_Balance({-1, 0}, {1, 0}, {0.5f, -0.5f}, ba, bb));
  // When A and B point the same way, a P in that direction still counts as between them. The first
  // balance is 2 / 5.
  EXPECT_TRUE(TnativefloatPoint::GetAngularInterpolated_Balance({5, 0}, {5, 0}, {2, 0}, ba, bb));
  EXPECT_FLOAT_EQ(ba, 0.4f);
}

TEST(Geometry, PointRecord) {
  TnativefloatPoint p;
  p.FromFloats(3, -4);
  EXPECT_EQ(p.Magnitude(), 5.0f);
  EXPECT_TRUE(p == (TnativefloatPoint{3, -4}));
  EXPECT_TRUE((p - TnativefloatPoint{1, 1}) == (TnativefloatPoint{2, -5}));
  EXPECT_EQ((TnativefloatPoint{2.5f, -1.5f}).ToPoint(), (TPoint{2, -2}));  // halves to even
  EXPECT_EQ((TnativefloatPoint{3.5f, 0.4f}).ToPoint(), (TPoint{4, 0}));
  // 3e9 is above the largest 32-bit integer, and the conversion raises instead of wrapping.
  EXPECT_THROW((TnativefloatPoint{3e9f, 0}).ToPoint(), EIntOverflow);
}

TEST(Geometry, Vector4Record) {
  TNativeVector4 v{1, 2, 2, 7};
  // The square root of 1 + 4 + 4. The operators below, in contrast, do change w as well.
  EXPECT_EQ(v.Magnitude(), 3.0f);  // w is not included
  EXPECT_TRUE(v + 1.0f == (TNativeVector4{2, 3, 3, 8}));
  EXPECT_TRUE(v * 2.0f == (TNativeVector4{2, 4, 4, 14}));
  EXPECT_TRUE(v / 2.0f == (TNativeVector4{0.5f, 1, 1, 3.5f}));
  EXPECT_TRUE(v + v == v * 2.0f);
  // Equality is bytewise, so the subtraction has to yield +0 in all four fields.
  EXPECT_TRUE(v - v == TNativeVector4{});
  // Bytewise equality: +0 and -0 differ.
  EXPECT_FALSE((TNativeVector4{0, 0, 0, 0}) == (TNativeVector4{-0.0f, 0, 0, 0}));
  // Division by zero follows floating-point rules and gives infinity without raising.
  const TNativeVector4 inf = v / 0.0f;
  EXPECT_TRUE(std::isinf(inf.x));
  // The z and w left over from before, 2 and 7, must be cleared to 0.
  v.FromFloatPoint({5, 6});
  EXPECT_TRUE(v == (TNativeVector4{5, 6, 0, 0}));
  EXPECT_TRUE(v.ToFloatPoint() == (TnativefloatPoint{5, 6}));
  v.Init();
  EXPECT_TRUE(v == TNativeVector4{});
}

TEST(Geometry, DistancesAndTriangles) {
  EXPECT_EQ(GetPointDistance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(GetPointDistance(1, 7, -2, 7), 3.0);
  EXPECT_EQ(GetPointDistance(1, 7, 1, 2), 5.0);
  EXPECT_EQ(GetPointDistanceSq(0, 0, 3, 4), 25.0);
  EXPECT_EQ(GetPointToPointDistance(0, 0, -3, -4), 5.0f);
  Single cx, cy;
  // The centre is the mean of the corners: x is (0 + 6 + 0) / 3 and y is (0 + 0 + 3) / 3.
  GetCenterOfTriangle(0.0f, 0.0f, 6.0f, 0.0f, 0.0f, 3.0f, cx, cy);
  EXPECT_FLOAT_EQ(cx, 2.0f);
  EXPECT_FLOAT_EQ(cy, 1.0f);
  Double dx, dy;
  GetCenterOfTriangle(0.0, 0.0, 6.0, 0.0, 0.0, 9.0, dx, dy);
  EXPECT_DOUBLE_EQ(dx, 2.0);
  EXPECT_DOUBLE_EQ(dy, 3.0);
  // Triangle (0,0), (10,0), (0,10), edges (1-2), (1-3) vertical, (2-3).
  EXPECT_EQ(GetTriangleFlops(2, 2, 0, 0, 10, 0, 0, 10), 2);  // inside: above (1-3) and (2-3)
  // Above means a smaller y. The point is above edge (1-2) at y = 0 and above edge (2-3), which
  // passes y = 8 at x = 2; with the vertical edge that makes 3.
  EXPECT_EQ(GetTriangleFlops(2, -2, 0, 0, 10, 0, 0, 10), 3);
  EXPECT_EQ(GetTriangleFlops(-1, 20, 0, 0, 10, 0, 0, 10), 0);
}

TEST(Geometry, SlopePointIsUnimplemented) {
  TSlopeResult r;
  EXPECT_EQ(test::MessageOf([&] { GetSlopePoint(1, 2, 3, r); }), u"Exception: unimplemented");
}

TEST(Geometry, IntersectedAreas) {
  // The second rectangle is given from its far corner and covers x 5 to 15 and y 4 to 12. The
  // overlap is x 5 to 10 and y 4 to 10, so 5 by 6.
  const TnativefloatPoint d = GetIntersectedAreaDimensions(0, 0, 10, 10, 15, 12, 5, 4);
  EXPECT_EQ(d.x, 5.0f);
  EXPECT_EQ(d.y, 6.0f);
  EXPECT_EQ(GetIntersectedArea(0, 0, 10, 10, 15, 12, 5, 4), 30.0f);
  EXPECT_EQ(GetIntersectedArea(0, 0, 10, 10, 10, 0, 20, 10), 0.0f);   // sharing an edge
  EXPECT_EQ(GetIntersectedArea(0, 0, 10, 10, 11, 11, 20, 20), 0.0f);  // apart
  EXPECT_EQ(GetIntersectedArea(10, 10, 0, 0, 2, 2, 4, 4), 4.0f);      // corners in any order
}

TEST(Geometry, LinesIntersect) {
  Single x = 99, y = 99;
  EXPECT_TRUE(LinesIntersect(0, 0, 10, 10, 0, 10, 10, 0, x, y));
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 5.0f);
  // The line x = 5 meets y = x at (5, 5), beyond the ends of the first segment and above the
  // second.
  EXPECT_TRUE(LinesIntersect(0, 0, 1, 1, 5, 0, 5, 1, x, y));  // infinite lines, not segments
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 5.0f);
  // The call before wrote 5 to both, so the markers are set again. y = x and y = x + 1 are
  // parallel, and without a crossing point the outputs stay untouched.
  x = y = 99;
  EXPECT_FALSE(LinesIntersect(0, 0, 1, 1, 0, 1, 1, 2, x, y));
  EXPECT_EQ(x, 99.0f);
  EXPECT_EQ(y, 99.0f);
}

TEST(Geometry, RectangleTests) {
  const TRect r{0, 0, 10, 20};
  EXPECT_TRUE(IsIn({10, 20}, r));  // right and bottom edges count
  EXPECT_TRUE(IsIn({0, 0}, r));
  EXPECT_FALSE(IsIn({11, 5}, r));
  EXPECT_TRUE(IsIn({5, 5}, TRect{10, 20, 0, 0}));  // given the wrong way round
  // The four rules of RectMinusRectEdge.
  const TRect a{0, 0, 100, 50};
  // A strip along the top moves Top to the strip's Bottom + 1, here 11; one along the bottom moves
  // Bottom to its Top - 1, here 39.
  EXPECT_EQ(RectMinusRectEdge(a, {0, 0, 101, 10}), (TRect{0, 11, 100, 50}));
  EXPECT_EQ(RectMinusRectEdge(a, {0, 40, 100, 50}), (TRect{0, 0, 100, 39}));
  // For the sides the offset goes the other way: Left becomes the strip's Right - 1, here 29, and
  // Right becomes its Left + 1, here 71.
  EXPECT_EQ(RectMinusRectEdge(a, {0, 0, 30, 50}), (TRect{29, 0, 100, 50}));
  EXPECT_EQ(RectMinusRectEdge(a, {70, 0, 100, 50}), (TRect{0, 0, 71, 50}));
  // A rectangle that lies wholly inside and reaches no edge removes nothing.
  EXPECT_EQ(RectMinusRectEdge(a, {5, 5, 6, 6}), a);
  const TRect big{0, 0, INT32_MAX, 5};
  EXPECT_EQ(RectMinusRectEdge(big, {0, 0, INT32_MIN, INT32_MAX}).Top, INT32_MIN);  // wraps
}

TEST(Geometry, PointAndRectTexts) {
  EXPECT_EQ(Tpointhelper::ToString({3, -4}), u"(3,-4)");
  EXPECT_EQ(Tpointhelper::FromString(u"(3,4)"), (TPoint{3, 4}));
  // The closing parenthesis may be absent, and text after it is ignored, but the opening one is
  // required.
  EXPECT_EQ(Tpointhelper::FromString(u"(3,4"), (TPoint{3, 4}));
  EXPECT_EQ(Tpointhelper::FromString(u"(-7,12)~junk"), (TPoint{-7, 12}));
  EXPECT_EQ(test::MessageOf([] { Tpointhelper::FromString(u"3,4"); }).substr(0, 13), u"EConvertError");
  EXPECT_EQ(test::MessageOf([] { Tpointhelper::FromString(u"(a,4)"); }).substr(0, 13), u"EConvertError");
  // 4294967297 is 2^32 + 1. It is read without error, and the low 32 bits that remain are 1.
  EXPECT_EQ(Tpointhelper::FromString(u"(4294967297,-1)"), (TPoint{1, -1}));  // stored in the 32-bit field

  EXPECT_EQ(TRectHelper::ToString({0, 0, 10, 20}), u"(0,0)~(10,20)");
  EXPECT_EQ(TRectHelper::FromString(u"(0,0)~(10,20)"), (TRect{0, 0, 10, 20}));
  EXPECT_EQ(test::MessageOf([] { TRectHelper::FromString(u"(0,0)"); }).substr(0, 13), u"EConvertError");
  // The halves 5.5 and 10.5 are cut down to 5 and 10, not rounded.
  EXPECT_EQ(TRectHelper::Center({0, 0, 11, 21}), (TPoint{5, 10}));

  EXPECT_EQ(TpointFhelper::ToString({1.5f, -2}), u"(1.5,-2)");
  EXPECT_EQ(TpointFhelper::FromString(u"(1.5,-2)"), (TPointF{1.5f, -2}));
  // The text must have enough digits to give back the identical Single. 1/3 has no short decimal
  // form, and the last two values test a small and a very large exponent.
  for (Single v : {0.1f, 1.0f / 3, 123456.789f, -7e-8f, 3e38f}) {
    const TPointF p{v, -v};
    EXPECT_EQ(TpointFhelper::FromString(TpointFhelper::ToString(p)), p) << v;
  }
  const TRectF rf{1, 2, 3, 4.25f};
  EXPECT_EQ(TRectFHelper::ToString(rf), u"(1,2)~(3,4.25)");
  EXPECT_EQ(TRectFHelper::FromString(TRectFHelper::ToString(rf)), rf);
  EXPECT_EQ(TRectFHelper::FromString(u"(1,2)-(3,4.25)"), rf);  // the older form with a dash
  EXPECT_EQ(TSingleRect({1, 2.5f, -3, 0}).ToString(), u"{1,2.5,-3,0}");
}

TEST(Geometry, PointAndRectHelpers) {
  // Division truncates toward zero, so -7 / 2 is -3 and not -4.
  EXPECT_EQ(Tpointhelper::Divide({7, -7}, 2), (TPoint{3, -3}));
  // INT32_MIN / -1 would be 2147483648, which does not fit; the result wraps back to INT32_MIN.
  // Abs raises for the same value.
  EXPECT_EQ(Tpointhelper::Divide({INT32_MIN, 4}, -1), (TPoint{INT32_MIN, -4}));
  EXPECT_THROW(Tpointhelper::Divide({1, 1}, 0), EDivByZero);
  TPointF pf{3, -6};
  // The floating-point form changes the point it is given, while the integer form above returns a
  // new one.
  TpointFhelper::Divide(pf, 2);
  EXPECT_EQ(pf, (TPointF{1.5f, -3}));
  EXPECT_EQ(TRectFHelper::Center({0, 0, 3, 5}), (TPointF{1.5f, 2.5f}));
  EXPECT_EQ(TRectFHelper::LeftCenter({1, 0, 3, 5}), (TPointF{1, 2.5f}));
  // RightCenter first moves a Top below 1e-8 to 0, changing the rectangle.
  TRectF r{0, -5, 10, 10};
  // With Top moved from -5 to 0, the middle is (0 + 10) / 2 = 5; the unchanged rectangle would
  // have given 2.5.
  EXPECT_EQ(TRectFHelper::RightCenter(r), (TPointF{10, 5}));
  EXPECT_EQ(r.Top, 0.0f);
  TRectF r2{0, 2, 10, 10};
  EXPECT_EQ(TRectFHelper::RightCenter(r2), (TPointF{10, 6}));
  EXPECT_EQ(r2.Top, 2.0f);
  TRectF r3{1, 2, 5, 6};
  // Only the left edge moves, so the width shrinks from 4 to 1. SetY likewise moves just the top,
  // and the height grows from 4 to 7.
  TRectFHelper::SetX(r3, 4);
  TRectFHelper::SetY(r3, -1);
  EXPECT_EQ(r3, (TRectF{4, -1, 5, 6}));  // the opposite edges stay
  EXPECT_EQ(TRectFHelper::GetX(r3), 4.0);
  EXPECT_EQ(TRectFHelper::GetY(r3), -1.0);
}

TEST(Geometry, AbsoluteValues) {
  EXPECT_EQ(Abs(-2.5f), 2.5f);
  EXPECT_EQ(Abs(-2.5), 2.5);
  EXPECT_EQ(Abs(LongInt(-7)), 7);
  EXPECT_EQ(Abs(Int64(-7)), 7);
  EXPECT_EQ(Abs(LongInt(INT32_MAX)), INT32_MAX);
  // The lowest integer has no positive counterpart in its type: 2147483648 is one more than
  // INT32_MAX. Both integer widths raise here instead of returning a negative number.
  EXPECT_EQ(test::MessageOf([] { Abs(LongInt(INT32_MIN)); }), u"EIntOverflow: Arithmetic overflow");
  EXPECT_EQ(test::MessageOf([] { Abs(Int64(INT64_MIN)); }), u"EIntOverflow: Arithmetic overflow");
  EXPECT_EQ(Abs(TPointF{-1, 2}), (TPointF{1, 2}));
}

}  // namespace
}  // namespace zp
