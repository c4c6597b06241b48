// Conversions between text and values: Boolean words, integer and float tests, thousands separators and
// ordinal suffixes, friendly sizes and counts (steps of 1000), intervals and elapsed times.
// Every routine is a pure function and may run on any thread.
#pragma once

#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

// Booleans.
// An integer text (IsInteger) is true when not zero; otherwise "", "false", "no" / "true", "yes" (any
// case). Raises EConvertError "Unable to converts string "<lower-cased text>" to boolean".
bool StrToBool(UnicodeStringView s);
UnicodeString BoolToStr(bool b, UnicodeStringView sTrue = u"TRUE", UnicodeStringView sFalse = u"FALSE");
UnicodeString BoolToStrEx(bool b, UnicodeStringView sTrue = u"TRUE", UnicodeStringView sFalse = u"FALSE");
UnicodeString BoolToString(bool b, UnicodeStringView sTrue = u"TRUE", UnicodeStringView sFalse = u"FALSE");
// As BoolToStr, with "true"/"false" when both texts are empty.
UnicodeString BoolString(bool bCondition, UnicodeStringView sTrue, UnicodeStringView sFalse);

// Integer and float texts.
// Not empty, only digits and "-", at least one digit ("1-2" passes).
bool IsInteger(UnicodeStringView s);
// Not empty, only digits, "-" and "." (no digit needed).
bool IsSimpleFloat(UnicodeStringView s);
bool IsFloat(UnicodeStringView s);
// 1 to 16 hexadecimal digits.
bool IsHex(UnicodeStringView s);
UnicodeString Its(Int64 i);
UnicodeString Its(Integer i);
// Groups of three digits separated by commas: -1234567 gives "-1,234,567".
UnicodeString Commaize(Int64 i);
// Ordinal text: 1st, 2nd, 3rd, 4th, 11th, 21st, -222nd; 0 gives "--".
UnicodeString IntToRank(Int64 i);
// 0 when the text is no 64-bit integer.
Int64 StrToInt64EZ(UnicodeStringView s);
Int64 StrToIntOrDef(UnicodeStringView s, Int64 def);
// Comma-separated 64-bit integers; a piece that is none raises EConvertError. "" gives no elements.
std::vector<Int64> ParseIntegerArray(UnicodeStringView s);
// The digits of s; with the flag the first non-digit after a digit ends the scan.
UnicodeString ExtractNumbers(UnicodeStringView s, bool bStopAfterNumberFound = true);
NativeInt CountNumbers(UnicodeStringView s);
// def for "nan" (any case); otherwise StrToFloat (raises EConvertError).
double StrToFloatEx(UnicodeStringView s, double def);
// FloatToStr, or FloatToStr(nan_res) for a value that is not a number.
UnicodeString FloatToSTrEx(double r, double nan_res = 0.0);
// Fixed-decimal text with at most 8 decimals, rounded ties-to-even; "∞"/"-∞" beyond ±2^63/1000.
UnicodeString FloatPrecision(double r, Integer iDecPLaces, bool bCollapseIntegers = false);

// Friendly sizes and counts (steps of 1000).
// "999 B", "1.500 KB", "-1.500 KB"; raises EIntOverflow for the most negative 64-bit value.
UnicodeString FriendlySizeName(Int64 i, UnicodeStringView sUnit = u"B");
// "2 K" + unit for 1500 with no decimals; letters K, M, B, T, P.
UnicodeString FriendlyNumber(Int64 i, Integer decs = 0, UnicodeStringView sUnit = u"");
// Reads a friendly size back ("1.500 KB" gives 1500); unit letters K M G T P, upper case only.
Int64 InterpretFriendlySize(UnicodeStringView s);

// Intervals and elapsed times.
// Days from a text with an optional unit "ms", "s", "m", "h", "d"; a failure is re-raised with its
// message prefixed by "Illegal time value! Could not decode <text> ".
double InterpretInterval(UnicodeStringView s);
double InterpretInterval(UnicodeStringView s, double def);
// A span in days as "1.1y", "1.5mo", "2.5d", "6.0h", "30.0m"; a minute or less (zero and negative
// spans too) stays in minutes ("0.5m", "0.0m").
UnicodeString FriendlyTime(TDateTime tm);

// CSV field typing: an integer text gives a 64-bit integer, else a float text a double, else the text
// without its double quotes. A text that passes a test but does not convert raises EConvertError.
Variant CSVStrToVar(UnicodeStringView s);
// The same with a 32-bit integer in the first case (a larger number raises EConvertError).
Variant ClickhouseCSV_StrToVar(UnicodeStringView s);

}  // namespace zp
