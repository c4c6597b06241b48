/*
 * Covers the byte-string helpers: searching and splitting, the shared byte buffer, and stripping
 * tags from HTML. Split results come back through two output strings that the tests reuse, so each
 * call must set both, even when it finds nothing.
 */
#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "foundation/strings/eight_bit.h"

namespace zp {
namespace {

TEST(EightBit, LastPosAndSplit) {
  EXPECT_EQ(LastPos("hi", "hihi"), 3);
  EXPECT_EQ(LastPos("x", "hihi"), 0);
  // Positions start at 1 and 0 means not found; an empty needle is found one past the end.
  EXPECT_EQ(LastPos("", "abc"), 4);
  std::string l, r;
  EXPECT_TRUE(SplitString("stuff and things and stuff", " and ", l, r));
  EXPECT_EQ(l, "stuff");
  EXPECT_EQ(r, "things and stuff");
  EXPECT_TRUE(SplitString("stuff and things and stuff", " and ", l, r, true));
  EXPECT_EQ(l, "stuff and things");
  EXPECT_EQ(r, "stuff");
  // The source may be an output.
  std::string s = "a=b";
  EXPECT_TRUE(SplitString(s, "=", s, r));
  EXPECT_EQ(s, "a");
  EXPECT_EQ(r, "b");
  EXPECT_FALSE(SplitString("abc", "", l, r));
  EXPECT_EQ(l, "abc");
  EXPECT_TRUE(SplitString("abc", "", l, r, true));
  EXPECT_EQ(l, "abc");
  EXPECT_EQ(r, "");
  // When nothing is found the whole text goes to the side the search started from: left by
  // default, right when searching from the end.
  EXPECT_FALSE(SplitString("abc", "x", l, r, true));
  EXPECT_EQ(l, "");
  EXPECT_EQ(r, "abc");
  // Start positions count from 0, unlike those of LastPos.
  EXPECT_EQ(ZSubCopy("hello", 1, 3), "ell");
  EXPECT_EQ(ZSubCopy("hello", 5, 1), "");
  EXPECT_EQ(ZSubCopy("hello", -1, 2), "");
}

TEST(EightBit, CaseInsensitiveSplitsCutAtTheSplittersBytes) {
  std::string l, r;
  EXPECT_TRUE(SplitStringNoCase("stuff and things", " AND ", l, r));
  EXPECT_EQ(l, "stuff");
  EXPECT_EQ(r, "things");
  EXPECT_TRUE(SplitStringNoCase(" and x", " and ", l, r));
  EXPECT_EQ(l, "");
  // Multi-byte characters before the splitter: the cut still falls exactly around it.
  EXPECT_TRUE(SplitStringNoCase("d\xC3\xA9j\xC3\xA0 VU and more", " and ", l, r));
  EXPECT_EQ(l, "d\xC3\xA9j\xC3\xA0 VU");
  EXPECT_EQ(r, "more");
  // The last flag keeps the splitter, in its original case, at the front of the right part.
  EXPECT_TRUE(SplitStringNoCaseExKeepSplit("a-B", "-b", l, r, "", "", false, true));
  EXPECT_EQ(l, "a");
  EXPECT_EQ(r, "-b");
  // The comma inside the quotes is no split point.
  EXPECT_TRUE(SplitStringNoCaseEx("\"a,b\",c", ",", l, r, "\"", "\"", false));
  EXPECT_EQ(l, "\"a,b\"");
  EXPECT_EQ(r, "c");
}

TEST(EightBit, ByteStringsShareUntilResized) {
  Tiosbytestring a(u"abc");
  EXPECT_EQ(a.Length(), 3);
  EXPECT_EQ(a.GetByte(1), 97);
  // GetAddrOf counts from 0, GetByte from 1; both reach the same first byte.
  EXPECT_EQ(*a.GetAddrOf(0), 97);
  Tiosbytestring b = a;
  b.SetByte(1, 'x');
  EXPECT_EQ(a.ToString(), u"xbc");  // copies share the bytes
  // Resizing gives b its own bytes, so later writes no longer reach a. New bytes are zero.
  b.SetLength(5);
  b.SetByte(2, 'y');
  EXPECT_EQ(a.ToString(), u"xbc");
  EXPECT_EQ(b.GetByte(5), 0);
  EXPECT_THROW(a.GetByte(4), ERangeError);
  EXPECT_EQ((a + u"!").ToString(), u"xbc!");
  // Yields the first UTF-8 byte of the character, not its code 0xE9.
  EXPECT_EQ(Tiosansichar::AnsiFromChar(u'\u00E9'), 0xC3);
  EXPECT_EQ(Tiosansichar::CharFromAnsi('A'), u'A');
}

TEST(EightBit, HtmlToPlainText) {
  EXPECT_EQ(HtmlToPlainText(u"<HTML><TITLE>Poop</Title><BODY>Your Body is Hot</BODY></HTML>"),
            u"PoopYour Body is Hot");
  EXPECT_EQ(HtmlToPlainText(u"a > b"), u"a  b");
  // An unclosed tag swallows the rest of the text.
  EXPECT_EQ(HtmlToPlainText(u"x <b unclosed"), u"x ");
  EXPECT_EQ(HtmlToPlainText(u"&amp;"), u"&amp;");
}

}  // namespace
}  // namespace zp
