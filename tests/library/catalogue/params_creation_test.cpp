// Creating params and parc files: the karaoke-folder pass over songs, an archive, a symbolic-link loop
// and names only a song-source scan ignores; the song-source walk with its known files and skipped
// folders; one added file; and the archive listing.
#include <filesystem>
#include <set>

#include "foundation/config/app_params.h"
#include "foundation/files/directory.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/source_scan_skip.h"

namespace zp::test {
namespace {

class ParamsCreation : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
    // The loading passes are not built: the catalogue is as a readied, empty load leaves it.
    Cat->LoadState = klsUsable;
  }
  void TearDown() override {
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  fs::path K() const { return Dir / "Karaoke"; }
  fs::path P() const { return Dir / "params"; }
  // FullFileName of every params (or parc) file.
  std::set<std::string> Media(const std::string& ext) {
    std::set<std::string> r;
    for (const fs::path& f : MetadataFiles(P(), ext)) r.insert(Key(f, u"FullFileName"));
    return r;
  }
  TOwned<TzpDJCatalogue> Cat;
};

TEST_F(ParamsCreation, KaraokeFolderPassMakesOneFilePerSongAndArchiveAndASecondPassChangesNothing) {
  MakeCdg(K() / "x.cdg", 1);
  MakeMp4(K() / "x.mp4");
  MakeTaggedMp3(K() / "y.mp3", "Alone");
  MakeCdg(K() / "._z.cdg", 2);
  MakeCdg(K() / "sub" / "deep" / "a.cdg", 3);
  // A link loop: sub/deep/loop points back at the karaoke folder.
  fs::create_directory_symlink(K(), K() / "sub" / "deep" / "loop");
  MakeZip(K() / "songs.zip",
          {{"Disc1/a.cdg", CdgBytes(2400, 4)}, {"Disc1/a.mp3", "mp3"}, {"readme.txt", "r"}});

  Cat->PrepareToloadKaraoke(true);
  EXPECT_TRUE(Cat->CreateKaraokeParamsFiles());
  const std::string k = K().string() + "/";
  const std::vector<fs::path> parcs = MetadataFiles(P(), ".parc");
  ASSERT_EQ(parcs.size(), 1u);
  EXPECT_EQ(Media(".params"),
            (std::set<std::string>{k + "x.cdg", k + "x.mp4", k + "._z.cdg", k + "sub/deep/a.cdg",
                                   parcs[0].string() + ":Disc1/a.cdg"}));
  EXPECT_EQ(Media(".parc"), std::set<std::string>{k + "songs.zip"});
  EXPECT_EQ(Key(parcs[0], u"ExamineLevel"), "1");
  // A song's file is the new-file text, byte for byte.
  for (const fs::path& f : MetadataFiles(P(), ".params")) {
    if (Key(f, u"FullFileName") == k + "sub/deep/a.cdg") {
      EXPECT_EQ(ReadFileBytes(f), StringToUTF8(NewParamsFileText(Karaoke, false, U(K() / "sub/deep/a.cdg"),
                                                                 u"sub/deep/a.cdg", 0)));
    }
  }
  EXPECT_TRUE(fs::exists(P() / "params.csv"));
  EXPECT_TRUE(fs::exists(P() / "parc.csv"));

  // A rescan as the window's button runs it (unload, ready, pass): the pass loads the files it made
  // itself, so an unchanged folder gets no file (the load examines the new files; the exports stay).
  auto names = [&] {
    std::set<std::string> r;
    for (const auto& [name, _] : FolderContents(P())) r.insert(name);
    return r;
  };
  const std::set<std::string> before = names();
  const std::string rows = ReadFileBytes(P() / "params.csv"), parcRows = ReadFileBytes(P() / "parc.csv");
  for (int rescan = 0; rescan < 2; ++rescan) {
    Cat->UnloadKaraoke(true);
    Cat->PrepareToloadKaraoke(true);
    EXPECT_FALSE(Cat->CreateKaraokeParamsFiles());
    // The load's background passes write the files they examine: they end before the folder is read.
    ASSERT_TRUE(WaitUntil([&] { return Cat->BackgroundPassThreads() == 0; }));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 5u) << "the pass leaves the entries it loaded";
    EXPECT_EQ(Cat->GetParcDeets()->Size(), 1u);
  }
  EXPECT_EQ(ReadFileBytes(P() / "params.csv"), rows);
  EXPECT_EQ(ReadFileBytes(P() / "parc.csv"), parcRows);
}

