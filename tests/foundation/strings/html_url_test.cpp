#include <gtest/gtest.h>

#include "foundation/strings/html_url.h"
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
