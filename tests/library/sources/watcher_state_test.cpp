// The song-source watcher's state: the scan queue and the marks of a run, the removed-books setting,
// folder-tree stamps over real trees (a symbolic-link loop and a tree deeper than the walk goes), the
// rescan that stores a stamp, the once-per-run backup, the background runner and the drive queries.
#include "library/sources/watcher_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/volumes.h"
#include "foundation/threads/gui_queue.h"
#include "library/sources/song_sources.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::PathText;

// Queue, marks, hooks and volume queries belong to the process, not to a test, so both ends of the
// fixture empty them.
class WatcherState : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    dir_ = test::MakeTempDir("watch");
    SetAlternateParamsFileName(PathText(dir_ / "app.params"));
    ResetSongSourcesForTest();
    // Taking the queue empties it; the result is not needed.
    TakeSongSourceScans();
  }
  void TearDown() override {
    // The hooks refer to local variables of the test body, so none may stay installed once it has
    // ended.
    SetSongSourceCatalogueHooks({});
    SetVolumeQueries({});
    // Marks are kept per id and are cleared one id at a time. The tests must stay with ids below
    // 100 for this to reach them.
    for (LongInt id = 0; id < 100; ++id) ForgetSource(id);
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    ResetSongSourcesForTest();
  }
  fs::path Make(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }
  // Missing parent folders are made as well: the tree test writes sub/b.cdg without making sub
  // first.
  static void Touch(const fs::path& file, const std::string& bytes = "x") {
    test::WriteFileBytes(file, bytes);
  }
  // The modification time of an entry itself, as the stamp counts it.
  static Int64 MTime(const fs::path& p) {
    // lstat reads a symbolic link itself; stat would give the time of its target.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // Seconds and nanoseconds are joined into one number of nanoseconds, the unit of the stamp.
    return static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  // The stamp reads as the number of entries, a slash and the newest modification time, such as 4/
  // followed by the nanoseconds.
  static std::string Stamp(const fs::path& p) { return StringToUTF8(FolderTreeStamp(PathText(p) + u"/")); }
  fs::path dir_;
};

// Ids of 0 and below are not queued, and a repeated id keeps its first place: 3, 0, -2, 7, 3
// leaves 3, 7.
TEST_F(WatcherState, QueueKeepsEachIdOnceInOrderAndIsTakenWhole) {
  QueueSongSourceScan(3);
  QueueSongSourceScan(0);
  QueueSongSourceScan(-2);
  QueueSongSourceScan(7);
  QueueSongSourceScan(3);
  EXPECT_TRUE(SongSourceScansWaiting());
  EXPECT_TRUE(SongSourceScanWaiting(7));
  EXPECT_FALSE(SongSourceScanWaiting(0));
  EXPECT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{3, 7}));
  EXPECT_TRUE(TakeSongSourceScans().empty());
  EXPECT_FALSE(SongSourceScansWaiting());
  EXPECT_FALSE(SongSourceScanWaiting(3));
}

TEST_F(WatcherState, MarksOfARunGrowOnlyAndForgettingASourceClearsAllThree) {
  EXPECT_EQ(SongSourcePushedUpTo(4), 0);
  SongSourcePushed(4, 500);
  // A lower value does not pull the mark back from 500.
  SongSourcePushed(4, 200);
  SongSourcePushed(5, 9);
  EXPECT_EQ(SongSourcePushedUpTo(4), 500);
  EXPECT_EQ(SongSourcePushedUpTo(5), 9);

  // The call asks and marks in one step: the first returns false and sets the mark, the second
  // finds it.
  EXPECT_FALSE(SongSourceBackupStarted(4));
  EXPECT_TRUE(SongSourceBackupStarted(4));
  SongSourceBackupRearm(4);
  EXPECT_FALSE(SongSourceBackupStarted(4));

  QueueSongSourceScan(4);
  QueueSongSourceScan(5);
  // Clears the pushed mark, the backup mark and the queued scan of source 4; source 5 must keep
  // its own.
  ForgetSource(4);
  EXPECT_EQ(SongSourcePushedUpTo(4), 0);
  EXPECT_FALSE(SongSourceBackupStarted(4));  // the mark was gone: this call set it again
  EXPECT_EQ(TakeSongSourceScans(), std::vector<LongInt>{5});
  EXPECT_EQ(SongSourcePushedUpTo(5), 9);
}

