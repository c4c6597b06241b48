// Small vectors of the graphics layer: 2-, 3- and 4-component vectors in Single precision and integer
// pixel variants (the names ending in px) of the 2- and 3-component ones, with splines, interpolation
// and conversions between 32-bit colour words and vectors. All are value records and pure functions.
//
// Single arithmetic is carried out in Double and each stored intermediate and each result (an
// operator's result included) is rounded to Single. Rounding to an integer is ties-to-even, and a real
// that a 32-bit integer cannot hold raises EIntOverflow. Integer sums, differences and products wrap at
// 32 bits; integer division truncates toward zero and a zero divisor raises EDivByZero. Floating-point
// division by zero is not trapped and gives infinities or NaN.
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/small_types.h"
#include "graphics/graphics_math.h"

namespace zp {

// Guards normalisation, inversion, projection and the approximate equality tests.
inline constexpr Single VectorEpsilon = 1e-5f;

// --- records -----------------------------------------------------------------------------------------

struct TPoint2px {
  LongInt x = 0, y = 0;
};

struct TPoint2 {
  Single x = 0, y = 0;
  constexpr TPoint2() = default;
  constexpr TPoint2(Single ax, Single ay) : x(ax), y(ay) {}
  constexpr TPoint2(const TPoint2px& p) : x(static_cast<Single>(p.x)), y(static_cast<Single>(p.y)) {}
  void FromPointF(const TPointF& p) {
    x = p.X;
    y = p.Y;
  }
};

struct TVector3px {
  LongInt x = 0, y = 0, z = 0;
  TPoint2px GetXY() const { return {x, y}; }
};

struct TVector3 {
  Single x = 0, y = 0, z = 0;
  constexpr TVector3() = default;
  constexpr TVector3(Single ax, Single ay, Single az) : x(ax), y(ay), z(az) {}
  constexpr TVector3(const TVector3px& v)
      : x(static_cast<Single>(v.x)), y(static_cast<Single>(v.y)), z(static_cast<Single>(v.z)) {}
  TPoint2 GetXY() const { return {x, y}; }
  // (x, y) rounded.
  TPoint2px GetXYpx() const;
  // "(" x "," y "," z ")", each value in the general float-to-text form.
  UnicodeString ToString() const;
  // Reads the ToString form: the text after the first "(", x up to the next ",", y up to the following
  // ",", z up to the next ")". A part that is no number raises EConvertError.
  void FromString(UnicodeStringView s);
};

// Its RGB accessors view x, y, z as red, green and blue; w is alpha in the colour conversions.
struct TVector4 {
  Single x = 0, y = 0, z = 0, w = 0;
  constexpr TVector4() = default;
  constexpr TVector4(Single ax, Single ay, Single az, Single aw) : x(ax), y(ay), z(az), w(aw) {}
  // w = 1.
  constexpr TVector4(const TVector3& v) : x(v.x), y(v.y), z(v.z), w(1) {}

