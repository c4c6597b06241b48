// The catalogue's loading passes over metadata folders written through the catalogue's own routines:
// pass 1 and its summary, the background passes with and without a session, a load abandoned or
// replaced while the background passes run (also under ThreadSanitizer), the archive entries and one
// entry on demand.
#include <gtest/gtest.h>

#include <atomic>

#include "catalogue_media.h"
#include "catalogue_test_util.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/params_save_batch.h"
#include "library/catalogue/song_source_scan.h"
#include "library/sources/song_sources.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

class CataloguePassesTest : public test::CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
  }
  void TearDown() override {
    SetAtomicWriteHook(nullptr);
    SetParamsCommitHook(nullptr);
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  // A params file for a media file of the karaoke folder (source 0) or of a song folder; its path.
  UnicodeString Song(const UnicodeString& relative, LongInt source = 0) {
    const UnicodeString path = Cat->NewKaraokeParamsFile();
    SaveParamsText(path, NewParamsFileText(Karaoke, false, Karaoke + relative, relative, source));
    return path;
  }
  void Songs(int count, LongInt source = 0) {
    for (int i = 0; i < count; ++i) Song(u"s" + IntToStr(source) + u"/Song " + IntToStr(i) + u".cdg", source);
  }
  // Pass 1 of a new load; the background passes then run on.
  void Load() {
    Cat->PrepareToloadKaraoke(true);
    Cat->LoadKaraokeDeets();
  }
  bool PassesEnded() {
    return test::WaitUntil([&] { return Cat->BackgroundPassThreads() == 0; });
  }
  static UnicodeString ExamLock(const UnicodeString& paramsFile) {
    return u"exam:" + ExtractFileNamePart(paramsFile);
  }
  static Int64 Level(const UnicodeString& paramsFile) {
    return StrToInt64Def(ParamsValue(paramsFile, u"ExamineLevel"), -1);
  }

  TOwned<TzpDJCatalogue> Cat;
};

TEST_F(CataloguePassesTest, LoadsRaiseOutOfState) {
  Songs(2);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(test::MessageOf([&] { Cat->LoadKaraokeDeets(); }),
              u"ECritical: cannot load karaoke in this state");
    EXPECT_EQ(test::MessageOf([&] { Cat->LoadKaraokeParcs(); }),
              u"ECritical: cannot load karaoke in this state");
    EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), round == 0 ? 0u : 2u);  // nothing touched
    if (round == 0) {
      Load();  // pass 1 ran: a second one needs a new prepare
      ASSERT_TRUE(PassesEnded());
    }
  }
}

TEST_F(CataloguePassesTest, PassOneSummarisesAndTheSignedOutPassesEndReady) {
  Songs(3);
  Songs(41, 9);
  const UnicodeString broken = Song(u"broken/Broken.cdg");
  Songs(1);
  // A params file that is no catalogue entry, and one whose first save fails (a full disk).
  test::WriteFileBytes(fs::path(StringToUTF8(Params)) / "0" / "notes.params", "Set=10\r\n");
  std::atomic<bool> failedOnce{false};
  const std::string brokenPath = StringToUTF8(broken);
  SetAtomicWriteHook([&](std::string_view temp, size_t) {
    return temp.substr(0, brokenPath.size()) != brokenPath || failedOnce.exchange(true);
  });
  test::TLogCapture log(u"LoadKaraokeDeets: ");
  Load();
  EXPECT_GE(Cat->LoadState.load(), klsUsable);
  EXPECT_EQ(Cat->Pass1Done.load(), 46);
  EXPECT_EQ(Cat->EntryTotal.load(), 46);
  const std::vector<TSongID3Deets> entries = Cat->GetKaraokeDeets()->Copy();
  ASSERT_EQ(entries.size(), 46u);
  EXPECT_EQ(entries[44].paramfileid, 0);  // the failed file's entry stays empty
  EXPECT_EQ(entries[45].paramfileid, 46);
  EXPECT_EQ(entries[3].SourceID, 9);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_TRUE(log.Contains(u"LoadKaraokeDeets: " + broken + u" not loaded: "));
  // The log keeps one line per call: the descriptions' line feeds arrive as blanks.
  const UnicodeString summary = log.Lines()[1];
  EXPECT_TRUE(summary.find(u"LoadKaraokeDeets: 46 catalogue entries (1 other .params files under " + Params +
                           u" left out), 1 failed; song-folder entries: 41\r     #4 source 9 karaoke=True " +
                           Karaoke + u"s9/Song 0.cdg") == 0)
      << StringToUTF8(summary);
  size_t described = 0;
  for (size_t at = summary.find(u"\r     #"); at != UnicodeString::npos;
       at = summary.find(u"\r     #", at + 1))
    ++described;
  EXPECT_EQ(described, 40u);

  // Signed out: pass 2 only, then ready.
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->LoadState.load() == klsReady; }));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->PassHashed.load(), 46);
  EXPECT_EQ(Cat->PassSynced.load(), 0);
  EXPECT_EQ(Cat->ParcTotal.load(), 0);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(44).paramfileid, 45);
}

