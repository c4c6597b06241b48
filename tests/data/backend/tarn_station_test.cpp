// The station's queries on the song book's schema as zelto-songbook-upgrade makes it (without its sample
// rows) on a private MariaDB, through the stand-in.
#include <gtest/gtest.h>

#include <cmath>

#include "data/backend/tarn_fixture.h"
#include "data/backend/tarn_station.h"
#include "data/rowset/row_set.h"
#include "foundation/config/app_params.h"

namespace zp::test {
namespace {

class TarnStation : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Upgraded = true;
    T = Start<TzpTarn>();
    T->Session = &Session;
    // The callback writes to Lines under LogLock, and LinesWith and LinesCopy read it under the
    // same lock. Code that touches Lines directly would bypass that.
    T->OnLog = [this](const UnicodeString& s) {
      std::lock_guard g(LogLock);
      Lines.push_back(s);
    };
    EmptyUpgradedMaster();
    // The users the tests' rows name (the schema's keys refuse rows of users it does not know).
    MasterLink.Execute("INSERT INTO user (userid, nickname) VALUES (7, 'Ann'), (8, 'Bo')");
  }
  // These settings are not members of the fixture, so values left by the configuration test could
  // reach a later one. They are put back before the base class tears down the rest.
  void TearDown() override {
    APPut(u"station_venueid", u"0");
    APPut(u"station_bookid", u"0");
    APPut(u"tarn_secret", u"");
    TarnFixture::TearDown();
  }
  // Reads one field from every row as text, so that numeric columns such as mine and bookid are
  // compared as strings, in row order.
  std::vector<std::string> Column(const TRowSetHolder& rows, UnicodeStringView field) {
    std::vector<std::string> r;
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      r.push_back(StringToUTF8(rows->o()->GetValuesByFieldName_Str(field, y)));
    return r;
  }
  // Counts the lines that contain the text; a line that holds it twice still adds one.
  size_t LinesWith(UnicodeStringView text) {
    std::lock_guard g(LogLock);
    size_t n = 0;
    for (const auto& l : Lines) n += l.find(text) != UnicodeString::npos;
    return n;
  }
  // Returns a copy, so the caller can walk through the lines without holding the lock.
  std::vector<UnicodeString> LinesCopy() {
    std::lock_guard g(LogLock);
    return Lines;
  }

  TzpTarn* T = nullptr;
  TKJSession Session;
  std::mutex LogLock;
  std::vector<UnicodeString> Lines;
};

// The input is trimmed, then %, _ and the backslash each get a backslash in front, and the result
// is put between two % signs. Blank input leaves just "%%", which matches any name. In the last
// case the single backslash of c:\x comes out doubled.
TEST(LikeContainsTest, EscapesWildcardsAndTrims) {
  struct TCase {
    UnicodeString In, Out;
  } cases[] = {
      {u"", u"%%"},         {u" \t ", u"%%"},         {u"Bar", u"%Bar%"}, {u"  5% off\n", u"%5\\% off%"},
      {u"a_b", u"%a\\_b%"}, {u"c:\\x", u"%c:\\\\x%"},
  };
  for (const auto& c : cases) EXPECT_EQ(LikeContains(c.In), c.Out) << StringToUTF8(c.In);
  // A user id below 1 gets the constant 0 for mine and a plain read of venue, with no condition on
  // a user.
  EXPECT_EQ(MineJoinedSQL(0), u"0 AS mine FROM venue v");
  EXPECT_EQ(MineJoinedSQL(-1), u"0 AS mine FROM venue v");
  EXPECT_NE(MineJoinedSQL(7).find(u"gs.assigned_userid = 7"), UnicodeString::npos);
}

