// The station's venue and book, their texts and the venue lists, on the station tables.
#include <gtest/gtest.h>

#include "show/station/station_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using StationVenues = StationFixture;

TEST_F(StationVenues, LabelsAndTexts) {
  EXPECT_EQ(StationVenueText(), u"No venue chosen");
  SetStation(3, 0);
  APPut(u"station_venue_name", u"The Pub");
  EXPECT_EQ(VenueLabel(3), u"The Pub (#3)");
  // Another venue than the stored one ignores the stored name.
  EXPECT_EQ(VenueLabel(4), u"venue #4");
  EXPECT_EQ(VenueLabel(4, true), u"Venue #4");
  EXPECT_EQ(StationVenueText(), u"The Pub (#3), no book chosen");
  SetStation(3, 9);
  APPut(u"station_book_name", u"House");
  EXPECT_EQ(StationVenueText(), u"The Pub (#3), book House (#9)");
  // A book name stored for another book is not this book's.
  KJSess.SetBookID(10);
  EXPECT_EQ(StationVenueText(), u"The Pub (#3), book #10");
}

TEST_F(StationVenues, ShowDetailOfAssignedShows) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'A'), (2, 'B')");
  MasterLink.Execute(
      "INSERT INTO guild (guildid, name, status) VALUES (1, 'Crew', 'active'), (2, '  ', 'active')");
  MasterLink.Execute(
      "INSERT INTO guild_show (showid, guildid, venueid, assigned_userid, show_name, day_of_week, "
      "start_time, "
      "recurring, next_occurrence) VALUES "
      "(1, 1, 1, 7, 'S1', 5, '21:30:00', 1, NULL), (2, 1, 1, 7, 'S2', 6, '00:05:00', 0, '2026-01-03'), "
      "(3, 2, 1, 7, 'S3', 6, '12:00:00', 1, NULL), (4, 2, 1, 7, 'Late Show', NULL, NULL, 1, NULL), "
      "(5, 1, 2, 7, 'S5', NULL, NULL, 0, NULL)");
  TRowSetHolder rows = T->StationAssignedShows(7);
  std::vector<UnicodeString> got;
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) got.push_back(ShowDetail(rows->o(), y));
  // Ordered by weekday (null first), then start.
  EXPECT_EQ(got, (std::vector<UnicodeString>{u"Late Show", u"S5, Crew", u"Fridays 9:30 PM, Crew",
                                             u"Sat Jan 3 12:05 AM, Crew", u"Saturdays 12:00 PM"}));
}

// The DJ's venues: guild shows first, then saved shows; a saved show at a venue listed without a book
// fills that row's book instead of adding a row.
TEST_F(StationVenues, MyVenuesMergeSavedShowsIntoGuildShows) {
  SignIn();
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'Alpha'), (2, 'Beta')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (10, 'Ten'), (11, 'Eleven')");
  MasterLink.Execute("INSERT INTO guild (guildid, name, status) VALUES (1, 'Crew', 'active')");
  MasterLink.Execute(
      "INSERT INTO guild_show (showid, guildid, venueid, assigned_userid, day_of_week, start_time) VALUES "
      "(1, 1, 1, 7, "
      "5, "
      "'20:00:00')");
  MasterLink.Execute(
      "INSERT INTO myshows (showid, userid, venueid, bookid) VALUES (1, 7, 1, 10), (2, 7, 1, 11), (3, 7, 2, "
      "NULL)");
  const auto mine = StationMyVenues();
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].VenueName, u"Alpha");
  // Saved shows come by venue and book name: Eleven fills the guild show's row.
  EXPECT_EQ(mine[0].BookID, 11);
  EXPECT_EQ(mine[0].Detail, u"Fridays 8:00 PM, Crew");
  EXPECT_EQ(mine[1].BookID, 10);
  EXPECT_EQ(mine[1].Detail, u"Resident DJ");
  EXPECT_EQ(mine[2].VenueName, u"Beta");
  EXPECT_EQ(mine[2].BookID, 0);
  for (const auto& v : mine) EXPECT_TRUE(v.Mine);
  KJSess.SetUserID(-1);
  EXPECT_TRUE(StationMyVenues().empty());
}

