// The spiders' base: cache names, redaction, decoding, the page cache, and bounded requests against
// hostile peers (each ends within its cap with one log line; a good site crawled after them records its
// songs).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <tuple>

#include "service_fixture.h"
#include "songbook/spiders/catalogue_spiders.h"
#include "spider_site_peer.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;

std::string RawAnswer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

size_t CountLines(const TLogCapture& log, UnicodeStringView fragment) {
  size_t n = 0;
  for (const auto& l : log.Lines()) n += l.find(fragment) != UnicodeString::npos;
  return n;
}

TEST(SpiderNames, CacheFileNamesKeepAddressesApartAndStayShort) {
  const UnicodeString a = u"http://h/a:b?c d", b = u"http://h/a/b c?d";
  EXPECT_NE(SpiderCacheFileName(a), SpiderCacheFileName(b));
  EXPECT_EQ(SpiderCacheFileName(u"http://h/x?y=1"), u"http%3A%2F%2Fh%2Fx%3Fy%3D1.html");
  const UnicodeString head = u"http://h/" + UnicodeString(300, u'q');
  const UnicodeString l1 = SpiderCacheFileName(head + u"1"), l2 = SpiderCacheFileName(head + u"2");
  EXPECT_NE(l1, l2);
  for (const auto& n : {l1, l2}) {
    EXPECT_LE(n.size(), 205u);
    EXPECT_EQ(n.find(u'/'), UnicodeString::npos);
  }
}

TEST(SpiderNames, PasswordsAreRedactedInEveryAddress) {
  const std::vector<std::pair<UnicodeString, UnicodeString>> cases = {
      {u"index.php?Email=a%40b&Password=s3cr%26t&action=login",
       u"index.php?Email=a%40b&Password=***&action=login"},
      {u"x?password=abc", u"x?password=***"},
      {u"Email=a&PASSWORD=1&x=2&Password=3", u"Email=a&PASSWORD=***&x=2&Password=***"},
      {u"no secret here", u"no secret here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactPasswords(in), out) << StringToUTF8(in);
}

TEST(SpiderNames, BodiesThatAreNotUTF8AreReadAsWindows1252) {
  struct TCase {
    std::string Bytes;
    UnicodeString Type, Text;
    bool Legacy;
  };
  const std::vector<TCase> cases = {
      {"Beyonc\xC3\xA9", u"text/html; charset=utf-8", u"Beyonc\u00E9", false},
      {"Beyonc\xE9 \x93quoted\x94 \x80", u"text/html; charset=UTF-8",
       u"Beyonc\u00E9 \u201Cquoted\u201D \u20AC", true},
      {"Beyonc\xE9", u"text/html", u"Beyonc\u00E9", true},
      {"Caf\xE9", u"text/html; charset=\"windows-1252\"", u"Caf\u00E9", false},
  };
  for (const auto& c : cases) {
    bool legacy = !c.Legacy;
    EXPECT_EQ(DecodePageBytes(c.Bytes, c.Type, legacy), c.Text) << c.Bytes;
    EXPECT_EQ(legacy, c.Legacy) << c.Bytes;
  }
}

TEST(SpiderNames, EachAlphabetHas38DistinctCharacters) {
  for (const UnicodeString& a : {SpiderSearchAlphabet, SpiderLetterAlphabet}) {
    EXPECT_EQ(a.size(), 38u);
    EXPECT_EQ(std::set<char16_t>(a.begin(), a.end()).size(), 38u);
  }
  EXPECT_EQ(SpiderSearchAlphabet.back(), u'x');
  EXPECT_EQ(SpiderLetterAlphabet.back(), u'z');
}

class SpiderFetch : public ServiceFixture {
 protected:
  template <class T>
  TOwned<T> Spider() {
    TOwned<T> s(New<T>());
    s->TakeFrom(*Q);
    s->CacheRoot = UTF8ToString((MakeTempDir("cache") / "").string());
    s->Sink = Capture.Sink();
    return s;
  }
  TSpiderCapture Capture;
};

TEST_F(SpiderFetch, ACacheHitMakesNoRequestAndOnlyA200IsStored) {
  TSitePeer site;
  site.Route("GET", "/page", 200, "text/html", "<b>Caf\xC3\xA9</b>");
  site.Route("GET", "/gone", 404, "text/html", "missing");
  site.Route("GET", "/moved", 302, "text/html", "");
  auto s = Spider<TSongsTubeSpider>();
  const UnicodeString page = site.URL() + u"page";
  for (int round = 0; round < 2; ++round) {
    const THTTPResults r = s->GetCached(page);
    EXPECT_EQ(r.ResultCode, 200);
    EXPECT_EQ(r.Content, u"<b>Caf\u00E9</b>");
  }
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(s->GetCached(site.URL() + u"gone").ResultCode, 404);
    EXPECT_EQ(s->GetCached(site.URL() + u"moved").ResultCode, 302);
  }
  EXPECT_EQ(site.Log(),
            (std::vector<std::string>{"GET /page", "GET /gone", "GET /moved", "GET /gone", "GET /moved"}));
  const UnicodeString dir = s->dataCacheDir();
  EXPECT_TRUE(dir.ends_with(u"/TSongsTubeSpider/"));
  std::vector<std::string> files;
  for (const auto& e : fsys::directory_iterator(StringToUTF8(dir)))
    files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{StringToUTF8(SpiderCacheFileName(page))});
}

