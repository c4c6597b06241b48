// One stored name correction applied to a name, and artist names written surname first put in reading
// order. Pure functions; any thread.
//
// The wildcard flags read as in the LIKE pattern that selects the catalogue rows a correction applies
// to: bLeftWild ("%" + text) means the text ends the name, bRightWild (text + "%") that it begins the
// name, both that it stands anywhere. Texts are compared with the letters A-Z and a-z equal to each
// other and every other character exactly.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The corrected name, or sOrig when the correction does not apply (an empty sFixIn, or an sOrig shorter
// than it, never applies). With both flags every occurrence is replaced, left to right without overlaps.
UnicodeString FixName(UnicodeStringView sOrig, UnicodeStringView sFixIn, UnicodeStringView sFixOut,
                      bool bLeftWild, bool bRightWild);
// Whether FixName would apply the correction to sOrig.
bool ShouldFix(UnicodeStringView sOrig, UnicodeStringView sFixIn, UnicodeStringView sFixOut, bool bLeftWild,
               bool bRightWild);
// "Harlow, Mina" -> "Mina Harlow"; "Harlow, Mina & Theo Vance" -> "Mina Harlow & Theo Vance"; two whole
// numbers ("10,000") stay one number. A name without "," comes back as it is.
UnicodeString DetangleArtistName(UnicodeStringView art);

}  // namespace zp
