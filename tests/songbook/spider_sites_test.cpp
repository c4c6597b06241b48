// The song-book site spiders against loopback sites (fixtures/web/songbooks, karaokebookapp,
// songbookslive) on the upgraded schema: which prefixes reach the site, the throttle, the requests as
// sent, the song lists handed on and the hidden form fields.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "service_fixture.h"
#include "songbook/ingest/spider_launchers.h"
#include "songbook/spiders/song_book_spiders.h"
#include "spider_site_peer.h"

namespace zp::test {
namespace {

using TList = std::pair<Int64, std::vector<std::string>>;

class SpiderSites : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    Q->ThrottleSpread = [] { return Int64(0); };
  }
  TRawBookSink Sink() { return Capture.Sink(); }
  template <class T>
  TOwned<T> Spider() {
    TOwned<T> s(New<T>());
    s->TakeFrom(*Q);
    s->Sink = Sink();
    return s;
  }
  // The throttle rows of the book and term.
  std::string Throttle(Int64 book, const std::string& term) {
    return Cell(CHLink, "SELECT count(*) FROM searchthrottle WHERE bookid=" + std::to_string(book) +
                            " AND search=" + CHLink.Literal(term));
  }
  void Songs(const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i) Song("Artist of " + prefix, prefix + " " + std::to_string(i));
  }
  TSpiderCapture Capture;
  std::vector<TList>& Lists = Capture.Lists;
};

TEST_F(SpiderSites, ThePrefixOfTheCatalogueDecidesWhetherTheSiteIsAsked) {
  // 200 songs begin with "yqk " and one artist more with "yqk": the site's cap is 200.
  Songs("yqk", 200);
  MasterLink.Execute("INSERT INTO artist (artistid, name) VALUES (990001, 'yqkk')");
  auto s = Spider<TSongBooksSpider>();
  const std::vector<std::pair<UnicodeString, TShouldSearch>> cases = {
      {u"yqk ", ssYes}, {u"YQK ", ssYes}, {u"yqk", ssRecurse}, {u"yqkk", ssYes}, {u"yqy", ssSkip}};
  for (const auto& [term, want] : cases) EXPECT_EQ(s->ShouldSearch(term), want) << StringToUTF8(term);
}

TEST_F(SpiderSites, TheAppCrawlSearchesKnownPrefixesRecursesOnTooGeneralAndThrottles) {
  TSitePeer site("songbooks");
  for (const char* n : {"zqa one", "zqealpha", "zqea tune", "zqo none", "zqu odd"}) Song("Someone", n);
  const Int64 book = NewBook();
  Now = 46100.5;
  // "zqi" was searched 13 days ago: skipped, and no new throttle row.
  CHLink.Execute("INSERT INTO searchthrottle VALUES (now(), 0, " + std::to_string(book) + ", " +
                 std::to_string(book) + ", 'zqi', " + std::to_string(Now - 13) + ")");
  Song("Someone", "zqi thirteen");
  auto s = Spider<TSongBooksSpider>();
  s->Spider.SongBooksSiteURL = site.URL();
  s->Spider.SongBooksAppEmail = u"dj@zq.test";
  s->Spider.SongBooksAppPassword = u"Sekr3t&Pass";
  s->BookID = book;
  s->ShowID = u"ZCP366";
  s->UseApp = true;
  TLogCapture log;
  s->PreCrawl();
  s->CrawlRecursive(u"zq", 1);

  // The lists of "zqa" and "zqea"; the too-general "zqe" is not recorded but recursed.
  ASSERT_EQ(Lists.size(), 2u);
  EXPECT_EQ(Lists[0],
            TList(book, {"Zqa Band", "  Zqa Song One", "  Zqa Song Two", "Zqa Duo", "  Zqa Other"}));
  EXPECT_EQ(Lists[1], TList(book, {"Zqea Act", "  Zqea Tune"}));
  for (const char* t : {"zqa", "zqe", "zqea", "zqo"}) EXPECT_EQ(Throttle(book, t), "1") << t;
  EXPECT_EQ(Throttle(book, "zqu"), "0");  // an answer of unknown shape
  EXPECT_EQ(Throttle(book, "zqi"), "1");

  const auto requests = site.Requests();
  std::vector<std::string> bodies;
  for (const auto& r : requests) bodies.push_back(r.Body);
  ASSERT_GE(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], "Email=dj@zq.test&Password=Sekr3t%26Pass&action=login");
  EXPECT_EQ(bodies[1],
            "ShowID=ZCP366&PIndex=P-7731&PushToken=&Device=Android&Version=1.50&action=SelectShow");
  EXPECT_EQ(std::vector<std::string>(bodies.begin() + 2, bodies.end()),
            (std::vector<std::string>{"SearchText=zqa&showid=ZCP366&PIndex=P-7731&Kiosk=0&action=Search",
                                      "SearchText=zqe&showid=ZCP366&PIndex=P-7731&Kiosk=0&action=Search",
                                      "SearchText=zqea&showid=ZCP366&PIndex=P-7731&Kiosk=0&action=Search",
                                      "SearchText=zqo&showid=ZCP366&PIndex=P-7731&Kiosk=0&action=Search",
                                      "SearchText=zqu&showid=ZCP366&PIndex=P-7731&Kiosk=0&action=Search"}));
  // The browser sends the session cookie the login set.
  EXPECT_EQ(requests.back().Cookie, "sid=app-1");
  EXPECT_TRUE(log.Contains(u"  Skipping due to throttle zqi"));
  for (const auto& l : log.Lines()) EXPECT_EQ(l.find(u"Sekr3t"), UnicodeString::npos) << StringToUTF8(l);
}

