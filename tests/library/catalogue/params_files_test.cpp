/*
 * Checks how params and parc files are worded, numbered, written and rewritten on disk, and how a
 * catalogue holds the entries that stand for them. Tests of plain text and of single entries need
 * no catalogue and use TEST; the others derive from a fixture that makes a new catalogue for a
 * test over its own folders. Most steps go through the disk: a call writes or renumbers files,
 * then the raw bytes, the folder contents or a second catalogue show the result. Several tests
 * build on state left by their earlier steps, so the order of the calls within a test matters.
 */
#include "library/catalogue/params_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue_test_util.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/strings/shared_string_list.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::CatalogueFixture;

// Owns the catalogue under test. Its arrays, level lists and number counters therefore start fresh
// for a test and are not carried over to the next.
class ParamsFilesTest : public CatalogueFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because a new catalogue takes its folders from the settings at
    // construction.
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
  }
  void TearDown() override {
    // Released before the base tear-down, the reverse of SetUp, so the catalogue does not outlive
    // the surroundings it was made in.
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  fs::path P(const UnicodeString& s) const { return fs::path(U8(s)); }
  TOwned<TzpDJCatalogue> Cat;
};

// Pins the exact text: CRLF between lines, none after the last, and a fixed key order. An
// archive's own file has parc=true after BaseDir, while a member's file starts with ArcFile in
// place of BaseDir. SourceID is written for 3 and 2 but left out when the argument is omitted or
// is -1.
TEST(NewParamsTextTest, NewFilesAreWrittenByteForByte) {
  struct Case {
    UnicodeString text;
    std::string bytes;
  };
  const Case cases[] = {
      {NewParamsFileText(u"/k/", false, u"/k/a/x.cdg", u"a/x.cdg"),
       "BaseDir=/k/\r\nSet=10\r\nKaraoke=true\r\nFullFileName=/k/a/x.cdg\r\nRelativeFileName=a/x.cdg"},
      {NewParamsFileText(u"/s/", true, u"/s/Disc.zip", u"Disc.zip", 3),
       "BaseDir=/s/\r\nparc=true\r\nSet=10\r\nKaraoke=true\r\nFullFileName=/s/"
       "Disc.zip\r\nRelativeFileName=Disc.zip"
       "\r\nSourceID=3"},
      {NewParamsFileText(u"/k/", false, u"/k/\u00e9.mp4", u"\u00e9.mp4", -1),
       "BaseDir=/k/\r\nSet=10\r\nKaraoke=true\r\nFullFileName=/k/"
       "\xc3\xa9.mp4\r\nRelativeFileName=\xc3\xa9.mp4"},
      {NewArchiveMemberFileText(u"/p/0/5.parc", ArchiveMemberName(u"/p/0/5.parc", u"Disc1/Song01.cdg"),
                                u"Disc1/Song01.cdg", 2),
       "ArcFile=/p/0/5.parc\r\nSet=10\r\nKaraoke=true\r\nFullFileName=/p/0/5.parc:Disc1/Song01.cdg\r\n"
       "RelativeFileName=Disc1/Song01.cdg\r\nSourceID=2"},
      {NewArchiveMemberFileText(u"/p/0/5.parc", u"/p/0/5.parc:a.cdg", u"a.cdg"),
       "ArcFile=/p/0/5.parc\r\nSet=10\r\nKaraoke=true\r\nFullFileName=/p/0/"
       "5.parc:a.cdg\r\nRelativeFileName=a.cdg"},
  };
  const fs::path dir = test::MakeTempDir("texts");
  // The cases all save to the same file, so from the second one on this also covers replacing an
  // existing file. The folder "sub" is not made beforehand; SaveParamsText has to create it. After
  // the loop the file holds the last case, which is why the lookup below finds a.cdg.
  for (const Case& c : cases) {
    SaveParamsText(test::PathText(dir / "sub" / "1.params"), c.text);
    EXPECT_EQ(test::ReadFileBytes(dir / "sub" / "1.params"), c.bytes);
  }
  // Replaced atomically: nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator{}), 1);
  // The list reads the keys back whatever their case.
  EXPECT_EQ(ParamsValue(test::PathText(dir / "sub" / "1.params"), u"relativefilename"), u"a.cdg");
  // A missing file reads as an empty value and raises nothing.
  EXPECT_EQ(ParamsValue(test::PathText(dir / "none.params"), u"Title"), u"");
}

