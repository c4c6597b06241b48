/*
 * Pins down the arithmetic of the float and integer vector types, down to rounding, wrapping and
 * degenerate input. Float results are compared either exactly or through the tolerant equality of
 * the two- and three-component types, and the choice matters to what a check proves. Integer sums
 * and products wrap at 32 bits, whereas a division by zero or a float result that does not fit
 * raises an exception. The later tests cover angles, projections, splines, colour words and text,
 * which build on the same rules.
 */
#include "graphics/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "foundation/base/exceptions.h"
#include "foundation/objects/memory_routines.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr double kPi = std::numbers::pi;

// Equality of TVector4 has no tolerance, unlike that of TPoint2 and TVector3, so this also serves
// to check three components strictly once they are widened by Vector4.
bool Exactly(const TVector4& a, const TVector4& b) {
  return a == b;
}

TEST(VectorMath, RecordSizes) {
  // The sizes leave room for 4-byte components and no padding; a change of layout stops the build.
  static_assert(sizeof(TPoint2px) == 8 && sizeof(TPoint2) == 8 && sizeof(TVector3px) == 12);
  static_assert(sizeof(TVector3) == 12 && sizeof(TVector4) == 16);
  EXPECT_EQ(VectorEpsilon, 9.9999997e-6f);
}

TEST(VectorMath, ZeroNormalisations) {
  EXPECT_TRUE(Exactly(Vector4(Norm3(ZeroVec3), 0), ZeroVec4));
  // Compared component by component, because TVector3 equality would also accept values that are
  // merely close to zero.
  const TVector3 n = Norm3(ZeroVec3);
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, 0);
  EXPECT_EQ(n.z, 0);
  EXPECT_TRUE(Exactly(Norm4(ZeroVec4), ZeroVec4));
  EXPECT_TRUE(Exactly(Norm4(TVector4(0, 0, 0, 1e-7f)), ZeroVec4));
  TVector4 v = ZeroVec4;
  // The method turns a zero vector into ZeroVec4H, while the free function Norm4 above returns
  // ZeroVec4.
  v.Normalize();
  EXPECT_TRUE(Exactly(v, ZeroVec4H));
  const TPoint2 tiny{1e-7f, 0};
  EXPECT_EQ(Norm2(tiny).x, 1e-7f);  // too short: unchanged
  EXPECT_TRUE(Norm3({3, 0, 4}) == TVector3(0.6f, 0, 0.8f));
  // The fourth component counts towards the length: here it is 2, and 2 / 2 leaves 1 in w.
  EXPECT_TRUE(Exactly(Norm4({0, 0, 0, 2}), AxisWVec4));
  TVector4 w{0, 3, 0, 4};
  w.Normalize();
  EXPECT_TRUE(Exactly(w, TVector4(0, 0.6f, 0, 0.8f)));
}

TEST(VectorMath, Vector4DivisionAndEquality) {
  // Dividing by zero yields the fixed vector (0, 0, 0, 1) instead of infinities.
  EXPECT_TRUE(Exactly(TVector4(1, 2, 3, 4) / 0.0f, TVector4(0, 0, 0, 1)));
  EXPECT_TRUE(Exactly(TVector4(1, 2, 3, 4) / 2.0f, TVector4(0.5f, 1, 1.5f, 2)));  // w halved too
  EXPECT_FALSE(TVector4(1, 1, 0, 0) == TVector4(1.000001f, 1, 0, 0));             // exact
  EXPECT_TRUE(TPoint2(1, 1) == TPoint2(1.000001f, 1));                            // within VectorEpsilon
  EXPECT_FALSE(TPoint2(1, 1) != TPoint2(1.000001f, 1));
  EXPECT_TRUE(TPoint2(1, 1) != TPoint2(1.0001f, 1));
  EXPECT_TRUE(TVector3(1, 2, 3) == TVector3(1.000001f, 2, 3));
  EXPECT_TRUE(Exactly(TVector4(1, 2, 3, 4) + TVector3(1, 1, 1), TVector4(2, 3, 4, 4)));  // w kept
  // The implicit conversion sets w to 1.
  const TVector4 fromV3 = TVector3(1, 2, 3);
  EXPECT_TRUE(Exactly(fromV3, TVector4(1, 2, 3, 1)));
  EXPECT_TRUE(Exactly(TVector4::MultiplyPure({1, 2, 3, 4}, {2, 2, 2, 0.5f}), TVector4(2, 4, 6, 2)));
  EXPECT_TRUE(Exactly(2.0f * TVector4(1, 2, 3, 4), TVector4(2, 4, 6, 8)));
}