// Pass 1 saves the files it changed batch by batch. A batch whose commit stops halfway (as at a crash)
// publishes none of its entries; every entry published has its file saved, no file is torn, and a reload
// afterwards reads every file whole: the entries and the files agree.
TEST_F(CataloguePassesTest, ACrashWhilePassOneSavesLosesNothingSaidSaved) {
  Songs(130);  // batches of 64, 64 and 2
  std::vector<UnicodeString> files;
  for (int i = 1; i <= 130; ++i) files.push_back(ParamsIDToFilename(i, u".params"));
  // The first batch stops before its fifth rename.
  std::atomic<int> renames{0};
  SetParamsCommitHook([&](TParamsCommitStep step, const std::string& path) {
    Int64 id = 0;
    return step != pcsRename || !ParamsFileID(UTF8ToString(path), id) || id > 64 || ++renames != 5;
  });
  // The background passes wait on the exam locks until the outcome of pass 1 is looked at.
  for (const UnicodeString& f : files) GNamedLocks->GetLock(ExamLock(f));
  test::TLogCapture log(u"LoadKaraokeDeets: ");
  Load();
  const std::vector<TSongID3Deets> first = Cat->GetKaraokeDeets()->Copy();
  EXPECT_EQ(log.Lines().size(), 65u);  // the stopped batch's 64 entries, then the summary
  EXPECT_TRUE(log.Contains(u"LoadKaraokeDeets: " + files[0] + u" not loaded: stopped"));
  ASSERT_EQ(first.size(), 130u);
  size_t published = 0, examined = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(StringToUTF8(files[i]));
    const Int64 level = Level(files[i]);
    // Each file is the one the scan wrote (no level yet) or the whole examined text.
    EXPECT_TRUE(level == -1 || (level == 20 && ParamsValue(files[i], u"Title") == u"Song " + IntToStr(i)));
    examined += level == 20 ? 1 : 0;
    if (first[i].paramfileid == 0) continue;
    ++published;
    EXPECT_EQ(first[i].paramfileid, static_cast<Int64>(i) + 1);
    EXPECT_EQ(level, 20);
    EXPECT_EQ(first[i].title, ParamsValue(files[i], u"Title"));
  }
  EXPECT_EQ(published, 66u);
  EXPECT_EQ(examined, 70u);  // the stopped batch renamed four files before it stopped
  for (const UnicodeString& f : files) GNamedLocks->ReleaseLock(ExamLock(f));
  Cat->StopBackgroundPasses();
  SetParamsCommitHook(nullptr);

  Load();
  ASSERT_TRUE(PassesEnded());
  const std::vector<TSongID3Deets> again = Cat->GetKaraokeDeets()->Copy();
  ASSERT_EQ(again.size(), 130u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(again[i].paramfileid, static_cast<Int64>(i) + 1);
    EXPECT_EQ(again[i].title, u"Song " + IntToStr(i));
    EXPECT_EQ(again[i].title, ParamsValue(files[i], u"Title"));
    EXPECT_GE(Level(files[i]), 50);
  }
}

TEST_F(CataloguePassesTest, SignedInPassesSyncEntriesAndArchives) {
  SignIn(3, 33);
  Songs(5);
  for (int i = 0; i < 2; ++i)
    SaveParamsText(Cat->NewKaraokePArcFile(),
                   NewParamsFileText(Karaoke, true, Karaoke + u"Pack" + IntToStr(i) + u".zip",
                                     u"Pack" + IntToStr(i) + u".zip"));
  test::TLogCapture log(u"BackgroundPasses: ");
  Load();
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->LoadState.load() == klsReady; }));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->PassHashed.load(), 5);
  EXPECT_EQ(Cat->PassSynced.load(), 5);
  EXPECT_EQ(Cat->ParcTotal.load(), 2);
  EXPECT_EQ(Cat->ParcsSynced.load(), 2);
  EXPECT_EQ(log.Lines(),
            std::vector<UnicodeString>{u"BackgroundPasses: All passes complete. Hashed=5 Synced=5"});
}

