// Threshold tests on the two name scores: whether two artist or song names are one name spelt two ways.
// The tests read no state of the object; any thread.
//
// CountSimilarNames answers "score above 0.85" for every pair without computing the score: a name is
// prepared once, the bound turns into the largest edit distance that still passes for the shorter
// name's length, pairs whose lengths differ by more are out at once, and the rest get a bit-parallel
// edit distance over the outer name's character masks. The answers are those of AreNamesSimilar.
#include <array>
#include <algorithm>

#include "data/backend/song_names.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

// The score of the direct comparison for an edit distance d against a shorter length m, computed
// exactly as the score itself computes it.
double DistanceScore(size_t d, size_t m) {
  const double r = static_cast<double>(d) / static_cast<double>(m);
  return (1 - r) / 0.7 * 0.5 / 0.7142857142857143;
}

// For each shorter length m, the largest edit distance whose score is above the bound (-1: none).
class TDistanceLimits {
 public:
  explicit TDistanceLimits(double bound) : FBound(bound) {}
  Int64 For(size_t m) {
    while (FLimits.size() <= m) {
      const size_t n = FLimits.size();
      Int64 k = -1;
      if (n > 0)
        while (static_cast<size_t>(k + 1) <= n && DistanceScore(static_cast<size_t>(k + 1), n) > FBound) ++k;
      FLimits.push_back(k);
    }
    return FLimits[m];
  }

 private:
  double FBound;
  std::vector<Int64> FLimits;
};

// The character masks of a text of at most 64 code units: bit i of a character's mask is set where the
// text holds that character.
class TPatternMasks {
 public:
  static constexpr size_t MaxLength = 64;
  void Build(UnicodeStringView s) {
    FLength = s.size();
    FAscii.fill(0);
    FOther.clear();
    if (FLength > MaxLength) return;
    for (size_t i = 0; i < s.size(); ++i) {
      const UInt64 bit = UInt64(1) << i;
      if (s[i] < 128) {
        FAscii[s[i]] |= bit;
        continue;
      }
      auto it = std::find_if(FOther.begin(), FOther.end(), [&](const auto& p) { return p.first == s[i]; });
      if (it == FOther.end())
        FOther.emplace_back(s[i], bit);
      else
        it->second |= bit;
    }
  }
  bool Usable() const { return FLength > 0 && FLength <= MaxLength; }
  // The Levenshtein distance between the text and t (Myers' bit-parallel column walk).
  size_t Distance(UnicodeStringView t) const {
    const UInt64 top = UInt64(1) << (FLength - 1);
    UInt64 vp = ~UInt64(0), vn = 0;
    size_t score = FLength;
    for (char16_t c : t) {
      const UInt64 pm = MaskOf(c);
      const UInt64 d0 = (((pm & vp) + vp) ^ vp) | pm | vn;
      const UInt64 hp = vn | ~(d0 | vp);
      const UInt64 hn = vp & d0;
      if (hp & top)
        ++score;
      else if (hn & top)
        --score;
      const UInt64 x = (hp << 1) | 1;
      vn = x & d0;
      vp = (hn << 1) | ~(x | d0);
    }
    return score;
  }

 private:
  UInt64 MaskOf(char16_t c) const {
    if (c < 128) return FAscii[c];
    for (const auto& p : FOther)
      if (p.first == c) return p.second;
    return 0;
  }
  size_t FLength = 0;
  std::array<UInt64, 128> FAscii{};
  std::vector<std::pair<char16_t, UInt64>> FOther;
};

