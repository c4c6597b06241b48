// Opening and stopping shows, on the station tables: the venue's submission row, tonight's books and
// the show library, and the station's own mark of its show.
#include <gtest/gtest.h>

#include "library/sources/song_sources.h"
#include "show/station/station_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

class StationShows : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // Book 9 belongs to user 8, while book 12 is in user 7's library. Neither venue has a home
    // book, which the refusals at the end of the file depend on.
    MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'The Pub'), (4, 'Other Bar')");
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House'), (12, 'Road')");
    MasterLink.Execute("INSERT INTO bookrights VALUES (1, 9, 8)");
    MasterLink.Execute("INSERT INTO library (libraryid, name, ownerid) VALUES (50, 'Ann''s', 7)");
    MasterLink.Execute("INSERT INTO librarybook (librarybookid, libraryid, bookid) VALUES (1, 50, 12)");
  }
};

TEST_F(StationShows, TheShowOfVenueZeroIsClosedWithoutAQuery) {
  SetStation(3, 9);
  // Requests made so far are dropped, so the empty list below speaks for this one call. The closed
  // show still names the station's own book 9.
  Server.ClearRequests();
  const TStationShow s = StationShowAt(0);
  EXPECT_FALSE(s.Open);
  EXPECT_EQ(s.BookID, 9);
  EXPECT_EQ(s.Until, 0);
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(StationShows, AnOpenRowGivesItsClosingTimeAndWhetherItIsMine) {
  SignIn();
  SetStation(3, 9);
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (3, NOW() + INTERVAL "
      "90 SECOND, 12, 7)");
  // The row's book 12 wins over the station's own book 9.
  TStationShow s = StationShowStatus();
  EXPECT_TRUE(s.Open);
  EXPECT_EQ(s.BookID, 12);
  EXPECT_EQ(s.DJName, u"Ann");
  EXPECT_TRUE(s.Mine);
  // The row was written with the server's time, while the station's clock is fixed at 46000.75.
  // The closing time is therefore the station's clock plus the seconds left, here 90, with 2 s of
  // room for the time the calls take.
  EXPECT_NEAR((s.Until - ClockNow) * 86400, 90, 2);
  // Only the row's DJ changes. The signed-in user is still 7, so the show is no longer theirs.
  MasterLink.Execute("UPDATE venuestatus SET djuserid = 8");
  s = StationShowStatus();
  EXPECT_EQ(s.DJName, u"Bo");
  EXPECT_FALSE(s.Mine);
}

TEST_F(StationShows, StartingRefusesBeforeWritingAnything) {
  struct TCase {
    bool SignedIn;
    Int64 Venue, Book;
    Double Hours;
    UnicodeString Message;
  } cases[] = {
      {false, 3, 9, 2, u"Sign in first: a show is opened by a signed-in DJ."},
      {true, 0, 9, 2, u"Choose this station's venue first."},
      {true, 3, 0, 2, u"Choose the song book for venue #3 first."},
      {true, 3, 9, 0, u"Enter how many hours the show runs."},
      {true, 5, 9, 2, u"Venue #5 is not on the server any more. Choose the venue again."},
      {true, 3, 8, 2, u"Book #8 is not on the server any more. Choose the book again."},
  };
  SignIn();
  // The user is signed in once, and the cases then switch the session between this number and -1.
  // Every other case has one thing missing or wrong: the venue, the book, the hours, or a row for
  // venue 5 or book 8.
  const Int64 user = KJSess.UserID();
  for (const auto& c : cases) {
    KJSess.SetUserID(c.SignedIn ? user : -1);
    SetStation(c.Venue, c.Book);
    Server.ClearRequests();
    EXPECT_EQ(MessageOf([&] { StationStartShow(c.Hours); }), u"EStation: " + c.Message);
    // Reading is allowed, as the last two cases must look for the venue and the book. An insert or
    // delete would mean that a refused start had already changed something.
    EXPECT_TRUE(Statements(u"insert").empty() && Statements(u"delete").empty()) << StringToUTF8(c.Message);
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venuestatus"), "0");
}

// A 2.5 h show writes its submission row open for 150 minutes, one show-book row per book of tonight
// open as long, the show library with the DJ's library, and marks the show's end 9000 s ahead; stopping
// deletes the row and ends the books.
TEST_F(StationShows, AShowOfTwoAndAHalfHoursAndItsStop) {
  SignIn();
  SetStation(3, 9);
  const auto root = MakeTempDir("usb");
  // This source holds book 12 and belongs to the DJ, which makes 12 one of tonight's books next to
  // the station's book 9.
  const LongInt source = AddSongSource(PathText(root), 12, 7, u"Ann", u"USB", true);
  SetSongSourceOnline(source, true);
  int cleaned = 0;
  Int64 searchBook = 0;
  SetHooks([&](TStationHooks& h) {
    h.RotationCleanOutOldTickets = [&] { ++cleaned; };
    h.SearchSetBookID = [&](Int64 b) { searchBook = b; };
  });
  const int owner = 0;
  int runs = 0;
  StationAddChangeListener({&owner, 1, [&] { ++runs; }});
  TLogCapture log(u"ZeltoStation: show started at The Pub (#3)");
  APPut(u"station_venue_name", u"The Pub");
  StationStartShow(2.5);
  // The rows were written when the show started, so taking the source away now does not remove
  // book 12 from the results below.
  RemoveSongSource(source);
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(searchBook, 9);
  EXPECT_GE(runs, 1);
  // The server's time has moved on slightly since the start, so the difference may fall just short
  // of 9000 s. Rounding to minutes gives a steady 150.
  EXPECT_EQ(
      Rows("SELECT venueid, bookid, djuserid, ROUND(TIMESTAMPDIFF(SECOND, NOW(), submissionsOpenUntil) / "
           "60) FROM venuestatus"),
      "3|9|7|150");
  // Tonight's books: the station's book with its owner, then the DJ's song source's book.
  const std::string openUntil = StringToUTF8(DatetoMYSQLDate(46000.5 + 150.0 / 1440));
  EXPECT_EQ(Rows("SELECT bookid, ownerid, djuserid, openuntil FROM venueshowbook ORDER BY bookid"),
            "9|8|7|" + openUntil + ";12|7|7|" + openUntil);
  EXPECT_EQ(Rows("SELECT libraryid, djuserid, bookid, books FROM venueshowlibrary WHERE venueid = 3"),
            "50|7|9|9,12");
  // The station's own mark does use the station's clock: 2.5 h * 3600 is 9000 s after it.
  EXPECT_EQ(APGet(u"station_show_until", Int64(0)), LocalToUnix(ClockNow) + 9000);
  EXPECT_TRUE(StationShowOnHere());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], u"ZeltoStation: show started at The Pub (#3), book #9 for 2.5 h by Ann (#7)");

  // 46000.55 is 13:12, before the planned end at 14:30. The books would still be open at that time
  // unless stopping the show ended them.
  T->Clock = [] { return 46000.55; };
  StationStopShow();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venuestatus"), "0");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venueshowbook WHERE openuntil > '" +
                 StringToUTF8(DatetoMYSQLDate(46000.55)) + "'"),
            "0");
  EXPECT_EQ(APGet(u"station_show_until", UnicodeString()), u"0");
  EXPECT_FALSE(StationShowOnHere());
  // The show is stopped and its mark is 0, so the waiting plan reported by this hook is by itself
  // enough to count as a show here.
  SetHooks([](TStationHooks& h) { h.PendingShow = [] { return true; }; });
  EXPECT_TRUE(StationShowOnHere());
}

