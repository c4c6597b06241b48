// The AI review of searches that singers flagged: every unexamined row of table flaggedsearch is searched
// again and shown to the chat model in a numbered-menu terminal dialogue. Phase 1 mends artists and songs
// (merges, renames, a song moved to its right artist); phase 2 examines the tracks filed under each song
// and the raw book file names matched to it (refiles tracks, remaps file names, keeps booksong in step).
// Afterwards the in-memory token search is patched so that the corrections show at once, and the row is
// marked examined with the notes of what was done.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;

using TFlaggedStatus = std::function<void(const UnicodeString&)>;

// Examines every unexamined flagged search, newest first, on the calling thread. A chat outage leaves
// its row unexamined; after FlaggedOutageLimit outages in a row the run stops.
void AIAssistReexamineFlaggedSearches(TzpVospaBase& z, const TFlaggedStatus& status);
// Examines row (0-based) of rows; false when a chat outage left it unexamined.
bool AIAssistReexamineFlaggedSearchRow(TzpVospaBase& z, Int64 row, TSERowSet& rows,
                                       const TFlaggedStatus& status);

constexpr int FlaggedOutageLimit = 3;
constexpr int FlaggedPasses = 10;
constexpr int FlaggedListedHits = 20;

}  // namespace zp
