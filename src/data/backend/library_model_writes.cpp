// The library model's writes: libraries and source books, memberships, rights and venue links, and the
// lookups of owners, users and a venue's library.
#include <cstdio>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "data/backend/library_model.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}
UnicodeString DateText(TDateTime d) {
  return gss(varDate, Variant::FromDate(d));
}

// Adds the pair once: nothing when either id is below 1 or the pair exists; a pair that appears between
// the count and the insert is left to the unique key.
void AddPairOnce(TzpTarnBase* tarn, const UnicodeString& table, const UnicodeString& idColumn,
                 const UnicodeString& sequence, const UnicodeString& first, Int64 a,
                 const UnicodeString& second, Int64 b) {
  if (a < 1 || b < 1) return;
  // db is borrowed from h, so h has to stay alive until the last use of db.
  TDBHolder h = MasterDB(tarn);
  Tkvnxdb* db = h->o();
  // Table and column names go into the SQL as they are; the callers in this unit pass literals,
  // and only the two ids vary.
  if (db->FunctionQuery(u"select count(*) from " + table + u" where " + first + u"=" + I(a) + u" and " +
                            second + u"=" + I(b),
                        Int64{0}) > 0)
    return;
  // The id is drawn after the count, so adding a pair that already exists uses up no number of the
  // sequence.
  const Int64 id = db->GetNextID(sequence, 1);
  db->WriteQuery(u"insert ignore into " + table + u" (" + idColumn + u"," + first + u"," + second +
                 u") values (" + I(id) + u"," + I(a) + u"," + I(b) + u")");
}

// A number with 8 decimals, as the book's dtf column keeps it.
UnicodeString Fixed8(double v) {
  // Eight decimals of a day are steps of just under a millisecond: 45000.5 becomes
  // "45000.50000000".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", v);
  return UTF8ToString(buf);
}

}  // namespace

// A missing show row and one holding library 0 are treated alike: both fall through to the home
// library, which is again 0 when the venue has no link.
Int64 VenueLibraryID(TzpTarnBase* tarn, Int64 venueID) {
  if (venueID < 1) return 0;
  const Int64 show = MasterDB(tarn)->o()->FunctionQuery(
      u"select libraryid from venueshowlibrary where venueid=" + I(venueID), Int64{0});
  return show > 0 ? show : VenueHomeLibraryID(tarn, venueID);
}

// Ownership is not stored in the book but follows from the order of the rights: a further
// GrantBook leaves the owner as it is, while revoking the earliest right makes the user of the
// next one the owner.
Int64 BookOwnerID(TzpTarnBase* tarn, Int64 bookID) {
  if (bookID < 1) return 0;
  return MasterDB(tarn)->o()->FunctionQuery(
      u"select userid from bookrights where bookid=" + I(bookID) + u" order by bookrightsid limit 1",
      Int64{0});
}

Int64 CreateLibrary(TzpTarnBase* tarn, const UnicodeString& name, Int64 ownerID) {
  TDBHolder h = MasterDB(tarn);
  Tkvnxdb* db = h->o();
  // The id comes from the sequence before the insert, because the row is written with it and the
  // caller needs it to add books and links.
  const Int64 id = db->GetNextID(u"libraryid", 1);
  // An owner id below 1 is stored as NULL, not 0. MakeDJLibraries tests "ownerid is not null" to
  // find owned libraries, so a stored 0 would pass as an owner there.
  db->WriteQuery(u"insert into library (libraryid,name,islive,ownerid,created) values (" + I(id) + u"," +
                 gvs(Variant(Trim(name))) + u",0," + (ownerID < 1 ? UnicodeString(u"NULL") : I(ownerID)) +
                 u"," + DateText(tarn->LocalNow()) + u")");
  return id;
}

void RenameLibrary(TzpTarnBase* tarn, Int64 libraryID, const UnicodeString& name) {
  MasterDB(tarn)->o()->WriteQuery(u"update library set name=" + gvs(Variant(Trim(name))) +
                                  u" where libraryid=" + I(libraryID));
}

void AddBookToLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 bookID) {
  AddPairOnce(tarn, u"librarybook", u"librarybookid", u"librarybookid", u"libraryid", libraryID, u"bookid",
              bookID);
}

// Only the membership row goes; the book itself and its rights stay. Removing a pair that does not
// exist changes nothing.
void RemoveBookFromLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 bookID) {
  MasterDB(tarn)->o()->WriteQuery(u"delete from librarybook where libraryid=" + I(libraryID) +
                                  u" and bookid=" + I(bookID));
}

void GrantLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 userID) {
  AddPairOnce(tarn, u"libraryrights", u"libraryrightsid", u"libraryrightsid", u"libraryid", libraryID,
              u"userid", userID);
}

// This takes away the row in libraryrights only; the ownerid in the library row is separate and
// stays.
void RevokeLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 userID) {
  MasterDB(tarn)->o()->WriteQuery(u"delete from libraryrights where libraryid=" + I(libraryID) +
                                  u" and userid=" + I(userID));
}

void GrantBook(TzpTarnBase* tarn, Int64 bookID, Int64 userID) {
  AddPairOnce(tarn, u"bookrights", u"bookrightsid", u"bookrightsid", u"bookid", bookID, u"userid", userID);
}

void RevokeBook(TzpTarnBase* tarn, Int64 bookID, Int64 userID) {
  MasterDB(tarn)->o()->WriteQuery(u"delete from bookrights where bookid=" + I(bookID) + u" and userid=" +
                                  I(userID));
}

// The venue's lowest link id decides its home library, so linking a further library normally
// leaves the home as it was.
void LinkVenueToLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID) {
  AddPairOnce(tarn, u"venuelibrary", u"venuelibraryid", u"venuelibraryid", u"venueid", venueID, u"libraryid",
              libraryID);
}

// Removing the link with the lowest id moves the venue's home to the library of its next link, or
// leaves it without one.
void UnlinkVenueFromLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID) {
  MasterDB(tarn)->o()->WriteQuery(u"delete from venuelibrary where venueid=" + I(venueID) +
                                  u" and libraryid=" + I(libraryID));
}

Int64 CreateSourceBook(TzpTarnBase* tarn, const UnicodeString& name, Int64 ownerID, Int64 venueID) {
  const UnicodeString trimmed = Trim(name);
  // The clock is read once, so that chdate and dtf describe the same moment even around midnight.
  const TDateTime now = tarn->LocalNow();
  Int64 id;
  {
    // The handle is given back at the end of this block, before the helpers below take their own.
    TDBHolder h = MasterDB(tarn);
    Tkvnxdb* db = h->o();
    id = db->GetNextID(u"bookid", 1);
    // The cast cuts the time of day from chdate while dtf keeps it: 45000.75 is written as day
    // 45000 and as "45000.75000000". The new id fills both shard and bookid.
    db->WriteQuery(
        u"insert into book (chdate,dtf,shard,bookid,name,reputation,weight,hidden,importtype,importcode) "
        u"values (" +
        gss(varDate, Variant::FromDate(static_cast<double>(static_cast<Int64>(now)))) + u"," + Fixed8(now) +
        u"," + I(id) + u"," + I(id) + u"," + gvs(Variant(trimmed)) + u",1,4,0,0,'0')");
  }
  // The owner wins over the venue: with both ids given, the book is granted to the user and the
  // venue's libraries are not touched. With neither, the book is made without a right or a
  // library.
  if (ownerID > 0) {
    GrantBook(tarn, id, ownerID);
  } else if (venueID > 0) {
    Int64 home = VenueHomeLibraryID(tarn, venueID);
    if (home == 0) {
      UnicodeString venueName = Trim(MasterDB(tarn)->o()->FunctionQuery(
          u"select name from venue where venueid=" + I(venueID), UnicodeString()));
      if (venueName.empty()) venueName = u"Venue " + I(venueID);
      // The new library has no owner and is linked at once, so the next source book of this venue
      // finds it as the home library and joins it.
      home = CreateLibrary(tarn, venueName, 0);
      LinkVenueToLibrary(tarn, venueID, home);
    }
    AddBookToLibrary(tarn, home, id);
  }
  Log(u"zpLibrary: song source book " + I(id) + u" \"" + trimmed + u"\" made, owner " + I(ownerID) +
      u", venue " + I(venueID));
  return id;
}

Int64 FindUserID(TzpTarnBase* tarn, const UnicodeString& text) {
  const UnicodeString t = Trim(text);
  // Without this return a blank text would match users whose nickname or e-mail is stored empty.
  if (t.empty()) return 0;
  // One user's nickname may equal another's e-mail; min settles such a tie on the lowest id.
  return MasterDB(tarn)->o()->FunctionQuery(
      u"select min(userid) from user where nickname=" + gvs(Variant(t)) + u" or email=" + gvs(Variant(t)),
      Int64{0});
}

}  // namespace zp