TEST_F(SpiderSites, AFailedAttemptLogsInAgainAndTriesTheTermOnceMore) {
  TSitePeer site("songbooks");
  site.Route("POST", "/pg/index.php", 200, "text/html", site.Page("search_zqa.html"), "SearchText=yqrb&");
  Song("Someone", "yqrb retry");
  auto s = Spider<TSongBooksSpider>();
  s->Spider.SongBooksSiteURL = site.URL();
  s->BookID = NewBook();
  s->ShowID = u"ZCP366";
  s->UseApp = true;
  int pushes = 0;
  s->Sink.PushTransFile = [&](TStringList&, Int64) {
    if (++pushes == 1) throw ECritical(u"the list could not be written");
  };
  TLogCapture log(u"Bad Stuff: ");
  s->PreCrawl();
  s->CrawlRecursive(u"yqr", 1);
  EXPECT_EQ(pushes, 2);
  EXPECT_TRUE(log.Contains(u"`cC`Bad Stuff: the list could not be written`cF`"));
  size_t logins = 0;
  for (const auto& r : site.Requests()) logins += r.Body.find("action=login") != std::string::npos;
  EXPECT_EQ(logins, 2u);
  EXPECT_EQ(Throttle(s->BookID, "yqrb"), "1");
}

TEST_F(SpiderSites, TheSearchTermIsSentPercentEncodedAndTheSiteModeReadsItsForm) {
  TSitePeer site("songbooks");
  site.Route("POST", "/pg/index.php", 200, "text/html", "<div id=\"notfounddiv\"></div>",
             "SearchText=ab%2C%20c&");
  auto s = Spider<TSongBooksSpider>();
  s->Spider.SongBooksSiteURL = site.URL();
  s->Spider.SongBooksSitePassword = u"pa ss&word";
  s->BookID = NewBook();
  s->ShowID = u"ZCP366";
  s->UseApp = true;
  s->PreCrawl();
  bool general = true, skipped = true;
  EXPECT_EQ(s->CrawlSearchResults(u"ab, c ", general, skipped)->o()->GetCount(), 0);
  EXPECT_FALSE(general);
  EXPECT_FALSE(skipped);

  s->UseApp = false;
  TLogCapture log;
  s->PreCrawl();
  const auto list = s->CrawlSearchResults(u"zqa", general, skipped);
  EXPECT_EQ(StringToUTF8(list->o()->GetText()),
            "Zqa Band\n  Zqa Song One\n  Zqa Song Two\nZqa Duo\n  Zqa Other\n");
  const auto reqs = site.Log();
  EXPECT_EQ(reqs[reqs.size() - 3],
            "GET /index.php?Email=&Password=pa%20ss%26word&action=login&submit=Login&rememberme=FALSE");
  for (const auto& l : log.Lines()) EXPECT_EQ(l.find(u"pa%20ss"), UnicodeString::npos) << StringToUTF8(l);
}

