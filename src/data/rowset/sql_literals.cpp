#include "data/rowset/sql_literals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_text.h"
#include "foundation/strings/encoding.h"

namespace zp {

namespace {

bool IsStringCode(Integer vT) {
  return vT == varOleStr || vT == varString || vT == varUString;
}

// Optional sign, digits, optional point and digits, optional exponent: the only texts written unquoted.
bool IsDecimalNumber(UnicodeStringView s) {
  size_t i = 0;
  auto digits = [&]() {
    const size_t start = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    return i > start;
  };
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  if (!digits()) return false;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// Characters of code 32 and below removed at both ends.
UnicodeStringView TrimControl(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

void AppendQuotedText(UnicodeString& out, const Variant& v) {
  out += u'\'';
  if (v.IsText()) {
    AppendMySQLLiteralEscape(out, TrimControl(v.StoredText()));
  } else {
    const UnicodeString text = v.AsString();
    AppendMySQLLiteralEscape(out, TrimControl(text));
  }
  out += u'\'';
}

UnicodeString QuotedText(const Variant& v) {
  UnicodeString r;
  AppendQuotedText(r, v);
  return r;
}

UnicodeString NumberOrQuoted(const Variant& v) {
  const UnicodeString s = v.AsString();
  return IsDecimalNumber(s) ? s : QuotedText(v);
}

[[noreturn]] void RaiseInfinite() {
  throw ECritical(u"an infinite number cannot be written as an SQL literal");
}

// FloatLiteral of a number below 10^7 in magnitude, written from the integer count of 10^-8 units,
// without printf: a batch of rows has one or more of these per row. FloatPrecision rounds the same
// count and prints count / 10^8 with eight decimals; below 10^7 (under 2^24) half a unit in the last
// place of that quotient stays under half of 10^-8, so its eight decimals are exactly the count's
// digits. False for anything else (NaN included), which takes the general path.
bool AppendSmallFloatLiteral(UnicodeString& out, double d) {
  if (!(std::fabs(d) < 1e7)) return false;
  const double units = std::nearbyint(d * 1e8);
  UInt64 n = static_cast<UInt64>(units < 0 ? -units : units);
  char16_t text[32];
  char16_t* p = text + sizeof text / sizeof text[0];
  for (int k = 0; k < 8; ++k, n /= 10) *--p = static_cast<char16_t>(u'0' + n % 10);
  *--p = u'.';
  do {
    *--p = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n);
  if (units < 0) *--p = u'-';
  out.append(p, static_cast<size_t>(text + sizeof text / sizeof text[0] - p));
  return true;
}

// 8 decimal places. NaN is written as 0 (as always); infinities are refused, since no SQL engine reads
// them; magnitudes beyond what the fixed-point rounding holds exactly are written as the shortest text
// that reads back to the same double, instead of a clamped or "infinite" text.
UnicodeString FloatLiteral(double d) {
  if (UnicodeString r; AppendSmallFloatLiteral(r, d)) return r;
  if (std::isinf(d)) RaiseInfinite();
  if (!std::isnan(d) && std::fabs(d) >= 9.0e15) {
    char buf[40];
    for (int prec = 15; prec <= 17; ++prec) {
      std::snprintf(buf, sizeof buf, "%.*g", prec, d);
      if (std::strtod(buf, nullptr) == d) break;
    }
    return U(buf);
  }
  return FloatPrecision(d, 8);
}

UnicodeString DateLiteral(double d) {
  if (!std::isfinite(d)) throw ECritical(u"a date that is not a finite number cannot be written as SQL");
  return u"'" + DatetoMYSQLDate(d) + u"'";
}

}  // namespace

// One pass with the same result as SQLEscape (backslash doubled, double quote as backslash and quote,
// single quote doubled, tab as \t, CR LF, CR and LF each as \n), plus NUL as \0; appended to out, plain
// stretches copied whole.
void AppendMySQLLiteralEscape(UnicodeString& out, UnicodeStringView s) {
  out.reserve(out.size() + s.size() + s.size() / 8 + 2);
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const char16_t* rep = nullptr;
    switch (c) {
      case u'\\':
        rep = u"\\\\";
        break;
      case u'"':
        rep = u"\\\"";
        break;
      case u'\'':
        rep = u"''";
        break;
      case u'\t':
        rep = u"\\t";
        break;
      case u'\r':
        rep = u"\\n";
        break;
      case u'\n':
        rep = u"\\n";
        break;
      case u'\0':
        rep = u"\\0";
        break;
      default:
        continue;
    }
    out.append(s.data() + plain, i - plain);
    out += rep;
    if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    plain = i + 1;
  }
  out.append(s.data() + plain, s.size() - plain);
}

UnicodeString MySQLLiteralEscape(UnicodeStringView s) {
  UnicodeString r;
  AppendMySQLLiteralEscape(r, s);
  return r;
}

UnicodeString GetStorageString(Integer vT, const Variant& v) {
  if (v.IsNull()) return u"NULL";
  if (IsStringCode(vT)) return QuotedText(v);
  const bool text = v.IsText();
  switch (vT) {
    case varDate:
      if (text) return u"'" + MySQLLiteralEscape(v.AsString()) + u"'";
      return DateLiteral(v.AsDouble());
    case varDouble:
      if (text) return NumberOrQuoted(v);
      return FloatLiteral(v.AsDouble());
    case varBoolean:
      return v.AsBoolean() ? u"1" : u"0";
    case varSingle:
      if (text) return NumberOrQuoted(v);
      return FloatLiteral(static_cast<double>(static_cast<Single>(v.AsDouble())));
    default:
      break;
  }
  if (text) {
    const UnicodeString s = v.AsString();
    if (s == u"INF" || s == u"NAN") return u"0.0";
    return NumberOrQuoted(v);
  }
  if (v.VarType() == varDouble || v.VarType() == varSingle) {
    const double d = v.AsDouble();
    if (std::isnan(d)) return u"0.0";
    if (std::isinf(d)) RaiseInfinite();
  }
  if (v.IsArray()) return u"'" + MySQLLiteralEscape(v.AsString()) + u"'";
  const UnicodeString s = v.AsString();
  if (s == u"INF" || s == u"NAN") return u"0.0";
  return s;
}

void AppendStorageString(UnicodeString& out, Integer vT, const Variant& v) {
  if (!v.IsNull()) {
    if (IsStringCode(vT)) return AppendQuotedText(out, v);
    if (vT == varDouble && !v.IsText() && AppendSmallFloatLiteral(out, v.AsDouble())) return;
  }
  out += GetStorageString(vT, v);
}

void AppendVariantStorage(UnicodeString& out, const Variant& v) {
  AppendStorageString(out, v.VarType(), v);
}

UnicodeString gss(Integer vT, const Variant& v) {
  return GetStorageString(vT, v);
}
UnicodeString GetVariantStorage(const Variant& v) {
  return GetStorageString(v.VarType(), v);
}
UnicodeString gvs(const Variant& v) {
  return GetStorageString(v.VarType(), v);
}

UnicodeString GetStorageStringClickHouse(Integer vT, const Variant& v) {
  if (IsStringCode(vT)) return v.IsNull() ? u"''" : QuotedText(v);
  return GetStorageString(vT, v);
}
UnicodeString gssCH(Integer vT, const Variant& v) {
  return GetStorageStringClickHouse(vT, v);
}
UnicodeString IdOrNull(Int64 id) {
  return id > 0 ? IntToStr(id) : UnicodeString(u"NULL");
}

UnicodeString gvsCH(const Variant& v) {
  return GetStorageStringClickHouse(v.VarType(), v);
}

UnicodeString chUniCode(UnicodeStringView s) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString r;
  r.reserve(s.size());
  for (char16_t c : s) {
    if (c < 256) {
      r += c;
      continue;
    }
    r += u"\\x{";
    for (int shift = 12; shift >= 0; shift -= 4) r += kHex[(c >> shift) & 0xF];
    r += u'}';
  }
  return r;
}

UnicodeString chRegEx(const Variant& v) {
  return gvs(Variant(chUniCode(v.AsString())));
}

UnicodeString vartomysqlstorage(UnicodeStringView s) {
  return u"'" + MySQLLiteralEscape(s) + u"'";
}

namespace mssql {

UnicodeString MSSQLEscape(UnicodeStringView s) {
  UnicodeString r;
  r.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    switch (c) {
      case u'\'':
        r += u"''";
        break;
      case u'\\':
        r += u"\\\\";
        break;
      case u'"':
        r += u"\\\"";
        break;
      case u'\r':
        if (i + 1 < s.size() && s[i + 1] == u'\n') {
          r += u"'+CHAR(13)+CHAR(10)+'";
          ++i;
        } else {
          r += u"'+CHAR(13)+'";
        }
        break;
      case u'\n':
        r += u"'+CHAR(10)+'";
        break;
      // A NUL is spliced in like the line breaks, so the statement text never carries one.
      case u'\0':
        r += u"'+CHAR(0)+'";
        break;
      default:
        r += c;
    }
  }
  return r;
}

UnicodeString GetStorageString(Integer vT, const Variant& v) {
  if (vT == varBoolean) return v.AsBoolean() ? u"1" : u"0";
  if (vT == varInteger || vT == varInt64) return IntToStr(v.AsInt64());
  if (v.IsNull()) return u"NULL";
  if (IsStringCode(vT)) return u"'" + MSSQLEscape(v.AsString()) + u"'";
  if (vT == varDate) {
    const double d = v.AsDouble();
    if (!std::isfinite(d)) throw ECritical(u"a date that is not a finite number cannot be written as SQL");
    return u"'" + DatetoMSSQLDate(d) + u"'";
  }
  if (vT == varDouble || vT == varSingle) {
    const double d = v.AsDouble();
    if (std::isnan(d)) return u"0.0";
    if (std::isinf(d)) RaiseInfinite();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return U(buf);
  }
  // Text under any other type code goes out unquoted only when it is a plain number.
  if (v.IsText()) {
    const UnicodeString s = v.AsString();
    return IsDecimalNumber(s) ? s : u"'" + MSSQLEscape(s) + u"'";
  }
  return v.AsString();
}

UnicodeString GetVariantStorage(const Variant& v) {
  return mssql::GetStorageString(v.VarType(), v);
}

}  // namespace mssql

UnicodeString MSgss(Integer vT, const Variant& v) {
  return mssql::GetStorageString(vT, v);
}
UnicodeString MSgvs(const Variant& v) {
  return mssql::GetStorageString(v.VarType(), v);
}

}  // namespace zp
