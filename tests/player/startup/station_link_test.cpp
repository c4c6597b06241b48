// The station's link with the start-up windows: after the installer the windows' hooks reach the station
// on a private MariaDB, and the station reaches the windows' saved session.
#include <gtest/gtest.h>

#include "player/startup/onboard.h"
#include "player/startup/session.h"
#include "player/startup/song_sources.h"
#include "player/startup/startup_screen.h"
#include "player/startup/station_link.h"
#include "show/station/station_fixture.h"

namespace zp::test {
namespace {

class StationLink : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    InstallStationLink();
  }
  void TearDown() override {
    SetOnboardStation({});
    SetStartupStation({});
    SetSessionStation({});
    SetSongSourcesHooks({});
    StationFixture::TearDown();
  }
};

// Signed in on the stand-in, onboarding's venue picker lists the venues matching a pattern with the DJ's
// own first, and going live there opens the show.
TEST_F(StationLink, OnboardingPicksAVenueThroughTheStation) {
  SignIn();
  MasterLink.Execute(
      "INSERT INTO venue (venueid, name) VALUES (1, 'Anchor Bar'), (2, 'Bar Blue'), (3, 'Cafe')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House')");
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (2, 9)");
  MasterLink.Execute("INSERT INTO myshows (showid, userid, venueid, bookid) VALUES (1, 7, 2, 9)");
  const TOnboardStation& o = OnboardStation();
  ASSERT_TRUE(o.SignedIn && o.SignedIn());
  bool own = true;
  const auto venues = o.VenuesToPick(u"bar", own);
  EXPECT_FALSE(own);
  EXPECT_EQ(Names(venues), (std::vector<std::string>{"Bar Blue", "Anchor Bar"}));
  EXPECT_TRUE(venues[0].Mine);
  o.Go(2, 0, 2.5, u"Bar Blue");
  EXPECT_EQ(o.VenueID(), 2);
  const TStationShow show = o.ShowAt(2);
  EXPECT_TRUE(show.Open);
  EXPECT_TRUE(show.Mine);
  EXPECT_EQ(StartupStation().ShowAt(2).DJName, u"Ann");
}

// A window's callback runs on every change until it is removed by its handle; the session's reactions
// and the song sources dialog's sign-in checks are the station's.
TEST_F(StationLink, CallbacksAndSessionReactionsAreTheStations) {
  int runs = 0;
  const Int64 handle = OnboardStation().AddChangeListener([&] { ++runs; });
  const Int64 other = SongSourcesHooks().AddChangeListener([&] { runs += 10; });
  EXPECT_NE(handle, other);
  SessionStation().NotifyChanged();
  EXPECT_EQ(runs, 11);
  OnboardStation().RemoveChangeListener(handle);
  SongSourcesHooks().RemoveChangeListener(other);
  StationNotifyChanged();
  EXPECT_EQ(runs, 11);
  SignIn();
  EXPECT_TRUE(SongSourcesHooks().SignedInAs(7));
  EXPECT_FALSE(SongSourcesHooks().SignedInAs(8));
  SessionStation().SessionTurnedDown();
  EXPECT_TRUE(StationTakeSignInDue());
  // The station asks the windows' saved session: none is saved here.
  EXPECT_FALSE(StationHooks().HasSavedSession());
  StartupStation().SetOffline(true);
  EXPECT_TRUE(StationOffline());
  StartupStation().SetOffline(false);
}

}  // namespace
}  // namespace zp::test
