#include <gtest/gtest.h>

#include "foundation/strings/string_parse.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

using Items = std::vector<UnicodeString>;

Items ItemsOf(const TStrings* sl) {
  Items r;
  for (NativeInt i = 0; i < sl->GetCount(); ++i) r.push_back(sl->GetStrings(i));
  return r;
}

Items ItemsOf(const IPtr<IHolder<TStringList>>& h) {
  return ItemsOf(h->o());
}

Items Owned(TStringList* sl) {
  TOwned<TStringList> o(sl);
  return ItemsOf(o.get());
}

TEST(Parse, ParseStringBySeparator) {
  const struct {
    const char16_t *s, *sep;
    Items items;
  } cases[] = {
      {u"a,b", u",", {u"a", u"b"}},
      {u"a,", u",", {u"a", u""}},
      {u",a", u",", {u"", u"a"}},
      {u",", u",", {u"", u""}},
      {u"", u",", {}},
      {u"a,,b", u",", {u"a", u"", u"b"}},
      {u"a--b--", u"--", {u"a", u"b", u""}},
      {u"", u"--", {u""}},
      {u"--", u"--", {u"", u""}},
      {u"a---b", u"--", {u"a", u"-b"}},
      {u"abc", u"", {u"abc"}},
      {u"\U0001F600,\U0001F601", u",", {u"\U0001F600", u"\U0001F601"}},
  };
  TOwned<TStringList> list(New<TStringList>());
  for (const auto& c : cases) {
    list->Add(u"stale");
    ParseString(c.s, c.sep, list.get());
    EXPECT_EQ(ItemsOf(list.get()), c.items) << U8(c.s) << " / " << U8(c.sep);
    EXPECT_EQ(ItemsOf(ParseStringH(c.s, c.sep)), c.items);
    EXPECT_EQ(Owned(ParseString(c.s, c.sep)), c.items);
    if (UnicodeStringView(c.sep).size() == 1) {
      EXPECT_EQ(ItemsOf(ParseStringH(c.s, c.sep[0])), c.items);
    }
  }
  // 1,000 separators give 1,001 pieces in order.
  UnicodeString big;
  for (int i = 0; i <= 1000; ++i)
    big += (i ? u"," : u"") + UnicodeString(i % 7 == 0 ? u"" : u"p") +
           (i % 7 ? UTF8ToString(std::to_string(i)) : u"");
  auto h = ParseStringH(big, u',');
  ASSERT_EQ(h->o()->GetCount(), 1001);
  for (int i = 0; i <= 1000; ++i)
    ASSERT_EQ(h->o()->Item(i), i % 7 ? u"p" + UTF8ToString(std::to_string(i)) : u"") << i;
  auto empties = ParseStringH(UnicodeString(1000, u','), u',');
  EXPECT_EQ(empties->o()->GetCount(), 1001);
  EXPECT_EQ(ParseStringH(UnicodeString(1000, u';'), u";;")->o()->GetCount(), 501);
  // The list may hold the very text being parsed.
  list->Clear();
  list->Add(u"x,y");
  ParseString(list->Item(0), u',', list.get());
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"x", u"y"}));
}

TEST(Parse, TrimmedAndNumericParsers) {
  TOwned<TStringList> list(New<TStringList>());
  ParseString2(u" a ;; b ;", u";", list.get());
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"a", u"b"}));
  ParseString2(u"a; ", u";", list.get());
  EXPECT_EQ(ItemsOf(list.get()),
            (Items{u"a", u""}));  // a non-empty last rest is added even when trimmed empty
  ParseString2(u"", u";", list.get());
  EXPECT_EQ(ItemsOf(list.get()), Items{});

  list->Clear();
  list->Add(u"kept");
  ParseNumericStringWithRanges(u"1-3, 5,7 - 8", u",", list.get());
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"kept", u"1", u"2", u"3", u"5", u"7", u"8"}));
  list->Clear();
  ParseNumericRange(u"5-3", u"-", list.get());
  EXPECT_EQ(list->GetCount(), 0);
  ParseNumericRange(u" 9 - 11 ", u"-", list.get());
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"9", u"10", u"11"}));

  const char16_t* bad[] = {u"x-3", u"3-", u"1-2-3", u"-5"};
  for (auto b : bad) EXPECT_THROW(ParseNumericRange(b, u"-", list.get()), EConvertError) << U8(b);
  // A hostile range is refused before anything is added.
  list->Clear();
  try {
    ParseNumericStringWithRanges(u"4, 1-999999999", u",", list.get());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find(u"1000000"), UnicodeString::npos);
  }
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"4"}));
  ParseNumericRange(u"1-1000000", u"-", list.get());  // exactly at the limit
  EXPECT_EQ(list->GetCount(), 1000001);

  list->Clear();
  list->Add(u"kept");
  CrackDelimitedString(u"a||b|", u'|', list.get());
  EXPECT_EQ(ItemsOf(list.get()), (Items{u"kept", u"a", u"", u"b", u""}));
  CrackDelimitedString(u"", u'|', list.get());
  EXPECT_EQ(list->GetCount(), 5);
}

