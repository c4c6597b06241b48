#include "data/rowset/field_types.h"

#include <cmath>

#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/string_clean.h"

namespace zp {

TFieldType VariantToFieldType(const Variant& v) {
  if (v.IsArray()) {
    const auto& items = v.Items();
    bool bytes = !items.empty();
    for (const auto& it : items) bytes = bytes && it.VarType() == varByte;
    return bytes ? ftBlob : ftArray;
  }
  switch (v.VarType() & varTypeMask) {
    case varSmallint:
      return ftSmallint;
    case varInteger:
      return ftInteger;
    case varSingle:
      return ftSingle;
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftCurrency;
    case varDate:
      return ftDateTime;
    case varOleStr:
    case varUString:
      return ftWideString;
    case varDispatch:
      return ftIDispatch;
    case varBoolean:
      return ftBoolean;
    case varUnknown:
      return ftInterface;
    case varDecimal:
      return ftFMTBcd;
    case varShortInt:
      return ftShortint;
    case varByte:
      return ftByte;
    case varWord:
      return ftWord;
    case varUInt32:
      return ftLongWord;
    case varInt64:
    case varUInt64:
      return ftLargeint;
    case varRecord:
      return ftADT;
    case varString:
      return ftString;
    default:
      return ftVariant;
  }
}

TFieldType StringToFieldType(UnicodeStringView s) {
  const UnicodeString l = LowerCase(s);
  if (l == u"integer") return ftInteger;
  if (l == u"tinyint") return ftSmallint;
  if (l == u"varchar" || l == u"string") return ftString;
  if (l == u"datetime") return ftDateTime;
  if (l == u"boolean") return ftBoolean;
  if (l == u"float") return ftFloat;
  if (l == u"bigint") return ftLargeint;
  throw Exception(u"unimplemented stringToFieldType (" + l + u") in unit StorageEngineTypes");
}

TFieldType MySQLTypeToFieldType(UnicodeStringView s) {
  UnicodeString l = LowerCase(Trim(s));
  const auto paren = l.find(u'(');
  if (paren != UnicodeString::npos) l.resize(paren);
  if (l == u"float") return ftFloat;
  if (l == u"bigint") return ftLargeint;
  if (l == u"int") return ftInteger;
  if (l == u"bigfloat") return ftLargeint;
  if (l == u"timestamp") return ftDateTime;
  if (l == u"tinyint" || l == u"bool") return ftBoolean;
  if (l == u"varchar" || l == u"text" || l == u"char") return ftString;
  return ftUnknown;
}

UnicodeString FieldTypeToMYSQLType(TFieldType ft, Integer size) {
  switch (ft) {
    case ftString:
      return u"varchar(" + IntToStr(size) + u")";
    case ftSmallint:
      return u"tinyint";
    case ftInteger:
      return u"int";
    case ftBoolean:
      return u"bool";
    case ftFloat:
      return u"float";
    case ftDateTime:
      return u"timestamp";
    case ftLargeint:
      return u"bigint";
    default:
      return u"UNKNOWN TYPE";
  }
}

TFieldType FieldClassToRSFieldType(TFieldClass fc, UnicodeStringView className) {
  switch (fc) {
    case TIntegerField:
      return ftInteger;
    case TLargeintField:
      return ftLargeint;
    case TSmallintField:
      return ftSmallint;
    case TStringField:
      return ftString;
    case TFloatField:
      return ftFloat;
    case TBooleanField:
      return ftBoolean;
    case TDateTimeField:
      return ftDateTime;
    default:
      throw ECritical(u"unhandled field class " + UnicodeString(className));
  }
}

namespace {

UnicodeString Two(int n) {
  UnicodeString s = IntToStr(n);
  return n < 10 ? u"0" + s : s;
}

// d-m-yyyy, then " hh:nn:ss" unless the time is exactly midnight.
UnicodeString DateText(TDateTime t) {
  const auto p = datecalc::DecodeDateTime(t);
  // The year always has four digits: a shorter one would read back as a two-digit year (24 -> 2024).
  UnicodeString year = IntToStr(p.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), u'0');
  UnicodeString s = IntToStr(p.day) + u"-" + IntToStr(p.month) + u"-" + year;
  if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.msec != 0)
    s += u" " + Two(p.hour) + u":" + Two(p.minute) + u":" + Two(p.second);
  return s;
}

bool ReadNumber(UnicodeStringView s, size_t& i, int& out) {
  const size_t start = i;
  out = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && i - start < 5) out = out * 10 + (s[i++] - u'0');
  return i > start;
}

TDateTime DateFromText(UnicodeStringView text) {
  const UnicodeString t = Trim(text);
  const UnicodeStringView s(t);
  size_t i = 0;
  int d = 0, m = 0, y = 0, hh = 0, nn = 0, ss = 0;
  auto fail = [&]() -> TDateTime { throw EConvertError(u"'" + t + u"' is not a valid date and time"); };
  auto sep = [&](char16_t c) {
    if (i >= s.size() || s[i] != c) fail();
    ++i;
  };
  if (!ReadNumber(s, i, d)) fail();
  sep(u'-');
  if (!ReadNumber(s, i, m)) fail();
  sep(u'-');
  const size_t yStart = i;
  if (!ReadNumber(s, i, y)) fail();
  if (i - yStart <= 2) y += y < 50 ? 2000 : 1900;
  if (i < s.size()) {
    sep(u' ');
    if (!ReadNumber(s, i, hh)) fail();
    sep(u':');
    if (!ReadNumber(s, i, nn)) fail();
    if (i < s.size()) {
      sep(u':');
      if (!ReadNumber(s, i, ss)) fail();
    }
    if (i != s.size()) fail();
  }
  TDateTime v = 0;
  if (!datecalc::TryEncodeDateTime(y, m, d, hh, nn, ss, 0, v)) fail();
  return v;
}

}  // namespace

UnicodeString FieldValuetoString(const Variant& v, TFieldType ft) {
  if (v.IsNull() || v.IsEmpty()) return u"";
  if (ft == ftTimeStamp) return FloatToStr(v.AsDouble());
  if (v.VarType() == varDate) return DateText(v.AsDouble());
  return v.AsString();
}

bool IsTextFieldType(TFieldType ft) {
  switch (ft) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftVariant:
    case ftGuid:
    case ftFixedWideChar:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

Variant StringToFieldValue(UnicodeStringView s, TFieldType ft) {
  if (IsTextFieldType(ft)) return Variant(s);
  if (ft == ftBoolean) return Variant(StrToBool(s));
  const bool numberOrDate = ft == ftSmallint || ft == ftInteger || ft == ftWord || ft == ftBCD ||
                            ft == ftShortint || ft == ftByte || ft == ftLargeint || ft == ftLongWord ||
                            ft == ftFloat || ft == ftCurrency || ft == ftTimeStamp || ft == ftFMTBcd ||
                            ft == ftExtended || ft == ftSingle || ft == ftDate || ft == ftTime ||
                            ft == ftDateTime;
  if (!numberOrDate) throw ECritical(u"unsupported type");
  if (s.empty()) return Variant::Null();
  switch (ft) {
    case ftLargeint:
    case ftLongWord:
      return Variant(StrToInt64(s));
    case ftFloat:
    case ftCurrency:
    case ftTimeStamp:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
      return Variant(StrToFloat(s));
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Variant::FromDate(DateFromText(s));
    default:
      return Variant(StrToInt(s));
  }
}

}  // namespace zp
