/*
 * Checks zero-based and one-based text searches, copies, prefix tests and splits, largely by
 * running tables of inputs with their expected results. Routines that find nothing report it as
 * -1, as 0, or through a false result beside written outputs, and which of these applies can
 * depend on whether quote pairs are passed, so the tables pin each form down. Several tests hand
 * the same output variables to one call after another. Their expectations therefore depend on what
 * the previous call left there, and statements can't be reordered freely.
 */
#include <gtest/gtest.h>

#include "foundation/strings/string_positions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

TEST(Positions, ZeroBasedSearches) {
  // An empty search text matches at the start position itself as long as that lies within the text
  // or exactly at its end: in "hello" start 5 gives 5, start 6 gives -1. The surrogate pair row
  // expects index 1 because positions count code units.
  const struct {
    const char16_t* sub;
    const char16_t* s;
    Int64 start;
    Int64 pos;
  } zpos[] = {
      {u"hell", u"hello", 0, 0}, {u"ell", u"hello", 0, 1},
      {u"o", u"hello", 0, 4},    {u"", u"hello", 0, 0},
      {u"", u"hello", 3, 3},     {u"", u"hello", 5, 5},
      {u"", u"hello", 6, -1},    {u"nothere", u"hello", 0, -1},
      {u"no", u"hello", 0, -1},  {u"hellos", u"hello", 0, -1},
      {u"l", u"hello", 3, 3},    {u"l", u"hello", 4, -1},
      {u"lo", u"hello", 3, 3},   {u"lo", u"hello", 4, -1},
      {u"ab", u"aab", 0, 1},     {u"\U0001F600", u"x\U0001F600", 0, 1},
  };
  for (const auto& c : zpos) EXPECT_EQ(ZPos(c.sub, c.s, c.start), c.pos) << U8(c.sub) << " in " << U8(c.s);

  // Index 2 holds "L" followed by "l", so the first place where "lo" fits without case is 3.
  EXPECT_EQ(ZPos_IgnoreCase(u"LO", u"heLlo", 0), 3);
  // The flag before the start position switches case folding on: with true "LLO" is found at 2,
  // with false it is not found.
  EXPECT_EQ(ZPos(u"LLO", u"hello", true, 0), 2);
  EXPECT_EQ(ZPos(u"LLO", u"hello", false, 0), -1);
  EXPECT_TRUE(ZSubIsAtPos_IgnoreCase(u"AB", u"xab", 1));
  EXPECT_FALSE(ZSubIsAtPos_IgnoreCase(u"\u00C9", u"\u00E9", 0));  // only A-Z fold
  EXPECT_FALSE(ZSubIsAtPos_IgnoreCase(u"[", u"{", 0));  // "[" and "{" differ by 32 but are no letters

  // A match must begin at least n code units before the end. In "hihi" an "i" at 3 has one unit
  // left, so n = 1 gives 3 and n = 2 falls back to 1. Unlike the forward search, an empty search
  // text is never found here.
  const struct {
    const char16_t* sub;
    Int64 n;
    Int64 pos;
  } last[] = {{u"hi", 0, 2},          {u"i", 0, 3}, {u"no", 0, -1},
              {u"hi too big", 0, -1}, {u"", 0, -1}, {u"hi", 2, 2},
              {u"hi", 3, 0},          {u"i", 1, 3}, {u"i", 2, 1}};
  for (const auto& c : last) EXPECT_EQ(ZLastPos(c.sub, u"hihi", c.n), c.pos) << U8(c.sub) << " n=" << c.n;

  // Entry 4 is the position just past the end of "hihi", where neither text may match; reading
  // there must be refused, not attempted.
  const bool iAt[] = {false, true, false, true, false}, hiAt[] = {true, false, true, false, false};
  for (Int64 k = 0; k <= 4; ++k) {
    EXPECT_EQ(ZSubIsAtPos(u"i", u"hihi", k), iAt[k]) << k;
    EXPECT_EQ(ZSubIsAtPos(u"hi", u"hihi", k), hiAt[k]) << k;
    EXPECT_FALSE(ZSubIsAtPos(u"hihihi", u"hihi", k));
  }
  EXPECT_TRUE(ZAtStartOfSubstring(u"a, b", u", ", 1));
  EXPECT_FALSE(ZAtStartOfSubstring(u"a,b", u", ", 1));  // the whole separator must match
  EXPECT_EQ(ZHigh(u""), -1);
  EXPECT_EQ(ZHigh(u"abc"), 2);
  // The start value -5 shows that the call writes the position. A failed search leaves 0, which is
  // also a valid position, so the returned flag has to be checked before the position is used.
  Int64 p = -5;
  EXPECT_TRUE(SubStringExistsInString(u"abc", u"c", p));
  EXPECT_EQ(p, 2);
  EXPECT_FALSE(SubStringExistsInString(u"ab", u"abc", p));
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(StartsWith(u"abc", u"bc", 1));
  EXPECT_FALSE(StartsWith(u"abc", u"c", 3));  // just past the end never matches
}

