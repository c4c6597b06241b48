// Small stateless helpers of the song book's name matching: the two character filters of names with
// their tests, the SQL fragment that narrows a query to a name's four-character clusters, the repair
// of one mangled apostrophe of music-database text, the thread limit of parallel loops per computer
// and the console colour of the calling thread. Any thread.
#pragma once

#include <utility>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/commands/anon_command.h"

namespace zp {

// Lower-cased (A-Z), keeping only the characters whose full Unicode lower-case form is one of a-z,
// 0-9, the blank and "&"; nothing is trimmed and runs of blanks stay.
UnicodeString LimitToAnumeric(UnicodeStringView s);
// The same keeping only a-z.
UnicodeString LimitToLCAlpha(UnicodeStringView s);
// Whether the filter leaves the text exactly as it is (a capital letter makes it false; "" is true).
bool IsAnumeric(UnicodeStringView s);
bool IsLCAlpha(UnicodeStringView s);

// An SQL condition, true when the column expression field holds the name (names under four
// characters, as given) or one of its runs of four consecutive characters (lower-cased A-Z), the
// terms joined by " or ". field is written by the caller, never outside input; "%" and "_" of the
// name act as wildcards.
UnicodeString CharClusterQuery(UnicodeStringView field, UnicodeStringView s);

// The text with the two mis-encoded apostrophe forms of music-database text turned into "'".
UnicodeString FixMBString(UnicodeStringView s);

// The thread limit of parallel loops on this computer: {fxLimit8Threads} or {fxLimit12Threads} for a
// computer the table names (compared exactly), else the empty set.
TForXOptions GetMachineLimit();
TForXOptions MachineLimitFor(const UnicodeString& computer);
// The per-machine table (a setting; empty unless set): computer name and its limit, 8 or 12.
void SetMachineThreadLimits(std::vector<std::pair<UnicodeString, int>> limits);

// The calling thread's console colour, 1 to 15: a stored 1..15 is kept, anything else is replaced by
// a pseudo-random colour 1..14 that the thread then keeps.
LongInt PickThreadColor();
// The calling thread's stored colour (0 until PickThreadColor first runs on it).
extern thread_local Byte ThreadColor;

}  // namespace zp
