// The first stage of the review of unverified artists and the tools of the second: the comparison key of
// an artist name and the similarity built on it, the SQL expression that turns a name around its comma,
// the count of song titles two artists share, the record of a reviewed artist in table artistaitest, the
// merge of unverified "Last, First" / "Name, The" twins into their verified artist, and the process-wide
// tallies of both stages.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TzpVospaBase;

using TArtistStageStatus = std::function<void(const UnicodeString& line)>;

// The key: accents removed, A-Z lower-cased, everything but a-z, 0-9 and characters above U+007F a word
// break, the words "the" and "and" dropped, the rest sorted (case-insensitively) and joined by blanks.
UnicodeString ArtistStageNameKey(UnicodeStringView s);
// 0 when either key is empty, 1 when they are equal, else 1 - Levenshtein(keys) / longer key (>= 0).
double ArtistStageNameSimilarity(UnicodeStringView a, UnicodeStringView b);
// A MySQL expression: the part of col after its last comma, a blank, the part before its first comma.
UnicodeString ArtistStageFlipSQL(const UnicodeString& col);

// Songs of artist a whose name is the name of a song of artist b (tier 20).
Int64 ArtistStageSongOverlap(TzpVospaBase& z, Int64 a, Int64 b);
// Records (replaces) the review of an artist; proposed and note are cut to 255 characters.
void ArtistStageMark(TzpVospaBase& z, Int64 artistid, const UnicodeString& outcome,
                     const UnicodeString& proposed, const UnicodeString& note);
// Merges every unverified artist with exactly one comma whose turned-around name is a verified artist's
// name into that artist (the lowest id of the name), eight targets at a time; in a dry run only counts.
// limit > 0 caps the targets. The number of merges made (or that would be made) while it ran.
Int64 ArtistStageMergeFlipped(TzpVospaBase& z, const TArtistStageStatus& status, bool dryRun,
                              NativeInt limit);

// Never reset; only ever increased by one.
extern std::atomic<Int64> ArtistStageTallyFlipMerged;
extern std::atomic<Int64> ArtistStageTallyVerified;
extern std::atomic<Int64> ArtistStageTallyRenamed;
extern std::atomic<Int64> ArtistStageTallyMerged;
extern std::atomic<Int64> ArtistStageTallyLeft;

// The first 255 UTF-16 units of s, never ending inside a surrogate pair.
UnicodeString ArtistStageCut255(const UnicodeString& s);

}  // namespace zp