// A name with a line break would be cut at it in the params text (a song naming no file, made again
// by every pass): the karaoke pass and a song-source walk leave such files out, one log line a folder.
TEST_F(ParamsCreation, FilesWhoseNamesHoldALineBreakAreLeftOutWithOneLogLineForTheFolder) {
  MakeCdg(K() / "good.cdg", 1);
  MakeCdg(K() / "Artist\n- Song.cdg", 2);
  MakeMp4(K() / "Clip\r\nTwo.mp4");
  MakeCdg(K() / "sub" / "deep\nname.cdg", 3);
  TLogCapture log(u"left out, a line break in the name");
  Cat->PrepareToloadKaraoke(true);
  EXPECT_FALSE(Cat->CreateKaraokeParamsFiles());
  const std::string k = K().string() + "/";
  EXPECT_EQ(Media(".params"), std::set<std::string>{k + "good.cdg"});
  EXPECT_EQ(log.Lines(),
            (std::vector<UnicodeString>{
                u"Params files: 2 file(s) left out, a line break in the name, in " + U(K()) + u"/",
                u"Params files: 1 file(s) left out, a line break in the name, in " + U(K() / "sub") + u"/"}));
  ASSERT_TRUE(WaitUntil([&] { return Cat->BackgroundPassThreads() == 0; }));

  log.Clear();
  const fs::path src = Dir / "Songs";
  MakeCdg(src / "one\ntwo.cdg", 4);
  MakeCdg(src / "fine.cdg", 5);
  const LongInt id = AddSongSource(U(src), 50, 0, u"", u"Songs", false);
  TOwned<TDirectory> listing(New<TDirectory>(U(src), u"*"));
  std::vector<UnicodeString> made;
  SourceFolderWalks(Cat.get(), U(src), listing.get(), id, TKnownFiles(), made);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Key(fs::path(StringToUTF8(made[0])), u"FullFileName"), src.string() + "/fine.cdg");
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ParamsCreation, PassRefusesACatalogueNotReadiedAndAMissingFolderAnswersFalse) {
  MakeCdg(K() / "x.cdg", 1);
  for (const TKaraokeLoadState state : {klsNotLoaded, klsUsable}) {
    Cat->LoadState = state;
    EXPECT_THROW(Cat->CreateKaraokeParamsFiles(), ECritical);
    EXPECT_TRUE(MetadataFiles(P(), ".params").empty());
  }
  Cat->PrepareToloadKaraoke(true);
  Cat->KaraokePath = U(Dir / "nowhere") + u"/";
  EXPECT_FALSE(Cat->CreateKaraokeParamsFiles());
}

TEST_F(ParamsCreation, SongSourceWalkSkipsKnownFilesDotUnderscoreNamesAndForeignFolders) {
  const fs::path src = Dir / "Songs";
  MakeCdg(src / "known.cdg", 1);
  MakeCdg(src / "new.cdg", 2);
  MakeCdg(src / "._new.cdg", 3);
  for (const char* skipped :
       {"$RECYCLE.BIN", "RECYCLER", "System Volume Information", ".Trashes", "extracted-123", "Nested"})
    MakeCdg(src / skipped / "hidden.cdg", 4);
  MakeCdg(src / "Disc 2" / "two.cdg", 5);
  fs::create_directory_symlink(src, src / "Disc 2" / "back");
  const LongInt id = AddSongSource(U(src), 50, 0, u"", u"Songs", false);
  AddSongSource(U(src / "Nested"), 51, 0, u"", u"Nested", false);

  TKnownFiles known;
  known.Add(U(src / "KNOWN.cdg"));  // matched with case ignored
  std::vector<UnicodeString> made;
  TOwned<TDirectory> listing(New<TDirectory>(U(src), u"*"));
  EXPECT_FALSE(
      Cat->CreateKaraokeParamsFilesInner(U(src) + u"/", false, u"cdg", listing.get(), 0, id, &known, &made));
  ASSERT_EQ(made.size(), 2u);
  std::set<std::string> media;
  for (const UnicodeString& f : made) {
    media.insert(StringToUTF8(ParamsValue(f, u"FullFileName")));
    EXPECT_EQ(StringToUTF8(ParamsValue(f, u"SourceID")), std::to_string(id));
  }
  EXPECT_EQ(media, (std::set<std::string>{(src / "new.cdg").string(), (src / "Disc 2/two.cdg").string()}));
}

