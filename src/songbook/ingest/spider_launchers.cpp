#include "songbook/ingest/spider_launchers.h"

#include "data/rowset/row_set.h"
#include "songbook/spiders/catalogue_spiders.h"
#include "songbook/spiders/song_book_spiders.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

template <class T>
void Launch(TzpQuandrel& launcher, const std::function<void(T&)>& params, const TSpiderSetup& setup,
            const std::function<void(T&)>& crawl) {
  // The spider goes with the holder, also when the crawl raises.
  TOwned<T> spider(New<T>());
  spider->TakeFrom(launcher);
  if (params) params(*spider);
  if (setup) setup(*spider);
  crawl(*spider);
}

}  // namespace

void GoSongBooks(TzpQuandrel& launcher, Int64 bookID, const UnicodeString& showCode,
                 const TSpiderSetup& setup) {
  Launch<TSongBooksSpider>(
      launcher,
      [&](TSongBooksSpider& s) {
        s.BookID = bookID;
        s.ShowID = showCode;
      },
      setup, [](TSongBooksSpider& s) { s.Crawl(); });
}

void GoOtter(TzpQuandrel& launcher, const TSpiderSetup& setup) {
  GoSongBooks(launcher, 4, u"ZCP366", setup);
}

void GoVFW(TzpQuandrel& launcher, const TSpiderSetup& setup) {
  GoSongBooks(launcher, 6, u"ASN140", setup);
}

void GoKaraokeBooksApp(TzpQuandrel& launcher, const TSpiderSetup& setup) {
  auto rows = launcher.NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from book where importtype=2");
  TSERowSet* rs = rows->o();
  for (Int64 i = 0; i < rs->GetRowCount(); ++i) {
    const Int64 bookID = rs->GetValuesByFieldName(u"bookid", i).AsInt64();
    const UnicodeString code = rs->GetValuesByFieldName(u"importcode", i).AsString();
    Launch<TKararaokeBookAppSpider>(
        launcher,
        [&](TKararaokeBookAppSpider& s) {
          s.BookID = bookID;
          s.ImportCode = code;
        },
        setup, [](TKararaokeBookAppSpider& s) { s.Crawl(); });
  }
}

void GoKarafunCatalogue(TzpQuandrel& launcher, const TSpiderSetup& setup) {
  Launch<TKarafunCrawler>(launcher, nullptr, setup, [](TKarafunCrawler& s) { s.Crawl(); });
}

void GoSongsTube(TzpQuandrel& launcher, const TSpiderSetup& setup) {
  Launch<TSongsTubeSpider>(launcher, nullptr, setup, [](TSongsTubeSpider& s) { s.Crawl(); });
}

}  // namespace zp
