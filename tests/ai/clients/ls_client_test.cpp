#include <gtest/gtest.h>

#include "ai/clients/ls_client.h"
#include "chat_fixture.h"
#include "net/http/web_strings.h"
#include "support/refusing_port.h"

namespace zp::test {
namespace {

using standin::TChatReply;

class WebSearch : public ChatServerTest {
 protected:
  void SetUp() override {
    ChatServerTest::SetUp();
    // Both services share one address here; the paths /search and /v1/web-search keep them apart.
    APPut(u"metasearch_url", UTF8ToString(Server.URL("")));
    APPut(u"langsearch_url", UTF8ToString(Server.URL("")));
  }
  void TearDown() override {
    APPut(u"metasearch_url", u"");
    APPut(u"langsearch_url", u"");
    ChatServerTest::TearDown();
  }
  // Builds the target as the client is expected to send it. A page is served only on an exact
  // match, so the encoding must agree with the client's; without json this is the address of the
  // HTML page.
  static std::string Target(const UnicodeString& query, bool json) {
    return StringToUTF8(u"/search?q=" + web::EncodeWebString(query) + (json ? u"&format=json" : u""));
  }
  // Makes one result object and can leave out either member. The content has a blank on both
  // sides, which shows that JSON text is passed on untrimmed.
  static std::string Item(int i, bool title = true, bool content = true) {
    std::string s = "{";
    if (title) s += "\"title\":\"T" + std::to_string(i) + "\"";
    // The comma is needed only after a title: Item(3, false, true) gives {"content":" C3 "}.
    if (content) s += std::string(title ? "," : "") + "\"content\":\" C" + std::to_string(i) + " \"";
    return s + "}";
  }
  std::vector<UnicodeString> Summary(const UnicodeString& query, LongInt limit) {
    // The holder keeps the returned list alive while its lines are copied out.
    auto h = TLSClient::CreateH(u"")->o()->LocalSummary(query, limit);
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < h->o()->GetCount(); ++i) out.push_back(h->o()->GetStrings(i));
    return out;
  }
};

TEST_F(WebSearch, JSONResultsBecomeTitleSummaryLines) {
  // The third item has no title; its block then has no title line but keeps its summary and its
  // separator.
  const std::string three = "{\"results\":[" + Item(1) + "," + Item(2) + "," + Item(3, false, true) + "]}";
  // Limit counts results, not lines: a limit of 1 still gives the heading and a block of three
  // lines.
  struct {
    const char* Name;
    std::string Body;
    LongInt Limit;
    std::vector<UnicodeString> Lines;
  } rows[] = {
      {"two items",
       "{\"results\":[" + Item(1) + "," + Item(2) + "]}",
       10,
       {u"Search Results for :q", u"Title: T1", u"Summary:  C1 ", u"---", u"Title: T2", u"Summary:  C2 ",
        u"---"}},
      {"limit 1", three, 1, {u"Search Results for :q", u"Title: T1", u"Summary:  C1 ", u"---"}},
      {"limit 0 is all",
       three,
       0,
       {u"Search Results for :q", u"Title: T1", u"Summary:  C1 ", u"---", u"Title: T2", u"Summary:  C2 ",
        u"---", u"Summary:  C3 ", u"---"}},
      {"empty results", "{\"results\":[]}", 10, {u"No search results available for: q"}},
      {"no results member", "{\"answers\":[1]}", 10, {u"No search results available for: q"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Replaces the page of the row before, since all rows ask for the same query.
    Server.SetPage(Target(u"q", true), {200, row.Body, 0});
    EXPECT_EQ(Summary(u"q", row.Limit), row.Lines);
  }
  Server.SetPage(Target(u"q", true), {200, "{\"results\":[" + Item(1) + "]}", 0});
  // The same lines as one string, with a line feed after each, the last included.
  EXPECT_EQ(TLSClient::CreateH(u"")->o()->SearchSummary(u"q"),
            u"Search Results for :q\nTitle: T1\nSummary:  C1 \n---\n");
}

TEST_F(WebSearch, TheHTMLPageStandsInForAFailedJSONAnswer) {
  // A letter outside ASCII, blanks and an ampersand: unencoded, the ampersand would cut the query
  // short.
  const UnicodeString query = u"caf\u00E9 & bar";
  Server.SetPage(Target(query, true), {500, "{\"error\":1}", 0});
  // The second article has a stray closing tag and no title, the third a title but no content. The
  // reader must still find where each block begins and ends.
  Server.SetPage(
      Target(query, false),
      {200,
       "<html><article class=\"result r1\"><h3><a>One only</a></h3><p class=\"content\"> first "
       "<b>text</b> </p></article><article class=\"result\"><p>x</p></h3>late<h3>"
       "<p class=\"content\">second</p></article><article class=\"result\"><h3>Three</h3></article></html>",
       0});
  TLogCapture log(u"LocalSummary: ");
  // Text from HTML is trimmed and stripped of its inner tags. With a limit of 2 there are a
  // heading, three lines for the first block and two for the second.
  EXPECT_EQ(Summary(query, 2),
            (std::vector<UnicodeString>{u"Search Results for :" + query, u"Title: One only",
                                        u"Summary: first text", u"---", u"Summary: second", u"---"}));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Contains(u"LocalSummary: HTTP 500 for " + query + u", trying the HTML results page"));
  // The third block adds its title and a separator to those six lines. A negative limit, like 0,
  // means all.
  EXPECT_EQ(Summary(query, -1).size(), 8u) << "all three blocks";
  const auto reqs = Server.Requests();
  // The first request is the JSON one: the blank became %20 and the ampersand %26.
  EXPECT_EQ(reqs[0].Target.find("/search?q=caf%C3%A9%20%26%20bar"), 0u) << reqs[0].Target;

  Server.SetPage(Target(u"none", true), {503, "", 0});
  // A page that loads but holds no article ends like an empty JSON result.
  Server.SetPage(Target(u"none", false), {200, "<html>nothing</html>", 0});
  EXPECT_EQ(Summary(u"none", 10), (std::vector<UnicodeString>{u"No search results available for: none"}));
  // No HTML page is set for this query, so the fallback meets the server's 404.
  Server.SetPage(Target(u"gone", true), {503, "", 0});
  log.Clear();
  EXPECT_EQ(Summary(u"gone", 10), (std::vector<UnicodeString>{u"No search results available for: gone"}));
  EXPECT_TRUE(log.Contains(u"LocalSummary: HTML page HTTP 404 for gone"));
}

TEST_F(WebSearch, ANetworkFailureIsLoggedAndGivesNoResults) {
  // Nothing accepts connections on this port, so the request fails without any HTTP status.
  TRefusingPort refusing;
  APPut(u"metasearch_url", u"http://127.0.0.1:" + IntToStr(refusing.Port()));
  TLogCapture log(u"LocalSummary: ");
  EXPECT_EQ(Summary(u"x", 10), (std::vector<UnicodeString>{u"No search results available for: x"}));
  ASSERT_EQ(log.Lines().size(), 1u);
  // The middle of the line is the system's own error text, so only the end is checked; " for x"
  // has 6 characters.
  EXPECT_EQ(log.Lines()[0].rfind(u" for x"), log.Lines()[0].size() - 6);
}

TEST_F(WebSearch, LangSearchPostsItsOneLineBodyWithTheBearerKey) {
  const UnicodeString key = MadeUpKey();
  auto answer = TLSClient::CreateH(key)->o()->Search(u"a \"b\"");
  EXPECT_NE(answer->o()->FindMember(u"stand-in"), nullptr);
  const auto r = Server.Requests().back();
  EXPECT_EQ(r.Target, "/v1/web-search");
  EXPECT_EQ(r.Authorization, "Bearer " + StringToUTF8(key));
  // The body has no line feeds, only the blanks of its indentation, and the quotes in the query
  // are escaped.
  EXPECT_EQ(r.Body,
            "{    \"query\": \"a \\\"b\\\"\",    \"freshness\": \"noLimit\",    \"summary\": true,    "
            "\"count\": 10}");
  // An empty key ends in an exception that names the bearer token, not in an empty result.
  EXPECT_NE(MessageOf([] { TLSClient::CreateH(u"")->o()->Search(u"z"); }).find(u"bearer token"),
            UnicodeString::npos);
}

}  // namespace
}  // namespace zp::test
