// The library model's reads and the show's books.
#include "data/backend/library_model.h"

#include <algorithm>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}
UnicodeString DateText(TDateTime d) {
  return gss(varDate, Variant::FromDate(d));
}
// Longest book list, in UTF-16 units, that RecordVenueShowLibrary stores.
constexpr size_t BooksTextLimit = 4000;

// Reads the first column of each row in query order. A null becomes 0 rather than being dropped,
// so the result has one entry per row.
std::vector<Int64> IDsOf(const TDBHolder& db, const UnicodeString& query) {
  auto rows = db->o()->ReadQueryH(query);
  std::vector<Int64> ids;
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) {
    const Variant v = rows->o()->GetValues(0, y);
    ids.push_back(v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64());
  }
  return ids;
}

}  // namespace

TDBHolder MasterDB(TzpTarnBase* tarn) {
  return tarn->NeedDBH(nrBookBuilding, 20);
}

// Joins with bare commas, so 3 and 7 give "3,7" and an empty list gives an empty text. ParseIDs
// reads this form back.
UnicodeString IDList(const std::vector<Int64>& ids) {
  UnicodeString s;
  for (size_t i = 0; i < ids.size(); ++i) s += (i ? u"," : u"") + I(ids[i]);
  return s;
}

// Keeps order and duplicates but drops what is not a positive whole number: "12, 7,x,0,-3" gives
// 12 and 7.
std::vector<Int64> ParseIDs(UnicodeStringView text) {
  std::vector<Int64> ids;
  size_t start = 0;
  // Runs one step past the end, so the last item is closed without a trailing comma.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u',') continue;
    const UnicodeString item = Trim(text.substr(start, i - start));
    start = i + 1;
    Int64 v = 0;
    bool number = !item.empty();
    for (char16_t c : item) number = number && c >= u'0' && c <= u'9';
    // Any 18 digits fit an Int64; a longer item leaves v at 0 and is dropped.
    if (number && item.size() <= 18) v = Variant(item).AsInt64();
    if (v > 0) ids.push_back(v);
  }
  return ids;
}

std::vector<Int64> LibraryBookIDs(TzpTarnBase* tarn, Int64 libraryID) {
  if (libraryID < 1) return {};
  return IDsOf(MasterDB(tarn),
               u"select bookid from librarybook where libraryid=" + I(libraryID) + u" order by bookid");
}

UnicodeString LibraryName(TzpTarnBase* tarn, Int64 libraryID) {
  if (libraryID < 1) return {};
  return MasterDB(tarn)->o()->FunctionQuery(u"select name from library where libraryid=" + I(libraryID),
                                            UnicodeString());
}

// With several libraries filed for the venue, the row with the lowest venuelibraryid decides. The
// result is 0 when there is none.
Int64 VenueHomeLibraryID(TzpTarnBase* tarn, Int64 venueID) {
  if (venueID < 1) return 0;
  return MasterDB(tarn)->o()->FunctionQuery(
      u"select libraryid from venuelibrary where venueid=" + I(venueID) + u" order by venuelibraryid limit 1",
      Int64{0});
}

// Merges the books of all the venue's libraries, not just the one VenueHomeLibraryID picks. The
// venue's own book list counts only when those libraries yield no book at all.
std::vector<Int64> VenueHomeBookIDs(TzpTarnBase* tarn, Int64 venueID) {
  if (venueID < 1) return {};
  TDBHolder db = MasterDB(tarn);
  std::vector<Int64> ids = IDsOf(db,
                                 u"select distinct lb.bookid from venuelibrary vl join librarybook lb on "
                                 u"lb.libraryid=vl.libraryid where vl.venueid=" +
                                     I(venueID) + u" order by lb.bookid");
  if (ids.empty())
    ids =
        IDsOf(db, u"select distinct bookid from venuebook where venueid=" + I(venueID) + u" order by bookid");
  return ids;
}

