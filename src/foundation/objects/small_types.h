// Small value records and one-line helpers shared by the whole system: packed flags, progress records,
// pixel rectangles, 24-bit integers, regions, a running average, a 64-bit-length string, a 128-bit id,
// tri-state booleans, array conversions and variant helpers.
#pragma once

#include <atomic>

#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

class TObject;

// Platform geometry: integer and real points and rectangles (right and bottom exclusive).
struct TPoint {
  LongInt X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TPointF {
  Single X = 0, Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};
struct TRect {
  LongInt Left = 0, Top = 0, Right = 0, Bottom = 0;
  LongInt Width() const { return Right - Left; }
  LongInt Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
struct TRectF {
  Single Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRectF&, const TRectF&) = default;
};

// Flags packed eight to a byte, lowest bit first: flag i is bit i % 8 of byte i / 8. GetFlag
// checks no bounds, and Bits is empty until SetFlagCount has been called with a count other than
// 0.
struct TTightFlags {
  TBytes Bits;
  NativeInt FlagCount = 0;
  void SetFlagCount(NativeInt n);
  bool GetFlag(NativeInt i) const { return (Bits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1; }
  void SetFlag(NativeInt i, bool b);
  void Reset();
};

struct TProgress {
  Int64 Step = 0, StepCount = 0;
  Single PercentComplete() const {
    // The result is a fraction, not a number up to 100: Step 1 of 4 gives 0.25. Both are converted
    // to double first, as whole-number division would give 0 there. A count of 0 gives 0.
    return StepCount == 0 ? 0.0f
                          : static_cast<Single>(static_cast<double>(Step) / static_cast<double>(StepCount));
  }
  // A negative Step is the signal to close, so ordinary progress has to stay at 0 or above.
  bool Close() const { return Step < 0; }
};

struct TProgressF {
  Double Step = 0, StepCount = 0;
  // Already real numbers, so no conversion is needed before the division; the result is again a
  // fraction.
  Single PercentComplete() const { return StepCount == 0 ? 0.0f : static_cast<Single>(Step / StepCount); }
  bool Close() const { return Step < 0; }
};

// Progress of a directory refresh, read by other threads while it runs.
struct TVolatileProgression {
  // Each member is atomic by itself, but not the group: a reader can meet the Counter already back
  // at 0 while Flag is still true.
  std::atomic<NativeInt> Counter{0}, Second{0};
  std::atomic<bool> Flag{false};
  void Reset() {
    Counter = 0;
    Flag = false;
  }
};

// Stores the origin and size, and works out the inclusive right and bottom edges from them.
// Changing Left therefore moves the right edge along, so set Left before SetRight.
struct TPixelRect {
  NativeInt Left = 0, Top = 0, Width = 0, Height = 0;
  NativeInt GetRight() const;
  void SetRight(NativeInt r);
  NativeInt GetBottom() const;
  void SetBottom(NativeInt b);
  TRect ToRect() const;
  friend bool operator==(const TPixelRect&, const TPixelRect&) = default;
};
TPixelRect PixelRect(NativeInt l, NativeInt t, NativeInt r, NativeInt b);
TRect Rect_NotDumb(LongInt l, LongInt t, LongInt r, LongInt b);
TRect RoundRectF(const TRectF& rf);

struct uint24 {
  Word Lo = 0;
  Byte Hi = 0;
  // Covers 0 to 16777215: Hi 0x12 and Lo 0x3456 give 0x123456. The widening to Int64 comes before
  // the multiplication.
  Int64 ToInt64() const { return static_cast<Int64>(Hi) * 65536 + Lo; }
  void FromInt64(Int64 v);
};

struct TRegionI {
  Int64 Start = 0, Stop = 0;
  // Negative when Stop lies before Start; a distance outside 64 bits raises EIntOverflow.
  Int64 Dif() const;
  Int64 Center() const;
};
struct TRegionS {
  Single Start = 0, Stop = 0;
  Single Dif() const { return Stop - Start; }
  Single Center() const { return Start + Dif() * 0.5f; }
};
struct TRegionD {
  Double Start = 0, Stop = 0;
  static TRegionD New(Double a, Double b) { return TRegionD{a, b}; }
  Double Dif() const { return Stop - Start; }
  Double Center() const { return Start + Dif() * 0.5; }
  // Shifts both ends by the same amount, so Dif stays the same apart from rounding.
  friend TRegionD operator+(const TRegionD& r, Double d) { return {r.Start + d, r.Stop + d}; }
  friend TRegionD operator-(const TRegionD& r, Double d) { return {r.Start - d, r.Stop - d}; }
};

struct TRunningAverage {
  // The user adds each value to Sum and 1 to Count; with nothing counted Avg gives 0 instead of
  // dividing by zero.
  Double Sum = 0, Count = 0;
  Double Avg() const { return Count > 0 ? Sum / Count : 0; }
};

// Characters with a final 0 element when not empty; the length is 64-bit.
struct TString64 {
  // Either wholly empty or one element longer than the text. Default construction and SetLength(0)
  // differ here, yet Length gives 0 for both.
  std::vector<char16_t> Data;
  TString64() = default;
  explicit TString64(UnicodeStringView s);
  Int64 Length() const { return Data.empty() ? 0 : static_cast<Int64>(Data.size()) - 1; }
  void SetLength(Int64 n);
  // Bytes of text without the final 0, at two bytes a character.
  Int64 DataSize() const { return Length() * 2; }
  // An odd byte count is rounded up to a whole character: 5 bytes make 3 characters. The contents
  // are cleared, as in SetLength.
  void SetDataSize(Int64 b) { SetLength((b + 1) / 2); }
  // Raises ECritical when the text would not fit a string.
  UnicodeString ToString() const;
  friend TString64 operator+(const TString64& a, const TString64& b);
};

struct TGuid64x2 {
  UInt64 I1 = 0, I2 = 0;
  static TGuid64x2 NewGuid();
  UnicodeString ToString() const;
  UnicodeString ToHex() const;
  // The same 64 bits read as signed, for users that have no unsigned type: all ones gives -1.
  Int64 I1Signed() const { return static_cast<Int64>(I1); }
  Int64 I2Signed() const { return static_cast<Int64>(I2); }
};

// Zeroed memory reads as tbNull. tbFalse is 1, so a TriBool used directly as a condition is true
// for it; compare with tbTrue or go through TriBoolToBool.
enum TriBool : Byte { tbNull = 0, tbFalse = 1, tbTrue = 2 };
using TDynInt64Array = std::vector<Int64>;

void NoFPUExceptions();
constexpr NativeInt StrZ() {
  return 1;
}
// Where text positions start: the classic routines count from 1.
struct TStringHelperEx {
  static constexpr NativeInt FirstIndex() { return StrZ(); }
  static constexpr bool ZeroBased() { return false; }
};
inline TriBool BoolToTriBool(bool b) {
  return b ? tbTrue : tbFalse;
}
inline bool TriBoolToBool(TriBool t) {
  // Null counts as false, so going to bool and back turns tbNull into tbFalse.
  return t == tbTrue;
}
inline LongInt BoolToInt(bool b) {
  return b ? 1 : 0;
}
inline bool IntToBool(Int64 i) {
  return i != 0;
}
// An ordinary function, so x and y are both evaluated whichever is chosen, unlike with the ?:
// operator.
inline NativeInt IfThen(bool b, NativeInt x, NativeInt y) {
  return b ? x : y;
}
Int64 DayToMs(Double days);

TBytes DynInt64ArrayToByteArray(const TDynInt64Array& a);
// Undoes DynInt64ArrayToByteArray on a machine with the same byte order.
TDynInt64Array DynByteArrayToInt64Array(const TBytes& b);
std::vector<UnicodeString> Int64ArrayToStringArray(const TDynInt64Array& a);
TDynInt64Array StringArrayToInt64Array(const std::vector<UnicodeString>& a);
TBytes PointerToDynByteArray(const void* p, NativeInt n);

UnicodeString NullStr(const Variant& v);
// Gives the same result as NullStr: an empty string for null, otherwise the variant's text.
UnicodeString VartoStrEx(const Variant& v);
Variant Null20(const Variant& v);
bool IsVarString(const Variant& v);
UnicodeString VarTypeDesc(const Variant& v);
Variant StringToTypedVariant(UnicodeStringView s);
Variant JavaScriptStringToTypedVariant(UnicodeStringView s);

UnicodeString objaddr(const void* o);
UnicodeString EscSeq(UnicodeStringView s);
UnicodeString PointToStr(const TPoint& pt);
UnicodeString BrailSwirl(Int64 frame);
void MustBeNil(const void* p);
// Marked as not returning, so a function with a result may end in this call without a return
// statement.
[[noreturn]] void NotImplemented();
[[noreturn]] void Deprecate();

// Checked 64-bit arithmetic: EIntOverflow outside the range.
Int64 CheckedAdd(Int64 a, Int64 b);
Int64 CheckedSub(Int64 a, Int64 b);
Int64 CheckedMul(Int64 a, Int64 b);

}  // namespace zp
