// The program's hooks of the cloud library that the main window and the decks call: the catalogue's
// second (the deck-playing flag, the cache check, the cache's status line), the Settings tab's cache
// limit and trim, and the jukebox's urgent track and download status.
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
// Both, on the program's window hooks and the decks.
void InstallCloudLibraryLink();

}  // namespace zp
