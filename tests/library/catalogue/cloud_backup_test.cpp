// The local library backup over a fake cloud source: which files of an entry go up in which pass, the
// portable metadata copy and the backup state, and whole passes (the ten-minute wait, receipts that
// spare unchanged files from being read, the weekly re-check, pausing while a deck plays, workers
// retired by a lowered setting).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_sync_test_util.h"
#include "library/cloud/cloud_routines.h"
#include "library/sources/watcher_state.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

class CloudBackup : public CloudSyncFixture {
 protected:
  void SetUp() override {
    CloudSyncFixture::SetUp();
    Videos = Dir / "MusicVideos";
    APPut(u"media_path", PathText(Videos) + u"/");
    APPut(u"cloud_video_library_id", u"4");
    APPut(u"cloud_karaoke_library_id", u"1");
    // The backup's clock: each wait moves it on at once (a real millisecond, so a waiting loop yields).
    SetBackupWait([this](Int64 ms) {
      Waited += ms;
      Sleep(1);
      return true;
    });
  }
  void TearDown() override {
    SetBackupWait({});
    CloudSyncFixture::TearDown();
  }
  // A karaoke entry: media (a .cdg and its .mp3) in the karaoke folder and a params file naming them.
  fs::path KaraokeSong(int i, const std::string& extra = "") {
    const fs::path media = Dir / "Karaoke";
    const std::string stem = "song" + std::to_string(i);
    WriteFileBytes(media / (stem + ".cdg"), PatternBytes(300 + i, static_cast<UInt64>(i)));
    WriteFileBytes(media / (stem + ".mp3"), PatternBytes(200 + i, static_cast<UInt64>(1000 + i)));
    const fs::path params = Dir / "params" / "0" / (std::to_string(100 + i) + ".params");
    WriteFileBytes(params, "BaseDir=" + media.string() + "\nRelativeFileName=" + stem + ".cdg\nTitle=Song " +
                               std::to_string(i) + "\n" + extra);
    return params;
  }
  // A music video: the original in the media folder and its params in the metadata folder, with the
  // transcoded .mp4 and .mp3 beside the params when transcoded.
  fs::path Video(const std::string& name, bool transcoded) {
    const fs::path meta = Videos / "vmq_metadata";
    WriteFileBytes(Videos / name, PatternBytes(500, 7));
    if (transcoded) {
      WriteFileBytes(meta / (name + ".mp4"), PatternBytes(400, 8));
      WriteFileBytes(meta / (name + ".mp3"), PatternBytes(300, 9));
    }
    const fs::path params = meta / (name + ".params");
    WriteFileBytes(params, "Title=" + name + "\n");
    return params;
  }
  // Runs one pass on a background thread until it ends; answers the time its waits took.
  Int64 RunPass() {
    const Int64 before = Waited.load();
    auto done = std::make_shared<std::atomic<bool>>(false);
    InBackground([this, done] {
      BackupLocalLibraries(*Cat);
      *done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done->load(); }));
    return Waited.load() - before;
  }
  std::map<std::string, int> UploadCounts() const {
    std::map<std::string, int> n;
    for (const std::string& u : Uploads()) ++n[u];
    return n;
  }

  fs::path Videos;
  std::atomic<Int64> Waited{0};
};

TEST_F(CloudBackup, PortableTextDropsTheLocalKeysAndNamesTheFile) {
  struct TCase {
    const char* Params;
    const char* File;
    const char* Expected;
  } cases[] = {
      {"Title=A\nCloudAudioFile=/c/a.mp3\nPlaybackCached=true\nSourceID=3\nFileName=x.mp4\n",
       "/m/x.mp4.params", "FileName=x.mp4\nTitle=A\n"},
      // An empty (blank) file name becomes the params file's name without its extension.
      {"FileName=  \nCloudWHID=4\nCloudOriginalName=y\nArtist=B\n", "/m/Song.avi.params",
       "Artist=B\nFileName=Song.avi\n"},
      {"CloudVideoFile=v\nCloudHueFile=h\nCloudTurbFile=t\nCloudScriptFile=s\nCloudPrepared=1\nCloudUserID="
       "9\n",
       "/m/z.params", "FileName=z\n"},
  };
  for (const TCase& c : cases) {
    auto list = NVPStr(UTF8ToString(c.Params));
    EXPECT_EQ(U8(PortableParamsText(list->o(), UTF8ToString(c.File))), c.Expected) << c.Params;
  }
  // The copy's folder is the hash of the text, so an edited entry gets a new copy.
  EXPECT_EQ(BackupMetadataPath(u"a=1\n", u"/m/x.params"),
            CloudCacheRoot() + u"/backup-metadata/" + MD5Text(u"a=1\n") + u"/x.params");
}

