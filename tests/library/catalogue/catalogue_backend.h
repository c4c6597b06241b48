// The catalogue on the stand-in back end over the private MariaDB (the book-building tables of the
// song links and of pruning), with the settings of the catalogue suite's fixture.
#pragma once

#include <functional>

#include "data/backend/tarn_fixture.h"
#include "library/catalogue/catalogue_media.h"
#include "data/backend/kj_session.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/sources/song_sources.h"
#include "support/test_env.h"

namespace zp::test {

class CatalogueBackend : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    ExpireCachedGap(true);
    Dir = MakeTempDir("catalogue-db");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    Karaoke = PathText(Dir / "Karaoke") + u"/";
    APPut(u"karaoke_params", PathText(Dir / "params") + u"/");
    APPut(u"cloud_library_cache_path", PathText(Dir / "cache") + u"/");
    APPut(u"karaoke_path", Karaoke);
    KJSess.Init();
    ResetSongSourcesForTest();
    Cat = Start<TzpDJCatalogue>();
    MasterLink.Execute(
        "CREATE TABLE raw_book_file (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, filename "
        "VARCHAR(255), impid BIGINT, paramfileid BIGINT)");
    MasterLink.Execute("CREATE TABLE raw_file_match2 (filename VARCHAR(255), songid BIGINT)");
    MasterLink.Execute(
        "CREATE TABLE booksong (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, songid BIGINT, dt "
        "DATETIME, x INT, PRIMARY KEY (bookid, songid))");
    MasterLink.Execute(
        "CREATE TABLE filings (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, songid BIGINT, t1 "
        "VARCHAR(255), t2 VARCHAR(255), flag INT, impid BIGINT, t3 VARCHAR(9))");
  }
  void TearDown() override {
    Cat = nullptr;
    TarnFixture::TearDown();
    KJSess.Init();
    ResetSongSourcesForTest();
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
  }
  // Statements written behind land when their connection's service gets to them, and one catalogue call
  // can write behind on more than one connection (a second is taken while the first is held), so a read
  // on one of them proves nothing: wait until what the test looks for has landed.
  void WaitForWritesBehind(const std::function<bool()>& landed) { ASSERT_TRUE(WaitUntil(landed)); }

  fs::path Dir;
  UnicodeString Karaoke;
  TzpDJCatalogue* Cat = nullptr;
};

}  // namespace zp::test
