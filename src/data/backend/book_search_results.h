// The records of a song-book search: each hit names a song (or only an artist) and the karaoke params
// files filed for it in the books searched. Plain values; the song-book search fills them and the
// catalogue keeps only the files it can play here (TzpDJCatalogue::ResolveOnlineSearch).
#pragma once

#include <vector>

#include "data/backend/tarn_slips.h"

namespace zp {

// One file of a book result.
struct TParamFileInfo {
  Int64 BookID = 0;
  Int64 ParamFileID = 0;
  UnicodeString FileName;
  Int64 SongID = 0;
  TLastSongFlags Flags;
};

// One hit of a song-book search.
struct TBookSearchResult {
  Int64 SongID = 0;  // 0 for a hit on an artist only
  Int64 ArtistID = 0;
  UnicodeString Artist;
  UnicodeString Song;  // empty for an artist hit
  Double Score = 0;
  bool ArtistVerified = false;
  bool SongVerified = false;
  std::vector<TParamFileInfo> Files;
};

// The hits of one search, in search order.
struct TBookSearchResults {
  std::vector<TBookSearchResult> Entries;
};

}  // namespace zp
