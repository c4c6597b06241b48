// Song fingerprints: an artist known by the songs filed under it. The routines are methods of
// TzpVospaBase (vospa_base.h); this header holds the candidate record of the song-overlap search.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// One catalogue artist of the song-overlap search.
struct TPotentialMatch {
  Int64 ArtistID = -1;
  UnicodeString Name;
  // Edit distance of the lower-cased asked name to Name, over the asked name's length.
  double LevRatio = 0;
  // Similar song-name pairs of the two song lists.
  Int64 Matches = 0;
};

// The best candidate: the most matches, then the lower ratio, then the first found; null when none.
const TPotentialMatch* BestPotentialMatch(const std::vector<TPotentialMatch>& candidates);

}  // namespace zp