TEST(NewParamsTextTest, AFailedWriteKeepsTheOldFileWhole) {
  const fs::path dir = test::MakeTempDir("atomic");
  const UnicodeString file = test::PathText(dir / "7.params");
  SaveParamsText(file, u"Title=old");
  // The hook makes the write fail by returning false. It stays in force until it is set back to
  // null, so MessageOf has to catch the exception for the reset below to be reached; otherwise
  // later saves would fail too.
  SetAtomicWriteHook([](std::string_view, size_t) { return false; });
  const UnicodeString raised =
      test::MessageOf([&] { SaveParamsText(file, NewParamsFileText(u"/k/", false, u"a", u"a")); });
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(raised.rfind(u"EWriteError", 0), 0u) << U8(raised);
  EXPECT_EQ(test::ReadFileBytes(dir / "7.params"), "Title=old");
  // One entry in the folder means that the failed attempt left no partial file beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(ParamsFilesTest, NewFilesCountFromTheHighestNumberOnDisk) {
  const UnicodeString first = Cat->NewKaraokeParamsFile();
  EXPECT_EQ(first, Params + u"0/00000000000000000001.params");
  EXPECT_TRUE(fs::is_directory(P(Params + u"0")));
  EXPECT_EQ(Cat->NewKaraokeParamsFile(), ParamsIDToFilename(2, u".params"));
  // Parc files count on their own: not after the params files, but after the folder "0", which counts
  // with the first number it would hand out itself (1).
  EXPECT_EQ(Cat->NewKaraokePArcFile(), Params + u"0/00000000000000000002.parc");
  EXPECT_EQ(Cat->NewKaraokePArcFile(), ArcIDToFileName(3));
  EXPECT_EQ(test::MessageOf([&] { Cat->GetNextIDForParams(); }), u"ENotImplemented: not implemented");
}

// Numbers 1 to 1999 are on disk, yet the first new file is 2001 in folder "2000": number 2000 is
// passed over. From then on the numbers simply go up by one, so the second file is 2002.
TEST_F(ParamsFilesTest, TheFirstNewFileOfARunFollowsEveryThousandFolder) {
  for (Int64 id = 1; id < 2000; ++id) test::WriteFileBytes(P(ParamsIDToFilename(id)), "");
  EXPECT_EQ(Cat->NewKaraokeParamsFile(), Params + u"2000/00000000000000002001.params");
  EXPECT_TRUE(fs::is_directory(P(Params + u"2000")));
  EXPECT_EQ(Cat->NewKaraokeParamsFile(), Params + u"2000/00000000000000002002.params");
}

// Both links lead back to the metadata folder, so a search that followed them without end would
// never return. Only a number above 5 is required of the first file, not an exact one; the second
// must then be the next in line.
TEST_F(ParamsFilesTest, ALinkLoopInTheMetadataFolderEndsTheSearch) {
  test::WriteFileBytes(P(ParamsIDToFilename(5)), "");
  fs::create_directory_symlink("..", P(Params + u"0/loop"));
  fs::create_directory_symlink(".", P(Params + u"self"));
  const UnicodeString first = Cat->NewKaraokeParamsFile();
  Int64 id = 0;
  ASSERT_TRUE(ParamsFileID(first, id));
  EXPECT_GT(id, 5);
  EXPECT_EQ(Cat->NewKaraokeParamsFile(), ParamsIDToFilename(id + 1));
}

