// The AI scrubber of an artist's song list: a chat model receives the artist's songs (verified ones
// first) with strict filing rules and a worked example, and answers in a one-line-per-change language
// ("id:old>>>>new" rename, "id:old>>xx" delete, "id:old>AA>artist" another artist). Every answer line
// becomes a vote in table songsuggest; five independent answers are tallied into one proposal per song
// with its share of the votes. Nothing is applied to the catalogue here.
#pragma once

#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/holders.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;

// The model's instruction lines for the artist's songs, completed with "<id>:<name><<<<" for every song
// no line mentions, each line ended by a line feed. A failed request gives the text received so far,
// "****ERROR INPUT****", CR LF and the request that was sent.
UnicodeString GetAIScrubbingInstructions(TzpVospaBase& z, Int64 artistid);
// Asks once and stores one vote per instruction line of a song of the artist; lines naming any other
// song id are refused (logged). A line whose id is not a number ends the run with EConvertError.
void SuggestAIScrubbingToDB(TzpVospaBase& z, Int64 artistid);
// Stores the votes of instruction text (as SuggestAIScrubbingToDB does with the model's answer); only
// ids in allowed count. The number of votes stored.
Int64 StoreAIScrubbingVotes(TzpVospaBase& z, const UnicodeString& instructions,
                            const std::vector<Int64>& allowed);
// Five suggestion runs in parallel, then the tally: per song of the artist with votes, its proposal with
// the most votes (fields ratio, cnt, artistid, name, songid, act, target).
IPtr<IHolder<TSERowSet>> GetAIScrubberFromDB(TzpVospaBase& z, Int64 artistid);
// Makes table songsuggest hold the vote columns (songid, actid, votes, act, target) when they are missing.
void EnsureSongSuggestTable(TzpVospaBase& z);

// The fixed first message of the scrubber's conversation (the worked example and the rules).
extern const UnicodeString ScrubberRulesText;

}  // namespace zp
