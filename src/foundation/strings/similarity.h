// Text comparison: Levenshtein distances, counts of equal and similar pairs, common and unmatched
// character runs, exact matching, an ordinal comparison for sorting, and the small generic array helpers
// (append, closure-driven quicksort) the run routines use. Pure functions; any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/strings/string_list.h"

namespace zp {

// One result of CalcLevenshteins: the compared text and its distance.
struct TwordScore {
  UnicodeString word;
  NativeInt score = 0;
};

// Generic routines over dynamic arrays.
struct TArray_Helper {
  template <typename T>
  using TComparer = std::function<int(const T&, const T&)>;

  template <typename T>
  static void Add(std::vector<T>& arr, const T& item) {
    arr.push_back(item);
  }

  // In-place quicksort of the whole array; not stable.
  template <typename T>
  static void SortAnon(std::vector<T>& arr, const TComparer<T>& cmp) {
    SortAnon_Quick(arr, cmp, 0, static_cast<Int64>(arr.size()) - 1);
  }

  // Quicksort of the index range lo..hi with the middle element as pivot.
  template <typename T>
  static void SortAnon_Quick(std::vector<T>& arr, const TComparer<T>& cmp, Int64 lo, Int64 hi) {
    SortQuickBy(arr, cmp, lo, hi);
  }

  // The same quicksort with any callable cmp(const T&, const T&) -> int: for equal comparison results
  // it moves the elements exactly as SortAnon does.
  template <typename T, typename C>
  static void SortAnonBy(std::vector<T>& arr, const C& cmp) {
    SortQuickBy(arr, cmp, 0, static_cast<Int64>(arr.size()) - 1);
  }

  template <typename T, typename C>
  static void SortQuickBy(std::vector<T>& arr, const C& cmp, Int64 lo, Int64 hi) {
    const Int64 n = static_cast<Int64>(arr.size());
    if (n < 2 || lo >= hi || lo < 0 || hi >= n) return;
    // Recurse into the smaller side and loop on the larger, so the stack stays logarithmic.
    while (lo < hi) {
      const T pivot = arr[static_cast<size_t>((lo + hi) / 2)];
      Int64 i = lo, j = hi;
      while (i <= j) {
        while (i <= hi && cmp(arr[static_cast<size_t>(i)], pivot) < 0) ++i;
        while (j >= lo && cmp(arr[static_cast<size_t>(j)], pivot) > 0) --j;
        if (i <= j) {
          std::swap(arr[static_cast<size_t>(i)], arr[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      }
      if (j - lo < hi - i) {
        if (lo < j) SortQuickBy(arr, cmp, lo, j);
        lo = i;
      } else {
        if (i < hi) SortQuickBy(arr, cmp, i, hi);
        hi = j;
      }
    }
  }
};

// Least number of single code-unit insertions, deletions and substitutions turning a into b
// (case-sensitive). Memory proportional to the shorter text.
NativeInt CalcLevenshtein(UnicodeStringView a, UnicodeStringView b);
// One entry per item of sl, in list order: the item and its distance from s.
std::vector<TwordScore> CalcLevenshteins(UnicodeStringView s, const TStrings* sl);
// Pairs (element of a, element of b) equal ignoring ASCII case; every pair counts.
NativeInt CountOverlapingStrings(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b);
// Pairs with non-empty x of a for which CalcLevenshtein(lower(x), lower(y)) / len(x) < threshold.
NativeInt CountSimilarStrings(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b,
                              double threshold);
// Runs of consecutive characters a and b share (greedy, earliest match in b), longest first.
std::vector<UnicodeString> GetCharacterStreaks(UnicodeStringView a, UnicodeStringView b);
// Runs of a, then of b, that the other text does not match, longest first.
std::vector<UnicodeString> GetMissingCharacterStreaks(UnicodeStringView a, UnicodeStringView b);
// Both of the above for one pair, as views into a and b: the same runs in the same order, with no text
// copied. The vectors are cleared first, so that a caller may reuse them.
void GetCharacterStreakViews(UnicodeStringView a, UnicodeStringView b, std::vector<UnicodeStringView>& shared,
                             std::vector<UnicodeStringView>& missing);

// Unicode lower case, one code point at a time (surrogate pairs kept whole).
UnicodeString LowerUnicode(UnicodeStringView s);

// Exact, case-sensitive equality; no wildcards.
bool MatchText(UnicodeStringView s, UnicodeStringView candidate);
bool MatchText(UnicodeStringView s, const std::vector<UnicodeString>& candidates);
bool MatchText(UnicodeStringView s, std::initializer_list<UnicodeStringView> candidates);

// -1, 0 or 1 by ordinal comparison of code units.
Integer SortStringCompare(UnicodeStringView a, UnicodeStringView b);

}  // namespace zp
