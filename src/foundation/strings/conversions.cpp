#include "foundation/strings/conversions.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_parse.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

UnicodeString Ascii(const std::string& s) {
  return UnicodeString(s.begin(), s.end());
}

// Beyond these magnitudes FloatPrecision writes infinity (2^63 / 1000).
constexpr double kNearInf = 9223372036854776.0;

struct TStep {
  double factor;
  const char16_t* letter;
};

UnicodeString FriendlyScaled(Int64 i, Integer decs, UnicodeStringView sUnit,
                             const char16_t* const letters[5]) {
  if (i == std::numeric_limits<Int64>::min()) throw EIntOverflow(u"Integer overflow");
  if (i < 0) {
    UnicodeString r(u"-");
    r += FriendlyScaled(-i, decs, sUnit, letters);
    return r;
  }
  if (i < 1000) return IntToStr(i) + u" " + UnicodeString(sUnit);
  static const double kSteps[5] = {1e3, 1e6, 1e9, 1e12, 1e15};
  int k = 0;
  while (k < 4 && static_cast<double>(i) >= kSteps[k + 1]) ++k;
  return FloatPrecision(static_cast<double>(i) / kSteps[k], decs) + letters[k] + UnicodeString(sUnit);
}

}  // namespace

bool StrToBool(UnicodeStringView s) {
  if (IsInteger(s)) return StrToInt(s) != 0;
  const UnicodeString l = LowerCase(s);
  if (l.empty() || l == u"false" || l == u"no") return false;
  if (l == u"true" || l == u"yes") return true;
  throw EConvertError(u"Unable to converts string \"" + l + u"\" to boolean");
}

UnicodeString BoolToStr(bool b, UnicodeStringView sTrue, UnicodeStringView sFalse) {
  return UnicodeString(b ? sTrue : sFalse);
}
UnicodeString BoolToStrEx(bool b, UnicodeStringView sTrue, UnicodeStringView sFalse) {
  return BoolToStr(b, sTrue, sFalse);
}
UnicodeString BoolToString(bool b, UnicodeStringView sTrue, UnicodeStringView sFalse) {
  return BoolToStr(b, sTrue, sFalse);
}

UnicodeString BoolString(bool bCondition, UnicodeStringView sTrue, UnicodeStringView sFalse) {
  if (sTrue.empty() && sFalse.empty()) return bCondition ? u"true" : u"false";
  return BoolToStr(bCondition, sTrue, sFalse);
}

bool IsInteger(UnicodeStringView s) {
  if (s.empty()) return false;
  bool digit = false;
  for (char16_t c : s) {
    if (IsDigit(c))
      digit = true;
    else if (c != u'-')
      return false;
  }
  return digit;
}

bool IsSimpleFloat(UnicodeStringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (!IsDigit(c) && c != u'-' && c != u'.') return false;
  return true;
}

bool IsFloat(UnicodeStringView s) {
  return IsSimpleFloat(s);
}

bool IsHex(UnicodeStringView s) {
  if (s.empty() || s.size() > 16) return false;
  for (char16_t c : s)
    if (!IsDigit(c) && !(c >= u'A' && c <= u'F') && !(c >= u'a' && c <= u'f')) return false;
  return true;
}

UnicodeString Its(Int64 i) {
  return IntToStr(i);
}
UnicodeString Its(Integer i) {
  return IntToStr(i);
}

UnicodeString Commaize(Int64 i) {
  // The magnitude as unsigned so that the most negative value has one too.
  const bool neg = i < 0;
  const UInt64 mag = neg ? UInt64{0} - static_cast<UInt64>(i) : static_cast<UInt64>(i);
  const std::string digits = std::to_string(mag);
  std::string out;
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.substr(0, first);
  for (size_t p = first; p < digits.size(); p += 3) {
    out += ',';
    out.append(digits, p, 3);
  }
  return Ascii((neg ? "-" : "") + out);
}

UnicodeString IntToRank(Int64 i) {
  const UnicodeString s = IntToStr(i);
  if (s.size() > 1 && s[s.size() - 2] == u'1') return s + u"th";
  switch (s.back()) {
    case u'1':
      return s + u"st";
    case u'2':
      return s + u"nd";
    case u'3':
      return s + u"rd";
    case u'0':
      if (s == u"0") return u"--";
      return s + u"th";
    default:
      return s + u"th";
  }
}

Int64 StrToInt64EZ(UnicodeStringView s) {
  Int64 v = 0;
  return TryStrToInt64(s, v) ? v : 0;
}