TEST_F(WatcherState, RemovedBooksSkipWhatIsNoNumberAndAreWrittenOnlyOnChange) {
  // The entry with a blank before it still counts, while the word, the empty entry and the 0 are
  // skipped.
  APPut(u"song_sources_removed", u"12,word, 7,,0");
  EXPECT_EQ(RemovedBooks(), (std::vector<Int64>{12, 7}));
  EXPECT_TRUE(SongBookRemovedHere(12));
  EXPECT_FALSE(SongBookRemovedHere(0));
  EXPECT_FALSE(SongBookRemovedHere(9));
  // Already removed: the stored text stays as it was.
  SetSongBookRemovedHere(12, true);
  EXPECT_EQ(StringToUTF8(APGet(u"song_sources_removed", u"")), "12,word, 7,,0");
  // A real change writes the list anew from the parsed numbers, so the word, the blanks and the 0
  // vanish from the text too.
  SetSongBookRemovedHere(12, false);
  EXPECT_EQ(StringToUTF8(APGet(u"song_sources_removed", u"")), "7");
  SetSongBookRemovedHere(9, true);
  // Book 0 is no book and is not added, which leaves 7,9.
  SetSongBookRemovedHere(0, true);
  EXPECT_EQ(StringToUTF8(APGet(u"song_sources_removed", u"")), "7,9");
  SaveRemovedBooks({3, 3});
  SetSongBookRemovedHere(3, true);  // every copy is taken out before the append
  EXPECT_EQ(StringToUTF8(APGet(u"song_sources_removed", u"")), "3,3");
  // One call takes out both copies of 3, or the book would still count as removed.
  SetSongBookRemovedHere(3, false);
  EXPECT_EQ(RemovedBooks(), std::vector<Int64>{});
}

TEST_F(WatcherState, StampCountsEveryEntryAndTheNewestTimeAndSeesAddsAndTouches) {
  const fs::path empty = Make("empty");
  EXPECT_EQ(Stamp(empty), "0/0");
  // A missing folder gives the same stamp as an empty one, so the stamp alone cannot tell them
  // apart.
  EXPECT_EQ(Stamp(dir_ / "missing"), "0/0");

  const fs::path root = Make("tree");
  Touch(root / "a.cdg");
  Touch(root / "sub" / "b.cdg");
  Touch(root / ".hidden");
  Int64 newest = 0;
  // These are the four entries counted: the folder sub and the hidden file are among them, the
  // root itself is not.
  for (const fs::path& p : {root / "a.cdg", root / "sub", root / "sub" / "b.cdg", root / ".hidden"})
    newest = std::max(newest, MTime(p));
  const std::string first = Stamp(root);
  EXPECT_EQ(first, "4/" + std::to_string(newest));

  Touch(root / "sub" / "c.cdg");
  const std::string added = Stamp(root);
  EXPECT_EQ(added.substr(0, 2), "5/");
  // Touching a file with a time of its own changes the newest time.
  fs::last_write_time(root / "a.cdg", fs::last_write_time(root / "a.cdg") + std::chrono::hours(1));
  // An hour ahead puts this file past all the others, so its time is the newest while the count
  // stays at 5.
  EXPECT_EQ(Stamp(root), "5/" + std::to_string(MTime(root / "a.cdg")));
}

