#include "foundation/strings/similarity.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bit>

#include "foundation/base/sysutils.h"

namespace zp {

UnicodeString LowerUnicode(UnicodeStringView s) {
  UnicodeString out;
  out.reserve(s.size());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    const UChar32 l = u_tolower(c);
    if (U_IS_BMP(l)) {
      out.push_back(static_cast<char16_t>(l));
    } else {
      out.push_back(U16_LEAD(l));
      out.push_back(U16_TRAIL(l));
    }
  }
  return out;
}

namespace {

// For a text of at most 64 code units, the places where each code unit occurs, as a bit vector. The
// table of the narrow units is kept by each thread, zero between uses: a use sets only the entries of
// the text's units and clears them again when it ends. Only one is in use per thread at a time.
class TUnitPlaces {
 public:
  explicit TUnitPlaces(UnicodeStringView text) : FText(text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c < 256) {
        FNarrow[c] |= UInt64(1) << i;
        continue;
      }
      size_t k = 0;
      while (k < FWides && FWide[k].first != c) ++k;
      if (k == FWides) FWide[FWides++] = {c, 0};
      FWide[k].second |= UInt64(1) << i;
    }
  }
  ~TUnitPlaces() {
    for (const char16_t c : FText)
      if (c < 256) FNarrow[c] = 0;
  }
  TUnitPlaces(const TUnitPlaces&) = delete;
  TUnitPlaces& operator=(const TUnitPlaces&) = delete;

  UInt64 Of(char16_t c) const {
    if (c < 256) return FNarrow[c];
    for (size_t k = 0; k < FWides; ++k)
      if (FWide[k].first == c) return FWide[k].second;
    return 0;
  }

 private:
  static thread_local UInt64 FNarrow[256];
  UnicodeStringView FText;
  std::pair<char16_t, UInt64> FWide[64];
  size_t FWides = 0;
};

thread_local UInt64 TUnitPlaces::FNarrow[256] = {};

// Marks the greedy pairing of runs shared by a and b. A NUL character counts as used from the start, so
// it never matches. Calls onStreak with the start in a and the length of every run found.
template <typename F>
void MarkStreaks(UnicodeStringView a, UnicodeStringView b, std::vector<char>& usedA, std::vector<char>& usedB,
                 F onStreak) {
  usedA.assign(a.size(), 0);
  usedB.assign(b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) usedA[i] = a[i] == 0;
  for (size_t i = 0; i < b.size(); ++i) usedB[i] = b[i] == 0;
  const auto mark = [&](size_t p, size_t q) {
    size_t k = 0;
    while (p + k < a.size() && q + k < b.size() && !usedA[p + k] && !usedB[q + k] && a[p + k] == b[q + k])
      ++k;
    std::fill(usedA.begin() + static_cast<std::ptrdiff_t>(p),
              usedA.begin() + static_cast<std::ptrdiff_t>(p + k), 1);
    std::fill(usedB.begin() + static_cast<std::ptrdiff_t>(q),
              usedB.begin() + static_cast<std::ptrdiff_t>(q + k), 1);
    onStreak(p, k);
    return k;
  };
  if (!b.empty() && b.size() <= 64) {
    // The earliest unused match in b is the lowest bit of its places among the unused ones.
    const TUnitPlaces places(b);
    UInt64 unused = 0;
    for (size_t q = 0; q < b.size(); ++q)
      if (!usedB[q]) unused |= UInt64(1) << q;
    for (size_t p = 0; p < a.size(); ++p) {
      if (usedA[p]) continue;
      const UInt64 at = places.Of(a[p]) & unused;
      if (at == 0) continue;
      const size_t q = static_cast<size_t>(std::countr_zero(at));
      const size_t k = mark(p, q);
      unused &= ~(((k == 64 ? ~UInt64(0) : (UInt64(1) << k) - 1)) << q);
    }
    return;
  }
  for (size_t p = 0; p < a.size(); ++p) {
    if (usedA[p]) continue;
    for (size_t q = 0; q < b.size(); ++q) {
      if (usedB[q] || a[p] != b[q]) continue;
      mark(p, q);
      break;
    }
  }
}

template <typename Out>
void CollectUnused(UnicodeStringView s, const std::vector<char>& used, std::vector<Out>& out) {
  size_t i = 0;
  while (i < s.size()) {
    if (used[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !used[j]) ++j;
    out.push_back(Out(s.substr(i, j - i)));
    i = j;
  }
}

// Longest first, by SortAnon's quicksort: runs of equal length end in its order.
template <typename S>
void SortLongestFirst(std::vector<S>& arr) {
  TArray_Helper::SortAnonBy(arr, [](const S& x, const S& y) {
    return static_cast<int>(static_cast<Int64>(y.size()) - static_cast<Int64>(x.size()));
  });
}

}  // namespace

namespace {

// The distance by the dynamic programme over two rows, for texts longer than one machine word.
NativeInt LevenshteinRows(UnicodeStringView a, UnicodeStringView b) {
  // Two rows over the shorter text: the distance is symmetric, so swapping the texts changes nothing.
  if (b.size() > a.size()) std::swap(a, b);
  const size_t m = b.size();
  std::vector<NativeInt> prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<NativeInt>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<NativeInt>(i);
    const char16_t ca = a[i - 1];
    for (size_t j = 1; j <= m; ++j) {
      const NativeInt subst = prev[j - 1] + (ca == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, subst});
    }
    std::swap(prev, cur);
  }
  return prev[m];
}

