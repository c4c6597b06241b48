#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "foundation/strings/html_url.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

TEST(HtmlUrl, RemovalRoutines) {
  EXPECT_EQ(QuickStyleRemoval(u"a<style>x</style>b"), u"a b");
  EXPECT_EQ(QuickStyleRemoval(u"a<STYLE>x</STYLE>b"), u"a ");
  EXPECT_EQ(QuickStyleRemoval(u"1<style>x</style>2<Style>y</style>3"), u"1 2 3");
  EXPECT_EQ(QuickStyleRemoval(u"plain"), u"plain");

  EXPECT_EQ(RemoveTagContent(u"a<script>x</script>b", u"<script", u"</script>"), u"ab");
  EXPECT_EQ(RemoveTagContent(u"a<SCRIPT>x</Script>b<script>y</script>c", u"<script", u"</script>"), u"abc");
  EXPECT_EQ(RemoveTagContent(u"a<script>x", u"<script", u"</script>"), u"a>x");
  // An end tag only before the start tag does not count.
  EXPECT_EQ(RemoveTagContent(u"</script>a<script>x", u"<script", u"</script>"), u"</script>a>x");
  EXPECT_EQ(RemoveTagContent(u"abc", u"", u"x"), u"abc");

  EXPECT_EQ(RemoveComments(u"a<!--x-->b"), u"ab");
  EXPECT_EQ(RemoveComments(u"a<!--x"), u"ax");
  EXPECT_EQ(RemoveComments(u"a<!--1-->b<!--2-->c"), u"abc");
  EXPECT_EQ(RemoveComments(u"-->a<!--x"), u"-->ax");

  EXPECT_EQ(StripHTMLTags(u"<b>bold</b> > x"), u"bold  x");
  EXPECT_EQ(StripHTMLTags(u"a<unclosed"), u"a");
}

// The removals as their plain definition reads: find the first start marker in the whole text, the
// first end marker at or after it, cut, and search the shortened text again.
UnicodeString CutRepeatedly(UnicodeStringView text, UnicodeStringView start, UnicodeStringView end,
                            bool startAnyCase, bool endAnyCase, bool style) {
  UnicodeString t(text);
  const auto fold = [](UnicodeStringView s, bool anyCase) {
    return anyCase ? LowerCase(s) : UnicodeString(s);
  };
  for (;;) {
    const size_t p = fold(t, startAnyCase).find(fold(start, startAnyCase));
    if (p == UnicodeString::npos) return t;
    const size_t e = end.empty() ? UnicodeString::npos : fold(t, endAnyCase).find(fold(end, endAnyCase), p);
    if (e != UnicodeString::npos && e > p)
      t = t.substr(0, p) + (style ? u" " : u"") + t.substr(e + end.size());
    else if (style)
      return t.substr(0, p) + u" ";
    else
      t.erase(p, start.size());
  }
}

