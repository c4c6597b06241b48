/*
 * Bodies of the small value types and helpers, mostly free of shared state. The pixel rectangles
 * and integer regions do their sums through CheckedAdd and CheckedSub, so they raise instead of
 * wrapping. TString64 builds its text in a zero-filled buffer, where the last element stays 0. The
 * variant helpers turn null or plain text into typed values, and the array helpers copy between
 * 64-bit numbers, bytes and strings.
 */
#include "foundation/objects/small_types.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "foundation/objects/numbers.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/system_info.h"

namespace zp {

Int64 CheckedAdd(Int64 a, Int64 b) {
  Int64 r;
  // The builtin reports overflow instead of running into the undefined behaviour of a signed sum,
  // so the check can come after the arithmetic.
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow(u"Integer overflow");
  return r;
}
Int64 CheckedSub(Int64 a, Int64 b) {
  Int64 r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow(u"Integer overflow");
  return r;
}
Int64 CheckedMul(Int64 a, Int64 b) {
  Int64 r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow(u"Integer overflow");
  return r;
}

void TTightFlags::SetFlagCount(NativeInt n) {
  if (n == FlagCount) return;
  // There is always room for one flag more than n: 7 flags take one byte, 8 take two. Flags
  // already set survive growth, and new bytes start at 0.
  Bits.resize(static_cast<size_t>(n / 8 + 1), 0);
  FlagCount = n;
}

void TTightFlags::SetFlag(NativeInt i, bool b) {
  // Flag 10 is bit 2 of byte 1, mask 4. The index is not checked, so the caller must keep it from
  // 0 to FlagCount - 1.
  Byte& byte = Bits[static_cast<size_t>(i >> 3)];
  const Byte m = static_cast<Byte>(1u << (i & 7));
  byte = b ? static_cast<Byte>(byte | m) : static_cast<Byte>(byte & ~m);
}

void TTightFlags::Reset() {
  std::fill(Bits.begin(), Bits.end(), 0);
}

NativeInt TPixelRect::GetRight() const {
  // The right edge is the last pixel inside: Left 10 and Width 5 give 14. A width of 0 gives Left
  // - 1.
  return CheckedSub(CheckedAdd(Left, Width), 1);
}
void TPixelRect::SetRight(NativeInt r) {
  // Left stays put and the width follows: Left 10 and r 14 give Width 5.
  Width = CheckedAdd(CheckedSub(r, Left), 1);
}
NativeInt TPixelRect::GetBottom() const {
  return CheckedSub(CheckedAdd(Top, Height), 1);
}
void TPixelRect::SetBottom(NativeInt b) {
  Height = CheckedAdd(CheckedSub(b, Top), 1);
}

TRect TPixelRect::ToRect() const {
  // TRect has exclusive edges, so no 1 is taken off: Left 10 and Width 5 give Right 15. The casts
  // narrow to LongInt, so the values must fit it.
  return TRect{static_cast<LongInt>(Left), static_cast<LongInt>(Top), static_cast<LongInt>(Left + Width),
               static_cast<LongInt>(Top + Height)};
}

TPixelRect PixelRect(NativeInt l, NativeInt t, NativeInt r, NativeInt b) {
  // Takes inclusive edges: l 0 and r 9 make a width of 10.
  return TPixelRect{l, t, CheckedAdd(CheckedSub(r, l), 1), CheckedAdd(CheckedSub(b, t), 1)};
}

TRect Rect_NotDumb(LongInt l, LongInt t, LongInt r, LongInt b) {
  // Inclusive edges in, exclusive edges out: 0 to 9 becomes Left 0, Right 10.
  return TRect{l, t, r + 1, b + 1};
}

TRect RoundRectF(const TRectF& rf) {
  // The origin and the size are rounded separately, so the width does not depend on where the
  // rectangle lies. Left 0.4 and Right 10.6 give 0 and a width of 10, hence Right 10 and not 11.
  const auto left = static_cast<LongInt>(Round(rf.Left)), top = static_cast<LongInt>(Round(rf.Top));
  return TRect{left, top, left + static_cast<LongInt>(Round(rf.Right - rf.Left)),
               top + static_cast<LongInt>(Round(rf.Bottom - rf.Top))};
}

void uint24::FromInt64(Int64 v) {
  // 0x123456 splits into Lo 0x3456 and Hi 0x12. Bits above the 24th are dropped, so 16777216
  // becomes 0.
  Lo = static_cast<Word>(v % 65536);
  Hi = static_cast<Byte>((v / 65536) % 256);
}

Int64 TRegionI::Dif() const {
  return CheckedSub(Stop, Start);
}
Int64 TRegionI::Center() const {
  // Half the distance is added to Start, which avoids the sum of both ends. The half is cut
  // towards zero: 10 to 15 gives 12.
  return CheckedAdd(Start, Dif() / 2);
}

TString64::TString64(UnicodeStringView s) {
  SetLength(static_cast<Int64>(s.size()));
  std::copy(s.begin(), s.end(), Data.begin());
}

void TString64::SetLength(Int64 n) {
  // Old characters are not kept: the whole buffer is refilled with zeros, one element more than n
  // for the final 0.
  Data.assign(static_cast<size_t>(n + 1), 0);
}

UnicodeString TString64::ToString() const {
  // Data.size() counts the final 0 as well, which is why the message takes 1 off.
  if (static_cast<Int64>(Data.size()) >= 2147483647)
    throw ECritical(u"String64 of length" + IntToStr(static_cast<Int64>(Data.size()) - 1) +
                    u" would not fit into String");
  return UnicodeString(Data.begin(), Data.begin() + static_cast<NativeInt>(Length()));
}

TString64 operator+(const TString64& a, const TString64& b) {
  TString64 r;
  // The sizes are in bytes: "ab" and "cde" give 4 + 6 = 10, which SetDataSize turns into 5
  // characters and a final 0. The copies below leave that 0 alone.
  r.SetDataSize(a.DataSize() + b.DataSize());
  std::copy(a.Data.begin(), a.Data.begin() + static_cast<NativeInt>(a.Length()), r.Data.begin());
  std::copy(b.Data.begin(), b.Data.begin() + static_cast<NativeInt>(b.Length()),
            r.Data.begin() + static_cast<NativeInt>(a.Length()));
  return r;
}

TGuid64x2 TGuid64x2::NewGuid() {
  unsigned char bytes[16];
  GetRandomBytes(bytes, sizeof bytes);
  // Version 4, RFC 4122 variant, as a platform GUID would carry.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  TGuid64x2 g;
  // The bytes go in memory order, so the numbers depend on the machine: on a little-endian one
  // bytes[6] becomes bits 48 to 55 of I1, and bytes[8] the lowest byte of I2.
  std::memcpy(&g.I1, bytes, 8);
  std::memcpy(&g.I2, bytes + 8, 8);
  return g;
}

namespace {
UnicodeString UIntToStr(UInt64 u) {
  UnicodeString s;
  // The loop runs at least once, so 0 gives "0". Working unsigned keeps values with the top bit
  // set from printing as negative.
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u);
  return s;
}
}  // namespace