TEST(Parse, QuoteAwareParsers) {
  const struct {
    const char16_t* s;
    Items items;
  } cases[] = {
      {u"a,\"b,c\",d", {u"a", u"\"b,c\"", u"d"}},
      {u"\"a\\\"b\",c", {u"\"a\"b\"", u"c"}},
      {u"a,b,", {u"a", u"b"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"", {}},
      {u"\"x\"y,z", {u"\"x\"y", u"z"}},  // after the closing quote the rest belongs to the piece
      {u"a\\,b", {u"a\\", u"b"}},        // the escape only works inside quotes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Owned(ParseStringNotIn(c.s, u',', u'"', u'\\')), c.items) << U8(c.s);
    EXPECT_EQ(ItemsOf(ParseStringNotInH(c.s, u',', u'"', u'\\')), c.items);
  }
  EXPECT_EQ(Owned(SplitStringIntoStringList(u"What is going on \"you there\"", u' ')),
            (Items{u"What", u"is", u"going", u"on", u"\"you there\""}));
  EXPECT_EQ(Owned(SplitStringIntoStringList_BAD(u"a \"b c\" d", u' ', u'"')), (Items{u"a", u"b c", u"d"}));
}

TEST(Parse, LineSplittersAndTrustyText) {
  const struct {
    const char16_t *s, *delim;
  } detect[] = {{u"a\r\nb", u"\r\n"}, {u"a\nb", u"\n"},    {u"a\rb", u"\r"},
                {u"ab", u"\r"},       {u"a\nb\rc", u"\n"}, {u"a\rb\r\nc", u"\r"}};
  for (const auto& d : detect) EXPECT_EQ(DetectNewLineDelimiter(d.s), d.delim) << U8(d.s);

  const struct {
    const char16_t *s, *delim;
    Items items;
  } quick[] = {
      {u"a\r\nb\r\nc", u"\r", {u"a", u"b", u"c"}},
      {u"", u"\r", {u""}},
      {u"a\r", u"\r", {u"a", u""}},
      {u"\r\n\r\n", u"\r", {u"", u"", u""}},
      {u"a\nb", u"\r", {u"a\nb"}},
      {u"one::two::::three", u"::", {u"one", u"two", u"", u"three"}},
  };
  for (const auto& q : quick) EXPECT_EQ(Owned(ParseString_Quick(q.s, q.delim)), q.items) << U8(q.s);
  EXPECT_EQ(Owned(StringToStringList(u"a\r\nb\r\nc")), (Items{u"a", u"b", u"c"}));
  EXPECT_EQ(ItemsOf(StringToStringListH_Quick(u"x\ny\n")), (Items{u"x", u"y", u""}));

  // Many lines, cut by halving passes wherever they fall, come out in order and without LF.
  UnicodeString text;
  Items expect;
  for (int i = 0; i < 777; ++i) {
    UnicodeString line = UTF8ToString(std::string(static_cast<size_t>(i % 13), 'a') + std::to_string(i));
    expect.push_back(line);
    text += line + (i == 776 ? u"" : u"\r\n");
  }
  EXPECT_EQ(Owned(StringToStringList(text)), expect);

  // The two TrustyText forms differ only in the last line.
  TOwned<TStringList> sl(New<TStringList>());
  SetTrustyText(sl.get(), u"a\r\nb\rc\n");
  EXPECT_EQ(ItemsOf(sl.get()), (Items{u"a", u"b", u"c", u""}));
  TStrings* asStrings = sl.get();
  SetTrustyText(asStrings, u"a\r\nb\rc\n");
  EXPECT_EQ(ItemsOf(sl.get()), (Items{u"a", u"b", u"c"}));
  SetTrustyText(asStrings, u"\n\nx");
  EXPECT_EQ(ItemsOf(sl.get()), (Items{u"", u"", u"x"}));
  EXPECT_EQ(GetTrustyText(sl.get()), u"\n\nx\n");
  EXPECT_EQ(ItemsOf(StringToStringListH(u"p\r\nq\n")), (Items{u"p", u"q", u""}));
  EXPECT_EQ(ItemsOf(StringArrayToStringListH({u"1", u"", u"3"})), (Items{u"1", u"", u"3"}));
}

TEST(Parse, ExtractionAndJoining) {
  Int64 p = 0;
  UnicodeString x;
  const UnicodeString s = u"a--execute--b";
  EXPECT_TRUE(ZExtractDelimitedString(s, u"--execute--", p, x));
  EXPECT_EQ(x, u"a");
  EXPECT_EQ(p, 12);
  EXPECT_TRUE(ZExtractDelimitedString(s, u"--execute--", p, x));
  EXPECT_EQ(x, u"b");
  EXPECT_EQ(p, 13);
  EXPECT_FALSE(ZExtractDelimitedString(s, u"--execute--", p, x));
  EXPECT_EQ(x, u"");

  TOwned<TStringList> sl(New<TStringList>());
  for (auto v : {u"a", u"", u"b"}) sl->Add(v);
  EXPECT_EQ(UnParseString(sl.get()), u"a,,b");
  sl->Clear();
  EXPECT_EQ(UnParseString(sl.get()), u"");
  EXPECT_EQ(UnParseString(nullptr), u"");
  for (auto v : {u"a", u"b", u"c"}) sl->Add(v);
  const struct {
    bool even;
    Int64 start, len;
    const char16_t* r;
  } joins[] = {{true, 0, -1, u"a;c"}, {false, 1, 1, u"b"}, {false, 1, 10, u"b;c"}, {false, 3, -1, u""},
               {false, -1, -1, u""},  {true, 1, 1, u""},   {true, 1, 2, u"c"},     {false, 0, 0, u""}};
  for (const auto& j : joins)
    EXPECT_EQ(UnParseString(u";", sl.get(), j.even, false, false, j.start, j.len), j.r);
  sl->Clear();
  for (int i = 0; i < 1000; ++i) sl->Add(UTF8ToString(std::to_string(i)));
  EXPECT_EQ(UnParseString(u", ", sl.get(), false, false, true), UnParseString(u", ", sl.get()));

  EXPECT_EQ(IsolateDelimited(u"a,b,c,dd,e,fgh", 4, 11), u"e,fgh");
  EXPECT_EQ(IsolateDelimited(u"a,b,c,dd,e,fgh", 11, 4), u"e,fgh");
  EXPECT_EQ(IsolateDelimited(u"a,b,c,dd,e,fgh", 1, 2), u"b,c");
  EXPECT_EQ(IsolateDelimited(u"a::b::c", 1, 1, u"::"), u"b");
  try {
    IsolateDelimited(u"a,b", 5, 6);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (0)");
  }

  EXPECT_EQ(ItemsOf(CascadeIntoCharGroups(u"abcd", 2)), (Items{u"ab", u"bc", u"cd"}));
  EXPECT_EQ(ItemsOf(CascadeIntoCharGroups(u"abcd", 4)), (Items{u"abcd"}));
  EXPECT_EQ(ItemsOf(CascadeIntoCharGroups(u"abcd", 5)), Items{});
  EXPECT_EQ(ItemsOf(CascadeIntoCharGroups(u"a\U0001F600b", 2)), (Items{u"a\U0001F600", u"\U0001F600b"}));
  EXPECT_EQ(ItemsOf(CascadeIntoCharGroups(u"\U0001F600", 2)), Items{});
  EXPECT_EQ(FindZeroEnd(UnicodeString(u"ab\0cd", 5)), u"ab");
  EXPECT_EQ(FindZeroEnd(u"abc"), u"abc");
}

TEST(Parse, SplitIntoTweets) {
  TOwned<TStringList> sl(New<TStringList>());
  UnicodeString line;
  for (int i = 0; i < 100; ++i) line += (i ? u" " : u"") + UnicodeString(u"abcdefghi");
  sl->Add(line);
  auto tweets = SplitIntoTweets(sl.get());
  UnicodeString joined;
  for (NativeInt i = 0; i < tweets->o()->GetCount(); ++i) {
    EXPECT_LE(tweets->o()->Item(i).size(), 170u);
    joined += (i ? u" " : u"") + tweets->o()->Item(i);
  }
  EXPECT_EQ(joined, line);  // no word lost, none reordered
  EXPECT_EQ(tweets->o()->GetCount(), 6);

  sl->Clear();
  sl->Add(u"One. Two.");
  EXPECT_EQ(ItemsOf(SplitIntoTweets(sl.get())), (Items{u"One. Two."}));
  sl->Clear();
  sl->Add(u"Short line.");
  sl->Add(u"Next line");  // the end of a line may join the previous piece
  sl->Add(UnicodeString(200, u'x'));
  sl->Add(u"   ");
  EXPECT_EQ(ItemsOf(SplitIntoTweets(sl.get())), (Items{u"Short line. Next line", UnicodeString(200, u'x')}));
}

TEST(Parse, AppendWithDelimiter) {
  EXPECT_EQ(AOR(u"", u", ", u"b"), u"b");
  EXPECT_EQ(AOR(u"a", u", ", u""), u"a");
  EXPECT_EQ(AOR(u"a", u", ", u"b"), u"a, b");
  EXPECT_EQ(AORifSet(u"a", u", ", u"b"), u"a, b");
  EXPECT_EQ(AppendOrReplace(u"", u"-", u"", true), u"");
  EXPECT_EQ(DIfV(u", ", u""), u"");
  EXPECT_EQ(DelimitIfValue(u", ", u"x"), u", x");
  EXPECT_EQ(DelimitIfNotEmpty(u"comma should follow", u","), u"comma should follow,");
  EXPECT_EQ(DelimitIfNotEmpty(u"", u","), u"");
}

}  // namespace
}  // namespace zp