TEST(Positions, CopiesAndClassicRoutines) {
  // The length is clipped to what remains, so 9 units from index 2 still give "llo". A start at or
  // past the end and a length of zero or less give an empty text.
  const struct {
    Int64 start, len;
    const char16_t* r;
  } zcopy[] = {{2, 3, u"llo"}, {2, 9, u"llo"}, {0, 3, u"hel"}, {7, 3, u""},
               {4, 1, u"o"},   {5, 1, u""},    {1, 0, u""},    {1, -2, u""}};
  for (const auto& c : zcopy) {
    EXPECT_EQ(ZCopy(u"hello", c.start, c.len), c.r) << c.start << "," << c.len;
    EXPECT_EQ(ZSubCopy(u"hello", c.start, c.len), c.r);
    // The one-based copy must agree with the zero-based one on each row once the start is shifted
    // by one.
    EXPECT_EQ(OCopy(u"hello", c.start + 1, c.len), c.r);
  }
  EXPECT_EQ(ZCopy(u"", 0, 3), u"");
  EXPECT_EQ(OPos(u"x", u"abc", 1), 0);
  // The one-based search reports a miss as 0, so an empty search text started at 2 can return 2
  // without ambiguity.
  EXPECT_EQ(OPos(u"", u"abc", 2), 2);
  EXPECT_EQ(OPos(u"c", u"abc", 1), 3);
  // The last "hi" is at zero-based 2, hence 3 here, even with a third argument far larger than the
  // text.
  EXPECT_EQ(OLastPos(u"hi", u"hihi", 99), 3);
  EXPECT_EQ(OHigh(u"abc"), 3);
  // This one does not clip: 5 units from position 2 would reach position 6 of a five-unit text,
  // and the result is empty instead of "ello". Start 0 is outside the one-based range and gives an
  // empty text too.
  EXPECT_EQ(MidStr(u"hello", 1, 5), u"hello");
  EXPECT_EQ(MidStr(u"hello", 2, 5), u"");
  EXPECT_EQ(MidStr(u"hello", 0, 2), u"");
  EXPECT_EQ(MidStr(u"hello", 2, 3), u"ell");
  EXPECT_EQ(RightStr(u"abc", 5), u"abc");
  EXPECT_EQ(RightStr(u"abc", 2), u"bc");
  EXPECT_EQ(LeftStr(u"abc", 0), u"");
  EXPECT_EQ(LeftStr(u"abc", 2), u"ab");
  // The first separator divides the text, and later ones stay in the second part. Without a
  // separator both routines return the whole text, so a caller can't tell a miss from the result
  // alone.
  EXPECT_EQ(ExtractStr(u"a=b=c", u"="), u"a");
  EXPECT_EQ(StrExtract(u"a=b=c", u"="), u"b=c");
  EXPECT_EQ(ExtractStr(u"abc", u"="), u"abc");
  EXPECT_EQ(StrExtract(u"abc", u"="), u"abc");
  // Positions are one-based here. An empty text counts as present even at 7, well past the end of
  // "abc", while "cd" at 3 fails because it would run over the end.
  EXPECT_TRUE(StringIsAt(u"abc", u"bc", 2));
  EXPECT_FALSE(StringIsAt(u"abc", u"bc", 0));
  EXPECT_FALSE(StringIsAt(u"abc", u"cd", 3));
  EXPECT_TRUE(StringIsAt(u"abc", u"", 7));
  UnicodeString s = u"hello world";
  EXPECT_TRUE(EditStringWithNewSubString(7, u"xxxxx", u"there", s));  // replaced text is not compared
  EXPECT_EQ(s, u"hello there");
  EXPECT_EQ(CountChar(u"a,b,,c", u','), 3);

  // The result is the number of the candidate that occurs first, or 0 if none does. An absent
  // candidate loses to a present one, and when both start at the same place the earlier argument
  // wins, as "ab" does over "a".
  const struct {
    const char16_t *s, *a, *b;
    Integer r;
  } first2[] = {{u"qwer<tyuiop>asdfg", u"<", u">", 1},
                {u"qwer>tyuiop<asdfg", u"<", u">", 2},
                {u"a b", u" ", u"\"", 1},
                {u"ab", u"x", u"y", 0},
                {u"ab", u"x", u"b", 2},
                {u"ab", u"ab", u"a", 1}};
  for (const auto& c : first2) EXPECT_EQ(PosFirst(c.s, c.a, c.b), c.r) << U8(c.s);
  EXPECT_EQ(PosFirst(u"x<y", u"<", u">", u"|"), 1);
  EXPECT_EQ(PosFirst(u"x|y>", u"<", u">", u"|"), 3);
  EXPECT_EQ(PosFirst(u"xy", u"<", u">", u"|"), 0);
}

