/*
 * Keeps the signed-in user's library in memory and works out which books count tonight, for a
 * search or for a venue. StationLoadLibrary fetches without the lock, then stores the result and
 * copies its ids into KJSess under it. Readers go through LoadedLibrary, which refuses a library
 * that belongs to another user. The owner of the station's book is cached under the same mutex.
 */
#include "show/station/station_library.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "library/sources/song_sources.h"
#include "show/station/station.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

// Guards the loaded library and the house-owner cache; never held while the back end is asked.
std::mutex GLibraryLock;
TUserLibrary GLibrary;
// The user GLibrary was loaded for; 0 means that nothing is loaded.
Int64 GLibraryUser = 0;
// GHouseOwnerBook is the key of this cache. Its 0 matches no book, since StationHouseOwner looks
// up only ids from 1.
Int64 GHouseOwnerBook = 0, GHouseOwner = 0;
UnicodeString GHouseOwnerName;

}  // namespace

void StationLoadLibrary() {
  const Int64 user = KJSess.UserID();
  if (user <= 0) {
    ClearLibrary();
    return;
  }
  TUserLibrary lib;
  try {
    lib = UserLibrary(NeedTarn(), user);
  } catch (const std::exception& e) {
    StationLog(u"the library of user #" + IntToStr(user) + u" could not be loaded: " + ExceptionMessage(e));
    // The stored library stays as it was, so a failed reload for the same user does not empty it.
    return;
  }
  {
    std::lock_guard g(GLibraryLock);
    // A sign-out or another sign-in during the load leaves nothing of this user's behind.
    if (KJSess.UserID() != user) return;
    GLibrary = lib;
    GLibraryUser = user;
    // Set under the lock together with GLibrary, so a ClearLibrary on another thread cannot fall
    // between the two.
    KJSess.SetLibraryBookIDs(lib.BookIDs);
    KJSess.SetLibraryID(lib.LibraryID);
  }
  StationLog(StationUserText() + u" -- " + StationLibraryText() + u", books " + IDList(lib.BookIDs));
  StationNotifyChanged();
}

void StationLoadLibraryInBackground() {
  TAnonymousFunctionCommand* c = InlineProc(TProc([] { StationLoadLibrary(); }), false);
  c->SetFireForget(true);
  c->Start();
}

void ClearLibrary() {
  std::lock_guard g(GLibraryLock);
  GLibraryUser = 0;
  GLibrary = TUserLibrary();
  KJSess.SetLibraryID(0);
  KJSess.SetLibraryBookIDs({});
}

bool LoadedLibrary(TUserLibrary& lib) {
  std::lock_guard g(GLibraryLock);
  // Right after a switch of user the old library may still be stored; comparing the ids keeps it
  // from being shown as the new user's.
  if (GLibraryUser <= 0 || GLibraryUser != KJSess.UserID()) return false;
  lib = GLibrary;
  return true;
}

// Loads on the calling thread and therefore blocks. A failed load only logs, so callers still have
// to test LoadedLibrary.
void EnsureLibrary() {
  TUserLibrary lib;
  if (StationSignedIn() && !LoadedLibrary(lib)) StationLoadLibrary();
}

UnicodeString BooksText(Int64 n) {
  return n == 1 ? UnicodeString(u"1 book") : IntToStr(n) + u" books";
}

UnicodeString StationLibraryText() {
  TUserLibrary lib;
  if (!LoadedLibrary(lib)) return {};
  const Int64 n = static_cast<Int64>(lib.BookIDs.size());
  // Without a library record, three books give "Your library: 3 books of your own" and none gives
  // empty text. An unnamed library 12 with one book reads "Your library: library #12 (1 book)".
  if (lib.LibraryID <= 0) return n > 0 ? u"Your library: " + BooksText(n) + u" of your own" : UnicodeString();
  const UnicodeString name = Trim(lib.Name);
  return u"Your library: " + (name.empty() ? u"library #" + IntToStr(lib.LibraryID) : name) + u" (" +
         BooksText(n) + u")";
}