// The name search matches % and _ literally, lists every venue for a blank pattern, puts the user's own
// venues first (an active show of a live guild, or a saved show), and gives a venue without books one row.
TEST_F(TarnStation, FindVenuesMatchesLiterallyAndListsTheUsersOwnFirst) {
  // The names come in pairs that differ only where the wildcard stands. Unescaped, "100%" would
  // also find 'Zed 100x Bar' and "The_" would also find 'TheXPub'.
  MasterLink.Execute(
      "INSERT INTO venue (venueid, name) VALUES (1, 'Zed 100% Bar'), (2, 'Zed 100x Bar'), (3, 'The_Pub'), "
      "(4, 'TheXPub'), (5, 'Alpha'), (6, 'Beta')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (10, 'Main'), (11, 'Extra')");
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (5, 10), (5, 11)");
  MasterLink.Execute(
      "INSERT INTO guild (guildid, name, leaderid, status) VALUES (1, 'Crew', 7, 'active'), (2, 'Gone', 7, "
      "'deleted')");
  // All three shows are assigned to user 7, but only the first counts: the second belongs to the
  // deleted guild and the third is paused.
  MasterLink.Execute(
      "INSERT INTO guild_show (showid, guildid, venueid, assigned_userid, show_name, status) VALUES (1, 1, "
      "6, "
      "7, 'a', 'active'), (2, 2, 3, 7, 'b', 'active'), (3, 1, 4, 7, 'c', 'paused')");
  MasterLink.Execute("INSERT INTO myshows (showid, userid, venueid) VALUES (1, 7, 1)");

  EXPECT_EQ(Column(T->StationFindVenues(u"100%", 0, 0), u"venue_name"),
            std::vector<std::string>{"Zed 100% Bar"});
  EXPECT_EQ(Column(T->StationFindVenues(u" The_ ", 0, 0), u"venue_name"),
            std::vector<std::string>{"The_Pub"});
  auto all = T->StationFindVenues(u"  ", 7, 0);
  // Beta (guild show) and Zed 100% Bar (saved show) first; the deleted guild's and the paused show's
  // venues are not the user's. The rest by name in the song book's collation ("X" before "_").
  EXPECT_EQ(Column(all, u"venue_name"), (std::vector<std::string>{"Beta", "Zed 100% Bar", "Alpha", "Alpha",
                                                                  "TheXPub", "The_Pub", "Zed 100x Bar"}));
  EXPECT_EQ(Column(all, u"mine"), (std::vector<std::string>{"1", "1", "0", "0", "0", "0", "0"}));
  // Alpha has two books and so two rows, sorted by book name. A venue without books keeps its one
  // row with an empty name and book id 0.
  EXPECT_EQ(Column(all, u"book_name"), (std::vector<std::string>{"", "", "Extra", "Main", "", "", ""}));
  EXPECT_EQ(Column(all, u"bookid"), (std::vector<std::string>{"0", "0", "11", "10", "0", "0", "0"}));
  for (const std::string& m : Column(T->StationFindVenues(u"", 0, 0), u"mine")) EXPECT_EQ(m, "0");
  // With user 0 the order is by name alone, so Alpha's two rows already fill the limit: it counts
  // joined rows, not venues.
  EXPECT_EQ(T->StationFindVenues(u"", 0, 2)->o()->GetRowCount(), 2);
}

// The 210 venues exceed both defaults, so each result shows its limit and not the size of the
// table. They all lie at (1, 1), far enough from (0, 0) to count as located.
TEST_F(TarnStation, LimitsBelowOneMean200And50) {
  std::string values;
  for (int i = 1; i <= 210; ++i)
    values +=
        std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ", 'V" + std::to_string(i) + "', 1, 1)";
  MasterLink.Execute("INSERT INTO venue (venueid, name, lat, lon) VALUES " + values);
  EXPECT_EQ(T->StationFindVenues(u"", 0, 0)->o()->GetRowCount(), 200);
  EXPECT_EQ(T->StationFindVenues(u"", 0, -3)->o()->GetRowCount(), 200);
  EXPECT_EQ(T->StationNearVenues(u"", 0, 0, 1, 1)->o()->GetRowCount(), 50);
}