TEST_F(SpiderFetch, HostilePeersEachEndWithinTheirCapsWithOneLogLine) {
  const std::string page =
      "<div class=\"song__title-container \">Halo</div><div class=\"song__artist-container\">"
      "Beyonc\xE9</div>";
  struct TCase {
    const char* Name;
    std::string Answer;
    bool Endless, Stall;
    UnicodeString Line;
    LongInt Songs;
  };
  const std::vector<TCase> cases = {
      {"redirect loop", "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", false, false,
       u"Not following the redirect", 0},
      {"endless body", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n", true, false,
       u"Response larger than 1048576 bytes", 0},
      {"200 MB", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 209715200\r\n\r\n", true,
       false, u"Response larger than 1048576 bytes", 0},
      {"stalled body", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\nstart",
       false, true, u"failed: ", 0},
      {"Windows-1252", RawAnswer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", page), false, false,
       u"is not valid UTF-8: read as Windows-1252", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawPeer peer([&](const std::string&) { return c.Answer; });
    if (c.Endless) peer.SendWithoutEnd();
    if (c.Stall) peer.StallAfterAnswer();
    auto s = Spider<TKarafunCrawler>();
    s->Spider.MaxBodyBytes = 1048576;
    s->Spider.TransferTimeoutMs = 1500;
    TLogCapture log;
    EXPECT_EQ(s->CrawlPage(peer.URL("/search")), c.Songs);
    EXPECT_EQ(CountLines(log, c.Line), 1u);
    peer.Release();
  }
  EXPECT_EQ(Capture.Songs, std::vector<std::string>{"8|Beyonc\xC3\xA9|Halo"});

  // A good site after them: its songs reach the raw book.
  TSitePeer good("karafun");
  auto s = Spider<TKarafunCrawler>();
  s->Sink = {};
  EXPECT_EQ(s->CrawlPage(good.URL() + u"search/?query=a&page=1"), 3);
  const auto rows = [&] {
    return Cells(
        "SELECT artist, song FROM raw_book WHERE bookid=8 AND song IN ('Rolling', 'Hello', 'Halo & Light') "
        "ORDER BY song");
  };
  ASSERT_TRUE(WaitUntil([&] { return rows() == "Beyonc\xC3\xA9|Halo & Light;Adele|Hello;Adele|Rolling"; }))
      << rows();
}

}  // namespace
}  // namespace zp::test
