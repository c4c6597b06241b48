// Song-source books at the station: every song source (a folder or drive of karaoke songs) feeds one
// song book on the back end, which belongs to one DJ or is shared with everyone who uses this computer.
// The station makes the book of a new source, follows the owner the server has when a source turns up,
// adds a present source's book to the open show and takes it out when the source leaves, moves a
// source's book between the DJ and the venue's shared library, and points the sources of one book at
// another when books are merged.
#pragma once

#include "show/station/station.h"

namespace zp {

// The book of a new source: the signed-in DJ's own (personal) or the venue's shared one.
Int64 StationNewSourceBook(const UnicodeString& label, bool personal, Int64& ownerID,
                           UnicodeString& ownerName);
void StationSourceArrived(LongInt sourceID);
void StationSourceLeft(LongInt sourceID, Int64 bookID);
void SetSourceOwnerHere(LongInt sourceID, Int64 ownerID, const UnicodeString& ownerName);
void StationSetSourceOwner(LongInt sourceID, bool mine);
// The venue's home library, made (named after the venue) and linked when it has none; 0 for no venue.
Int64 VenueOwnLibrary(Int64 venueID);
// The song-folder code's way to the station (library/sources/song_folders.h): filled when the unit
// starts (install true), taken away when it stops.
void InstallSongSourceStationHooks(bool install);
// The book of this computer's karaoke folder ("karaoke_path"), which is the station's book: the station's
// book when it has one; else, for a signed-in DJ whose karaoke folder is set up, that DJ's book of the
// folder (the one made at an earlier start, else a new one), made the station's book. 0 when there is
// none and none can be made (not signed in, no folder).
Int64 StationKaraokeFolderBook();
void RepointFoldersHere(Int64 fromBook, Int64 toBook, const UnicodeString& name, Int64 owner,
                        const UnicodeString& ownerName);

}  // namespace zp
