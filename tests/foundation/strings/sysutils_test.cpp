/*
 * Pins the text that the number conversions produce and accept, the rounding of halves, and the
 * conversion between UTF-8 and UTF-16. Float printing is checked against a short table of literals
 * and then against PrintedThroughE, a reference that rebuilds the text from snprintf and is
 * compared with FloatToChars and FloatToStr. Parsing has its own table and also reads printed
 * values back. The tests share no state, and the random ones use fixed seeds, so a failing value
 * turns up again on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

TEST(SysUtils, FloatToStrGeneralFormat) {
  const struct {
    double v;
    const char16_t* s;
  } cases[] = {
      {0, u"0"},
      {1.5, u"1.5"},
      {-2.25, u"-2.25"},
      {0.1, u"0.1"},
      {100, u"100"},
      {1e20, u"1E20"},
      {1.5e15, u"1.5E15"},
      {123456789012345.0, u"123456789012345"},
      {0.00001, u"0.00001"},
      {1.23e-6, u"1.23E-6"},
      {1.0 / 3, u"0.333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {-INFINITY, u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.s) << c.v;
}

// The text the printer gave when it went through "%.14E": stored files hold it, so the printer must keep
// giving it byte for byte.
std::string PrintedThroughE(double value) {
  // NaN and infinity have to leave here: their snprintf text has no exponent, so the split into
  // mantissa and exponent below would find nothing to split.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // -0.0 also compares equal to 0, so negative zero is expected as plain 0 without a sign.
  if (value == 0) return "0";
  char buf[64];
  // One digit before the point and 14 after it make 15 significant digits. The longest text, with
  // a sign and a three-digit exponent, takes 22 characters and fits the buffer.
  std::snprintf(buf, sizeof buf, "%.14E", value);
  const std::string s(buf);
  const size_t epos = s.find('E');
  // atoi takes the sign and the padding zero, so E+05 gives 5 and E-07 gives -7; to_string later
  // writes the number without plus or padding.
  const int exp10 = std::atoi(s.c_str() + epos + 1);
  std::string mant = s.substr(0, epos), digits, out;
  if (mant[0] == '-') {
    out.push_back('-');
    mant.erase(0, 1);
  }
  // Without the point and the trailing zeros only the significant digits remain: 45000 arrives as
  // 4.50000000000000 and leaves 45. At least one digit stays, which digits[0] below relies on.
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent is the one after rounding to 15 digits. So 999999999999999.5 has already become
  // 1.00000000000000E+15 and prints as 1E15, while 999999999999999 has exponent 14 and is written
  // out. At the low end 1e-5 is still 0.00001, but 1.5e-7 prints as 1.5E-7.
  if (exp10 >= 15 || exp10 < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
  } else if (exp10 < 0) {
    // 0.00012 has the digits 12 and exponent -4, so three zeros go between the point and the
    // digits.
    out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
  } else {
    // 45000 has exponent 4, hence five integer digits, and 45 is filled up with three zeros.
    // 12345.678 has more digits than that and is split after the fifth.
    const size_t intDigits = static_cast<size_t>(exp10) + 1;
    if (digits.size() <= intDigits)
      out += digits + std::string(intDigits - digits.size(), '0');
    else
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

TEST(SysUtils, FloatToStrGivesTheTextOfTheExponentPrinter) {
  // The list gathers the ends of the double range, subnormals, both sides of the switches to
  // exponent form, and values whose sixteenth digit decides the rounding.
  const double edges[] = {-0.0,
                          5e-324,
                          -5e-324,
                          2.2250738585072014e-308,
                          2.2250738585072009e-308,
                          1.7976931348623157e308,
                          -1.7976931348623157e308,
                          1e15,
                          999999999999999.0,
                          999999999999999.5,
                          9999999999999995.0,
                          1e-5,
                          0.000099999999999999995,
                          9.99999999999999e-6,
                          0.5,
                          0.05,
                          0.125,
                          1.0 / 3,
                          2.0 / 3,
                          0.1 + 0.2,
                          123456789012345.6,
                          1234567890123456.0,
                          0.000123456789012345678,
                          1e22,
                          1e23,
                          1e-300,
                          4.35,
                          2.675,
                          1.0000000000000002,
                          0.9999999999999999,
                          1e100,
                          1.5e-7,
                          -7.25e-6,
                          45000.0,
                          12345.678,
                          3e14,
                          3e15,
                          100.0,
                          1e21,
                          8.5,
                          0.15,
                          1.005,
                          1.00000000000005,
                          1.000000000000005,
                          9.999999999999995,
                          99999999999999.95,
                          0.00001234567890123456};
  for (double v : edges) {
    char buf[kFloatChars];
    // The text is taken by the returned length, so the check does not depend on a terminating zero
    // in buf.
    const size_t n = FloatToChars(v, buf);
    EXPECT_EQ(std::string(buf, n), PrintedThroughE(v)) << v;
    EXPECT_EQ(FloatToStr(v), U(PrintedThroughE(v))) << v;
  }
  // Any bit pattern, and decimals of a few digits at every scale (where ties of the rounding lie).
  std::mt19937_64 rng(71);
  for (int i = 0; i < 200000; ++i) {
    double v;
    if (i % 2 == 0) {
      const UInt64 bits = rng();
      // Copying the bytes turns the integer into a double without breaking the aliasing rules;
      // such patterns include NaN, infinities and subnormals.
      std::memcpy(&v, &bits, sizeof v);
    } else {
      // The remainder is made signed before the subtraction, giving -1000000 to 1000000, scaled by
      // a power of ten from -22 to 21.
      v = static_cast<double>(static_cast<Int64>(rng() % 2000001) - 1000000) *
          std::pow(10.0, static_cast<int>(rng() % 44) - 22);
    }
    char buf[kFloatChars];
    const size_t n = FloatToChars(v, buf);
    // ASSERT ends the test at the first mismatch instead of reporting up to 200000 of them.
    ASSERT_EQ(std::string(buf, n), PrintedThroughE(v)) << v;
  }
}

TEST(SysUtils, IntegerParsing) {
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64(u"$FF"), 255);
  EXPECT_EQ(StrToInt64(u"0x10"), 16);
  // 2147483648 is one more than a 32-bit integer holds, so overflow yields the default just as bad
  // text would. The leading blank in the next check is accepted, and 5 wins over the default 7.
  EXPECT_EQ(StrToIntDef(u"2147483648", -1), -1);
  EXPECT_EQ(StrToInt64Def(u" 5", 7), 7);
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
  EXPECT_DOUBLE_EQ(StrToFloat(u"1.5e3"), 1500.0);
  EXPECT_THROW(StrToFloat(u"1,5"), EConvertError);
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // The second argument is a minimum width, not a limit: -1 comes out with all 16 digits of its
  // 64-bit form.
  EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFFFFFFFFFF");
}

// Underflow and overflow differ: 1e-400 is accepted as 0, but 1e400 is refused. Blanks are refused
// as well, unlike in StrToInt64Def above.
TEST(SysUtils, RealParsing) {
  const struct {
    const char16_t* s;
    bool ok;
    double v;
  } cases[] = {
      {u"1.5e3", true, 1500},
      {u"+2.5", true, 2.5},
      {u".5", true, 0.5},
      {u"5.", true, 5},
      {u"-0", true, -0.0},
      {u"1e-400", true, 0},
      {u"1E+5", true, 1e5},
      {u"0.1", true, 0.1},
      {u"1e400", false, 0},
      {u"inf", false, 0},
      {u"nan", false, 0},
      {u"0x10", false, 0},
      {u"1,5", false, 0},
      {u" 1", false, 0},
      {u"1e", false, 0},
      {u"-", false, 0},
      {u"1.5.2", false, 0},
      {u"", false, 0},
      {u"2\u00B3", false, 0},
      {u"--1", false, 0},
      {u"4.35000000000000000000000000000000000000000000000000000000000000001", true, 4.35},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << U8(c.s);
    // The value is compared only after a success; what v holds after a failure is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.v) << U8(c.s);
    }
  }
  // Every printed value reads back as itself where 15 digits hold it.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // The values are thousandths between -1000000 and 1000000, at most ten significant digits, so
    // printing with 15 loses nothing and exact equality is fair.
    const double v = static_cast<double>(static_cast<Int64>(rng() % 2000000001) - 1000000000) / 1000.0;
    EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << v;
  }
}

// Halves go to the even neighbour, so 1.5 and 2.5 both give 2; rounding away from zero would give
// 3 for the latter.
TEST(SysUtils, RoundTiesToEven) {
  EXPECT_EQ(Round(0.5), 0);
  EXPECT_EQ(Round(1.5), 2);
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(-2.5), -2);
}

TEST(Utf, RoundTripsAndReplacesMalformed) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";
  const UnicodeString u = UTF8ToString(s);
  // The size is asserted because the next line indexes into the string.
  ASSERT_EQ(u.size(), 5u);  // a, é, surrogate pair, z
  EXPECT_EQ(u[2], 0xD83D);
  EXPECT_EQ(StringToUTF8(u), s);
  EXPECT_EQ(UTF8ToString("\xC3"), u"\uFFFD");
  // The two bytes of a cut three-byte sequence give one replacement character together, not one
  // each.
  EXPECT_EQ(UTF8ToString("\xE2\x82"), u"\uFFFD");
  EXPECT_EQ(StringToUTF8(UnicodeString(1, u'\xD800')), "\xEF\xBF\xBD");
}

// The table fixes how many U+FFFD a malformed input yields: one for a whole overlong, out-of-range
// or cut sequence, but one per byte for stray continuation bytes.
TEST(Utf, MalformedAndEdgeSequences) {
  struct Case {
    std::string utf8;
    UnicodeString utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"\xE2\x82\xAC", u"\u20AC"},            // three bytes
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // the last code point
      {"\xF4\x90\x80\x80", u"\uFFFD"},        // beyond U+10FFFF
      {"\xC0\x80x", u"\uFFFDx"},              // overlong
      {"\xED\xA0\x80", u"\uFFFD"},            // an encoded surrogate
      {"\x80\xBF", u"\uFFFD\uFFFD"},          // stray continuation bytes
      {"\xE2\x82z\xC3", u"\uFFFDz\uFFFD"},    // cut sequences, also at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(UTF8ToString(c.utf8), c.utf16);
  }
  // UTF-16 to UTF-8: lone surrogates anywhere become U+FFFD, pairs join.
  EXPECT_EQ(StringToUTF8(u"a\xDC00"
                         u"b\xD800"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // The first high surrogate is followed by another high one and is replaced alone; the second
  // must still pair with the low surrogate after it.
  EXPECT_EQ(StringToUTF8(u"\xD800\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
  // U+0800 is the smallest code point that needs three bytes.
  EXPECT_EQ(StringToUTF8(u"\u00E9\u0800"), "\xC3\xA9\xE0\xA0\x80");
}

}  // namespace
}  // namespace zp