// Tries three sources in order: the show books, the list saved by RecordVenueShowLibrary, then the
// home books. The saved list is read only when the venue has no show book rows; if rows exist but
// none qualifies, the search goes straight to the home books.
std::vector<Int64> VenueSearchBookIDs(TzpTarnBase* tarn, Int64 venueID) {
  if (venueID < 1) return {};
  std::vector<Int64> result;
  bool haveShowBooks = false;
  {
    TDBHolder db = MasterDB(tarn);
    auto rows = db->o()->ReadQueryH(u"select bookid,ownerid,(openuntil>" + DateText(tarn->LocalNow()) +
                                    u") as isopen from venueshowbook where venueid=" + I(venueID) +
                                    u" order by bookid");
    TSERowSet* rs = rows->o();
    const Int64 n = rs->GetRowCount();
    haveShowBooks = n > 0;
    bool anyOpen = false;
    // One open row brings in all rows, expired ones too; with none open, only rows with owner 0
    // stay. Say book 5 has owner 0 and has expired, and book 8 has owner 42: while 8 is open both
    // are searched, afterwards only 5.
    for (Int64 y = 0; y < n; ++y) anyOpen = anyOpen || rs->GetValues(2, y).AsInt64() != 0;
    for (Int64 y = 0; y < n; ++y)
      if (anyOpen || rs->GetValues(1, y).AsInt64() == 0) result.push_back(rs->GetValues(0, y).AsInt64());
    if (!haveShowBooks)
      result = ParseIDs(db->o()->FunctionQuery(
          u"select books from venueshowlibrary where venueid=" + I(venueID), UnicodeString()));
  }
  if (result.empty()) result = VenueHomeBookIDs(tarn, venueID);
  return result;
}

// Names one library for the user, but BookIDs covers every library the user owns or has rights to,
// plus the books granted directly. A user without a library can therefore still have books.
TUserLibrary UserLibrary(TzpTarnBase* tarn, Int64 userID) {
  TUserLibrary r;
  if (userID < 1) return r;
  TDBHolder db = MasterDB(tarn);
  const UnicodeString u = I(userID);
  const UnicodeString mine = u"(select libraryid from library where ownerid=" + u +
                             u" union select libraryid from libraryrights where userid=" + u + u")";
  // The null-safe <=> yields 0 for a library without an owner, where = would yield null. Owned
  // libraries sort first, then the lowest id: a user who owns library 9 and has rights to 3 gets
  // 9.
  auto lib = db->o()->ReadQueryH(u"select libraryid,name from library where libraryid in " + mine +
                                 u" order by (ownerid<=>" + u + u") desc,libraryid limit 1");
  if (lib->o()->GetRowCount() > 0) {
    r.LibraryID = lib->o()->GetValues(0, 0).AsInt64();
    const Variant name = lib->o()->GetValues(1, 0);
    r.Name = name.IsNull() ? UnicodeString() : name.AsString();
  }
  // The join drops grants whose book row is gone, and a null hidden flag counts as visible.
  r.GrantedBookIDs = IDsOf(db,
                           u"select br.bookid from bookrights br join book b on b.bookid=br.bookid where "
                           u"br.userid=" +
                               u + u" and ifnull(b.hidden,0)=0 order by br.bookid");
  r.BookIDs = IDsOf(
      db,
      u"select distinct b.bookid from book b where ifnull(b.hidden,0)=0 and (b.bookid in (select bookid from "
      u"librarybook where libraryid in " +
          mine + u") or b.bookid in (select bookid from bookrights where userid=" + u +
          u")) order by b.bookid");
  return r;
}

void RecordVenueShowLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID, Int64 djUserID,
                            Int64 showBookID, const std::vector<Int64>& bookIDs) {
  if (venueID < 1) return;
  libraryID = std::max<Int64>(0, libraryID);
  djUserID = std::max<Int64>(0, djUserID);
  showBookID = std::max<Int64>(0, showBookID);
  UnicodeString books = IDList(bookIDs);
  // Cuts at a comma so that no id is stored in part, since a shortened id would name another book.
  // The search window is one unit longer than the limit: a comma at index 4000 means the first
  // 4000 units end in a whole id, and all of them are kept.
  if (books.size() > BooksTextLimit) {
    const size_t cut = UnicodeStringView(books).substr(0, BooksTextLimit + 1).rfind(u',');
    books.resize(cut == UnicodeString::npos ? 0 : cut);
  }
  MasterDB(tarn)->o()->WriteQuery(
      u"replace into venueshowlibrary (venueid,libraryid,djuserid,bookid,books,started) values (" +
      I(venueID) + u"," + I(libraryID) + u"," + I(djUserID) + u"," + I(showBookID) + u"," +
      gvs(Variant(books)) + u"," + DateText(tarn->LocalNow()) + u")");
  Log(u"zpLibrary: venue " + I(venueID) + u" now searches books " + books + u" (library " + I(libraryID) +
      u", DJ " + I(djUserID) + u", show book " + I(showBookID) + u")");
}

