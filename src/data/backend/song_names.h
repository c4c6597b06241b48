// Song-name scrubbing and similarity: song titles, artist names and karaoke file names brought to one
// canonical form, and similarity scores of two names. Pure text functions; any thread. The song book
// stores and matches names under the keys these routines produce.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The title without version suffixes and track number, a leading article moved to the end; empty for a
// title whose first ")" comes before its first "(".
UnicodeString CorrectSongNameBruteForce(UnicodeStringView sname);
// "feat" forms turned into "|", vocal markers and track number removed, a leading article moved.
UnicodeString CorrectArtistNameBruteForce(UnicodeStringView aname);
// A lower-case, letters-digits-and-blanks matching key of a karaoke file name.
UnicodeString AdjustKaraokeFileNameDeprecated(UnicodeStringView fil);
UnicodeString AIStringScrub(UnicodeStringView s);
// 1 for identical text (ignoring case), lower for less alike names; can be negative.
double NamesSimilarityCheck(UnicodeStringView a, UnicodeStringView b);
// 0 for names that must never be matched ("musical", "standard", "(christmas)", empty).
double NamesSimilarity(UnicodeStringView a, UnicodeStringView b);

// A name made ready for NamesSimilarity as its first or its second argument: what the comparison derives
// from the name alone, so that a name compared with many others is prepared once. The prepared form
// gives exactly the result of the plain one.
struct TSimilarityName {
  UnicodeString Text;
  UnicodeString Lower;
  // Never matched: empty, "musical", "standard" or "(christmas)".
  bool Never = false;
  // The normalised form the second comparison uses, lower-cased, and whether it is blank.
  UnicodeString NormalLower;
  bool NormalBlank = false;
};
TSimilarityName PrepareSimilarityName(UnicodeStringView s, bool asFirst);
double NamesSimilarity(const TSimilarityName& a, const TSimilarityName& b);

}  // namespace zp
