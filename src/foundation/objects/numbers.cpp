#include "foundation/objects/numbers.h"

#include <cmath>
#include <map>
#include <random>

#include "foundation/base/object.h"
#include "foundation/base/sysutils.h"

namespace zp {

UnicodeString GreaterOf(const UnicodeString& a, const UnicodeString& b) {
  return a > b ? a : b;
}
Variant GreaterOf(const Variant& a, const Variant& b) {
  return a > b ? a : b;
}
TPoint LesserOf(const TPoint& p, const TPoint& q) {
  return TPoint{LesserOf(p.X, q.X), LesserOf(p.Y, q.Y)};
}

Int64 LesserOfAtLeastZero(Int64 a, Int64 b) {
  if (a < 0 && b < 0) return -1;
  if (a >= 0 && (b < 0 || a < b)) return a;
  return b;
}

bool LessThanAndPositive(Int64 a, Int64 b) {
  return a >= 0 && (b < 0 || a < b);
}

LongInt Clip(Single x, LongInt lo, LongInt hi) {
  Int64 r = Round(x);
  if (r < lo) r = lo;
  if (r > hi) r = hi;
  return static_cast<LongInt>(r);
}

NativeInt MinArray(const std::vector<NativeInt>& values) {
  if (values.empty()) throw ECritical(u"MinArray of an empty array");
  NativeInt m = values[0];
  for (NativeInt v : values)
    if (v < m) m = v;
  return m;
}

namespace {
template <class T>
bool OrderLess(T& a, T& b) {
  if (b < a) {
    std::swap(a, b);
    return true;
  }
  return false;
}
template <class T>
bool OrderGreater(T& a, T& b) {
  if (a > b) {
    std::swap(a, b);
    return true;
  }
  return false;
}
}  // namespace

bool Order(LongInt& a, LongInt& b) {
  return OrderLess(a, b);
}
bool Order(Int64& a, Int64& b) {
  return OrderLess(a, b);
}
bool Order(Byte& a, Byte& b) {
  return OrderLess(a, b);
}
bool Order(Single& a, Single& b) {
  return OrderGreater(a, b);
}
bool Order(Double& a, Double& b) {
  return OrderGreater(a, b);
}

bool Order(TPoint& p, TPoint& q) {
  const TPoint lo{std::min(p.X, q.X), std::min(p.Y, q.Y)}, hi{std::max(p.X, q.X), std::max(p.Y, q.Y)};
  p = lo;
  q = hi;
  return false;
}

bool Order(TPointF& p, TPointF& q) {
  const TPointF lo{LesserOf(p.X, q.X), LesserOf(p.Y, q.Y)}, hi{GreaterOf(p.X, q.X), GreaterOf(p.Y, q.Y)};
  p = lo;
  q = hi;
  return false;
}

bool Order(TRect& r) {
  TPoint a{r.Left, r.Top}, b{r.Right, r.Bottom};
  Order(a, b);
  r = TRect{a.X, a.Y, b.X, b.Y};
  return false;
}

bool Order(TRectF& r) {
  TPointF a{r.Left, r.Top}, b{r.Right, r.Bottom};
  Order(a, b);
  r = TRectF{a.X, a.Y, b.X, b.Y};
  return false;
}

bool Order(TPixelRect& /*r*/) {
  return true;
}

void Swap(LongInt& a, LongInt& b) {
  std::swap(a, b);
}
void Swap(Int64& a, Int64& b) {
  std::swap(a, b);
}

namespace {
Int64 TruncChecked(Double x) {
  const Double t = std::trunc(x);
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) throw EIntOverflow(u"Integer overflow");
  return static_cast<Int64>(t);
}
}  // namespace

NativeInt Truncate(Double x, bool flag) {
  const Int64 t = TruncChecked(x);
  return (x < 0 && flag) ? CheckedSub(t, 1) : t;
}
NativeInt Truncate(Single x, bool flag) {
  return Truncate(static_cast<Double>(x), flag);
}

NativeInt TruncateVerify(Double x) {
  const Int64 t = TruncChecked(x);
  return x - static_cast<Double>(t) == 1.0 ? 0 : t;
}

Double NegFloor(Double x) {
  const Double f = std::floor(x);
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) throw EIntOverflow(u"Integer overflow");
  return static_cast<Double>(static_cast<LongInt>(f));
}
Single NegFloor(Single x) {
  return static_cast<Single>(NegFloor(static_cast<Double>(x)));
}

Double Fraction(Double x) {
  return x - std::trunc(x);
}
Single Fraction(Single x) {
  return x - std::trunc(x);
}
Double FloorFraction(Double x) {
  return x - std::floor(x);
}
Single FloorFraction(Single x) {
  return x - std::floor(x);
}

Double SnapTo(Double x, Double step) {
  return std::nearbyint(x * (1.0 / step)) * step;
}
Single SnapTo(Single x, Single step) {
  return std::nearbyint(x * (1.0f / step)) * step;
}

Double SnapToLess(Double x, Double step) {
  const Double c = SnapTo(x, step);
  return c > x ? c - step : c;
}

