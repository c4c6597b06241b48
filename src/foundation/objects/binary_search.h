// Searches that decide a position bit by bit, from the highest bit down, instead of halving an
// interval: no upper bound is needed, candidates beyond the end are skipped or rejected by the caller.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

enum TBinarySearchOp : Byte { bsoTest, bsoResult, bsoNoResult };
enum TBinarySearchAction : Byte { bsaStopFail, bsaStopExhausted, bsaStopSuccess, bsaTooHigh, bsaTooLow };

// For bsoTest: negative = the sought position is at or above the candidate, 0 = found, positive = below.
using TBinarySearchFunctionEval = Int64 (*)(Int64 test, void* data, TBinarySearchOp op);
using TBinarySearchFunctionEvalOfObject = std::function<Int64(Int64 test, TBinarySearchOp op)>;

struct TBinarySearchResult {
  Int64 Position = -1;
  TBinarySearchAction Action = bsaStopExhausted;
};

class TBinarySearch {
 public:
  static TBinarySearchResult Search(const std::function<TBinarySearchAction(Int64)>& decide);
};

// Index of an item equal to text in a list sorted ascending by the same comparison, or -1.
Int64 BinarySearchStringList(Int64 count, const std::function<UnicodeString(Int64)>& item,
                             UnicodeStringView text, bool ignoreCase);
Int64 BinarySearchStringList(const std::vector<UnicodeString>& list, UnicodeStringView text, bool ignoreCase);

NativeInt BinarySearch(TBinarySearchFunctionEval eval, void* data, TBinarySearchOp& op);
Int64 BinarySearch(const TBinarySearchFunctionEvalOfObject& eval, TBinarySearchOp& op);

}  // namespace zp
