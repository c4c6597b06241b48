// The cloud karaoke merge over metadata files that the cache engine's library sync wrote from a fake
// cloud source: one fixture of local entries (a karaoke-folder song, three song-folder songs) and two
// personal libraries beside the shared karaoke library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "catalogue_test_util.h"
#include "foundation/base/sysutils.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"

namespace zp {
namespace {

constexpr Int64 kUser = 7;
constexpr Int64 kPersonalA = 11, kPersonalB = 12, kShared = 1;

Int64 Cloud(Int64 fileID) {
  return CLOUD_PARAM_ID_BASE + fileID;
}

class CloudKaraokeMergeTest : public test::CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    SignIn(kUser, 99);
    Cat.reset(New<TzpDJCatalogue>());
    // Local entries: 1 in the karaoke folder, 2..4 in song folders 5 and 6 (with checksums in their
    // params files).
    Local(1, 0, u"/karaoke/Artist - One.cdg", u"");
    Local(2, 5, u"/songs/Artist - Two.cdg", u"2222");
    Local(3, 6, u"/songs6/Artist - Three.cdg", u"3333");
    Local(4, 6, u"/songs6/Artist - Four.cdg", u"4444");
    Cat->SetKaraokeDeets(MakeDeetsArray(Locals, Cat->LoadGeneration.load()));
  }
  void TearDown() override {
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  void Local(Int64 id, LongInt source, const UnicodeString& file, const UnicodeString& md5) {
    const UnicodeString path = ParamsIDToFilename(id);
    UnicodeString text = NewParamsFileText(u"/", false, file, ExtractFileName(file), source);
    if (!md5.empty()) text += u"\r\nMD5=" + md5;
    SaveParamsText(path, text);
    TSongID3Deets d;
    d.paramfileid = id;
    d.fileWithAlias = file;
    d.SourceID = source;
    Locals.push_back(d);
  }
  // A cloud file of a library: its original name, the media's relative name, checksum and full name.
  void File(Int64 whid, Int64 fileID, const UnicodeString& original, const UnicodeString& relative,
            const UnicodeString& md5 = u"", const UnicodeString& full = u"") {
    TCloudLibraryFile e;
    e.FileID = fileID;
    e.WHID = whid;
    e.Size = 10;
    e.Name = original;
    e.Checksum = u"feed" + IntToStr(fileID);
    e.Version = u"v1";
    e.ParamsText = u"RelativeFileName=" + relative + u"\nKaraoke=true\nTitle=" + relative;
    if (!md5.empty()) e.ParamsText += u"\nMD5=" + md5;
    if (!full.empty()) e.ParamsText += u"\nFullFileName=" + full;
    Source.AddListing(e);
  }
  // The libraries mirrored into the signed-in user's cache, as the library sync leaves them.
  void Sync(bool withPersonalList = true) {
    TCloudLibraryCache cache(CloudCacheRoot(), kUser, &Source);
    for (Int64 whid : {kPersonalA, kPersonalB, kShared}) cache.SyncLibrary(whid, false);
    const std::string list = StringToUTF8(cache.Root) + "/personal-libraries.txt";
    if (withPersonalList)
      test::WriteFileBytes(list, std::to_string(kPersonalA) + "\r\n" + std::to_string(kPersonalB) + "\r\n");
    else
      std::filesystem::remove(list);
  }
  std::vector<Int64> Ids() {
    std::vector<Int64> ids;
    for (const TSongID3Deets& d : Cat->GetKaraokeDeets()->Copy()) ids.push_back(d.paramfileid);
    return ids;
  }

  TOwned<TzpDJCatalogue> Cat;
  std::vector<TSongID3Deets> Locals;
  test::FakeCloudSource Source;
};

TEST_F(CloudKaraokeMergeTest, DecidesForEveryKindOfCloudFile) {
  // Personal uploads of local songs, named by their params file.
  File(kPersonalA, 101, u"00000000000000000001.params", u"Artist - One.cdg");  // karaoke-folder song
  File(kPersonalA, 102, u"00000000000000000002.params", u"Artist - Two.cdg");  // song-folder song
  // The same song (one checksum) twice in personal libraries and once in the shared library.
  File(kPersonalA, 120, u"dup-a.params", u"Dup.cdg", u"CCCC");
  File(kPersonalB, 130, u"dup-b.params", u"Dup.cdg", u"cccc");
  File(kShared, 140, u"dup-s.params", u"Dup.cdg", u"cccc");
  // A song of the shared library only.
  File(kShared, 150, u"own.params", u"Own.cdg", u"dddd");
  // Song 3 by checksum from a personal library and by its full name from the shared one.
  File(kPersonalB, 160, u"three.params", u"Artist - Three.cdg", u"3333");
  File(kShared, 161, u"three-s.params", u"Artist - Three.cdg", u"", u"/songs6/Artist - Three.cdg");
  // Uploads of another computer's songs 900 (twice, one media name) and 901 (two media names, then
  // the first name again).
  File(kPersonalA, 170, u"00000000000000000900.params", u"Foreign.cdg", u"f900");
  File(kPersonalB, 175, u"00000000000000000900.params", u"Foreign.cdg", u"f900b");
  File(kPersonalA, 180, u"00000000000000000901.params", u"First.cdg", u"f901");
  File(kPersonalB, 181, u"00000000000000000901.params", u"Second.cdg", u"f901b");
  File(kShared, 182, u"00000000000000000901.params", u"First.cdg", u"f901c");
  // An archive that matches nothing.
  File(kShared, 190, u"00000000000000000777.parc", u"Pack.zip");
  Sync();

  test::TLogCapture log(u"ExamineCloudKaraoke: ");
  const TCloudKaraokeMerge merge = Cat->ExamineCloudKaraoke();
  std::vector<Int64> kept;
  for (const TSongID3Deets& d : merge.Deets) kept.push_back(d.paramfileid);
  // Library order, then listing order; the personal B copy of the duplicate beat personal A's.
  EXPECT_EQ(kept, (std::vector<Int64>{Cloud(102), Cloud(170), Cloud(180), Cloud(175), Cloud(181), Cloud(130),
                                      Cloud(160), Cloud(182), Cloud(150)}));
  EXPECT_EQ(merge.LocalIDsInCloud, (std::vector<Int64>{1, 2, 3}));
  EXPECT_EQ(*merge.CloudShadows, (std::unordered_map<Int64, LongInt>{{Cloud(102), 5}, {Cloud(160), 6}}));
  EXPECT_EQ(merge.PersonalCloudIDs, (std::vector<Int64>{Cloud(102), Cloud(130), Cloud(160), Cloud(170),
                                                        Cloud(175), Cloud(180), Cloud(181)}));
  EXPECT_EQ(CloudCopyOfForeignID(900), Cloud(175));  // the higher file id of the same media name
  EXPECT_EQ(CloudCopyOfForeignID(901), 0);           // two media names: left out
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_TRUE(
      log.Contains(u"ExamineCloudKaraoke: 9 cloud entries, 7 of them from 2 private libraries and 2 "
                   u"standing in for song-folder songs; 3 local songs have a cloud copy"));
  EXPECT_TRUE(
      log.Contains(u"ExamineCloudKaraoke: 1 other computers' songs play from their cloud copy (1 ids "
                   u"name different songs and are left out)"));

  // Applied twice: one set of cloud entries after the local ones.
  Cat->AppendCloudKaraoke(merge);
  Cat->AppendCloudKaraoke(merge);
  std::vector<Int64> expected{1, 2, 3, 4};
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(Cat->EntryTotal.load(), static_cast<LongInt>(expected.size()));
  for (const auto& [id, source] : std::vector<std::pair<Int64, const char16_t*>>{{1, u"local/cloud"},
                                                                                 {2, u"local/cloud"},
                                                                                 {4, u"local"},
                                                                                 {Cloud(130), u"my cloud"},
                                                                                 {Cloud(150), u"cloud"},
                                                                                 {Cloud(182), u"cloud"},
                                                                                 {Cloud(140), u"cloud"}})
    EXPECT_EQ(Cat->KaraokeSource(id), source) << id;

  // Signed out: an empty merge, whose append only takes the cloud entries away.
  KJSess.SetUserID(0);
  const TCloudKaraokeMerge none = Cat->ExamineCloudKaraoke();
  EXPECT_TRUE(none.Deets.empty());
  EXPECT_TRUE(none.LocalIDsInCloud.empty());
  Cat->AppendCloudKaraoke(none);
  EXPECT_EQ(Ids(), (std::vector<Int64>{1, 2, 3, 4}));
  EXPECT_EQ(Cat->KaraokeSource(1), u"local");
}

// Pass 1 hands the checksums it read to the merge: song 3 is matched by its checksum, song 2 by its
// upload's name, song 4 by neither.
TEST_F(CloudKaraokeMergeTest, ALoadMergesWithTheChecksumsItsFirstPassRead) {
  File(kPersonalA, 102, u"00000000000000000002.params", u"Artist - Two.cdg");
  File(kPersonalB, 160, u"three.params", u"Artist - Three.cdg", u"3333");
  File(kPersonalB, 165, u"four.params", u"Artist - Four.cdg", u"5555");  // not song 4's checksum
  Sync();
  Cat->PrepareToloadKaraoke(true);
  Cat->LoadKaraokeDeets();
  Cat->StopBackgroundPasses();
  EXPECT_EQ(*Cat->CloudShadows, (std::unordered_map<Int64, LongInt>{{Cloud(102), 5}, {Cloud(160), 6}}));
  EXPECT_EQ(Cat->LocalIDsInCloud, (std::vector<Int64>{2, 3}));
}

TEST_F(CloudKaraokeMergeTest, WithoutThePersonalListOnlyTheSharedLibraryCounts) {
  File(kPersonalA, 120, u"dup-a.params", u"Dup.cdg", u"cccc");
  File(kShared, 140, u"dup-s.params", u"Dup.cdg", u"cccc");
  File(kShared, 161, u"four.params", u"Artist - Four.cdg", u"4444");
  Sync(false);
  Cat->AppendCloudKaraoke();
  EXPECT_EQ(Ids(), (std::vector<Int64>{1, 2, 3, 4, Cloud(140), Cloud(161)}));
  EXPECT_EQ(Cat->KaraokeSource(Cloud(140)), u"cloud");
  EXPECT_TRUE(Cat->PersonalCloudIDs.empty());
  EXPECT_EQ(Cat->KaraokeSource(4), u"local/cloud");
}

TEST_F(CloudKaraokeMergeTest, AMetadataFileThatCannotBeReadEndsTheMergeAndKeepsTheCatalogue) {
  File(kShared, 150, u"own.params", u"Own.cdg", u"dddd");
  Sync();
  Cat->AppendCloudKaraoke();
  ASSERT_EQ(Ids().size(), 5u);
  TCloudLibraryCache cache(CloudCacheRoot(), kUser, &Source);
  std::filesystem::remove(StringToUTF8(cache.MetadataPath(150)));
  EXPECT_THROW(Cat->AppendCloudKaraoke(), Exception);
  EXPECT_EQ(Ids(), (std::vector<Int64>{1, 2, 3, 4, Cloud(150)}));

  // A load reads the cloud libraries while its first pass runs: the failure still ends only the merge.
  test::TLogCapture log(u"LoadKaraokeDeets: cloud karaoke merge failed");
  Cat->PrepareToloadKaraoke(true);
  Cat->LoadKaraokeDeets();
  Cat->StopBackgroundPasses();
  EXPECT_EQ(Ids(), (std::vector<Int64>{1, 2, 3, 4}));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_GE(Cat->LoadState.load(), klsUsable);
}

// A load keeps the cloud files it read for the next one, which reads again every file that changed:
// rewritten in place with a new time, replaced by another file with the time set back to the old one,
// or rewritten in place with its time set back when that time was not well before the read (a write
// in the same tick of the clock leaves the time as it was; here the time is ahead of the clock).
TEST_F(CloudKaraokeMergeTest, ALoadReadsAgainEveryCloudFileThatChangedSinceTheLastLoad) {
  File(kShared, 150, u"own.params", u"Own.cdg", u"dddd");
  Sync();
  TCloudLibraryCache cache(CloudCacheRoot(), kUser, &Source);
  const std::filesystem::path meta = StringToUTF8(cache.MetadataPath(150));
  const std::string was = test::ReadFileBytes(meta.string());
  std::string now = was;
  const size_t at = now.find("Title=Own.cdg");
  ASSERT_NE(at, std::string::npos);
  now.replace(at, 13, "Title=Owx.cdg");  // the same size
  auto title = [&] {
    Cat->PrepareToloadKaraoke(true);
    Cat->LoadKaraokeDeets();
    Cat->StopBackgroundPasses();
    for (const TSongID3Deets& d : Cat->GetKaraokeDeets()->Copy())
      if (d.paramfileid == Cloud(150)) return d.title;
    return UnicodeString(u"(none)");
  };
  auto writeInPlace = [&](const std::string& bytes) {
    std::ofstream(meta, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  struct TCase {
    const char* Name;
    bool Recent;    // the file's time is not well before the first load's read
    bool Replaced;  // the change is another file renamed over it (else written in place)
    bool SameTime;  // the change keeps the file's time as it was
  } cases[] = {
      {"rewritten in place with a new time", false, false, false},
      {"replaced, its time set back", false, true, true},
      {"rewritten in place, its recent time set back", true, false, true},
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    writeInPlace(was);
    const auto first = c.Recent ? std::filesystem::file_time_type::clock::now() + std::chrono::hours(1)
                                : hourAgo - std::chrono::minutes(++k);
    std::filesystem::last_write_time(meta, first);
    EXPECT_EQ(title(), u"Own.cdg");
    EXPECT_EQ(title(), u"Own.cdg");
    if (c.Replaced) {
      const std::filesystem::path temp = meta.string() + ".new";
      test::WriteFileBytes(temp.string(), now);
      std::filesystem::rename(temp, meta);
    } else {
      writeInPlace(now);
    }
    std::filesystem::last_write_time(meta, c.SameTime ? first : hourAgo + std::chrono::minutes(++k));
    EXPECT_EQ(title(), u"Owx.cdg");
  }
}

}  // namespace
}  // namespace zp
