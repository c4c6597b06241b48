// Song places: the list (the karaoke folder first, then the registry), their counts from a scripted
// catalogue before and after it loads, the karaoke folder's owner from a scripted station, and who may
// change the owner of a place.
#include "library/sources/song_places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::PathText;

// The hooks installed in SetUp capture this fixture and read Stage, OwnerFails and SignedInUser at
// the moment they are called, so a test changes the scripted catalogue or station by assigning a
// field, even between two calls, without installing the hooks again.
class SongPlacesTest : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    dir_ = test::MakeTempDir("places");
    SetAlternateParamsFileName(PathText(dir_ / "app.params"));
    ResetSongSourcesForTest();
    TSongSourceCatalogueHooks c;
    c.LoadStage = [this] { return Stage; };
    // Each id gives a different count that is never 0 (id 0 gives 1, id 2 gives 21), so a mixed-up
    // order or a count left at its default shows. Id 3 plays the source whose count fails.
    c.KaraokeCountForSource = [](LongInt id) -> LongInt {
      if (id == 3) throw ECritical(u"entries torn");
      return id * 10 + 1;
    };
    SetSongSourceCatalogueHooks(c);
    TSongSourceStationHooks s;
    s.HouseOwner = [this](UnicodeString& name) -> Int64 {
      // Counted before the throw, so a failed question counts as asked too.
      ++OwnerAsked;
      if (OwnerFails) throw ECritical(u"no back end");
      name = u"Ann";
      return 7;
    };
    s.SignedIn = [this] { return SignedInUser > 0; };
    // User 0 stands for nobody. Without the check for a positive id, asking about owner 0 while
    // nobody is signed in would compare 0 with 0 and answer yes.
    s.SignedInAs = [this](Int64 user) { return SignedInUser > 0 && user == SignedInUser; };
    SetSongSourceStationHooks(s);
  }
  void TearDown() override {
    // The hooks hold a pointer to this fixture, so they must be gone before it is destroyed.
    SetSongSourceCatalogueHooks({});
    SetSongSourceStationHooks({});
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    ResetSongSourcesForTest();
  }
  fs::path dir_;
  LongInt Stage = 0;
  bool OwnerFails = false;
  int OwnerAsked = 0;
  Int64 SignedInUser = 0;
};

TEST_F(SongPlacesTest, TheKaraokeFolderComesFirstThenTheRegistry) {
  // The spaces around the path are deliberate: the list must show it trimmed.
  APPut(u"karaoke_path", u"  /music/karaoke  ");
  auto places = SongPlaces();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].SourceID, 0);
  EXPECT_EQ(places[0].Name, u"This computer's karaoke folder");
  EXPECT_EQ(places[0].RootFolder, u"/music/karaoke");
  EXPECT_TRUE(places[0].Present);
  EXPECT_FALSE(places[0].Removable);
  EXPECT_EQ(places[0].SongCount, -1);

  fs::create_directories(dir_ / "usb");
  const LongInt id = AddSongSource(PathText(dir_ / "usb"), 20, 7, u"Ann", u"Ann's USB", true);
  places = SongPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].SourceID, id);
  EXPECT_EQ(places[1].Name, u"Ann's USB");
  // The folder was registered without a trailing separator; the registry's root carries one.
  EXPECT_EQ(places[1].RootFolder, PathText(dir_ / "usb") + u"/");
  EXPECT_EQ(places[1].OwnerUserID, 7);
  EXPECT_EQ(places[1].OwnerName, u"Ann");
  EXPECT_TRUE(places[1].Present);
  EXPECT_TRUE(places[1].Removable);
  EXPECT_EQ(places[1].SongCount, -1);
}

// Before the catalogue loads its entries every count is -1 and the owner is still asked; afterwards each
// source is counted, and a count or an owner that fails stays unknown (and is logged).
TEST_F(SongPlacesTest, CountsWaitForTheCatalogueAndFailuresStayUnknown) {
  std::vector<LongInt> counts;
  bool present = false, ownerKnown = false;
  // Neither call may leave -1 here, so the 7 and the 0 expected below must both have been written
  // by CountSongPlaces.
  Int64 owner = -1;
  UnicodeString ownerName;
  Stage = 1;
  CountSongPlaces({0, 2, 3}, counts, present, ownerKnown, owner, ownerName);
  EXPECT_EQ(counts, (std::vector<LongInt>{-1, -1, -1}));
  EXPECT_TRUE(present);  // no karaoke folder set
  EXPECT_TRUE(ownerKnown);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(ownerName, u"Ann");
  EXPECT_EQ(OwnerAsked, 1);

  Stage = 2;
  OwnerFails = true;
  APPut(u"karaoke_path", PathText(dir_ / "missing"));
  test::TLogCapture log(u"SongSources: ");
  // The outputs still hold the first call's results (present, owner 7, Ann), so this also checks
  // that a failure clears them instead of leaving old values.
  CountSongPlaces({0, 2, 3}, counts, present, ownerKnown, owner, ownerName);
  EXPECT_EQ(counts, (std::vector<LongInt>{1, 21, -1}));
  EXPECT_FALSE(present);
  EXPECT_FALSE(ownerKnown);
  EXPECT_EQ(owner, 0);
  EXPECT_EQ(ownerName, u"");
  EXPECT_TRUE(log.Contains(u"SongSources: counting the songs of source 3: entries torn"));
  EXPECT_TRUE(log.Contains(u"SongSources: whose songs this computer's karaoke folder holds: no back end"));
}

TEST_F(SongPlacesTest, WhoMayChangeAPlacesOwner) {
  struct {
    const char* Case;
    Int64 SourceID, Owner, SignedIn;
    bool May, MakesMine;
  } cases[] = {
      {"the karaoke folder", 0, 0, 7, false, true},   {"everyone's, nobody signed in", 4, 0, 0, false, true},
      {"everyone's, signed in", 4, 0, 7, true, true}, {"another DJ's", 4, 8, 7, false, true},
      {"the signed-in DJ's", 4, 7, 7, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    SignedInUser = c.SignedIn;
    TSongPlace p;
    p.SourceID = c.SourceID;
    p.OwnerUserID = c.Owner;
    // Starts as the opposite of the expected value, so a call that leaves it unwritten fails the
    // row, also where the change is refused.
    bool makesMine = !c.MakesMine;
    EXPECT_EQ(SongPlaceOwnerChange(p, makesMine), c.May);
    EXPECT_EQ(makesMine, c.MakesMine);
  }
}

}  // namespace
}  // namespace zp