Double SnapToMore(Double x, Double step) {
  const Double c = SnapTo(x, step);
  return c < x ? c + step : c;
}

TPoint RoundPoint(const TPointF& p) {
  return TPoint{static_cast<LongInt>(Round(p.X)), static_cast<LongInt>(Round(p.Y))};
}
TPoint TruncPoint(const TPointF& p) {
  return TPoint{static_cast<LongInt>(std::trunc(p.X)), static_cast<LongInt>(std::trunc(p.Y))};
}

bool NearInf(Double x, bool negative) {
  return negative ? x < -9223372036854776.0 : x > 9223372036854776.0;
}

Double VarToDoubleNull(const Variant& v, Double def) {
  return v.IsNull() ? def : v.AsDouble();
}

UnicodeString GetDec32Digit(Byte b) {
  return UnicodeString(1, b < 10 ? static_cast<char16_t>(u'0' + b) : static_cast<char16_t>(u'a' + (b - 10)));
}

namespace {
UnicodeString Dec32Digits(UInt64 v, LongInt digits) {
  UnicodeString s(digits > 0 ? static_cast<size_t>(digits) : 0, u'0');
  for (NativeInt i = static_cast<NativeInt>(s.size()) - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = GetDec32Digit(static_cast<Byte>(v & 31))[0];
    v >>= 5;
  }
  return s;
}
}  // namespace

UnicodeString IntToDec32(LongInt i, LongInt digits) {
  return Dec32Digits(static_cast<LongWord>(i), digits);
}
UnicodeString IntToDec32(Int64 i, LongInt digits) {
  return Dec32Digits(static_cast<UInt64>(i), digits);
}

LongInt GetDigitFromDec32(char16_t c) {
  if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c > 96) return static_cast<LongInt>(c) - 87;
  throw EConvertError(u"'" + UnicodeString(1, c) + u"' is not a valid Dec32 digit");
}

LongInt Dec32ToInt(UnicodeStringView s) {
  LongInt r = 0;
  for (char16_t c : s)
    if (__builtin_mul_overflow(r, 32, &r) || __builtin_add_overflow(r, GetDigitFromDec32(c), &r))
      throw EIntOverflow(u"Integer overflow");
  return r;
}

Int64 Dec32ToInt64(UnicodeStringView s) {
  Int64 r = 0;
  for (char16_t c : s) r = CheckedAdd(CheckedMul(r, 32), GetDigitFromDec32(c));
  return r;
}

namespace {
bool AllHex(UnicodeStringView s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return !s.empty();
}
[[noreturn]] void NotAnInteger(UnicodeStringView s) {
  throw EConvertError(u"'$" + UnicodeString(s) + u"' is not a valid integer value");
}
}  // namespace

LongInt HexToInt(UnicodeStringView s) {
  if (!AllHex(s) || s.size() > 8) NotAnInteger(s);
  UnicodeString text(u"$");
  text += s;
  return static_cast<LongInt>(static_cast<LongWord>(StrToInt64(text)));
}

Int64 HexToInt64(UnicodeStringView s) {
  if (!AllHex(s) || s.size() > 16) NotAnInteger(s);
  UnicodeString text(u"$");
  text += s;
  return StrToInt64(text);
}

UnicodeString IntToOct(Int64 value, LongInt digits) {
  // A negative value is written as its 64-bit pattern.
  UInt64 v = static_cast<UInt64>(value);
  UnicodeString s;
  while (v) {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + (v & 7)));
    v >>= 3;
  }
  if (static_cast<Int64>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), u'0');
  return s;
}

bool IsNumber(UnicodeStringView s) {
  Integer v;
  return TryStrToInt(s, v);
}

Int64 RandomVerify(Int64 n) {
  if (n <= 0) return 0;
  thread_local std::mt19937_64 gen{std::random_device{}()};
  const Int64 r = std::uniform_int_distribution<Int64>(0, n - 1)(gen);
  if (r >= n) throw ECritical(u"this isn't supposrt to happen");
  return r;
}

Int64 Fibonacci(Int64 n) {
  if (n < 0) throw Exception(u"The Fibonacci sequence is not defined for negative integers.");
  if (n == 0) return 0;
  Int64 a = 0, b = 1;
  for (Int64 i = 2; i <= n; ++i) {
    const Int64 next = CheckedAdd(a, b);
    a = b;
    b = next;
  }
  return b;
}

Int64 FindMostPopular(const std::vector<Int64>& values, Int64& count) {
  if (values.empty()) {
    count = 0;
    return -1;
  }
  std::map<Int64, Int64> counts;
  for (Int64 v : values) ++counts[v];
  Int64 best = values[0];
  Int64 bestCount = counts[best];
  for (const auto& [v, c] : counts)
    if (c > bestCount) {
      best = v;
      bestCount = c;
    }
  count = bestCount;
  return best;
}

void FreeListContents(std::vector<TObject*>& list) {
  while (!list.empty()) {
    TObject* o = list.front();
    list.erase(list.begin());
    FreeObject(o);
  }
}

void FreeList(std::vector<TObject*>*& list) {
  if (!list) return;
  FreeListContents(*list);
  delete list;
  list = nullptr;
}

}  // namespace zp