TEST_F(SpiderSites, TheBookAppListsEachLetterOnceAndAFailedLetterPushesNothing) {
  TSitePeer site("karaokebookapp");
  MasterLink.Execute(
      "INSERT INTO book (bookid, name, importtype, importcode) VALUES (7390001, 'App book', 2, 'BK77')");
  GoKaraokeBooksApp(*Q, [&](TCrawler& c) {
    c.Spider.KaraokeBookAppURL = site.URL();
    c.Sink = Sink();
  });
  std::map<std::string, std::vector<std::string>> byFirst;
  size_t empty = 0;
  for (const auto& [b, l] : Lists) {
    EXPECT_EQ(b, 7390001);
    if (l.empty())
      ++empty;
    else
      byFirst[l[0]] = l;
  }
  // 38 letters, each pushed (empty when the site had none), the failed "e" and the "&" included.
  EXPECT_EQ(Lists.size(), 38u);
  EXPECT_EQ(empty, 36u);
  EXPECT_EQ(byFirst["Adele"],
            (std::vector<std::string>{"Adele", "  Hello", "  Skyfall", "Queen", "  Bohemian Rhapsody"}));
  EXPECT_EQ(byFirst["&Friends"], (std::vector<std::string>{"&Friends", "  Together - Again"}));
  bool spaceEncoded = false;
  for (const auto& r : site.Requests())
    spaceEncoded |= r.Target == "/BK77/ajaxbrowse?letter=%20&browseBy=artist";
  EXPECT_TRUE(spaceEncoded);
}

TEST_F(SpiderSites, HiddenFormFieldsAreReadAndABookPageWithoutSearchRaises) {
  auto s = Spider<TSongBooksLiveSpider>();
  const std::vector<std::pair<UnicodeString, UnicodeString>> cases = {
      {u"<input type=\"hidden\" name=\"A\" value=\"x y\" /><input type=\"hidden\" name=\"B\" value=\"1&2\">",
       u"A=x%20y&B=1%262"},
      {u"<input type=\"hidden\" value=\"orphan\"><input type=\"hidden\" name=\"C\" value=\"\">", u"C="},
      {u"<input type=\"text\" name=\"T\" value=\"t\">", u""},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(s->ParseHiddenFormParams(body), want);

  TSitePeer site("songbookslive");
  s->Spider.SongBooksLiveURL = site.URL();
  s->AccountName = u"Zq Host";
  s->Crawl();
  const auto log = site.Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1],
            "POST / __LASTFOCUS=&__EVENTTARGET=&__EVENTARGUMENT=&ctl00$MainContent$txtAccountName=Zq%20Host"
            "&ctl00$MainContent$cmdView=View&__VIEWSTATE=a%2Bb%2Fc%3D&__EVENTVALIDATION=v%201");
  EXPECT_EQ(log[3],
            "POST /ViewBook.aspx __LASTFOCUS=&__VIEWSTATE=book%26amp%3B1&__EVENTTARGET=&__EVENTARGUMENT="
            "&cmdListAll.x=41&cmdListAll.y=54&txtSearchBox=dick");
  site.Route("GET", "/ViewBook.aspx", 200, "text/html", "<p>Sorry</p>");
  EXPECT_EQ(MessageOf([&] { s->Crawl(); }), u"ECritical: unexpected result from sonbookslive");
}

}  // namespace
}  // namespace zp::test
