// The song-source registry: the folders of karaoke songs this computer knows, each feeding one song
// book of the back end. The list lives in the application settings ("song_sources" and the
// "song_source.<position>.<field>" keys), is read once per process by the first call and is then the
// only truth; every operation works on it under one registry lock and hands out copies. A source
// folder carries the marker file "zeltoplayer-songs.txt", so that the same folder is known as the same
// book wherever it is plugged in.
//
// Lock order: the registry lock, then the settings lock. The registry never calls out while it holds
// its lock; its log lines are written after the lock is released.
#pragma once

#include <vector>

#include "foundation/base/types.h"
#include "foundation/platform/volumes.h"

namespace zp {

// One song source, handed out by value.
struct TSongSource {
  LongInt id = 0;          // the source's number on this computer, above 0
  UnicodeString root;      // absolute folder in NormRoot form (trailing separator)
  LongWord serial = 0;     // volume serial when registered; 0 when not known
  Int64 bookid = 0;        // the back-end song book fed by the folder, above 0
  Int64 ownerid = 0;       // the DJ who owns the songs; 0 = shared with everyone
  UnicodeString owner;     // the owner's display name
  UnicodeString name;      // the source's display name
  bool removable = false;  // registered from a removable drive
  bool online = false;     // the folder exists now (computed, never stored)
};

// The marker file's name in a source's root folder.
inline constexpr const char16_t* SongSourceMarkerName = u"zeltoplayer-songs.txt";

// All entries, in registration order.
std::vector<TSongSource> SongSources();
// The entry with this id; false and a zero record when there is none.
bool FindSongSource(LongInt id, TSongSource& source);
// The first entry of this book; a book id below 1 gives false.
bool SongSourceByBookID(Int64 bookID, TSongSource& source);
// The first entry with this serial; serial 0 gives false.
bool SongSourceBySerial(LongWord serial, TSongSource& source);
// The source whose root holds the path: the deepest root, and among equal roots an online entry before
// an offline one (else the earlier). The path is trimmed, not normalised; roots compare with ASCII case
// ignored. 0 when none.
LongInt SongSourceForPath(UnicodeStringView path);
// The same rule, answering the record (a zero record and false when none).
bool SongSourceOfPath(UnicodeStringView path, TSongSource& source);

// Registers a folder for a book and answers its id; when the book is registered already, its entry
// moves to the folder (new root, serial and online flag; owner, names and removable flag kept).
LongInt AddSongSource(UnicodeStringView root, Int64 bookID, Int64 ownerID, const UnicodeString& ownerName,
                      const UnicodeString& name, bool removable);
// Replaces the entry with the same id (its root normalised) and saves; an unknown id changes nothing.
void UpdateSongSource(const TSongSource& source);
// Deletes the entry and saves; an unknown id changes nothing.
void RemoveSongSource(LongInt id);
// Sets the online flag; with a root that differs from the stored one (ASCII case ignored) the entry
// moves there and the list is saved.
void SetSongSourceOnline(LongInt id, bool online, UnicodeStringView root = u"");
// Recomputes every entry's online flag (nothing is saved).
void RefreshSongSourcesOnline();
// Whether this user may use the songs of the source here: id 0 or below always; an unknown or offline
// source never; a shared source always; else only its owner (signed in).
bool SongSourceUsable(LongInt sourceID, Int64 userID);
// The entry exists and has an owner.
bool SongSourceIsPersonal(LongInt id);
bool PathIsPersonalSource(UnicodeStringView path);

// Reads the folder's marker: true when it names a book (id above 0). A missing or unreadable marker
// gives false with the outputs 0 and empty, never an error.
bool ReadSongSourceMarker(UnicodeStringView folder, Int64& bookID, Int64& ownerID, UnicodeString& ownerName,
                          UnicodeString& name);
// Writes the folder's marker, replacing it atomically; a folder that cannot be written raises.
void WriteSongSourceMarker(UnicodeStringView folder, Int64 bookID, Int64 ownerID,
                           const UnicodeString& ownerName, const UnicodeString& name);
// The marker's text (five lines, each ended by a line feed).
UnicodeString SongSourceMarkerText(Int64 bookID, Int64 ownerID, const UnicodeString& ownerName,
                                   const UnicodeString& name);

// The change counter: moves on every save and every change of an online flag; never stored.
LongInt SongSourcesVersion();

// Trimmed of blanks and control characters; empty stays empty; otherwise absolute (relative to the
// current folder, "." and ".." resolved, links not resolved) with a trailing separator.
UnicodeString NormRoot(UnicodeStringView path);
// The same rule under the name the song-folder code uses.
inline UnicodeString NormFolder(UnicodeStringView path) {
  return NormRoot(path);
}

// The settings key of a field of a list position: "song_source.<position>.<field>".
UnicodeString SongSourceKey(LongInt position, UnicodeStringView field);

// Forgets the loaded list and the change counter, so that the next call reads the settings again
// (tests that start over within one process).
void ResetSongSourcesForTest();

}  // namespace zp
