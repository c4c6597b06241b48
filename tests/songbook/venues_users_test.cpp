// Venues and their books by weekday, user accounts and favourites, and the public index, on a database
// the schema upgrade built.
#include <gtest/gtest.h>

#include "data/rowset/row_set.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

using VenueBooks = ServiceFixture;
using UsersAndFavourites = ServiceFixture;

// Day 0 (1899-12-30) was a Saturday: 46004 is a Saturday, 46001 a Wednesday.
constexpr TDateTime Saturday = 46004, Wednesday = 46001;

// The two venues separate a match from the fallback: one holds a single book for days 6 and 7, so
// on other days that book is still the answer, while two has a book for every day tried here and
// must pick by digit.
TEST_F(VenueBooks, TodaysBookFollowsTheShowDayAndFallsBackToAnyBook) {
  const Int64 one = Q->AddVenue(u"  One Book Bar  ");
  const Int64 two = Q->AddVenue(u"Two Book Bar");
  const Int64 b7 = Book(860007), b3 = Book(860003);
  Q->AddBookToVenue(one, b7, u"67");
  Q->AddBookToVenue(two, b7, u"67");
  Q->AddBookToVenue(two, b3, u"1234");
  struct TCase {
    const char* What;
    TDateTime When;
    Int64 Day, One, Two;
  };
  // Saturday counts as 7 and Wednesday as 4, and the hours after midnight belong to the day
  // before. Wednesday noon is day 4: "67" lacks it, so venue one falls back to b7, while "1234"
  // has it, so venue two gives b3.
  const TCase cases[] = {
      {"Saturday 03:00 is still Friday's show", Saturday + 3.0 / 24, 6, b7, b7},
      {"Saturday 07:00 is Saturday", Saturday + 7.0 / 24, 7, b7, b7},
      {"Wednesday noon", Wednesday + 0.5, 4, b7, b3},
      {"Wednesday 05:59 is Tuesday", Wednesday + 5.9 / 24, 3, b7, b3},
  };
  for (const TCase& c : cases) {
    // The service takes its day from this clock, so it must be set before the calls below; both
    // lookups have to agree for the same moment, whichever flag the second is given.
    Now = c.When;
    EXPECT_EQ(Q->ServiceDayNumber(), c.Day) << c.What;
    EXPECT_EQ(Q->GetIdealVenueBook(one), c.One) << c.What;
    EXPECT_EQ(Q->GetIdealBookForVenue(one, true), c.One) << c.What;
    EXPECT_EQ(Q->GetIdealVenueBook(two), c.Two) << c.What;
    EXPECT_EQ(Q->GetIdealBookForVenue(two, false), c.Two) << c.What;
  }
  // A venue without any book gives 0 instead of raising, so callers have to treat 0 as no book.
  EXPECT_EQ(Q->GetIdealVenueBook(Q->AddVenue(u"No Books")), 0);
  // The venue row: the name trimmed, at 0, 0; its books at 21:00 to 02:00.
  EXPECT_EQ(Cells("SELECT name, lat, lon FROM venue WHERE venueid=" + std::to_string(one)),
            "One Book Bar|0|0");
  // Times are stored as fractions of a day, hence the factor 24 and the rounding. The end (2) is
  // smaller than the start (21) because the show runs past midnight.
  EXPECT_EQ(
      Cells("SELECT bookid, weekdays, ROUND(starttime*24), ROUND(endtime*24) FROM venuebook WHERE venueid=" +
            std::to_string(two) + " ORDER BY bookid"),
      "860003|1234|21|2;860007|67|21|2");
}

