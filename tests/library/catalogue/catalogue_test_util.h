// The catalogue suite's fixture: a settings file of its own per test, with the metadata folder, the
// karaoke folder and the cloud cache below a fresh folder, nobody signed in and an empty song-source
// registry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/backend/kj_session.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/cloud/cloud_routines.h"
#include "library/sources/song_sources.h"
#include "support/test_env.h"

namespace zp::test {

class CatalogueFixture : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    Dir = MakeTempDir("catalogue");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    Params = PathText(Dir / "params") + u"/";
    Cache = PathText(Dir / "cache") + u"/";
    Karaoke = PathText(Dir / "Karaoke") + u"/";
    APPut(u"karaoke_params", Params);
    APPut(u"cloud_library_cache_path", Cache);
    APPut(u"karaoke_path", Karaoke);
    KJSess.Init();
    ResetSongSourcesForTest();
    SetCloudCopiesOfForeignIDs({});
  }
  void TearDown() override {
    KJSess.Init();
    ResetSongSourcesForTest();
    SetCloudCopiesOfForeignIDs({});
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
  }
  // A folder below the test's folder that exists, with its trailing separator.
  UnicodeString Folder(const std::string& name) {
    std::filesystem::create_directories(Dir / name);
    return PathText(Dir / name) + u"/";
  }
  static void SignIn(Int64 user, Int64 session, const UnicodeString& nick = u"") {
    KJSess.SetUserID(user);
    KJSess.SetSessionID(session);
    KJSess.SetUserNick(nick);
  }

  std::filesystem::path Dir;
  UnicodeString Params, Cache, Karaoke;
};

}  // namespace zp::test
