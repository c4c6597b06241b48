/*
 * Builds a position one bit at a time from the top: each bit is tried on top of the bits kept so
 * far and stays when the sought position is at or above that candidate. The list search skips
 * candidates past its count, while the callback searches leave it to the callback to reject them.
 * Trying a bit never yields position 0, so a search that covers it checks it separately.
 */
#include "foundation/objects/binary_search.h"

#include "foundation/base/sysutils.h"

namespace zp {

// With 5 items and the match at 3, the bits down to 8 are skipped, 4 is too high, 2 is kept and 3
// is the hit. Among equal items the first one probed is returned, not the lowest index.
Int64 BinarySearchStringList(Int64 count, const std::function<UnicodeString(Int64)>& item,
                             UnicodeStringView text, bool ignoreCase) {
  if (count <= 0) return -1;
  auto cmp = [&](Int64 i) { return ignoreCase ? CompareText(text, item(i)) : CompareStr(text, item(i)); };
  Int64 base = 0;
  for (int bit = 62; bit >= 0; --bit) {
    const Int64 candidate = base | (Int64(1) << bit);
    if (candidate >= count) continue;
    const int c = cmp(candidate);
    if (c >= 0) base = candidate;
    if (c == 0) return candidate;
  }
  // Only base 0 can still match here; any other base was already compared in the loop and
  // differed.
  return cmp(base) == 0 ? base : -1;
}

Int64 BinarySearchStringList(const std::vector<UnicodeString>& list, UnicodeStringView text,
                             bool ignoreCase) {
  return BinarySearchStringList(
      static_cast<Int64>(list.size()), [&](Int64 i) -> UnicodeString { return list[static_cast<size_t>(i)]; },
      text, ignoreCase);
}

NativeInt BinarySearch(TBinarySearchFunctionEval eval, void* data, TBinarySearchOp& op) {
  op = bsoNoResult;
  UInt64 base = 0, candidate = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // Bit 63 makes the first candidate the most negative Int64 the callback can see, so the
    // callback has to order positions as unsigned.
    candidate = base | (UInt64(1) << bit);
    const Int64 answer = eval(static_cast<Int64>(candidate), data, bsoTest);
    if (answer < 0) base |= candidate;
    if (answer == 0) {
      eval(static_cast<Int64>(candidate), data, bsoResult);
      op = bsoResult;
      return static_cast<NativeInt>(candidate);
    }
  }
  eval(static_cast<Int64>(candidate), data, bsoNoResult);
  return -1;
}

Int64 BinarySearch(const TBinarySearchFunctionEvalOfObject& eval, TBinarySearchOp& op) {
  op = bsoNoResult;
  Int64 base = 0;
  for (int bit = 62; bit >= 0; --bit) {
    const Int64 candidate = base | (Int64(1) << bit);
    const Int64 answer = eval(candidate, bsoTest);
    if (answer < 0) base |= candidate;
    if (answer == 0) {
      eval(candidate, bsoResult);
      op = bsoResult;
      return candidate;
    }
  }
  // Position 0 itself, which the bit walk never produces.
  if (eval(0, bsoTest) == 0) {
    eval(0, bsoResult);
    op = bsoResult;
    return 0;
  }
  eval(0, bsoNoResult);
  return -1;
}

TBinarySearchResult TBinarySearch::Search(const std::function<TBinarySearchAction(Int64)>& decide) {
  int bit = 62;
  Int64 base = 0;
  for (;;) {
    const Int64 candidate = base | (Int64(1) << bit);
    TBinarySearchAction action = decide(candidate);
    if (action == bsaTooLow) base = candidate;
    if (action == bsaStopFail || action == bsaStopSuccess) return TBinarySearchResult{base, action};
    // After bit 0 nothing is left to try, so a too-high or too-low answer ends the loop as
    // exhausted.
    if (bit == 0 && (action == bsaTooHigh || action == bsaTooLow))
      action = bsaStopExhausted;
    else if (bit > 0)
      --bit;
    if (action == bsaStopExhausted) return TBinarySearchResult{-1, bsaStopExhausted};
  }
}

}  // namespace zp