TEST_F(WatcherState, StampNeverFollowsALinkAndStopsSeventeenLevelsDown) {
  const fs::path root = Make("loop");
  fs::create_directories(root / "a");
  // The link leads back to the root, so a walk that followed it would meet a again and again.
  fs::create_directory_symlink(root, root / "a" / "back");
  // The link counts as one entry with its own time; the walk does not go round the loop.
  EXPECT_EQ(Stamp(root), "2/" + std::to_string(std::max(MTime(root / "a"), MTime(root / "a" / "back"))));

  const fs::path deep = Make("deep");
  fs::path p = deep;
  // Twenty folders, each inside the one before. The walk counts d1 to d17 and leaves the last
  // three out.
  for (int level = 1; level <= 20; ++level) p /= "d" + std::to_string(level);
  fs::create_directories(p);
  const std::string s = Stamp(deep);
  EXPECT_EQ(s.substr(0, s.find('/')), "17");
}

TEST_F(WatcherState, ScanNowStoresTheStampTakenBeforeTheScan) {
  const fs::path songs = Make("Songs");
  Touch(songs / "one.cdg");
  const LongInt id = AddSongSource(PathText(songs), 40, 0, u"", u"Songs", false);
  // No stamp is stored yet, and that counts as a change.
  EXPECT_TRUE(SongSourceChanged(id));      // never scanned
  EXPECT_TRUE(SongSourceChanged(id + 1));  // not registered

  {
    test::TLogCapture log(u"no catalogue is installed");
    // Without a hook nothing was scanned, so no stamp may be stored; one would make the source
    // look up to date.
    EXPECT_EQ(ScanSongSourceNow(id), 0);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(APGet(StampKey(id), u""), u"");
  }

  std::vector<LongInt> scanned;
  TSongSourceCatalogueHooks hooks;
  hooks.ScanSongSource = [&](LongInt s) {
    scanned.push_back(s);
    return LongInt(3);
  };
  SetSongSourceCatalogueHooks(hooks);
  // An id that is not registered is turned away before the hook is called.
  EXPECT_EQ(ScanSongSourceNow(id + 1), 0);
  EXPECT_TRUE(scanned.empty());
  // Taken before the scan, to be compared with the stored stamp. The path has no final separator
  // here and must give the same stamp.
  const UnicodeString before = FolderTreeStamp(PathText(songs));
  EXPECT_EQ(ScanSongSourceNow(id), 3);
  EXPECT_EQ(scanned, std::vector<LongInt>{id});
  EXPECT_EQ(StampKey(id), u"song_source_stamp." + IntToStr(id));
  EXPECT_EQ(APGet(StampKey(id), u""), before);
  EXPECT_FALSE(SongSourceChanged(id));
  Touch(songs / "two.cdg");
  EXPECT_TRUE(SongSourceChanged(id));

  // A file that arrives during the scan shows as a change next time.
  hooks.ScanSongSource = [&](LongInt) {
    // The stamp was taken with two files in the folder and this makes a third. A stamp taken after
    // the scan would count it already and the file would never be noticed.
    Touch(songs / "during.cdg");
    return LongInt(1);
  };
  SetSongSourceCatalogueHooks(hooks);
  EXPECT_EQ(ScanSongSourceNow(id), 1);
  EXPECT_TRUE(SongSourceChanged(id));

  // A failing scan passes its error on and leaves the stored stamp alone.
  const UnicodeString stored = APGet(StampKey(id), u"");
  hooks.ScanSongSource = [&](LongInt) -> LongInt { throw ECritical(u"listing failed"); };
  SetSongSourceCatalogueHooks(hooks);
  Touch(songs / "three.cdg");
  // The stamp is stored only after the hook has returned, so a failed scan leaves the source
  // marked as changed and it can be scanned again.
  EXPECT_THROW(ScanSongSourceNow(id), ECritical);
  EXPECT_EQ(APGet(StampKey(id), u""), stored);
}

