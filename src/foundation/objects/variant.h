// zp::Variant: the dynamically typed value that documents and query results carry, keeping the classic
// variant type codes (varEmpty, varNull, varInt64 ...). Reals print through FloatToStr.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

using TVarType = Word;

enum : TVarType {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varDecimal = 0x000E,
  varUndef0F = 0x000F,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varUInt32 = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varRecord = 0x0024,
  varStrArg = 0x0048,
  varObject = 0x0049,
  varUStrArg = 0x004A,
  varString = 0x0100,
  varAny = 0x0101,
  varUString = 0x0102,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

ZP_EXCEPTION(EVariantError, Exception);
ZP_EXCEPTION(EVariantTypeCastError, EVariantError);

class Variant {
 public:
  Variant() = default;
  Variant(bool b) : FType(varBoolean), FBits(b ? 1 : 0) {}
  Variant(SmallInt v) : FType(varSmallint), FBits(v) {}
  Variant(Integer v) : FType(varInteger), FBits(v) {}
  Variant(Int64 v) : FType(varInt64), FBits(v) {}
  Variant(Byte v) : FType(varByte), FBits(v) {}
  Variant(Word v) : FType(varWord), FBits(v) {}
  Variant(LongWord v) : FType(varUInt32), FBits(v) {}
  Variant(UInt64 v) : FType(varUInt64), FBits(static_cast<Int64>(v)) {}
  Variant(Single v) : FType(varSingle), FBits(std::bit_cast<Int64>(static_cast<Double>(v))) {}
  Variant(Double v) : FType(varDouble), FBits(std::bit_cast<Int64>(v)) {}
  Variant(UnicodeString s) : FType(varUString), FStr(std::move(s)) {}
  Variant(UnicodeStringView s) : FType(varUString), FStr(s) {}
  Variant(const char16_t* s) : FType(varUString), FStr(s) {}

  // An array's items are shared between copies (they never change); everything else is copied.
  // Only texts carry characters: a value without any (a number, a Boolean, Null) is copied and assigned
  // without the string library's out-of-line copy, as copies of cells run by the million.
  Variant(const Variant& o)
      : FType(o.FType), FBits(o.FBits), FStr(o.FStr.empty() ? UnicodeString() : o.FStr) {
    if (IsArray()) RetainArray(FBits);
  }
  Variant(Variant&& o) noexcept : FType(o.FType), FBits(o.FBits), FStr(std::move(o.FStr)) {
    if (IsArray()) o.FType = varEmpty;  // the items now belong to this one
  }
  Variant& operator=(const Variant& o) {
    if (this == &o) return *this;
    if (o.FStr.empty())
      FStr.clear();
    else
      FStr = o.FStr;
    if (o.IsArray()) RetainArray(o.FBits);
    if (IsArray()) ReleaseArray(FBits);
    FType = o.FType;
    FBits = o.FBits;
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this == &o) return *this;
    if (o.FStr.empty())
      FStr.clear();
    else
      FStr = std::move(o.FStr);
    if (IsArray()) ReleaseArray(FBits);
    FType = o.FType;
    FBits = o.FBits;
    if (o.IsArray()) o.FType = varEmpty;
    return *this;
  }
  ~Variant() {
    if (IsArray()) ReleaseArray(FBits);
  }

  static Variant Null();
  static Variant FromDate(TDateTime d);
  static Variant FromCurrency(double v);
  // A variant array of variants (type code varArray | varVariant).
  static Variant Array(std::vector<Variant> items);

  TVarType VarType() const { return FType; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsArray() const { return (FType & varArray) != 0; }
  bool IsNumeric() const;  // an integer or real type (Booleans excluded)
  bool IsOrdinal() const;  // an integer type
  bool IsText() const;
  const std::vector<Variant>& Items() const;

  // Standard conversions. Null and arrays raise EVariantTypeCastError; text that is not a number
  // raises EConvertError.
  Double AsDouble() const;
  Int64 AsInt64() const;
  bool AsBoolean() const;
  // Empty and Null give the empty text; Booleans "True"/"False"; reals through FloatToStr.
  UnicodeString AsString() const;

  // What is stored, read without conversion or copy (for writers that go through many values): the
  // text of a text type, the integer of an integer type or a Boolean (non-zero for True), the number
  // of a real type (Single, Double, Currency, Date). For any other type the result means nothing.
  const UnicodeString& StoredText() const { return FStr; }
  Int64 StoredInt() const { return FBits; }
  Double StoredReal() const { return std::bit_cast<Double>(FBits); }

  friend bool operator==(const Variant& a, const Variant& b);
  // Magnitude: Null and Empty sort below everything else; numbers by value; text by code units;
  // a number and a text compare as numbers.
  friend bool operator<(const Variant& a, const Variant& b);
  friend bool operator>(const Variant& a, const Variant& b) { return b < a; }

 private:
  // The shared items of an array: a reference count and the items, addressed through FBits.
  struct TArrayItems;
  static void RetainArray(Int64 bits) noexcept;
  static void ReleaseArray(Int64 bits) noexcept;
  TArrayItems* ArrayItems() const {
    return reinterpret_cast<TArrayItems*>(static_cast<std::intptr_t>(FBits));
  }
  Int64 Int() const { return FBits; }
  Double Real() const { return std::bit_cast<Double>(FBits); }

  // One word holds what the type needs: the integer (Booleans as 0 or 1), the bits of the real, or the
  // array's items. A cell is 48 bytes, so that row sets of millions of cells stay small.
  TVarType FType = varEmpty;
  Int64 FBits = 0;
  UnicodeString FStr;
};

UnicodeString VarToStr(const Variant& v);
bool VarIsNull(const Variant& v);

}  // namespace zp
