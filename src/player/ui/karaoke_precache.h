// The pre-cache of the next singers' karaoke files: at most every IntervalMs the window hands it the
// params files of the first slips of the first MaxPerformers singers, and it chooses the one file to
// prepare next (one job at a time). A prepared file is not chosen again; a failed one only after
// RetryMs. The results are bounded: past MaxResults files the oldest result is forgotten (such a file
// may be prepared once more, which costs a look at a cached file).
#pragma once

#include <deque>
#include <unordered_map>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TKaraokePrecache {
 public:
  static constexpr Int64 IntervalMs = 2000;
  static constexpr Int64 RetryMs = 120000;
  static constexpr size_t MaxPerformers = 15;
  static constexpr size_t MaxResults = 4096;

  // The heartbeat's gate: false while a job runs or within IntervalMs of the last look; otherwise the
  // look is taken now (LastTick := now) and true.
  bool Due(Int64 now) {
    if (Busy || now - LastTick < IntervalMs) return false;
    LastTick = now;
    return true;
  }
  // The first file of the list (params file names in rotation order) that has no result, or whose
  // failure is at least RetryMs old; empty when none.
  UnicodeString Choose(const std::vector<UnicodeString>& files, Int64 now) const;
  // Stores the outcome under the lower-cased name: 1 when prepared, minus the tick of the failure.
  void Record(const UnicodeString& file, bool ok, Int64 now);
  // The stored value of a file (0 when none): 1 prepared, a negative tick for a failure.
  Int64 Result(const UnicodeString& file) const;
  size_t ResultCount() const { return Results.size(); }

  bool Busy = false;
  Int64 LastTick = 0;

 private:
  // Lower-cased params file name -> 1 or minus the failure's tick; Order remembers insertion order.
  std::unordered_map<UnicodeString, Int64> Results;
  std::deque<UnicodeString> Order;
};

}  // namespace zp
