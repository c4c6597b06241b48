/*
 * Ties the song sources of this computer to their books on the back end and keeps the owner, the
 * libraries and the running show in agreement. The song-folder code calls in through the hooks set
 * by InstallSongSourceStationHooks. StationSourceArrived is the meeting point: it takes over the
 * server's owner and then adds the book to the DJ's open show or removes it, and
 * StationSetSourceOwner ends by calling it so that a change of owner reaches the show. Where a
 * book becomes the station's own, settings and session are changed together.
 */
#include "show/station/station_sources.h"

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "data/backend/library_model.h"
#include "show/station/station_library.h"
#include "show/station/station_shows.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// Skips a source that is not online, since its root may be out of reach. A failed write is logged
// and goes no further, so the change already stored on this computer stands.
void RewriteMarker(const TSongSource& s, const UnicodeString& what, const UnicodeString& failure) {
  if (!s.online) return;
  try {
    WriteSongSourceMarker(s.root, s.bookid, s.ownerid, s.owner, s.name);
  } catch (const std::exception& e) {
    StationLog(u"the marker of " + Quoted(what) + failure + ExceptionMessage(e));
  }
}

// The name of the signed-in DJ's own book of a source.
UnicodeString PersonalBookName(const UnicodeString& label) {
  // StationKaraokeFolderBook finds an earlier book by comparing this exact text, so another format
  // here would make it miss existing books and create new ones. Nickname Sam and label Disco give
  // "Sam's songs (Disco)"; without a nickname, user 12 gives "User 12's songs (Disco)".
  const UnicodeString nick = KJSess.UserNick();
  return (nick.empty() ? u"User " + IntToStr(KJSess.UserID()) : nick) + u"'s songs (" + label + u")";
}

}  // namespace

Int64 StationNewSourceBook(const UnicodeString& label, bool personal, Int64& ownerID,
                           UnicodeString& ownerName) {
  // A shared book leaves both outputs at these values: owner 0 means everyone who uses this
  // computer.
  ownerID = 0;
  ownerName.clear();
  NeedReady();
  UnicodeString name;
  if (personal) {
    if (!StationSignedIn()) throw EStation(u"Sign in first, so these songs can be yours.");
    ownerID = KJSess.UserID();
    ownerName = KJSess.UserNick();
    name = PersonalBookName(label);
  } else {
    name = label + u" songs";
  }
  const Int64 book = CreateSourceBook(NeedTarn(), name, ownerID, StationVenueID());
  StationLog(u"book " + IntToStr(book) + u" " + Quoted(name) + u" made for a song source");
  return book;
}

// The server's owner wins over the one stored here. Errors are logged rather than thrown, and
// listeners are notified even after one, but an unknown source returns at once without a notice.
void StationSourceArrived(LongInt sourceID) {
  TSongSource s;
  if (!FindSongSource(sourceID, s)) return;
  try {
    TzpTarn* t = NeedTarn();
    const Int64 owner = BookOwnerID(t, s.bookid);
    if (owner != s.ownerid) {
      UnicodeString name;
      if (owner > 0 && StationSignedInAs(owner))
        name = KJSess.UserNick();
      else if (owner > 0)
        name = UserNickname(owner);
      StationLog(Quoted(s.name) + u" (book " + IntToStr(s.bookid) + u") belongs to user #" + IntToStr(owner) +
                 u" on the server, not #" + IntToStr(s.ownerid) + u": this computer follows");
      SetSourceOwnerHere(sourceID, owner, name);
      // Read again because the new owner goes into the show's book entry below.
      FindSongSource(sourceID, s);
    }
    const Int64 venue = StationVenueID();
    if (venue > 0) {
      const TStationShow show = StationShowStatus();
      if (show.Open && show.Mine) {
        if (SongSourceUsable(sourceID, KJSess.UserID())) {
          // The book joins for the rest of the show: 0.0625 days left times 1440 is 90 minutes.
          // The floor of 1 covers a show in its last seconds, where rounding would give 0.
          const Int64 minutes = std::max<Int64>(1, Round((show.Until - StationNow()) * 1440));
          AddVenueShowBook(t, venue, KJSess.UserID(), static_cast<double>(minutes), {s.bookid, s.ownerid});
          StationLog(Quoted(s.name) + u" (book " + IntToStr(s.bookid) + u") joined the show at " +
                     VenueLabel(venue) + u" for " + IntToStr(minutes) + u" min");
        } else {
          // A source this DJ may not use is taken out, which matters when its owner has just
          // changed during the show.
          RemoveVenueShowBook(t, venue, s.bookid);
        }
      }
    }
  } catch (const std::exception& e) {
    StationLog(u"song source " + IntToStr(sourceID) + u" arrived, but the show was not told: " +
               ExceptionMessage(e));
  }
  StationNotifyChanged();
}