// The same distance with one column of the programme held as bit vectors of its vertical steps
// (Myers, in Hyyrö's form for whole texts): p, of 1 to 64 code units, is the column text.
NativeInt LevenshteinBits(UnicodeStringView p, UnicodeStringView t) {
  const size_t m = p.size();
  const TUnitPlaces places(p);
  const UInt64 last = UInt64(1) << (m - 1);
  UInt64 pv = ~UInt64(0), mv = 0;
  NativeInt score = static_cast<NativeInt>(m);
  for (const char16_t c : t) {
    const UInt64 eq = places.Of(c);
    const UInt64 xv = eq | mv;
    const UInt64 xh = (((eq & pv) + pv) ^ pv) | eq;
    UInt64 ph = mv | ~(xh | pv);
    UInt64 mh = pv & xh;
    if (ph & last)
      ++score;
    else if (mh & last)
      --score;
    // The top row of the programme counts up by one per column: a positive step enters at the bottom.
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
  }
  return score;
}

}  // namespace

NativeInt CalcLevenshtein(UnicodeStringView a, UnicodeStringView b) {
  if (a == b) return 0;
  // A shared start or end never changes the distance.
  size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
  a.remove_prefix(start);
  b.remove_prefix(start);
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  if (b.size() > a.size()) std::swap(a, b);
  if (b.empty()) return static_cast<NativeInt>(a.size());
  if (b.size() <= 64) return LevenshteinBits(b, a);
  return LevenshteinRows(a, b);
}

std::vector<TwordScore> CalcLevenshteins(UnicodeStringView s, const TStrings* sl) {
  std::vector<TwordScore> out;
  if (sl == nullptr) return out;
  out.reserve(static_cast<size_t>(sl->GetCount()));
  for (NativeInt i = 0; i < sl->GetCount(); ++i) {
    UnicodeString item = sl->GetStrings(i);
    const NativeInt d = CalcLevenshtein(s, item);
    out.push_back(TwordScore{std::move(item), d});
  }
  return out;
}

NativeInt CountOverlapingStrings(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b) {
  NativeInt n = 0;
  for (const auto& x : a)
    for (const auto& y : b)
      if (SameText(x, y)) ++n;
  return n;
}

NativeInt CountSimilarStrings(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b,
                              double threshold) {
  std::vector<UnicodeString> lowerB;
  lowerB.reserve(b.size());
  for (const auto& y : b) lowerB.push_back(LowerUnicode(y));
  NativeInt n = 0;
  for (const auto& x : a) {
    if (x.empty()) continue;
    const UnicodeString lx = LowerUnicode(x);
    for (const auto& ly : lowerB)
      if (static_cast<double>(CalcLevenshtein(lx, ly)) / static_cast<double>(x.size()) < threshold) ++n;
  }
  return n;
}

std::vector<UnicodeString> GetCharacterStreaks(UnicodeStringView a, UnicodeStringView b) {
  std::vector<UnicodeString> out;
  std::vector<char> usedA, usedB;
  MarkStreaks(a, b, usedA, usedB, [&](size_t p, size_t k) { out.push_back(UnicodeString(a.substr(p, k))); });
  SortLongestFirst(out);
  return out;
}

std::vector<UnicodeString> GetMissingCharacterStreaks(UnicodeStringView a, UnicodeStringView b) {
  std::vector<UnicodeString> out;
  std::vector<char> usedA, usedB;
  MarkStreaks(a, b, usedA, usedB, [](size_t, size_t) {});
  // NUL characters count as used, so they belong to no run.
  CollectUnused(a, usedA, out);
  CollectUnused(b, usedB, out);
  SortLongestFirst(out);
  return out;
}

void GetCharacterStreakViews(UnicodeStringView a, UnicodeStringView b, std::vector<UnicodeStringView>& shared,
                             std::vector<UnicodeStringView>& missing) {
  shared.clear();
  missing.clear();
  // The marks of each thread are reused from call to call.
  thread_local std::vector<char> usedA, usedB;
  MarkStreaks(a, b, usedA, usedB, [&](size_t p, size_t k) { shared.push_back(a.substr(p, k)); });
  CollectUnused(a, usedA, missing);
  CollectUnused(b, usedB, missing);
  SortLongestFirst(shared);
  SortLongestFirst(missing);
}

bool MatchText(UnicodeStringView s, UnicodeStringView candidate) {
  return s == candidate;
}

bool MatchText(UnicodeStringView s, const std::vector<UnicodeString>& candidates) {
  for (const auto& c : candidates)
    if (s == c) return true;
  return false;
}

bool MatchText(UnicodeStringView s, std::initializer_list<UnicodeStringView> candidates) {
  for (const auto& c : candidates)
    if (s == c) return true;
  return false;
}

Integer SortStringCompare(UnicodeStringView a, UnicodeStringView b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zp
