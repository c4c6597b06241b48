// Song folders end to end on the station tables of the stand-in: the station's hooks as its unit start
// installs them, a folder of generated songs, the whose-songs question answered by a script, the
// catalogue's scan of the new source and the places with their counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/song_source_scan.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_places.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "show/station/station_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

struct TAsk {
  UnicodeString Title, Place;
  std::function<void(TWhoseAnswer)> Then;
};

class SongFoldersAtTheStation : public StationFixture {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    Dir = MakeTempDir("songfolders");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    StationFixture::SetUp();
    APPut(u"karaoke_params", PathText(Dir / "params") + u"/");
    APPut(u"karaoke_path", PathText(Dir / "Karaoke") + u"/");
    ResetSongSourcesForTest();
    TakeSongSourceScans();
    MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'The Pub')");
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House')");
    MasterLink.Execute("INSERT INTO bookrights VALUES (900, 9, 8)");
    SetStation(3, 9);
    StationUnitStart();
    SetSongFolderWindows({[this](const UnicodeString& title, const UnicodeString& place, const UnicodeString&,
                                 std::function<void(TWhoseAnswer)> then) {
                            Asked.push_back({title, place, std::move(then)});
                          },
                          nullptr});
    GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
    InstallSongSourceCatalogueHooks(true);
  }
  void TearDown() override {
    PumpGUIUntil([] { return PendingGUICalls() == 0; }, 10000);
    InstallSongSourceCatalogueHooks(false);
    GDJCatalogue = nullptr;
    SetSongFolderWindows({});
    for (const TSongSource& s : SongSources()) ForgetSource(s.id);
    ResetSongSourcesForTest();
    StationFixture::TearDown();
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
  }
  // Adds the folder; pumps until done ran or a question waits.
  void Add(const UnicodeString& folder) {
    Done.reset();
    const size_t asked = Asked.size();
    AddSongFolder(folder, [this](bool ok, const UnicodeString& m) { Done = std::make_pair(ok, m); });
    ASSERT_TRUE(PumpGUIUntil([&] { return Done.has_value() || Asked.size() > asked; }, 60000));
  }
  fs::path Dir;
  std::vector<TAsk> Asked;
  std::optional<std::pair<bool, UnicodeString>> Done;
};

TEST_F(SongFoldersAtTheStation, AFolderOfSongsBecomesTheSignedInDJsBookAndComesBackByItsMarker) {
  SignIn();
  const fs::path songs = Dir / "Party Songs";
  for (const char* name : {"Abba - Waterloo.cdg", "Abba - Waterloo.mp3", "Disc 2/Queen - Bohemian.cdg",
                           "Disc 2/Queen - Bohemian.mp3", "Disc 2/Toto - Africa.mp4"})
    WriteFileBytes(songs / name, std::string(24 * 300, '\0'));
  const UnicodeString folder = PathText(songs);

  Add(folder);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Title, u"New songs");
  EXPECT_EQ(Asked[0].Place, folder);
  Asked[0].Then(waMine);
  ASSERT_TRUE(PumpGUIUntil([&] { return Done.has_value(); }, 60000));
  ASSERT_TRUE(Done->first) << StringToUTF8(Done->second);

  ASSERT_EQ(SongSources().size(), 1u);
  const TSongSource s = SongSources()[0];
  EXPECT_EQ(Rows("SELECT name FROM book WHERE bookid = " + std::to_string(s.bookid)),
            "Ann's songs (Party Songs)");
  EXPECT_EQ(Rows("SELECT userid FROM bookrights WHERE bookid = " + std::to_string(s.bookid)), "7");
  EXPECT_EQ(s.ownerid, 7);
  EXPECT_EQ(s.owner, u"Ann");
  Int64 book = 0, owner = 0;
  UnicodeString ownerName, name;
  ASSERT_TRUE(ReadSongSourceMarker(folder, book, owner, ownerName, name));
  EXPECT_EQ(book, s.bookid);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(name, u"Party Songs");
  EXPECT_FALSE(fs::exists(songs / "zeltoplayer-songs.txt.tmp"));
  ASSERT_EQ(TakeSongSourceScans(), (std::vector<LongInt>{s.id}));

  // The rescan the main window runs for the queued source; then the places list it with its count, and
  // the karaoke folder's owner is the station's book's.
  EXPECT_EQ(ScanSongSourceNow(s.id), 3);
  DJCatalogue()->PrepareToloadKaraoke(false);
  DJCatalogue()->LoadKaraokeDeets();
  const auto places = SongPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].Name, u"Party Songs");
  EXPECT_EQ(places[1].OwnerName, u"Ann");
  std::vector<LongInt> counts;
  bool present = false, known = false;
  Int64 houseOwner = 0;
  UnicodeString houseName;
  CountSongPlaces({0, s.id}, counts, present, known, houseOwner, houseName);
  EXPECT_EQ(counts, (std::vector<LongInt>{0, 3}));
  EXPECT_TRUE(known);
  EXPECT_EQ(houseOwner, 8);
  EXPECT_EQ(houseName, u"Bo");

  // Removed: the folder, its songs and its marker stay; picked again, the marker finds the same book
  // without a question.
  bool removed = false;
  RemoveSongSourceHere(s.id, [&] { removed = true; });
  ASSERT_TRUE(PumpGUIUntil([&] { return removed; }, 60000));
  EXPECT_TRUE(SongSources().empty());
  EXPECT_TRUE(fs::exists(songs / "Disc 2" / "Toto - Africa.mp4"));
  EXPECT_TRUE(fs::exists(songs / "zeltoplayer-songs.txt"));
  EXPECT_TRUE(SongBookRemovedHere(s.bookid));

  Add(folder);
  ASSERT_TRUE(Done.has_value());
  EXPECT_TRUE(Done->first);
  EXPECT_EQ(Asked.size(), 1u);
  ASSERT_EQ(SongSources().size(), 1u);
  EXPECT_EQ(SongSources()[0].bookid, s.bookid);
  EXPECT_FALSE(SongBookRemovedHere(s.bookid));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM book WHERE name LIKE 'Ann%'"), "1");
}

}  // namespace
}  // namespace zp::test
