// The installer's song-folder half: after InstallStationLink the song sources dialog's hooks reach the
// song places, their counts and the folder flows of the library, the song-folder code has its question
// window, and onboarding and the start-up screen have the station's steps, show plan and location.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/config/app_params.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "player/startup/onboard.h"
#include "player/startup/session.h"
#include "player/startup/song_sources.h"
#include "player/startup/startup_screen.h"
#include "player/startup/station_link.h"
#include "show/station/station_fixture.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

class SongFoldersLink : public StationFixture {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    Dir = MakeTempDir("folderslink");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    StationFixture::SetUp();
    ResetSongSourcesForTest();
    StationUnitStart();
    InstallStationLink();
  }
  void TearDown() override {
    SetSongFolderWindows({});
    SetOnboardStation({});
    SetStartupStation({});
    SetSessionStation({});
    SetSongSourcesHooks({});
    ResetSongSourcesForTest();
    StationFixture::TearDown();
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
  }
  fs::path Dir;
};

TEST_F(SongFoldersLink, TheDialogsHooksReachTheSongFolderCode) {
  fs::create_directories(Dir / "Karaoke");
  fs::create_directories(Dir / "usb" / "Pop");
  APPut(u"karaoke_path", PathText(Dir / "Karaoke"));
  const LongInt id = AddSongSource(PathText(Dir / "usb"), 20, 7, u"Ann", u"Ann's USB", true);
  const TSongSourcesHooks h = SongSourcesHooks();

  const auto places = h.SongPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].Name, u"This computer's karaoke folder");
  EXPECT_EQ(places[1].SourceID, id);
  EXPECT_EQ(places[1].OwnerName, u"Ann");
  EXPECT_EQ(h.SongSourcesVersion(), SongSourcesVersion());
  // Without a catalogue nothing is counted; the karaoke folder's owner comes from the station.
  EXPECT_EQ(h.CatalogueState(), -1);
  const TSongPlaceCounts counts = h.CountSongPlaces({0, id});
  EXPECT_EQ(counts.Counts, (std::vector<Int64>{-1, -1}));
  EXPECT_TRUE(counts.KaraokeFolderPresent);
  EXPECT_TRUE(counts.OwnerKnown);
  EXPECT_EQ(counts.OwnerID, 0);

  bool called = false;
  h.AddSongFolder(PathText(Dir / "usb" / "Pop"), [&](bool ok, const UnicodeString& message) {
    called = true;
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, u"Those songs are already on the list: \"Ann's USB\".");
  });
  EXPECT_TRUE(called);

  bool makeMine = true;
  EXPECT_FALSE(h.SongPlaceOwnerChange(places[1], makeMine));
  SignIn();
  EXPECT_TRUE(h.SongPlaceOwnerChange(places[1], makeMine));
  EXPECT_FALSE(makeMine);

  EXPECT_TRUE(SongFolderWindows().AskWhoseSongs && SongFolderWindows().Warn);
  EXPECT_TRUE(OnboardStation().StepsNeeded && OnboardStation().SetLibraryFolders);
  const TStartupStation& s = StartupStation();
  EXPECT_TRUE(s.RegularShows && s.NextStart && s.SaveRegularShow && s.BeginShow && s.Locate);
  EXPECT_TRUE(StationHooks().KaraokeFolderSetup && StationHooks().VideoFolderSetup &&
              StationHooks().PendingShow);
}

}  // namespace
}  // namespace zp::test
