// The state of the review of one flagged search, shared by its two phases.
#pragma once

#include <vector>

#include "ai/clients/chat_client.h"
#include "ai/review/flagged_searches.h"
#include "data/backend/book_search_results.h"
#include "songbook/token_index.h"

namespace zp {

struct TFlaggedSong {
  Int64 SongID = 0;
  UnicodeString Name;
  Int64 ArtistID = 0;
};
struct TFlaggedArtist {
  Int64 ArtistID = 0;
  UnicodeString Name;
};

struct TFlaggedReview {
  explicit TFlaggedReview(TzpVospaBase& z) : Z(z) {}
  TzpVospaBase& Z;
  TStatefulChatClient* Chat = nullptr;
  UnicodeString Phrase;
  Int64 BookID = 0;
  UnicodeString Notes;
  TFlaggedStatus Status;
  std::vector<Int64> ArtistFrom, ArtistTo, SongFrom, SongTo;
  std::vector<UnicodeString> ArtistToNames, SongToNames;
  // Songs moved to another artist: in the running index their entries take the new artist, while the
  // other songs of the old artist stay under it.
  std::vector<Int64> MovedSongs, MovedToArtists;

  void Report(const UnicodeString& s) const;
  void Note(const UnicodeString& s);
};

// One pass's view of the search: the first hits, their songs and artists in order of first appearance,
// stale ones dropped. Empty is true when the search found nothing at all.
struct TFlaggedPass {
  bool Empty = false;
  std::vector<TBookSearchResult> Hits;
  std::vector<TFlaggedSong> Songs;
  std::vector<TFlaggedArtist> Artists;
  UnicodeString ArtistName(Int64 artistid) const;
};
TFlaggedPass GatherFlaggedPass(TFlaggedReview& r, bool phase2);

// The answer without the characters up to and including the blank at both ends.
inline UnicodeString ReviewTrim(UnicodeStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return UnicodeString(s.substr(a, b - a));
}

// *quoted X*.
inline UnicodeString Qt(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// Copies the set with the entries of each song of songIDs given the artist at the same position of
// artistIDs (the first match); the caller's set is replaced by the copy. The number of entries changed.
Int64 MoveSongsInTreeSet(TKTreeSet& set, const std::vector<Int64>& songIDs,
                         const std::vector<Int64>& artistIDs);

// Phase 2: the tracks and raw files of the search's songs.
void ExamineFlaggedTracks(TFlaggedReview& r);

}  // namespace zp