// Whether the direct comparison of two lower-cased texts scores above the bound; masks are those of a
// (or unusable).
bool ScoresAbove(const UnicodeString& a, const TPatternMasks& masks, const UnicodeString& b,
                 TDistanceLimits& limits, double bound) {
  if (a.empty() && b.empty()) return 1.0 > bound;
  const UnicodeString& shorter = a.size() < b.size() ? a : b;
  const UnicodeString& longer = a.size() < b.size() ? b : a;
  if (shorter.size() < longer.size() && longer.starts_with(shorter))
    return static_cast<double>(shorter.size()) / static_cast<double>(longer.size()) > bound;
  const Int64 k = limits.For(shorter.size());
  if (k < 0 || static_cast<Int64>(longer.size() - shorter.size()) > k) return false;
  const size_t d = masks.Usable() ? masks.Distance(b) : static_cast<size_t>(CalcLevenshtein(a, b));
  return static_cast<Int64>(d) <= k;
}

// The masks of one prepared first name, for both of its compared forms.
struct TPreparedFirst {
  TSimilarityName Name;
  TPatternMasks Lower, NormalLower;
};

}  // namespace

bool TzpVospaBase::AreNamesSimilar(const UnicodeString& a, const UnicodeString& b, Single bound) {
  return NamesSimilarity(a, b) > static_cast<double>(bound);
}

bool TzpVospaBase::AreNamesRoughlySimilar(const UnicodeString& a, const UnicodeString& b) {
  return NamesSimilarity(a, b) > 0.5;
}

bool TzpVospaBase::AreTokensSimilar(const UnicodeString& a, const UnicodeString& b) {
  return TokenSimilarity(a, b) > 0.8;
}

bool TzpVospaBase::AreIndividualTokensSimilar(const UnicodeString& a, const UnicodeString& b, bool byShorter,
                                              Double bound) {
  IPtr<IHolder<TStringList>> wa = ParseStringH(a, u' '), wb = ParseStringH(b, u' ');
  const NativeInt na = wa->o()->GetCount(), nb = wb->o()->GetCount();
  if (na == 0 || nb == 0) return false;
  double sum = 0;
  for (NativeInt i = 0; i < na; ++i) {
    double best = 0;
    const UnicodeString x = wa->o()->GetStrings(i);
    for (NativeInt j = 0; j < nb; ++j) best = std::max(best, TokenSimilarity(x, wb->o()->GetStrings(j)));
    sum += best;
  }
  return sum / static_cast<double>(byShorter ? std::min(na, nb) : std::max(na, nb)) > bound;
}

Int64 TzpVospaBase::CountSimilarNames(const std::vector<UnicodeString>& first,
                                      const std::vector<UnicodeString>& second, Double) {
  // The score passes 0.85 as a single: it must exceed that single's exact value.
  const double bound = static_cast<double>(static_cast<Single>(0.85));
  if (first.empty() || second.empty()) return 0;
  std::vector<TSimilarityName> seconds;
  seconds.reserve(second.size());
  for (const UnicodeString& y : second) seconds.push_back(PrepareSimilarityName(y, false));
  TDistanceLimits above(bound), aboveHalf(0.5);
  TPreparedFirst x;
  Int64 count = 0;
  for (const UnicodeString& text : first) {
    x.Name = PrepareSimilarityName(text, true);
    if (x.Name.Never) continue;
    x.Lower.Build(x.Name.Lower);
    x.NormalLower.Build(x.Name.NormalLower);
    for (const TSimilarityName& y : seconds) {
      if (y.Never) continue;
      // A direct score above the bound is the score. Below it, the score passes only through the
      // cleaned forms, and only when the direct score is at most 0.5 (above 0.5 the direct score is
      // final).
      if (ScoresAbove(x.Name.Lower, x.Lower, y.Lower, above, bound)) {
        ++count;
        continue;
      }
      if (x.Name.NormalBlank || y.NormalBlank) continue;
      if (!ScoresAbove(x.Name.NormalLower, x.NormalLower, y.NormalLower, above, bound)) continue;
      if (!ScoresAbove(x.Name.Lower, x.Lower, y.Lower, aboveHalf, 0.5)) ++count;
    }
  }
  return count;
}

}  // namespace zp
