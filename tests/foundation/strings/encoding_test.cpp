#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "foundation/strings/encoding.h"

namespace zp {
namespace {

struct TextCase {
  UnicodeString in, out;
};

TEST(Encoding, QuoteAndUnquote) {
  EXPECT_EQ(Quote(u"\"x", u"'"), u"\"x");
  EXPECT_EQ(Quote(u"", u"'"), u"''");
  EXPECT_EQ(Quote(u"ab"), u"\"ab\"");
  EXPECT_EQ(CommaQuote(u"x"), u",\"x\"");
  const struct {
    UnicodeString s, q, out;
  } cases[] = {
      {u"\"abc", u"\"", u"ab"}, {u"\"", u"\"", u""}, {u"abc\"", u"\"", u"abc\""},
      {u"{a}", u"{", u"a"},     {u"xyz", u"", u"y"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unquote(c.s, c.q), c.out);
}

TEST(Encoding, SplitQuoteAndJSONValues) {
  UnicodeString before, after = u"untouched", between;
  EXPECT_FALSE(SplitQuote(u"no quotes", u"\"", before, after, between));
  EXPECT_EQ(before, u"no quotes");
  EXPECT_EQ(between, u"");
  EXPECT_EQ(after, u"untouched");
  EXPECT_TRUE(SplitQuote(u"say \"hi\" now", u"\"", before, after, between));
  EXPECT_EQ(before, u"say ");
  EXPECT_EQ(between, u"hi");
  EXPECT_EQ(after, u" now");
  EXPECT_FALSE(SplitQuote(u"a\"open", u"\"", before, after, between));
  EXPECT_EQ(between, u"open");
  EXPECT_EQ(after, u"");

  EXPECT_EQ(VArtoJSONStorage(Variant::Null()), u"NULL");
  EXPECT_EQ(VArtoJSONStorage(Variant(true)), u"1");
  EXPECT_EQ(VArtoJSONStorage(Variant(false)), u"0");
  EXPECT_EQ(VArtoJSONStorage(Variant(Int64(42))), u"42");
  EXPECT_EQ(VArtoJSONStorage(Variant(UnicodeString(u"a\"b"))), u"\"a\\\"b\"");
  EXPECT_EQ(VArtoJSONStorage(Variant()), u"");
}

TEST(Encoding, MultiQuotedParsing) {
  auto h = ParseStringMultiQuotedH(u"a,\"b,c\",'d,e'", false, u",");
  TStringList* l = h->GetHolding();
  ASSERT_EQ(l->GetCount(), 3);
  EXPECT_EQ(l->GetStrings(1), u"\"b,c\"");
  EXPECT_EQ(l->GetStrings(2), u"'d,e'");
  auto t = ParseStringMultiQuotedH(u" a , \"b,c\" ,'d,e'", true, u",");
  EXPECT_EQ(t->GetHolding()->GetStrings(0), u"a");
  EXPECT_EQ(t->GetHolding()->GetStrings(1), u"b,c");
  EXPECT_EQ(t->GetHolding()->GetStrings(2), u"d,e");
  auto e = ParseStringMultiQuotedH(u"a,,b,", false, u",");
  ASSERT_EQ(e->GetHolding()->GetCount(), 3);
  EXPECT_EQ(e->GetHolding()->GetStrings(1), u"");
  TOwned<TStringList> q(New<TStringList>());
  q->Add(u"x");
  q->Add(u"\"y\"");
  Quote(q.get());
  EXPECT_EQ(q->GetStrings(0), u"\"x\"");
  EXPECT_EQ(q->GetStrings(1), u"\"y\"");
}

TEST(Encoding, JSONAndSQLEscapes) {
  const TextCase js[] = {{u"\u00E9", u"\\u00E9"},  {u"\t", u"\\t"},
                         {u"\x7F", u"\x7F"},       {u"a/b", u"a\\/b"},
                         {u"q\"\\", u"q\\\"\\\\"}, {u"\U0001F600", u"\\uD83D\\uDE00"},
                         {u"\x01", u"\\u0001"}};
  for (const auto& c : js) EXPECT_EQ(JSEscape(c.in), c.out);
  EXPECT_EQ(SQLEscape(u"a\r\nb\rc\nd"), u"a\\nb\\nc\\nd");
  EXPECT_EQ(SQLEscape(u"it's \"x\" \\ \t"), u"it''s \\\"x\\\" \\\\ \\t");
  EXPECT_EQ(SQLUnescape(u"a\\nb"), u"a\r\nb");
}

TEST(Encoding, UrlAndFileNames) {
  EXPECT_EQ(UrlEncode(u"a b/\u00E9"), "a%20b%2F%C3%A9");
  EXPECT_EQ(UrlEncode(u"AZaz09!'()*-._~"), "AZaz09!'()*-._~");
  EXPECT_EQ(FileNameEncode(u"AC/DC: live?"), u"AC%2FDC%3A%20live%3F");
}

TEST(Encoding, HTMLReferences) {
  const TextCase decode[] = {
      {u"AT&T", u"AT&T"},
      {u"&FOO;", u"&foo;"},
      {u"&#x41;&#65;", u"AA"},
      {u"&#128512;", u"\U0001F600"},
      {u"&copy;", u"\u00A9"},
      {u"a&nbsp;b", u"a b"},
      {u"&#zz;", u"&#zz;"},
      {u"&amp;lt;", u"&lt;"},
      {u"&abcdefghijklmnopq;", u"&abcdefghijklmnopq;"},  // ';' 18 characters after '&'
      {u"&abcdefghijklmnop;", u"&abcdefghijklmnop;"},    // 16-character unknown name, lower-cased
      {u"&#1114112;", u"&#1114112;"},                    // above U+10FFFF: copied unchanged
      {u"&#-5;", u"&#-5;"},
      {u"&#99999999999;", u"&#99999999999;"},
  };
  for (const auto& c : decode) EXPECT_EQ(HTMLDecode(c.in), c.out);
  const TextCase amp[] = {{u"[[[", u"&#091;&#091;["},    {u"\n", u"&#010;"},
                          {u"\U0001F600", u"&#128512;"}, {u"a-b&c", u"a&#045;b&#038;c"},
                          {u"\u00E9", u"&#233;"},        {u"x\\]^_`", u"x\\]^_`"}};
  for (const auto& c : amp) EXPECT_EQ(AmpEncode(c.in), c.out);
  EXPECT_EQ(UnicodeToHTML(u"a b<\u00E9"), u"a&nbsp;b&lt;&#xE9;");
  EXPECT_EQ(UnicodeToHTML(u"\U0001F600"), u"&#xD83D;&#xDE00;");
  EXPECT_EQ(ReplaceXMLCharacters(u"a&b"), u"a&amp;b");
  EXPECT_EQ(ReplaceXMLCharacters(u"\u00A9\u00A0<'/|"), u"&#169; &#60;&#39;&#47;&#124;");
}

TEST(Encoding, HexForms) {
  EXPECT_EQ(StringTohex(u"abcdefg"), u"61626364656667");
  EXPECT_EQ(HextoString(u"61626364656667"), u"abcdefg");
  EXPECT_EQ(HextoString(u"616"), u"a");
  EXPECT_EQ(HextoString(u"c3A9"), u"\u00E9");
  EXPECT_THROW(HextoString(u"6G"), EConvertError);
  EXPECT_EQ(HexEncode(u"A\nB"), u"A  __ \r\n41 0A \r\nB  \r\n42 \r\n");
  EXPECT_EQ(HexEncode(u""), u"\r\n\r\n");
  EXPECT_EQ(HexEncode(u"\u0100"), u"__ \r\n100 \r\n");
}

TEST(Encoding, BackquotesScramblersAndHash) {
  EXPECT_EQ(cEnc(u"a`b"), u"a``b");
  EXPECT_EQ(CleanInjection(u"[[[\""), u"`[``[``[`%22");
  EXPECT_EQ(UnCleanInjection(CleanInjection(u"x[[[\"y")), u"x[[[\"y");
  EXPECT_EQ(GetUnescapedLength(u"ab`c1`cd"), 4);
  EXPECT_EQ(GetUnescapedLength(u"\u00E9`cF`"), 2);  // counted in UTF-8 bytes
  EXPECT_EQ(RichEsc(u"abc"), u"abc");
  EXPECT_EQ(RichEsc(u"n\u00E9"), u"n?");
  const UnicodeString s = u"secret \u00E9\U0001F600";
  EXPECT_NE(SimpleOb(s), s);
  EXPECT_NE(SimpleOb(s), DifferentOb(s));
  EXPECT_EQ(SimpleOb(SimpleOb(s)), s);
  EXPECT_EQ(DifferentOb(DifferentOb(s)), s);
  EXPECT_EQ(Scramble(s), s);
  EXPECT_EQ(Unscramble(s), s);
  EXPECT_EQ(HashOf(u""), u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(HashOf(u"abc"), u"900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace zp