TEST(Positions, PrefixSuffixAndFirstOf) {
  EXPECT_TRUE(StartsWith(u"Hello World", u"Hello"));
  EXPECT_FALSE(StartsWith(u"Hello World", u"hello"));
  EXPECT_TRUE(StartsWithCaseSensitive(u"abc", u""));
  EXPECT_TRUE(StartsWithNoCase(u"Hello", u"hEL"));
  EXPECT_FALSE(StartsWithNoCase(u"He", u"hel"));
  EXPECT_TRUE(EndsWithNoCase(u"a.MP3", u".mp3"));
  EXPECT_FALSE(EndsWithNoCase(u"3", u".mp3"));
  UnicodeString s = u"Hello World";
  // A match removes just the prefix, so the blank after "Hello" stays in front.
  EXPECT_TRUE(StartsWithThenSkip(s, u"Hello"));
  EXPECT_EQ(s, u" World");
  s = u"  x ";
  // A miss still changes the variable: the outer blanks of "  x " are gone although the result is
  // false.
  EXPECT_FALSE(StartsWithThenSkip(s, u"y"));
  EXPECT_EQ(s, u"x");

  TPosDetails d;
  // The nearest match decides, not the order of the list: "a" at 1 beats "b" at 2. The right part
  // starts after the match, while the from-match part includes it.
  ZFirstPos(d, u"cab", {u"b", u"a"}, false, 0);
  EXPECT_EQ(d.sFound, u"a");
  EXPECT_EQ(d.iPos, 1);
  EXPECT_EQ(d.sLeft, u"c");
  EXPECT_EQ(d.sFromMatch, u"ab");
  EXPECT_EQ(d.sRight, u"b");
  // On a miss all three text parts hold the whole searched text. Since the record still carries
  // the previous result, this also shows that each of the checked fields is rewritten.
  ZFirstPos(d, u"cab", {u"x", u"y"}, false, 0);
  EXPECT_EQ(d.sFound, u"");
  EXPECT_EQ(d.iPos, -1);
  EXPECT_EQ(d.sLeft, u"cab");
  EXPECT_EQ(d.sFromMatch, u"cab");
  EXPECT_EQ(d.sRight, u"cab");
  ZFirstPos(d, u"xAbab", {u"ab", u"A"}, true, 0);  // tie at 1: the earlier candidate wins
  // The found text has the candidate's spelling "ab", although the source reads "Ab" at that
  // place.
  EXPECT_EQ(d.sFound, u"ab");
  EXPECT_EQ(d.iPos, 1);
  // The searched text may be a field of the result itself.
  d.sLeft = u"k=v";
  // Writing the left part before the right part has been taken from the source would destroy the
  // "v" that is still needed.
  ZFirstPos(d, d.sLeft, {u"="}, false, 0);
  EXPECT_EQ(d.sRight, u"v");
  EXPECT_EQ(d.sLeft, u"k");
  OFirstPos(d, u"cab", {u"b"}, false, 1);
  EXPECT_EQ(d.iPos, 3);
  OFirstPos(d, u"cab", {u"z"}, false, 1);
  EXPECT_EQ(d.iPos, 0);

  // The commas fill 2 to 4 around the middle, 7 / 2 = 3, and the result is the start of that run.
  EXPECT_EQ(ZFindSplitMidpoint(u",", u"ab,,,cd", false), 2);
  EXPECT_EQ(ZFindSplitMidpoint(u",", u"a,bcdef", false), -1);  // none at or after the middle
  EXPECT_EQ(ZFindSplitMidpoint(u"", u"abc", false), -1);
  // The slow form also accepts a separator before the middle, as in "ab,cdefgh", where the only
  // comma is at 2. In "a,bcdef,g" the commas at 1 and 7 are equally far from 4, and the later one
  // is returned.
  EXPECT_EQ(ZFindSplitMidpoint_Slow(u",", u"a,bcdef,g", false), 7);
  EXPECT_EQ(ZFindSplitMidpoint_Slow(u",", u"ab,cdefgh", false), 2);
  EXPECT_EQ(ZFindSplitMidpoint_Slow(u",", u"abc", false), -1);
}

