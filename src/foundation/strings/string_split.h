// Cutting a text in two around a separator, searches that skip quoted stretches, the earliest of
// several separators, and crops between two markers.
//
// Every split writes its outputs only after reading the whole source, so the source may be the very
// variable that receives the left or the right part.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// Quote pairs: even entries open a quoted stretch, the entry after each closes it. An empty entry
// never matches.
using TSplitSet = std::vector<UnicodeString>;

// Found at p (ZPos from iStart, or ZLastPos(.., iStart) from the right): left = text before p,
// right = text after the separator; true. Not found: the whole source goes to left (from the left)
// or right (from the right), the other output becomes empty; false. An empty separator is found at
// iStart from the left and never from the right.
bool SplitString(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                 UnicodeString& sRight, bool bFromRight = false, Int64 iStart = 0);
// Splits at the first occurrence of whichever separator BestPos picks (outside the quote pairs);
// not found: false with left and right unchanged and sFound empty.
bool SplitString(UnicodeStringView sSource, const std::vector<UnicodeString>& aSeparators,
                 UnicodeString& sLeft, UnicodeString& sRight, UnicodeString& sFound, const TSplitSet& aPairs);

// Case-insensitive (A-Z) splits; the outputs keep the source's own case.
bool SplitStringNoCase(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                       UnicodeString& sRight, bool bFromRight = false);
// Skips stretches between sQuoteOpen and sQuoteClose (when both are given); cEscape 0 = no escape.
bool SplitStringNoCaseEx(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                         UnicodeString& sRight, UnicodeStringView sQuoteOpen, UnicodeStringView sQuoteClose,
                         bool bFromRight, WideChar cEscape);
// Every entry of aQuotes as quote pairs, the backslash as escape character.
bool SplitStringNoCaseEx(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                         UnicodeString& sRight, const TSplitSet& aQuotes, bool bFromRight);
// As SplitStringNoCaseEx (backslash escape); after a split the separator, as passed, is put back on
// the right part (bKeepOnRight) or the left part.
bool SplitStringNoCaseExKeepSplit(UnicodeStringView sSource, UnicodeStringView sSplitter,
                                  UnicodeString& sLeft, UnicodeString& sRight, UnicodeStringView sQuoteOpen,
                                  UnicodeStringView sQuoteClose, bool bFromRight, bool bKeepOnRight);
bool SplitStringNoCaseExKeepSplit(UnicodeStringView sSource, UnicodeStringView sSplitter,
                                  UnicodeString& sLeft, UnicodeString& sRight, const TSplitSet& aQuotes,
                                  bool bFromRight, bool bKeepOnRight);

// Search outside quoted stretches. Without pairs (fewer than two entries): the one-based position of
// the first occurrence, 0 when absent. With pairs: the zero-based position of the first occurrence
// outside every quoted stretch, -1 when absent. An empty sub gives -1 in both forms. A quote string
// directly preceded by an unescaped cEscape does not open a stretch.
Integer PosEx(UnicodeStringView sub, UnicodeStringView s, const TSplitSet& aPairs, WideChar cEscape);
// Backward search outside the quote pair (first entry opens, last entry closes): one-based position
// of the last occurrence, 0 when absent or sub is empty.
Integer LastPosEx(UnicodeStringView sub, UnicodeStringView s, const TSplitSet& aPairs, WideChar cEscape);
// Which search string occurs first (or, from the right, last) outside the quote pairs; ties keep the
// earlier search string. iPos is in the convention of the search that found it (PosEx / LastPosEx).
bool BestPos(const std::vector<UnicodeString>& aSearch, UnicodeStringView s, UnicodeString& sFound,
             Int64& iPos, const TSplitSet& aPairs, bool bFromRight);

// Case-insensitive crops. LR: between the first sLeft and the first sRight after it. RL: between the
// last sLeft before the first sRight and that sRight. Both leave sResult untouched and return false
// when a marker is missing. CropString: the longer of the two (RL on a tie); always true.
bool CropStringLR(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                  UnicodeString& sResult);
bool CropStringRL(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                  UnicodeString& sResult);
bool CropString(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                UnicodeString& sResult);

}  // namespace zp
