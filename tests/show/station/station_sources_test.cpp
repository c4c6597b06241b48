// Song-source books at the station, on the station tables and a song folder of the test root.
#include <gtest/gtest.h>

#include "library/sources/song_sources.h"
#include "show/station/station_fixture.h"
#include "show/station/station_sources.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

class StationSources : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'The Pub')");
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House'), (20, 'Drive')");
    SetStation(3, 9);
    Root = MakeTempDir("drive");
  }
  void TearDown() override {
    for (const TSongSource& s : SongSources()) RemoveSongSource(s.id);
    StationFixture::TearDown();
  }
  LongInt Source(Int64 owner, const UnicodeString& ownerName) {
    const LongInt id = AddSongSource(PathText(Root), 20, owner, ownerName, u"Drive", true);
    SetSongSourceOnline(id, true);
    return id;
  }
  TSongSource Get(LongInt id) {
    TSongSource s;
    EXPECT_TRUE(FindSongSource(id, s));
    return s;
  }
  std::filesystem::path Root;
};

// A shared book is named after the label and goes into the venue's home library, made and linked when
// missing; a personal one is the DJ's own, granted to the DJ.
TEST_F(StationSources, ANewSourceGetsItsOwnBook) {
  Int64 owner = -1;
  UnicodeString name = u"x";
  EXPECT_EQ(MessageOf([&] { StationNewSourceBook(u"USB", true, owner, name); }),
            u"EStation: Sign in first, so these songs can be yours.");
  const Int64 shared = StationNewSourceBook(u"USB", false, owner, name);
  EXPECT_EQ(owner, 0);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(Rows("SELECT name FROM book WHERE bookid = " + std::to_string(shared)), "USB songs");
  EXPECT_EQ(
      Rows("SELECT l.name FROM venuelibrary vl JOIN library l ON l.libraryid = vl.libraryid JOIN librarybook "
           "lb ON lb.libraryid = l.libraryid WHERE vl.venueid = 3 AND lb.bookid = " +
           std::to_string(shared)),
      "The Pub");
  SignIn();
  const Int64 own = StationNewSourceBook(u"USB", true, owner, name);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(name, u"Ann");
  EXPECT_EQ(Rows("SELECT name FROM book WHERE bookid = " + std::to_string(own)), "Ann's songs (USB)");
  EXPECT_EQ(Rows("SELECT userid FROM bookrights WHERE bookid = " + std::to_string(own)), "7");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM librarybook WHERE bookid = " + std::to_string(own)), "0");
}

// The server has no rights holder for the book while the source says user 12 owns it: the source
// becomes shared and its marker says so.
TEST_F(StationSources, ASourceFollowsTheServersOwner) {
  const LongInt id = Source(12, u"Zed");
  StationSourceArrived(id);
  EXPECT_EQ(Get(id).ownerid, 0);
  EXPECT_EQ(Get(id).owner, u"");
  Int64 book = 0, owner = -1;
  UnicodeString ownerName = u"x", name;
  ASSERT_TRUE(ReadSongSourceMarker(PathText(Root), book, owner, ownerName, name));
  EXPECT_EQ(book, 20);
  EXPECT_EQ(owner, 0);
  EXPECT_EQ(ownerName, u"");
  MasterLink.Execute("INSERT INTO bookrights VALUES (1, 20, 8)");
  StationSourceArrived(id);
  EXPECT_EQ(Get(id).ownerid, 8);
  EXPECT_EQ(Get(id).owner, u"Bo");
}