// Builds one values tuple in the column order venueid, bookid, ownerid, djuserid, openuntil, which
// both inserting callers must list alike. Date values count in days, so 90 minutes adds 90 / 1440
// = 0.0625. Anything under a minute is raised to one.
UnicodeString ShowBookRow(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                          const TShowBook& book) {
  if (minutes < 1) minutes = 1;
  return u"(" + I(venueID) + u"," + I(book.BookID) + u"," + I(std::max<Int64>(0, book.OwnerID)) + u"," +
         I(djUserID) + u"," + DateText(tarn->LocalNow() + minutes / 1440) + u")";
}

// Replaces the venue's whole set. A list without a positive book id just clears it, and
// VenueSearchBookIDs then turns to the saved library list.
void RecordVenueShowBooks(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                          const std::vector<TShowBook>& books) {
  if (venueID < 1) return;
  djUserID = std::max<Int64>(0, djUserID);
  UnicodeString rows, pairs;
  for (const auto& b : books) {
    if (b.BookID <= 0) continue;
    rows += (rows.empty() ? u"" : u",") + ShowBookRow(tarn, venueID, djUserID, minutes, b);
    pairs += (pairs.empty() ? u"" : u",") + I(b.BookID) + u"/" + I(b.OwnerID);
  }
  TDBHolder h = MasterDB(tarn);
  Tkvnxdb* db = h->o();
  // One transaction: a failure between the delete and the insert must not leave the venue without its
  // show books (its search would fall back to the home books without a word).
  db->Transact([&] {
    db->WriteQuery(u"delete from venueshowbook where venueid=" + I(venueID));
    if (!rows.empty())
      db->WriteQuery(u"insert ignore into venueshowbook (venueid,bookid,ownerid,djuserid,openuntil) values " +
                     rows);
  });
  Log(u"zpLibrary: venue " + I(venueID) + u" show books (book/owner) " + pairs + u" for " +
      FloatToStr(minutes) + u" min");
}

// Leaves the venue's other rows in place. Since one open row is enough for VenueSearchBookIDs to
// take them all, adding a book also brings expired show books back into the search.
void AddVenueShowBook(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                      const TShowBook& book) {
  if (venueID < 1 || book.BookID < 1) return;
  MasterDB(tarn)->o()->WriteQuery(
      u"replace into venueshowbook (venueid,bookid,ownerid,djuserid,openuntil) values " +
      ShowBookRow(tarn, venueID, std::max<Int64>(0, djUserID), minutes, book));
}

// Removing the venue's last row makes VenueSearchBookIDs fall back to the saved library list, and
// then to the home books.
void RemoveVenueShowBook(TzpTarnBase* tarn, Int64 venueID, Int64 bookID) {
  if (venueID < 1 || bookID < 1) return;
  MasterDB(tarn)->o()->WriteQuery(u"delete from venueshowbook where venueid=" + I(venueID) + u" and bookid=" +
                                  I(bookID));
}

// Closes the show without deleting rows, so books with owner 0 stay in the search. The open test
// is a strict "later than now", so a row set to now is already closed; rows that ended earlier
// keep their time.
void EndVenueShow(TzpTarnBase* tarn, Int64 venueID) {
  if (venueID < 1) return;
  const UnicodeString now = DateText(tarn->LocalNow());
  MasterDB(tarn)->o()->WriteQuery(u"update venueshowbook set openuntil=" + now + u" where venueid=" +
                                  I(venueID) + u" and openuntil>" + now);
}

// Removes the library with its book links, rights and venue links; the books themselves stay.
void DeleteLibrary(TzpTarnBase* tarn, Int64 libraryID) {
  TDBHolder h = MasterDB(tarn);
  Tkvnxdb* db = h->o();
  const UnicodeString id = I(libraryID);
  // One transaction: a failure in the middle must not leave a half-deleted library.
  db->Transact([&] {
    db->WriteQuery(u"delete from librarybook where libraryid=" + id);
    db->WriteQuery(u"delete from libraryrights where libraryid=" + id);
    db->WriteQuery(u"delete from venuelibrary where libraryid=" + id);
    // The row is kept with library 0 because its book list is still what VenueSearchBookIDs reads
    // for a venue without show books.
    db->WriteQuery(u"update venueshowlibrary set libraryid=0 where libraryid=" + id);
    db->WriteQuery(u"delete from library where libraryid=" + id);
  });
}

}  // namespace zp
