// The value types every part of the toolkit speaks in: colours (0xAARRGGBB, straight alpha), points,
// rectangles with exclusive right/bottom edges, edges for margins, the shift-state set, accelerator
// marks in captions and the per-frame renderer statistics. Plain data and pure functions.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/base/types.h"

namespace zp {

using TZDColor = LongWord;

// Nearest integer with ties to even for the toolkit's single-precision arithmetic. Non-finite input
// gives 0 and huge input is held to the 32-bit range, so no conversion is ever undefined.
inline LongInt ZDRound(Single v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<LongInt>(std::nearbyintf(v));
}

inline Single ZDClamp(Single v, Single lo, Single hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

inline LongInt ZDClampInt(LongInt v, LongInt lo, LongInt hi) {
  if (hi < lo) hi = lo;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

constexpr TZDColor ZDColor(Byte a, Byte r, Byte g, Byte b) {
  return (TZDColor(a) << 24) | (TZDColor(r) << 16) | (TZDColor(g) << 8) | TZDColor(b);
}
constexpr TZDColor ZDRGB(Byte r, Byte g, Byte b) {
  return ZDColor(0xFF, r, g, b);
}
constexpr Byte ZDColorA(TZDColor c) {
  return Byte(c >> 24);
}
constexpr Byte ZDColorR(TZDColor c) {
  return Byte(c >> 16);
}
constexpr Byte ZDColorG(TZDColor c) {
  return Byte(c >> 8);
}
constexpr Byte ZDColorB(TZDColor c) {
  return Byte(c);
}
constexpr TZDColor ZDColorSetAlpha(TZDColor c, Byte a) {
  return (c & 0x00FFFFFFu) | (TZDColor(a) << 24);
}

// Scales the existing alpha by f (held to 0..1); a NaN factor counts as 0.
inline TZDColor ZDColorAlpha(TZDColor c, Single f) {
  Single k = ZDClamp(f, 0.0f, 1.0f);
  if (!(k == k)) k = 0.0f;
  Single a = Single(ZDColorA(c)) * k;
  return ZDColorSetAlpha(c, Byte(ZDRound(a) & 0xFF));
}

// Per-channel interpolation, alpha included; t is held to 0..1 (NaN counts as 0).
inline TZDColor ZDColorLerp(TZDColor a, TZDColor b, Single t) {
  t = ZDClamp(t, 0.0f, 1.0f);
  if (!(t == t)) t = 0.0f;
  TZDColor result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    LongInt ca = LongInt((a >> shift) & 0xFF);
    LongInt cb = LongInt((b >> shift) & 0xFF);
    Single v = Single(ca) + Single(cb - ca) * t;
    result |= (TZDColor(ZDRound(v)) & 0xFF) << shift;
  }
  return result;
}

inline TZDColor ZDColorLighten(TZDColor c, Single t) {
  return (ZDColorLerp(c, 0xFFFFFFFFu, t) & 0x00FFFFFFu) | (c & 0xFF000000u);
}
inline TZDColor ZDColorDarken(TZDColor c, Single t) {
  return (ZDColorLerp(c, 0xFF000000u, t) & 0x00FFFFFFu) | (c & 0xFF000000u);
}
// The platform order 0x00BBGGRR as an opaque colour; the top byte of v is ignored.
constexpr TZDColor ZDColorFromBGR(LongWord v) {
  return 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

struct TZDPoint {
  Single X = 0, Y = 0;
  static TZDPoint Make(Single x, Single y) { return {x, y}; }
};
inline TZDPoint ZDPoint(Single x, Single y) {
  return {x, y};
}

struct TZDRect {
  Single Left = 0, Top = 0, Right = 0, Bottom = 0;

  static TZDRect Make(Single l, Single t, Single r, Single b) { return {l, t, r, b}; }
  static TZDRect MakeXYWH(Single x, Single y, Single w, Single h) { return {x, y, x + w, y + h}; }
  static TZDRect Empty() { return {}; }

  Single Width() const { return Right - Left; }
  Single Height() const { return Bottom - Top; }
  bool IsEmpty() const { return !(Right > Left) || !(Bottom > Top); }
  Single CenterX() const { return (Left + Right) * 0.5f; }
  Single CenterY() const { return (Top + Bottom) * 0.5f; }
  bool Contains(Single x, Single y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  TZDRect Intersect(const TZDRect& r) const;
  bool Intersects(const TZDRect& r) const {
    return r.Left < Right && r.Right > Left && r.Top < Bottom && r.Bottom > Top;
  }
  TZDRect Union(const TZDRect& r) const;
  TZDRect Inflate(Single dx, Single dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
  TZDRect Offset(Single dx, Single dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  bool Equals(const TZDRect& r) const {
    return Left == r.Left && Top == r.Top && Right == r.Right && Bottom == r.Bottom;
  }
};
inline TZDRect ZDRect(Single l, Single t, Single r, Single b) {
  return {l, t, r, b};
}
inline TZDRect ZDRectXYWH(Single x, Single y, Single w, Single h) {
  return TZDRect::MakeXYWH(x, y, w, h);
}

struct TZDEdges {
  Single Left = 0, Top = 0, Right = 0, Bottom = 0;
  static TZDEdges All(Single v) { return {v, v, v, v}; }
  static TZDEdges Make(Single l, Single t, Single r, Single b) { return {l, t, r, b}; }
};

// A small set over an enum of at most eight members (member n is bit n).
template <class E>
struct TZDSet {
  Byte Bits = 0;
  constexpr TZDSet() = default;
  constexpr TZDSet(std::initializer_list<E> members) {
    for (E m : members) Bits = Byte(Bits | (1u << unsigned(m)));
  }
  constexpr bool Contains(E m) const { return (Bits >> unsigned(m)) & 1u; }
  constexpr void Include(E m) { Bits = Byte(Bits | (1u << unsigned(m))); }
  constexpr void Exclude(E m) { Bits = Byte(Bits & ~(1u << unsigned(m))); }
  constexpr bool IsEmpty() const { return Bits == 0; }
  friend constexpr bool operator==(TZDSet a, TZDSet b) { return a.Bits == b.Bits; }
};

enum TZDShiftStateMember : Byte {
  zssShift,
  zssCtrl,
  zssAlt,
  zssLeft,
  zssRight,
  zssMiddle,
  zssDouble,
  zssCommand
};
using TZDShiftState = TZDSet<TZDShiftStateMember>;

struct TZDFrameStats {
  LongInt Batches = 0;
  LongInt DrawCalls = 0;
  LongInt Triangles = 0;
  LongInt Vertices = 0;
  LongInt TextureSwitches = 0;
  LongInt Culled = 0;
  Double GpuMs = 0;
  void Reset() { *this = TZDFrameStats{}; }
};

UnicodeString ZDShiftToString(TZDShiftState ss);
inline bool ZDAccelDown(TZDShiftState ss) {
  return ss.Contains(zssCommand);
}
// The caption without its accelerator marks; accelPos is the 1-based position of the marked
// character in the result, or 0.
UnicodeString ZDStripAccel(UnicodeStringView s, LongInt& accelPos);
UnicodeString ZDStripAccel(UnicodeStringView s);
WideChar ZDUpCaseChar(WideChar ch);
WideChar ZDAccelChar(UnicodeStringView s);
bool ZDIsAccel(WideChar ch, UnicodeStringView s);

}  // namespace zp