TEST_F(CloudBackup, BackupStateGoesFromPendingToVerifiedAndBackToEmptyAfterAnEdit) {
  const fs::path params = KaraokeSong(1);
  EXPECT_EQ(CloudBackupState(U(params)), u"");
  EXPECT_EQ(CloudBackupState(U(Dir / "missing.params")), u"");

  Fake.UploadResult = false;
  EXPECT_FALSE(BackupTrack(*Cat, U(params), 1, false));
  EXPECT_EQ(CloudBackupState(U(params)), u"pending");

  Fake.UploadResult = true;
  BackupTrack(*Cat, U(params), 1, false);
  EXPECT_EQ(CloudBackupState(U(params)), u"verified");

  // Editing the tags changes the portable text: the backup state reads empty until the next backup.
  auto list = NVPFil(U(params));
  list->o()->GetItem(u"Title")->SetValue(u"Edited");
  list->o()->SaveToFile();
  EXPECT_EQ(CloudBackupState(U(params)), u"");
  BackupTrack(*Cat, U(params), 1, false);
  EXPECT_EQ(CloudBackupState(U(params)), u"verified");
}

TEST_F(CloudBackup, EntriesOfTheCloudOrOfAnotherUsersFolderAreNotBackedUp) {
  const LongInt theirs = AddSongSource(PathText(Dir / "Theirs"), 96, 99, u"Other DJ", u"Theirs", false);
  struct TCase {
    const char* Name;
    std::string Extra;
  } cases[] = {
      {"a cloud entry", "CloudFileID=55\n"},
      {"another user's song folder", "SourceID=" + std::to_string(theirs) + "\n"},
      {"an unknown song folder", "SourceID=777\n"},
  };
  int i = 0;
  TLogCapture failures(u"[CLOUD] backup discovery failed");
  for (const TCase& c : cases) {
    const fs::path params = KaraokeSong(++i, c.Extra);
    EXPECT_FALSE(BackupTrack(*Cat, U(params), 1, false)) << c.Name;
    EXPECT_TRUE(Uploads().empty()) << c.Name;
    EXPECT_EQ(CloudBackupState(U(params)), u"") << c.Name;
  }
  EXPECT_TRUE(failures.Lines().empty());
  EXPECT_EQ(Cat->UploadProgress.Done.load(), 3);
}

TEST_F(CloudBackup, PersonalSongsGoUpUnderTheirChecksumName) {
  const LongInt mine = AddSongSource(PathText(Dir / "Mine"), 97, User, u"Me", u"Mine", false);
  Fake.PersonalLibraries[User] = 31;
  const fs::path params = KaraokeSong(1, "SourceID=" + std::to_string(mine) + "\nMD5=ABCDEF\n");
  BackupTrack(*Cat, U(params), 1, false);
  // A personal upload goes to the user's own library, its metadata named by the entry's MD5.
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"31|song1.cdg", "31|song1.mp3", "31|abcdef.params"}));
}

TEST_F(CloudBackup, TranscodedVideoUploadsItsCopiesFirstAndItsOriginalOnlyInTheOriginalsPass) {
  const fs::path plain = Video("Plain.mp4", false);
  EXPECT_FALSE(BackupTrack(*Cat, U(plain), 4, false));
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"4|Plain.mp4", "4|Plain.mp4.params"}));

  const fs::path params = Video("Song.avi", true);
  const size_t before = Uploads().size();
  EXPECT_TRUE(BackupTrack(*Cat, U(params), 4, false));
  const std::vector<std::string> all = Uploads();
  std::vector<std::string> normal(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(normal, (std::vector<std::string>{"4|Song.avi.mp3", "4|Song.avi.mp4", "4|Song.avi.params"}));

  EXPECT_FALSE(BackupTrack(*Cat, U(params), 4, true));
  EXPECT_EQ(Uploads().back(), "4|Song.avi");
  EXPECT_EQ(Uploads().size(), before + 4);
}

