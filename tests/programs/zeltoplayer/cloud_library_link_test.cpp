// The cloud library's hooks of the main window as the program installs them, on the catalogue and a
// cache folder of the test's own: the once-a-second call tells the catalogue whether a deck plays,
// starts the first rescan a minute after start-up and answers the cache's status line; the Settings
// tab's limit, trim and status reach the cache, its sync worker count the catalogue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "cloud_library_catalogue.h"
#include "data/backend/kj_session.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/cloud/cloud_routines.h"
#include "player/ui/main_window.h"
#include "programs/zeltoplayer/cloud_library_link.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

constexpr Int64 GB = Int64(1) << 30;

// A settings file and a cloud cache folder of the test's own, nobody signed in.
class CloudLibraryLink : public testing::Test {
 protected:
  void SetUp() override {
    Dir = MakeTempDir("cloud-link");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    APPut(u"cloud_library_cache_path", PathText(Dir / "cache") + u"/");
    KJSess.Init();
    SetCloudCacheCheckClock([this] { return Now.load(); });
    UseFreshCatalogue();
    MainWindowHooks() = TMainWindowHooks{};
    InstallCloudLibraryLink();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return !CloudCacheTrimming(); }));
    MainWindowHooks() = TMainWindowHooks{};
    PutBackCatalogue();
    SetCloudCacheCheckClock({});
    SetAlternateParamsFileName(u"");
  }
  void Seconds(double s) { Now = Now + s / 86400; }

  std::filesystem::path Dir;
  std::atomic<TDateTime> Now{46000.5};
};

TEST_F(CloudLibraryLink, SecondTellsTheDeckStateAndMeasuresTheCacheAMinuteAfterStartUp) {
  TMainWindowHooks& h = MainWindowHooks();
  ASSERT_TRUE(h.CatalogueSecond);
  TLogCapture scans(u"[CACHE] scan root=" + UserCloudCacheRoot());
  EXPECT_EQ(h.CatalogueSecond(true), u"Measured shortly after startup");
  EXPECT_TRUE(CatalogueDeckPlaying());
  Seconds(30);
  h.CatalogueSecond(true);
  EXPECT_FALSE(CloudCacheTrimming());
  Seconds(31);
  h.CatalogueSecond(false);
  EXPECT_FALSE(CatalogueDeckPlaying());
  ASSERT_TRUE(WaitUntil([&] { return !scans.Lines().empty() && !CloudCacheTrimming(); }));
  EXPECT_EQ(h.CatalogueSecond(false), u"Using 0.0 GB of 20 GB");
  EXPECT_EQ(scans.Lines().size(), 1u);
}

TEST_F(CloudLibraryLink, SecondWithoutCatalogueChecksNothing) {
  UseNoCatalogue();
  TMainWindowHooks& h = MainWindowHooks();
  EXPECT_EQ(h.CatalogueSecond(true), u"");
  Seconds(61);
  EXPECT_EQ(h.CatalogueSecond(true), u"");
  EXPECT_FALSE(CloudCacheTrimming());
}

TEST_F(CloudLibraryLink, SettingsTabLimitTrimAndStatusReachTheCache) {
  struct TCase {
    Int64 Asked, Stored;
    const char16_t* Status;
  } cases[] = {
      {-3, 0, u"Using 0.0 GB (no limit)"},
      {7, 7, u"Using 0.0 GB of 7 GB"},
  };
  TMainWindowHooks& h = MainWindowHooks();
  for (const TCase& c : cases) {
    SetCloudCacheMaxBytes(5);
    h.SetCloudCacheLimitGB(c.Asked);
    EXPECT_EQ(h.CloudCacheLimitGB(), c.Stored);
    // The eviction obeys the new limit once the background step has applied it.
    ASSERT_TRUE(WaitUntil([&] { return GetCloudCacheMaxBytes() == c.Stored * GB; }));
    h.TrimCloudCache();
    ASSERT_TRUE(WaitUntil([] { return !CloudCacheTrimming(); }));
    EXPECT_EQ(h.CloudCacheStatus(), c.Status);
  }
}

// The "Cloud sync threads" box's hooks: a change is limited to 1 .. 32, stored as the setting and read
// back; without a catalogue a change stores nothing and the box shows the stored setting.
TEST_F(CloudLibraryLink, SettingsTabSyncThreadsReachTheCatalogue) {
  struct TCase {
    LongInt Asked, Stored;
  } cases[] = {{5, 5}, {0, 1}, {-4, 1}, {40, 32}, {32, 32}, {1, 1}};
  TMainWindowHooks& h = MainWindowHooks();
  ASSERT_TRUE(h.CloudSyncThreads && h.SetCloudSyncThreads);
  EXPECT_EQ(h.CloudSyncThreads(), 1);
  for (const TCase& c : cases) {
    h.SetCloudSyncThreads(c.Asked);
    EXPECT_EQ(h.CloudSyncThreads(), c.Stored) << c.Asked;
    EXPECT_EQ(APGet(u"cloud_sync_threads", Int64(0)), c.Stored) << c.Asked;
  }
  h.SetCloudSyncThreads(6);
  UseNoCatalogue();
  h.SetCloudSyncThreads(9);
  EXPECT_EQ(APGet(u"cloud_sync_threads", Int64(0)), 6);
  EXPECT_EQ(h.CloudSyncThreads(), 6);
  APPut(u"cloud_sync_threads", u"77");
  EXPECT_EQ(h.CloudSyncThreads(), 32);
}

}  // namespace
}  // namespace zp::test
