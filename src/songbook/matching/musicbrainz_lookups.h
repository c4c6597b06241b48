// Song questions answered from MusicBrainz's recording rows in the public index (isd), refreshed
// through the crawler when missing or older than TzpVospaBase::MBSongCacheDays. The routines are methods
// of TzpVospaBase (vospa_base.h); this header holds the tally record of the artist vote.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// One name of the artist vote over an artist's songs.
struct TArtGuess {
  UnicodeString Name;
  Int64 Votes = 0;
};

// The guesses tallied in order (empty ones do not vote; names compared exactly); the name with the most
// votes, the first tallied on a tie; empty when nobody voted.
UnicodeString TallyArtistGuesses(const std::vector<UnicodeString>& guesses);

}  // namespace zp