TEST(HtmlUrl, RemovalsMatchTheirDefinitionInOnePass) {
  // A comment whose end marker also stands before it is still removed; cuts that join the halves of a
  // new marker remove that one too.
  struct {
    const char16_t *In, *Out;
  } comments[] = {{u"-->a<!--x-->b", u"-->ab"},
                  {u"<!-<!--x-->-y-->z", u"z"},
                  {u"<!-->after", u"after"},
                  {u"<!--->after", u"after"},
                  {u"a<!--<!--x-->b", u"ab"}};
  for (const auto& c : comments) EXPECT_EQ(RemoveComments(c.In), c.Out) << StringToUTF8(c.In);
  EXPECT_EQ(RemoveTagContent(u"</script>a<script>x</script>b", u"<script", u"</script>"), u"</script>ab");

  // Random texts over the markers' own characters, against the definition.
  struct TRemoval {
    const char16_t *Start, *End;
    std::function<UnicodeString(UnicodeStringView)> Run;
    bool StartAnyCase, EndAnyCase, Style;
  } removals[] = {
      {u"<!--", u"-->", [](UnicodeStringView s) { return RemoveComments(s); }, false, false, false},
      {u"<style", u"/style>", [](UnicodeStringView s) { return QuickStyleRemoval(s); }, true, false, true},
      {u"<b", u"b>", [](UnicodeStringView s) { return RemoveTagContent(s, u"<b", u"b>"); }, true, true,
       false},
      {u"<ab", u"b", [](UnicodeStringView s) { return RemoveTagContent(s, u"<ab", u"b"); }, true, true,
       false},
      {u"aa", u"aa", [](UnicodeStringView s) { return RemoveTagContent(s, u"aa", u"aa"); }, true, true,
       false},
      {u"<x", u"", [](UnicodeStringView s) { return RemoveTagContent(s, u"<x", u""); }, true, true, false},
  };
  const UnicodeString alphabet = u"<!->/styleSTYLEabBx";
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (const TRemoval& r : removals) {
    for (int round = 0; round < 3000; ++round) {
      UnicodeString text;
      const size_t length = next() % 24;
      for (size_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
      ASSERT_EQ(r.Run(text), CutRepeatedly(text, r.Start, r.End, r.StartAnyCase, r.EndAnyCase, r.Style))
          << StringToUTF8(r.Start) << " in " << StringToUTF8(text);
    }
  }

  // Texts that took seconds to minutes when every cut copied the whole text.
  UnicodeString comments20k, styles;
  for (int i = 0; i < 5000; ++i) comments20k += u"<!--";
  EXPECT_EQ(RemoveComments(comments20k), u"");
  for (int i = 0; i < 10000; ++i) styles += u"<style/style>";
  EXPECT_EQ(QuickStyleRemoval(styles), UnicodeString(10000, u' '));
  EXPECT_EQ(RemoveTagContent(styles, u"<style", u"/style>"), u"");
}

TEST(HtmlUrl, ExtractAttr) {
  const struct {
    const char16_t* tag;
    const char16_t* attr;
    const char16_t* value;
  } cases[] = {
      {u" href='a&amp;b' class=x", u"HREF", u"a&b"},
      {u" checked class=x", u"checked", u""},
      {u" a=1 b=2/>", u"b", u"2"},
      {u" a=1 b=2/>", u"c", u""},
      {u" a=1 b=2/>", u"a", u"1"},
      {u"title=\"x y\" id=z>", u"id", u"z"},
      {u"title=\"x y\" id=z>", u"title", u"x y"},
      {u" data-x = \"&#x41;&#66;&lt;\"", u"data-x", u"AB<"},
      {u" v=\"&#1114112;&#-5;&foo;\"", u"v", u"&#1114112;&#-5;&foo;"},
      {u" v=\"&#128512;\"", u"v", u"\U0001F600"},
      {u" v=\"unterminated", u"v", u"unterminated"},
      {u" v=", u"v", u""},
      {u" \"stray\" <odd v=ok", u"v", u"ok"},
      {u"", u"v", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractAttr(c.tag, c.attr), c.value) << U8(c.tag) << " " << U8(c.attr);
}

TEST(HtmlUrl, UrlRoutines) {
  EXPECT_EQ(GetPageNameFromURL(u"folder/page.html"), u"page.html");
  EXPECT_EQ(GetPageNameFromURL(u"folder/"), u"");
  EXPECT_EQ(GetPageNameFromURL(u"page.html"), u"page.html");
  EXPECT_EQ(GetPageNameFromURL(u"https://host/a/b?x=1"), u"b?x=1");

  const struct {
    bool standAlone;
    const char16_t* base;
    const char16_t* param;
    const char16_t* result;
  } cases[] = {
      {false, u"page", u"a=1", u"page?a=1"},
      {false, u"page?x=1", u"&a=1", u"page?x=1&a=1"},
      {true, u"x=1", u"a=1", u"x=1&a=1"},
      {false, u"", u"?a=1", u"a=1"},
      {false, u"page", u"", u"page"},
      {true, u"", u"&a=1", u"a=1"},
      {false, u"page?x", u"?a=1", u"page?x&a=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppendURLParam(c.standAlone, c.base, c.param), c.result) << U8(c.base);

  EXPECT_EQ(PairsToParams(u"a=1\r\nb=x&y\r\n"), u"a=1&b=xandy&");
  EXPECT_EQ(PairsToParams(u"Param1=1234\nParam2=45 67\nParam3=890\n"), u"Param1=1234Param2=45 67Param3=890");

  EXPECT_FALSE(IsTextMime(u"IMAGE/png"));
  EXPECT_FALSE(IsTextMime(u"audio/mpeg"));
  EXPECT_FALSE(IsTextMime(u"application/octet-stream"));
  EXPECT_TRUE(IsTextMime(u"text/plain"));
  EXPECT_TRUE(IsTextMime(u"video/mp4"));

  EXPECT_EQ(ExpandMacAddress(u"a1b2c3d4e5f"), u"0A-1B-2C-3D-4E-5F");
  EXPECT_EQ(ExpandMacAddress(u"0a1b2c3d4e5f"), u"0A-1B-2C-3D-4E-5F");
  EXPECT_EQ(ExpandMacAddress(u"0A-1B-2C-3D-4E-5F"), u"0A-1B-2C-3D-4E-5F");

  EXPECT_TRUE(AtPattern(2, u"bc", u"abcd"));
  EXPECT_FALSE(AtPattern(3, u"bc", u"abcd"));
  EXPECT_FALSE(AtPattern(4, u"de", u"abcd"));
  EXPECT_FALSE(AtPattern(0, u"a", u"abcd"));
  EXPECT_FALSE(AtPattern(9, u"", u"abcd"));

  EXPECT_EQ(AmazonHEaderTrim(u"  a   b  "), u"a b");
  EXPECT_EQ(AmazonHEaderTrim(u"\ta  b\r\n"), u"a b");
}

std::vector<UnicodeString> Items(const IPtr<IHolder<TStringList>>& h) {
  std::vector<UnicodeString> out;
  for (NativeInt i = 0; i < h->o()->GetCount(); ++i) out.push_back(h->o()->Item(i));
  return out;
}

TEST(HtmlUrl, ExtractLinksFromText) {
  using V = std::vector<UnicodeString>;
  const UnicodeString page =
      u"<a href=\"http://one/a\"> <a href=\"https://two/b\">\r\n"
      u"<img src=\"https://three/c.png\"> <a href=\"https://four/d\">\r\n"
      u"<a href=\"https://open/never-closed";
  // Last line first; in a line the secure links first, then the plain ones.
  EXPECT_EQ(Items(ExtractLinksFromText(page, false)),
            (V{u"https://three/c.png", u"https://four/d", u"https://two/b", u"http://one/a"}));
  EXPECT_EQ(Items(ExtractLinksFromText(page, true)),
            (V{u"https://three/c.png", u"https://four/d", u"https://two/b"}));
  // A link without its closing quote ends the search of its line.
  EXPECT_EQ(Items(ExtractLinksFromText(u"x https://a y\" https://b\"", true)),
            (V{u"https://a y", u"https://b"}));
  EXPECT_EQ(Items(ExtractLinksFromText(u"https://cut \"http://ok\"", false)),
            (V{u"https://cut ", u"http://ok"}));
  EXPECT_TRUE(Items(ExtractLinksFromText(u"", false)).empty());
}

TEST(HtmlUrl, PlainText) {
  EXPECT_EQ(HTMLToPlainText(u"<p>a &amp; <b>b</b></p>"), u"a &amp; b");
}

}  // namespace
}  // namespace zp