TEST_F(CloudBackup, PassUploadsEachSongOnceAndTheNextPassReadsNoMediaFile) {
  APPut(u"cloud_sync_threads", u"4");
  std::vector<fs::path> songs;
  for (int i = 0; i < 12; ++i) songs.push_back(KaraokeSong(i));
  Video("Clip.avi", true);

  TLogCapture trusting(u"cannot list cloud checksums, trusting receipts: no key list in this test");
  EXPECT_EQ(RunPass(), 600000);  // ten minutes before the first track
  EXPECT_EQ(trusting.Lines().size(), 1u);
  std::map<std::string, int> first = UploadCounts();
  EXPECT_EQ(first.size(), 12u * 3 + 4);  // per song .cdg, .mp3, .params; the video's 3 and its original
  for (const auto& [name, n] : first) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(ListedLibraries, (std::vector<Int64>{4, 1}));
  const TCloudUploadProgress& p = Cat->UploadProgress;
  EXPECT_EQ(p.Total.load(), 13);
  EXPECT_EQ(p.Done.load(), 13);
  EXPECT_FALSE(p.Running.load());
  EXPECT_NE(p.FinishedAt.load(), 0);

  // Replace every media file's content while keeping its time: a pass that read a file would see
  // another checksum and upload it again.
  const fs::path media = Dir / "Karaoke";
  for (const auto& e : fs::directory_iterator(media)) {
    if (e.path().extension() == ".uploaded") continue;
    const auto time = fs::last_write_time(e.path());
    WriteFileBytes(e.path(), PatternBytes(static_cast<Int64>(fs::file_size(e.path())), 999));
    fs::last_write_time(e.path(), time);
  }
  ListUploadedKeys();
  const size_t uploaded = Uploads().size();
  RunPass();
  EXPECT_EQ(Uploads().size(), uploaded);
  EXPECT_EQ(p.InSync.load(), 12 * 3 + 4);
  EXPECT_EQ(p.Verified.load(), 0);

  // A file the cloud no longer lists is read and uploaded again, even with its receipt.
  {
    std::lock_guard g(KeysLock);
    Keys.erase(CloudKey(Fake.UploadCalls()[0].Checksum, Fake.UploadCalls()[0].Name));
  }
  const fs::path lost = U8(Fake.UploadCalls()[0].Path);
  RunPass();
  ASSERT_EQ(Uploads().size(), uploaded + 1);
  EXPECT_EQ(U8(Fake.UploadCalls().back().Path), lost.string());
}

// A pass that has read nothing yet (a new process without the saved memory) trusts a metadata copy
// by its receipt the way it trusts a media file: a copy not modified since its receipt, which names
// the checksum of the entry's text, is not read; a copy changed since, or gone, is written anew.
TEST_F(CloudBackup, FirstPassTrustsAMetadataCopyByItsReceiptAndRewritesOneChangedSince) {
  const fs::path params = KaraokeSong(0);
  RunPass();
  const size_t uploaded = Uploads().size();
  ASSERT_EQ(uploaded, 3u);
  ListUploadedKeys();
  auto list = NVPFil(PathText(params));
  const std::string text = U8(PortableParamsText(list->o(), PathText(params)));
  const fs::path copy = U8(BackupMetadataPath(UTF8ToString(text), PathText(params)));
  const fs::path receipt = copy.string() + ".uploaded";
  ASSERT_TRUE(fs::exists(receipt));
  const auto receiptTime = fs::last_write_time(receipt);

  struct TCase {
    const char* Name;
    std::function<void()> Change;
    std::string Expected;  // the copy's bytes after the pass
  };
  const std::string damaged(text.size(), 'x');
  const TCase cases[] = {
      {"bytes replaced, time kept",
       [&] {
         WriteFileBytes(copy, damaged);
         fs::last_write_time(copy, receiptTime - std::chrono::seconds(5));
       },
       damaged},
      {"bytes replaced after the receipt",
       [&] {
         WriteFileBytes(copy, damaged);
         fs::last_write_time(copy, receiptTime + std::chrono::seconds(5));
       },
       text},
      {"copy deleted", [&] { fs::remove(copy); }, text},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    CloudForgetRememberedReads();
    fs::remove(fs::path(U8(CloudCacheRoot())) / "backup-remembered-reads.bin");
    RunPass();
    EXPECT_EQ(ReadFileBytes(copy), c.Expected);
    EXPECT_EQ(Uploads().size(), uploaded);  // the receipt names what the copy holds again
    WriteFileBytes(copy, text);
    fs::last_write_time(copy, receiptTime - std::chrono::seconds(5));
  }
}