TEST_F(VenueBooks, RenameMoveAndWeekdayChangesReachBothStores) {
  const Int64 v = Q->AddVenue(u"Old Name");
  // The column store's copy of the venue, as the cache upkeep would have made it.
  CHLink.Execute("INSERT INTO venue_n SELECT * FROM " + Master + ".venue WHERE venueid=" + std::to_string(v));
  // The quotes in the name check that it is escaped on its way into the statements, and the outer
  // spaces that a rename trims as adding a venue does.
  Q->RenameVenue(v, u" New 'Name' ");
  Q->VenueUpdateLatLon(v, u"40.5,-73.9");  // no space after the comma: nothing changes
  EXPECT_EQ(Cells("SELECT name, lat, lon FROM venue WHERE venueid=" + std::to_string(v)), "New 'Name'|0|0");
  Q->VenueUpdateLatLon(v, u" 40.5 ,  -73.9 ");
  const std::string where = " WHERE venueid=" + std::to_string(v);
  EXPECT_EQ(Cells("SELECT name, lat, lon FROM venue" + where), "New 'Name'|40.5|-73.9");
  // The column store's row was copied under the old name at 0, 0, so this passes only if both the
  // rename and the move reached it. It is read at once, so the change must be visible there when
  // the call returns.
  EXPECT_EQ(Cell(CHLink, "SELECT CONCAT(name, '|', lat, '|', lon) FROM venue_n" + where),
            "New 'Name'|40.5|-73.9");

  const Int64 book = Book(860011);
  Q->AddBookToVenue(v, book, u"67");
  const std::string digits = "SELECT weekdays FROM venuebook" + where + " ORDER BY weekdays";
  // The change is a removal of the row with the old digits followed by a new attachment. The order
  // matters: with the old row still there, the key on venue and book would refuse the new one.
  Q->UpdateVenueBookWeekdays(v, book, u"67", u"1234567");
  EXPECT_EQ(Cells(digits), "1234567");
  // Old digits that match no row: nothing is removed, and the new attachment is refused, since a venue
  // holds a book once (the table's key); the venue keeps what it had.
  EXPECT_ANY_THROW(Q->UpdateVenueBookWeekdays(v, book, u"12", u"345"));
  EXPECT_EQ(Cells(digits), "1234567");
  // The digits are compared as a whole: "67" is part of "1234567" but is not the stored value, so
  // the row stays until the full text is given.
  Q->DeleteVenueBook(v, book, u"67");
  EXPECT_EQ(Cells(digits), "1234567");
  Q->DeleteVenueBook(v, book, u"1234567");
  EXPECT_EQ(Cells(digits), "");

  // The schedule joins the books by name; the venues and books lists come by name.
  Q->AddBookToVenue(v, book, u"1");
  auto schedule = Q->GetVenueBookSchedule(v);
  ASSERT_EQ(schedule->o()->GetRowCount(), 1);
  EXPECT_EQ(schedule->o()->GetValuesByFieldName(u"bookid", 0).AsInt64(), book);
  EXPECT_EQ(schedule->o()->GetValuesByFieldName(u"weekdays", 0).AsString(), u"1");
  auto venues = Q->GetVenues();
  bool found = false;
  // The venue is searched for by id, so the test does not depend on its place in the list or on
  // what other venues the database holds.
  for (Int64 y = 0; y < venues->o()->GetRowCount(); ++y)
    found = found || venues->o()->GetValuesByFieldName(u"venueid", y).AsInt64() == v;
  EXPECT_TRUE(found);
  EXPECT_GT(Q->GetAllBooks()->o()->GetRowCount(), 0);
}

TEST_F(VenueBooks, NearestVenuesQueryAndAddressPositions) {
  Now = Wednesday + 0.5;
  // The call takes latitude first, but greatCircleDistance wants longitude first, so the values
  // appear swapped in the text. The function returns metres; the division makes dist kilometres.
  const UnicodeString head =
      u"select distinct v.venueid as venueid,v.name as name,vb.bookid as bookid,b.name as bookname,"
      u"greatCircleDistance(-73.90000000,40.50000000,lon,lat) / 1000 as dist from venue v join venuebook vb "
      u"on "
      u"v.venueid=vb.venueid join book b on vb.bookid=b.bookid ";
  // With true the weekday filter is left out; with false it looks for the service day's digit, 4
  // for the Wednesday noon set above. The text is compared exactly, double spaces included, and is
  // not run here.
  EXPECT_EQ(Q->GetIdealVenuesQuery(40.5, -73.9, true), head + u" order by dist; ");
  EXPECT_EQ(Q->GetIdealVenuesQuery(40.5, -73.9, false), head + u" where weekdays like '%4%' order by dist; ");

  CHLink.Execute("DELETE FROM geoip_n");
  // The range is kept as whole numbers and spans 256 addresses. The lookup ending in 200 is
  // 167772160 + 200 = 167772360, inside it; the second lookup is 167772416, one past endip, and
  // gives 0, 0.
  CHLink.Execute(
      "INSERT INTO geoip_n (chdate, dtf, shard, startip, endip, lat, lon) VALUES "
      "('2026-01-01', 1, 0, 167772160, 167772415, 12.5, -3.25)");
  const TLatLon in = Q->GetGeoIP(u"10.0.0.200");
  EXPECT_EQ(in.Lat, 12.5);
  EXPECT_EQ(in.Lon, -3.25);
  const TLatLon out = Q->GetGeoIP(u"10.0.1.0");
  EXPECT_EQ(out.Lat, 0);
  EXPECT_EQ(out.Lon, 0);
  // The first address of the range counts as inside it.
  EXPECT_EQ(Q->GetGeoIPRec(u"10.0.0.0")->o()->GetRowCount(), 1);
}