// Nearest first by the great-circle distance; a venue within 0.01 degree of (0, 0) counts as unlocated
// and comes last at -1.
TEST_F(TarnStation, NearVenuesSortLocatedByDistanceAndUnlocatedLast) {
  // Venue 1 is off (0, 0) by 0.005 and 0.003 degree, both under 0.01, so it is treated like venue
  // 4, which has no coordinates at all.
  MasterLink.Execute(
      "INSERT INTO venue (venueid, name, lat, lon) VALUES (1, 'Nowhere', 0.005, -0.003), (2, 'Far', 52.0, "
      "13.0), (3, 'Near', 51.51, -0.13), (4, 'Null', NULL, NULL)");
  MasterLink.Execute("INSERT INTO myshows (showid, userid, venueid) VALUES (1, 7, 2)");
  auto rows = T->StationNearVenues(u"", 7, 10, 51.5, -0.12);
  EXPECT_EQ(Column(rows, u"venue_name"), (std::vector<std::string>{"Near", "Far", "Nowhere", "Null"}));
  // 0.01 degree of latitude is about 1.11 km, and 0.01 degree of longitude at 51.5 north about
  // 0.69 km. Together they make about 1.31 km, inside the tolerance.
  EXPECT_NEAR(rows->o()->GetValuesByFieldName_Float(u"dist_km", 0), 1.32, 0.05);
  // The haversine distance on a sphere of 6371 km.
  const double rad = 3.14159265358979323846 / 180, dLat = (52.0 - 51.5) * rad, dLon = (13.0 + 0.12) * rad;
  // The term under the root for the way from (51.5, -0.12) to (52, 13); it leads to about 904 km.
  // The tolerance is 10 metres, so the query has to use the same radius of 6371 km.
  const double a = std::pow(std::sin(dLat / 2), 2) +
                   std::cos(51.5 * rad) * std::cos(52.0 * rad) * std::pow(std::sin(dLon / 2), 2);
  EXPECT_NEAR(rows->o()->GetValuesByFieldName_Float(u"dist_km", 1), 6371 * 2 * std::asin(std::sqrt(a)), 0.01);
  EXPECT_EQ(rows->o()->GetValuesByFieldName_Float(u"dist_km", 2), -1);
  EXPECT_EQ(rows->o()->GetValuesByFieldName_Float(u"dist_km", 3), -1);
  // Far is the user's own venue and still comes second: here mine is only reported, while in
  // StationFindVenues it also decides the order.
  EXPECT_EQ(Column(rows, u"mine"), (std::vector<std::string>{"0", "1", "0", "0"}));
  // The NULL latitude of venue 4 reads as 0.
  EXPECT_EQ(Column(rows, u"lat")[3], "0");
}

TEST_F(TarnStation, ShowsBooksAndNamesOfAUser) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (1, 'Alpha'), (2, 'Beta'), (3, 'Gamma')");
  MasterLink.Execute(
      "INSERT INTO book (bookid, name) VALUES (10, 'Ten'), (11, 'Eleven'), (12, 'Twelve'), (13, NULL), (14, "
      "'Other')");
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (2, 11), (3, 14)");
  MasterLink.Execute("INSERT INTO guild (guildid, name, leaderid, status) VALUES (1, 'Crew', 7, 'active')");
  // Alpha has no venuebook row, so this show brings in book 12 only through its own bookid.
  MasterLink.Execute(
      "INSERT INTO guild_show (showid, guildid, venueid, bookid, assigned_userid, show_name, day_of_week, "
      "start_time, "
      "end_time, recurring, next_occurrence) VALUES (1, 1, 1, 12, 7, 'Friday Night', 5, '21:30:00', "
      "'01:00:00', "
      "1, '2026-01-02')");
  // Show 4 brings in book Ten directly and Eleven through venue 2. Show 5 has no book of its own
  // and brings in Other through venue 3. Show 6 belongs to user 8, so its book 13 must not appear
  // among the books of user 7.
  MasterLink.Execute(
      "INSERT INTO myshows (showid, userid, venueid, bookid, config) VALUES (4, 7, 2, 10, 'cfg'), (5, 7, 3, "
      "NULL, NULL), (6, 8, 1, 13, '')");
  auto assigned = T->StationAssignedShows(7);
  ASSERT_EQ(assigned->o()->GetRowCount(), 1);
  EXPECT_EQ(assigned->o()->GetValuesByFieldName_Str(u"guild_name", 0), u"Crew");
  // The times come back split into hours and minutes. The show runs past midnight, and its end is
  // given simply as hour 1, below the start hour.
  EXPECT_EQ(assigned->o()->GetValuesByFieldName_Int(u"start_h", 0), 21);
  EXPECT_EQ(assigned->o()->GetValuesByFieldName_Int(u"start_m", 0), 30);
  EXPECT_EQ(assigned->o()->GetValuesByFieldName_Int(u"end_h", 0), 1);
  // 2026-01-02 is a Friday; the text has no year and no leading zero before the day.
  EXPECT_EQ(assigned->o()->GetValuesByFieldName_Str(u"next_text", 0), u"Fri Jan 2");
  EXPECT_EQ(Column(T->StationResidentShows(7), u"venue_name"), (std::vector<std::string>{"Beta", "Gamma"}));
  // Show 5 has a NULL config, which reads as an empty text.
  EXPECT_EQ(Column(T->StationMyShows(7), u"config"), (std::vector<std::string>{"cfg", ""}));
  EXPECT_EQ(Column(T->StationVenueBooks(2), u"book_name"), std::vector<std::string>{"Eleven"});
  // Saved show books, saved show venues' books, guild show books, guild show venues' books (none).
  EXPECT_EQ(Column(T->StationDJBooks(7), u"book_name"),
            (std::vector<std::string>{"Eleven", "Other", "Ten", "Twelve"}));
  bool found = false;
  EXPECT_EQ(T->StationVenueName(2, found), u"Beta");
  EXPECT_TRUE(found);
  // Book 13 exists with a NULL name and book 99 does not exist. Both give an empty name, so found
  // is the only way to tell them apart.
  EXPECT_EQ(T->StationBookName(13, found), u"");
  EXPECT_TRUE(found);
  EXPECT_EQ(T->StationBookName(99, found), u"");
  EXPECT_FALSE(found);
}

