// Basic conversions and comparisons of the class library that the whole system uses.
// Numbers print with "." as the decimal separator.
#pragma once

#include "foundation/base/types.h"

namespace zp {

UnicodeString IntToStr(Int64 value);
// Upper-case hexadecimal, at least `digits` digits (negative values as 64-bit two's complement).
UnicodeString IntToHex(Int64 value, int digits = 1);
// The one real-number printer: general format with 15 significant digits, "." as decimal separator,
// exponent form "1.5E20" / "1E-5" outside the fixed range; "NAN", "INF", "-INF" for the specials.
UnicodeString FloatToStr(double value);
// The characters FloatToStr gives for value, written to out (which has room for kFloatChars); returns
// their count. For writers that put many numbers into one buffer.
constexpr size_t kFloatChars = 32;
size_t FloatToChars(double value, char* out);

// An optional sign and digits of the base (10 or 16), within the 64-bit range; with allowFullHexPattern
// hexadecimal may also spell any 64-bit pattern ("FFFFFFFFFFFFFFFF" = -1).
bool TryParseDigits(UnicodeStringView s, int base, bool allowFullHexPattern, Int64& value);
// Integers: optional sign, decimal digits or "$"/"0x" hexadecimal; surrounding blanks are not allowed.
bool TryStrToInt64(UnicodeStringView s, Int64& value);
bool TryStrToInt(UnicodeStringView s, Integer& value);
// Raise EConvertError "'<s>' is not a valid integer value".
Int64 StrToInt64(UnicodeStringView s);
Integer StrToInt(UnicodeStringView s);
Int64 StrToInt64Def(UnicodeStringView s, Int64 def);
Integer StrToIntDef(UnicodeStringView s, Integer def);
// Reals with "." as decimal separator and an optional exponent.
bool TryStrToFloat(UnicodeStringView s, double& value);
// Raises EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(UnicodeStringView s);
double StrToFloatDef(UnicodeStringView s, double def);

// ASCII case mapping (A-Z only).
UnicodeString UpperCase(UnicodeStringView s);
UnicodeString LowerCase(UnicodeStringView s);
bool SameText(UnicodeStringView a, UnicodeStringView b);
// <0, 0, >0 comparing ASCII-upper-cased code units.
int CompareText(UnicodeStringView a, UnicodeStringView b);
// Ordinal comparison of code units.
int CompareStr(UnicodeStringView a, UnicodeStringView b);

// Trimming of characters up to and including the space (control characters too).
UnicodeString Trim(UnicodeStringView s);
UnicodeString TrimLeft(UnicodeStringView s);
UnicodeString TrimRight(UnicodeStringView s);

// Ties-to-even rounding (Pascal's Round).
Int64 Round(double value);

}  // namespace zp
