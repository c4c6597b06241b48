// Number helpers: lesser/greater, clamping, ordering, truncation and fractions, grid snapping, range
// tests, NaN replacement, base-32 ("Dec32"), hexadecimal and octal text, a guarded random draw,
// Fibonacci, the most frequent value, a 2-D vector and helpers that free the objects of lists.
#pragma once

#include <vector>

#include "foundation/objects/small_types.h"
#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

class TObject;

// a when a < b, otherwise b (equal values and NaNs give b).
inline Int64 LesserOf(Int64 a, Int64 b) {
  return a < b ? a : b;
}
inline LongInt LesserOf(LongInt a, LongInt b) {
  return a < b ? a : b;
}
inline Single LesserOf(Single a, Single b) {
  return a < b ? a : b;
}
inline Double LesserOf(Double a, Double b) {
  return a < b ? a : b;
}
inline Int64 GreaterOf(Int64 a, Int64 b) {
  return b < a ? a : b;
}
inline LongInt GreaterOf(LongInt a, LongInt b) {
  return b < a ? a : b;
}
inline Single GreaterOf(Single a, Single b) {
  return a > b ? a : b;
}
inline Double GreaterOf(Double a, Double b) {
  return a > b ? a : b;
}
inline Int64 LesserOf(Int64 a, Int64 b, Int64 c) {
  return LesserOf(LesserOf(a, b), c);
}
inline LongInt LesserOf(LongInt a, LongInt b, LongInt c) {
  return LesserOf(LesserOf(a, b), c);
}
inline Single LesserOf(Single a, Single b, Single c) {
  return LesserOf(LesserOf(a, b), c);
}
inline Int64 GreaterOf(Int64 a, Int64 b, Int64 c) {
  return GreaterOf(GreaterOf(a, b), c);
}
inline LongInt GreaterOf(LongInt a, LongInt b, LongInt c) {
  return GreaterOf(GreaterOf(a, b), c);
}
inline Single GreaterOf(Single a, Single b, Single c) {
  return GreaterOf(GreaterOf(a, b), c);
}
UnicodeString GreaterOf(const UnicodeString& a, const UnicodeString& b);
Variant GreaterOf(const Variant& a, const Variant& b);
TPoint LesserOf(const TPoint& p, const TPoint& q);
Int64 LesserOfAtLeastZero(Int64 a, Int64 b);
bool LessThanAndPositive(Int64 a, Int64 b);

// The upper bound first: lo wins when lo > hi; a NaN gives hi.
inline Double Clamp(Double x, Double lo, Double hi) {
  return GreaterOf(LesserOf(x, hi), lo);
}
inline Single Clamp(Single x, Single lo, Single hi) {
  return GreaterOf(LesserOf(x, hi), lo);
}
inline Int64 Clamp(Int64 x, Int64 lo, Int64 hi) {
  return GreaterOf(LesserOf(x, hi), lo);
}
inline LongInt Clamp(LongInt x, LongInt lo, LongInt hi) {
  return GreaterOf(LesserOf(x, hi), lo);
}
LongInt Clip(Single x, LongInt lo, LongInt hi);
inline bool InRange(Double x, Double lo, Double hi) {
  return lo <= x && x <= hi;
}
inline bool InRange(Int64 x, Int64 lo, Int64 hi) {
  return lo <= x && x <= hi;
}
NativeInt MinArray(const std::vector<NativeInt>& values);

bool Order(LongInt& a, LongInt& b);
bool Order(Int64& a, Int64& b);
bool Order(Byte& a, Byte& b);
bool Order(Single& a, Single& b);
bool Order(Double& a, Double& b);
bool Order(TPoint& p, TPoint& q);
bool Order(TPointF& p, TPointF& q);
bool Order(TRect& r);
bool Order(TRectF& r);
bool Order(TPixelRect& r);
void Swap(LongInt& a, LongInt& b);
void Swap(Int64& a, Int64& b);

NativeInt Truncate(Double x, bool flag);
NativeInt Truncate(Single x, bool flag);
NativeInt TruncateVerify(Double x);
Double NegFloor(Double x);
Single NegFloor(Single x);
Double Fraction(Double x);
Single Fraction(Single x);
Double FloorFraction(Double x);
Single FloorFraction(Single x);
Double SnapTo(Double x, Double step);
Single SnapTo(Single x, Single step);
Double SnapToLess(Double x, Double step);
Double SnapToMore(Double x, Double step);
TPoint RoundPoint(const TPointF& p);
TPoint TruncPoint(const TPointF& p);
inline Double NaNFix(Double x, Double def) {
  return x != x ? def : x;
}
bool NearInf(Double x, bool negative);
Double VarToDoubleNull(const Variant& v, Double def);
inline Word LoWord(LongWord v) {
  return static_cast<Word>(v & 0xFFFF);
}
inline Word HiWord(LongWord v) {
  return static_cast<Word>(v >> 16);
}

UnicodeString GetDec32Digit(Byte b);
UnicodeString IntToDec32(LongInt i, LongInt digits);
UnicodeString IntToDec32(Int64 i, LongInt digits);
LongInt GetDigitFromDec32(char16_t c);
LongInt Dec32ToInt(UnicodeStringView s);
Int64 Dec32ToInt64(UnicodeStringView s);
LongInt HexToInt(UnicodeStringView s);
Int64 HexToInt64(UnicodeStringView s);
UnicodeString IntToOct(Int64 value, LongInt digits);
bool IsNumber(UnicodeStringView s);

Int64 RandomVerify(Int64 n);
Int64 Fibonacci(Int64 n);
Int64 FindMostPopular(const std::vector<Int64>& values, Int64& count);

// Frees each object of a list of objects (index 0 first) and empties the list.
void FreeListContents(std::vector<TObject*>& list);
void FreeList(std::vector<TObject*>*& list);

struct TWyxVector2S {
  Single X = 0, Y = 0;
  void Init() { X = Y = 0; }
  friend TWyxVector2S operator+(const TWyxVector2S& a, const TWyxVector2S& b) {
    return {a.X + b.X, a.Y + b.Y};
  }
  friend TWyxVector2S operator*(const TWyxVector2S& a, Single s) { return {a.X * s, a.Y * s}; }
  friend bool operator==(const TWyxVector2S&, const TWyxVector2S&) = default;
};

}  // namespace zp