// Opening for 2.5 h writes one row open for 150 minutes with the session's book and user; closing only
// deletes it; an expired row does not count as open.
TEST_F(TarnStation, TicketSubmissionOpensForWholeMinutesAndCloses) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'Pub')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (1, 'One'), (9, 'Nine')");
  MasterLink.Execute("INSERT INTO user (userid, nickname) VALUES (1, 'Admin')");
  Session.SetVenueID(3);
  Session.SetBookID(9);
  Session.SetUserID(7);
  // The venue is already open for a day under book 1 and user 1. Opening again has to replace this
  // row: the check below expects a count of 1 with book 9 and user 7.
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (3, NOW() + INTERVAL "
      "1 "
      "DAY, 1, 1)");
  T->OpenTicketSubmission(true, 2.5);
  EXPECT_EQ(
      Statements(u"insert into venuestatus"),
      std::vector<UnicodeString>{u"insert into venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) "
                                 u"values(3,now()+INTERVAL 150 MINUTE,9,7)"});
  // The time left is taken in seconds and rounded to minutes, so the moments between the insert
  // and this query do not turn 150 into 149.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(COUNT(*), '|', MAX(bookid), '|', MAX(djuserid), '|', "
                 "ROUND(TIMESTAMPDIFF(SECOND, NOW(), MAX(submissionsOpenUntil)) / 60)) FROM venuestatus"),
            "1|9|7|150");
  EXPECT_TRUE(T->GetSubmissionStatus());
  auto open = T->StationOpenShow(3);
  ASSERT_EQ(open->o()->GetRowCount(), 1);
  EXPECT_EQ(open->o()->GetValuesByFieldName_Str(u"dj_name", 0), u"Ann");
  // 150 minutes are 9000 seconds; the 5 allow for the time the test itself takes.
  EXPECT_NEAR(open->o()->GetValuesByFieldName_Float(u"secs_left", 0), 9000, 5);
  // The 9 hours have no effect when closing.
  T->OpenTicketSubmission(false, 9);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM venuestatus"), "0");
  EXPECT_FALSE(T->GetSubmissionStatus());
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) VALUES (3, NOW() - INTERVAL "
      "1 "
      "MINUTE, 9, 7)");
  EXPECT_FALSE(T->GetSubmissionStatus());
  EXPECT_EQ(T->StationOpenShow(3)->o()->GetRowCount(), 0);
  // Whole minutes, halves to the even number.
  Server.ClearRequests();
  // The argument is 2.5 minutes written in hours. Rounding halves to the even number gives 2,
  // where rounding them up would give 3.
  T->OpenTicketSubmission(true, 0.5 / 60 * 5);
  EXPECT_NE(Statements(u"insert into venuestatus")[0].find(u"INTERVAL 2 MINUTE"), UnicodeString::npos);
}

