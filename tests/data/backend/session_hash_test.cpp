// Session-id strings: both forms round trip, the query-fragment reading, the tier ids, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "data/backend/session_hash.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Encodes numbers with their tier ids into session-id text and reads them back, first for valid
// ids in the short and long forms, then for limits and malformed text. IntToHash picks the form by
// the size of the number, while Int32ToHash and Int64ToHash force one. The readers have to work
// from the text alone, which may also be wrapped in a query string. Failures are checked by their
// full message.
TEST(SessionHash, RoundTripsInBothForms) {
  struct Case {
    Int64 number;
    size_t length;  // with padding and two tier ids
  };
  // The form changes between 2147483647, the largest 32-bit signed number, and the next one up.
  const Case cases[] = {{0, 28},
                        {1, 28},
                        {2147483647, 28},
                        {2147483648LL, 38},
                        {9223372036854775807LL, 38},
                        {123456789012LL, 38}};
  for (const auto& c : cases) {
    const UnicodeString a = IntToHash({3, 1023}, c.number), b = IntToHash({3, 1023}, c.number);
    EXPECT_EQ(a.size(), c.length) << c.number;
    EXPECT_EQ(HashToInt(a), c.number);
    EXPECT_EQ(HashToInt(b), c.number);
    EXPECT_EQ(HashToDataTierIDs(a), (TDataTierIDs{3, 1023}));
    EXPECT_EQ(HashToDataTierIDs(b), (TDataTierIDs{3, 1023}));
    // Upper-case digits read alike.
    UnicodeString upper = a;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t ch) {
      return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
    });
    EXPECT_EQ(HashToInt(upper), c.number);
    // Morphing must give different text that still carries the same number.
    const UnicodeString morphed = MorphHash(a);
    EXPECT_NE(morphed, a);
    EXPECT_EQ(HashToInt(morphed), c.number);
  }
  // Random XOR bytes and padding make two encodings of one number differ.
  EXPECT_NE(Int32ToHash({0, 0}, 42), Int32ToHash({0, 0}, 42));
  // With the third argument given and the last one false the text is repeatable, and at 24 and 34
  // characters it is 4 shorter than the forms above.
  EXPECT_EQ(Int32ToHash({0, 0}, 7, 42, false).size(), 24u);
  EXPECT_EQ(Int32ToHash({0, 0}, 7, 42, false), Int32ToHash({0, 0}, 7, 42, false));
  EXPECT_EQ(HashToInt32(Int32ToHash({0, 0}, 42)), 42);
  EXPECT_EQ(Int64ToHash({0, 0}, 7, 42, false).size(), 34u);

  // The number would fit the short form, so HashToInt has to tell the long form from the text and
  // not from the value.
  const UnicodeString s = Int64ToHash({0, 0}, 987654321);
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(HashToInt(s), 987654321);
  EXPECT_EQ(HashToInt64(s), 987654321);
  // The id is what follows the equals sign, up to an ampersand or a hash sign; a bare id may also
  // carry a trailing fragment.
  EXPECT_EQ(HashToInt(u"sessionid=" + s + u"&room=4"), 987654321);
  EXPECT_EQ(HashToInt(s + u"#chat"), 987654321);
  EXPECT_EQ(HashToInt(u"/chat?sessionid=" + s + u"&x=1#y"), 987654321);
}

TEST(SessionHash, TierIdsAndFailures) {
  TDataTierIDs fifteen;
  // Fifteen ids is the most a hash can carry; the values run from 0 to 840 in steps of 60, and
  // 2^40 needs the long form.
  for (Integer i = 0; i < 15; ++i) fifteen.push_back(i * 60);
  const UnicodeString many = Int64ToHash(fifteen, Int64(1) << 40);
  EXPECT_EQ(HashToInt(many), Int64(1) << 40);
  EXPECT_EQ(HashToDataTierIDs(many), fifteen);
  EXPECT_EQ(GetDataTierCount(many), 15);
  TDataTierIDs sixteen = fifteen;
  sixteen.push_back(1);
  EXPECT_EQ(U8(MessageOf([&] { Int64ToHash(sixteen, 5); })),
            "Exception: Hash can carry at most 15 databases");
  EXPECT_EQ(U8(MessageOf([&] { IntToHash({1}, 5); })), "Exception: Hash must have at least two databases");

  const UnicodeString two = Int32ToHash({7, 300}, 99);
  EXPECT_EQ(HashToDataTierID(two, 0), 7);
  EXPECT_EQ(HashToDataTierID(two, 1), 300);
  // Indexes count from 0, so 2 is the first one past two ids.
  EXPECT_EQ(U8(MessageOf([&] { HashToDataTierID(two, 2); })),
            "Exception: Session has 2 databases defined.  Expecting 2");
  EXPECT_EQ(HashToDataTierID(u"", 0), 0);
  EXPECT_EQ(HashToDataTierID(u"0211", 1), 255);  // the text ends before the second id
  EXPECT_EQ(U8(MessageOf([&] { HashToDataTierID(u"02zz11", 0); })),
            "Exception: Could not extract valid destination from session ID.  SessionID is corrupt.");

  // After the cuts at the equals sign and the ampersand, each text leaves at most five characters
  // and reads as 0 instead of failing.
  for (const char16_t* zero : {u"", u"abcde", u"x=02000", u"12345&67890"})
    EXPECT_EQ(HashToInt(zero), 0) << U8(zero);
  EXPECT_EQ(HashToInt32(u""), 0);
  EXPECT_EQ(HashToInt64(u""), 0);
  EXPECT_EQ(GetDataTierCount(u""), 0);
  EXPECT_TRUE(HashToDataTierIDs(u"").empty());

  // The repeatable form gives a fixed text to damage, and the message must quote that damaged text
  // in full.
  UnicodeString broken = Int32ToHash({0, 0}, 7, 42, false);
  broken[10] = u'z';  // not a base-32 digit
  EXPECT_EQ(U8(MessageOf([&] { HashToInt(broken); })), "Exception: " + U8(broken) + " is not a valid ID");
  EXPECT_EQ(U8(MessageOf([&] { HashToInt32(u"0200000000"); })), "Exception: 0200000000 is not a valid ID");
  EXPECT_EQ(U8(MessageOf([&] { HashToInt(u"zz0000000000"); })), "Exception: zz0000000000 is not a valid ID");
  // Positions count from 1, so both calls read the digits 1f: 16 + 15 = 31 in base 16 and 32 + 15
  // = 47 in base 32.
  EXPECT_EQ(ReadStringByte(u"x1f", 2), 31);
  EXPECT_EQ(ReadStringByteDec32(u"x1f", 2), 47);
}

}  // namespace
}  // namespace zp::test
