/*
 * Lists the song books that concern this computer and carries out changes to them. StationBooks
 * collects ids from the station, the song sources and the session's library, then fills the rows
 * with separate queries; when the one for owner names or for counts fails, it is logged and the
 * list still comes back. Rename, merge and hide pass through CheckBookChange before they write,
 * and notify the change listeners at the end. No book row is deleted here: merge and hide set its
 * hidden flag.
 */
#include "show/station/station_books.h"

#include <map>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "library/sources/song_sources.h"
#include "data/backend/library_model.h"
#include "show/station/station_library.h"
#include "show/station/station_sources.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return gvs(Variant(v));
}

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// Builds the inside of an SQL "in (...)": 4 and 7 give "4,7". An empty list gives empty text,
// which is not valid there, so callers check for that first.
UnicodeString InList(const std::vector<Int64>& ids) {
  UnicodeString r;
  for (Int64 id : ids) r += (r.empty() ? u"" : u",") + I(id);
  return r;
}

// The pointer goes into the vector and is valid only until the vector grows or is reordered.
// StationBooks calls this after the last row is added and before the sort.
TStationBook* RowOf(std::vector<TStationBook>& books, Int64 id) {
  for (TStationBook& b : books)
    if (b.BookID == id) return &b;
  return nullptr;
}

}  // namespace

TDBHolder BookDB() {
  return NeedTarn()->NeedDBH(nrBookBuilding, 20);
}

LongInt BookRank(const TStationBook& book) {
  return book.SourceID == 0 ? 0 : book.SourceID > 0 ? 1 : 2;
}

