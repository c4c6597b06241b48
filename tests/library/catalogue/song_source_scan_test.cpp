// Song-source scans on real folders: a source whose folder moved from one mount to another (every file
// rebased once, cloud copies under the old root dropped, no second files), from the loaded catalogue
// and from the files on disk; the new-file count and log; archives listed again; one scan at a time;
// and the source backup through the cloud backup's hook, which waits while a deck plays.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/base/tick_count.h"
#include "foundation/objects/named_locks.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/song_source_scan.h"
#include "library/sources/watcher_state.h"

namespace zp::test {
namespace {

class SongSourceScan : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
    Cat = DJCatalogue();
    InstallSongSourceCatalogueHooks(true);
  }
  void TearDown() override {
    InstallSongSourceCatalogueHooks(false);
    SetBackupTrackHook({});
    Cat = nullptr;
    GDJCatalogue = nullptr;
    CatalogueFixture::TearDown();
  }
  fs::path P() const { return Dir / "params"; }
  // The catalogue as a fresh load of the metadata folder leaves it.
  void Load() {
    Cat->LoadGeneration = Cat->FilesChangedGeneration.load() + 1;
    LoadEntriesFromDisk(Cat, P());
    Cat->LoadState = klsUsable;
  }
  // The metadata files (both kinds) of a source.
  std::vector<fs::path> SourceFiles(LongInt id) {
    std::vector<fs::path> r;
    for (const char* ext : {".params", ".parc"})
      for (const fs::path& f : MetadataFiles(P(), ext))
        if (Key(f, u"SourceID") == std::to_string(id)) r.push_back(f);
    return r;
  }
  fs::path ParamsOf(const fs::path& media) {
    for (const fs::path& f : MetadataFiles(P(), ".params"))
      if (Key(f, u"FullFileName") == media.string()) return f;
    return {};
  }
  static void SetKeys(const fs::path& file,
                      const std::vector<std::pair<const char16_t*, UnicodeString>>& keys) {
    auto list = NVPFil(U(file));
    for (const auto& [k, v] : keys) list->o()->GetItem(k)->SetValue(v);
    list->o()->SaveToFile();
  }
  TzpDJCatalogue* Cat = nullptr;
};

