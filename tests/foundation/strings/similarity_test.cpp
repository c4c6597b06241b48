/*
 * Compares distance, streak, matching and sorting routines with hand-worked results and with
 * simpler reference computations: a full distance matrix, the standard sort, and one routine
 * against its siblings. Random inputs come from generators with fixed seeds, so a failing case
 * comes back on the next run. Drawing one more or one fewer number from a generator changes all
 * the inputs that follow it in that test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foundation/strings/similarity.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

// The textbook full-matrix distance, as a reference for the two-row version.
NativeInt FullMatrixLevenshtein(const UnicodeString& a, const UnicodeString& b) {
  // Cell [i][j] holds the distance between the first i units of one text and the first j of the
  // other, which is why each dimension is one larger than its text.
  std::vector<std::vector<NativeInt>> d(a.size() + 1, std::vector<NativeInt>(b.size() + 1));
  // Against an empty text the only way is to delete or insert each unit, so the borders count 0,
  // 1, 2 and so on.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<NativeInt>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<NativeInt>(j);
  // Row by row order guarantees that the cells above, to the left and diagonally before are final
  // when a cell takes its minimum from them.
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
  return d[a.size()][b.size()];
}

TEST(Similarity, Levenshtein) {
  // "kitten" needs two replacements and one added "g", hence 3. Letters that differ only in case
  // count as different, and dropping the emoji costs 2 because it is two code units.
  const struct {
    const char16_t* a;
    const char16_t* b;
    NativeInt d;
  } cases[] = {{u"kitten", u"sitting", 3}, {u"", u"abc", 3},         {u"abc", u"", 3},
               {u"abc", u"ABC", 3},        {u"same", u"same", 0},    {u"", u"", 0},
               {u"flaw", u"lawn", 2},      {u"a\U0001F600", u"a", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(CalcLevenshtein(c.a, c.b), c.d) << U8(c.a) << " / " << U8(c.b);
    // The distance is symmetric, so swapping the arguments must not change it, whichever text is
    // the longer one.
    EXPECT_EQ(CalcLevenshtein(c.b, c.a), c.d) << U8(c.b) << " / " << U8(c.a);
  }
  // Random texts over a small alphabet against the full matrix.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    UnicodeString a, b;
    // Lengths run from 0 to 19, so empty texts occur too; three letters make accidental matches
    // frequent.
    const size_t la = rng() % 20, lb = rng() % 20;
    for (size_t i = 0; i < la; ++i) a.push_back(static_cast<char16_t>(u'a' + rng() % 3));
    for (size_t i = 0; i < lb; ++i) b.push_back(static_cast<char16_t>(u'a' + rng() % 3));
    EXPECT_EQ(CalcLevenshtein(a, b), FullMatrixLevenshtein(a, b)) << U8(a) << " / " << U8(b);
  }
}

// Random texts over a few alphabets (narrow, wide code units, NUL, surrogate halves) and lengths on
// both sides of one machine word, with and without a shared start and end, against the full matrix.
TEST(Similarity, LevenshteinOfLongAndWideTextsAgreesWithTheFullMatrix) {
  const struct {
    // The alphabet with U+0000 is built with an explicit length, since construction from the bare
    // literal would stop after "a". In the last alphabet the surrogate halves are drawn one by
    // one, so unpaired halves turn up and must be compared as plain code units.
    std::u16string alphabet;
    size_t maxLength;
  } cases[] = {{u"ab", 70},
               {u"abc xyz", 140},
               {std::u16string(u"a\0b", 3), 66},
               {u"a\u00ff\u0100\u4e2d\uffff", 90},
               {std::u16string{char16_t(0xd83d), char16_t(0xde00), char16_t(0xde01), u'e'}, 130}};
  std::mt19937 rng(19);
  for (const auto& c : cases) {
    for (int round = 0; round < 150; ++round) {
      auto text = [&](size_t n) {
        UnicodeString t;
        for (size_t i = 0; i < n; ++i) t.push_back(c.alphabet[rng() % c.alphabet.size()]);
        return t;
      };
      // Shared ends are 0 to 3 units long. With a maximum of 70 the middle has at most 69 units,
      // so a whole text reaches at most 75.
      const UnicodeString start = text(rng() % 4), end = text(rng() % 4);
      const UnicodeString a = start + text(rng() % c.maxLength) + end;
      const UnicodeString b = start + text(rng() % c.maxLength) + end;
      const NativeInt expected = FullMatrixLevenshtein(a, b);
      EXPECT_EQ(CalcLevenshtein(a, b), expected) << a.size() << " / " << b.size();
      EXPECT_EQ(CalcLevenshtein(b, a), expected) << b.size() << " / " << a.size();
    }
  }
}

TEST(Similarity, LevenshteinAgainstAList) {
  TOwned<TStringList> sl(New<TStringList>());
  sl->Add(u"cat");
  sl->Add(u"cut");
  sl->Add(u"");
  // One score per item comes back, in list order and not sorted by distance.
  const std::vector<TwordScore> scores = CalcLevenshteins(u"cat", sl.get());
  // The size check must stop the test, because the lines below index the vector directly.
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0].word, u"cat");
  EXPECT_EQ(scores[0].score, 0);
  EXPECT_EQ(scores[1].word, u"cut");
  EXPECT_EQ(scores[1].score, 1);
  EXPECT_EQ(scores[2].word, u"");
  EXPECT_EQ(scores[2].score, 3);
}

TEST(Similarity, PairCounts) {
  // Matching pairs are counted, not distinct strings: "a" pairs once and "B" twice with the two
  // "b" items, giving 3.
  EXPECT_EQ(CountOverlapingStrings({u"a", u"B"}, {u"A", u"b", u"b"}), 3);
  EXPECT_EQ(CountOverlapingStrings({}, {u"a"}), 0);
  // One replacement in four units is 0.25. That passes a limit of 0.3 but not one of 0.25, so the
  // value must lie strictly below the limit.
  EXPECT_EQ(CountSimilarStrings({u"abcd"}, {u"abce"}, 0.3), 1);
  EXPECT_EQ(CountSimilarStrings({u"abcd"}, {u"abce"}, 0.25), 0);
  EXPECT_EQ(CountSimilarStrings({u"", u"x"}, {u"", u"x"}, 0.5), 1);  // an empty element of a never counts
  // Unicode lower-casing on both sides.
  EXPECT_EQ(CountSimilarStrings({u"\u00C9T\u00C9"}, {u"\u00e9t\u00e9", u"ETE"}, 0.1), 1);
}

TEST(Similarity, CharacterStreaks) {
  using V = std::vector<UnicodeString>;
  // The run "ab" is matched at index 1 and ends where "y" meets "c". The remaining "c" is then
  // found at index 6.
  EXPECT_EQ(GetCharacterStreaks(u"abc", u"xabyabc"), (V{u"ab", u"c"}));
  // What is left of the second text is "x" at 0 and "yab" from 3 to 5, and the longer run comes
  // first.
  EXPECT_EQ(GetMissingCharacterStreaks(u"abc", u"xabyabc"), (V{u"yab", u"x"}));
  EXPECT_TRUE(GetCharacterStreaks(u"abc", u"xyz").empty());
  // With nothing in common both texts are missing as a whole, so the result mixes runs from either
  // side.
  EXPECT_EQ(GetMissingCharacterStreaks(u"ab", u"wxyz"), (V{u"wxyz", u"ab"}));
  EXPECT_EQ(GetCharacterStreaks(u"abcdxyz", u"xyz-abcd"), (V{u"abcd", u"xyz"}));
  // Greedy: the earliest match in b wins, not the longest run.
  EXPECT_EQ(GetCharacterStreaks(u"abc", u"ab-abc"), (V{u"ab", u"c"}));
  // NUL never matches and belongs to no run.
  const UnicodeString nul(1, u'\0');
  EXPECT_TRUE(GetCharacterStreaks(nul, nul).empty());
  EXPECT_EQ(GetMissingCharacterStreaks(u"a" + nul + u"b", u"b"), (V{u"a"}));
  EXPECT_TRUE(GetCharacterStreaks(u"", u"abc").empty());
}

// The views of one pair are the runs of GetCharacterStreaks and GetMissingCharacterStreaks, in their
// order (equal lengths included), for reused vectors over random texts and names.
TEST(Similarity, StreakViewsAreTheRunsOfBothRoutines) {
  std::vector<std::pair<UnicodeString, UnicodeString>> pairs = {
      {u"abc", u"xabyabc"},
      {u"ab", u"wxyz"},
      {u"", u"abc"},
      {u"abc", u""},
      {u"queen bohemian rhapsody", u"bohemian rhapsody queen"},
      {u"a" + UnicodeString(1, u'\0') + u"b", u"b"}};
  std::mt19937 rng(23);
  const std::u16string alphabet = u"ab c\u4e2d";
  for (int round = 0; round < 300; ++round) {
    // Texts of b on both sides of 64 code units take the word-wide search and the plain one.
    const size_t longest = round % 2 ? 40 : 100;
    UnicodeString a, b;
    for (size_t i = rng() % longest; i > 0; --i) a.push_back(alphabet[rng() % alphabet.size()]);
    for (size_t i = rng() % longest; i > 0; --i) b.push_back(alphabet[rng() % alphabet.size()]);
    pairs.emplace_back(a, b);
  }
  // The vectors outlive each round, so a call has to drop the previous pair's runs before adding
  // its own. The views don't own their characters; the pairs must stay in place while they are
  // read.
  std::vector<UnicodeStringView> shared, missing;
  for (const auto& [a, b] : pairs) {
    GetCharacterStreakViews(a, b, shared, missing);
    EXPECT_EQ(std::vector<UnicodeString>(shared.begin(), shared.end()), GetCharacterStreaks(a, b)) << U8(a);
    EXPECT_EQ(std::vector<UnicodeString>(missing.begin(), missing.end()), GetMissingCharacterStreaks(a, b))
        << U8(a) << " / " << U8(b);
  }
}

TEST(Similarity, MatchingAndOrdering) {
  EXPECT_FALSE(MatchText(u"abc", u"ABC"));
  EXPECT_TRUE(MatchText(u"abc", u"abc"));
  EXPECT_TRUE(MatchText(u"b", {u"a", u"b"}));
  EXPECT_FALSE(MatchText(u"c", {u"a", u"b"}));
  // A named vector is passed as well as a braced list, and an empty one of either kind matches
  // nothing.
  const std::vector<UnicodeString> none;
  EXPECT_FALSE(MatchText(u"x", none));
  EXPECT_FALSE(MatchText(u"x", {}));  // the empty open array
  EXPECT_TRUE(MatchText(u"x", std::vector<UnicodeString>{u"y", u"x"}));

  EXPECT_EQ(SortStringCompare(u"a", u"ab"), -1);
  // Ordering is by code unit value, so "B" (66) comes before "a" (97).
  EXPECT_EQ(SortStringCompare(u"B", u"a"), -1);
  EXPECT_EQ(SortStringCompare(u"b", u"a"), 1);
  EXPECT_EQ(SortStringCompare(u"same", u"same"), 0);
  // The emoji begins with the surrogate 0xD83D, which is below 0xFFFF, though its code point is
  // higher.
  EXPECT_EQ(SortStringCompare(u"\uFFFF", u"\U0001F600"), 1);  // code units, not code points
}

TEST(Similarity, ArrayHelperQuicksort) {
  // Subtraction is adequate as a comparison because the values here stay between 0 and 99999;
  // operands of large opposite sign would overflow.
  const TArray_Helper::TComparer<int> ascending = [](const int& x, const int& y) { return x - y; };
  std::vector<int> empty, one{5};
  TArray_Helper::SortAnon(empty, ascending);
  TArray_Helper::SortAnon(one, ascending);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(one, std::vector<int>{5});

  std::mt19937 rng(3);
  for (int n : {2, 3, 10, 1000, 20000}) {
    std::vector<int> v(static_cast<size_t>(n));
    // Only 50 different keys exist, so 20000 elements hold about 400 copies of each.
    for (auto& x : v) x = static_cast<int>(rng() % 50);  // many equal keys
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    TArray_Helper::SortAnon(v, ascending);
    EXPECT_EQ(v, expected) << n;
  }
  std::vector<int> sorted(100000);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
  // A quicksort that always picked an end element as pivot would need about 100000 * 100000 / 2
  // comparisons on this input.
  std::vector<int> reversed(sorted.rbegin(), sorted.rend());
  TArray_Helper::SortAnon(reversed, ascending);
  EXPECT_EQ(reversed, sorted);

  // A sub-range only; out-of-range bounds do nothing.
  std::vector<int> part{9, 8, 7, 6, 5};
  // Both bounds are inclusive: 8, 7, 6 at indexes 1 to 3 become 6, 7, 8, and the outer 9 and 5
  // stay.
  TArray_Helper::SortAnon_Quick(part, ascending, 1, 3);
  EXPECT_EQ(part, (std::vector<int>{9, 6, 7, 8, 5}));
  TArray_Helper::SortAnon_Quick(part, ascending, -1, 3);
  // The last valid index is 4, so an upper bound equal to the size is already out of range.
  TArray_Helper::SortAnon_Quick(part, ascending, 0, 5);
  EXPECT_EQ(part, (std::vector<int>{9, 6, 7, 8, 5}));

  std::vector<UnicodeString> words;
  TArray_Helper::Add(words, UnicodeString(u"x"));
  TArray_Helper::Add(words, UnicodeString(u"y"));
  EXPECT_EQ(words.size(), 2u);
}

}  // namespace
}  // namespace zp