// Setting a level takes the name out of the lower lists but leaves the higher ones alone, and a
// lookup answers the highest level that holds it. So x set to 10 and then 50 is only in list 50,
// while y set to 50 and then 10 is in both and still answers 50. Case is ignored, and an unknown
// name gives -1.
TEST_F(ParamsFilesTest, QuickLoadLevelsKeepANameOnlyAtAndAboveItsLatestLevel) {
  Cat->LoadQuickLoadCache();
  Cat->SetCachedFileExamLevel(u"x", 10);
  Cat->SetCachedFileExamLevel(u"x", 50);
  EXPECT_EQ(Cat->GetCachedFileExamLevel(u"x"), 50);
  EXPECT_EQ(Cat->CachedExamLevels[10]->o()->IndexOf(u"x"), -1);

  Cat->SetCachedFileExamLevel(u"y", 50);
  Cat->SetCachedFileExamLevel(u"y", 10);
  EXPECT_GE(Cat->CachedExamLevels[10]->o()->IndexOf(u"y"), 0);
  EXPECT_GE(Cat->CachedExamLevels[50]->o()->IndexOf(u"Y"), 0);
  EXPECT_EQ(Cat->GetCachedFileExamLevel(u"Y"), 50);
  EXPECT_EQ(Cat->GetCachedFileExamLevel(u"z"), -1);

  // A level out of range is refused before anything changes: x keeps level 50 in the check that
  // follows.
  EXPECT_EQ(test::MessageOf([&] { Cat->SetCachedFileExamLevel(u"x", 105); }),
            u"ECritical: cannot set exam level > MAX_EXAMINE_LEVEL");
  EXPECT_EQ(Cat->GetCachedFileExamLevel(u"x"), 50);
  EXPECT_EQ(Cat->CachedExamLevels[104]->o()->GetCount(), 0);

  // Saved and read back by a new catalogue.
  fs::create_directories(P(Params));
  Cat->SaveQuickLoadCache();
  // y is in this file although its last call named level 10, because lowering a level does not
  // remove the name from list 50.
  EXPECT_EQ(test::ReadFileBytes(P(Cat->GEtQuickLoadFileName(50))), "x\ny\n");
  TOwned<TzpDJCatalogue> again(New<TzpDJCatalogue>());
  again->LoadQuickLoadCache();
  EXPECT_EQ(again->GetCachedFileExamLevel(u"x"), 50);
  EXPECT_EQ(again->GetCachedFileExamLevel(u"y"), 50);
}

TEST(ParcContainerTest, MembersNameTheirParcFile) {
  struct Case {
    UnicodeString name;
    UnicodeString file, path;
    Int64 id;
  };
  const Case cases[] = {
      {u"/K/0/5.PARC:a/b.cdg", u"/k/0/5.parc", u"/K/0/5.PARC", 5},
      {u"/k/0/00000000000000000012.parc:x.parc:y.cdg", u"/k/0/00000000000000000012.parc",
       u"/k/0/00000000000000000012.parc", 12},
      {u"/k/0/disc.parc:a.cdg", u"/k/0/disc.parc", u"/k/0/disc.parc", -1},
      {u"/k/a/b.cdg", u"", u"", -1},
      {u"/k/a/b.parc", u"", u"", -1},
  };
  for (const Case& c : cases) {
    TSongID3Deets d;
    d.fileWithAlias = c.name;
    EXPECT_EQ(d.ParcContainerFile(), c.file) << U8(c.name);
    EXPECT_EQ(d.ParcContainerPath(), c.path) << U8(c.name);
    EXPECT_EQ(d.ParcContainerID(), c.id) << U8(c.name);
    EXPECT_EQ(IsArchiveMemberName(c.name), !c.file.empty());
  }
}