void StationSourceLeft(LongInt sourceID, Int64 bookID) {
  try {
    // A caller that knows the book passes it, so the book can be removed even if the source's
    // record can no longer be found; otherwise the record supplies it.
    if (bookID <= 0) {
      TSongSource s;
      if (FindSongSource(sourceID, s)) bookID = s.bookid;
    }
    const Int64 venue = StationVenueID();
    if (bookID > 0 && venue > 0) {
      RemoveVenueShowBook(NeedTarn(), venue, bookID);
      StationLog(u"book " + IntToStr(bookID) + u" (song source " + IntToStr(sourceID) +
                 u") left the search at " + VenueLabel(venue));
    }
  } catch (const std::exception& e) {
    StationLog(u"song source " + IntToStr(sourceID) + u" left, but the venue's search was not told: " +
               ExceptionMessage(e));
  }
  StationNotifyChanged();
}

void SetSourceOwnerHere(LongInt sourceID, Int64 ownerID, const UnicodeString& ownerName) {
  TSongSource s;
  if (!FindSongSource(sourceID, s)) return;
  s.ownerid = ownerID;
  s.owner = ownerName;
  UpdateSongSource(s);
  RewriteMarker(s, s.name, u" was not updated: ");
}

// Takes a shared source for the signed-in DJ, or gives the DJ's own source back to everyone. A
// source that is already in the wanted state returns without a change, and one owned by another DJ
// is refused. The back end is changed first and the local record last, so an error from the back
// end leaves the local owner as it was.
void StationSetSourceOwner(LongInt sourceID, bool mine) {
  TSongSource s;
  if (!FindSongSource(sourceID, s)) throw EStation(u"Those songs are not on this computer any more.");
  NeedReady();
  TzpTarn* t = NeedTarn();
  const UnicodeString first = s.owner.empty() ? UnicodeString(u"another DJ") : s.owner;
  const UnicodeString second = s.owner.empty() ? UnicodeString(u"that DJ") : s.owner;
  const Int64 user = KJSess.UserID();
  Int64 newOwner = 0;
  UnicodeString newName;
  if (mine) {
    if (!StationSignedIn()) throw EStation(u"Sign in first, so these songs can be yours.");
    if (s.ownerid == user) return;
    if (s.ownerid > 0)
      throw EStation(u"These songs belong to " + first + u". Only " + second + u" can change that.");
    // Granted before it leaves the venue's library, so a failure between the two steps does not
    // leave the book without a holder. A venue without a home library has nothing to remove, and
    // none is made for this.
    GrantBook(t, s.bookid, user);
    if (const Int64 home = VenueHomeLibraryID(t, StationVenueID()); home > 0)
      RemoveBookFromLibrary(t, home, s.bookid);
    newOwner = user;
    newName = KJSess.UserNick();
  } else {
    if (s.ownerid <= 0) return;
    if (!StationSignedIn() || s.ownerid != user)
      throw EStation(u"These songs belong to " + first + u". Only " + second +
                     u" can let everyone use them.");
    RevokeBook(t, s.bookid, s.ownerid);
    // Sharing needs a library to put the book in, so VenueOwnLibrary may create one here; without
    // a venue it answers 0 and this step is skipped.
    if (const Int64 lib = VenueOwnLibrary(StationVenueID()); lib > 0) AddBookToLibrary(t, lib, s.bookid);
  }
  SetSourceOwnerHere(sourceID, newOwner, newName);
  StationLog(Quoted(s.name) + u" (book " + IntToStr(s.bookid) + u") now belongs to user #" +
             IntToStr(newOwner) + u" (0 = everyone who uses this computer)");
  StationSourceArrived(sourceID);
}