UnicodeString TGuid64x2::ToString() const {
  return UIntToStr(I1) + u"-" + UIntToStr(I2);
}
UnicodeString TGuid64x2::ToHex() const {
  return IntToHex(static_cast<Int64>(I1), 16) + u"-" + IntToHex(static_cast<Int64>(I2), 16);
}

void NoFPUExceptions() {
  // The floating-point environment belongs to the calling thread, so a call here changes no other
  // running thread.
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__x86_64__) || defined(__i386__)
  // The subnormal-operand exception has no C name: mask it in MXCSR too (bit 8).
  unsigned int csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
  // 0x1F80 sets bits 7 to 12, the six exception masks, and leaves the rounding and other bits as
  // read.
  csr |= 0x1F80u;
  __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#endif
}

Int64 DayToMs(Double days) {
  // A day has 24 * 60 * 60 * 1000 = 86400000 ms, so 0.5 gives 43200000.
  return Round(days * 86400000.0);
}

TBytes DynInt64ArrayToByteArray(const TDynInt64Array& a) {
  TBytes b(a.size() * 8);
  // The values are copied in the machine's own byte order. An empty vector may have a null data
  // pointer, which memcpy must not be given.
  if (!a.empty()) std::memcpy(b.data(), a.data(), b.size());
  return b;
}

TDynInt64Array DynByteArrayToInt64Array(const TBytes& b) {
  // Only whole groups of 8 count: 20 bytes give 2 values and the last 4 bytes are ignored.
  TDynInt64Array a(b.size() / 8);
  if (!a.empty()) std::memcpy(a.data(), b.data(), a.size() * 8);
  return a;
}

std::vector<UnicodeString> Int64ArrayToStringArray(const TDynInt64Array& a) {
  std::vector<UnicodeString> r;
  r.reserve(a.size());
  for (Int64 v : a) r.push_back(IntToStr(v));
  return r;
}

TDynInt64Array StringArrayToInt64Array(const std::vector<UnicodeString>& a) {
  TDynInt64Array r;
  r.reserve(a.size());
  for (const UnicodeString& s : a) r.push_back(StrToInt64(s));
  return r;
}

TBytes PointerToDynByteArray(const void* p, NativeInt n) {
  // A zero or negative n gives an empty array, and p is then not read.
  TBytes b(static_cast<size_t>(n > 0 ? n : 0));
  if (!b.empty()) std::memcpy(b.data(), p, b.size());
  return b;
}

