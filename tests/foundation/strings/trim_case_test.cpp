/*
 * Checks the string clean-up functions: trimming, removing characters, abbreviating, padding,
 * changing case, and rewriting backslash paths. Functions that take just one text run through
 * ExpectAll with a table of inputs and results, and those with more arguments are called directly.
 * Many cases fix what must stay unchanged, such as non-ASCII letters or text without the searched
 * mark, so widening a function's character set will show up here.
 */
#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "foundation/strings/string_clean.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

struct TCase {
  const char16_t* in;
  const char16_t* out;
};

// Takes a plain function pointer, so only functions with exactly this signature fit. The name is
// passed along because a failure could not otherwise tell which function was called.
void ExpectAll(UnicodeString (*f)(UnicodeStringView), std::initializer_list<TCase> cases, const char* name) {
  for (const auto& c : cases) EXPECT_EQ(f(c.in), c.out) << name << "(" << U8(c.in) << ")";
}

TEST(Clean, TrimmingAndCollapsing) {
  // Blanks, tabs and line breaks go from both ends, but the no-break space and control character 1
  // stay.
  ExpectAll(TrimStr,
            {{u" \t a b \r\n", u"a b"},
             {u"\u00A0a ", u"\u00A0a"},
             {u"\x01x\x01", u"\x01x\x01"},
             {u"", u""},
             {u" \t ", u""}},
            "TrimStr");
  // Only blanks count here, so a tab at the edge stays and also shields the blank behind it.
  ExpectAll(TrimStrOld, {{u"  a ", u"a"}, {u"\ta\t", u"\ta\t"}, {u"   ", u""}, {u"\t a", u"\t a"}},
            "TrimStrOld");
  // Blank lines vanish, repeated blanks and tabs shrink to one, and non-empty results end in a
  // line break. A tab that starts a line is dropped, while the single blank before c is kept.
  ExpectAll(TrimInner,
            {{u"a  b\n\n\n c\t\t\n  \n", u"a b\n c\t\n"},
             {u"", u""},
             {u"x\r\n\r\ny", u"x\ny\n"},
             {u"a\n\tb", u"a\nb\n"}},
            "TrimInner");
  // Runs shrink to one blank at the ends too; nothing is trimmed.
  ExpectAll(RemoveDoubleSpaces, {{u"a     b", u"a b"}, {u"  a  ", u" a "}}, "RemoveDoubleSpaces");
  // A closed group turns into a blank, which with its two neighbours makes the three in the first
  // result. An unclosed parenthesis takes the rest of the text with it, a lone closing one stays,
  // and blanks at the ends are trimmed.
  ExpectAll(IgnoreParens,
            {{u"Song (Live) Title", u"Song   Title"},
             {u"Song (Live", u"Song"},
             {u"(a)(b)c", u"c"},
             {u"a ) b", u"a ) b"}},
            "IgnoreParens");

  EXPECT_EQ(TrimCharsFromFront(u"xxabc", u"x"), u"abc");
  EXPECT_EQ(TrimCharsFromFront(u"ababc", u"ab"), u"c");
  EXPECT_EQ(TrimCharsFromFront(u"xx", u"x"), u"");
  try {
    TrimCharsFromFront(u"abc", u"");
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"cannnot call this with blank char");
  }
  // Only the given character is collapsed; the doubled b and c remain.
  EXPECT_EQ(RemoveDoubles(u"aaabcaabbccaa", u'a'), u"abcabbcca");
}

TEST(Clean, RemovingCharacters) {
  ExpectAll(CleanString, {{u"a\r\nb\rc\n", u"abc"}}, "CleanString");
  ExpectAll(StripPhone, {{u"(12) 3-4", u"1234"}}, "StripPhone");
  ExpectAll(StripPhone2, {{u"+1 (2) 3-4 x", u"1234"}}, "StripPhone2");
  // é lies within the range that is kept, the euro sign does not, and both halves of the emoji's
  // surrogate pair must go.
  ExpectAll(StripUnicode, {{u"a\u00E9\u20AC", u"a\u00E9"}, {u"\U0001F600b", u"b"}}, "StripUnicode");
  // Characters without a plain counterpart become a question mark, one for a whole surrogate pair.
  ExpectAll(OStripAccents,
            {{u"Beyonc\u00E9", u"Beyonce"},
             {u"Mot\u00F6rhead \u00C5", u"Motorhead A"},
             {u"\u00E6\u20AC", u"??"},
             {u"x\U0001F600y", u"x?y"}},
            "OStripAccents");
  EXPECT_EQ(StripLineOfChar(u"a-b-c", u"-"), u"abc");
  // An argument of more than one character leaves the text as it is.
  EXPECT_EQ(StripLineOfChar(u"a-b-c", u"-b"), u"a-b-c");
  EXPECT_EQ(StripLineOfChar(u"", u"-"), u"");

  // The three odd characters are the UTF-8 bytes E2 80 99 of a curly apostrophe read as
  // Windows-1252. They come back as one plain apostrophe.
  EXPECT_EQ(FixWordGarbage(u"don\u00E2\u20AC\u2122t", false), u"don't");
  EXPECT_EQ(FixWordGarbage(
                u"\u00E2\u20AC\u0153hi\u00E2\u20AC\u009D and `x\u00E2\u20AC\u02DC\u00E2\u20AC\u00A6", false),
            u"\"hi\" and 'x'...");
  // The flag decides whether hyphens are removed.
  EXPECT_EQ(FixWordGarbage(u"re-mix", true), u"remix");
  EXPECT_EQ(FixWordGarbage(u"re-mix", false), u"re-mix");
}

