/*
 * Converts numbers to and from UTF-16 text and compares, trims and case-maps strings by code unit.
 * Integer parsing runs in layers: the 32-bit forms narrow the 64-bit one, which strips a
 * hexadecimal prefix and leaves the digits to TryParseDigits. The Try functions report bad text by
 * returning false and write the result only on success; the raising and defaulting forms are built
 * on them. Real numbers are printed through FloatToChars into a caller's buffer. No state is
 * shared between calls.
 */
#include "foundation/base/sysutils.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {
// Widens byte by byte, which is right only for ASCII, the sole kind of text the number printers
// pass in.
UnicodeString Ascii(const std::string& s) {
  return UnicodeString(s.begin(), s.end());
}
}  // namespace

UnicodeString IntToStr(Int64 value) {
  return Ascii(std::to_string(value));
}

UnicodeString IntToHex(Int64 value, int digits) {
  char buf[32];
  // The width is held to 1 to 16, so the result fits buf. It only pads and never cuts: 255 with 4
  // digits gives "00FF", and -1 gives sixteen F's.
  std::snprintf(buf, sizeof buf, "%0*llX", digits < 1 ? 1 : (digits > 16 ? 16 : digits),
                static_cast<unsigned long long>(value));
  return Ascii(buf);
}

// Writes no terminating zero; the count is the only mark of the end. The longest result has 22
// characters, such as a sign, 15 digits, the point and "E-308", which stays within kFloatChars.
size_t FloatToChars(double value, char* out) {
  char* o = out;
  auto put = [&o](const char* s, size_t n) {
    std::memcpy(o, s, n);
    o += n;
  };
  if (std::isnan(value)) {
    put("NAN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value > 0)
      put("INF", 3);
    else
      put("-INF", 4);
    return static_cast<size_t>(o - out);
  }
  // Negative zero compares equal to 0 as well, so it prints as "0" without a sign.
  if (value == 0) {
    *o++ = '0';
    return 1;
  }
  // 15 significant digits (correctly rounded, as "%.14e" gives them), then the fixed or the exponent
  // form like the general format.
  char buf[48];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;
  const char* p = buf;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[16];
  size_t nd = 0;
  digits[nd++] = *p++;
  if (*p == '.') ++p;
  while (p < end && *p != 'e') digits[nd++] = *p++;
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  int exp10 = 0;
  // p stands on the "e". from_chars accepts a minus but no plus, so a plus is stepped over
  // together with the "e".
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
  if (exp10 >= 15 || exp10 < -5) {
    *o++ = digits[0];
    if (nd > 1) {
      *o++ = '.';
      put(digits + 1, nd - 1);
    }
    *o++ = 'E';
    o = std::to_chars(o, o + 8, exp10).ptr;
  } else if (exp10 < 0) {
    // exp10 is negative here, so -exp10 - 1 zeros follow the point: 0.00025 has digits "25" and
    // exp10 -4, giving three zeros and "0.00025".
    put("0.", 2);
    for (int k = 0; k < -exp10 - 1; ++k) *o++ = '0';
    put(digits, nd);
  } else {
    const size_t intDigits = static_cast<size_t>(exp10) + 1;
    // The trailing zeros were stripped above and must come back when they belong to the whole
    // part: 1200 has digits "12" and exp10 3, so two zeros are added.
    if (nd <= intDigits) {
      put(digits, nd);
      for (size_t k = nd; k < intDigits; ++k) *o++ = '0';
    } else {
      put(digits, intDigits);
      *o++ = '.';
      put(digits + intDigits, nd - intDigits);
    }
  }
  return static_cast<size_t>(o - out);
}

UnicodeString FloatToStr(double value) {
  char buf[kFloatChars];
  const size_t n = FloatToChars(value, buf);
  return UnicodeString(buf, buf + n);
}

bool TryParseDigits(UnicodeStringView s, int base, bool allowFullHexPattern, Int64& value) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  if (i >= s.size()) return false;
  unsigned long long acc = 0;
  // The negative side reaches one further, so that the lowest Int64 can be read.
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
    // Tested before multiplying, so acc cannot wrap. With acc 922337203685477580 and d 8, a
    // positive number is refused, while a negative one is accepted as the lowest Int64.
    if (acc > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      if (!(base == 16 && allowFullHexPattern)) return false;
      // Hexadecimal may spell the full 64-bit pattern.
      if (acc > (0xFFFFFFFFFFFFFFFFULL - static_cast<unsigned>(d)) / 16) return false;
    }
    acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  // Negating in unsigned arithmetic avoids signed overflow for the lowest value. A full
  // hexadecimal pattern keeps its bits, so sixteen F's become -1.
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
  // Joins the sign to the digits behind the prefix, so "-$1F" is parsed as "-1F" and gives -31.
  UnicodeString digits(s.substr(0, i));
  digits.append(s.substr(i + skip));
  if (digits.size() == i) return false;
  return TryParseDigits(digits, 16, true, value);
}

bool TryStrToInt(UnicodeStringView s, Integer& value) {
  Int64 v;
  // The range is checked on the 64-bit value, so "$FFFFFFFF" is 4294967295 and is refused, not
  // read as -1.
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
  // Most texts are short plain numbers: read from a copy on the stack, correctly rounded as strtod reads
  // them. A leading "+", a value out of range and anything else unusual go the general way below.
  if (s.size() < 64 && s[0] != u'+') {
    char b[64];
    bool plain = true;
    for (size_t i = 0; i < s.size(); ++i) {
      const char16_t c = s[i];
      plain &= (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
      // The cast may cut a wide character, but plain is then already false and the buffer goes
      // unused.
      b[i] = static_cast<char>(c);
    }
    if (plain) {
      double v = 0;
      const auto r = std::from_chars(b, b + s.size(), v);
      // The whole text must be consumed: from_chars stops early at "1.5-2", and the general way
      // then refuses it too.
      if (r.ec == std::errc() && r.ptr == b + s.size()) {
        value = v;
        return true;
      }
    }
  }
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
  // Only overflow is refused: "1E400" fails, while "1E-400" underflows and is accepted as 0.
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
    // Folding to upper case affects the order too: "a" counts as 65 and sorts before "_" (95),
    // which it would follow in lower case.
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins with the other, the shorter sorts first.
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
  // The temporary from TrimRight lives until the full expression ends, so the view TrimLeft reads
  // stays valid.
  return TrimLeft(TrimRight(s));
}

Int64 Round(double value) {
  // nearbyint follows the current rounding mode, to even by default: 2.5 gives 2 and 3.5 gives 4.
  // The value must fit Int64, as the cast is undefined otherwise.
  return static_cast<Int64>(std::nearbyint(value));
}

}  // namespace zp
