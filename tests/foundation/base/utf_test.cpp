#include <gtest/gtest.h>

#include <string>

#include "foundation/base/utf.h"

namespace zp {
namespace {

// The decoder takes runs of ASCII several bytes at a time, decodes short texts on the stack and works
// through long texts in pieces: every sequence must decode the same whatever ASCII stands before and
// after it, wherever the boundaries fall.
TEST(Utf, SequencesDecodeTheSameAtEveryOffset) {
  struct Case {
    std::string utf8;
    UnicodeString utf16;
  };
  const Case cases[] = {
      {"\xC3\xA9", u"\u00E9"},       {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xC0\x80", u"\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD"},    // an encoded surrogate
      {"\x80\xBF", u"\uFFFD\uFFFD"},  // stray continuation bytes
      {"\xE2\x82", u"\uFFFD"},        // cut by the ASCII that follows (or by the end)
      {"\xF0\x9F\x98", u"\uFFFD"},    // cut four-byte sequence
      {"\xFF", u"\uFFFD"},            // never a lead byte
  };
  for (const Case& c : cases) {
    for (size_t before : {0,  1,  7,  8,    9,    15,   16,   17,   55,   56,   60,  61,
                          62, 63, 64, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 2047}) {
      for (size_t after : {0, 1, 8, 9}) {
        SCOPED_TRACE(testing::Message() << c.utf8 << " after " << before << " before " << after);
        std::string in;
        UnicodeString expected;
        for (size_t k = 0; k < before; ++k) {
          in += static_cast<char>('a' + k % 26);
          expected += static_cast<char16_t>('a' + k % 26);
        }
        in += c.utf8;
        expected += c.utf16;
        for (size_t k = 0; k < after; ++k) {
          in += static_cast<char>('0' + k % 10);
          expected += static_cast<char16_t>('0' + k % 10);
        }
        ASSERT_EQ(UTF8ToString(in), expected);
      }
    }
  }
}

// A text far longer than one piece of the decoder, mixed all through, decodes and encodes back.
TEST(Utf, LongMixedTextRoundTrips) {
  std::string in;
  UnicodeString expected;
  for (int k = 0; k < 5000; ++k) {
    in += k % 7 ? "ab" : "\xE2\x82\xAC";
    expected += k % 7 ? u"ab" : u"\u20AC";
  }
  const UnicodeString out = UTF8ToString(in);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(StringToUTF8(out), in);
}

}  // namespace
}  // namespace zp