TEST(VectorMath, Vector4Methods) {
  TVector4 v;
  v.Init();
  EXPECT_TRUE(Exactly(v, ZeroVec4H));
  EXPECT_TRUE(Exactly(TVector4::Nu(1, 2, 3, 4), TVector4(1, 2, 3, 4)));
  v.SetRGB({0.1f, 0.2f, 0.3f});
  // SetZ replaces the third component that SetRGB wrote, so blue reads back as 0.5 and not 0.3.
  v.SetZ(0.5f);
  EXPECT_TRUE(v.GetRGB() == TVector3(0.1f, 0.2f, 0.5f));
  v.SetXY({7, 8});
  EXPECT_TRUE(v.GetXY() == TPoint2(7, 8));
  EXPECT_TRUE(v.GetXYZ() == TVector3(7, 8, 0.5f));
  // The length includes w: 1 + 4 + 4 + 16 = 25, whose root is 5.
  EXPECT_EQ(TVector4(1, 2, 2, 4).Length(), 5.0f);
  EXPECT_EQ(ZeroVec4.Length(), 0.0f);
  // The first three components are divided by w; with w = 0, as in the next check, they come back
  // undivided.
  EXPECT_TRUE(TVector4(2, 4, 6, 2).ProjectToXYZ() == TVector3(1, 2, 3));
  EXPECT_TRUE(TVector4(2, 4, 6, 0).ProjectToXYZ() == TVector3(2, 4, 6));
  EXPECT_EQ(TVector4(1, -2.5f, 0, 1).ToString(), u"(1,-2.5,0,1)");
}

TEST(VectorMath, IntegerVectors) {
  // Division by an integer truncates towards zero, so -7 / 2 is -3. Division by a float rounds to
  // the nearest integer instead, with halves going to the even one.
  EXPECT_EQ(TPoint2px({7, -7}) / 2, (TPoint2px{3, -3}));
  EXPECT_EQ(TPoint2px({7, 9}) / TPoint2px({2, 3}), (TPoint2px{3, 3}));
  EXPECT_EQ(TPoint2px({5, 7}) / 2.0f, (TPoint2px{2, 4}));  // 2.5 -> 2, 3.5 -> 4
  EXPECT_THROW(TPoint2px({1, 1}) / 0, EDivByZero);
  EXPECT_THROW(TPoint2px({1, 1}) / TPoint2px({1, 0}), EDivByZero);
  EXPECT_THROW(TVector3px({1, 1, 1}) / 0, EDivByZero);
  EXPECT_THROW(TPoint2px({1, 1}) / 0.0f, EIntOverflow);  // an infinite quotient has no integer
  // Sums and products wrap at 32 bits.
  EXPECT_EQ(TPoint2px({INT32_MAX, 0}) + TPoint2px({1, 0}), (TPoint2px{INT32_MIN, 0}));
  // 65536 * 65536 is 2^32, whose low 32 bits are 0.
  EXPECT_EQ(TPoint2px({65536, 3}) * TPoint2px({65536, 3}), (TPoint2px{0, 9}));
  EXPECT_EQ(-TPoint2px({INT32_MIN, 4}), (TPoint2px{INT32_MIN, -4}));
  // The true quotient, 2147483648, does not fit in 32 bits, and the plain C++ division would be
  // undefined, so this case has to wrap explicitly.
  EXPECT_EQ(TPoint2px({INT32_MIN, 4}) / -1, (TPoint2px{INT32_MIN, -4}));
  EXPECT_EQ(3 * TVector3px({1, 2, 3}), (TVector3px{3, 6, 9}));
  EXPECT_EQ(TVector3px({1, 2, 3}).GetXY(), (TPoint2px{1, 2}));
  const TVector3 fromPx = TVector3px{1, 2, 3};
  EXPECT_TRUE(fromPx == TVector3(1, 2, 3));
  const TPoint2 p2 = TPoint2px{4, 5};
  EXPECT_EQ(p2.x, 4.0f);
  EXPECT_TRUE(TPoint2(3, 5) / 2 == TPoint2(1.5f, 2.5f));
}