TEST(Split, SplitStringTable) {
  // On a miss the whole text goes to the side where the search began, left for a search from the
  // left and right for one from the right. An empty separator counts as found at the very start
  // from the left, but as not found from the right; the outputs are the same in both rows.
  const struct {
    const char16_t *src, *sep;
    bool fromRight;
    bool found;
    const char16_t *l, *r;
  } cases[] = {
      {u"stuff and things and stuff", u" and ", false, true, u"stuff", u"things and stuff"},
      {u"stuff and things and stuff", u" and ", true, true, u"stuff and things", u"stuff"},
      {u"abc", u"x", false, false, u"abc", u""},
      {u"abc", u"x", true, false, u"", u"abc"},
      {u"a=", u"=", false, true, u"a", u""},
      {u"=a", u"=", false, true, u"", u"a"},
      {u"x", u"", false, true, u"", u"x"},
      {u"x", u"", true, false, u"", u"x"},
  };
  for (const auto& c : cases) {
    // The filler text proves that both outputs are overwritten even when nothing is found.
    UnicodeString l = u"junk", r = u"junk";
    EXPECT_EQ(SplitString(c.src, c.sep, l, r, c.fromRight), c.found) << U8(c.src);
    EXPECT_EQ(l, c.l) << U8(c.src);
    EXPECT_EQ(r, c.r) << U8(c.src);
  }
  UnicodeString l, r;
  // The search starts at zero-based 2, past the "=" at 1, and finds the one at 3. The skipped part
  // still belongs to the left output.
  EXPECT_TRUE(SplitString(u"a=b=c", u"=", l, r, false, 2));
  EXPECT_EQ(l, u"a=b");
  EXPECT_EQ(r, u"c");

  // No-case split: same results on upper-case separators, outputs in the source's case.
  for (const auto& c : cases) {
    if (UnicodeStringView(c.sep).empty()) continue;
    UnicodeString up(c.sep);
    // Only ASCII letters are raised, so " and " becomes " AND " while "=" stays as it is.
    for (auto& ch : up)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<WideChar>(ch - 32);
    UnicodeString l2, r2;
    EXPECT_EQ(SplitStringNoCase(c.src, up, l2, r2, c.fromRight), c.found) << U8(c.src);
    EXPECT_EQ(l2, c.l);
    EXPECT_EQ(r2, c.r);
  }
  EXPECT_TRUE(SplitStringNoCase(u"Rock AND Roll", u" and ", l, r));
  EXPECT_EQ(l, u"Rock");
  EXPECT_EQ(r, u"Roll");
}

