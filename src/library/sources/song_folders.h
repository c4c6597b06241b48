// Adding and removing song folders (part of the unit "SongSourceWatch"): a folder the user picks
// becomes a registered song source, and a source is taken off this computer again. Adding refuses a
// folder that is covered already, recognises a folder that carries a song-source marker (the same songs
// seen on another computer or drive), and otherwise checks that the folder holds karaoke files, asks
// whose songs they are, has the station make a song book for them, writes the marker and registers the
// source. The folder tests and the texts of a place live here too; the drive watcher uses them.
//
// The station and the windows lie above this layer: the station fills SetSongSourceStationHooks when
// its unit starts, and the program installs the whose-songs question (SetSongFolderWindows).
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

// A refusal of the song-folder code whose message is meant for the user (like the station's EStation,
// whose refusals are passed on to the user as well).
ZP_EXCEPTION(ESongFolder, Exception);

// ---- what the song-folder code asks of the station ----

struct TSongSourceStationHooks {
  // Makes the song book of a new source named after place: the signed-in DJ's own (mine) or shared
  // with everyone; fills the owner. Background thread; may raise EStation.
  std::function<Int64(const UnicodeString& place, bool mine, Int64& ownerID, UnicodeString& ownerName)>
      NewSourceBook;
  // A source came (its book joins the open show) or left (book id 0: the registry's).
  std::function<void(LongInt sourceID)> SourceArrived;
  std::function<void(LongInt sourceID, Int64 bookID)> SourceLeft;
  // The owner of this computer's karaoke folder (the station's book): user id and name. May raise.
  std::function<Int64(UnicodeString& ownerName)> HouseOwner;
  std::function<bool()> SignedIn;
  std::function<bool(Int64 userID)> SignedInAs;
};
// An empty record takes the hooks away.
void SetSongSourceStationHooks(TSongSourceStationHooks hooks);
TSongSourceStationHooks SongSourceStationHooks();

// ---- the windows the song-folder code opens ----

// The whose-songs answer; the values are those of the whose-songs window.
enum TWhoseAnswer : Byte { waNotNow = 0, waMine = 1, waEveryone = 2 };

struct TSongFolderWindows {
  // Opens the whose-songs question without waiting and calls then once, on the GUI thread.
  std::function<void(const UnicodeString& title, const UnicodeString& place, const UnicodeString& cancelText,
                     std::function<void(TWhoseAnswer answer)> then)>
      AskWhoseSongs;
  // A warning message box with an OK button (GUI thread).
  std::function<void(const UnicodeString& title, const UnicodeString& message)> Warn;
};
void SetSongFolderWindows(TSongFolderWindows windows);
TSongFolderWindows SongFolderWindows();

// ---- folder tests and place texts ----

// A marker found on disk.
struct TFoundMarker {
  UnicodeString folder;  // the folder holding the marker, with a trailing separator
  Int64 bookid = 0;
  Int64 ownerid = 0;  // 0: everyone's songs
  UnicodeString owner;
  UnicodeString name;
};

// a begins with b or b with a, ASCII letters compared without regard to case.
bool Overlaps(UnicodeStringView a, UnicodeStringView b);
// Why a normalised folder cannot be added (it overlaps this computer's karaoke folder or an online
// source); empty when it can.
UnicodeString FolderTaken(UnicodeStringView root);
// The karaoke folder ("karaoke_path") or the media folder ("media_path") is this folder or lies in it.
bool HoldsHouseFolders(UnicodeStringView folder);
// The extension, lowered, is ".cdg", ".mp4", ".zip" or ".wmv".
bool IsKaraokeFile(UnicodeStringView fileName);
// Whether a karaoke file lies in the folder or up to eight folder levels below it. The walk never
// enters a linked folder and stops after limitMs; a walk that ran out of time answers acceptTimeout.
bool HasKaraokeSongs(UnicodeStringView folder, LongInt limitMs, bool acceptTimeout);
// The markers in a drive root and in its folders (at most 500 folders and 1500 ms of listing).
std::vector<TFoundMarker> FindMarkers(UnicodeStringView driveRoot);
// Registers a marked folder, or moves its known source there and sets it online; answers the id.
LongInt AddMarkedSource(const TFoundMarker& marker, bool removable);

// The place's text in the whose-songs question, the short place name the station names the book after,
// and the source's display name; a drive root is named by its label or as a USB drive.
UnicodeString PlaceText(UnicodeStringView root, const UnicodeString& label);
UnicodeString BookPlace(UnicodeStringView root, const UnicodeString& label);
UnicodeString SourceName(UnicodeStringView root, const UnicodeString& label);

// ---- adding and removing ----

// Called once on the GUI thread: success, or why not (empty for a declined question).
using TSongSourceDone = std::function<void(bool ok, const UnicodeString& message)>;
// Called once on the GUI thread when a removal has finished.
using TSongSourceRemoved = std::function<void()>;

// Makes the book, writes the marker and registers the source in the background, then calls done on
// the GUI thread (never while the program shuts down).
void MakeSongSource(const UnicodeString& root, const UnicodeString& bookPlace,
                    const UnicodeString& sourceName, bool mine, bool removable, TSongSourceDone done);
// Adds a folder the user picked (GUI thread): refused at once, or looked at in the background, then
// registered through its marker or asked about; done runs once on the GUI thread, or never when the
// program shuts down meanwhile.
void AddSongFolder(const UnicodeString& folder, TSongSourceDone done);
// Takes a source off this computer in the background (its book is marked removed here; the folder, its
// songs and its marker stay), then calls removed on the GUI thread.
void RemoveSongSourceHere(LongInt sourceID, TSongSourceRemoved removed);

}  // namespace zp