TEST_F(TarnStation, SavedShowsInsertWithANullBookAndUpdateOnlyTheUsersOwn) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'Three'), (4, 'Four')");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (5, 'Five')");
  // A show id of 0 asks for a new row and the call returns its id. A book id of 0 is stored as
  // NULL, not as 0.
  const Int64 id = T->StationSaveMyShow(0, 7, 3, 0, u"Fri 21:00 01:00 15");
  EXPECT_GT(id, 0);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(userid, '|', venueid, '|', COALESCE(bookid, 'null'), '|', config) "
                 "FROM myshows WHERE showid = " +
                     std::to_string(id)),
            "7|3|null|Fri 21:00 01:00 15");
  // User 8 does not own the show, so the row stays as it was, yet the call returns the same id.
  // The return value therefore does not tell whether anything was written.
  EXPECT_EQ(T->StationSaveMyShow(id, 8, 4, 5, u"other"), id);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(venueid, '|', config) FROM myshows"), "3|Fri 21:00 01:00 15");
  EXPECT_EQ(T->StationSaveMyShow(id, 7, 4, 5, u"mine"), id);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(venueid, '|', bookid, '|', config) FROM myshows"), "4|5|mine");
}

// A new venue takes the next free id of the sequence, logging the taken ones; its name is trimmed and
// its coordinates are stored.
TEST_F(TarnStation, NewVenueIdsSkipTakenIds) {
  // Taking an id here moves the sequence on, so the next one would be peek + 1. With that and peek
  // + 2 occupied, the insert has to end at peek + 3, and each taken id adds one line to the log.
  const Int64 peek = T->NeedDBH(nrLiveShow, 0)->o()->GetNextID(u"venueid", 1);
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (" + std::to_string(peek + 1) + ", 'a'), (" +
                     std::to_string(peek + 2) + ", 'b')");
  const Int64 id = T->StationInsertVenue(u"  New Place ", 51.5, -0.125);
  EXPECT_EQ(id, peek + 3);
  EXPECT_EQ(LinesWith(u"StationInsertVenue: venueid " + IntToStr(peek + 1) + u" is taken, next"), 1u);
  EXPECT_EQ(LinesWith(u"is taken, next"), 2u);
  // The shard column equals the new venue id. Both 51.5 and -0.125 are exact in binary, so their
  // text form can be compared as it is.
  EXPECT_EQ(
      Cell(MasterLink, "SELECT CONCAT(name, '|', lat, '|', lon, '|', shard) FROM venue WHERE venueid = " +
                           std::to_string(id)),
      "New Place|51.5|-0.125|" + std::to_string(id));
}

TEST_F(TarnStation, SlipAnswers) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'Pub')");
  MasterLink.Execute("INSERT INTO slip (slipid, venueid) VALUES (1, 3), (2, 3)");
  T->AcceptSlip(1);
  T->RejectSlip(2, u"not 'tonight'");
  // Each group reads received, accepted, reason: slip 1 is "11" with no reason and slip 2 is "10"
  // with its text. COALESCE is needed because CONCAT gives NULL when any part is NULL, and
  // GROUP_CONCAT would then drop slip 1.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(CONCAT(received, accepted, COALESCE(reason, '-')) ORDER BY "
                 "slipid) FROM slip"),
            "11-,10not 'tonight'");
}

// 450 lines go in three statements of 200, 200 and 50 rows; the status before the last names 600; a
// line without a colon or without a name after it writes nothing.
TEST_F(TarnStation, PushFilesToCloudWritesInStatementsOf200) {
  Session.SetBookID(9);
  // This earlier file of book 9 must be gone after the push with true; the count below would be
  // 451 if it stayed.
  MasterLink.Execute(
      "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (9, 'old', 5, 1)");
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (8, 'Eight'), (9, 'Nine')");
  MasterLink.Execute("INSERT INTO song (songid, name) VALUES (1, 'One')");
  // The push is to remove the booksong row of book 9 and leave that of book 8, hence the count of
  // 1 further down.
  MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (9, 1), (8, 1)");
  std::vector<UnicodeString> lines;
  // Each line is a number, a colon and a file name: "7:song 7.zip" ends up as paramfileid 7 with
  // filename 'song 7.zip'.
  for (int i = 1; i <= 450; ++i) lines.push_back(IntToStr(i) + u":song " + IntToStr(i) + u".zip");
  // A book id of 0 means the session's book, here 9; the later push names book 4 itself, and that
  // one is used although the session still holds 9.
  T->PushFilesToCloud(lines, true, 0);
  const auto inserts = Statements(u"insert ignore into raw_book_file");
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(RowsIn(inserts[0]), 200u);
  EXPECT_EQ(RowsIn(inserts[1]), 200u);
  EXPECT_EQ(RowsIn(inserts[2]), 50u);
  EXPECT_TRUE(
      inserts[0].starts_with(u"insert ignore into raw_book_file (chdate, dtf, shard, bookid, filename, "
                             u"impid, paramfileid, DateAdded) values ("));
  const auto lines2 = LinesCopy();
  std::vector<UnicodeString> status;
  for (const auto& l : lines2)
    if (l.starts_with(u"writing records") || l.starts_with(u"wrote records")) status.push_back(l);
  EXPECT_EQ(status,
            (std::vector<UnicodeString>{u"writing records 200", u"wrote records200", u"writing records 400",
                                        u"wrote records400", u"writing records 600", u"wrote records600"}));
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(COUNT(*), '|', MIN(impid), '|', MAX(shard)) FROM raw_book_file"),
            "450|-1|9");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM booksong"), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT filename FROM raw_book_file WHERE paramfileid = 7"), "song 7.zip");

  Server.ClearRequests();
  T->PushFilesToCloud({u"no colon", u"5:", u"12:kept.zip"}, false, 4);
  EXPECT_EQ(Cell(MasterLink, "SELECT GROUP_CONCAT(filename) FROM raw_book_file WHERE bookid = 4"),
            "kept.zip");
}