TEST(SongEntryTest, SearchTextIsComputedOnceAndRowsRoundTrip) {
  TSongID3Deets d;
  d.fileWithAlias = u"/k/Queen - Bohemian.cdg";
  d.relative_file_name = u"Queen - Bohemian.cdg";
  d.title = u"Bohemian Rhapsody";
  d.artist = u"Queen";
  const UnicodeString first = d.SearchInfo();
  EXPECT_FALSE(first.empty());
  d.title = u"Something else";
  // The search text was kept by the first call, so the new title does not alter it. Code that
  // changes a title after that call still sees the old text.
  EXPECT_EQ(d.SearchInfo(), first);

  d.paramfileid = 77;
  d.karaoke = true;
  d.examinelevel = 20;
  d.isPArc = true;
  d.iset = 10;
  d.MD5 = u"abc";
  d.SourceID = 4;
  TOwned<TSERowSet> rs(New<TSERowSet>());
  // Row -1 appends, and the result is the index of the row written: 0, then 1.
  EXPECT_EQ(d.SaveToRowSet(rs.get(), -1), 0);
  EXPECT_EQ(d.SaveToRowSet(rs.get(), -1), 1);
  EXPECT_EQ(rs->GetRowCount(), 2);
  EXPECT_LT(rs->IndexOfField(u"paramfileid"), 0);  // not written
  // SaveToRowSet leaves this column out, so the test adds it by hand to show that FromRowSet does
  // read it when present.
  rs->SetOrAddColumn(u"paramfileid", Variant(static_cast<Int64>(0)));
  rs->SetValuesByFieldName(u"paramfileid", 1, Variant(static_cast<Int64>(77)));
  const TSongID3Deets back = TSongID3Deets::FromRowSet(rs.get(), 1);
  EXPECT_EQ(back.paramfileid, 77);
  EXPECT_EQ(back.fileWithAlias, d.fileWithAlias);
  EXPECT_EQ(back.title, u"Something else");
  EXPECT_TRUE(back.karaoke);
  EXPECT_TRUE(back.isPArc);
  EXPECT_EQ(back.examinelevel, 20);
  EXPECT_EQ(back.iset, 10);
  EXPECT_EQ(back.MD5, u"abc");
  // The stored search text comes back as saved, still made from the old title, although the row's
  // title is "Something else".
  EXPECT_EQ(back.searchinfo, first);
  EXPECT_EQ(back.SourceID, 0);  // no column

  d.Init();
  EXPECT_EQ(d.SourceID, 0);
  EXPECT_EQ(d.paramfileid, 77);  // Init clears only its four fields
}

// The match is on the letter e in either case followed by a colon and a backslash, wherever it
// stands: "be:\x" becomes "bd:\x", but "e: \" with a space between is left alone. The replacement
// is a lower-case d.
TEST_F(ParamsFilesTest, ScrubbingRewritesOnlyFilesWithTheOldDriveLetter) {
  const UnicodeString changed = ParamsIDToFilename(1), untouched = ParamsIDToFilename(2),
                      parc = ArcIDToFileName(3);
  test::WriteFileBytes(P(changed),
                       "BaseDir=E:\\Karaoke\\\r\nFullFileName=e:\\karaoke\\a.cdg\r\nTitle=be:\\x");
  test::WriteFileBytes(P(untouched), "BaseDir=/k/\r\nTitle=Some e: \\ thing");
  test::WriteFileBytes(P(parc), "BaseDir=E:\\x\\");
  // The file is dated two days back so that a rewrite, even one with identical bytes, would show
  // in its time.
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(P(untouched), old);
  std::vector<TSongID3Deets> songs(3);
  songs[0].paramfileid = 1;
  songs[1].paramfileid = 2;
  songs[2].paramfileid = 9;  // no file: left alone
  std::vector<TSongID3Deets> parcs(1);
  parcs[0].paramfileid = 3;
  Cat->SetKaraokeDeets(MakeDeetsArray(songs));
  Cat->SetParcDeets(MakeDeetsArray(parcs));
  Cat->ScrubParamsFiles();
  EXPECT_EQ(test::ReadFileBytes(P(changed)),
            "BaseDir=d:\\Karaoke\\\r\nFullFileName=d:\\karaoke\\a.cdg\r\nTitle=bd:\\x");
  EXPECT_EQ(test::ReadFileBytes(P(parc)), "BaseDir=d:\\x\\");
  EXPECT_EQ(fs::last_write_time(P(untouched)), old);
  EXPECT_FALSE(fs::exists(P(ParamsIDToFilename(9))));
}