TEST_F(UsersAndFavourites, AccountsVerifyTheirHashedPassword) {
  const Int64 id = Q->AddUser(u"ann@zelto.test", u"ann-v", u"pw-right");
  EXPECT_GT(id, 0);
  const std::string stored = Cell(MasterLink, "SELECT password FROM user WHERE userid=" + std::to_string(id));
  EXPECT_EQ(stored.find("pw-right"), std::string::npos);
  // An argon2id string carries its own salt and cost settings, so a password is checked by
  // verifying it against the stored string, not by comparing two hashes for equality.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT CONCAT(role, '|', nickname) FROM user WHERE userid=" + std::to_string(id)),
      "0|ann-v");
  // The account is found by e-mail and password; a nickname that differs from the stored one does
  // not prevent the match. A wrong password and an unknown e-mail both give -1, so the caller
  // cannot tell them apart.
  EXPECT_EQ(Q->FindUser(u"ann@zelto.test", u"anything", u"pw-right"), id);
  EXPECT_EQ(Q->FindUser(u"ann@zelto.test", u"ann-v", u"pw-wrong"), -1);
  EXPECT_EQ(Q->FindUser(u"nobody@zelto.test", u"ann-v", u"pw-right"), -1);
  EXPECT_EQ(Q->FindOrAddUser(u"ann@zelto.test", u"ann-v", u"pw-right"), id);
  const Int64 bo = Q->FindOrAddUser(u"bo@zelto.test", u"bo-v", u"pw-bo");
  EXPECT_GT(bo, id);
  EXPECT_EQ(Q->FindUser(u"bo@zelto.test", u"", u"pw-bo"), bo);
  // The e-mail exists but the password does not match: the new account is refused by the unique e-mail.
  EXPECT_ANY_THROW(Q->FindOrAddUser(u"ann@zelto.test", u"ann-2", u"pw-wrong"));
  // The e-mail is new and an empty password is accepted, as the next account shows, so what is
  // refused here is the nickname already taken.
  EXPECT_ANY_THROW(Q->AddUser(u"other@zelto.test", u"ann-v", u""));
  // Without a password the column stays empty and no password matches, not even the empty one.
  const Int64 none = Q->AddUser(u"none@zelto.test", u"none-v", u"");
  EXPECT_EQ(Cell(MasterLink, "SELECT password FROM user WHERE userid=" + std::to_string(none)), "");
  EXPECT_EQ(Q->FindUser(u"none@zelto.test", u"", u""), -1);
}

