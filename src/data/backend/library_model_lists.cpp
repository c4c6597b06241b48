// The library model's listings and its two one-time migrations: libraries for the venues that only have
// the older venue-to-book rows, and one library per book that a single DJ used.
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "data/backend/library_model.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// A null or empty cell becomes an empty string, so the callers need one test for a blank name,
// whether the column is blank or the left join found no venue row.
UnicodeString TextAt(TSERowSet* rs, Integer x, Int64 y) {
  const Variant v = rs->GetValues(x, y);
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}

}  // namespace

std::vector<Int64> ColumnIDs(const IPtr<IHolder<TSERowSet>>& rows, UnicodeStringView field) {
  std::vector<Int64> ids;
  if (!rows) return ids;
  TSERowSet* rs = rows->o();
  // An unknown field gives an index below 0. The loop then reads nulls and returns a 0 for each
  // row, not an empty list.
  const Integer x = rs->IndexOfField(field);
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const Variant v = x < 0 ? Variant::Null() : rs->GetValues(x, y);
    // Nulls are kept as 0 and not skipped, so element y of the result belongs to row y.
    ids.push_back(v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64());
  }
  return ids;
}

IPtr<IHolder<TSERowSet>> VenueLibraryNames(TzpTarnBase* tarn, const std::vector<Int64>& venueIDs) {
  UnicodeString ids = IDList(venueIDs);
  // An empty list would leave "in ()", which the SQL parser rejects; the 0 keeps the statement
  // valid.
  if (ids.empty()) ids = u"0";
  // nullif turns a show library id of 0 into null, so coalesce goes on to the venue's lowest link:
  // a show row with library 0 and a first link to library 7 gives the name of 7. The union brings
  // a venue found in both tables down to one row. A venue in neither table has no row at all, so
  // match the result by venueid and not by position in venueIDs.
  return MasterDB(tarn)->o()->ReadQueryH(
      u"select v.venueid,(select name from library where libraryid=coalesce(nullif((select libraryid from "
      u"venueshowlibrary where venueid=v.venueid),0),(select libraryid from venuelibrary where "
      u"venueid=v.venueid order by venuelibraryid limit 1))) as name from (select venueid from "
      u"venueshowlibrary "
      u"where venueid in (" +
      ids + u") union select venueid from venuelibrary where venueid in (" + ids +
      u")) v order by v.venueid");
}

IPtr<IHolder<TSERowSet>> ListLibraries(TzpTarnBase* tarn) {
  // The counts are subqueries, not joins, so a library without books, users or venues is still
  // listed, with 0. A library whose ownerid is null gets a null owner_nickname.
  return MasterDB(tarn)->o()->ReadQueryH(
      u"select l.libraryid,l.name,l.ownerid,(select nickname from user where userid=l.ownerid) as "
      u"owner_nickname,"
      u"(select count(*) from librarybook where libraryid=l.libraryid) as books,(select count(*) from "
      u"libraryrights where libraryid=l.libraryid) as users,(select count(*) from venuelibrary where "
      u"libraryid=l.libraryid) as venues from library l order by l.name");
}

IPtr<IHolder<TSERowSet>> ListLibraryBooks(TzpTarnBase* tarn, Int64 libraryID) {
  // The inner join leaves out a link whose book row is gone, so this list can be shorter than the
  // books count of ListLibraries, which counts the links alone.
  return MasterDB(tarn)->o()->ReadQueryH(
      u"select b.bookid,b.name from librarybook lb join book b on b.bookid=lb.bookid where lb.libraryid=" +
      I(libraryID) + u" order by b.name");
}

IPtr<IHolder<TSERowSet>> ListLibraryUsers(TzpTarnBase* tarn, Int64 libraryID) {
  return MasterDB(tarn)->o()->ReadQueryH(
      u"select u.userid,u.nickname from libraryrights r join user u on u.userid=r.userid where r.libraryid=" +
      I(libraryID) + u" order by u.nickname");
}

IPtr<IHolder<TSERowSet>> ListLibraryVenues(TzpTarnBase* tarn, Int64 libraryID) {
  const UnicodeString id = I(libraryID);
  // A venue that is both linked and has a show row for this library appears once through the
  // union. lastshow is null for a venue that is only linked. The left join keeps a venue without a
  // venue row, and a missing or blank name reads like "Venue 12".
  return MasterDB(tarn)->o()->ReadQueryH(
      u"select x.venueid,coalesce(nullif(v.name,''),concat('Venue ',x.venueid)) as name,(select started from "
      u"venueshowlibrary where venueid=x.venueid and libraryid=" +
      id + u") as lastshow from (select venueid from venuelibrary where libraryid=" + id +
      u" union select venueid from venueshowlibrary where libraryid=" + id +
      u") x left join venue v on v.venueid=x.venueid order by name");
}