UnicodeString NullStr(const Variant& v) {
  return v.IsNull() ? UnicodeString() : v.AsString();
}
UnicodeString VartoStrEx(const Variant& v) {
  return NullStr(v);
}

Variant Null20(const Variant& v) {
  if (v.IsNull()) return Variant(Integer(0));
  // Only wholly empty text becomes 0; a single blank is returned unchanged.
  if (v.IsText() && v.AsString().empty()) return Variant(Integer(0));
  return v;
}

bool IsVarString(const Variant& v) {
  const TVarType t = v.VarType();
  // An unassigned variant (varEmpty) counts as a string here, while a null one does not.
  return t == varEmpty || t == varOleStr || t == varString || t == varUString;
}

UnicodeString VarTypeDesc(const Variant& v) {
  switch (v.VarType()) {
    case 0:
      return u"varEmpty";
    case 1:
      return u"varNull";
    case 2:
      return u"varSmallint";
    case 3:
      return u"varInteger";
    case 4:
      return u"varSingle";
    case 5:
      return u"varDouble";
    case 6:
      return u"varCurrency";
    case 7:
      return u"varDate";
    case 8:
      return u"varOleStr";
    case 9:
      return u"varDispatch";
    case 10:
      return u"varError";
    case 11:
      return u"varBoolean";
    case 12:
      return u"varVariant";
    case 13:
      return u"varUnknown";
    case 14:
      return u"varDecimal";
    case 15:
      return u"varUndef0F";
    case 16:
      return u"varShortInt";
    case 17:
      return u"varByte";
    case 18:
      return u"varWord";
    case 19:
      return u"varUInt32";
    case 20:
      return u"varInt64";
    case 21:
      return u"varUInt64";
    case 36:
      return u"varRecord";
    case 72:
      return u"varStrArg";
    case 73:
      return u"varObject";
    case 74:
      return u"varUStrArg";
    case 256:
      return u"varString";
    case 257:
      return u"varAny";
    case 258:
      return u"varUString";
    default:
      return u"????";
  }
}

Variant StringToTypedVariant(UnicodeStringView s) {
  if (s.empty()) return Variant(UnicodeString());
  const UnicodeString lower = LowerCase(s);
  if (lower == u"null") return Variant::Null();
  if (lower == u"true") return Variant(true);
  if (lower == u"false") return Variant(false);
  bool intLike = true, floatLike = true;
  // One pass decides which parse to try. Only a capital E is let through, and no plus sign, so
  // "1.5e3" and "1E+5" stay text.
  for (char16_t c : s) {
    const bool digitOrMinus = c == u'-' || (c >= u'0' && c <= u'9');
    if (!digitOrMinus) intLike = false;
    if (!(digitOrMinus || c == u'.' || c == u'E')) floatLike = false;
    if (!intLike && !floatLike) break;
  }
  // Text that looks like an integer also passes the real-number test, so this branch must come
  // first. It never falls through to it: "1-2", or digits too many for 64 bits, come back as text.
  if (intLike) {
    if (IsNumber(s)) {
      Int64 v;
      if (TryStrToInt64(s, v)) return Variant(v);
    }
    return Variant(UnicodeString(s));
  }
  if (floatLike) {
    double d;
    if (TryStrToFloat(s, d)) return Variant(d);
    return Variant(UnicodeString(s));
  }
  return Variant(UnicodeString(s));
}

Variant JavaScriptStringToTypedVariant(UnicodeStringView s) {
  return StringToTypedVariant(s);
}

UnicodeString objaddr(const void* o) {
  UnicodeString r(u"@");
  r += IntToHex(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(o)), 1);
  return r;
}

UnicodeString EscSeq(UnicodeStringView s) {
  UnicodeString r(1, char16_t(26));
  r += s;
  return r;
}

UnicodeString PointToStr(const TPoint& pt) {
  return IntToStr(pt.X) + u"," + IntToStr(pt.Y);
}

UnicodeString BrailSwirl(Int64 frame) {
  static const char16_t kSpinner[] = u"\u2807\u280B\u2819\u2838\u28B0\u28E0\u28C4\u2846";
  Int64 i = frame % 8;
  // The remainder of a negative number is negative in C++: frame -1 gives -1, which becomes 7, the
  // last sign.
  if (i < 0) i += 8;
  return UnicodeString(1, kSpinner[i]);
}

void MustBeNil(const void* p) {
  if (p) throw ECritical(u"object is not nil, probably a leak");
}

void NotImplemented() {
  throw ENotImplemented(u"not implemented");
}
void Deprecate() {
  throw EDeprecated(u"deprecated");
}

}  // namespace zp
