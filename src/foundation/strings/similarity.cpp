#include "foundation/strings/similarity.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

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

// Marks the greedy pairing of runs shared by a and b. A NUL character counts as used from the start, so
// it never matches. Calls onStreak with the start in a and the length of every run found.
template <typename F>
void MarkStreaks(UnicodeStringView a, UnicodeStringView b, std::vector<char>& usedA, std::vector<char>& usedB,
                 F onStreak) {
  usedA.assign(a.size(), 0);
  usedB.assign(b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) usedA[i] = a[i] == 0;
  for (size_t i = 0; i < b.size(); ++i) usedB[i] = b[i] == 0;
  for (size_t p = 0; p < a.size(); ++p) {
    if (usedA[p]) continue;
    for (size_t q = 0; q < b.size(); ++q) {
      if (usedB[q] || a[p] != b[q]) continue;
      size_t k = 0;
      while (p + k < a.size() && q + k < b.size() && !usedA[p + k] && !usedB[q + k] && a[p + k] == b[q + k])
        ++k;
      std::fill(usedA.begin() + static_cast<std::ptrdiff_t>(p),
                usedA.begin() + static_cast<std::ptrdiff_t>(p + k), 1);
      std::fill(usedB.begin() + static_cast<std::ptrdiff_t>(q),
                usedB.begin() + static_cast<std::ptrdiff_t>(q + k), 1);
      onStreak(p, k);
      break;
    }
  }
}

void CollectUnused(UnicodeStringView s, const std::vector<char>& used, std::vector<UnicodeString>& out) {
  size_t i = 0;
  while (i < s.size()) {
    if (used[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !used[j]) ++j;
    TArray_Helper::Add(out, UnicodeString(s.substr(i, j - i)));
    i = j;
  }
}

void SortLongestFirst(std::vector<UnicodeString>& arr) {
  TArray_Helper::SortAnon<UnicodeString>(arr, [](const UnicodeString& x, const UnicodeString& y) {
    return static_cast<int>(static_cast<Int64>(y.size()) - static_cast<Int64>(x.size()));
  });
}

}  // namespace

NativeInt CalcLevenshtein(UnicodeStringView a, UnicodeStringView b) {
  if (a == b) return 0;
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
  MarkStreaks(a, b, usedA, usedB,
              [&](size_t p, size_t k) { TArray_Helper::Add(out, UnicodeString(a.substr(p, k))); });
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