// The karaoke folder's own song, a source's songs, an archive and a link loop; the folder then moves to
// another mount and is scanned again.
TEST_F(SongSourceScan, SourceMovedToAnotherMountIsRebasedOnceFromMemoryAndFromDisk) {
  for (const bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "loaded catalogue" : "files on disk");
    const std::string tag = fromMemory ? "m" : "d";
    const fs::path a = Dir / ("mountA" + tag) / "Songs";
    const fs::path b = Dir / ("mountB" + tag) / "Songs";
    MakeCdg(a / "one.cdg", 1);
    WriteFileBytes(a / "one.mp4", "mp4");
    MakeCdg(a / "Disc 2" / "two.cdg", 2);
    MakeZip(a / "pack.zip", {{"Disc/x.cdg", CdgBytes(2400, 3)}, {"Disc/x.mp3", "mp3"}});
    fs::create_directory_symlink("..", a / "Disc 2" / "up");  // a loop, before and after the move
    const LongInt id = AddSongSource(U(a), 70 + (fromMemory ? 1 : 0), 0, u"", u"Songs", false);

    // The first scan, through the watcher: four files of the folder, the archive listed at once.
    EXPECT_EQ(ScanSongSourceNow(id), 4);
    EXPECT_FALSE(SongSourceChanged(id));
    ASSERT_EQ(SourceFiles(id).size(), 5u);
    const fs::path one = ParamsOf(a / "one.cdg"), two = ParamsOf(a / "Disc 2" / "two.cdg");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    SetKeys(one, {{u"CloudAudioFile", U(a / "one.mp3")},
                  {u"CloudVideoFile", u"/elsewhere/one.mp4"},
                  {u"PlaybackCached", u"1"},
                  {u"CloudPrepared", u"1"}});

    fs::create_directories(b.parent_path());
    fs::rename(a, b);
    SetSongSourceOnline(id, true, U(b));
    // One file was moved by hand already: it is neither rewritten nor counted.
    SetKeys(two, {{u"BaseDir", U(b) + u"/"}, {u"FullFileName", U(b / "Disc 2" / "two.cdg")}});
    const std::string twoBytes = ReadFileBytes(two);
    if (fromMemory) Load();

    TLogCapture log(u"Song");
    EXPECT_EQ(Cat->ScanSongSource(id), 0);
    const std::string root = b.string() + "/";
    EXPECT_TRUE(log.Contains(u"RebaseSongSource: 3 files moved to " + U(b) + u"/ from " + U(a) + u"/"));
    EXPECT_TRUE(log.Contains(
        u"ScanSongSource: source " + IntToStr(id) + u" at " + U(b) +
        u"/: 0 new files, 0 archives listed, 3 files moved from another root (compared with the " +
        (fromMemory ? u"loaded catalogue" : u"files on disk") + u": 4 of its songs known)"));
    const std::vector<fs::path> files = SourceFiles(id);
    EXPECT_EQ(files.size(), 5u);  // no second file for a moved song
    for (const fs::path& f : files) {
      const std::string full = Key(f, u"FullFileName");
      if (full.find(".parc:") != std::string::npos) continue;  // the member names its parc file
      EXPECT_EQ(Key(f, u"BaseDir"), root) << f;
      EXPECT_EQ(full.rfind(root, 0), 0u) << full;
    }
    EXPECT_EQ(ReadFileBytes(two), twoBytes);
    EXPECT_EQ(Key(one, u"CloudAudioFile"), "");
    EXPECT_EQ(Key(one, u"PlaybackCached"), "");
    EXPECT_EQ(Key(one, u"CloudPrepared"), "");
    EXPECT_EQ(Key(one, u"CloudVideoFile"), "/elsewhere/one.mp4");
    EXPECT_EQ(Cat->FilesChangedGeneration.load(), Cat->LoadGeneration.load());

    // Nothing left to move: a third scan changes no file.
    if (fromMemory) Load();
    const auto before = FolderContents(P());
    log.Clear();
    EXPECT_EQ(Cat->ScanSongSource(id), 0);
    EXPECT_FALSE(log.Contains(u"RebaseSongSource"));
    EXPECT_EQ(FolderContents(P()), before);
  }
}

TEST_F(SongSourceScan, NewFilesAreCountedTheFirstTenListedAndEarlierArchivesListedAgain) {
  const fs::path src = Dir / "Many";
  for (int i = 0; i < 11; ++i) MakeCdg(src / ("song" + std::to_string(i) + ".cdg"), static_cast<unsigned>(i));
  MakeZip(src / "box.zip", {{"a.cdg", CdgBytes(2400, 9)}});
  const LongInt id = AddSongSource(U(src), 80, 0, u"", u"Many", false);
  TLogCapture log(u"ScanSongSource: ");
  EXPECT_EQ(Cat->ScanSongSource(id), 12);
  ASSERT_EQ(log.Lines().size(), 1u);
  const UnicodeString line = log.Lines()[0];
  EXPECT_NE(line.find(u": 12 new files, 1 archives listed, 0 files moved"), UnicodeString::npos);
  // The log shows each new file on a line of its own, "    + " and its path.
  size_t listed = 0;
  for (size_t at = line.find(u"    + "); at != UnicodeString::npos; at = line.find(u"    + ", at + 1))
    ++listed;
  EXPECT_EQ(listed, 10u) << StringToUTF8(line);

  // An archive of an earlier scan not listed yet counts once, even when it gives no new member.
  const std::vector<fs::path> parcs = MetadataFiles(P(), ".parc");
  ASSERT_EQ(parcs.size(), 1u);
  SetKeys(parcs[0], {{u"ExamineLevel", u"0"}});
  const size_t members = MetadataFiles(P(), ".params").size();
  log.Clear();
  EXPECT_EQ(Cat->ScanSongSource(id), 1);
  EXPECT_NE(log.Lines().at(0).find(u": 0 new files, 1 archives listed"), UnicodeString::npos);
  EXPECT_EQ(MetadataFiles(P(), ".params").size(), members);
  EXPECT_EQ(Key(parcs[0], u"ExamineLevel"), "1");

  // Unknown sources and missing folders scan nothing and say nothing.
  log.Clear();
  EXPECT_EQ(Cat->ScanSongSource(id + 5), 0);
  const LongInt gone = AddSongSource(U(Dir / "gone"), 81, 0, u"", u"Gone", false);
  EXPECT_EQ(Cat->ScanSongSource(gone), 0);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SongSourceScan, ASecondScanWaitsForTheRunningOne) {
  const fs::path src = Dir / "Queue";
  MakeCdg(src / "first.cdg", 1);
  const LongInt id = AddSongSource(U(src), 90, 0, u"", u"Queue", false);
  std::atomic<LongInt> result{-1};
  // The test holds the scan lock as a running scan would; a file that arrives before it lets go is
  // found by the waiting scan.
  GNamedLocks->GetLock(u"song-source-scan");
  InBackground([&] { result = Cat->ScanSongSource(id); });
  MakeCdg(src / "late.cdg", 2);
  EXPECT_EQ(result.load(), -1);
  GNamedLocks->ReleaseLock(u"song-source-scan");
  ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), 2);
}