Int64 StrToIntOrDef(UnicodeStringView s, Int64 def) {
  if (!IsInteger(s)) return def;
  Int64 v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

std::vector<Int64> ParseIntegerArray(UnicodeStringView s) {
  const auto pieces = ParseStringH(s, u',');
  std::vector<Int64> out;
  out.reserve(static_cast<size_t>(pieces->o()->GetCount()));
  for (NativeInt i = 0; i < pieces->o()->GetCount(); ++i) out.push_back(StrToInt64(pieces->o()->Item(i)));
  return out;
}

UnicodeString ExtractNumbers(UnicodeStringView s, bool bStopAfterNumberFound) {
  UnicodeString out;
  for (char16_t c : s) {
    if (IsDigit(c))
      out.push_back(c);
    else if (bStopAfterNumberFound && !out.empty())
      break;
  }
  return out;
}

NativeInt CountNumbers(UnicodeStringView s) {
  NativeInt n = 0;
  for (char16_t c : s)
    if (IsDigit(c)) ++n;
  return n;
}

double StrToFloatEx(UnicodeStringView s, double def) {
  if (LowerCase(s) == u"nan") return def;
  return StrToFloat(s);
}

UnicodeString FloatToSTrEx(double r, double nan_res) {
  return FloatToStr(std::isnan(r) ? nan_res : r);
}

UnicodeString FloatPrecision(double r, Integer iDecPLaces, bool bCollapseIntegers) {
  if (std::isnan(r)) r = 0;
  if (r < -kNearInf) return u"-\u221E";
  if (r > kNearInf) return u"\u221E";
  // A negative number of decimals is taken as none.
  const int d = iDecPLaces < 0 ? 0 : (iDecPLaces > 8 ? 8 : iDecPLaces);
  Int64 m = 1;
  for (int k = 0; k < d; ++k) m *= 10;
  // Rounded in floating point: the same value as a 64-bit rounding wherever that one exists, and no
  // overflow for large values with many decimals.
  const double v = std::nearbyint(r * static_cast<double>(m));
  double x = v / static_cast<double>(m);
  if (x == 0) x = 0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", x);
  std::string t(buf);
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  if (bCollapseIntegers && x == std::trunc(x)) return Ascii(t);
  if (d > 0) {
    size_t dot = t.find('.');
    if (dot == std::string::npos) {
      t += '.';
      dot = t.size() - 1;
    }
    if (t.size() - dot - 1 > static_cast<size_t>(d)) t.resize(dot + 1 + static_cast<size_t>(d));
    while (t.size() - dot - 1 < static_cast<size_t>(d)) t += '0';
  }
  return Ascii(t);
}

UnicodeString FriendlySizeName(Int64 i, UnicodeStringView sUnit) {
  static const char16_t* const kLetters[5] = {u" K", u" M", u" G", u" T", u" P"};
  return FriendlyScaled(i, 3, sUnit, kLetters);
}

UnicodeString FriendlyNumber(Int64 i, Integer decs, UnicodeStringView sUnit) {
  static const char16_t* const kLetters[5] = {u" K", u" M", u" B", u" T", u" P"};
  return FriendlyScaled(i, decs, sUnit, kLetters);
}

Int64 InterpretFriendlySize(UnicodeStringView s) {
  const UnicodeString t = Trim(s);
  if (t.empty()) return 0;
  const size_t sp = t.find(u' ');
  const UnicodeString number = sp == UnicodeString::npos ? t : t.substr(0, sp);
  const UnicodeString unit = sp == UnicodeString::npos ? UnicodeString() : t.substr(sp + 1);
  const double n = StrToFloat(number);
  double factor = 1;
  if (!unit.empty()) {
    switch (unit[0]) {
      case u'K':
        factor = 1e3;
        break;
      case u'M':
        factor = 1e6;
        break;
      case u'G':
        factor = 1e9;
        break;
      case u'T':
        factor = 1e12;
        break;
      case u'P':
        factor = 1e15;
        break;
      default:
        break;
    }
  }
  const double v = std::nearbyint(n * factor);
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid size");
  return static_cast<Int64>(v);
}

double InterpretInterval(UnicodeStringView s) {
  const UnicodeString trimmed = Trim(s);
  try {
    const UnicodeString t = LowerCase(trimmed);
    const auto endsWithFirst = [&t](char16_t c) {
      const size_t p = t.find(c);
      return p != UnicodeString::npos && p == t.size() - 1;
    };
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, u"ms") == 0)
      return StrToFloat(UnicodeStringView(t).substr(0, t.find(u"ms"))) / 86400000.0;
    if (endsWithFirst(u's')) return StrToFloat(UnicodeStringView(t).substr(0, t.size() - 1)) / 86400.0;
    if (endsWithFirst(u'm')) return StrToFloat(UnicodeStringView(t).substr(0, t.size() - 1)) / 1440.0;
    if (endsWithFirst(u'h')) return StrToFloat(UnicodeStringView(t).substr(0, t.size() - 1)) / 24.0;
    if (endsWithFirst(u'd')) return StrToFloat(UnicodeStringView(t).substr(0, t.size() - 1));
    return StrToFloat(t);
  } catch (Exception& e) {
    e.SetMessage(u"Illegal time value! Could not decode " + trimmed + u" " + e.Message());
    throw;
  }
}

double InterpretInterval(UnicodeStringView s, double def) {
  if (Trim(s).empty()) return def;
  return InterpretInterval(s);
}

UnicodeString FriendlyTime(TDateTime tm) {
  if (tm > 365) return FloatPrecision(tm / 365, 1) + u"y";
  if (tm > 30) return FloatPrecision(tm / 30, 1) + u"mo";
  if (tm > 1) return FloatPrecision(tm, 1) + u"d";
  if (tm > 1.0 / 24) return FloatPrecision(tm * 24, 1) + u"h";
  // A minute or less stays in minutes; zero and negative spans read "0.0m".
  return FloatPrecision((tm > 0 ? tm : 0) * 1440, 1) + u"m";
}

Variant CSVStrToVar(UnicodeStringView s) {
  if (IsInteger(s)) return Variant(StrToInt64(s));
  if (IsFloat(s)) return Variant(StrToFloat(s));
  return Variant(Unquote(s, u"\""));
}

Variant ClickhouseCSV_StrToVar(UnicodeStringView s) {
  if (IsInteger(s)) return Variant(StrToInt(s));
  if (IsFloat(s)) return Variant(StrToFloat(s));
  return Variant(Unquote(s, u"\""));
}

}  // namespace zp
