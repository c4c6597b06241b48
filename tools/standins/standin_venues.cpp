/*
 * Turns command-line requests for venues and books into rows of the roke2 database, and reads them
 * back. An addition first checks its input and that the song book's schema exists, then takes an
 * id from NextID, then inserts; so refused input uses up no id and leaves no row. All statements
 * of a call go over the caller's one link, which NextID needs to read back the number it has just
 * reserved.
 */
#include "standin_venues.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "songbook_handover.h"

namespace zp::standin {

namespace {

void NeedSongBook(TMariaDBLink& link) {
  if (!SongBookSchemaExists(link))
    throw std::runtime_error(
        "the song book's database is not made yet (zelto-songbook-upgrade makes it; the run command runs it "
        "once an account exists)");
}

// The next id of a sequence of the SQL service, moved past every id the table holds first (the song
// book's seed gives its rows ids without taking them from the sequence).
std::int64_t NextID(TMariaDBLink& link, const std::string& sequence, const std::string& table,
                    const std::string& column) {
  // LAST_INSERT_ID(value) stores the value and also keeps it for this connection, so LastInsertId
  // reads this caller's own number even when another connection moves the sequence in between. The
  // row holds the next free id, hence the 1 taken off at the end. With next at 1 and a highest id
  // of 7, GREATEST(1, 8) + 1 stores 9 and returns 8; on an empty table it stores 2 and returns 1.
  const std::string sequences = SequenceTable(link);
  link.Execute("INSERT IGNORE INTO " + sequences + " VALUES (" + link.Literal(sequence) + ", 1)");
  link.Execute("UPDATE " + sequences + " SET next = LAST_INSERT_ID(GREATEST(next, (SELECT COALESCE(MAX(" +
               column + "), 0) + 1 FROM " + table + ")) + 1) WHERE name = " + link.Literal(sequence));
  return static_cast<std::int64_t>(link.LastInsertId()) - 1;
}

// A name as the player keeps it: trimmed, 1 to limit characters (counted as the player counts them).
std::string CheckedName(const std::string& name, size_t limit, const char* what) {
  // The limit applies to the UnicodeString's length, not to the UTF-8 bytes, so accented letters
  // do not use up more of it. Callers must store the returned text, which is the trimmed one.
  const UnicodeString trimmed = Trim(UTF8ToString(name));
  if (trimmed.empty() || trimmed.size() > limit)
    throw std::invalid_argument(std::string(what) + " has 1 to " + std::to_string(limit) + " characters");
  return StringToUTF8(trimmed);
}

// The date-time columns every row of these tables carries: the server's date and its local time as a
// day number since 1899-12-30 (the player's date-time numbers).
constexpr const char* kStamp = "CURDATE(), DATEDIFF(NOW(), '1899-12-30') + TIME_TO_SEC(CURTIME()) / 86400";

// The statement must give a count in its first column: no row, NULL and "0" all mean that nothing
// is there.
bool Exists(TMariaDBLink& link, const std::string& sql) {
  const auto r = link.Query(sql);
  return !r.Rows.empty() && r.Rows[0][0] && *r.Rows[0][0] != "0";
}

std::int64_t OwnerID(TMariaDBLink& link, const std::string& owner) {
  const std::string q = link.Literal(owner);
  // Only a text made of digits alone is compared with userid, which is also what allows it into
  // the statement without quotes.
  const bool number = !owner.empty() && owner.find_first_not_of("0123456789") == std::string::npos;
  const auto r = link.Query("SELECT MIN(userid) FROM roke2.user WHERE email = " + q + " OR nickname = " + q +
                            (number ? " OR userid = " + owner : std::string()));
  // MIN gives a row even when nothing matches, with NULL in it, so the NULL is what tells an
  // unknown owner. When several accounts match, the lowest user id is taken.
  if (r.Rows.empty() || !r.Rows[0][0]) throw std::invalid_argument("no account " + owner);
  return std::stoll(*r.Rows[0][0]);
}

}  // namespace

std::int64_t AddVenue(TMariaDBLink& link, const std::string& name, double latitude, double longitude) {
  const std::string n = CheckedName(name, 255, "a venue's name");
  // The finite test is needed beside the ranges: a NaN compares false with 90 and 180 and would
  // pass them.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 ||
      std::fabs(longitude) > 180)
    throw std::invalid_argument("a latitude is -90 to 90 and a longitude -180 to 180");
  NeedSongBook(link);
  const std::int64_t id = NextID(link, "venueid", "roke2.venue", "venueid");
  // The new id also serves as the row's shard. std::to_string writes six decimals, so a latitude
  // of 52.5200066 is stored from the text 52.520007.
  link.Execute("INSERT INTO roke2.venue (chdate, dtf, shard, venueid, name, lat, lon) VALUES (" +
               std::string(kStamp) + ", " + std::to_string(id) + ", " + std::to_string(id) + ", " +
               link.Literal(n) + ", " + std::to_string(latitude) + ", " + std::to_string(longitude) + ")");
  return id;
}