TEST_F(WatcherState, BackupStartsOncePerRunUntilRearmedAndLogsItsOutcome) {
  // Atomic because the hook runs on a background thread while the test reads the count.
  std::atomic<int> calls{0};
  TSongSourceCatalogueHooks hooks;
  // The result is the number of files in the log line: source 6 gives 12.
  hooks.BackupSongSource = [&](LongInt id) -> LongInt {
    if (++calls == 3) throw ECritical(u"cloud gone");
    return id * 2;
  };
  SetSongSourceCatalogueHooks(hooks);
  test::TLogCapture log(u"SongSources: ");
  StartSongSourceBackup(6, u"Disc Box");
  ASSERT_TRUE(test::WaitUntil([&] { return log.Contains(u"backed up to the cloud: 12 files"); }));
  // Had this started a backup, calls would end above 3 and the log would hold an extra line.
  StartSongSourceBackup(6, u"Disc Box");  // marked: nothing starts
  SongSourceBackupRearm(6);
  StartSongSourceBackup(6, u"Disc Box");
  // Each backup is waited for through its log line before the next begins, so the third call is
  // surely the one that throws.
  ASSERT_TRUE(test::WaitUntil([&] { return log.Lines().size() == 2; }));
  SongSourceBackupRearm(6);
  StartSongSourceBackup(6, u"Disc Box");
  ASSERT_TRUE(test::WaitUntil([&] { return log.Lines().size() == 3; }));
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(log.Lines()[0], u"SongSources: \"Disc Box\" backed up to the cloud: 12 files");
  EXPECT_EQ(log.Lines()[2], u"SongSources: backing up \"Disc Box\" failed: cloud gone");
  // The mark stays after the failure: no retry in this run.
  EXPECT_TRUE(SongSourceBackupStarted(6));
}

TEST_F(WatcherState, BackgroundWorkFinishesOnTheGUIThread) {
  std::atomic<bool> worked{false}, finished{false}, finishOnGUI{false}, failedFinished{false};
  InBackground([&] { worked = !IsGUIThread(); },
               [&] {
                 // Reading worked here also shows the order: the finish part runs after the work,
                 // not beside it.
                 finishOnGUI = IsGUIThread() && worked.load();
                 finished = true;
               });
  test::TLogCapture log(u"SongSourceWatch: background work failed: broken");
  // The finish part has to run even when the work throws, or a caller waiting for it would wait
  // forever.
  InBackground([] { throw ECritical(u"broken"); }, [&] { failedFinished = true; });
  // The finish parts arrive through the GUI queue, so this thread has to pump it; merely waiting
  // would never let them run.
  EXPECT_TRUE(PumpGUIUntil([&] { return finished.load() && failedFinished.load(); }, 60000));
  EXPECT_TRUE(finishOnGUI.load());
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(WatcherState, DriveQueriesFollowTheLettersOfAPath) {
  struct {
    const char16_t* Path;
    LongWord Mask;
    bool Root;
  } const cases[] = {{u"C:\\", 1u << 2, false}, {u"c:/", 1u << 2, true},
                     {u"z:", 1u << 25, false},  {u"/media/usb/", 0, false},
                     {u"1:/", 0, true},         {u"C", 0, false},
                     {u"", 0, false},           {u"ab/", 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DriveMask(c.Path), c.Mask) << StringToUTF8(c.Path);
    EXPECT_EQ(IsDriveRoot(c.Path), c.Root) << StringToUTF8(c.Path);
  }
  EXPECT_EQ(DriveRootOf(0), u"A:\\");
  EXPECT_EQ(DriveRootOf(25), u"Z:\\");
  EXPECT_EQ(CurrentDrives(), 0u);
  EXPECT_EQ(DriveKind(u"D:\\"), 0);
  TVolumeQueries q;
  q.Kind = [](char16_t letter) { return letter == u'D' ? LongInt(2) : LongInt(3); };
  SetVolumeQueries(q);
  // The query compares with a capital D, so the letter must be raised to upper case before it is
  // asked.
  EXPECT_EQ(DriveKind(u"d:\\"), 2);
  EXPECT_EQ(DriveKind(u"E:\\"), 3);
  // The query would answer 3 for any other letter; 0 shows that it is not asked about a path
  // without one.
  EXPECT_EQ(DriveKind(u"/media/"), 0);
  QuietDriveErrors();
}

}  // namespace
}  // namespace zp
