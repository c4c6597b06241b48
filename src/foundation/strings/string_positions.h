// Positions and substrings. Lengths and positions count UTF-16 code units. The Z routines are
// zero-based (-1 = absent); the O routines and the classic ones (LeftStr, MidStr, StringIsAt,
// PosFirst ...) are one-based (0 = absent). None of these routines raises: arguments out of range
// give the empty or not-found result.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The result of ZFirstPos / OFirstPos. When nothing is found, sLeft, sFromMatch and sRight all hold
// the whole searched text.
struct TPosDetails {
  UnicodeString sFound;
  Int64 iPos = -1;
  UnicodeString sLeft;
  UnicodeString sFromMatch;
  UnicodeString sRight;
};

// ---- zero-based ----

// True when sub occurs in s at pos (an empty sub always does).
bool ZSubIsAtPos(UnicodeStringView sub, UnicodeStringView s, Int64 pos);
// As ZSubIsAtPos; differing characters still match when sub's is an ASCII letter and both
// lower-case to the same letter.
bool ZSubIsAtPos_IgnoreCase(UnicodeStringView sub, UnicodeStringView s, Int64 pos);
// First position >= start where sub occurs; an empty sub is found at start (when start <= len(s)).
Int64 ZPos(UnicodeStringView sub, UnicodeStringView s, Int64 start = 0);
Int64 ZPos_IgnoreCase(UnicodeStringView sub, UnicodeStringView s, Int64 start = 0);
Int64 ZPos(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase, Int64 start);
// Last position p <= min(len(s) - len(sub), len(s) - n) where sub occurs; -1 for an empty sub.
Int64 ZLastPos(UnicodeStringView sub, UnicodeStringView s, Int64 n = 0);
// Note the order: the text first.
bool ZAtStartOfSubstring(UnicodeStringView s, UnicodeStringView sub, Int64 pos);
Int64 ZHigh(UnicodeStringView s);
// min(length, len(s) - start) characters from start; empty when that is not positive.
UnicodeString ZCopy(UnicodeStringView s, Int64 start, Int64 length);
UnicodeString ZSubCopy(UnicodeStringView s, Int64 pos, Int64 length);
// True when sub occurs in s at zero-based start.
bool StartsWith(UnicodeStringView s, UnicodeStringView sub, Int64 start);
// True with pos = the first occurrence of sub; false with pos = 0.
bool SubStringExistsInString(UnicodeStringView s, UnicodeStringView sub, Int64& pos);
// The earliest of the candidates (the earlier candidate wins a tie) at or after start.
void ZFirstPos(TPosDetails& details, UnicodeStringView s, const std::vector<UnicodeString>& candidates,
               bool ignoreCase, Int64 start);
// Start of the run of separators that covers the middle of s: the first occurrence at or after the
// middle, moved back over occurrences that end exactly where it begins. -1 when none; -1 for an
// empty sub.
Int64 ZFindSplitMidpoint(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase);
// The occurrence nearest the middle by a forward scan (the later one of two equally near); -1 when
// none or sub is empty.
Int64 ZFindSplitMidpoint_Slow(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase);

// ---- one-based ----

Int64 OPos(UnicodeStringView sub, UnicodeStringView s, Int64 start = 1);
// The last occurrence over the whole text; the third argument does not change the result.
Int64 OLastPos(UnicodeStringView sub, UnicodeStringView s, Int64 start = 0);
Int64 OHigh(UnicodeStringView s);
UnicodeString OCopy(UnicodeStringView s, Int64 start, Int64 length);
void OFirstPos(TPosDetails& details, UnicodeStringView s, const std::vector<UnicodeString>& candidates,
               bool ignoreCase, Int64 start);

UnicodeString LeftStr(UnicodeStringView s, Integer n);
UnicodeString RightStr(UnicodeStringView s, Integer n);
// The n characters from one-based p when they all lie inside s; otherwise empty.
UnicodeString MidStr(UnicodeStringView s, Integer p, Integer n);
// The text before / after the first occurrence of what; all of src when it does not occur.
UnicodeString ExtractStr(UnicodeStringView src, UnicodeStringView what);
UnicodeString StrExtract(UnicodeStringView src, UnicodeStringView what);
// True when sub occurs at one-based pos (an empty sub at any positive pos).
bool StringIsAt(UnicodeStringView s, UnicodeStringView sub, Int64 pos);
// Replaces len(oldText) characters at one-based pos by newText without comparing them. Always true.
bool EditStringWithNewSubString(Integer pos, UnicodeStringView oldText, UnicodeStringView newText,
                                UnicodeString& s);
// 1 or 2 (or 3) for the candidate that occurs first (an earlier argument wins a tie), 0 for none.
Integer PosFirst(UnicodeStringView s, UnicodeStringView a, UnicodeStringView b);
Integer PosFirst(UnicodeStringView s, UnicodeStringView a, UnicodeStringView b, UnicodeStringView c);
Int64 CountChar(UnicodeStringView s, WideChar c);

// ---- prefixes and suffixes ----

bool StartsWith(UnicodeStringView sMaster, UnicodeStringView sStartsWith);
bool StartsWithCaseSensitive(UnicodeStringView s, UnicodeStringView prefix);
// A-Z folded on both sides.
bool StartsWithNoCase(UnicodeStringView s, UnicodeStringView prefix);
bool EndsWithNoCase(UnicodeStringView s, UnicodeStringView suffix);
// Trims sMaster (TrimStr) whatever the outcome; then removes the case-sensitive prefix when present.
bool StartsWithThenSkip(UnicodeString& sMaster, UnicodeStringView sStartsWith);

}  // namespace zp