// The very first pass over files old enough to be remembered (so that what is read ahead of the
// workers is used): each entry's files are found once, every unchanged file is decided in sync, and a
// changed media file or one whose receipt is gone goes up again, with one worker and with three.
TEST_F(CloudBackup, FirstPassOverOldFilesFindsEachEntryOnceAndUploadsOnlyWhatChanged) {
  constexpr int kSongs = 60;
  for (int i = 0; i < kSongs; ++i) KaraokeSong(i);
  RunPass();
  ASSERT_EQ(Uploads().size(), 3u * kSongs);
  ListUploadedKeys();
  const fs::path media = Dir / "Karaoke";
  struct TRound {
    const char* Workers;
    int Changed, Unreceipted;  // the song whose .mp3 changes, the song whose .cdg receipt is deleted
  };
  for (const TRound& r : {TRound{"1", 30, 45}, TRound{"3", 5, 59}}) {
    SCOPED_TRACE(r.Workers);
    APPut(u"cloud_sync_threads", UTF8ToString(r.Workers));
    // Every file two hours old, each receipt one hour: all are remembered when read.
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& folder : {media, Dir / "params", fs::path(U8(CloudCacheRoot()))})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
          fs::last_write_time(e.path(),
                              now - std::chrono::hours(e.path().extension() == ".uploaded" ? 1 : 2));
    const fs::path changed = media / ("song" + std::to_string(r.Changed) + ".mp3");
    WriteFileBytes(changed, PatternBytes(static_cast<Int64>(fs::file_size(changed)), 4242));
    fs::last_write_time(changed, now - std::chrono::minutes(30));
    fs::remove(media / ("song" + std::to_string(r.Unreceipted) + ".cdg.uploaded"));
    CloudForgetRememberedReads();
    fs::remove(fs::path(U8(CloudCacheRoot())) / "backup-remembered-reads.bin");

    const size_t before = Uploads().size();
    TLogCapture found(u"TMediaPackage.FromParamsFile: ");
    RunPass();
    const std::vector<std::string> all = Uploads();
    std::vector<std::string> again(all.begin() + static_cast<long>(before), all.end());
    std::sort(again.begin(), again.end());
    std::vector<std::string> expected{"1|song" + std::to_string(r.Unreceipted) + ".cdg",
                                      "1|song" + std::to_string(r.Changed) + ".mp3"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(again, expected);
    EXPECT_EQ(Cat->UploadProgress.InSync.load(), 3 * kSongs - 2);
    EXPECT_EQ(found.Lines().size(), static_cast<size_t>(kSongs));
    std::lock_guard g(KeysLock);
    Keys = UploadedKeys();
  }
}

TEST_F(CloudBackup, WeeklyRecheckQueuesEveryMetadataCopyAgain) {
  for (int i = 0; i < 3; ++i) KaraokeSong(i);
  RunPass();
  const size_t first = Uploads().size();
  ASSERT_EQ(first, 9u);

  const fs::path stamp = fs::path(U8(CloudCacheRoot())) / "backup-full-recheck.stamp";
  ASSERT_TRUE(fs::exists(stamp));
  RunPass();
  EXPECT_EQ(Uploads().size(), first);  // a day-old stamp: receipts are trusted

  fs::last_write_time(stamp, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  RunPass();
  const std::vector<std::string> all = Uploads();
  std::vector<std::string> again(all.begin() + static_cast<long>(first), all.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<std::string>{"1|100.params", "1|101.params", "1|102.params"}));
  // The stamp is new again, so the next pass trusts the receipts once more.
  RunPass();
  EXPECT_EQ(Uploads().size(), first + 3);
}