std::vector<TStationBook> StationBooks() {
  NeedReady();
  std::vector<Int64> ids;
  // This computer's karaoke folder feeds the station's book: made for the DJ when there is none yet.
  try {
    // Runs before StationBookID is read below, so a book made here is already in this list. A
    // failure costs only that book.
    StationKaraokeFolderBook();
  } catch (const std::exception& e) {
    StationLog(u"no book for the karaoke folder: " + ExceptionMessage(e));
  }
  // AddBookID drops ids below 1 and repeats, so a book that is both a source's and in the library
  // is queried once.
  AddBookID(ids, StationBookID());
  const std::vector<TSongSource> sources = SongSources();
  for (const TSongSource& s : sources) AddBookID(ids, s.bookid);
  for (Int64 id : KJSess.LibraryBookIDs()) AddBookID(ids, id);
  std::vector<TStationBook> books;
  if (ids.empty()) return books;
  const UnicodeString in = InList(ids);
  TDBHolder db = BookDB();

  TRowSetHolder rows =
      db->o()->ReadQueryH(u"select bookid, name, hidden from book where bookid in (" + in + u")");
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) {
    TStationBook b;
    b.BookID = rows->o()->GetValuesByFieldName_Int(u"bookid", y);
    b.Name = Trim(rows->o()->GetValuesByFieldName_Str(u"name", y));
    // Tested before the sources, so a book that also belongs to a song source still counts as the
    // karaoke folder's.
    if (b.BookID == StationBookID()) {
      b.SourceID = 0;
      b.Folder = APGet(u"karaoke_path", UnicodeString());
      b.FolderOnline = !Trim(b.Folder).empty() && DirectoryExists(Trim(b.Folder));
    } else {
      for (const TSongSource& s : sources)
        if (s.bookid == b.BookID) {
          b.SourceID = s.id;
          b.Folder = s.root;
          b.FolderOnline = s.online;
          b.Removable = s.removable;
          break;
        }
    }
    // A hidden book stays listed only while its songs are on this computer.
    if (rows->o()->GetValuesByFieldName_Int(u"hidden", y) == 1 && b.SourceID < 0) continue;
    if (b.Name.empty()) b.Name = u"Book " + IntToStr(b.BookID);
    books.push_back(std::move(b));
  }

  std::vector<Int64> owners;
  TRowSetHolder rights = db->o()->ReadQueryH(u"select bookid, userid from bookrights where bookid in (" + in +
                                             u") order by bookrightsid");
  for (Int64 y = 0; y < rights->o()->GetRowCount(); ++y) {
    TStationBook* b = RowOf(books, rights->o()->GetValuesByFieldName_Int(u"bookid", y));
    // The rows come in bookrightsid order and the first user id above 0 stays, so later rights
    // holders do not replace the owner.
    if (!b || b->OwnerID > 0) continue;
    b->OwnerID = rights->o()->GetValuesByFieldName_Int(u"userid", y);
    AddBookID(owners, b->OwnerID);
  }
  if (!owners.empty()) {
    // The names come over a different connection than the books. If it fails, OwnerName stays
    // empty and the rows are still usable.
    try {
      TRowSetHolder names =
          NeedTarn()
              ->NeedDBH(nrLiveShow, 0)
              ->o()
              ->ReadQueryH(u"select userid, coalesce(nickname, '') as nickname from user where userid in (" +
                           InList(owners) + u")");
      for (Int64 y = 0; y < names->o()->GetRowCount(); ++y) {
        const Int64 user = names->o()->GetValuesByFieldName_Int(u"userid", y);
        const UnicodeString nick = Trim(names->o()->GetValuesByFieldName_Str(u"nickname", y));
        for (TStationBook& b : books)
          if (b.OwnerID == user) b.OwnerName = nick;
      }
    } catch (const std::exception& e) {
      StationLog(u"book owners' names: " + ExceptionMessage(e));
    }
  }

  try {
    TRowSetHolder files = db->o()->ReadQueryH(
        u"select bookid, count(*) as files, sum(impid > 0) as matched, sum(impid < 0) as waiting, sum(impid "
        u"= 0) "
        u"as unmatched from raw_book_file where bookid in (" +
        in + u") group by bookid");
    // Zeroed only once the query has succeeded, because a book without files returns no row. A
    // failed query leaves -1, which tells unknown from none.
    for (TStationBook& b : books) b.Files = b.Matched = b.Waiting = b.Unmatched = 0;
    for (Int64 y = 0; y < files->o()->GetRowCount(); ++y)
      if (TStationBook* b = RowOf(books, files->o()->GetValuesByFieldName_Int(u"bookid", y))) {
        // The sign of impid sorts the files: values 5, 9, 0 and -2 give 4 files, 2 matched, 1
        // unmatched and 1 waiting.
        b->Files = files->o()->GetValuesByFieldName_Int(u"files", y);
        b->Matched = files->o()->GetValuesByFieldName_Int(u"matched", y);
        b->Waiting = files->o()->GetValuesByFieldName_Int(u"waiting", y);
        b->Unmatched = files->o()->GetValuesByFieldName_Int(u"unmatched", y);
      }
  } catch (const std::exception& e) {
    StationLog(u"books' counts: " + ExceptionMessage(e));
  }
  try {
    TRowSetHolder songs = db->o()->ReadQueryH(
        u"select bookid, count(*) as songs from booksong where bookid in (" + in + u") group by bookid");
    for (TStationBook& b : books) b.Songs = 0;
    for (Int64 y = 0; y < songs->o()->GetRowCount(); ++y)
      if (TStationBook* b = RowOf(books, songs->o()->GetValuesByFieldName_Int(u"bookid", y)))
        b->Songs = songs->o()->GetValuesByFieldName_Int(u"songs", y);
  } catch (const std::exception& e) {
    StationLog(u"books' counts: " + ExceptionMessage(e));
  }

  // Stable: insertion sort by rank, then by name ignoring case.
  for (size_t i = 1; i < books.size(); ++i) {
    TStationBook b = std::move(books[i]);
    size_t j = i;
    // True when a must come after b. Equal rank and name give false, which keeps their order and
    // makes the sort stable. Source books "b" and "A" with the station's "z" end up as z, A, b.
    auto before = [&](const TStationBook& a) {
      const LongInt ra = BookRank(a), rb = BookRank(b);
      return ra > rb || (ra == rb && CompareText(a.Name, b.Name) > 0);
    };
    while (j > 0 && before(books[j - 1])) {
      books[j] = std::move(books[j - 1]);
      --j;
    }
    books[j] = std::move(b);
  }
  return books;
}

bool StationBookCanChange(const TStationBook& book, UnicodeString& why) {
  why.clear();
  // A shared book has no owner to ask, so having its folder here decides, even when nobody is
  // signed in.
  if (book.OwnerID <= 0) {
    if (book.SourceID >= 0) return true;
    why = u"This book is shared, and its songs are on another computer. Change it there.";
    return false;
  }
  if (StationSignedInAs(book.OwnerID)) return true;
  if (StationSignedIn())
    why = u"This is " + (book.OwnerName.empty() ? UnicodeString(u"another DJ") : book.OwnerName) +
          u"'s book. Only they can change it.";
  else
    why = u"Sign in to change your books.";
  return false;
}

TStationBook BookForCheck(Int64 bookID) {
  TStationBook b;
  b.BookID = bookID;
  // The owner is read from the back end again, so a list that was loaded earlier does not decide
  // who may change the book.
  b.OwnerID = BookOwnerID(NeedTarn(), bookID);
  if (b.OwnerID > 0) b.OwnerName = UserNickname(b.OwnerID);
  TSongSource s;
  if (bookID == StationBookID())
    b.SourceID = 0;
  else if (SongSourceByBookID(bookID, s))
    b.SourceID = s.id;
  else
    b.SourceID = -1;
  return b;
}

// Throws the reason as EStation, so callers must run it before their first write.
void CheckBookChange(Int64 bookID) {
  UnicodeString why;
  if (!StationBookCanChange(BookForCheck(bookID), why)) throw EStation(why);
}

