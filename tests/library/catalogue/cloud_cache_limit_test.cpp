// The cloud cache's limit, rescan and status line, and the library sync over a fake cloud source: its
// status file through a sync, the personal libraries, the first backup of a run, and failures with the
// session id kept out of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/cloud_sync_test_util.h"
#include "library/cloud/cloud_routines.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

constexpr Int64 GB = Int64(1) << 30;

// Each row is one state of the cache, with the exact text expected for it. Sizes are shown in
// units of 2^30 bytes to one decimal: 3435973837 / 1073741824 gives 3.2. A limit of 0 reads as no
// limit, and a cache exactly at its limit (20.0 of 20) is not yet called over.
TEST(CloudCacheStatusText, TellsUsageLimitAndLastScan) {
  struct TCase {
    bool Known;
    Int64 Bytes;
    Int64 LimitGB;
    bool Trimming, Scanned;
    Int64 Freed;
    const char16_t* Expected;
  } cases[] = {
      {false, 0, 20, true, false, 0, u"Measuring the cache..."},
      {false, 0, 20, false, false, 0, u"Measured shortly after startup"},
      {true, 3435973837, 0, false, false, 0, u"Using 3.2 GB (no limit)"},
      {true, 20 * GB, 20, false, false, 0, u"Using 20.0 GB of 20 GB"},
      {true, 21 * GB + GB / 2, 20, false, false, 0,
       u"Using 21.5 GB of 20 GB. Over only by songs in use or waiting to upload"},
      {true, GB, 20, false, true, GB / 20, u"Using 1.0 GB of 20 GB"},  // 0.05 GB freed: not shown
      {true, GB, 20, false, true, GB + GB / 2, u"Using 1.0 GB of 20 GB. Last scan freed 1.5 GB"},
      {true, GB, 20, false, false, 3 * GB, u"Using 1.0 GB of 20 GB"},  // no scan finished yet
      {true, GB, 20, true, true, GB, u"Using 1.0 GB of 20 GB. Last scan freed 1.0 GB. Rescanning..."},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CloudCacheStatusText(c.Known, c.Bytes, c.LimitGB, c.Trimming, c.Scanned, c.Freed), c.Expected);
}

// Puts the cache check on a clock the test moves by hand, so waits of minutes pass at once.
class CloudCacheLimit : public CloudSyncFixture {
 protected:
  void SetUp() override {
    CloudSyncFixture::SetUp();
    SetCloudCacheCheckClock([this] { return Now.load(); });
  }
  void TearDown() override {
    // A rescan runs in the background, so it must end before the clock and the base fixture are
    // taken down under it.
    EXPECT_TRUE(WaitUntil([] { return !CloudCacheTrimming(); }));
    // The installed clock captures this fixture and must not outlive it.
    SetCloudCacheCheckClock({});
    // Cleared here for the derived fixture, whose starter captures its own counter.
    SetCloudBackupStarter({});
    CloudSyncFixture::TearDown();
  }
  // Counted in days, so 30.0 / 86400 is thirty seconds. Atomic because the clock may be read off
  // the test's thread.
  std::atomic<TDateTime> Now{46000.5};
};

TEST_F(CloudCacheLimit, LimitIsStoredAndAppliedInTheBackground) {
  EXPECT_EQ(CloudCacheLimitGB(), 20);
  // A negative limit is stored as 0, which means no limit.
  SetCloudCacheLimitGB(-3);
  EXPECT_EQ(CloudCacheLimitGB(), 0);
  EXPECT_EQ(APGet(u"cloud_cache_max_gb", u""), u"0");
  // A value that no whole-GB limit gives, so the wait below can only succeed once the new limit of
  // 7 GB has been applied.
  SetCloudCacheMaxBytes(5);
  SetCloudCacheLimitGB(7);
  EXPECT_TRUE(WaitUntil([] { return GetCloudCacheMaxBytes() == 7 * GB; }));
}

TEST_F(CloudCacheLimit, TwoTrimsWhileARescanRunsStartOneRescan) {
  const UnicodeString root = CloudCacheRoot();
  TLogCapture scans(u"[CACHE] scan root=" + root);
  // Holding the root's trim lock keeps the first rescan from finishing, so the second call surely
  // arrives while it is still running.
  GNamedLocks->GetLock(u"cloud-cache-trim:" + root);
  TrimCloudCache();
  EXPECT_TRUE(CloudCacheTrimming());
  EXPECT_EQ(U8(CloudCacheStatus()), "Measuring the cache...");
  TrimCloudCache();
  // Must come before the wait, as the rescan cannot end while the test holds the lock.
  GNamedLocks->ReleaseLock(u"cloud-cache-trim:" + root);
  ASSERT_TRUE(WaitUntil([] { return !CloudCacheTrimming(); }));
  EXPECT_EQ(scans.Lines().size(), 1u);
  EXPECT_EQ(U8(CloudCacheStatus()), "Using 0.0 GB of 20 GB");
}