TEST_F(CloudBackup, PassWaitsTenMinutesAndStartsNoTrackWhileADeckPlays) {
  KaraokeSong(1);
  Cat->DeckPlaying = true;
  std::atomic<bool> done{false};
  InBackground([&] {
    BackupLocalLibraries(*Cat);
    done = true;
  });
  ASSERT_TRUE(
      WaitUntil([&] { return Cat->UploadProgress.GetCurrent() == u"paused while a deck is playing"; }));
  const Int64 paused = Waited.load();
  EXPECT_TRUE(Cat->UploadProgress.Running.load());
  EXPECT_EQ(Cat->UploadProgress.Done.load(), 0);
  EXPECT_TRUE(Uploads().empty());
  ASSERT_TRUE(WaitUntil([&] { return Waited.load() >= paused + 5000; }));  // five more seconds of pause
  EXPECT_TRUE(Uploads().empty());
  Cat->DeckPlaying = false;
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_EQ(Uploads().size(), 3u);
}

// A closing window cancels its background work and waits for it: a pass still in its ten minutes' wait
// ends at once and uploads nothing.
TEST_F(CloudBackup, APassWhoseCommandIsCancelledEndsInItsWaitAndUploadsNothing) {
  KaraokeSong(1);
  SetBackupWait({});  // the real ticker: ten minutes before the first track
  auto* c = TAnonymousFunctionCommand::CreateInline([this] { BackupLocalLibraries(*Cat); }, true, false);
  c->Start();
  ASSERT_TRUE(WaitUntil([&] { return c->IsExecutingNow(); }));
  c->Cancel(false);
  EXPECT_TRUE(c->WaitFor(60000));
  EXPECT_TRUE(Uploads().empty());
  c->Free();
}

TEST_F(CloudBackup, PassWithoutSignedInUserDoesNothing) {
  KaraokeSong(1);
  KJSess.SetUserID(-1);
  RunPass();
  EXPECT_TRUE(Uploads().empty());
  EXPECT_EQ(SourcesMade.load(), 0);
}

TEST_F(CloudBackup, LoweredWorkerSettingRetiresTheHigherWorkersAfterTheirTrack) {
  APPut(u"cloud_sync_threads", u"4");
  std::set<std::string> firstTracks;
  for (int i = 0; i < 10; ++i) KaraokeSong(i);
  // The first four media uploads wait until all four workers hold one; then the setting drops to 1.
  TGate gate;
  std::mutex lock;
  std::map<std::string, std::thread::id> mediaThreads;
  std::atomic<int> waiting{0};
  ForwardingSource::BeforeUpload = [&](const UnicodeString& path) {
    if (U8(path).find(".cdg") == std::string::npos) return;
    bool first = false;
    {
      std::lock_guard g(lock);
      mediaThreads[U8(path)] = std::this_thread::get_id();
      first = mediaThreads.size() <= 4;
    }
    if (first) {
      ++waiting;
      gate.Wait();
    }
  };
  std::atomic<bool> done{false};
  InBackground([&] {
    BackupLocalLibraries(*Cat);
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load() == 4; }));
  std::set<std::string> held;
  {
    std::lock_guard g(lock);
    for (const auto& [path, id] : mediaThreads) held.insert(path);
  }
  APPut(u"cloud_sync_threads", u"1");
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_EQ(Uploads().size(), 30u);
  std::set<std::thread::id> later;
  for (const auto& [path, id] : mediaThreads)
    if (!held.count(path)) later.insert(id);
  EXPECT_EQ(mediaThreads.size(), 10u);
  EXPECT_EQ(later.size(), 1u);
}