std::int64_t AddBook(TMariaDBLink& link, const TNewBook& book) {
  const std::string n = CheckedName(book.Name, 100, "a book's name");
  if (book.VenueID < 0) throw std::invalid_argument("a venue id is a number above 0");
  NeedSongBook(link);
  if (book.VenueID > 0 &&
      !Exists(link, "SELECT COUNT(*) FROM roke2.venue WHERE venueid = " + std::to_string(book.VenueID)))
    throw std::invalid_argument("no venue " + std::to_string(book.VenueID));
  // The owner is looked up before the book gets its id, so an unknown one ends the call with
  // nothing inserted. 0 stands for no owner and skips the rights row below.
  const std::int64_t owner = book.Owner.empty() ? 0 : OwnerID(link, book.Owner);
  const std::int64_t id = NextID(link, "bookid", "roke2.book", "bookid");
  const std::string ids = std::to_string(id);
  link.Execute(
      "INSERT INTO roke2.book (chdate, dtf, shard, bookid, name, reputation, weight, hidden, importtype, "
      "importcode) VALUES (" +
      std::string(kStamp) + ", " + ids + ", " + ids + ", " + link.Literal(n) + ", 1, 4, 0, 0, '0')");
  // The link row takes the venue's id as its shard, not the book's.
  if (book.VenueID > 0)
    link.Execute("INSERT INTO roke2.venuebook (chdate, dtf, shard, venueid, bookid) VALUES (" +
                 std::string(kStamp) + ", " + std::to_string(book.VenueID) + ", " +
                 std::to_string(book.VenueID) + ", " + ids + ")");
  if (owner > 0) {
    const std::int64_t right = NextID(link, "bookrightsid", "roke2.bookrights", "bookrightsid");
    link.Execute("INSERT INTO roke2.bookrights (bookrightsid, bookid, userid) VALUES (" +
                 std::to_string(right) + ", " + ids + ", " + std::to_string(owner) + ")");
  }
  return id;
}

std::vector<TStandInVenue> ListVenues(TMariaDBLink& link) {
  NeedSongBook(link);
  std::vector<TStandInVenue> venues;
  // Maps a venue's id text to its index in the list; an index stays right while the vector grows,
  // where a pointer would not.
  std::map<std::string, size_t> at;
  for (const auto& row :
       link.Query("SELECT venueid, COALESCE(name, '') FROM roke2.venue ORDER BY venueid").Rows) {
    at[row[0].value_or("0")] = venues.size();
    venues.push_back({std::stoll(row[0].value_or("0")), row[1].value_or(""), {}});
  }
  // The inner join drops links to books that do not exist, and the lookup below drops links to
  // venues not in the list. A venue without books stays, with an empty list.
  for (const auto& row :
       link.Query("SELECT vb.venueid, b.bookid, COALESCE(b.name, '') FROM roke2.venuebook vb "
                  "JOIN roke2.book b ON b.bookid = vb.bookid ORDER BY vb.venueid, b.bookid")
           .Rows) {
    const auto v = at.find(row[0].value_or(""));
    if (v != at.end()) venues[v->second].Books.push_back(row[1].value_or("") + " " + row[2].value_or(""));
  }
  return venues;
}

}  // namespace zp::standin
