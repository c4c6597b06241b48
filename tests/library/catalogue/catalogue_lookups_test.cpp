// Catalogue lookups: entries by media name, listing lines for the cloud push, song counts of a song
// folder, and the sidecar of a music/video file.
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/catalogue_test_util.h"

namespace zp::test {
namespace {

// These tests check the catalogue's lookups against one small in-memory entry array, so no media
// files are read for the entries. SetUp installs that array before each test, and its order
// matters because lookups return positions in it. The sidecar test adds its own list of file names
// through VideoFiles.
TSongID3Deets Entry(Int64 id, const UnicodeString& file, LongInt source = 0, bool parc = false) {
  TSongID3Deets d;
  d.paramfileid = id;
  d.fileWithAlias = file;
  d.SourceID = source;
  d.isPArc = parc;
  return d;
}

class CatalogueLookups : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
    // The rows cover the edge cases: two names differing only in case, an archive, a dotted name,
    // an id below the listing floor, and a cloud id inside source 3.
    Cat->SetKaraokeDeets(MakeDeetsArray(
        {Entry(5, u"/k/Song One.cdg"), Entry(6, u"/k/song one.CDG"), Entry(7, u"/k/arc.zip", 0, true),
         Entry(101, u"/s/a.b.cdg", 3), Entry(150, u"/s/c.mp4", 3), Entry(99, u"/s/old.cdg", 3),
         Entry(CLOUD_PARAM_ID_BASE + 4, u"cloud.cdg", 3), Entry(8, u"/k/x.mp4")}));
  }
  void TearDown() override {
    // The catalogue goes before the base fixture is torn down, the reverse of the order in SetUp.
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  static std::vector<std::string> Lines(const IPtr<IHolder<TStringList>>& list) {
    std::vector<std::string> r;
    for (NativeInt i = 0; i < list->o()->GetCount(); ++i) r.push_back(StringToUTF8(list->o()->GetStrings(i)));
    return r;
  }
  TOwned<TzpDJCatalogue> Cat;
};

TEST_F(CatalogueLookups, NamesMatchIgnoringCaseAndListingsKeepOnlyLocalSongsOfTheirFolder) {
  // Both positions 0 and 1 match when case is ignored; the first one is returned.
  EXPECT_EQ(Cat->IndexOfKaraokeFile(u"/K/SONG ONE.cdg"), 0);
  EXPECT_EQ(Cat->IndexOfKaraokeFile(u"/k/none.cdg"), -1);
  // The archive entry sits in the karaoke array, and SetParcDeets was not called, so the archive
  // lookup misses it.
  EXPECT_FALSE(Cat->HasParcFile(u"/k/arc.zip"));
  // Ids 101, 150 and 99 count; the cloud entry has the same source but does not.
  EXPECT_EQ(Cat->KaraokeCountForSource(3), 3);
  EXPECT_EQ(Lines(Cat->KaraokeFilesAsStringList(0)),
            (std::vector<std::string>{"5:Song One", "6:song one", "8:x"}));
  // With 2, songs 5 and 6 at positions 0 and 1 drop out, leaving only 8.
  EXPECT_EQ(Lines(Cat->KaraokeFilesAsStringList(2)), std::vector<std::string>{"8:x"});
  Int64 maxID = 0;
  // The floor is exclusive: 99 is below 100 and left out, and maxID rises to 150. Only the last
  // extension is cut, so a.b.cdg gives a.b.
  EXPECT_EQ(Lines(Cat->KaraokeFilesForSource(3, 100, maxID)), (std::vector<std::string>{"101:a.b", "150:c"}));
  EXPECT_EQ(maxID, 150);
  // Passing the previous maxID back as the floor yields nothing new, and maxID stays at 150.
  EXPECT_TRUE(Lines(Cat->KaraokeFilesForSource(3, 150, maxID)).empty());
  EXPECT_EQ(maxID, 150);
}

TEST_F(CatalogueLookups, SidecarOfAMusicFileByFullPathOrByName) {
  EXPECT_EQ(Cat->FindParamsFile(u"/m/song.mp4"), u"");  // no library listed yet
  auto files = std::make_shared<TFileInfoList>();
  for (const char16_t* f : {u"/p/song.params", u"/p/other.params", u"/p/song.mp4.params"}) {
    auto info = std::make_shared<TFileInformation>();
    info->FullName = f;
    files->push_back(info);
  }
  Cat->VideoFiles = files;
  // The folders differ, so the match is by name: both song.params and song.mp4.params qualify, and
  // the later one is returned.
  EXPECT_EQ(Cat->FindParamsFile(u"/m/song.mp4"), u"/p/song.mp4.params");  // the last name match
  EXPECT_EQ(Cat->FindParamsFile(u"song.mp4"), u"/p/song.mp4.params");
  EXPECT_EQ(Cat->FindParamsFile(u"/P/OTHER.params"), u"/p/other.params");  // a full path wins at once
  EXPECT_EQ(Cat->FindParamsFile(u"/m/none.mp4"), u"");
}

}  // namespace
}  // namespace zp::test