  // (0, 0, 0, 1).
  void Init() { *this = TVector4(0, 0, 0, 1); }
  static constexpr TVector4 Nu(Single x, Single y, Single z, Single w) { return {x, y, z, w}; }
  void SetRGB(const TVector3& v) {
    x = v.x;
    y = v.y;
    z = v.z;
  }
  TVector3 GetRGB() const { return {x, y, z}; }
  void SetXY(const TPoint2& p) {
    x = p.x;
    y = p.y;
  }
  TPoint2 GetXY() const { return {x, y}; }
  void SetZ(Single az) { z = az; }
  TVector3 GetXYZ() const { return {x, y, z}; }
  // sqrt(x^2 + y^2 + z^2 + w^2), 0 when that sum is not above 0.
  Single Length() const;
  // Divided in place by Length with the / operator: a zero vector becomes (0, 0, 0, 1).
  void Normalize();
  // (x/w, y/w, z/w) when |w| > VectorEpsilon, else (x, y, z).
  TVector3 ProjectToXYZ() const;
  UnicodeString ToString() const;
  // The component-wise product, the same as *.
  static TVector4 MultiplyPure(const TVector4& a, const TVector4& b);
};

// --- operators ---------------------------------------------------------------------------------------

namespace graphics_detail {
inline LongInt RoundedQuotient(LongInt v, Single s) {
  return RoundInt32(D(S(D(static_cast<Single>(v)) / D(s))));
}
}  // namespace graphics_detail

// TPoint2px: component-wise, 32-bit wrapping; / rounds the Single quotient.
inline TPoint2px operator+(const TPoint2px& a, const TPoint2px& b) {
  return {graphics_detail::Add32(a.x, b.x), graphics_detail::Add32(a.y, b.y)};
}
inline TPoint2px operator-(const TPoint2px& a, const TPoint2px& b) {
  return {graphics_detail::Sub32(a.x, b.x), graphics_detail::Sub32(a.y, b.y)};
}
inline TPoint2px operator*(const TPoint2px& a, const TPoint2px& b) {
  return {graphics_detail::Mul32(a.x, b.x), graphics_detail::Mul32(a.y, b.y)};
}
inline TPoint2px operator/(const TPoint2px& a, const TPoint2px& b) {
  return {graphics_detail::Div32(a.x, b.x), graphics_detail::Div32(a.y, b.y)};
}
inline TPoint2px operator-(const TPoint2px& a) {
  return {graphics_detail::Neg32(a.x), graphics_detail::Neg32(a.y)};
}
inline TPoint2px operator*(const TPoint2px& a, LongInt s) {
  return {graphics_detail::Mul32(a.x, s), graphics_detail::Mul32(a.y, s)};
}
inline TPoint2px operator*(LongInt s, const TPoint2px& a) {
  return a * s;
}
inline TPoint2px operator/(const TPoint2px& a, LongInt s) {
  return {graphics_detail::Div32(a.x, s), graphics_detail::Div32(a.y, s)};
}
inline TPoint2px operator/(const TPoint2px& a, Single s) {
  return {graphics_detail::RoundedQuotient(a.x, s), graphics_detail::RoundedQuotient(a.y, s)};
}
inline bool operator==(const TPoint2px& a, const TPoint2px& b) {
  return a.x == b.x && a.y == b.y;
}

// TPoint2: component-wise; = holds when both differences are below VectorEpsilon in magnitude.
inline TPoint2 operator+(const TPoint2& a, const TPoint2& b) {
  using namespace graphics_detail;
  return {S(D(a.x) + D(b.x)), S(D(a.y) + D(b.y))};
}
inline TPoint2 operator-(const TPoint2& a, const TPoint2& b) {
  using namespace graphics_detail;
  return {S(D(a.x) - D(b.x)), S(D(a.y) - D(b.y))};
}
inline TPoint2 operator*(const TPoint2& a, const TPoint2& b) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(b.x)), S(D(a.y) * D(b.y))};
}
inline TPoint2 operator/(const TPoint2& a, const TPoint2& b) {
  using namespace graphics_detail;
  return {S(D(a.x) / D(b.x)), S(D(a.y) / D(b.y))};
}
inline TPoint2 operator-(const TPoint2& a) {
  return {-a.x, -a.y};
}
inline TPoint2 operator*(const TPoint2& a, Single s) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(s)), S(D(a.y) * D(s))};
}
inline TPoint2 operator*(Single s, const TPoint2& a) {
  return a * s;
}
inline TPoint2 operator/(const TPoint2& a, Single s) {
  using namespace graphics_detail;
  return {S(D(a.x) / D(s)), S(D(a.y) / D(s))};
}
inline TPoint2 operator/(const TPoint2& a, LongInt s) {
  using namespace graphics_detail;
  return {S(D(a.x) / static_cast<double>(s)), S(D(a.y) / static_cast<double>(s))};
}
bool operator==(const TPoint2& a, const TPoint2& b);