// A source usable by the DJ joins the DJ's open show for the minutes left (at least one); another DJ's
// show is left alone; a source that leaves is taken out.
TEST_F(StationSources, ArrivingAndLeavingSourcesJoinAndLeaveTheDJsShow) {
  SignIn();
  MasterLink.Execute("INSERT INTO bookrights VALUES (1, 20, 7)");
  const LongInt id = Source(7, u"Ann");
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (3, NOW() + INTERVAL "
      "1 HOUR, 9, 8)");
  StationSourceArrived(id);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venueshowbook"), "0");
  MasterLink.Execute(
      "UPDATE venuestatus SET djuserid = 7, submissionsOpenUntil = NOW() + INTERVAL 30 SECOND");
  TLogCapture log(u"joined the show at venue #3 for 1 min");
  StationSourceArrived(id);
  EXPECT_EQ(Rows("SELECT bookid, ownerid, djuserid, openuntil FROM venueshowbook"),
            "20|7|7|" + StringToUTF8(DatetoMYSQLDate(46000.5 + 1.0 / 1440)));
  EXPECT_EQ(log.Lines().size(), 1u);
  StationSourceLeft(id, 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venueshowbook"), "0");
}

TEST_F(StationSources, ChangingWhoseSongsASourceHolds) {
  const LongInt shared = Source(0, u"");
  EXPECT_EQ(MessageOf([&] { StationSetSourceOwner(shared, true); }),
            u"EStation: Sign in first, so these songs can be yours.");
  EXPECT_EQ(MessageOf([] { StationSetSourceOwner(999, true); }),
            u"EStation: Those songs are not on this computer any more.");
  SignIn();
  // Shared to mine: granted, and out of the venue's home library.
  MasterLink.Execute("INSERT INTO library (libraryid, name) VALUES (60, 'Home')");
  MasterLink.Execute("INSERT INTO venuelibrary (venuelibraryid, venueid, libraryid) VALUES (1, 3, 60)");
  MasterLink.Execute("INSERT INTO librarybook (librarybookid, libraryid, bookid) VALUES (1, 60, 20)");
  StationSetSourceOwner(shared, true);
  EXPECT_EQ(Get(shared).ownerid, 7);
  EXPECT_EQ(Rows("SELECT userid FROM bookrights WHERE bookid = 20"), "7");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM librarybook"), "0");
  {
    TLogCapture log(u"ZeltoStation: ");
    StationSetSourceOwner(shared, true);
    EXPECT_TRUE(log.Lines().empty());
  }
  // Mine to shared: the right revoked, the book back in the home library.
  StationSetSourceOwner(shared, false);
  EXPECT_EQ(Get(shared).ownerid, 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM bookrights"), "0");
  EXPECT_EQ(Rows("SELECT libraryid FROM librarybook WHERE bookid = 20"), "60");
  // Another DJ's songs: refused, naming that DJ (or not, without a name).
  TSongSource s = Get(shared);
  s.ownerid = 8;
  s.owner = u"Bo";
  UpdateSongSource(s);
  EXPECT_EQ(MessageOf([&] { StationSetSourceOwner(shared, false); }),
            u"EStation: These songs belong to Bo. Only Bo can let everyone use them.");
  s.owner = u"";
  UpdateSongSource(s);
  EXPECT_EQ(MessageOf([&] { StationSetSourceOwner(shared, true); }),
            u"EStation: These songs belong to another DJ. Only that DJ can change that.");
}

TEST_F(StationSources, RepointingSourcesAndTheStationAtAnotherBook) {
  const LongInt id = AddSongSource(PathText(Root), 9, 0, u"", u"House folder", false);
  SetSongSourceOnline(id, true);
  RepointFoldersHere(9, 20, u"Drive", 8, u"Bo");
  EXPECT_EQ(Get(id).bookid, 20);
  EXPECT_EQ(Get(id).name, u"Drive");
  EXPECT_EQ(Get(id).ownerid, 8);
  EXPECT_EQ(StationBookID(), 20);
  EXPECT_EQ(APGet(u"station_book_name", UnicodeString()), u"Drive");
  Int64 book = 0, owner = 0;
  UnicodeString ownerName, name;
  ASSERT_TRUE(ReadSongSourceMarker(PathText(Root), book, owner, ownerName, name));
  EXPECT_EQ(book, 20);
  EXPECT_EQ(ownerName, u"Bo");
  EXPECT_EQ(VenueOwnLibrary(0), 0);
  const Int64 lib = VenueOwnLibrary(3);
  EXPECT_EQ(VenueOwnLibrary(3), lib);
  EXPECT_EQ(Rows("SELECT name FROM library WHERE libraryid = " + std::to_string(lib)), "The Pub");
}

}  // namespace
}  // namespace zp::test
