// Validation and clean-up of user text, MD5 digests of files and texts, byte-order reversal and the
// console's text progress bars.
#pragma once

#include "foundation/objects/small_types.h"

namespace zp {

bool ContainsLetters(UnicodeStringView s);
bool IsCardinal(UnicodeStringView s);
UnicodeString RestricttoHex(UnicodeStringView s);
LongInt CountSpaces(UnicodeStringView s, LongInt iUpTo);
bool ContainsAbbreviation(UnicodeStringView sLine, UnicodeStringView sAbbrev, LongInt& iPos);
bool ReplaceAbbreviation(UnicodeString& sLine, UnicodeStringView sAbbrev, UnicodeStringView sReplacement);
UnicodeString FixCockpitErrors(UnicodeStringView s);

// MD5 (RFC 1321) as 32 lower-case hexadecimal digits.
UnicodeString MD5Bytes(const void* data, size_t size);
UnicodeString MD5Text(UnicodeStringView S);
// Reads the file in 1 MiB blocks; an open failure raises EFOpenError, a read failure EReadError.
UnicodeString MD5File(UnicodeStringView fileName);

// Reverses the order of `size` bytes in place; sizes above 32 raise before touching the bytes.
void EndianSwap(void* p, NativeInt size);

// A ten-cell bar in console colour codes for a fraction 0..1.
UnicodeString GetTextBar(Single pct);
// "`r`" + "`cA`" + the percentage + "% " + the bar + "`cF`".
UnicodeString RenderProgressText(const TProgress& p);

// The permissive integer test of user input: not empty, every character a digit or "-".
// (The strict numeric test of the conversions is a different routine.)
namespace validation {
bool IsInteger(UnicodeStringView s);
}  // namespace validation

}  // namespace zp