TEST_F(StationVenues, MyVenuesFailOnlyWhenBothQueriesFail) {
  SignIn();
  MasterLink.Execute("DROP TABLE guild_show");
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'Alpha')");
  MasterLink.Execute("INSERT INTO myshows (showid, userid, venueid) VALUES (1, 7, 1)");
  TLogCapture log(u"ZeltoStation: assigned shows: ");
  EXPECT_EQ(StationMyVenues().size(), 1u);
  EXPECT_EQ(log.Lines().size(), 1u);
  MasterLink.Execute("DROP TABLE myshows");
  EXPECT_TRUE(
      MessageOf([] { StationMyVenues(); }).starts_with(u"Exception: Your venues could not be loaded: "));
}

// Signed in, the venue search of one keystroke lists the DJ's own venues first, one row per venue; an
// empty pattern gives the DJ's venues, or without any the first 200 venues, with mine false.
TEST_F(StationVenues, VenuePickerListsTheDJsOwnVenuesFirst) {
  SignIn();
  std::string values;
  for (int i = 1; i <= 230; ++i)
    values += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ", 'Venue " +
              std::to_string(1000 + i) + "')";
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES " + values);
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (10, 'Ten'), (11, 'Eleven')");
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (5, 10), (5, 11)");
  bool mine = true;
  auto all = StationVenuesToPick(u"", mine);
  EXPECT_FALSE(mine);
  // 200 rows: venue 5 has two books.
  ASSERT_EQ(all.size(), 199u);
  EXPECT_EQ(all[0].VenueName, u"Venue 1001");
  EXPECT_EQ(all[4].VenueID, 5);
  EXPECT_EQ(all[4].BookID, 0);
  EXPECT_EQ(all[4].BookName, u"Eleven");
  EXPECT_EQ(all[5].VenueID, 6);

  MasterLink.Execute("INSERT INTO myshows (showid, userid, venueid) VALUES (1, 7, 125)");
  auto found = StationVenuesToPick(u"112", mine);
  EXPECT_FALSE(mine);
  ASSERT_EQ(found.size(), 11u);
  EXPECT_EQ(found[0].VenueName, u"Venue 1125");
  EXPECT_TRUE(found[0].Mine);
  EXPECT_EQ(found[0].Detail, u"You have a show here");
  EXPECT_EQ(found[1].VenueName, u"Venue 1112");
  EXPECT_FALSE(found[1].Mine);
  auto own = StationVenuesToPick(u"", mine);
  EXPECT_TRUE(mine);
  EXPECT_EQ(Names(own), std::vector<std::string>{"Venue 1125"});
}

TEST_F(StationVenues, BooksForAVenue) {
  SignIn();
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'Alpha'), (2, 'Beta')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House'), (10, 'Ten'), (11, 'Eleven')");
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (1, 10)");
  MasterLink.Execute(
      "INSERT INTO myshows (showid, userid, venueid, bookid) VALUES (1, 7, 1, 11), (2, 7, 1, 9)");
  auto own = StationBooksForVenue(1);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].BookName, u"Ten");
  SetStation(1, 9);
  auto other = StationBooksForVenue(2);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(other[0].BookID, 9);
  EXPECT_EQ(other[0].Detail, u"the book this station uses now");
  EXPECT_EQ(other[1].BookID, 11);
  EXPECT_EQ(other[1].Detail, u"a book from your other shows");
  EXPECT_EQ(other[2].BookID, 10);
  EXPECT_EQ(other[0].VenueName, u"Beta");
  EXPECT_TRUE(StationBooksForVenue(0).empty());
  EXPECT_EQ(MessageOf([] { StationBooksForVenue(77); }), u"EStation: Venue #77 is not on the server.");
}

