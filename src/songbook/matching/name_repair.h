// Repair of artist and song names whose characters were mangled by a wrong reading of their bytes:
// UTF-8 read as single-byte text (once or several times over), names written in the IBM PC code page
// 437 and read as Windows-1252 or Latin-1, and a lone "Š" standing for an "ä". Pure functions of their
// arguments; any thread. Texts are UTF-16 and positions are 1-based.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The Windows-1252 byte (0x80 to 0x9F) of c, or -1. Strict admits only the eight characters that hardly
// ever stand in a proper name: ƒ ˆ ‚ „ † ‡ ‰ ‹.
Integer Win1252Byte(WideChar c, bool strict);
// The character code when it is below 256, else Win1252Byte(c, strict).
Integer AsByte(WideChar c, bool strict);
// Whether s[i] is a letter (general category L); false outside 1 to the length of s.
bool IsLetterAt(UnicodeStringView s, Int64 i);
// Whether s[i] is one of "A", "a", "Á", "à", "á", "â"; false outside the text.
bool IsAIsHat(UnicodeStringView s, Int64 i);
// Whether some character's code lies from 192 to 255, other than × (215) and ÷ (247).
bool HasLatin1Letters(UnicodeStringView s);
// One layer of UTF-8 that was read as single bytes undone; positions that do not hold a well-formed
// sequence (overlong, surrogate or out-of-range code points rejected) are copied as they are.
UnicodeString DecodeUtf8Once(UnicodeStringView s);
// The name with up to three layers of mis-read UTF-8 undone, a lone "Š" between lower-case letters
// turned into "ä", code page 437 letters read as Windows-1252 put back (only when the name holds no
// Latin-1 letter), no-break spaces and "&amp;" replaced, doubled blanks collapsed, " ," turned into ","
// and blanks trimmed. A name that needs nothing comes back unchanged.
UnicodeString RepairName(UnicodeStringView s);
// RepairName(s) differs from s.
bool NeedsNameRepair(UnicodeStringView s);

}  // namespace zp