TEST_F(CataloguePassesTest, AnUnloadDuringPassTwoEndsThePassesWithoutTouchingTheState) {
  SignIn(3, 33);
  Songs(6);
  const UnicodeString last = Song(u"Last.cdg");
  test::TLogCapture log(u"BackgroundPasses: ");
  GNamedLocks->GetLock(ExamLock(last));  // pass 2 waits at the last file
  Load();
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->PassHashed.load() == 6; }));
  Cat->UnloadKaraoke(true);
  GNamedLocks->ReleaseLock(ExamLock(last));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->LoadState.load(), klsNotLoaded);
  EXPECT_EQ(Cat->PassHashed.load(), 6);
  EXPECT_EQ(Cat->PassSynced.load(), 0);
  EXPECT_EQ(Cat->ParcTotal.load(), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Level(last), 20);  // the waiting step saw the unload and left the file
}

TEST_F(CataloguePassesTest, ARescanStartedDuringTheBackgroundPassesLoadsCleanly) {
  Songs(6);
  const UnicodeString last = Song(u"Last.cdg");
  GNamedLocks->GetLock(ExamLock(last));
  Load();
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->PassHashed.load() == 6; }));
  // The rescan readies a new load; the earlier pass thread then ends before the new pass 1 runs.
  Cat->PrepareToloadKaraoke(true);
  Song(u"New.cdg");
  GNamedLocks->ReleaseLock(ExamLock(last));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->LoadState.load(), klsIndexing);
  EXPECT_EQ(Cat->PassHashed.load(), 0);
  ASSERT_NO_THROW(Cat->LoadKaraokeDeets());
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->LoadState.load() == klsReady; }));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->Pass1Done.load(), 8);
  EXPECT_EQ(Cat->PassHashed.load(), 8);
  const std::vector<TSongID3Deets> entries = Cat->GetKaraokeDeets()->Copy();
  ASSERT_EQ(entries.size(), 8u);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].paramfileid, static_cast<Int64>(i + 1));
  EXPECT_EQ(Level(last), 50);
}

TEST_F(CataloguePassesTest, TheCloudAppendLosesNoResultOfTheBackgroundPasses) {
  Songs(299);
  const UnicodeString last = Song(u"Last.cdg");
  TCloudKaraokeMerge merge;
  for (Int64 k = 1; k <= 3; ++k) {
    TSongID3Deets d;
    d.paramfileid = CLOUD_PARAM_ID_BASE + k;
    merge.Deets.push_back(d);
  }
  GNamedLocks->GetLock(ExamLock(last));
  Load();
  // Appends while pass 2 writes, until only the held file is left, then on to the end.
  int appends = 0;
  while (Cat->PassHashed.load() < 299 && appends < 100000) {
    Cat->AppendCloudKaraoke(merge);
    ++appends;
  }
  GNamedLocks->ReleaseLock(ExamLock(last));
  while (Cat->LoadState.load() != klsReady && appends < 200000) {
    Cat->AppendCloudKaraoke(merge);
    ++appends;
  }
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->LoadState.load() == klsReady; }));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(Cat->PassHashed.load(), 300);
  const std::vector<TSongID3Deets> entries = Cat->GetKaraokeDeets()->Copy();
  ASSERT_EQ(entries.size(), 303u);
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].paramfileid,
              i < 300 ? static_cast<Int64>(i + 1) : CLOUD_PARAM_ID_BASE + Int64(i) - 299);
}

TEST_F(CataloguePassesTest, ThePassesReadTagsAndChecksumsOfRealMedia) {
  const fs::path folder = fs::path(StringToUTF8(Karaoke));
  test::MakeTaggedMp3(folder / "Tagged.mp3", "Tagged Title", "Tag Artist", "Pop");
  test::MakeCdg(folder / "Tagged.cdg", 1);
  test::MakeCdg(folder / "Plain.cdg", 2);
  const UnicodeString tagged = Song(u"Tagged.cdg");
  const UnicodeString plain = Song(u"Plain.cdg");
  Load();
  const TSongID3Deets first = Cat->GetKaraokeDeets()->Get(0);
  EXPECT_EQ(first.title, u"Tagged Title");
  EXPECT_EQ(first.artist, u"Tag Artist");
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(1).title, u"Plain");
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->LoadState.load() == klsReady; }));
  ASSERT_TRUE(PassesEnded());
  EXPECT_EQ(ParamsValue(tagged, u"MD5"), MD5File(Karaoke + u"Tagged.cdg"));
  EXPECT_EQ(Level(tagged), 50);
  EXPECT_EQ(Level(plain), 50);
}

