// The review of unverified artists: stage 1 (artist_stage.h) merges inverted twins, then stage 2 asks a
// language model, with web-search data, the artist's songs and similar verified artists, for the correct
// primary artist name of each of a batch of unverified artists (most songs first) and confirms, renames
// or merges the artist, or leaves it for the song-by-song review. Every review is recorded in table
// artistaitest, except one that the chat service itself failed (its outage is no decision); three such
// failures in a row end the batch. A dry run decides everything and changes nothing.
#pragma once

#include <atomic>
#include <functional>

#include "ai/review/artist_stage.h"
#include "foundation/base/types.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;

// The model of the review: the host of the table's row for rating 0 and intelligence 400, this name.
extern const char16_t* const ArtistReviewModelName;
// Chat-service failures in a row after which a batch reviews no further artist.
constexpr int ArtistReviewTransportFailureLimit = 3;
// The pause after a run that changed nothing, so that a caller repeating it is slowed down.
constexpr Int64 ArtistReviewIdleSleepMs = 4000;
// The waits of those pauses (Sleep when empty); tests count them instead of waiting.
extern std::function<void(Int64 ms)> ArtistReviewSleeper;

// What the batch shares with its rows.
struct TArtistReviewBatch {
  std::atomic<int> TransportFailuresInRow{0};
  std::atomic<bool> Stopped{false};
};

// Runs stage 1 and one batch of stage 2 (400 artists, 25 in a dry run, limit when above 0; offset pages
// a dry run). True when the run made progress and may be repeated.
bool AIAssistUnverifiedArtists(TzpVospaBase& z, const TArtistStageStatus& status, bool dryRun, Int64 limit,
                               Int64 offset);
// Reviews the artist of one row ("artistid", "name", "songs") of the stage-2 batch.
void AIAssistUnverifiedArtistRow(TzpVospaBase& z, const TArtistStageStatus& status, Int64 row,
                                 TSERowSet& rows, bool dryRun, TArtistReviewBatch* batch = nullptr);

// The one-line prompt of an artist (the song list and similar names as "  - " lines ended by CR LF).
UnicodeString ArtistReviewPrompt(const UnicodeString& webText, const UnicodeString& name, Int64 songs,
                                 const UnicodeString& songList, const UnicodeString& similarList);

}  // namespace zp