// A venue of the same name within 1 km is the one added; 1.2 km away is another place.
TEST_F(StationVenues, AddingAVenueFindsTheSamePlaceWithinOneKilometre) {
  EXPECT_EQ(MessageOf([] { StationAddVenue(u"x", 0, 0); }), u"EStation: Sign in first.");
  SignIn();
  EXPECT_EQ(MessageOf([] { StationAddVenue(u"  ", 0, 0); }), u"EStation: Type the name of the place first.");
  // 0.0045 degree of latitude is 0.5 km, 0.0108 is 1.2 km.
  MasterLink.Execute("INSERT INTO venue (venueid, name, lat, lon) VALUES (1, 'The Pub', 51.5045, 0.5)");
  const TStationVenue same = StationAddVenue(u" the pub ", 51.5, 0.5);
  EXPECT_EQ(same.VenueID, 1);
  EXPECT_NEAR(same.DistanceKm, 0.5, 0.01);
  MasterLink.Execute("UPDATE venue SET lat = 51.5108");
  TLogCapture log(u"ZeltoStation: new venue #");
  const TStationVenue added = StationAddVenue(u"The Pub", 51.5, 0.5);
  EXPECT_NE(added.VenueID, 1);
  EXPECT_EQ(added.Detail, u"New place");
  EXPECT_EQ(added.DistanceKm, 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venue"), "2");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0],
            u"ZeltoStation: new venue #" + IntToStr(added.VenueID) + u" The Pub at 51.5,0.5 by Ann (#7)");
  const auto near = StationNearbyVenues(u"", 40, 51.5, 0.5);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].VenueID, added.VenueID);
}

// Choosing the venue takes the back end's names, stores them, points the search at the book and tells
// the listeners; missing rows and an open show refuse.
TEST_F(StationVenues, ChoosingTheVenueAndBook) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'Alpha'), (2, '')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House')");
  Int64 searchBook = 0;
  SetHooks([&](TStationHooks& h) { h.SearchSetBookID = [&](Int64 b) { searchBook = b; }; });
  const int owner = 0;
  int runs = 0;
  StationAddChangeListener({&owner, 1, [&] { ++runs; }});
  EXPECT_EQ(MessageOf([] { SetVenueUnchecked(0, 0, u"", u""); }), u"EStation: Choose a venue.");
  EXPECT_EQ(MessageOf([] { SetVenueUnchecked(5, 0, u"", u""); }),
            u"EStation: Venue #5 is not on the server.");
  EXPECT_EQ(MessageOf([] { SetVenueUnchecked(1, 8, u"", u""); }), u"EStation: Book #8 is not on the server.");
  SetVenueUnchecked(2, 9, u" Given ", u"");
  EXPECT_EQ(APGet(u"station_venue_name", UnicodeString()), u"Given");
  EXPECT_EQ(StationVenueText(), u"Given (#2), book House (#9)");
  EXPECT_EQ(searchBook, 9);
  EXPECT_EQ(runs, 1);
  // The search updater held back until needed is left alone.
  SetHooks([&](TStationHooks& h) { h.SearchDontUntilNeeded = [] { return true; }; });
  SetVenueUnchecked(1, -4, u"x", u"y");
  EXPECT_EQ(StationVenueText(), u"Alpha (#1), no book chosen");
  EXPECT_EQ(searchBook, 9);
  // The station's open show keeps the venue.
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (1, NOW() + INTERVAL "
      "90 SECOND, 9, 7)");
  ClockNow = 46000.0 + 21.0 / 24;
  EXPECT_EQ(
      MessageOf([] { StationSetVenue(2, 9, u"", u""); }),
      u"EStation: A show is open at Alpha (#1) until 9:01 PM. Stop the show before changing the venue.");
  StationSetVenue(1, 0, u"", u"");
}

}  // namespace
}  // namespace zp::test
