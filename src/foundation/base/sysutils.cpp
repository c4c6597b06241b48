#include "foundation/base/sysutils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {
UnicodeString Ascii(const std::string& s) {
  return UnicodeString(s.begin(), s.end());
}
}  // namespace

UnicodeString IntToStr(Int64 value) {
  return Ascii(std::to_string(value));
}

UnicodeString IntToHex(Int64 value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits < 1 ? 1 : (digits > 16 ? 16 : digits),
                static_cast<unsigned long long>(value));
  return Ascii(buf);
}

UnicodeString FloatToStr(double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  if (value == 0) return u"0";
  // 15 significant digits, then decide between fixed and exponent form like the general format.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", value);
  std::string s(buf);
  const size_t epos = s.find('E');
  int exp10 = std::atoi(s.c_str() + epos + 1);
  std::string mant = s.substr(0, epos);
  bool neg = false;
  if (mant[0] == '-') {
    neg = true;
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (neg) out.push_back('-');
  if (exp10 >= 15 || exp10 < -5) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out.append(std::to_string(exp10));
  } else if (exp10 < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out.append(digits);
  } else {
    const size_t intDigits = static_cast<size_t>(exp10) + 1;
    if (digits.size() <= intDigits) {
      out.append(digits);
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.push_back('.');
      out.append(digits, intDigits, std::string::npos);
    }
  }
  return Ascii(out);
}

bool TryParseDigits(UnicodeStringView s, int base, bool allowFullHexPattern, Int64& value) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  if (i >= s.size()) return false;
  unsigned long long acc = 0;
  const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    if (acc > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      if (!(base == 16 && allowFullHexPattern)) return false;
      // Hexadecimal may spell the full 64-bit pattern.
      if (acc > (0xFFFFFFFFFFFFFFFFULL - static_cast<unsigned>(d)) / 16) return false;
    }
    acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  value = neg ? static_cast<Int64>(0 - acc) : static_cast<Int64>(acc);
  return true;
}

bool TryStrToInt64(UnicodeStringView s, Int64& value) {
  // The prefix "$" or "0x" (after an optional sign) selects hexadecimal.
  size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  size_t skip = 0;
  if (i < s.size() && s[i] == u'$')
    skip = 1;
  else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'))
    skip = 2;
  if (skip == 0) return TryParseDigits(s, 10, false, value);
  UnicodeString digits(s.substr(0, i));
  digits.append(s.substr(i + skip));
  if (digits.size() == i) return false;
  return TryParseDigits(digits, 16, true, value);
}

bool TryStrToInt(UnicodeStringView s, Integer& value) {
  Int64 v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<Integer>(v);
  return true;
}

Int64 StrToInt64(UnicodeStringView s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid integer value");
  return v;
}

Integer StrToInt(UnicodeStringView s) {
  Integer v;
  if (!TryStrToInt(s, v)) throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid integer value");
  return v;
}

Int64 StrToInt64Def(UnicodeStringView s, Int64 def) {
  Int64 v;
  return TryStrToInt64(s, v) ? v : def;
}

Integer StrToIntDef(UnicodeStringView s, Integer def) {
  Integer v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(UnicodeStringView s, double& value) {
  if (s.empty()) return false;
  std::string a;
  for (char16_t c : s) {
    if (c > 127) return false;
    a.push_back(static_cast<char>(c));
  }
  if (a.front() == ' ' || a.back() == ' ') return false;
  // Only plain decimal forms: no hexadecimal floats, no "inf"/"nan" words.
  for (char c : a)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(a.c_str(), &end);
  if (end != a.c_str() + a.size() || (errno == ERANGE && std::isinf(v))) return false;
  value = v;
  return true;
}

double StrToFloat(UnicodeStringView s) {
  double v;
  if (!TryStrToFloat(s, v))
    throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid floating point value");
  return v;
}

double StrToFloatDef(UnicodeStringView s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

UnicodeString UpperCase(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

UnicodeString LowerCase(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

int CompareText(UnicodeStringView a, UnicodeStringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(UnicodeStringView a, UnicodeStringView b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(UnicodeStringView a, UnicodeStringView b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

UnicodeString TrimLeft(UnicodeStringView s) {
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return UnicodeString(s.substr(i));
}

UnicodeString TrimRight(UnicodeStringView s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return UnicodeString(s.substr(0, n));
}

UnicodeString Trim(UnicodeStringView s) {
  return TrimLeft(TrimRight(s));
}

Int64 Round(double value) {
  return static_cast<Int64>(std::nearbyint(value));
}

}  // namespace zp
