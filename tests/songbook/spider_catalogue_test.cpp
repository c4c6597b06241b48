// The catalogue spiders against loopback sites (fixtures/web/karafun, songstube, musicbrainz) on the
// upgraded schema: KaraFun into raw book 8 with its throttle and paging guard, the song-list site into
// the column store's thirdparty, and MusicBrainz into the public index.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/encoding.h"
#include "service_fixture.h"
#include "songbook/ingest/spider_launchers.h"
#include "songbook/spiders/catalogue_spiders.h"
#include "spider_site_peer.h"

namespace zp::test {
namespace {

class SpiderCatalogue : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    Q->ThrottleSpread = [] { return Int64(0); };
  }
  template <class T>
  TOwned<T> Spider() {
    TOwned<T> s(New<T>());
    s->TakeFrom(*Q);
    s->CacheRoot = UTF8ToString((MakeTempDir("cache") / "").string());
    return s;
  }
  Int64 RawRows(const std::string& artist, const std::string& song) {
    return std::stoll(Cell(
        MasterLink, "SELECT count(*) FROM raw_book WHERE bookid=8 AND artist=" + MasterLink.Literal(artist) +
                        " AND song=" + MasterLink.Literal(song)));
  }
  // The tuples of each statement that begins so.
  std::vector<size_t> TupleCounts(const UnicodeString& start) {
    std::vector<size_t> out;
    for (const auto& s : Statements(start)) {
      if (s.rfind(start, 0) != 0) continue;
      size_t n = 1;
      for (size_t at = s.find(u"),("); at != UnicodeString::npos; at = s.find(u"),(", at + 1)) ++n;
      out.push_back(n);
    }
    return out;
  }
};

TEST_F(SpiderCatalogue, KaraFunCrawlsUnthrottledCharactersAndStopsAPagingThatRepeats) {
  TSitePeer site("karafun");
  // A site that ignores "page=" for "e": the same page whatever is asked.
  site.Route("GET", "/search/?query=e&page=*", 200, "text/html",
             "<div class=\"song__title-container \">Zq Echo</div><div class=\"song__artist-container\">Zq "
             "Echoes</div>");
  CHLink.Execute("DELETE FROM searchthrottle WHERE bookid=8");
  Now = 46200.5;
  for (const auto& [ch, days] : std::vector<std::pair<std::string, int>>{{"z", 14}, {"i", 15}})
    CHLink.Execute("INSERT INTO searchthrottle VALUES (now(), 0, 8, 8, '" + ch + "', " +
                   std::to_string(Now - days) + ")");
  const std::vector<std::pair<std::string, std::string>> songs = {{"Adele", "Rolling"},
                                                                  {"Adele", "Hello"},
                                                                  {"Beyonc\xC3\xA9", "Halo & Light"},
                                                                  {"Adele", "Skyfall"},
                                                                  {"Zq Echoes", "Zq Echo"}};
  std::vector<Int64> before;
  for (const auto& [a, s] : songs) before.push_back(RawRows(a, s));

  TLogCapture log;
  GoKarafunCatalogue(*Q, [&](TCrawler& c) { c.Spider.KarafunURL = site.URL(); });

  // Every character but "z" (14 days back), in the alphabet's order; "a" to its empty third page, "e"
  // to the repeat of its first page.
  std::vector<std::string> expected;
  for (char16_t c : SpiderSearchAlphabet) {
    if (c == u'z') continue;
    const std::string q = UrlEncode(UnicodeString(1, c));
    expected.push_back("GET /search/?query=" + q + "&page=1");
    if (c == u'a')
      for (const char* p : {"2", "3"}) expected.push_back("GET /search/?query=a&page=" + std::string(p));
    if (c == u'e') expected.push_back("GET /search/?query=e&page=2");
  }
  EXPECT_EQ(site.Log(), expected);
  size_t repeats = 0;
  for (const auto& l : log.Lines()) repeats += l.find(u"repeats the page before it") != UnicodeString::npos;
  EXPECT_EQ(repeats, 1u);
  EXPECT_TRUE(log.Contains(u"finished with karafun"));
  // Written behind.
  for (size_t i = 0; i < songs.size(); ++i) {
    ASSERT_TRUE(WaitUntil([&] { return RawRows(songs[i].first, songs[i].second) == before[i] + 1; }))
        << songs[i].first << " " << songs[i].second;
  }
  // "z" keeps its time, "i" and every other character have now.
  EXPECT_DOUBLE_EQ(Q->GetTimeLastSearched(8, u"z"), Now - 14);
  EXPECT_DOUBLE_EQ(Q->GetTimeLastSearched(8, u"i"), Now);
  EXPECT_EQ(
      Cell(CHLink, "SELECT count(DISTINCT search) FROM searchthrottle WHERE bookid=8 AND lastsearched=" +
                       std::to_string(Now)),
      "37");
}

