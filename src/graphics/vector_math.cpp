/*
 * Implements the vector functions that are not inline: text conversion, splines, interpolation,
 * products, angles and colour words. Operands are widened with D, computed in Double and rounded
 * back with S, so precision is lost only at those points. The integer variants form 64-bit
 * products with Product64 and cut the sum with Low32. The functions keep no state and build on
 * each other: the vector splines on the scalar CatmullRom, the angles on dot product and length
 * through AngleFromCosine, Perp3 on Parallel3.
 */
#include "graphics/vector_math.h"

#include <cmath>
#include <cstdint>

#include "foundation/base/sysutils.h"
#include "foundation/strings/string_split.h"

namespace zp {

using graphics_detail::D;
using graphics_detail::RoundInt32;
using graphics_detail::RoundInt64;
using graphics_detail::S;

namespace {
// The tolerance is absolute. From 128 upwards neighbouring Singles lie more than 1e-5 apart, so
// there only identical values match. NaN equals nothing, not even itself.
bool Near(Single a, Single b) {
  return std::fabs(D(a) - D(b)) < D(VectorEpsilon);
}

// The low 32 bits of a 64-bit two's-complement value.
LongInt Low32(std::uint64_t v) {
  return static_cast<LongInt>(static_cast<std::uint32_t>(v));
}

// Widening before the multiplication keeps the full product. The result is unsigned so that sums
// and differences of products wrap with defined behaviour where signed ones could overflow.
std::uint64_t Product64(LongInt a, LongInt b) {
  return static_cast<std::uint64_t>(static_cast<Int64>(a) * static_cast<Int64>(b));
}

// A rounded colour channel as the bits it contributes at the given shift (negative values spill into
// the bytes above).
std::uint64_t ChannelBits(Single v, int shift) {
  // For example, 2.0 at shift 8 rounds to 510 (0x1FE) and gives 0x1FE00, which also sets the
  // lowest bit of the byte above. A value rounding to -1 sets every bit from the shift upwards.
  return static_cast<std::uint64_t>(RoundInt64(D(v) * 255.0)) << shift;
}
}  // namespace

// --- records -----------------------------------------------------------------------------------------

bool operator==(const TPoint2& a, const TPoint2& b) {
  return Near(a.x, b.x) && Near(a.y, b.y);
}

bool operator==(const TVector3& a, const TVector3& b) {
  return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
}

TPoint2px TVector3::GetXYpx() const {
  return {RoundInt32(D(x)), RoundInt32(D(y))};
}

UnicodeString TVector3::ToString() const {
  return u"(" + FloatToStr(D(x)) + u"," + FloatToStr(D(y)) + u"," + FloatToStr(D(z)) + u")";
}

// Cuts the text from left to right: "(1,2,3)" leaves "1,2,3)", then a = "1", b = "2" and c = "3".
void TVector3::FromString(UnicodeStringView s) {
  UnicodeString left, rest, a, b, c;
  SplitString(s, u"(", left, rest);
  SplitString(rest, u",", a, rest);
  SplitString(rest, u",", b, rest);
  SplitString(rest, u")", c, left);
  // All three numbers are converted before a field is written, so a part that fails to convert
  // leaves the vector as it was.
  const Single nx = S(StrToFloat(a)), ny = S(StrToFloat(b)), nz = S(StrToFloat(c));
  x = nx;
  y = ny;
  z = nz;
}

Single TVector4::Length() const {
  const double sum = D(x) * D(x) + D(y) * D(y) + D(z) * D(z) + D(w) * D(w);
  // The comparison is also false for NaN, so such a vector has length 0 here, whereas Length4
  // returns NaN.
  return sum > 0 ? S(std::sqrt(sum)) : 0.0f;
}

// Only a length of exactly 0 is special, unlike the epsilon test of Norm4: (1e-6, 0, 0, 0) becomes
// (1, 0, 0, 0) here and ZeroVec4 there.
void TVector4::Normalize() {
  *this = *this / Length();
}

TVector3 TVector4::ProjectToXYZ() const {
  if (std::fabs(w) > VectorEpsilon) return {S(D(x) / D(w)), S(D(y) / D(w)), S(D(z) / D(w))};
  return {x, y, z};
}

UnicodeString TVector4::ToString() const {
  return u"(" + FloatToStr(D(x)) + u"," + FloatToStr(D(y)) + u"," + FloatToStr(D(z)) + u"," +
         FloatToStr(D(w)) + u")";
}

TVector4 TVector4::MultiplyPure(const TVector4& a, const TVector4& b) {
  return a * b;
}

TPoint2px Point2ToPx(const TPoint2& p) {
  return {RoundInt32(D(p.x)), RoundInt32(D(p.y))};
}

TVector3px Vector3ToPx(const TVector3& v) {
  return {RoundInt32(D(v.x)), RoundInt32(D(v.y)), RoundInt32(D(v.z))};
}

// --- splines and interpolation -----------------------------------------------------------------------

Single CatmullRom(Single p0, Single p1, Single p2, Single p3, Single t) {
  // The polynomial is evaluated in nested form and rounded to Single once, at the end. The curve
  // can leave the range of its points: 0, 10, 10, 0 at t = 0.5 gives 11.25.
  const double a = D(p0), b = D(p1), c = D(p2), d = D(p3), u = D(t);
  return S(0.5 * (2 * b + u * ((c - a) + u * ((2 * a - 5 * b + 4 * c - d) + u * (3 * b - a - 3 * c + d)))));
}

TPoint2 CatmullRom2(const TPoint2& p0, const TPoint2& p1, const TPoint2& p2, const TPoint2& p3, Single t) {
  return {CatmullRom(p0.x, p1.x, p2.x, p3.x, t), CatmullRom(p0.y, p1.y, p2.y, p3.y, t)};
}

TVector3 CatmullRom3(const TVector3& p0, const TVector3& p1, const TVector3& p2, const TVector3& p3,
                     Single t) {
  return {CatmullRom(p0.x, p1.x, p2.x, p3.x, t), CatmullRom(p0.y, p1.y, p2.y, p3.y, t),
          CatmullRom(p0.z, p1.z, p2.z, p3.z, t)};
}

TVector4 CatmullRom4(const TVector4& p0, const TVector4& p1, const TVector4& p2, const TVector4& p3,
                     Single t) {
  return {CatmullRom(p0.x, p1.x, p2.x, p3.x, t), CatmullRom(p0.y, p1.y, p2.y, p3.y, t),
          CatmullRom(p0.z, p1.z, p2.z, p3.z, t), CatmullRom(p0.w, p1.w, p2.w, p3.w, t)};
}

namespace {
// Coordinates pass through Single, which holds integers exactly only up to 2^24; 16777217 becomes
// 16777216 even at t = 0.
LongInt CatmullRomPx(LongInt p0, LongInt p1, LongInt p2, LongInt p3, Single t) {
  return RoundInt32(D(CatmullRom(static_cast<Single>(p0), static_cast<Single>(p1), static_cast<Single>(p2),
                                 static_cast<Single>(p3), t)));
}

// Works in Double, which holds every 32-bit integer and difference exactly, so t = 0 gives a and t
// = 1 gives b. Ties go to the even number: from 0 to 5 at t = 0.5 gives 2.
LongInt LerpPx(LongInt a, LongInt b, Single t) {
  return RoundInt32(static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * D(t));
}
}  // namespace

TPoint2px CatmullRom2px(const TPoint2px& p0, const TPoint2px& p1, const TPoint2px& p2, const TPoint2px& p3,
                        Single t) {
  return {CatmullRomPx(p0.x, p1.x, p2.x, p3.x, t), CatmullRomPx(p0.y, p1.y, p2.y, p3.y, t)};
}

TVector3px CatmullRom3px(const TVector3px& p0, const TVector3px& p1, const TVector3px& p2,
                         const TVector3px& p3, Single t) {
  return {CatmullRomPx(p0.x, p1.x, p2.x, p3.x, t), CatmullRomPx(p0.y, p1.y, p2.y, p3.y, t),
          CatmullRomPx(p0.z, p1.z, p2.z, p3.z, t)};
}

TPoint2 Lerp2(const TPoint2& a, const TPoint2& b, Single t) {
  // Each operator rounds to Single, so t = 1 need not give b exactly when the magnitudes differ
  // widely: from 1e8 to 1, the difference rounds to -1e8 and the result is 0.
  return a + (b - a) * t;
}

TVector3 Lerp3(const TVector3& a, const TVector3& b, Single t) {
  return a + (b - a) * t;
}

TVector4 Lerp4(const TVector4& a, const TVector4& b, Single t) {
  return a + (b - a) * t;
}

TPoint2px Lerp2px(const TPoint2px& a, const TPoint2px& b, Single t) {
  return {LerpPx(a.x, b.x, t), LerpPx(a.y, b.y, t)};
}

TVector3px Lerp3px(const TVector3px& a, const TVector3px& b, Single t) {
  return {LerpPx(a.x, b.x, t), LerpPx(a.y, b.y, t), LerpPx(a.z, b.z, t)};
}

// --- products, lengths, angles -----------------------------------------------------------------------

Single Length2px(const TPoint2px& p) {
  return S(std::hypot(static_cast<double>(p.x), static_cast<double>(p.y)));
}

Single Length2(const TPoint2& p) {
  return S(std::hypot(D(p.x), D(p.y)));
}

Single Angle2px(const TPoint2px& p) {
  return S(std::atan2(static_cast<double>(p.y), static_cast<double>(p.x)));
}

Single Angle2(const TPoint2& p) {
  // Differs from Angle2px on the vertical axis: (0, 5) gives 0 here and about 1.5708 there.
  if (std::fabs(p.x) > VectorEpsilon) return S(std::atan2(D(p.y), D(p.x)));
  return 0;
}

TPoint2 Norm2(const TPoint2& p) {
  const Single l = Length2(p);
  return std::fabs(l) > VectorEpsilon ? p / l : p;
}

TVector3 Norm3(const TVector3& v) {
  const Single l = Length3(v);
  return std::fabs(l) > VectorEpsilon ? v / l : v;
}

TVector4 Norm4(const TVector4& v) {
  const Single l = Length4(v);
  return l > VectorEpsilon ? v / l : ZeroVec4;
}

Single Dot2(const TPoint2& a, const TPoint2& b) {
  return S(D(a.x) * D(b.x) + D(a.y) * D(b.y));
}

Single Dot3(const TVector3& a, const TVector3& b) {
  return S(D(a.x) * D(b.x) + D(a.y) * D(b.y) + D(a.z) * D(b.z));
}

LongInt Dot2px(const TPoint2px& a, const TPoint2px& b) {
  // The low 32 bits are kept without an error: (65536, 0) with itself is 2^32 and returns 0.
  return Low32(Product64(a.x, b.x) + Product64(a.y, b.y));
}

LongInt Dot3px(const TVector3px& a, const TVector3px& b) {
  return Low32(Product64(a.x, b.x) + Product64(a.y, b.y) + Product64(a.z, b.z));
}

Single Cross2(const TPoint2& a, const TPoint2& b) {
  return S(D(a.x) * D(b.y) - D(a.y) * D(b.x));
}

LongInt Cross2px(const TPoint2px& a, const TPoint2px& b) {
  return Low32(Product64(a.x, b.y) - Product64(a.y, b.x));
}

TVector3 Cross3(const TVector3& a, const TVector3& b) {
  return {S(D(a.y) * D(b.z) - D(a.z) * D(b.y)), S(D(a.z) * D(b.x) - D(a.x) * D(b.z)),
          S(D(a.x) * D(b.y) - D(a.y) * D(b.x))};
}

TVector3px Cross3px(const TVector3px& a, const TVector3px& b) {
  return {Low32(Product64(a.y, b.z) - Product64(a.z, b.y)), Low32(Product64(a.z, b.x) - Product64(a.x, b.z)),
          Low32(Product64(a.x, b.y) - Product64(a.y, b.x))};
}

Single Length3px(const TVector3px& v) {
  // Each square is at most 2^62, so the sum of three fits an unsigned 64-bit value.
  const std::uint64_t sum = Product64(v.x, v.x) + Product64(v.y, v.y) + Product64(v.z, v.z);
  // The sum can reach 3 x 2^62, above the signed 64-bit maximum, so it must be converted as
  // unsigned; read as signed it would turn negative and the root would be NaN.
  return S(std::sqrt(static_cast<double>(sum)));
}

Single Length3(const TVector3& v) {
  return S(std::sqrt(D(v.x) * D(v.x) + D(v.y) * D(v.y) + D(v.z) * D(v.z)));
}

Single Length4(const TVector4& v) {
  return S(std::sqrt(D(v.x) * D(v.x) + D(v.y) * D(v.y) + D(v.z) * D(v.z) + D(v.w) * D(v.w)));
}

namespace {
Single AngleFromCosine(double dot, Single lengths) {
  // The epsilon stands in for a vanishing product of lengths. A zero vector thus gives cosine 0
  // and an angle of pi/2 instead of NaN.
  Single c = lengths > VectorEpsilon ? S(dot / D(lengths)) : S(dot / D(VectorEpsilon));
  // Rounding can push the cosine of parallel vectors slightly beyond 1 in magnitude, where acos
  // would return NaN.
  if (c < -1) c = -1;
  if (c > 1) c = 1;
  return S(std::acos(D(c)));
}
}  // namespace

Single Angle3(const TVector3& a, const TVector3& b) {
  const Single l = S(D(Length3(a)) * D(Length3(b)));
  return AngleFromCosine(D(Dot3(a, b)), l);
}

Single Angle3px(const TVector3px& a, const TVector3px& b) {
  const Single l = S(D(Length3px(a)) * D(Length3px(b)));
  // Dot3px wraps at 32 bits, so the true dot product has to fit a LongInt; coordinates up to 26754
  // in magnitude ensure that.
  return AngleFromCosine(static_cast<double>(Dot3px(a, b)), l);
}

TVector3 Parallel3(const TVector3& a, const TVector3& b) {
  const Single len = Length3(b);
  // For a = (3, 4, 0) and b = (2, 0, 0) the factor is 6 / 4 = 1.5 and the result (3, 0, 0); Perp3
  // then leaves (0, 4, 0).
  const Single f = S(D(Dot3(a, b)) / D(S(D(len) * D(len))));
  return b * f;
}

TVector3 Perp3(const TVector3& a, const TVector3& b) {
  return a - Parallel3(a, b);
}

TVector3 Reflect3(const TVector3& v, const TVector3& n) {
  // With v = (1, -1, 0) and n = (0, 1, 0) the dot product is -1 and the result (1, 1, 0). A normal
  // of another length would scale the subtracted part by its square.
  return v - (n * 2.0f) * Dot3(v, n);
}

// --- colours -----------------------------------------------------------------------------------------

TVector3 ColorToVec3(LongWord c) {
  return {S(((c >> 16) & 0xFFu) / 255.0), S(((c >> 8) & 0xFFu) / 255.0), S((c & 0xFFu) / 255.0)};
}

TVector4 ColorToVec4(LongWord c) {
  return {S(((c >> 16) & 0xFFu) / 255.0), S(((c >> 8) & 0xFFu) / 255.0), S((c & 0xFFu) / 255.0),
          S(((c >> 24) & 0xFFu) / 255.0)};
}

// Alpha is set to 255, so a word sent through ColorToVec3 and back loses its own alpha.
LongWord Vec3ToColor(const TVector3& v) {
  return static_cast<LongWord>(0xFF000000u | ChannelBits(v.x, 16) | ChannelBits(v.y, 8) |
                               ChannelBits(v.z, 0));
}

LongWord Vec4ToColor(const TVector4& v) {
  // Alpha bits above 255 lie beyond bit 31 and vanish in the cast, while excess in the other
  // channels reaches the byte above.
  return static_cast<LongWord>(ChannelBits(v.w, 24) | ChannelBits(v.x, 16) | ChannelBits(v.y, 8) |
                               ChannelBits(v.z, 0));
}

bool Order(TPoint2& p1, TPoint2& p2) {
  // Both results are built before p1 is overwritten. The components are ordered separately, so the
  // corners may be new points: (5, 8) and (2, 9) become (2, 8) and (5, 9).
  const TPoint2 lo{p1.x < p2.x ? p1.x : p2.x, p1.y < p2.y ? p1.y : p2.y};
  const TPoint2 hi{p1.x < p2.x ? p2.x : p1.x, p1.y < p2.y ? p2.y : p1.y};
  p1 = lo;
  p2 = hi;
  return false;
}

}  // namespace zp