void StationRenameBook(Int64 bookID, const UnicodeString& name) {
  NeedReady();
  const UnicodeString n = Trim(name);
  if (n.empty()) throw EStation(u"Give the book a name.");
  if (n.size() > 100) throw EStation(u"That name is too long. Keep it under 100 letters.");
  CheckBookChange(bookID);
  BookDB()->o()->WriteQuery(u"update book set name=" + gvs(Variant(n)) + u" where bookid=" + I(bookID));
  // s is a copy, so the new name reaches the stored source only through UpdateSongSource.
  for (TSongSource s : SongSources()) {
    if (s.bookid != bookID) continue;
    s.name = n;
    UpdateSongSource(s);
    // An offline source's folder cannot be reached, so only its stored record gets the new name.
    if (!s.online) continue;
    try {
      WriteSongSourceMarker(s.root, s.bookid, s.ownerid, s.owner, s.name);
    } catch (const std::exception& e) {
      StationLog(u"the marker of " + Quoted(s.root) + u" was not renamed: " + ExceptionMessage(e));
    }
  }
  if (bookID == StationBookID()) APPut(u"station_book_name", n);
  StationLog(u"book " + IntToStr(bookID) + u" renamed " + Quoted(n));
  StationNotifyChanged();
}

void StationMergeBook(Int64 fromBook, Int64 toBook) {
  NeedReady();
  if (fromBook < 1 || toBook < 1 || fromBook == toBook)
    throw EStation(u"Pick another book to move the songs into.");
  // Both books are checked, since the merge hides one and adds songs to the other.
  CheckBookChange(fromBook);
  CheckBookChange(toBook);
  TzpTarn* t = NeedTarn();
  bool found = false;
  // Checked before anything is written, so a target that no longer exists stops the merge with
  // nothing moved.
  const UnicodeString name = Trim(t->StationBookName(toBook, found));
  if (!found) throw EStation(u"That book is not in the cloud any more.");
  const Int64 owner = BookOwnerID(t, toBook);
  const UnicodeString ownerName = owner > 0 ? UserNickname(owner) : UnicodeString();
  StationLog(u"merging book " + IntToStr(fromBook) + u" into " + IntToStr(toBook) + u" " + Quoted(name));
  const UnicodeString from = I(fromBook), to = I(toBook);
  {
    TDBHolder db = BookDB();
    // Copies the songs and leaves the source's rows in place. Merging 12 into 7 writes shard 7 and
    // bookid 7; "ignore" skips rows that would break a unique key, such as a song the target
    // already has.
    db->o()->WriteQuery(
        u"insert ignore into booksong (chdate, dtf, shard, bookid, songid, discovered, human) select chdate, "
        u"dtf, " +
        to + u", " + to + u", songid, discovered, human from booksong where bookid=" + from);
    TRowSetHolder libs = db->o()->ReadQueryH(u"select libraryid from librarybook where bookid=" + from);
    // Libraries that hold the source book get the target too, so their users keep access to the
    // moved songs.
    for (Int64 lib : ColumnIDs(libs, u"libraryid")) AddBookToLibrary(t, lib, toBook);
    // With "ignore", a row that would collide with one of the target's stays under the old book
    // instead of ending the merge with an error.
    db->o()->WriteQuery(u"update ignore filings set bookid=" + to + u" where bookid=" + from);
    db->o()->WriteQuery(u"update ignore raw_book_file set bookid=" + to + u", shard=" + to +
                        u" where bookid=" + from);
    // Comes last of the writes: if an earlier one throws, the source book is not hidden.
    db->o()->WriteQuery(u"update book set hidden=1 where bookid=" + from);
  }
  RepointFoldersHere(fromBook, toBook, name, owner, ownerName);
  StationLog(u"book " + IntToStr(fromBook) + u" merged into " + IntToStr(toBook) + u" and hidden");
  StationLoadLibrary();
  // A successful load has already notified the listeners; this call also covers a failed load,
  // which only logs.
  StationNotifyChanged();
}

void StationHideBook(Int64 bookID) {
  NeedReady();
  // The station's book would stay in the list even when hidden, since StationBooks drops hidden
  // books only when they have no folder here.
  if (bookID == StationBookID())
    throw EStation(u"This computer's karaoke folder needs a book. Move its songs into another book instead.");
  CheckBookChange(bookID);
  // Sets only the flag, so the book's songs, files and rights stay in the back end.
  BookDB()->o()->WriteQuery(u"update book set hidden=1 where bookid=" + I(bookID));
  StationLog(u"book " + IntToStr(bookID) + u" hidden (deleted in the Library tab; nothing removed)");
  StationLoadLibrary();
  StationNotifyChanged();
}

}  // namespace zp