TEST_F(CataloguePassesTest, ArchiveEntriesLoadSortedById) {
  for (int i = 0; i < 3; ++i)
    SaveParamsText(Cat->NewKaraokePArcFile(),
                   NewParamsFileText(Karaoke, true, Karaoke + u"P" + IntToStr(i) + u".zip",
                                     u"P" + IntToStr(i) + u".zip"));
  Cat->PrepareToloadKaraoke(true);
  Cat->LoadKaraokeParcs();
  EXPECT_EQ(Cat->LoadState.load(), klsIndexing);  // the archive load leaves the state
  const std::vector<TSongID3Deets> parcs = Cat->GetParcDeets()->Copy();
  ASSERT_EQ(parcs.size(), 3u);
  for (size_t i = 0; i < parcs.size(); ++i) {
    EXPECT_EQ(parcs[i].paramfileid, static_cast<Int64>(i + 1));
    EXPECT_TRUE(parcs[i].isPArc);
  }
  EXPECT_EQ(Cat->ReadyProgress.Status, u"100.0% loaded...");
  EXPECT_EQ(Cat->ParcFiles->size(), 3u);
}

TEST_F(CataloguePassesTest, EnsureExamineLevelKeepsToItsEntry) {
  const UnicodeString a = Song(u"A.cdg");
  const UnicodeString b = Song(u"B.cdg");
  Load();
  ASSERT_TRUE(PassesEnded());
  const size_t size = Cat->GetKaraokeDeets()->Size();
  EXPECT_EQ(Cat->EnsureExamineLevel(-1, 50).paramfileid, 0);
  EXPECT_EQ(Cat->EnsureExamineLevel(static_cast<NativeInt>(size), 50).paramfileid, 0);
  // An entry recorded at level 104 comes back as it is: its file is not examined further.
  TSongID3Deets d = Cat->GetKaraokeDeets()->Get(0);
  d.examinelevel = MAX_EXAMINE_LEVEL;
  d.title = u"as recorded";
  ASSERT_TRUE(Cat->StoreKaraokeDeet(Cat->GetKaraokeDeets(), 0, d));
  EXPECT_EQ(Cat->EnsureExamineLevel(0, MAX_EXAMINE_LEVEL).title, u"as recorded");
  EXPECT_EQ(Level(a), 50);
  // An entry below the level is examined to it.
  EXPECT_EQ(Cat->EnsureExamineLevel(1, 102).paramfileid, 2);
  EXPECT_EQ(Level(b), 102);
}

// The whole road: generated songs of the karaoke folder and of a song folder load to usable, are searched
// while the background passes run (the same answers before, during and after them), survive a rescan
// started during them, and after the song folder moved to another root every entry is rebased once.
class CatalogueLoadEndToEnd : public CataloguePassesTest {
 protected:
  // Every query's answer: the entries' ids with their media names.
  std::vector<std::vector<std::pair<Int64, UnicodeString>>> Answers(TzpDJCatalogue* cat) {
    std::vector<std::vector<std::pair<Int64, UnicodeString>>> all;
    for (const char16_t* q : {u"", u"artist 3", u"song 1", u"tagged", u"disc b 4", u"nothing like it"}) {
      std::vector<std::pair<Int64, UnicodeString>> one;
      for (const TSongSearchCandidate& c : cat->KaraokeFileSearch(q))
        one.emplace_back(c.ParamFileID, c.MediaFile());
      all.push_back(one);
    }
    return all;
  }
  bool Ready() {
    return test::WaitUntil(
        [&] { return Cat->LoadState.load() == klsReady && Cat->BackgroundPassThreads() == 0; });
  }
  std::vector<fs::path> SourceParams(LongInt id) {
    std::vector<fs::path> r;
    for (const fs::path& f : test::MetadataFiles(fs::path(StringToUTF8(Params)), ".params"))
      if (test::Key(f, u"SourceID") == std::to_string(id)) r.push_back(f);
    return r;
  }
};