// Takes the venues that have venuebook rows but no library link, and gives each a library without
// an owner, holding the same books. The link is the last write for a venue and is what removes it
// from the selection, so a later run passes over the venues already done.
Int64 MigrateVenueBooksToLibraries(TzpTarnBase* tarn) {
  IPtr<IHolder<TSERowSet>> venues = MasterDB(tarn)->o()->ReadQueryH(
      u"select distinct vb.venueid,v.name from venuebook vb left join venue v on v.venueid=vb.venueid where "
      u"vb.venueid not in (select venueid from venuelibrary) order by vb.venueid");
  Int64 made = 0;
  for (Int64 y = 0; y < venues->o()->GetRowCount(); ++y) {
    const Int64 venue = venues->o()->GetValues(0, y).AsInt64();
    UnicodeString name = Trim(TextAt(venues->o(), 1, y));
    if (name.empty()) name = u"Venue " + I(venue);
    const Int64 lib = CreateLibrary(tarn, name, 0);
    const std::vector<Int64> books =
        ColumnIDs(MasterDB(tarn)->o()->ReadQueryH(u"select distinct bookid from venuebook where venueid=" +
                                                  I(venue) + u" order by bookid"),
                  u"bookid");
    for (Int64 b : books) AddBookToLibrary(tarn, lib, b);
    LinkVenueToLibrary(tarn, venue, lib);
    Log(u"zpLibrary: library " + I(lib) + u" \"" + name + u"\" made for venue " + I(venue) + u" with books " +
        IDList(books));
    ++made;
  }
  return made;
}

// Works in two steps on two databases: first it learns from the live-show data which books had a
// single DJ, then it makes one library per eligible book on the master. A book without a single
// known DJ still gets a library, but with no owner and no book right.
Int64 MakeDJLibraries(TzpTarnBase* tarn) {
  std::vector<std::pair<Int64, Int64>> djOfBook;
  {
    // The block ends the life of this live-show handle before the work on the master begins; only
    // the plain id pairs are carried over.
    TDBHolder live = tarn->NeedDBH(nrLiveShow, 0);
    // Grouping leaves one row per book, and the having clause makes min(djuserid) that one DJ. A
    // book used twice by user 5 gives (book, 5); one used by users 5 and 9 gives no row and ends
    // up with DJ 0.
    auto rows = live->o()->ReadQueryH(
        u"select bookid,min(djuserid) as dj from venuestatus where bookid>0 and djuserid>0 group by bookid "
        u"having count(distinct djuserid)=1");
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      djOfBook.emplace_back(rows->o()->GetValues(0, y).AsInt64(), rows->o()->GetValues(1, y).AsInt64());
  }
  // A book is passed over once it is in a library that has an owner or that no venue is linked to.
  // The libraries made below fit one of these two cases, so a second run does not make them again.
  // Being only in ownerless venue libraries does not count. The ifnull calls matter: a null hidden
  // counts as visible, and a null name would otherwise fail the "not like" test and lose the book.
  IPtr<IHolder<TSERowSet>> books = MasterDB(tarn)->o()->ReadQueryH(
      u"select b.bookid,b.name from book b where ifnull(b.hidden,0)=0 and ifnull(b.name,'') not like "
      u"'%test%' and "
      u"b.bookid "
      u"not in (select lb.bookid from librarybook lb join library l on l.libraryid=lb.libraryid where "
      u"l.ownerid is not null or l.libraryid not in (select libraryid from venuelibrary)) order by b.bookid");
  Int64 made = 0;
  for (Int64 y = 0; y < books->o()->GetRowCount(); ++y) {
    const Int64 book = books->o()->GetValues(0, y).AsInt64();
    UnicodeString name = Trim(TextAt(books->o(), 1, y));
    if (name.empty()) name = u"Book " + I(book);
    Int64 dj = 0;
    for (const auto& [b, d] : djOfBook)
      if (b == book) dj = d;
    UnicodeString libName = name;
    // The test runs for each book, after the libraries of the earlier ones were written, so two
    // books of one name are told apart as well: the first becomes "Rock", the next "Rock (book
    // 17)".
    if (MasterDB(tarn)->o()->FunctionQuery(u"select count(*) from library where name=" + gvs(Variant(name)),
                                           Int64{0}) > 0)
      libName = name + u" (book " + I(book) + u")";
    const Int64 lib = CreateLibrary(tarn, libName, dj);
    AddBookToLibrary(tarn, lib, book);
    if (dj > 0) GrantBook(tarn, book, dj);
    Log(u"zpLibrary: DJ library " + I(lib) + u" \"" + libName + u"\" made with book " + I(book) +
        u", DJ user " + I(dj));
    ++made;
  }
  return made;
}

}  // namespace zp
