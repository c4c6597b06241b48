// The song book's search in the player: one installer fills the hooks through which the station, the
// rotation, the catalogue and the station's data object reach the search updater GSearch and the song
// book's look-ups, and the program body releases the updater once it knows the signed-in book.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The station's online-search hooks (the updater's book and hold-back, whether a model is ready, the
// karaoke search and the flagging of a search on the published model), the params-file look-ups of the
// station, the rotation (when it exists) and the catalogue, and the files of a song of the station's
// data object. The look-ups borrow a pooled service object and never wait for a search model.
void InstallSongBookSearch();
// The program start-up's release: the updater is no longer held back and searches the book; its
// OnlyOnce and IngestEnabled come from the settings "search_only_once" and "search_ingest_enabled" (off
// by default).
void ReleaseSongBookSearch(Int64 bookID);

}  // namespace zp