TEST_F(SpiderCatalogue, TheSongListSiteIsCopiedIntoThirdPartyThroughItsCache) {
  TSitePeer site("songstube");
  auto s = Spider<TSongsTubeSpider>();
  s->Spider.SongsTubeURL = site.URL();
  s->Crawl();
  const auto rows = [&] {
    return Cell(CHLink,
                "SELECT GROUP_CONCAT(CONCAT(artist, '|', artist_sort, '|', song) ORDER BY artist, song "
                "SEPARATOR ';') FROM thirdparty WHERE party='songstube'");
  };
  EXPECT_EQ(rows(),
            "Zqtube ABBA|Zqtube ABBA|;Zqtube ABBA|Zqtube ABBA|Don't Shut Me Down;Zqtube ABBA|Zqtube "
            "ABBA|Mamma Mia - "
            "Live;Zqtube ABBA|Zqtube ABBA|Waterloo;Zqtube Ace|Zqtube Ace|;Zqtube Ace|Zqtube Ace|The Sign");
  const auto first = site.Log();
  EXPECT_EQ(std::count(first.begin(), first.end(), "GET /artist.php?id=17"), 1);
  for (const auto& r : first) EXPECT_EQ(r.find("nodash"), std::string::npos);
  EXPECT_EQ(first.size(), 1u + 26u + 2u);

  // Again: the old copy goes first, and the pages that answered 200 come from the cache.
  s->Crawl();
  EXPECT_EQ(rows(), rows());
  const auto second = site.Log();
  EXPECT_EQ(second.size(), first.size() + 25u);
  EXPECT_EQ(Statements(u"alter table thirdparty_n  ON CLUSTER 'sar'  delete where party='songstube'").size(),
            2u);
}

TEST_F(SpiderCatalogue, AnArtistOf2500SongsIsWrittenInThreeInserts) {
  std::string html = "<div class=\"container-fluid\">";
  for (int i = 0; i < 2500; ++i)
    html += "<div class=\"card\"><a href=\"s.html\">Zqbulk " + std::to_string(i) + "</a></div>";
  html += "<!-- end songs list -->";
  auto s = Spider<TSongsTubeSpider>();
  s->CrawlSongsPage(u"Zqbulk Artist", UTF8ToString(html));
  EXPECT_EQ(TupleCounts(u"insert into thirdparty values "), (std::vector<size_t>{1001, 1001, 499}));
  EXPECT_EQ(Cell(CHLink, "SELECT count(*) FROM thirdparty WHERE artist='Zqbulk Artist'"), "2501");
  EXPECT_EQ(Cell(CHLink, "SELECT count(*) FROM thirdparty WHERE artist='Zqbulk Artist' AND song=''"), "1");
}