TEST(SourceScanSkip, FolderRulesOfSourcesAndOfTheKaraokeFolder) {
  ResetSongSourcesForTest();
  const LongInt outer = AddSongSource(u"/m/Songs/", 60, 0, u"", u"Songs", false);
  AddSongSource(u"/m/Songs/Inner/", 61, 0, u"", u"Inner", false);
  const UnicodeString k = u"/m/Songs/Karaoke/";
  struct {
    LongInt Source;
    const char16_t* Folder;
    bool Skipped;
  } const cases[] = {
      {outer, u"/m/Songs/Inner", true},
      {outer, u"/m/songs/INNER/x", true},
      {outer, u"/m/Songs/$RECYCLE.BIN", true},
      {outer, u"/m/Songs/a/RECYCLER", true},
      {outer, u"/m/Songs/system volume information", true},
      {outer, u"/m/Songs/.Trashes", true},
      {outer, u"/m/Songs/.Trash-1000", true},
      {outer, u"/m/Songs/Extracted-77", true},
      {outer, u"/m/Songs/Karaoke/sub", true},
      {outer, u"/m/Songs/Disc 1", false},
      {outer, u"/m/Songs/Inner2", false},
      {0, u"/m/Songs/$RECYCLE.BIN", false},
      {0, u"/m/Songs/extracted-1", false},
      {0, u"/m/Songs/Inner", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceScanSkipsFolder(c.Source, u"/m/Songs/", c.Folder, k), c.Skipped)
        << StringToUTF8(c.Folder);
  ResetSongSourcesForTest();
}

TEST_F(ParamsCreation, SingleFileIsCopiedOnceAndAKnownFileMakesNothing) {
  const fs::path outside = MakeCdg(Dir / "dl" / "one.cdg", 7);
  MakeTaggedMp3(Dir / "dl" / "one.mp3", "One Title", "One Artist");
  EXPECT_TRUE(Cat->CreateSingleKaraokeParam(U(outside), Karaoke, false));
  const fs::path copied = K() / "_ala_carte" / "one.cdg";
  EXPECT_EQ(ReadFileBytes(copied), ReadFileBytes(outside));
  ASSERT_EQ(MetadataFiles(P(), ".params").size(), 1u);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 1u);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(0).fileWithAlias, U(copied));

  // Known now: nothing new, still true; the file in the single-file folder is not copied onto itself.
  EXPECT_TRUE(Cat->CreateSingleKaraokeParam(U(copied), Karaoke, false));
  EXPECT_TRUE(Cat->CreateSingleKaraokeParam(U(outside), Karaoke, false));
  EXPECT_EQ(MetadataFiles(P(), ".params").size(), 1u);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 1u);
}

TEST_F(ParamsCreation, ArchiveListingKeepsOnlyCdgMembersAndNeverListsTwice) {
  MakeZip(K() / "pack.zip", {{"Disc1/a.cdg", "c"}, {"Disc1/a.mp3", "m"}, {"b.CDG", "c"}, {"notes.txt", "t"}});
  const UnicodeString parc = Cat->NewKaraokePArcFile();
  SaveParamsText(parc, NewParamsFileText(Karaoke, true, U(K() / "pack.zip"), u"pack.zip", 0));
  Cat->CreateKaraokeParamsFilesFromArchiveListing(parc, nullptr);
  EXPECT_EQ(Media(".params"),
            (std::set<std::string>{StringToUTF8(parc) + ":Disc1/a.cdg", StringToUTF8(parc) + ":b.CDG"}));
  EXPECT_EQ(StringToUTF8(ParamsValue(parc, u"ExamineLevel")), "1");
  // Level 1: not listed again, even with its members gone from the folder.
  for (const fs::path& f : MetadataFiles(P(), ".params")) fs::remove(f);
  Cat->CreateKaraokeParamsFilesFromArchiveListing(parc, nullptr);
  EXPECT_TRUE(MetadataFiles(P(), ".params").empty());

  // The extracting form makes the same members.
  const UnicodeString parc2 = Cat->NewKaraokePArcFile();
  SaveParamsText(parc2, NewParamsFileText(Karaoke, true, U(K() / "pack.zip"), u"pack.zip", 0));
  Cat->CreateKaraokeParamsFilesFromArchive(parc2);
  EXPECT_EQ(Media(".params"),
            (std::set<std::string>{StringToUTF8(parc2) + ":Disc1/a.cdg", StringToUTF8(parc2) + ":b.CDG"}));
  EXPECT_EQ(StringToUTF8(ParamsValue(parc2, u"ExamineLevel")), "1");
}

TEST_F(ParamsCreation, ExpansionListsEveryArchiveEntryOnceAndWipeStartsOver) {
  std::vector<TSongID3Deets> parcs;
  for (int i = 0; i < 3; ++i) {
    const fs::path zip = K() / ("pack" + std::to_string(i) + ".zip");
    MakeZip(zip, {{"s" + std::to_string(i) + ".cdg", "c"}, {"t.cdg", "c"}});
    const UnicodeString parc = Cat->NewKaraokePArcFile();
    SaveParamsText(parc, NewParamsFileText(Karaoke, true, U(zip), ExtractFileName(U(zip)), 0));
    TSongID3Deets d;
    ParamsFileID(parc, d.paramfileid);
    d.fileWithAlias = U(zip);
    d.isPArc = true;
    parcs.push_back(d);
  }
  Cat->SetParcDeets(MakeDeetsArray(parcs, Cat->LoadGeneration.load()));
  Cat->ExpandKaraokeArchives();
  Cat->ExpandKaraokeArchivesQuicker(1);  // listed already: nothing more
  EXPECT_EQ(MetadataFiles(P(), ".params").size(), 6u);
  for (const fs::path& f : MetadataFiles(P(), ".parc")) EXPECT_EQ(Key(f, u"ExamineLevel"), "1");

  Cat->WipeKaraokeParamsFiles();
  EXPECT_TRUE(FolderContents(P()).empty());
  Int64 id = 0;
  ASSERT_TRUE(ParamsFileID(Cat->NewKaraokeParamsFile(), id));
  EXPECT_EQ(id, 1);
}

}  // namespace
}  // namespace zp::test