// TVector3px: as TPoint2px.
inline TVector3px operator+(const TVector3px& a, const TVector3px& b) {
  using namespace graphics_detail;
  return {Add32(a.x, b.x), Add32(a.y, b.y), Add32(a.z, b.z)};
}
inline TVector3px operator-(const TVector3px& a, const TVector3px& b) {
  using namespace graphics_detail;
  return {Sub32(a.x, b.x), Sub32(a.y, b.y), Sub32(a.z, b.z)};
}
inline TVector3px operator*(const TVector3px& a, const TVector3px& b) {
  using namespace graphics_detail;
  return {Mul32(a.x, b.x), Mul32(a.y, b.y), Mul32(a.z, b.z)};
}
inline TVector3px operator/(const TVector3px& a, const TVector3px& b) {
  using namespace graphics_detail;
  return {Div32(a.x, b.x), Div32(a.y, b.y), Div32(a.z, b.z)};
}
inline TVector3px operator-(const TVector3px& a) {
  using namespace graphics_detail;
  return {Neg32(a.x), Neg32(a.y), Neg32(a.z)};
}
inline TVector3px operator*(const TVector3px& a, LongInt s) {
  using namespace graphics_detail;
  return {Mul32(a.x, s), Mul32(a.y, s), Mul32(a.z, s)};
}
inline TVector3px operator*(LongInt s, const TVector3px& a) {
  return a * s;
}
inline TVector3px operator/(const TVector3px& a, LongInt s) {
  using namespace graphics_detail;
  return {Div32(a.x, s), Div32(a.y, s), Div32(a.z, s)};
}
inline bool operator==(const TVector3px& a, const TVector3px& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// TVector3: as TPoint2.
inline TVector3 operator+(const TVector3& a, const TVector3& b) {
  using namespace graphics_detail;
  return {S(D(a.x) + D(b.x)), S(D(a.y) + D(b.y)), S(D(a.z) + D(b.z))};
}
inline TVector3 operator-(const TVector3& a, const TVector3& b) {
  using namespace graphics_detail;
  return {S(D(a.x) - D(b.x)), S(D(a.y) - D(b.y)), S(D(a.z) - D(b.z))};
}
inline TVector3 operator*(const TVector3& a, const TVector3& b) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(b.x)), S(D(a.y) * D(b.y)), S(D(a.z) * D(b.z))};
}
inline TVector3 operator/(const TVector3& a, const TVector3& b) {
  using namespace graphics_detail;
  return {S(D(a.x) / D(b.x)), S(D(a.y) / D(b.y)), S(D(a.z) / D(b.z))};
}
inline TVector3 operator-(const TVector3& a) {
  return {-a.x, -a.y, -a.z};
}
inline TVector3 operator*(const TVector3& a, Single s) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(s)), S(D(a.y) * D(s)), S(D(a.z) * D(s))};
}
inline TVector3 operator*(Single s, const TVector3& a) {
  return a * s;
}
inline TVector3 operator/(const TVector3& a, Single s) {
  using namespace graphics_detail;
  return {S(D(a.x) / D(s)), S(D(a.y) / D(s)), S(D(a.z) / D(s))};
}
bool operator==(const TVector3& a, const TVector3& b);

