#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(SysUtils, IntegerParsing) {
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64(u"$FF"), 255);
  EXPECT_EQ(StrToInt64(u"0x10"), 16);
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
  EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFFFFFFFFFF");
}

TEST(SysUtils, RoundTiesToEven) {
  EXPECT_EQ(Round(0.5), 0);
  EXPECT_EQ(Round(1.5), 2);
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(-2.5), -2);
}

TEST(Utf, RoundTripsAndReplacesMalformed) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";
  const UnicodeString u = UTF8ToString(s);
  ASSERT_EQ(u.size(), 5u);  // a, é, surrogate pair, z
  EXPECT_EQ(u[2], 0xD83D);
  EXPECT_EQ(StringToUTF8(u), s);
  EXPECT_EQ(UTF8ToString("\xC3"), u"\uFFFD");
  EXPECT_EQ(UTF8ToString("\xE2\x82"), u"\uFFFD");
  EXPECT_EQ(StringToUTF8(UnicodeString(1, u'\xD800')), "\xEF\xBF\xBD");
}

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
  EXPECT_EQ(StringToUTF8(u"\xD800\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(StringToUTF8(u"\u00E9\u0800"), "\xC3\xA9\xE0\xA0\x80");
}

}  // namespace
}  // namespace zp