TEST_F(CloudCacheLimit, FirstRescanStartsAMinuteAfterStartUpAndOnlyUntilTheCacheIsMeasured) {
  // A root of its own, so that no earlier rescan measured it.
  APPut(u"cloud_library_cache_path", PathText(Dir / "other-cache") + u"/");
  // Built after the path is changed, because the captured prefix contains the new root.
  TLogCapture scans(u"[CACHE] scan root=" + CloudCacheRoot());
  CheckCloudCache();  // starts the clock
  Now = Now + 30.0 / 86400;
  CheckCloudCache();
  EXPECT_FALSE(CloudCacheTrimming());
  // Now 61 seconds after the first check, just past the minute; the check at 30 seconds started
  // nothing.
  Now = Now + 31.0 / 86400;
  CheckCloudCache();
  // Idle alone would also hold if no rescan had started, so the log line is awaited too.
  ASSERT_TRUE(WaitUntil([&] { return !scans.Lines().empty() && !CloudCacheTrimming(); }));
  Now = Now + 5.0 / 1440;
  CheckCloudCache();
  EXPECT_FALSE(CloudCacheTrimming());
  EXPECT_EQ(scans.Lines().size(), 1u);
}

// A source whose music-video pages fail with a message that carries the session id.
class FailingVideos : public ForwardingSource {
 public:
  using ForwardingSource::ForwardingSource;
  // 4 is the library the fixture below configures for videos; pages of the other libraries still
  // come from the wrapped source.
  TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) override {
    if (WHID == 4) throw ECloudLibrary(u"KVNX Error in WHListFiles: session 987654321 not valid");
    return ForwardingSource::MetadataPage(WHID, cursor);
  }
};

// Gives the three libraries one, two and three files, so each count in the status line shows which
// library it came from.
class CloudLibrarySync : public CloudCacheLimit {
 protected:
  void SetUp() override {
    CloudCacheLimit::SetUp();
    APPut(u"cloud_video_library_id", u"4");
    APPut(u"cloud_karaoke_library_id", u"1");
    Listing(4, 100, 1);
    Listing(1, 200, 2);
    Listing(31, 300, 3);
    // PersonalError is read when the hook is called, so a test can set it after SetUp.
    Hooks.PersonalLibraries = [this](TCloudLibrarySource&) {
      if (!PersonalError.empty()) throw ECloudLibrary(PersonalError);
      return std::vector<Int64>{31};
    };
    SetCatalogueCloudHooks(Hooks);
    // Counts the starts instead of running a backup.
    SetCloudBackupStarter([this](TzpDJCatalogue&) { ++Backups; });
  }
  // Adds count files with consecutive ids: Listing(1, 200, 2) gives library 1 the files 200 and
  // 201.
  void Listing(Int64 whid, Int64 firstID, int count) {
    for (int i = 0; i < count; ++i) {
      TCloudLibraryFile e;
      e.FileID = firstID + i;
      e.WHID = whid;
      e.Name = u"Song " + IntToStr(firstID + i) + u".params";
      e.Size = 10;
      e.Checksum = u"0123456789ABCDEF0123456789ABCDEF";
      e.Version = u"1";
      Fake.AddListing(e);
      Fake.Texts[e.FileID] = u"Title=T\n";
    }
  }
  std::string Status() { return ReadFileBytes(U8(CloudLibrarySyncStatusFile())); }
  fs::path PersonalList() { return fs::path(U8(CloudCacheRoot())) / "personal-libraries.txt"; }

  UnicodeString PersonalError;
  std::atomic<int> Backups{0};
};