TEST_F(SongSourceScan, BackupHandsEverySongToTheCloudBackupAndWaitsWhileADeckPlays) {
  const fs::path src = Dir / "Backup";
  for (int i = 0; i < 3; ++i) MakeCdg(src / ("s" + std::to_string(i) + ".cdg"), static_cast<unsigned>(i));
  const LongInt id = AddSongSource(U(src), 95, 0, u"", u"Backup", false);
  const LongInt theirs = AddSongSource(U(src / "x"), 96, 99, u"Other DJ", u"Theirs", false);
  ASSERT_EQ(Cat->ScanSongSource(id), 3);
  APPut(u"cloud_karaoke_library_id", u"7");

  std::mutex lock;
  std::set<std::string> handed;
  std::atomic<int> calls{0};
  auto hook = [&](const UnicodeString& file, Int64 whid, bool originals) {
    std::lock_guard g(lock);
    handed.insert(StringToUTF8(file) + "|" + std::to_string(whid) + (originals ? "|o" : ""));
    ++calls;
    return false;
  };

  // Signed out, and a song folder of another DJ: nothing.
  SetBackupTrackHook(hook);
  EXPECT_EQ(Cat->BackupSongSource(id), 0);
  SignIn(5, 500);
  EXPECT_EQ(Cat->BackupSongSource(theirs), 0);
  EXPECT_EQ(Cat->BackupSongSource(0), 0);
  EXPECT_EQ(calls.load(), 0);
  // No cloud backup installed: nothing handed on, and the log says why.
  SetBackupTrackHook({});
  {
    TLogCapture log(u"BackupSongSource: source " + IntToStr(id) + u": the cloud backup is not installed");
    EXPECT_EQ(Cat->BackupSongSource(id), 0);
    EXPECT_EQ(log.Lines().size(), 1u);
  }

  SetBackupTrackHook(hook);
  {
    TLogCapture log(u"BackupSongSource: source " + IntToStr(id) + u": 3 songs checked");
    EXPECT_EQ(Cat->BackupSongSource(id), 3);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  std::set<std::string> expected;
  for (const fs::path& f : SourceFiles(id)) expected.insert(f.string() + "|7");
  EXPECT_EQ(handed, expected);

  // While a deck plays the backup waits in steps of a second of the ticker.
  calls = 0;
  THandTicker ticker;
  Cat->DeckPlaying = true;
  TLogCapture waiting(u"waiting while a deck plays");
  std::atomic<LongInt> done{-1};
  InBackground([&] { done = Cat->BackupSongSource(id); });
  ASSERT_TRUE(WaitUntil([&] { return !waiting.Lines().empty(); }));
  ticker.Advance(1000);
  EXPECT_EQ(calls.load(), 0);
  Cat->DeckPlaying = false;
  // The ticker goes on moving until the backup has seen the deck stop and finished.
  ASSERT_TRUE(WaitUntil([&] {
    ticker.Advance(1);
    return done.load() != -1;
  }));
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(calls.load(), 3);
}

}  // namespace
}  // namespace zp::test