TEST_F(UsersAndFavourites, FavouritesAreMarkedByTheVenuesSearchBooks) {
  const Int64 user = Q->AddUser(u"fav@zelto.test", u"fav-v", u"");
  const Int64 a = Song("Zed Artist", "Alpha Song"), b = Song("Amy Artist", "Beta Song");
  Q->AddFavorite(user, a);
  // The clock moves an hour so that the repeated call carries another time and could not pass for
  // the same row by chance.
  Now += 1.0 / 24;
  Q->AddFavorite(user, a);  // kept once, with the first time
  Q->AddFavorite(user, b);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM favorite WHERE userid=" + std::to_string(user)), "2");

  // The library model's tables of a venue's search (the named upgrades make them; not built here).
  for (const char* create :
       {"CREATE TABLE IF NOT EXISTS venueshowbook (venueid BIGINT NOT NULL, bookid BIGINT NOT NULL, ownerid "
        "BIGINT NOT NULL DEFAULT 0, djuserid BIGINT NOT NULL DEFAULT 0, openuntil DATETIME NULL, PRIMARY KEY "
        "(venueid, bookid))",
        "CREATE TABLE IF NOT EXISTS venueshowlibrary (venueid BIGINT NOT NULL PRIMARY KEY, libraryid BIGINT "
        "NOT "
        "NULL DEFAULT 0, djuserid BIGINT NOT NULL DEFAULT 0, bookid BIGINT NOT NULL DEFAULT 0, books "
        "VARCHAR(4000) NOT NULL DEFAULT '', started DATETIME NULL)",
        "CREATE TABLE IF NOT EXISTS venuelibrary (venuelibraryid BIGINT NOT NULL PRIMARY KEY, venueid BIGINT "
        "NOT "
        "NULL, libraryid BIGINT NOT NULL, lastshow DATETIME NULL, djuserid BIGINT NULL)",
        "CREATE TABLE IF NOT EXISTS librarybook (librarybookid BIGINT NOT NULL PRIMARY KEY, libraryid BIGINT "
        "NOT "
        "NULL, bookid BIGINT NOT NULL)"})
    MasterLink.Execute(create);
  // A venue whose search covers one book holding song a; a venue with no book at all.
  const Int64 withBook = Q->AddVenue(u"Fav Bar"), bare = Q->AddVenue(u"Bare Bar");
  const Int64 book = Book(880001);
  Q->AddBookToVenue(withBook, book, u"1234567");
  MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (" + std::to_string(book) + ", " +
                     std::to_string(a) + ")");
  // Names and marks are joined in row order, so one comparison checks the sorting and the atvenue
  // flag together.
  const auto marks = [&](Int64 venue) {
    auto rows = Q->GetFavorites(user, venue);
    std::string out;
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      out += StringToUTF8(rows->o()->GetValuesByFieldName(u"songname", y).AsString()) + "=" +
             std::to_string(rows->o()->GetValuesByFieldName(u"atvenue", y).AsInt64()) + ";";
    return out;
  };
  // By artist name: Amy's song first.
  EXPECT_EQ(marks(0), "Beta Song=1;Alpha Song=1;");
  // Venue 0 stands for no venue and marks every favourite 1, while a real venue without books
  // marks them 0; the two cases must not be merged.
  EXPECT_EQ(marks(bare), "Beta Song=0;Alpha Song=0;");
  EXPECT_EQ(marks(withBook), "Beta Song=0;Alpha Song=1;");

  // The log is emptied first so that the check below proves that an empty or malformed list is
  // turned away before any statement is sent. An empty piece between commas is an error, not
  // skipped.
  Server.ClearRequests();
  EXPECT_FALSE(Q->GetFavoriteSongsIn(user, u""));
  EXPECT_THROW(Q->GetFavoriteSongsIn(user, u"1,x"), EConvertError);
  EXPECT_THROW(Q->GetFavoriteSongsIn(user, u"1,,2"), EConvertError);
  EXPECT_TRUE(Statements().empty());
  auto in = Q->GetFavoriteSongsIn(user, u" " + IntToStr(b) + u", 99999999");
  ASSERT_EQ(in->o()->GetRowCount(), 1);
  EXPECT_EQ(in->o()->GetValuesByFieldName(u"songid", 0).AsInt64(), b);
  // The list in the statement is rebuilt from the parsed numbers, which is why the spaces of the
  // input are gone. The unknown id stays in the list and simply matches no row.
  EXPECT_EQ(
      Statements(u"from favorite where songid in").back(),
      u"select * from favorite where songid in (" + IntToStr(b) + u",99999999) and userid=" + IntToStr(user));

  Q->RemoveFavorite(user, a);
  EXPECT_EQ(marks(0), "Beta Song=1;");
}

TEST_F(UsersAndFavourites, PublicIndexRowsAreQueuedWithTheirShard) {
  Q->AddPublicIndex(u"wiki", u"pins", u"", u"artist", u"Don\u00C3\u0152\u00C2\u00B5t", u"song_of", u"x", u"y",
                    1);
  Q->AddPublicIndex(u"google", u"pins", u"Ann", u"artist", u"", u"classification", u"", u"", 2);
  // The calls return before their inserts are sent, so the test has to wait for both statements
  // before it reads them.
  ASSERT_TRUE(WaitUntil([&] { return Statements(u"insert into isd").size() == 2; }));
  const auto sent = Statements(u"insert into isd");
  // Cuts the statement after the given number of commas. With 2 the rest begins at the shard, and
  // the two values before it are left out of the comparison.
  const auto keysEnd = [](const UnicodeString& q, size_t commas) {
    size_t at = 0;
    for (size_t i = 0; i < commas; ++i) at = q.find(u',', at) + 1;
    return q.substr(at);
  };
  for (const UnicodeString& q : sent) {
    // The rows are told apart by their service name, so either may be sent first. The shard is 0
    // for the empty third argument and 65, the code of "A", for "Ann".
    if (q.find(u"'wiki'") != UnicodeString::npos)
      EXPECT_EQ(keysEnd(q, 2), u"0,'wiki','pins','','artist',1,'Don''t','song_of','x','y')");
    else
      EXPECT_EQ(keysEnd(q, 2), u"65,'google','pins','Ann','artist',2,'','classification','','')");
  }
  // The rows reach the column store's table.
  ASSERT_TRUE(
      WaitUntil([&] { return Cell(CHLink, "SELECT COUNT(*) FROM isd_n WHERE searchedFor='pins'") == "2"; }));
  EXPECT_EQ(Cell(CHLink, "SELECT CONCAT(shard, '|', name2) FROM isd_n WHERE indexservice='wiki'"), "0|Don't");
}

}  // namespace
}  // namespace zp::test