TEST_F(CloudBackup, GatherNeverFollowsASymbolicLinkIntoAFolder) {
  const fs::path root = Dir / "gather";
  WriteFileBytes(root / "a.params", "x");
  WriteFileBytes(root / "sub" / "b.PARAMS", "x");
  WriteFileBytes(root / "sub" / "c.txt", "x");
  fs::create_directory_symlink(root, root / "sub" / "loop");
  std::vector<UnicodeString> files;
  GatherBackupFiles(PathText(root), files);
  std::vector<std::string> names;
  for (const UnicodeString& f : files) names.push_back(fs::path(U8(f)).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.params", "b.PARAMS"}));
}

// The pass reads the files of a track relative to its folders (held open per worker and reader); a
// media folder and a params folder renamed away and replaced by copies at the same paths between passes
// (same names and times, other inodes; one media file and one entry changed in the copies) are read as
// the paths name them now: the changed media file and the changed entry's metadata copy go up again,
// nothing of the old folders is read, every other file is in sync. Once as the very first pass of a run
// (files read ahead of the worker) and once with what the first pass read remembered (status calls).
TEST_F(CloudBackup, FoldersRenamedAndReplacedBetweenPassesAreReadAsTheirPathsNameThemNow) {
  constexpr int kSongs = 40, kPerFolder = 20;
  auto mediaFolder = [&](int i) { return Dir / "Karaoke" / (i < kPerFolder ? "A" : "B"); };
  auto paramsFolder = [&](int i) { return Dir / "params" / std::to_string(i / kPerFolder); };
  for (int i = 0; i < kSongs; ++i) {
    const std::string stem = "song" + std::to_string(i);
    WriteFileBytes(mediaFolder(i) / (stem + ".cdg"), PatternBytes(300 + i, static_cast<UInt64>(i)));
    WriteFileBytes(mediaFolder(i) / (stem + ".mp3"), PatternBytes(200 + i, static_cast<UInt64>(1000 + i)));
    WriteFileBytes(paramsFolder(i) / (std::to_string(100 + i) + ".params"),
                   "BaseDir=" + mediaFolder(i).string() + "\nRelativeFileName=" + stem + ".cdg\nTitle=Song " +
                       std::to_string(i) + "\n");
  }
  RunPass();
  ASSERT_EQ(Uploads().size(), 3u * kSongs);
  ListUploadedKeys();
  // Every file two hours old, each receipt one hour: all are remembered when read.
  auto age = [&] {
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& folder : {Dir / "Karaoke", Dir / "params", fs::path(U8(CloudCacheRoot()))})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
          fs::last_write_time(e.path(),
                              now - std::chrono::hours(e.path().extension() == ".uploaded" ? 1 : 2));
  };
  // The folder moved out of the library and a copy put at its path (files and times kept).
  int replaced = 0;
  auto replace = [&](const fs::path& folder) {
    const fs::path old = Dir / "attic" / std::to_string(++replaced);
    fs::create_directories(old.parent_path());
    fs::rename(folder, old);
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(old)) {
      fs::copy_file(e.path(), folder / e.path().filename());
      fs::last_write_time(folder / e.path().filename(), fs::last_write_time(e.path()));
    }
  };
  struct TRound {
    const char* Name;
    bool Remembered;   // what the pass before read is remembered (else: a new run's very first pass)
    int Media, Entry;  // the song whose .cdg changes in the copy, the song whose entry changes
  };
  for (const TRound& r : {TRound{"very first pass", false, 5, 25}, TRound{"later pass", true, 12, 33}}) {
    SCOPED_TRACE(r.Name);
    age();
    if (!r.Remembered) {
      CloudForgetRememberedReads();
      fs::remove(fs::path(U8(CloudCacheRoot())) / "backup-remembered-reads.bin");
    }
    const size_t start = Uploads().size();
    RunPass();  // reads (and remembers) every file as it is now
    ASSERT_EQ(Uploads().size(), start);
    replace(mediaFolder(r.Media));
    replace(paramsFolder(r.Entry));
    const auto now = fs::file_time_type::clock::now();
    const fs::path cdg = mediaFolder(r.Media) / ("song" + std::to_string(r.Media) + ".cdg");
    WriteFileBytes(cdg, PatternBytes(static_cast<Int64>(fs::file_size(cdg)), 4343));
    fs::last_write_time(cdg, now - std::chrono::minutes(30));
    const fs::path entry = paramsFolder(r.Entry) / (std::to_string(100 + r.Entry) + ".params");
    WriteFileBytes(entry, ReadFileBytes(entry) + "Genre=Edited\n");
    fs::last_write_time(entry, now - std::chrono::minutes(30));
    if (!r.Remembered) {
      CloudForgetRememberedReads();
      fs::remove(fs::path(U8(CloudCacheRoot())) / "backup-remembered-reads.bin");
    }

    const size_t before = Uploads().size();
    RunPass();
    const std::vector<std::string> all = Uploads();
    std::vector<std::string> again(all.begin() + static_cast<long>(before), all.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, (std::vector<std::string>{"1|" + std::to_string(100 + r.Entry) + ".params",
                                               "1|song" + std::to_string(r.Media) + ".cdg"}));
    EXPECT_EQ(Cat->UploadProgress.InSync.load(), 3 * kSongs - 2);
    EXPECT_EQ(Cat->UploadProgress.Total.load(), kSongs);  // the folders moved away are not gathered
    for (const auto& u : Fake.UploadCalls())
      EXPECT_EQ(U8(u.Path).find("attic"), std::string::npos) << U8(u.Path);
    std::lock_guard g(KeysLock);
    Keys = UploadedKeys();
  }
}