TEST_F(CatalogueLoadEndToEnd, LoadSearchRescanAndMovedSongFolder) {
  const fs::path karaoke = fs::path(StringToUTF8(Karaoke));
  for (int i = 0; i < 20; ++i)
    test::MakeCdg(karaoke / ("Artist " + std::to_string(i % 5) + " - Song " + std::to_string(i) + ".cdg"), i);
  for (int i = 0; i < 3; ++i)
    test::MakeTaggedMp3(
        karaoke / ("Artist " + std::to_string(i % 5) + " - Song " + std::to_string(i) + ".mp3"),
        "Tagged " + std::to_string(i), "Tag Artist");
  const fs::path a = Dir / "mountA" / "Songs", b = Dir / "mountB" / "Songs";
  for (int i = 0; i < 60; ++i)
    test::MakeCdg(a / ("Disc " + std::string(1, static_cast<char>('A' + i % 3))) /
                      ("Artist " + std::to_string(i % 7) + " - Song " + std::to_string(100 + i) + ".cdg"),
                  100 + i);
  const LongInt id = AddSongSource(test::U(a), 0, 0, u"", u"Songs", false);

  // The first load: the folders scanned, pass 1, then searches while the background passes write.
  Cat->PrepareToloadKaraoke(true);
  Cat->CreateKaraokeParamsFiles();
  Cat->PrepareToloadKaraoke(true);
  EXPECT_EQ(Cat->ScanSongSource(id), 60);
  Cat->LoadKaraokeDeets();
  ASSERT_GE(Cat->LoadState.load(), klsUsable);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 80u);
  const auto before = Answers(Cat.get());
  EXPECT_EQ(before[0].size(), 80u);
  EXPECT_EQ(before[3].size(), 3u);  // the MP3s' tags
  EXPECT_FALSE(before[1].empty());
  EXPECT_TRUE(before[5].empty());
  for (int round = 0; round < 1000 && Cat->LoadState.load() != klsReady; ++round)
    ASSERT_EQ(Answers(Cat.get()), before);
  ASSERT_TRUE(Ready());
  EXPECT_EQ(Answers(Cat.get()), before);

  // A rescan started while the background passes run (one file holds them up).
  const UnicodeString last = Cat->ParamsFiles->back()->FullName;
  GNamedLocks->GetLock(ExamLock(last));
  Cat->PrepareToloadKaraoke(true);
  Cat->LoadKaraokeDeets();
  ASSERT_TRUE(test::WaitUntil([&] { return Cat->PassHashed.load() == 79; }));
  EXPECT_EQ(Answers(Cat.get()), before);
  // The karaoke folder's pass loads the entries it compares with.
  Cat->PrepareToloadKaraoke(true);
  EXPECT_EQ(Cat->CreateKaraokeParamsFiles(), false);
  Cat->PrepareToloadKaraoke(true);
  EXPECT_EQ(Cat->ScanSongSource(id), 0);
  GNamedLocks->ReleaseLock(ExamLock(last));
  ASSERT_NO_THROW(Cat->LoadKaraokeDeets());
  ASSERT_TRUE(Ready());
  EXPECT_EQ(Cat->PassHashed.load(), 80);
  EXPECT_EQ(Answers(Cat.get()), before);

  // The song folder moves to another mount: the rescan rebases each of its 60 files once.
  fs::create_directories(b.parent_path());
  fs::rename(a, b);
  SetSongSourceOnline(id, true, test::U(b));
  test::TLogCapture log(u"RebaseSongSource: ");
  Cat->PrepareToloadKaraoke(true);
  EXPECT_EQ(Cat->ScanSongSource(id), 0);
  Cat->LoadKaraokeDeets();
  ASSERT_TRUE(Ready());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Contains(u"RebaseSongSource: 60 files moved to " + test::U(b) + u"/"));
  const std::vector<fs::path> files = SourceParams(id);
  EXPECT_EQ(files.size(), 60u);
  for (const fs::path& f : files)
    EXPECT_EQ(test::Key(f, u"FullFileName").rfind(b.string() + "/", 0), 0u) << f;
  for (const TSongID3Deets& d : Cat->GetKaraokeDeets()->Copy()) {
    if (d.SourceID == id) {
      EXPECT_EQ(d.fileWithAlias.rfind(test::U(b) + u"/", 0), 0u) << StringToUTF8(d.fileWithAlias);
    }
  }
  EXPECT_EQ(Answers(Cat.get()), before);  // the same entries, found by the same names
  // A second rescan finds nothing left to move.
  log.Clear();
  Cat->PrepareToloadKaraoke(true);
  EXPECT_EQ(Cat->ScanSongSource(id), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(SourceParams(id).size(), 60u);
}

}  // namespace
}  // namespace zp
