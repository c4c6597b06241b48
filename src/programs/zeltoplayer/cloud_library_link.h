// The program's hooks of the cloud library that the main window and the decks call: the catalogue's
// second (the deck-playing flag, the cache check, the cache's status line), the Settings tab's cache
// limit and trim and its cloud sync worker count, and the jukebox's urgent track and download status.
#pragma once

#include "foundation/base/types.h"

namespace zp {

struct TMainWindowHooks;

// The catalogue's once-a-second step (GDJCatalogue as it is at the call): tells it whether a deck
// plays (its backup pauses), checks the cloud cache (the first rescan starts a minute after start-up)
// and answers the cache's status line; empty without a catalogue.
UnicodeString CloudLibrarySecond(bool deckPlaying);
// Fills the window's cloud cache hooks.
void InstallCloudLibraryWindowHooks(TMainWindowHooks& hooks);
// Points the decks' jukebox at the download registry of the cloud cache (when the decks have started).
void InstallCloudLibraryJukeboxHooks();
// The Settings tab's "Cloud sync threads": the catalogue's worker count of the backup (1 .. 32; without
// a catalogue the stored setting, limited the same way), and its change, stored through the catalogue
// (nothing happens without one; the count takes effect at the next backup pass).
LongInt CloudLibrarySyncThreads();
void SetCloudLibrarySyncThreads(LongInt count);
// Both, on the program's window hooks and the decks.
void InstallCloudLibraryLink();

}  // namespace zp