TEST_F(CloudLibrarySync, StatusFileFollowsTheSyncToItsCompletedLine) {
  std::string afterVideos;
  // The callback runs between the video and the karaoke step, which is the only moment this
  // intermediate status can be read.
  SyncCloudLibraries(*Cat, true, [&] { afterVideos = Status(); });
  EXPECT_EQ(afterVideos, "Music Videos metadata=1; syncing Karaoke");
  const std::string status = Status();
  // rfind with position 0 tests the start of the text only; what follows the word is not compared.
  EXPECT_EQ(status.rfind("Completed ", 0), 0u) << status;
  EXPECT_NE(status.find("; Music Videos=1; Karaoke=2; Personal songs=3; unavailable metadata=0"),
            std::string::npos)
      << status;
  EXPECT_EQ(ReadFileBytes(PersonalList()), "31\n");
  EXPECT_FALSE(Cat->CloudSyncProgress->Snapshot().Active);
}

// The forced sync neither starts a backup nor uses up the user's first one; signing in as user 43
// makes a backup due again.
TEST_F(CloudLibrarySync, OnlyTheFirstUnforcedSyncOfAUserStartsTheBackup) {
  SyncCloudLibraries(*Cat, true, nullptr);
  EXPECT_EQ(Backups.load(), 0);
  SyncCloudLibraries(*Cat, false, nullptr);
  EXPECT_EQ(Backups.load(), 1);
  SyncCloudLibraries(*Cat, false, nullptr);
  EXPECT_EQ(Backups.load(), 1);
  SignIn(43, Session);
  SyncCloudLibraries(*Cat, false, nullptr);
  EXPECT_EQ(Backups.load(), 2);
}

TEST_F(CloudLibrarySync, FailingPersonalStepStillCompletesAndKeepsTheOldList) {
  fs::create_directories(PersonalList().parent_path());
  // A list from an earlier sync, with an id the hook never returns, so an overwrite would show.
  WriteFileBytes(PersonalList(), "7\n");
  PersonalError = u"personal library lookup failed";
  TLogCapture log(u"[CLOUD] personal libraries not synced: personal library lookup failed");
  SyncCloudLibraries(*Cat, true, nullptr);
  EXPECT_EQ(Status().rfind("Completed ", 0), 0u);
  EXPECT_NE(Status().find("Personal songs=0"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(PersonalList()), "7\n");
  EXPECT_EQ(log.Lines().size(), 1u);
}

// The raised exception keeps the full message, while the status file and the progress snapshot
// carry the redacted one.
TEST_F(CloudLibrarySync, FailureIsWrittenWithTheSessionRedactedAndRaised) {
  Hooks.MakeSource = [this](bool) -> std::unique_ptr<TCloudLibrarySource> {
    return std::make_unique<FailingVideos>(&Fake);
  };
  // SetUp installed the hooks before MakeSource was replaced, so they are installed again.
  SetCatalogueCloudHooks(Hooks);
  bool after = false;
  EXPECT_EQ(MessageOf([&] { SyncCloudLibraries(*Cat, true, [&] { after = true; }); }),
            u"ECloudLibrary: KVNX Error in WHListFiles: session 987654321 not valid");
  // The callback belongs after the video step, which failed here.
  EXPECT_FALSE(after);
  const std::string status = Status();
  EXPECT_EQ(status.rfind("Failed ", 0), 0u) << status;
  EXPECT_NE(status.find(": KVNX Error in WHListFiles: session [redacted-session] not valid"),
            std::string::npos);
  EXPECT_EQ(status.find("987654321"), std::string::npos);
  EXPECT_EQ(U8(Cat->CloudSyncProgress->Snapshot().Error),
            "KVNX Error in WHListFiles: session [redacted-session] not valid");
}

TEST_F(CloudLibrarySync, NobodySignedInSkipsTheSync) {
  // Drops the user SetUp signed in. The sync then ends before it makes a source or starts a
  // backup, though it is unforced.
  KJSess.Init();
  SyncCloudLibraries(*Cat, false, nullptr);
  EXPECT_EQ(Status(), "Cloud library sync skipped: no signed-in user");
  EXPECT_EQ(SourcesMade.load(), 0);
  EXPECT_EQ(Backups.load(), 0);
}

TEST_F(CloudLibrarySync, SyncRunsOnAManagedThreadThatEndsBeforeTheCatalogue) {
  // Atomic because the callback sets it on the sync's thread.
  std::atomic<bool> after{false};
  StartCloudLibrarySync(*Cat, true, [&] { after = true; });
  // Waiting for the work to end by itself first means StopCloudWork cannot cut the sync short, so
  // the completed status is certain.
  ASSERT_TRUE(WaitUntil([] { return CloudWorkRunning() == 0; }));
  StopCloudWork();
  EXPECT_TRUE(after.load());
  EXPECT_EQ(Status().rfind("Completed ", 0), 0u);
}

}  // namespace
}  // namespace zp::test
