// The name helpers of the song book's matching: every case of their contract in one table, each
// result compared as text.
#include <gtest/gtest.h>

#include <functional>

#include "data/backend/name_helpers.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp::test {
namespace {

// Runs closures over the name helpers in one table and compares every result as text, then checks
// how the thread colour picker treats its stored value. Truth values pass through B and integers
// through IntToStr, so a single loop can compare all rows. Machine limits and ThreadColor are
// state outside the tests, so the order of setting, calling and checking matters in both.
UnicodeString B(bool b) {
  return b ? u"true" : u"false";
}

TEST(NameHelpers, Cases) {
  // The limits must be in place before the loop below runs, since the rows look machines up only
  // when their closures are called.
  SetMachineThreadLimits({{u"big-box", 12}, {u"small-box", 8}});
  struct TCase {
    const char* What;
    std::function<UnicodeString()> Got;
    UnicodeString Want;
  };
  // The same garbled run stands at both apostrophes, so a repair that stopped after the first
  // would fail its row.
  const UnicodeString twice =
      u"Don\u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u201E\u00A2t, won\u00C3\u00A2\u00E2\u201A\u00AC"
      u"\u00E2\u201E\u00A2t";
  // The cluster rows show a window of four characters sliding over the name: Tulip gives tuli and
  // ulip joined by or, Zuma gives one window, and ABC is too short for a window and goes in whole,
  // with its case kept.
  const TCase cases[] = {
      {"anumeric slash", [] { return LimitToAnumeric(u"TK/TV"); }, u"tktv"},
      {"anumeric apostrophe", [] { return LimitToAnumeric(u"Pins N' Needles"); }, u"pins n needles"},
      {"anumeric accent", [] { return LimitToAnumeric(u"Caf\u00E9"); }, u"caf"},
      {"anumeric keeps &", [] { return LimitToAnumeric(u"Pike & Moss"); }, u"pike & moss"},
      {"anumeric empty", [] { return LimitToAnumeric(u""); }, u""},
      {"anumeric keeps runs of blanks", [] { return LimitToAnumeric(u" A  B "); }, u" a  b "},
      // A capital I with a dot lowers to two characters (i and a combining dot): dropped. The Kelvin
      // sign lowers to k: kept as it is.
      {"anumeric full lower case", [] { return LimitToAnumeric(u"\u0130x\u212A"); }, u"x\u212A"},
      {"lcalpha", [] { return LimitToLCAlpha(u"Sprocket-77"); }, u"sprocket"},
      {"lcalpha drops & and blanks", [] { return LimitToLCAlpha(u"Pike & Moss"); }, u"pikemoss"},
      {"IsLCAlpha a", [] { return B(IsLCAlpha(u"a")); }, u"true"},
      {"IsLCAlpha A", [] { return B(IsLCAlpha(u"A")); }, u"false"},
      {"IsLCAlpha a b", [] { return B(IsLCAlpha(u"a b")); }, u"false"},
      {"IsLCAlpha empty", [] { return B(IsLCAlpha(u"")); }, u"true"},
      {"IsAnumeric", [] { return B(IsAnumeric(u"xy zw & co 2")); }, u"true"},
      {"IsAnumeric capital", [] { return B(IsAnumeric(u"Xy")); }, u"false"},
      {"cluster short name keeps case", [] { return CharClusterQuery(u"rb.artist", u"ABC"); },
       u" (lcase(rb.artist) like '%ABC%') "},
      {"cluster four characters", [] { return CharClusterQuery(u"rb.artist", u"Zuma"); },
       u"(lcase(rb.artist) like '%zuma%') "},
      {"cluster five characters", [] { return CharClusterQuery(u"rb.artist", u"Tulip"); },
       u"(lcase(rb.artist) like '%tuli%')  or (lcase(rb.artist) like '%ulip%') "},
      {"cluster quote escaped", [] { return CharClusterQuery(u"a", u"O'Ne"); },
       u"(lcase(a) like '%o''ne%') "},
      {"FixMB unchanged", [] { return FixMBString(u"Don't stop"); }, u"Don't stop"},
      {"FixMB short form", [] { return FixMBString(u"Don\u00C3\u0152\u00C2\u00B5t"); }, u"Don't"},
      {"FixMB long form twice", [twice] { return FixMBString(twice); }, u"Don't, won't"},
      {"machine not listed", [] { return IntToStr(MachineLimitFor(u"other").Bits); }, u"0"},
      {"machine listed case-sensitive", [] { return IntToStr(MachineLimitFor(u"Big-Box").Bits); }, u"0"},
      {"machine of 8", [] { return IntToStr(MachineLimitFor(u"small-box").Bits); }, u"64"},
      {"machine of 12", [] { return IntToStr(MachineLimitFor(u"big-box").Bits); }, u"128"},
  };
  for (const TCase& c : cases) EXPECT_EQ(StringToUTF8(c.Got()), StringToUTF8(c.Want)) << c.What;
  // Puts an empty list back so the two machines do not stay listed for later tests.
  SetMachineThreadLimits({});
}

TEST(NameHelpers, ThreadColourIsKeptAndAStoredValueOutOfRangeIsReplaced) {
  // The first pick must lie in 1 to 14, which holds only if ThreadColor does not already store 15,
  // a value the picker keeps.
  const LongInt first = PickThreadColor();
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 14);
  EXPECT_EQ(PickThreadColor(), first);
  // 15 is never expected from a fresh pick, yet once stored it counts as valid and is returned
  // unchanged.
  ThreadColor = 15;
  EXPECT_EQ(PickThreadColor(), 15);
  // 0 and 16 lie just outside the kept range of 1 to 15, and 255 is the largest Byte. Each must
  // give way to a fresh pick, which is also written back to ThreadColor.
  for (const Byte stored : {Byte(0), Byte(16), Byte(255)}) {
    ThreadColor = stored;
    const LongInt picked = PickThreadColor();
    EXPECT_GE(picked, 1) << int(stored);
    EXPECT_LE(picked, 14) << int(stored);
    EXPECT_EQ(ThreadColor, picked);
  }
}

}  // namespace
}  // namespace zp::test