TEST_F(TarnStation, PushFilesToCloudStopsAtANonNumberKeepingEarlierBatches) {
  std::vector<UnicodeString> lines;
  for (int i = 1; i <= 200; ++i) lines.push_back(IntToStr(i) + u":f" + IntToStr(i));
  lines.push_back(u"x:bad");
  EXPECT_ANY_THROW(T->PushFilesToCloud(lines, false, 4));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM raw_book_file WHERE bookid = 4"), "200");
}

TEST_F(TarnStation, PushBooksNeedsABookAndTheImport) {
  // The message is compared as well as the type, hence the try block; FAIL ends the test if
  // nothing is raised.
  try {
    T->PushBooks({u"a"});
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"bookid not set");
  }
  Session.SetBookID(9);
  std::vector<UnicodeString> got;
  Int64 gotBook = 0;
  TTarnHooks h;
  // Stands in for the import: it records the lines and the book id, which shows that PushMyBook
  // hands over the output of KaraokeFilesToCSV with the session's book.
  h.PushCompuHostFile = [&](const std::vector<UnicodeString>& l, Int64 b) {
    got = l;
    gotBook = b;
  };
  h.KaraokeFilesToCSV = [] { return std::vector<UnicodeString>{u"x,y"}; };
  SetTarnHooks(h);
  T->PushMyBook();
  // The import hook refers to got and gotBook, which live only as long as this test, so the hooks
  // have to be cleared before it ends. This also sets up the last check: with a book set but no
  // import, PushBooks still raises.
  SetTarnHooks({});
  EXPECT_EQ(got, std::vector<UnicodeString>{u"x,y"});
  EXPECT_EQ(gotBook, 9);
  EXPECT_THROW(T->PushBooks({u"a"}), ECritical);
}

// A venue id setting wins and marks the configuration loaded; otherwise the access code's row gives
// book and venue and the lookup runs again at the next check.
TEST_F(TarnStation, ConfigurationFromSettingsOrAccessCode) {
  // The code contains a quote, so the lookup finds the row only if the quote is escaped in the
  // statement.
  MasterLink.Execute("INSERT INTO secret VALUES ('k''ey', 12, 34)");
  APPut(u"tarn_secret", u"k'ey");
  T->CheckOrLoadConfig();
  EXPECT_EQ(Session.VenueID(), 34);
  EXPECT_EQ(Session.BookID(), 12);
  EXPECT_FALSE(T->ConfigLoaded());
  Server.ClearRequests();
  T->CheckOrLoadConfig();
  // One check sends two statements that read from secret, so 2 means the lookup ran once more, as
  // it must while ConfigLoaded() is false.
  EXPECT_EQ(Statements(u"from secret").size(), 2u);
  // The access code is still set, so the ids 5 and 6 below show that the settings take precedence
  // over its row.
  APPut(u"station_venueid", u"5");
  APPut(u"station_bookid", u"6");
  T->CheckOrLoadConfig();
  EXPECT_EQ(Session.VenueID(), 5);
  EXPECT_EQ(Session.BookID(), 6);
  EXPECT_TRUE(T->ConfigLoaded());
  Server.ClearRequests();
  T->CheckOrLoadConfig();
  // Once loaded, a check returns without asking the server at all.
  EXPECT_TRUE(Server.Requests().empty());
}

}  // namespace
}  // namespace zp::test