Int64 VenueOwnLibrary(Int64 venueID) {
  if (venueID < 1) return 0;
  TzpTarn* t = NeedTarn();
  if (const Int64 home = VenueHomeLibraryID(t, venueID); home > 0) return home;
  bool found = false;
  UnicodeString name = Trim(t->StationVenueName(venueID, found));
  if (name.empty()) name = u"Venue " + IntToStr(venueID);
  const Int64 lib = CreateLibrary(t, name, 0);
  LinkVenueToLibrary(t, venueID, lib);
  return lib;
}

// Moves the folders first, then the station itself if it was using fromBook. The loop changes a
// copy of each source, so nothing is stored until UpdateSongSource.
void RepointFoldersHere(Int64 fromBook, Int64 toBook, const UnicodeString& name, Int64 owner,
                        const UnicodeString& ownerName) {
  for (TSongSource s : SongSources()) {
    if (s.bookid != fromBook) continue;
    s.bookid = toBook;
    s.name = name;
    s.ownerid = owner;
    s.owner = ownerName;
    UpdateSongSource(s);
    RewriteMarker(s, s.root, u" was not updated: ");
    StationLog(u"folder " + s.root + u" now feeds book " + IntToStr(toBook) + u" " + Quoted(name));
  }
  if (StationBookID() != fromBook) return;
  // SetVenueUnchecked refuses a station without a venue, so in that case the book is written to
  // the settings and the session directly.
  if (StationVenueID() <= 0) {
    APPut(u"station_bookid", IntToStr(toBook));
    APPut(u"station_book_name", name);
    KJSess.SetBookID(toBook);
  } else {
    SetVenueUnchecked(StationVenueID(), toBook, APGet(u"station_venue_name", UnicodeString()), name);
  }
  StationLog(u"the station's book is now " + IntToStr(toBook) + u" " + Quoted(name));
}

Int64 StationKaraokeFolderBook() {
  if (StationBookID() > 0) return StationBookID();
  if (!StationSignedIn()) return 0;
  const UnicodeString folder = NormFolder(APGet(u"karaoke_path", UnicodeString()));
  if (folder.empty() || !DirectoryExists(folder)) return 0;
  TzpTarn* t = NeedTarn();
  const UnicodeString label = BookPlace(folder, UnicodeString());
  // The DJ's book of this folder made at an earlier start (before a show stored it with a venue) is
  // taken again rather than a second one made.
  const UnicodeString wanted = PersonalBookName(label);
  Int64 book = 0;
  // The search below goes through the DJ's granted books, so the library has to be loaded first.
  // If it is not available, no match is found and a new book is made.
  EnsureLibrary();
  TUserLibrary lib;
  if (LoadedLibrary(lib))
    for (Int64 id : lib.GrantedBookIDs) {
      bool found = false;
      if (Trim(t->StationBookName(id, found)) == wanted && found) {
        book = id;
        break;
      }
    }
  if (book <= 0) {
    Int64 owner = 0;
    UnicodeString ownerName;
    book = StationNewSourceBook(label, true, owner, ownerName);
  }
  if (StationVenueID() <= 0) {
    APPut(u"station_bookid", IntToStr(book));
    APPut(u"station_book_name", wanted);
    KJSess.SetBookID(book);
  } else {
    SetVenueUnchecked(StationVenueID(), book, APGet(u"station_venue_name", UnicodeString()), wanted);
  }
  StationLog(u"the karaoke folder " + folder + u" feeds book " + IntToStr(book) + u" " + Quoted(wanted) +
             u", the station's book now");
  // The DJ's library now holds the book (the show's own book, the Library tab's first card).
  StationLoadLibrary();
  return book;
}

void InstallSongSourceStationHooks(bool install) {
  if (!install) {
    // An empty set of hooks replaces the whole previous set, so the song-folder code no longer
    // calls into the station.
    SetSongSourceStationHooks({});
    return;
  }
  TSongSourceStationHooks h;
  h.NewSourceBook = [](const UnicodeString& place, bool mine, Int64& ownerID, UnicodeString& ownerName) {
    return StationNewSourceBook(place, mine, ownerID, ownerName);
  };
  h.SourceArrived = &StationSourceArrived;
  h.SourceLeft = &StationSourceLeft;
  h.HouseOwner = &StationHouseOwner;
  h.SignedIn = &StationSignedIn;
  h.SignedInAs = &StationSignedInAs;
  SetSongSourceStationHooks(std::move(h));
}

}  // namespace zp