// TVector4: component-wise on all four; = is exact.
inline TVector4 operator+(const TVector4& a, const TVector4& b) {
  using namespace graphics_detail;
  return {S(D(a.x) + D(b.x)), S(D(a.y) + D(b.y)), S(D(a.z) + D(b.z)), S(D(a.w) + D(b.w))};
}
inline TVector4 operator-(const TVector4& a, const TVector4& b) {
  using namespace graphics_detail;
  return {S(D(a.x) - D(b.x)), S(D(a.y) - D(b.y)), S(D(a.z) - D(b.z)), S(D(a.w) - D(b.w))};
}
inline TVector4 operator*(const TVector4& a, const TVector4& b) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(b.x)), S(D(a.y) * D(b.y)), S(D(a.z) * D(b.z)), S(D(a.w) * D(b.w))};
}
inline TVector4 operator/(const TVector4& a, const TVector4& b) {
  using namespace graphics_detail;
  return {S(D(a.x) / D(b.x)), S(D(a.y) / D(b.y)), S(D(a.z) / D(b.z)), S(D(a.w) / D(b.w))};
}
inline TVector4 operator-(const TVector4& a) {
  return {-a.x, -a.y, -a.z, -a.w};
}
inline TVector4 operator*(const TVector4& a, Single s) {
  using namespace graphics_detail;
  return {S(D(a.x) * D(s)), S(D(a.y) * D(s)), S(D(a.z) * D(s)), S(D(a.w) * D(s))};
}
inline TVector4 operator*(Single s, const TVector4& a) {
  return a * s;
}
// x, y and z added; w kept.
inline TVector4 operator+(const TVector4& a, const TVector3& b) {
  using namespace graphics_detail;
  return {S(D(a.x) + D(b.x)), S(D(a.y) + D(b.y)), S(D(a.z) + D(b.z)), a.w};
}
// All four divided; a divisor of exactly 0 gives (0, 0, 0, 1).
inline TVector4 operator/(const TVector4& a, Single s) {
  using namespace graphics_detail;
  if (s == 0) return {0, 0, 0, 1};
  return {S(D(a.x) / D(s)), S(D(a.y) / D(s)), S(D(a.z) / D(s)), S(D(a.w) / D(s))};
}
inline bool operator==(const TVector4& a, const TVector4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// --- named vectors -----------------------------------------------------------------------------------

inline constexpr TPoint2px ZeroPoint2px{0, 0}, UnityPoint2px{1, 1}, AxisXPoint2px{1, 0}, AxisYPoint2px{0, 1};
inline constexpr TPoint2px MinusInfinity2px{-2147483647, -2147483647},
    PlusInfinity2px{2147483647, 2147483647}, Undefined2px{-2147483647 - 1, -2147483647 - 1};
inline constexpr TPoint2 ZeroPoint2{0, 0}, UnityPoint2{1, 1}, AxisXPoint2{1, 0}, AxisYPoint2{0, 1};
inline constexpr TVector3px ZeroVec3px{0, 0, 0}, UnityVec3px{1, 1, 1}, AxisXVec3px{1, 0, 0},
    AxisYVec3px{0, 1, 0}, AxisZVec3px{0, 0, 1};
inline constexpr TVector3 ZeroVec3{0, 0, 0}, UnityVec3{1, 1, 1}, AxisXVec3{1, 0, 0}, AxisYVec3{0, 1, 0},
    AxisZVec3{0, 0, 1};
inline constexpr TVector4 ZeroVec4{0, 0, 0, 0}, ZeroVec4H{0, 0, 0, 1}, UnityVec4{1, 1, 1, 1};
inline constexpr TVector4 AxisXVec4H{1, 0, 0, 1}, AxisYVec4H{0, 1, 0, 1}, AxisZVec4H{0, 0, 1, 1};
inline constexpr TVector4 AxisXVec4{1, 0, 0, 0}, AxisYVec4{0, 1, 0, 0}, AxisZVec4{0, 0, 1, 0},
    AxisWVec4{0, 0, 0, 1};

// --- constructors and conversions --------------------------------------------------------------------

inline TPoint2px Point2px(LongInt x, LongInt y) {
  return {x, y};
}
inline TPoint2 Point2(Single x, Single y) {
  return {x, y};
}
inline TVector3px Vector3px(LongInt x, LongInt y, LongInt z) {
  return {x, y, z};
}
inline TVector3px Vector3px(const TPoint2px& p, LongInt z) {
  return {p.x, p.y, z};
}
inline TVector3 Vector3(Single x, Single y, Single z) {
  return {x, y, z};
}
inline TVector3 Vector3(const TPoint2& p, Single z) {
  return {p.x, p.y, z};
}
inline TVector4 Vector4(Single x, Single y, Single z, Single w) {
  return {x, y, z, w};
}
inline TVector4 Vector4(const TVector3& v, Single w) {
  return {v.x, v.y, v.z, w};
}
// Each coordinate rounded.
TPoint2px Point2ToPx(const TPoint2& p);
TVector3px Vector3ToPx(const TVector3& v);

// --- functions ---------------------------------------------------------------------------------------

// 0.5 (2 p1 + t ((p2 - p0) + t ((2 p0 - 5 p1 + 4 p2 - p3) + t (3 p1 - p0 - 3 p2 + p3)))): p1 at t = 0,
// p2 at t = 1.
Single CatmullRom(Single p0, Single p1, Single p2, Single p3, Single t);
TPoint2 CatmullRom2(const TPoint2& p0, const TPoint2& p1, const TPoint2& p2, const TPoint2& p3, Single t);
TVector3 CatmullRom3(const TVector3& p0, const TVector3& p1, const TVector3& p2, const TVector3& p3,
                     Single t);
TVector4 CatmullRom4(const TVector4& p0, const TVector4& p1, const TVector4& p2, const TVector4& p3,
                     Single t);
// On the integer coordinates as Singles, each result rounded.
TPoint2px CatmullRom2px(const TPoint2px& p0, const TPoint2px& p1, const TPoint2px& p2, const TPoint2px& p3,
                        Single t);
TVector3px CatmullRom3px(const TVector3px& p0, const TVector3px& p1, const TVector3px& p2,
                         const TVector3px& p3, Single t);

// The hypotenuse sqrt(x^2 + y^2).
Single Length2px(const TPoint2px& p);
Single Length2(const TPoint2& p);
// atan2(y, x).
Single Angle2px(const TPoint2px& p);
// atan2(y, x) when |x| > VectorEpsilon, otherwise 0 (also when y is not 0).
Single Angle2(const TPoint2& p);
// The vector divided by its length when that exceeds VectorEpsilon; otherwise unchanged.
TPoint2 Norm2(const TPoint2& p);
TVector3 Norm3(const TVector3& v);
// The vector divided by Length4 when that exceeds VectorEpsilon; otherwise ZeroVec4 (compare
// TVector4::Normalize).
TVector4 Norm4(const TVector4& v);
// a + (b - a) t, not clamped.
TPoint2 Lerp2(const TPoint2& a, const TPoint2& b, Single t);
TVector3 Lerp3(const TVector3& a, const TVector3& b, Single t);
TVector4 Lerp4(const TVector4& a, const TVector4& b, Single t);
// The same on the integer coordinates, each component rounded.
TPoint2px Lerp2px(const TPoint2px& a, const TPoint2px& b, Single t);
TVector3px Lerp3px(const TVector3px& a, const TVector3px& b, Single t);
Single Dot2(const TPoint2& a, const TPoint2& b);
Single Dot3(const TVector3& a, const TVector3& b);
// Products formed in 64 bits, the sum truncated to 32 bits.
LongInt Dot2px(const TPoint2px& a, const TPoint2px& b);
LongInt Dot3px(const TVector3px& a, const TVector3px& b);
// a.x b.y - a.y b.x.
Single Cross2(const TPoint2& a, const TPoint2& b);
LongInt Cross2px(const TPoint2px& a, const TPoint2px& b);
TVector3 Cross3(const TVector3& a, const TVector3& b);
// Each product formed in 64 bits, each component truncated to 32 bits.
TVector3px Cross3px(const TVector3px& a, const TVector3px& b);
// The squares formed as 64-bit integers.
Single Length3px(const TVector3px& v);
Single Length3(const TVector3& v);
Single Length4(const TVector4& v);
// The angle between two vectors, 0..pi.
Single Angle3(const TVector3& a, const TVector3& b);
Single Angle3px(const TVector3px& a, const TVector3px& b);
// b ((a . b) / |b|^2), the component of a along b; a zero b gives non-finite components.
TVector3 Parallel3(const TVector3& a, const TVector3& b);
// a - Parallel3(a, b).
TVector3 Perp3(const TVector3& a, const TVector3& b);
// v - (2 n)(v . n): the reflection of v on a plane with the unit normal n.
TVector3 Reflect3(const TVector3& v, const TVector3& n);
// A colour word 0xAARRGGBB (not the bitmap layer's TColor) to (R, G, B) / 255 and (R, G, B, A) / 255.
TVector3 ColorToVec3(LongWord c);
TVector4 ColorToVec4(LongWord c);
// 0xFF000000 or round(x 255) << 16 or round(y 255) << 8 or round(z 255); not clamped, so values outside
// 0..1 spill into the neighbouring bytes.
LongWord Vec3ToColor(const TVector3& v);
// round(w 255) << 24 or round(x 255) << 16 or round(y 255) << 8 or round(z 255), not clamped, truncated to
// 32 bits.
LongWord Vec4ToColor(const TVector4& v);
// p1 becomes (min x, min y) and p2 (max x, max y) of the two points. Always false.
bool Order(TPoint2& p1, TPoint2& p2);

}  // namespace zp