TEST(VectorMath, DotsCrossesAndWraps) {
  EXPECT_EQ(Dot2px({65536, 0}, {65536, 0}), 0);  // 2^32 truncated to 32 bits
  EXPECT_EQ(Dot2px({3, 4}, {5, 6}), 39);
  // Each square is 2^62 and their sum 2^63, which is too large even for a signed 64-bit integer;
  // the low 32 bits are 0.
  EXPECT_EQ(Dot3px({INT32_MIN, INT32_MIN, 0}, {INT32_MIN, INT32_MIN, 0}), 0);
  EXPECT_EQ(Dot2({1, 2}, {3, 4}), 11.0f);
  EXPECT_EQ(Dot3({1, 2, 3}, {4, 5, 6}), 32.0f);
  EXPECT_EQ(Cross2({1, 0}, {0, 1}), 1.0f);
  EXPECT_EQ(Cross2px({2, 3}, {4, 5}), -2);
  EXPECT_TRUE(Cross3(AxisXVec3, AxisYVec3) == AxisZVec3);
  EXPECT_EQ(Cross3px({1, 0, 0}, {0, 1, 0}), (TVector3px{0, 0, 1}));
  EXPECT_EQ(Cross3px({65536, 0, 0}, {0, 65536, 0}), (TVector3px{0, 0, 0}));
  // The sum of squares, 3 * 2^62, exceeds the signed 64-bit range, so the length cannot be taken
  // from an integer sum of that width.
  EXPECT_EQ(Length3px({INT32_MIN, INT32_MIN, INT32_MIN}), static_cast<Single>(std::sqrt(3.0) * 2147483648.0));
  EXPECT_EQ(Length3({2, 3, 6}), 7.0f);
  EXPECT_EQ(Length2px({3, 4}), 5.0f);
  EXPECT_EQ(Length2({-3, 4}), 5.0f);
}

TEST(VectorMath, Angles) {
  // A vector pointing straight up gives 0 here, whereas the integer version on the next line gives
  // a quarter turn.
  EXPECT_EQ(Angle2({0, 5}), 0.0f);  // |x| not above VectorEpsilon
  EXPECT_FLOAT_EQ(Angle2px({0, 5}), static_cast<Single>(kPi / 2));
  EXPECT_FLOAT_EQ(Angle2({1, 1}), static_cast<Single>(kPi / 4));
  EXPECT_FLOAT_EQ(Angle3(AxisXVec3, AxisYVec3), static_cast<Single>(kPi / 2));
  // The arguments need not be unit vectors: -2 / (1 * 2) = -1, which is the cosine of pi.
  EXPECT_FLOAT_EQ(Angle3({1, 0, 0}, {-2, 0, 0}), static_cast<Single>(kPi));
  EXPECT_EQ(Angle3({1, 0, 0}, {3, 0, 0}), 0.0f);
  EXPECT_FLOAT_EQ(Angle3(ZeroVec3, AxisXVec3),
                  static_cast<Single>(kPi / 2));  // zero lengths: dot / epsilon = 0
  EXPECT_FLOAT_EQ(Angle3px({0, 2, 0}, {0, 0, 5}), static_cast<Single>(kPi / 2));
  EXPECT_EQ(Angle3px({7, 0, 0}, {1, 0, 0}), 0.0f);
}

TEST(VectorMath, ProjectionsAndReflections) {
  // The second argument need not have unit length: the factor is 6 / 4 = 1.5, and 1.5 * 2 = 3.
  // Perp3 returns what remains of the first vector.
  EXPECT_TRUE(Parallel3({3, 4, 0}, {2, 0, 0}) == TVector3(3, 0, 0));
  EXPECT_TRUE(Perp3({3, 4, 0}, {2, 0, 0}) == TVector3(0, 4, 0));
  // A zero direction raises nothing; the result is simply not finite, so callers have to rule that
  // case out.
  const TVector3 bad = Parallel3({1, 2, 3}, ZeroVec3);
  EXPECT_FALSE(std::isfinite(bad.x));
  // The dot product with the normal is -1, so twice the normal is added: -1 + 2 = 1.
  EXPECT_TRUE(Reflect3({1, -1, 0}, AxisYVec3) == TVector3(1, 1, 0));
}