void AddBookID(std::vector<Int64>& ids, Int64 id) {
  if (id < 1 || std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  ids.push_back(id);
}

std::vector<Int64> TonightBookIDs() {
  std::vector<Int64> ids;
  AddBookID(ids, StationBookID());
  const Int64 user = KJSess.UserID();
  for (const TSongSource& s : SongSources())
    if (SongSourceUsable(s.id, user)) AddBookID(ids, s.bookid);
  return ids;
}

std::vector<Int64> StationSearchBookIDs() {
  std::vector<Int64> more = KJSess.LibraryBookIDs();
  // The venue's books stand in only when the session has no library books. If reading them fails,
  // the search keeps tonight's books.
  if (more.empty() && KJSess.VenueID() > 0) {
    try {
      more = VenueHomeBookIDs(NeedTarn(), KJSess.VenueID());
    } catch (const std::exception& e) {
      StationLog(u"the venue's books could not be read for the search: " + ExceptionMessage(e));
      more.clear();
    }
  }
  // Tonight's books come first, and AddBookID skips those already there.
  std::vector<Int64> ids = TonightBookIDs();
  for (Int64 id : more) AddBookID(ids, id);
  return ids;
}

Int64 StationHouseOwner(UnicodeString& name) {
  name.clear();
  const Int64 book = StationBookID();
  if (book < 1) return 0;
  {
    std::lock_guard g(GLibraryLock);
    if (GHouseOwnerBook == book) {
      name = GHouseOwnerName;
      return GHouseOwner;
    }
  }
  // Read without the lock, so two threads may both ask and the later one's answer stays. If this
  // throws, nothing is cached and the next call tries again.
  const Int64 owner = BookOwnerID(NeedTarn(), book);
  const UnicodeString nick = owner > 0 ? UserNickname(owner) : UnicodeString();
  std::lock_guard g(GLibraryLock);
  GHouseOwnerBook = book;
  GHouseOwner = owner;
  GHouseOwnerName = nick;
  name = nick;
  return owner;
}

void ForgetStationLibrary() {
  // ClearLibrary takes GLibraryLock itself, so it has to return before the lock is taken below;
  // otherwise the thread would deadlock.
  ClearLibrary();
  std::lock_guard g(GLibraryLock);
  GHouseOwnerBook = GHouseOwner = 0;
  GHouseOwnerName.clear();
}

std::vector<TShowBook> StationTonightBooks() {
  std::vector<TShowBook> books;
  const Int64 book = StationBookID();
  if (book > 0) {
    Int64 owner = 0;
    try {
      UnicodeString name;
      owner = StationHouseOwner(name);
    } catch (const std::exception& e) {
      StationLog(u"the owner of book #" + IntToStr(book) + u" could not be read: " + ExceptionMessage(e));
      owner = 0;
    }
    // Added even when the owner could not be read, with owner 0.
    books.push_back({book, owner});
  }
  const Int64 user = KJSess.UserID();
  for (const TSongSource& s : SongSources()) {
    if (s.bookid <= 0 || !SongSourceUsable(s.id, user)) continue;
    // The first entry stays, so a source that feeds the station's book does not replace the owner
    // found above.
    if (std::any_of(books.begin(), books.end(), [&](const TShowBook& b) { return b.BookID == s.bookid; }))
      continue;
    books.push_back({s.bookid, s.ownerid});
  }
  return books;
}

// Takes the first granted book and returns it only if the back end still finds it, otherwise 0.
// The venue appears only in the log text.
Int64 OwnBookFor(Int64 venueID) {
  EnsureLibrary();
  TUserLibrary lib;
  if (!LoadedLibrary(lib) || lib.GrantedBookIDs.empty()) return 0;
  const Int64 id = lib.GrantedBookIDs.front();
  bool found = false;
  try {
    NeedTarn()->StationBookName(id, found);
  } catch (const std::exception& e) {
    StationLog(u"own book #" + IntToStr(id) + u" for " + VenueLabel(venueID) + u": " + ExceptionMessage(e));
    found = false;
  }
  return found ? id : 0;
}

}  // namespace zp
