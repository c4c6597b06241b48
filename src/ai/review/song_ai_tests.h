// The AI tests of a song book artist's songs. Column aitested of table song is a bit field recording
// which automatic tests a song has been through (bit 0: the review of unverified entries, bit 2: the
// comparison with its most similar catalogue song, bit 3: the test for redundant filings), so that
// periodic passes never ask the model about a song twice. The redundant-filings test finds an artist's
// songs filed several times under one name (under the artist, its "aka" names or as a featured song),
// lets the model pick the primary filing with web-search data and merges the others into it after a
// yes/no question that warns when their year or version kind differ. A song's release year and version
// kind are asked through the free-form conversation with web search and cached in the song row.
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/holders.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;

// Sets (or clears) bit (0 to 31) of song.aitested and stamps dtf; songid 0: of every song.
void SetAITestBit(TzpVospaBase& z, int bit, Int64 songid);
void ClearAITestBit(TzpVospaBase& z, int bit, Int64 songid);
// One row (artistid) per artist with a song whose bit 3 is clear, by artist id.
IPtr<IHolder<TSERowSet>> GetArtistsWithUntestedSongs(TzpVospaBase& z);
// The redundant-filings test of one artist; true when it merged at least one song. Errors of the web
// search, the chat client or a merge reach the caller; bits set and merges done before stay.
bool AITestArtistSongs_RedundantFeats(TzpVospaBase& z, Int64 artistid);
// The song's release year from its row, else asked and stored; 0 when none was found. Never raises.
Int64 AITestArtistSongs_Year(TzpVospaBase& z, Int64 songid);
// The song's version kind from its row, else asked and stored ("unknown" when the answer names none);
// "" when asking failed. Never raises.
UnicodeString AITestArtistSongs_CoverType(TzpVospaBase& z, Int64 songid);
// Every row of feata whose artistid is the artist.
IPtr<IHolder<TSERowSet>> GetArtistAKA(TzpVospaBase& z, Int64 artistid);
void SetArtistClass(TzpVospaBase& z, Int64 artistid, const UnicodeString& classification);

}  // namespace zp