TEST(VectorMath, InterpolationAndSplines) {
  // The curve runs from the second point at 0 to the third at 1; the outer two only shape it.
  EXPECT_EQ(CatmullRom(3, 5, 11, -2, 0), 5.0f);
  EXPECT_EQ(CatmullRom(3, 5, 11, -2, 1), 11.0f);
  EXPECT_EQ(CatmullRom(0, 1, 2, 3, 0.5f), 1.5f);  // on a straight line it is linear
  const TVector4 p0{0, 0, 0, 0}, p1{1, 2, 3, 4}, p2{5, 6, 7, 8}, p3{9, 9, 9, 9};
  EXPECT_TRUE(Exactly(CatmullRom4(p0, p1, p2, p3, 0), p1));
  EXPECT_TRUE(Exactly(CatmullRom4(p0, p1, p2, p3, 1), p2));
  EXPECT_TRUE(CatmullRom3(p0.GetXYZ(), p1.GetXYZ(), p2.GetXYZ(), p3.GetXYZ(), 1) == p2.GetXYZ());
  EXPECT_TRUE(CatmullRom2({0, 0}, {1, 2}, {5, 6}, {9, 9}, 0) == TPoint2(1, 2));
  EXPECT_EQ(CatmullRom2px({0, 0}, {1, 2}, {5, 6}, {9, 9}, 1), (TPoint2px{5, 6}));
  EXPECT_EQ(CatmullRom3px({0, 0, 0}, {1, 2, 3}, {5, 6, 7}, {9, 9, 9}, 0), (TVector3px{1, 2, 3}));
  EXPECT_TRUE(Lerp2({0, 0}, {10, 20}, 0.25f) == TPoint2(2.5f, 5));
  EXPECT_TRUE(Lerp3({0, 0, 0}, {10, 20, 30}, 2) == TVector3(20, 40, 60));  // not clamped
  EXPECT_TRUE(Exactly(Lerp4(ZeroVec4, UnityVec4, 0.5f), TVector4(0.5f, 0.5f, 0.5f, 0.5f)));
  EXPECT_EQ(Lerp2px({0, 0}, {5, 7}, 0.5f), (TPoint2px{2, 4}));  // 2.5 -> 2, 3.5 -> 4
  // A Single cannot hold INT32_MAX: the nearest value is 2147483648, which is out of range, so the
  // end point needs more precision on the way.
  EXPECT_EQ(Lerp3px({0, 0, 0}, {INT32_MAX, 0, -10}, 1), (TVector3px{INT32_MAX, 0, -10}));
  EXPECT_EQ(Point2ToPx({2.5f, -0.5f}), (TPoint2px{2, 0}));
  EXPECT_EQ(Vector3ToPx({1.5f, 2.5f, -1.5f}), (TVector3px{2, 2, -2}));
  EXPECT_EQ(TVector3(1.5f, 2.5f, 9).GetXYpx(), (TPoint2px{2, 2}));
  EXPECT_THROW(Point2ToPx({3e9f, 0}), EIntOverflow);
}

TEST(VectorMath, Colours) {
  EXPECT_EQ(Vec3ToColor({1, 0, 0}), 0xFFFF0000u);
  // 0.5 * 255 = 127.5 rounds to 128, or 0x80. Without a fourth component the top byte becomes
  // 0xFF.
  EXPECT_EQ(Vec3ToColor({0, 0.5f, 1}), 0xFF0080FFu);
  // 510 is 0x1FE, so 0xFE stays in blue and the 1 lands in green.
  EXPECT_EQ(Vec3ToColor({0, 0, 2}), 0xFF0001FEu);  // not clamped: 510 spills into green
  EXPECT_EQ(Vec4ToColor({1, 0, 0, 0.5f}), 0x80FF0000u);
  EXPECT_EQ(Vec4ToColor({0, 0, -1.0f / 255, 1}), 0xFFFFFFFFu);  // -1 fills every byte
  const TVector4 c = ColorToVec4(0x80FF0000u);
  EXPECT_TRUE(Exactly(c, TVector4(1, 0, 0, static_cast<Single>(128 / 255.0))));
  EXPECT_TRUE(ColorToVec3(0x00FF8000u) == TVector3(1, static_cast<Single>(128 / 255.0), 0));
  // Each byte divided by 255 must round back to itself, so a colour survives the trip unchanged.
  EXPECT_EQ(Vec4ToColor(ColorToVec4(0x12345678u)), 0x12345678u);
}

TEST(VectorMath, TextAndOrder) {
  const TVector3 v{1.5f, -0.1f, 3e-7f};
  EXPECT_EQ(TVector3(1, 2.5f, -3).ToString(), u"(1,2.5,-3)");
  TVector3 back;
  back.FromString(v.ToString());
  // Checked per component because 3e-7 is below VectorEpsilon, and tolerant equality would accept
  // a lost z.
  EXPECT_EQ(back.x, v.x);
  EXPECT_EQ(back.y, v.y);
  EXPECT_EQ(back.z, v.z);
  // Text outside the parentheses is ignored, but the parentheses themselves are required, as the
  // last failing case shows.
  back.FromString(u"junk(4,5,6)tail");
  EXPECT_TRUE(back == TVector3(4, 5, 6));
  EXPECT_EQ(test::MessageOf([&] { back.FromString(u"(1,x,3)"); }).substr(0, 13), u"EConvertError");
  EXPECT_EQ(test::MessageOf([&] { back.FromString(u"1,2,3"); }).substr(0, 13), u"EConvertError");

  TPoint2 a{5, 1}, b{2, 8};
  // The axes are ordered separately: only x is swapped here, giving the smaller corner in a and
  // the larger in b, and the result is false.
  EXPECT_FALSE(Order(a, b));
  EXPECT_TRUE(a == TPoint2(2, 1));
  EXPECT_TRUE(b == TPoint2(5, 8));
}

}  // namespace
}  // namespace zp
