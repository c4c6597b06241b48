// The song catalogue's calls of the karaoke song search, as the main window reaches them: the local
// search over the catalogue's karaoke entries, the matching of song-book results to local or cloud media,
// and where an entry's file lives. The window's units cannot include the catalogue's headers (both
// declare a karaoke load state of the same name), so the catalogue's side installs these
// (InstallKaraokeSearchCatalogue). Every member may stay unset: no results, nothing matched, no source.
#pragma once

#include <functional>
#include <vector>

#include "data/backend/book_search_results.h"

namespace zp {

class TzpDJCatalogue;

// One local result as the search list shows it.
struct TKaraokeSearchRow {
  Int64 ParamFileID = 0;
  UnicodeString Display;    // "artist - title", the title, or the media file name
  UnicodeString MediaFile;  // the media file's name
  UnicodeString MediaPath;  // the entry's file as the catalogue has it
};

struct TKaraokeSearchHooks {
  // The playable karaoke entries whose search text holds every token of the query, in catalogue order.
  std::function<std::vector<TKaraokeSearchRow>(const UnicodeString& query)> KaraokeFileSearch;
  // Keeps the files of the book results that a playable entry has, with that entry's params file id.
  std::function<void(TBookSearchResults& results)> ResolveOnlineSearch;
  // "cloud", "my cloud", "local" or "local/cloud".
  std::function<UnicodeString(Int64 paramFileID)> KaraokeSource;
  // The "MD5" value of a params file id's ".params" file (empty when there is none).
  std::function<UnicodeString(Int64 paramFileID)> ParamsMD5;
  // Makes the media of a params file the book's file of a song in the song book (the catalogue's
  // AssociateParamFileWithSong with the entry's media name); false when the id names no entry.
  // Background work only.
  std::function<bool(Int64 bookID, Int64 paramFileID, Int64 songID)> AssociateParamFileWithSong;
};
TKaraokeSearchHooks& KaraokeSearchHooks();

// Points the hooks at a catalogue (nullptr: the program's GDJCatalogue at each call).
void InstallKaraokeSearchCatalogue(TzpDJCatalogue* catalogue);

}  // namespace zp
