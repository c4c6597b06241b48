#include "net/http/http_results.h"

#include <gtest/gtest.h>

#include "support/gtest_printers.h"

namespace zp {
namespace {

TEST(HTTPResults, TextFormRoundTrip) {
  THTTPResults a;
  a.ResultCode = 200;
  a.ContentType = u"application/json";
  a.Content = u"{\"k\": [1, 2]}\r\nsecond line \u263a";
  a.Success = true;
  a.AddCookieHeader(u"c=1");
  const UnicodeString text = a.SavetoString();
  EXPECT_EQ(text.rfind(u"ResultCode=200\r\nContentType=application/json\r\nContentRange=\r\nError=\r\n" +
                           HTTPContentMarker + u"\r\n",
                       0),
            0u);
  THTTPResultsEx b;
  b.LoadFromString(text);
  EXPECT_EQ(b.Results.ResultCode, 200);
  EXPECT_EQ(b.Results.ContentType, u"application/json");
  EXPECT_EQ(b.Results.ContentRange, u"");
  EXPECT_EQ(b.Results.Error, u"");
  EXPECT_EQ(b.Results.Content, a.Content);
  EXPECT_FALSE(b.Results.Success);
  EXPECT_TRUE(b.Results.Cookies.empty());
  EXPECT_EQ(b.SavetoString(), text);
  EXPECT_EQ(HTTPContentMarker.size(), 29u);

  THTTPResults neg;
  neg.ResultCode = -5;
  neg.Error = u"Local error: x";
  THTTPResults back;
  back.LoadFromString(neg.SavetoString());
  EXPECT_EQ(back.ResultCode, -5);
  EXPECT_EQ(back.Error, u"Local error: x");
}

TEST(HTTPResults, LoadingOddTexts) {
  THTTPResults r;
  r.Content = u"old";
  r.LoadFromString(u"ResultCode=404\r\nError=Not Found\r\n");
  EXPECT_EQ(r.Content, u"") << "no marker: no content";
  EXPECT_EQ(r.ResultCode, 404);
  EXPECT_EQ(r.Error, u"Not Found");
  EXPECT_EQ(r.ContentType, u"text/plain") << "a missing ContentType reads as text/plain";

  const UnicodeString inner = u"a" + HTTPContentMarker + u"b";
  r.LoadFromString(u"ResultCode=1\r\n" + HTTPContentMarker + u"\r\n" + inner);
  EXPECT_EQ(r.Content, inner) << "the first marker splits";

  r.LoadFromString(u"ContentType=x\r\n");
  EXPECT_EQ(r.ResultCode, 0);
  THTTPResults bad;
  bad.ResultCode = 9;
  EXPECT_THROW(bad.LoadFromString(u"ResultCode=abc\r\n" + HTTPContentMarker + u"\r\nbody"), EConvertError);
  EXPECT_EQ(bad.Content, u"body");
}

TEST(HTTPResults, ContentTypeIsText) {
  struct Case {
    UnicodeString type;
    bool text;
  } cases[] = {{u"text/html; charset=utf-8", true},
               {u"Text/HTML", false},
               {u"application/x-www-form-urlencoded", true},
               {u"application/json", false},
               {u"", false}};
  for (const auto& c : cases) {
    THTTPResults r;
    r.ContentType = c.type;
    EXPECT_EQ(r.ContentTypeIsText(), c.text);
  }
}

TEST(HTTPResults, QueryStrings) {
  const std::vector<TNameAndValue> pairs = {TNameAndValue::New(u"q", u"hello world"),
                                            TNameAndValue::New(u"n", u"10")};
  EXPECT_EQ(TNameAndValue::toQueryString(pairs), u"?q=hello%20world&n=10");
  EXPECT_EQ(TNameAndValue::toQueryString(pairs, u""), u"q=hello%20world&n=10");
  EXPECT_EQ(TNameAndValue::toQueryString({{u"w", u"\u00fc"}}), u"?w=%C3%BC");
  EXPECT_EQ(TNameAndValue::toQueryString({{u"a&b", u"!'()*~-._/"}}), u"?a%26b=!'()*~-._%2F");
  EXPECT_EQ(TNameAndValue::toQueryString({}), u"");
  const TExtraHeader h = TExtraHeader::Make(u"N", u"V");
  EXPECT_EQ(h.Name + h.Value, u"NV");
}

}  // namespace
}  // namespace zp
