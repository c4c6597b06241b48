// The review of similar song names: for every song whose test bit 2 (value 4) of song.aitested is clear,
// the most similar other song of the whole catalogue (by its artist and song name); when the two score
// above 0.85 the chat model is shown both entries with web-search data and says whether one is a cover
// of the other, one is misfiled under the other's name or they are unrelated. A misfiled song is merged
// into the other after a confirmation. The periodic search updater runs the pass in its ingest chain.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "data/backend/song_names.h"
#include "foundation/base/types.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;
class TKSearchUpdater;

// One catalogue song as the scan compares it.
struct TLightWeightStructure {
  Int64 SongID = 0;
  UnicodeString SongName, ArtistName;
  // Not used by this review.
  UnicodeString Extra;
  UnicodeString NormSongName, NormArtistName;
  // LimitToAnumeric of artist + " " + song: the only key the similarity uses.
  UnicodeString NormEntry;
  // NormEntry prepared once for NamesSimilarity (as the second argument for catalogue elements, the
  // first for a pending song).
  TSimilarityName Key;
  // Set when the song was merged away during the pass; read and written by every worker.
  std::atomic<bool> Done{false};

  void Fill(Int64 songid, const UnicodeString& songName, const UnicodeString& artistName, bool asPending);
};

// The best candidate of one scan: its index in the catalogue (-1: none) and its similarity.
struct TSimilarBest {
  Int64 Index = -1;
  double Similarity = 0;
};

// Called for every candidate that became the best so far, in scan order.
using TSimilarBetterProc = std::function<void(const TLightWeightStructure& candidate, double similarity)>;

// Scans the catalogue in order for the element most similar to pending (skipping its own song id and
// done elements): the first element whose NamesSimilarity is strictly above every earlier one, starting
// from 0. Pairs whose length ratio shows they cannot beat the best so far are not compared. compared,
// when given, receives the number of NamesSimilarity calls made.
TSimilarBest FindMostSimilarSong(const std::vector<TLightWeightStructure>& catalogue,
                                 const TLightWeightStructure& pending, const TSimilarBetterProc& better,
                                 Int64* compared = nullptr);

// A pair review must score strictly above this to reach the model.
constexpr double SimilarNamesBound = 0.85;
// Pending songs read per pass.
constexpr Int64 SimilarNamesPendingLimit = 4000;
// Consecutive chat outages after which a pass stops taking up further songs.
constexpr int SimilarNamesOutageLimit = 3;

using TSimilarNamesLog = std::function<void(const UnicodeString&)>;

// One pass; true when at least one pending song was examined. Its lines go to the system log (the
// dialogue prompts through the service object's log); log is not called.
bool AIAssistSimilarSongNames(TzpVospaBase& z, const TSimilarNamesLog& log);
// Reviews the pair at row of pairs (fields songid1, songid2, songname1, songname2, artistname1,
// artistname2); merged receives the id of a song merged away. True when it returns.
bool AIAssistSimilarSongNamesRow(TzpVospaBase& z, Int64 row, TSERowSet& pairs,
                                 const std::function<void(Int64 songid)>& merged);
// The entry text of a song: name + " [by] " + artist, then " [featuring] " + name for each credited
// artist other than the main one, in ranking order.
UnicodeString SimilarNamesEntryText(TzpVospaBase& z, Int64 songid, const UnicodeString& songName,
                                    const UnicodeString& artistName);

// Makes the updater's ingest chain run this pass as its similar-names step.
void InstallSimilarNamesReviewHook(TKSearchUpdater& updater);

}  // namespace zp