// Going live elsewhere stops the signed-in DJ's own open show at the station's venue first, and leaves
// another DJ's show alone.
TEST_F(StationShows, GoingLiveElsewhereStopsOnlyTheDJsOwnShow) {
  SignIn();
  SetStation(3, 9);
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (3, NOW() + INTERVAL "
      "1 HOUR, 9, 7)");
  TStationShow s = StationGo(4, 12, 1, u"Other Bar");
  EXPECT_TRUE(s.Open);
  EXPECT_TRUE(s.Mine);
  EXPECT_EQ(s.VenueID, 4);
  EXPECT_EQ(s.BookID, 12);
  EXPECT_EQ(Rows("SELECT venueid FROM venuestatus ORDER BY venueid"), "4");
  EXPECT_EQ(StationVenueText(), u"Other Bar (#4), book Road (#12)");

  // Going back to venue 3 stops the DJ's show at venue 4 and opens one here. The row is then
  // handed to user 8, so the next move finds another DJ's show at the station's venue and must
  // keep it.
  StationGo(3, 9, 1, u"");
  MasterLink.Execute("UPDATE venuestatus SET djuserid = 8 WHERE venueid = 3");
  StationGo(4, 12, 1, u"");
  EXPECT_EQ(Rows("SELECT venueid, djuserid FROM venuestatus ORDER BY venueid"), "3|8;4|7");
}

TEST_F(StationShows, GoingLiveRefusals) {
  // The checks run in order: the sign-in, then the venue, then the book. A book of 0 asks for one
  // to be found, which fails for venue 4.
  EXPECT_EQ(MessageOf([] { StationGo(4, 0, 1, u""); }), u"EStation: Sign in first.");
  SignIn();
  EXPECT_EQ(MessageOf([] { StationGo(0, 0, 1, u""); }), u"EStation: Pick your show first.");
  EXPECT_EQ(MessageOf([] { StationGo(4, 0, 1, u""); }),
            u"EStation: This venue has no song book yet. Add one on zeltoplayer.com, then try again.");
  // The DJ's own book that still exists serves a venue without books.
  MasterLink.Execute("INSERT INTO bookrights VALUES (2, 12, 7)");
  // What was loaded before the new right is dropped, so the lookup cannot rest on it.
  ClearLibrary();
  EXPECT_EQ(BookForShow(4, 0), 12);
  // A book that is named is returned as it is, even though no book 5 exists.
  EXPECT_EQ(BookForShow(4, 5), 5);
}

}  // namespace
}  // namespace zp::test
