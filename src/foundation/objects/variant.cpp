/*
 * Builds tagged values and converts or compares them by switching on the type code. One 64-bit
 * word holds an integer, a real's bits or a pointer to shared array items, so the code must be
 * checked before the word is read. Conversions try integers, then reals, Booleans, Empty and text,
 * and raise for what is left. Comparisons settle arrays or Null first and fall back on the
 * conversion to Double.
 */
#include "foundation/objects/variant.h"

#include <atomic>
#include <cmath>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

// The mask drops the array flag for the lookup, but the fallback prints the whole code: an array
// from Variant::Array shows as $200C.
UnicodeString TypeName(TVarType t) {
  switch (t & varTypeMask) {
    case varEmpty:
      return u"Empty";
    case varNull:
      return u"Null";
    case varBoolean:
      return u"Boolean";
    case varDouble:
      return u"Double";
    case varSingle:
      return u"Single";
    case varInt64:
      return u"Int64";
    case varUString:
      return u"UnicodeString";
    default:
      return u"$" + IntToHex(t, 4);
  }
}

[[noreturn]] void CastError(TVarType from, const char16_t* to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + TypeName(from) + u") into type (" +
                              UnicodeString(to) + u")");
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

// The constructor has already stored the real's bits, so changing the tag is enough and Real()
// still reads them.
Variant Variant::FromDate(TDateTime d) {
  Variant v(d);
  v.FType = varDate;
  return v;
}

Variant Variant::FromCurrency(double c) {
  Variant v(c);
  v.FType = varCurrency;
  return v;
}

struct Variant::TArrayItems {
  std::atomic<Int64> Refs{1};
  std::vector<Variant> Items;
};

void Variant::RetainArray(Int64 bits) noexcept {
  if (bits) reinterpret_cast<TArrayItems*>(static_cast<std::intptr_t>(bits))->Refs.fetch_add(1);
}

void Variant::ReleaseArray(Int64 bits) noexcept {
  auto* a = reinterpret_cast<TArrayItems*>(static_cast<std::intptr_t>(bits));
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
  // acquire-release order makes other threads' earlier use of the items finish before the delete.
  if (a && a->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete a;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  auto* a = new TArrayItems;
  a->Items = std::move(items);
  // The count starts at 1, and that one reference passes to v, whose destructor gives it back.
  v.FBits = static_cast<Int64>(reinterpret_cast<std::intptr_t>(a));
  v.FType = varArray | varVariant;
  return v;
}

const std::vector<Variant>& Variant::Items() const {
  static const std::vector<Variant> none;
  // The reference stays valid only while some variant still holds these items.
  return IsArray() && FBits ? ArrayItems()->Items : none;
}

bool Variant::IsOrdinal() const {
  switch (FType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varUInt32:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsNumeric() const {
  return IsOrdinal() || FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate;
}

bool Variant::IsText() const {
  return FType == varUString || FType == varString || FType == varOleStr;
}

Double Variant::AsDouble() const {
  if (IsOrdinal())
    return FType == varUInt64 ? static_cast<Double>(static_cast<UInt64>(Int())) : static_cast<Double>(Int());
  if (IsNumeric()) return Real();
  // True is stored as 1 but converts to -1.
  if (FType == varBoolean) return Int() ? -1.0 : 0.0;
  if (FType == varEmpty) return 0;
  if (IsText()) return StrToFloat(Trim(FStr));
  CastError(FType, u"Double");
}

Int64 Variant::AsInt64() const {
  if (IsOrdinal()) return Int();
  if (IsNumeric()) {
    // The limit is 2^63, the first double too large for Int64; NaN and infinities are stopped here
    // too, before rounding.
    if (!std::isfinite(Real()) || std::fabs(Real()) >= 9.2233720368547758e18) CastError(FType, u"Int64");
    return Round(Real());
  }
  if (FType == varBoolean) return Int() ? -1 : 0;
  if (FType == varEmpty) return 0;
  if (IsText()) return StrToInt64(Trim(FStr));
  CastError(FType, u"Int64");
}

bool Variant::AsBoolean() const {
  if (FType == varBoolean) return Int() != 0;
  if (IsOrdinal()) return Int() != 0;
  if (IsNumeric()) return Real() != 0;
  if (FType == varEmpty) return false;
  if (IsText()) {
    if (SameText(FStr, u"true")) return true;
    if (SameText(FStr, u"false")) return false;
    // Other text counts as a number: "0" gives false, "2" gives true.
    return AsDouble() != 0;
  }
  CastError(FType, u"Boolean");
}

UnicodeString Variant::AsString() const {
  if (FType == varEmpty || FType == varNull) return u"";
  if (FType == varBoolean) return Int() ? u"True" : u"False";
  if (FType == varUInt64) {
    UnicodeString s;
    UInt64 u = static_cast<UInt64>(Int());
    // Int() would show values from 2^63 up as negative, so the digits are taken from the unsigned
    // value, last one first. The loop runs once even for 0, giving "0".
    do {
      s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
      u /= 10;
    } while (u);
    return s;
  }
  if (IsOrdinal()) return IntToStr(Int());
  if (IsNumeric()) return FloatToStr(Real());
  if (IsText()) return FStr;
  CastError(FType, u"UnicodeString");
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) return a.FType == b.FType && a.Items() == b.Items();
  const bool an = a.FType == varNull || a.FType == varEmpty, bn = b.FType == varNull || b.FType == varEmpty;
  if (an || bn) return a.FType == b.FType;
  if (a.IsText() && b.IsText()) return a.FStr == b.FStr;
  if (a.IsOrdinal() && b.IsOrdinal()) return a.Int() == b.Int();
  // A value that cannot become a number, such as the text "abc" against 5, is unequal instead of
  // raising.
  try {
    return a.AsDouble() == b.AsDouble();
  } catch (const Exception&) {
    return false;
  }
}

bool operator<(const Variant& a, const Variant& b) {
  const bool an = a.FType == varNull || a.FType == varEmpty, bn = b.FType == varNull || b.FType == varEmpty;
  // Null and Empty are each below 5, yet neither is below the other, although == tells them apart.
  if (an || bn) return an && !bn;
  if (a.IsText() && b.IsText()) return a.FStr < b.FStr;
  if (a.IsOrdinal() && b.IsOrdinal() && a.FType != varUInt64 && b.FType != varUInt64)
    return a.Int() < b.Int();
  // Unlike ==, this lets a failed conversion raise.
  return a.AsDouble() < b.AsDouble();
}

UnicodeString VarToStr(const Variant& v) {
  return v.AsString();
}
bool VarIsNull(const Variant& v) {
  return v.IsNull();
}

}  // namespace zp