TEST_F(ParamsFilesTest, TheObjectTakesItsFoldersFromTheSettings) {
  EXPECT_EQ(Cat->KaraokePath, Karaoke);
  EXPECT_EQ(Cat->KaraokeParamsPath, Params);
  EXPECT_EQ(Cat->GetKaraokeAlaCartePath(), Karaoke + u"_ala_carte/");
  EXPECT_EQ(Cat->GEtQuickLoadFileName(10), Params + u"10.quick");
  EXPECT_EQ(Cat->GetKaraokeRowsetFileName(), Params + u"params.csv");
  EXPECT_EQ(Cat->GetKaraokeParcRowsetFileName(), Params + u"parc.csv");
  EXPECT_EQ(Cat->LoadState.load(), klsNotLoaded);
  Cat->SetKaraokePath(test::PathText(Dir / "Other"));
  // The setter adds the closing slash and also stores the path in the settings, as the next check
  // shows.
  EXPECT_EQ(Cat->KaraokePath, test::PathText(Dir / "Other") + u"/");
  EXPECT_EQ(APGet(u"karaoke_path", u""), Cat->KaraokePath);

  test::WriteFileBytes(Dir / "show.params", "KaraokePath=/shows/k/\n");
  Cat->LoadShowConfig(test::PathText(Dir / "show.params"));
  EXPECT_EQ(Cat->KaraokePath, u"/shows/k/");
  Cat->LoadShowConfig(test::PathText(Dir / "none.params"));
  // A show file that is missing clears the path instead of keeping the one from the show before.
  EXPECT_EQ(Cat->KaraokePath, u"");

  EXPECT_EQ(Cat->CloudSyncThreads(), 1);
  struct Case {
    LongInt in, stored;
  };
  // Values are held to 1 through 32: 0 and -3 become 1, and 33 becomes 32.
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{8, 8}, Case{33, 32}}) {
    Cat->SetCloudSyncThreads(c.in);
    EXPECT_EQ(Cat->CloudSyncThreads(), c.stored);
  }
  APPut(u"cloud_sync_threads", u"99");
  // The limit is applied on reading as well, since 99 was put into the settings without passing
  // through the setter.
  EXPECT_EQ(Cat->CloudSyncThreads(), 32);
}

// A result is stored only if the array it was worked out from is still the catalogue's current
// one. Work that finishes late thus cannot write into entries that have since been replaced.
TEST_F(ParamsFilesTest, AResultForAReplacedArrayIsDropped) {
  std::vector<TSongID3Deets> two(2);
  two[0].paramfileid = 1;
  two[1].paramfileid = 2;
  const TDeetsArrayPtr given = MakeDeetsArray(two, 3);
  Cat->SetKaraokeDeets(given);
  TSongID3Deets d;
  d.paramfileid = 1;
  d.title = u"first";
  EXPECT_TRUE(Cat->StoreKaraokeDeet(given, 0, d));
  EXPECT_FALSE(Cat->StoreKaraokeDeet(given, 5, d));  // out of range: nothing written
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(0).title, u"first");

  // Growing makes a new array; a reader of the old one keeps it whole.
  const size_t at = Cat->AppendKaraokeDeet(d);
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(given->Size(), 2u);
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 3u);
  // The grown array carries on the generation of the old one, 3.
  EXPECT_EQ(Cat->GetKaraokeDeets()->Generation(), 3);
  d.title = u"late";
  // The array given here was replaced by the append, so the store is refused and entry 1 of the
  // current array keeps its empty title.
  EXPECT_FALSE(Cat->StoreKaraokeDeet(given, 1, d));
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(1).title, u"");

  // Unloading empties both arrays without touching what readers hold.
  Cat->LoadState = klsUsable;
  const TDeetsArrayPtr held = Cat->GetKaraokeDeets();
  Cat->UnloadKaraoke(true);
  EXPECT_EQ(Cat->LoadState.load(), klsNotLoaded);
  EXPECT_TRUE(Cat->GetKaraokeDeets()->Empty());
  EXPECT_TRUE(Cat->GetParcDeets()->Empty());
  EXPECT_EQ(held->Size(), 3u);
  // Index 0 is valid in the held array, but after the unload that array is no longer current.
  EXPECT_FALSE(Cat->StoreKaraokeDeet(held, 0, d));

  auto files = std::make_shared<TFileInfoList>();
  for (const char* name : {"/v/a.params", "/v/b.c.params"}) {
    auto f = std::make_shared<TFileInformation>();
    f->FullName = UTF8ToString(name);
    files->push_back(f);
  }
  Cat->ParamsFiles = files;
  Cat->SyncKaraokeDeetsToFiles();
  // The array was empty after the unload and now has one entry for each of the two listed names;
  // the files themselves do not exist on disk.
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 2u);
  Cat->VideoFiles = files;
  auto names = Cat->VideoFilesAsStringList();
  ASSERT_EQ(names->o()->GetCount(), 2);
  // The names in the list come without folder and extension: "/v/a.params" gives "a".
  EXPECT_EQ(names->o()->GetStrings(0), u"a");
}

}  // namespace
}  // namespace zp
