// The column-store song search: the statements of the search index in database "roke" on cluster "sar".
// Two tables hold it: search_idx (one row per song and artist: its words, their English stems and folded
// forms, a popularity count and verified flags) and search_df (the weight of every word). A refresh
// rebuilds both from the catalogue; a search is one statement that scores every candidate against the
// query's words with graded fuzzy matches and answers the best rows. The statements are built here as
// text; TzpVospaBase runs them (CHSearchIndexCount, CHSearchRefresh, CHTokenSearch).
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The token array of a text expression: lower case, every character but a-z, 0-9 and space made a
// space, split at spaces, empty pieces dropped.
UnicodeString SqlToks(const UnicodeString& expression);
// The folded form of a text expression: lower case with ph, ck, k/q, z, y and the doubled consonants
// replaced, in that order, so that spellings that sound alike compare equal.
UnicodeString SqlFold(const UnicodeString& expression);

// The four create statements (local tables and their distributed fronts), each "IF NOT EXISTS".
std::vector<UnicodeString> CHSearchDDL();
// The five statements that drop the index (its dictionary, the fronts, the local tables).
std::vector<UnicodeString> CHSearchResetSQL();
// The ten statements of a refresh stamped with the date-time number stamp.
std::vector<UnicodeString> CHSearchRefreshSQL(TDateTime stamp);
UnicodeString CHSearchCountSQL();
// The search statement: at most limit rows (at least 1) of etype, eid, songid, artistid, pop, score,
// final and display, best first. With book ids, songs come only when one of the books lists them;
// artists always pass.
UnicodeString BuildCHSearchSQL(const UnicodeString& query, bool onlyArtists, Int64 limit,
                               const std::vector<Int64>& bookIDs = {});

// The rows a song search reads (the best 400).
constexpr Int64 CHSearchLimit = 400;

}  // namespace zp