TEST(Split, OutputsMayAliasTheSource) {
  UnicodeString l, r;
  SplitString(u"stuff and things and stuff", u" and ", l, r);
  // The right output is also the source. Clearing or assigning it before both parts have been cut
  // out would lose "things and stuff".
  EXPECT_TRUE(SplitString(r, u" and ", l, r));
  EXPECT_EQ(l, u"things");
  EXPECT_EQ(r, u"stuff");

  SplitString(u"stuff and things and stuff", u" and ", l, r, true);
  EXPECT_TRUE(SplitString(l, u" and ", l, r, true));
  EXPECT_EQ(l, u"stuff");
  EXPECT_EQ(r, u"things");

  UnicodeString s = u"Key = Value";
  EXPECT_TRUE(SplitStringNoCase(s, u" = ", s, r));
  EXPECT_EQ(s, u"Key");
  EXPECT_EQ(r, u"Value");
  s = u"a<b>c";
  EXPECT_TRUE(SplitStringNoCaseEx(s, u"C", l, s, u"<", u">", false, u'\\'));
  EXPECT_EQ(l, u"a<b>");
  EXPECT_EQ(s, u"");
}

TEST(Split, QuoteAwareSearch) {
  const UnicodeString Q = u"\"";
  const struct {
    const char16_t *sub, *s;
    // Opening and closing strings alternate in this set. With pairs the result is zero-based and a
    // miss is -1; without pairs it is one-based and a miss is 0, except that an empty search text
    // gives -1 either way. So "c" in "ab<c>c" gives 5, but in "abc" gives 3.
    TSplitSet pairs;
    Integer pos;
  } posex[] = {
      {u"c", u"ab<c>c", {u"<", u">"}, 5},
      {u"c", u"abc", {}, 3},
      {u"z", u"abc", {}, 0},
      {u"z", u"abc", {u"<", u">"}, -1},
      {u"", u"abc", {}, -1},
      {u"", u"abc", {u"<", u">"}, -1},
      {u"abcd", u"abc", {u"<", u">"}, -1},
      {u",", u"\"a,b\",c", {Q, Q}, 5},
      {u"x", u"<<x>x>x", {u"<", u">"}, 6},              // different strings nest
      {u"x", u"a>x<x", {u"<", u">"}, -1},               // a closing string at depth 0 opens
      {u",", u"\\\",\"a,", {Q, Q}, 2},                  // an escaped quote does not open
      {u",", u"a\\\\\",\"", {Q, Q}, -1},                // an escaped backslash does not escape
      {u"x", u"[x]{x}x", {u"[", u"]", u"{", u"}"}, 6},  // several pairs
      {u"x", u"(x)x", {u"", u"", u"(", u")"}, 3},       // empty entries never match
  };
  for (const auto& c : posex) EXPECT_EQ(PosEx(c.sub, c.s, c.pairs, u'\\'), c.pos) << U8(c.s);

  // Unlike the forward search, these rows stay one-based with pairs as well: the comma outside the
  // quotes is at index 1 and reported as 2. An empty search text and a miss both give 0.
  const struct {
    const char16_t *sub, *s;
    TSplitSet pairs;
    Integer pos;
  } lastpos[] = {
      {u",", u"a,\"b,c\"", {Q, Q}, 2}, {u",", u"a,b,c", {}, 4},       {u"", u"abc", {}, 0},
      {u"x", u"abc", {Q, Q}, 0},       {u",", u"a,b,c", {u"", Q}, 4},
  };
  for (const auto& c : lastpos) EXPECT_EQ(LastPosEx(c.sub, c.s, c.pairs, u'\\'), c.pos) << U8(c.s);

  UnicodeString f;
  Int64 p = 0;
  EXPECT_TRUE(BestPos({u"x", u"b"}, u"abc", f, p, {}, false));
  EXPECT_EQ(f, u"b");
  EXPECT_EQ(p, 2);  // one-based without pairs
  // A miss is -1 here even without pairs, where hits are one-based.
  EXPECT_FALSE(BestPos({u"x"}, u"abc", f, p, {}, false));
  EXPECT_EQ(p, -1);
  // The comma at 2 lies between the brackets and is passed over, so the semicolon at 5 is the
  // first candidate that counts.
  EXPECT_TRUE(BestPos({u";", u","}, u"<a,b>;c,d", f, p, {u"<", u">"}, false));
  EXPECT_EQ(f, u";");
  EXPECT_EQ(p, 5);  // zero-based with pairs
  // Searching from the right, the semicolon at zero-based 5 is the last candidate and is reported
  // as 6.
  EXPECT_TRUE(BestPos({u";", u","}, u"a;b,c;d", f, p, {}, true));
  EXPECT_EQ(f, u";");
  EXPECT_EQ(p, 6);

  UnicodeString l, r;
  EXPECT_TRUE(SplitStringNoCaseEx(u"ab<x c>d cx", u" c", l, r, u"<", u">", false, u'\\'));
  EXPECT_EQ(l, u"ab<x c>d");
  EXPECT_EQ(r, u"x");
  EXPECT_TRUE(SplitStringNoCaseEx(u"a \"b c\" c d", u" C ", l, r, TSplitSet{Q, Q}, false));
  EXPECT_EQ(l, u"a \"b c\"");
  EXPECT_EQ(r, u"d");
  // From the right the first comma met is inside the quotes, so the split falls on the one at
  // index 1.
  EXPECT_TRUE(SplitStringNoCaseEx(u"a,\"b,c\"", u",", l, r, u"\"", u"\"", true, u'\\'));
  EXPECT_EQ(l, u"a");
  EXPECT_EQ(r, u"\"b,c\"");
  EXPECT_FALSE(SplitStringNoCaseEx(u"<a,b>", u",", l, r, u"<", u">", false, u'\\'));
  EXPECT_EQ(l, u"<a,b>");
  EXPECT_EQ(r, u"");

  // The last flag chooses which side keeps the separator, right for true and left for false. It is
  // kept as the argument spells it, "-b", not as the source does, "-B".
  EXPECT_TRUE(SplitStringNoCaseExKeepSplit(u"a-B", u"-b", l, r, u"", u"", false, true));
  EXPECT_EQ(l, u"a");
  EXPECT_EQ(r, u"-b");
  EXPECT_TRUE(SplitStringNoCaseExKeepSplit(u"a-Bc", u"-b", l, r, TSplitSet{}, false, false));
  EXPECT_EQ(l, u"a-b");
  EXPECT_EQ(r, u"c");

  UnicodeString found = u"old";
  // The colon at 1 comes before the equals sign at 3 and wins although it is listed second.
  EXPECT_TRUE(SplitString(u"k:v=w", {u"=", u":"}, l, r, found, {}));
  EXPECT_EQ(found, u":");
  EXPECT_EQ(l, u"k");
  EXPECT_EQ(r, u"v=w");
  l = u"keep";
  // On a miss this overload empties the found separator but leaves the left output alone, whereas
  // the single-separator form overwrites it.
  EXPECT_FALSE(SplitString(u"kv", {u"=", u":"}, l, r, found, {}));
  EXPECT_EQ(found, u"");
  EXPECT_EQ(l, u"keep");
}