// A media folder replaced by a copy in the middle of a pass (one file changed in the copy), after the
// worker has read earlier tracks of it through its descriptor: the tracks after the replacement are read
// in the new folder (the visit's look at the folder names another folder now), so the changed file goes
// up. The pass remembers what the pass before read, so one worker reads every track in listing order.
TEST_F(CloudBackup, AMediaFolderReplacedDuringAPassIsReadInTheNewFolder) {
  constexpr int kSongs = 20;
  for (int i = 0; i < kSongs; ++i) KaraokeSong(i);
  RunPass();
  ASSERT_EQ(Uploads().size(), 3u * kSongs);
  ListUploadedKeys();
  const fs::path media = Dir / "Karaoke";
  const auto now = fs::file_time_type::clock::now();
  for (const fs::path& folder : {media, Dir / "params", fs::path(U8(CloudCacheRoot()))})
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        fs::last_write_time(e.path(), now - std::chrono::hours(e.path().extension() == ".uploaded" ? 1 : 2));
  RunPass();  // remembers every file as it is now
  ASSERT_EQ(Uploads().size(), 3u * kSongs);

  // The tracks in the order the pass takes them: the fifth one's .cdg changes in place, and its upload
  // replaces the folder by a copy in which the fifteenth one's .cdg changed too.
  std::vector<UnicodeString> order;
  GatherBackupFiles(PathText(Dir / "params"), order);
  ASSERT_EQ(order.size(), static_cast<size_t>(kSongs));
  auto songOf = [&](size_t k) { return std::stoi(fs::path(U8(order[k])).stem().string()) - 100; };
  const fs::path trigger = media / ("song" + std::to_string(songOf(4)) + ".cdg");
  const fs::path target = media / ("song" + std::to_string(songOf(14)) + ".cdg");
  WriteFileBytes(trigger, PatternBytes(static_cast<Int64>(fs::file_size(trigger)), 5151));
  fs::last_write_time(trigger, now - std::chrono::minutes(30));
  std::atomic<int> replaced{0};
  ForwardingSource::BeforeUpload = [&](const UnicodeString& path) {
    if (U8(path) != trigger.string() || replaced++ > 0) return;
    const fs::path old = Dir / "attic" / "Karaoke";
    fs::create_directories(old.parent_path());
    fs::rename(media, old);
    fs::create_directories(media);
    for (const auto& e : fs::directory_iterator(old)) {
      fs::copy_file(e.path(), media / e.path().filename());
      fs::last_write_time(media / e.path().filename(), fs::last_write_time(e.path()));
    }
    WriteFileBytes(target, PatternBytes(static_cast<Int64>(fs::file_size(target)), 6161));
    fs::last_write_time(target, now - std::chrono::minutes(30));
  };
  const size_t before = Uploads().size();
  RunPass();
  ForwardingSource::BeforeUpload = nullptr;
  EXPECT_EQ(replaced.load(), 1);
  const std::vector<std::string> all = Uploads();
  EXPECT_EQ(
      std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
      (std::vector<std::string>{"1|" + trigger.filename().string(), "1|" + target.filename().string()}));
  EXPECT_EQ(Cat->UploadProgress.InSync.load(), 3 * kSongs - 2);
}

}  // namespace
}  // namespace zp::test
