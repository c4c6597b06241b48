// Song places (part of the unit "SongSourceWatch"): the rows of the song-places dialog and the Library
// tab, this computer's karaoke folder first, then one per registered song source; the karaoke songs of
// each counted in the catalogue, the owner of the karaoke folder, and whether the signed-in user may
// change who owns a place's songs. The catalogue's counts come through its hooks (watcher_state.h), the
// station's answers through the song-folder hooks (song_folders.h).
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// One place, handed out by value.
struct TSongPlace {
  Int64 SourceID = 0;  // 0: this computer's karaoke folder
  UnicodeString Name;
  UnicodeString RootFolder;
  Int64 OwnerUserID = 0;  // 0 or less: everyone's (the karaoke folder's owner comes from CountSongPlaces)
  UnicodeString OwnerName;
  bool Present = false;
  bool Removable = false;
  Int64 SongCount = -1;  // -1 while not counted
};

// The karaoke folder, then the registered sources in registry order; none counted. GUI thread.
std::vector<TSongPlace> SongPlaces();
// The karaoke songs of each given source id (0: the karaoke folder), -1 while the catalogue has not
// begun loading its entries or when counting failed; whether the karaoke folder is there (an empty
// "karaoke_path" counts as there); and the karaoke folder's owner as the station knows it. May wait on
// the catalogue and the back end: background thread.
void CountSongPlaces(const std::vector<LongInt>& sourceIDs, std::vector<LongInt>& counts,
                     bool& karaokeFolderPresent, bool& ownerKnown, Int64& ownerID, UnicodeString& ownerName);
// Whether the signed-in user may change the owner of the place; makesMine tells the direction (true:
// the songs would become the user's, false: everyone's). GUI thread.
bool SongPlaceOwnerChange(const TSongPlace& place, bool& makesMine);

}  // namespace zp