TEST(Split, Crops) {
  UnicodeString r = u"untouched";
  // The left-to-right form takes the first opening mark and the first closing mark after it.
  EXPECT_TRUE(CropStringLR(u"x[a]y[b]", u"[", u"]", r));
  EXPECT_EQ(r, u"a");
  // Here the last opening mark, at 2, and the closing mark nearest after it, at 4, enclose "b".
  EXPECT_TRUE(CropStringRL(u"[a[b]c]", u"[", u"]", r));
  EXPECT_EQ(r, u"b");
  EXPECT_TRUE(CropString(u"<<a>>", u"<", u">", r));
  EXPECT_EQ(r, u"<a");
  EXPECT_TRUE(CropStringLR(u"<B>bold</b>", u"<b>", u"</B>", r));
  EXPECT_EQ(r, u"bold");
  r = u"untouched";
  // A missing closing or opening mark makes these two forms fail without touching the output.
  EXPECT_FALSE(CropStringLR(u"x[a", u"[", u"]", r));
  EXPECT_FALSE(CropStringRL(u"x]a", u"[", u"]", r));
  EXPECT_EQ(r, u"untouched");
  // With no marks at all this form still reports success and empties the output, so its result
  // does not say whether marks were found.
  EXPECT_TRUE(CropString(u"nothing", u"[", u"]", r));
  EXPECT_EQ(r, u"");
}

}  // namespace
}  // namespace zp