TEST(Clean, AbbreviatePadRepeatProgress) {
  // "and" is replaced inside words as well, so Standing becomes St&ing, and then the g of the
  // ending is dropped.
  EXPECT_EQ(Abbreviate(u"Standing and Waiting", true), u"St&in & Waitin");
  // Only the first character of the whole text is spared: Army loses its leading A, and the y goes
  // with the vowels.
  EXPECT_EQ(Abbreviate(u"Seven Nation Army", true, true), u"7 Ntn rm");
  EXPECT_EQ(Abbreviate(u"", true, true), u"");
  EXPECT_EQ(Abbreviate(u"Rock 'n' Roll", true), u"Rock & Roll");
  EXPECT_EQ(Abbreviate(u"Bookkeeper", false, true), u"Bkpr");  // repeats and vowels go, the first stays
  EXPECT_EQ(Abbreviate(u"\u00C9\u00E9t\u00C9", false, true),
            u"\u00C9t\u00C9");  // Unicode lower-casing for repeats

  EXPECT_EQ(PadString(u"7", u"0", 3), u"007");
  // Text that is already longer than the width is returned whole, never cut.
  EXPECT_EQ(PadString(u"1234", u"0", 3), u"1234");
  EXPECT_EQ(PadStringRight(u"ab", u".", 4), u"ab..");
  // An empty pad string could never reach the width, so the text comes back unpadded.
  EXPECT_EQ(PadString(u"x", u"", 4), u"x");
  EXPECT_EQ(StringRepeat(u"ab", 3), u"ababab");
  EXPECT_EQ(StringRepeat(u"ab", 0), u"");
  EXPECT_EQ(StringRepeat(u"ab", -2), u"");

  EXPECT_EQ(stringProgress(0.5, 4), u"[||  ]");
  // Half of 3 is 1.5 filled and 1.5 empty; both come out as 2, so the bar is four wide instead of
  // three.
  EXPECT_EQ(stringProgress(0.5, 3), u"[||  ]");
  EXPECT_EQ(stringProgress(0.3, 10, u"<", u">", u"#", u"-"), u"<###------->");
  EXPECT_EQ(stringProgress(1.5, 2), u"[|||]");  // a negative count adds nothing
}

TEST(Clean, CaseAndNames) {
  // Only ASCII letters are raised, so the leading é stays small.
  ExpectAll(Capitalize, {{u"abc", u"Abc"}, {u"", u""}, {u"\u00E9t\u00E9", u"\u00E9t\u00E9"}}, "Capitalize");
  ExpectAll(CapitalizeAfterParen, {{u"a (b) [c] (1)", u"a (B) [C] (1)"}, {u"(", u"("}},
            "CapitalizeAfterParen");
  ExpectAll(LowerAscii, {{u"AbC\u00C9", u"abc\u00C9"}}, "LowerAscii");
  // Just the first word after the comma moves to the front; Paul stays behind Smith.
  ExpectAll(
      SwapAtComma,
      {{u"Smith, John", u"John Smith"}, {u"Smith, John Paul", u"John Smith Paul"}, {u"Smith", u"Smith"}},
      "SwapAtComma");

  // Case is copied position by position. When the target is longer than the source, the last
  // source letter decides for the rest: Ab gives Xyz, AB gives XYZ. An empty target gives an empty
  // result.
  const struct {
    const char16_t *src, *tgt, *out;
  } mc[] = {{u"Apple", u"apple", u"Apple"}, {u"ApPle", u"apple", u"ApPle"}, {u"Apple", u"aPPle", u"Apple"},
            {u"Apple", u"", u""},           {u"Ab", u"xyz", u"Xyz"},        {u"AB", u"xyz", u"XYZ"}};
  for (const auto& c : mc) EXPECT_EQ(MatchCase(c.src, c.tgt), c.out) << U8(c.src) << "/" << U8(c.tgt);
  try {
    MatchCase(u"", u"aPPle");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Error matching case: source string is 0 length");
  }
}

TEST(Clean, BackslashPathsAndBuffers) {
  // Outer blanks go first, then a backslash is added unless one is there, so a blank path ends up
  // as a single backslash.
  ExpectAll(AdjustFolderPath,
            {{u" C:\\music ", u"C:\\music\\"}, {u"C:\\music\\", u"C:\\music\\"}, {u"  ", u"\\"}},
            "AdjustFolderPath");
  EXPECT_EQ(AdjustFileName(u" song.mp3 ", u"wav"), u"song.wav");
  // The name is cut at its first dot, not its last, so b disappears together with c.
  EXPECT_EQ(AdjustFileName(u"a.b.c", u"d"), u"a.d");
  EXPECT_EQ(AdjustFileName(u"noext", u"d"), u"noext.d");
  // Each parent mark removes the folder before it, and one with nothing left to remove is dropped.
  // The double backslash of a server path has to survive.
  ExpectAll(CleanupParentsInPath,
            {{u"a\\b\\..\\c", u"a\\c"},
             {u"..\\a", u"a"},
             {u"a\\..\\..\\b", u"b"},
             {u"\\\\server\\share\\", u"\\\\server\\share\\"}},
            "CleanupParentsInPath");
  ExpectAll(LinuxPath, {{u"a\\b", u"a/b"}}, "LinuxPath");
  ExpectAll(WinPath, {{u"a/b", u"a\\b"}}, "WinPath");

  const WideChar buf[] = u"abcdef";
  EXPECT_EQ(PcharToString(buf, 4), u"abcd");
  // The bytes are read as UTF-8 up to the first zero, so xyz is not reached.
  EXPECT_EQ(StrPasEx("caf\xC3\xA9\0xyz"), u"caf\u00E9");
  EXPECT_EQ(StrPasEx(nullptr), u"");
  EXPECT_EQ(CharArrayToString(StringToCharArray(u"x\U0001F600")), u"x\U0001F600");
}

}  // namespace
}  // namespace zp