TEST_F(SpiderCatalogue, MusicBrainzPagesAndRecordingsGoToThePublicIndex) {
  TSitePeer site("musicbrainz");
  APPut(u"musicbrainz_url", site.URL());
  EXPECT_EQ(Q->MB_CrawlAPI(u"zqabba", 100), 0);
  EXPECT_TRUE(site.Log().empty());
  EXPECT_EQ(Q->MB_CrawlPages(u"zqabba"), 2);
  EXPECT_EQ(Q->MB_CrawlPages(u"zqabba"), 0);  // searched within 30 days
  EXPECT_EQ(Q->MB_CrawlPages(u"zqnobody"), 0);
  EXPECT_EQ(site.Log(), (std::vector<std::string>{
                            "GET /search?query=zqabba&type=artist&limit=100&method=indexed&page=1",
                            "GET /search?query=zqabba&type=artist&limit=100&method=indexed&page=2",
                            "GET /search?query=zqnobody&type=artist&limit=100&method=indexed&page=1"}));
  TLogCapture mblog(u"MusicBrainz: ");
  Q->MB_CrawlSongAPI(u"zqwaterloo", 100);
  EXPECT_TRUE(mblog.Contains(u"MusicBrainz: 3 recordings"));
  const auto isd = [&](const std::string& where) {
    return Cell(CHLink,
                "SELECT GROUP_CONCAT(CONCAT(name, '|', nametype, '|', name2, '|', name_sort, '|', ranking) "
                "ORDER BY ranking, name SEPARATOR ';') FROM isd WHERE indexservice='musicbrainz' AND " +
                    where);
  };
  // The rows are written behind the calls, each on its own: every one of them is waited for.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string pages = isd("searchedFor LIKE '%zqabba%'");
    const std::string songs = isd("searchedFor='zqwaterloo'");
    return pages.find("Zqabba|") != std::string::npos &&
           pages.find("Zqabba & Friends") != std::string::npos &&
           songs.find("Zqabba|") != std::string::npos && songs.find("Ray") != std::string::npos &&
           songs.find("Zqkinks") != std::string::npos;
  }));
  EXPECT_EQ(isd("searchedFor LIKE '%zqabba%'"), "Zqabba|artist|||1;Zqabba & Friends|artist|||2");
  EXPECT_EQ(isd("searchedFor='zqwaterloo'"),
            "Zqabba|artist_of|Zqwaterloo|Zqabba|0;The Zqkinks|artist_of|Zqwaterloo Sunset|Zqkinks, The|1;"
            "Ray Zqdavies|artist_of|Zqwaterloo & Co|Ray Zqdavies|2");
}

TEST_F(SpiderCatalogue, ARefusingWebServiceEndsTheRoutineAfterItsWindow) {
  TSitePeer site;
  site.Route("GET", "/ws/2/recording?query=zqrefused*", 503, "text/plain", "busy");
  APPut(u"musicbrainz_url", site.URL());
  std::vector<Int64> pauses;
  bool heldWhilePausing = true;
  const auto freeElsewhere = [] {
    return std::async(std::launch::async,
                      [] {
                        if (!GNamedLocks->TryGetLock(u"musicbrainz")) return false;
                        GNamedLocks->ReleaseLock(u"musicbrainz");
                        return true;
                      })
        .get();
  };
  Q->Sleeper = [&](Int64 ms) {
    // The pause holds the web service's own lock (another thread cannot take it).
    heldWhilePausing = heldWhilePausing && !freeElsewhere();
    pauses.push_back(ms);
    Now += static_cast<double>(ms) / 86400000.0;
  };
  TLogCapture log(u"MusicBrainz: ");
  Q->MB_CrawlSongAPI(u"zqrefused", 100);
  Int64 total = 0;
  for (Int64 p : pauses) {
    EXPECT_GE(p, 4000);
    EXPECT_LE(p, 18999);
    total += p;
  }
  EXPECT_GE(total, TzpVospaBase::MBRetryWindowMs);
  EXPECT_LT(total - pauses.back(), TzpVospaBase::MBRetryWindowMs);
  EXPECT_EQ(site.Requests().size(), pauses.size() + 1);
  EXPECT_TRUE(log.Contains(u"within 300000 ms; giving up"));
  EXPECT_TRUE(heldWhilePausing);
  EXPECT_TRUE(freeElsewhere());
  EXPECT_EQ(Statements(u"zqrefused").size(), 0u);
}

}  // namespace
}  // namespace zp::test
