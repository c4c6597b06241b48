// The song search's result sets, the name similarity of two words and the search of the token index:
// one bucket walked per word, each later word limited to the songs the previous word found.
#include "songbook/token_search.h"

#include <algorithm>
#include <cmath>

#include "data/backend/name_helpers.h"
#include "data/backend/song_names.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/system/systemx.h"
#include "songbook/vospa_base.h"

namespace zp {

std::atomic<bool> GCHSearchEnabled{true};

namespace {

IPtr<IHolder<TStringList>> CaseInsensitiveList() {
  TStringList* sl = nullptr;
  IPtr<IHolder<TStringList>> h = NewStringListH(sl);
  sl->SetCaseSensitive(false);
  return h;
}

char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Every occurrence of from (ASCII, lower case) replaced by to, ignoring case.
UnicodeString ReplaceAllIgnoringCase(const UnicodeString& s, UnicodeStringView from, UnicodeStringView to) {
  UnicodeString r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool match = i + from.size() <= s.size();
    for (size_t k = 0; match && k < from.size(); ++k) match = LowerAscii(s[i + k]) == from[k];
    if (match) {
      r += to;
      i += from.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

// Whether the text is empty once the characters Trim removes (those up to a space) are gone.
bool IsBlank(UnicodeStringView s) {
  for (char16_t c : s)
    if (c > u' ') return false;
  return true;
}

UnicodeString NormaliseName(UnicodeStringView s) {
  UnicodeString t(s);
  if (t.size() >= 2 && LowerCase(t.substr(0, 2)) == u"a ") t.erase(0, 2);
  if (t.size() >= 4 && LowerCase(t.substr(0, 4)) == u"the ") t.erase(0, 4);
  static const std::pair<const char16_t*, const char16_t*> swaps[] = {
      {u"doctor", u"dr"}, {u"mister", u"mr"}, {u"saint", u"st"}, {u"street", u"st"}, {u"drive", u"dr"}};
  for (const auto& [from, to] : swaps) t = ReplaceAllIgnoringCase(t, from, to);
  return t;
}

}  // namespace

// ---- result sets ----

TResultTokens& TResultTokens::operator=(IPtr<IHolder<TStringList>> list) {
  FList = std::move(list);
  FWords.clear();
  return *this;
}

IHolder<TStringList>* TResultTokens::Get() const {
  if (!FList && !FWords.empty()) FList = CaseInsensitiveList();
  if (FList && !FWords.empty()) {
    TStringList* sl = FList->o();
    for (const TTokenText& w : FWords) sl->Add(w.Str());
    FWords.clear();
  }
  return FList.Get();
}

NativeInt TResultTokens::Count() const {
  return (FList ? FList->o()->GetCount() : 0) + static_cast<NativeInt>(FWords.size());
}

NativeInt TResultTokens::DistinctCount() const {
  if (!FList && FWords.size() <= 1) return static_cast<NativeInt>(FWords.size());
  std::vector<UnicodeString> words;
  if (FList)
    for (NativeInt i = 0; i < FList->o()->GetCount(); ++i)
      words.push_back(LowerCase(FList->o()->GetStrings(i)));
  for (const TTokenText& w : FWords) words.push_back(LowerCase(w.Str()));
  std::sort(words.begin(), words.end());
  return static_cast<NativeInt>(std::unique(words.begin(), words.end()) - words.begin());
}

void TResultTokens::AddAll(const TResultTokens& other) {
  if (other.FList)
    for (NativeInt i = 0; i < other.FList->o()->GetCount(); ++i)
      Add(TTokenText(other.FList->o()->GetStrings(i)));
  for (const TTokenText& w : other.FWords) Add(w);
}

void TResultTokens::Add(const TTokenText& word) {
  if (FList)
    FList->o()->Add(word.Str());
  else
    FWords.push_back(word);
}

NativeInt TKSearchResult::TokenCount() const {
  return Tokens.Count();
}

UnicodeString TKSearchResult::DebugString() const {
  return UnicodeString(1, Kind) + u" " + IntToStr(ArtistID) + u"-" + IntToStr(SongID) + u" " +
         (Tokens ? Tokens->o()->GetText() : UnicodeString());
}

TKSearchResults::TKSearchResults()
    : Lock(std::make_shared<std::recursive_mutex>()), TokenLog(CaseInsensitiveList()) {}

namespace {

size_t PairHash(Int64 artistID, Int64 songID) {
  uint64_t h = static_cast<uint64_t>(artistID) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(songID);
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<size_t>(h ^ (h >> 31));
}

}  // namespace

void TKSearchResults::Rebuild(size_t results) {
  size_t size = 16;
  while (size < 2 * results + 2) size *= 2;
  FTable.assign(size, -1);
  FFiled = 0;
  FStale = false;
  for (NativeInt i = 0; i < Count; ++i) File(i);
}

void TKSearchResults::File(NativeInt position) {
  const TKSearchResult& r = Results[static_cast<size_t>(position)];
  const size_t mask = FTable.size() - 1;
  size_t i = PairHash(r.ArtistID, r.SongID) & mask;
  while (FTable[i] >= 0) {
    const TKSearchResult& o = Results[static_cast<size_t>(FTable[i])];
    if (o.ArtistID == r.ArtistID && o.SongID == r.SongID) return;  // the first result of the pair stays
    i = (i + 1) & mask;
  }
  FTable[i] = static_cast<int32_t>(position);
  ++FFiled;
}

NativeInt TKSearchResults::Lookup(Int64 artistID, Int64 songID) {
  if (FStale || FTable.empty()) Rebuild(static_cast<size_t>(Count));
  const size_t mask = FTable.size() - 1;
  for (size_t i = PairHash(artistID, songID) & mask; FTable[i] >= 0; i = (i + 1) & mask) {
    const TKSearchResult& o = Results[static_cast<size_t>(FTable[i])];
    if (o.ArtistID == artistID && o.SongID == songID) return FTable[i];
  }
  return -1;
}

void TKSearchResults::Append(TKSearchResult&& r) {
  if (static_cast<size_t>(Count) >= Results.size()) Results.resize(static_cast<size_t>(Count) * 2 + 2);
  if (FStale || FTable.empty() || 2 * (FFiled + 1) > FTable.size())
    Rebuild(std::max<size_t>(static_cast<size_t>(Count) + 1, 2 * FFiled));
  Results[static_cast<size_t>(Count)] = std::move(r);
  File(Count);
  ++Count;
}

void TKSearchResults::Reserve(size_t results) {
  if (results <= static_cast<size_t>(Count)) return;
  // Append grows the results to twice the count plus 2 when full.
  Results.reserve(2 * results + 2);
  if (!FStale && FTable.size() < 2 * results + 2) Rebuild(results);
}

void TKSearchResults::AddToResult(WideChar kind, const TTokenAssociation& a, Double score) {
  AddToResult_Song(kind, a, score);
}

void TKSearchResults::AddToResult_Song(WideChar kind, const TTokenAssociation& a, Double score) {
  std::lock_guard<std::recursive_mutex> g(*Lock);
  if (IsBlank(a.Token.Str())) throw ECritical(u"illegal blank token");
  const NativeInt at = Lookup(a.ArtistID, a.SongID);
  if (at >= 0) {
    TKSearchResult& r = Results[static_cast<size_t>(at)];
    r.Score += score;
    r.Tokens.Add(a.Token);
    r.Hits += a.Hits;
    return;
  }
  TKSearchResult r;
  r.Kind = kind;
  r.ArtistID = a.ArtistID;
  r.SongID = a.SongID;
  r.Score = score;
  r.Hits = a.Hits;
  r.Words = a.FullWords ? a.FullWords : a.ArtistWords;
  r.Tokens.Add(a.Token);
  Append(std::move(r));
  TokenLog->o()->Add(a.Token.Str());
}

void TKSearchResults::AddToResult_Best(WideChar kind, const TTokenAssociation& a, Double score,
                                       const TKSearchResult* carried) {
  std::lock_guard<std::recursive_mutex> g(*Lock);
  if (IsBlank(a.Token.Str())) throw ECritical(u"illegal blank token");
  if (carried) score += carried->Score;
  const NativeInt at = Lookup(a.ArtistID, a.SongID);
  if (at >= 0) {
    TKSearchResult& r = Results[static_cast<size_t>(at)];
    r.Score = std::max(r.Score, score);
    r.Tokens.Add(a.Token);
    r.Hits += a.Hits;
    return;
  }
  TKSearchResult r;
  r.Kind = kind;
  r.ArtistID = a.ArtistID;
  r.SongID = a.SongID;
  r.Score = score;
  r.Hits = a.Hits + (carried ? carried->Hits : 0);
  r.Words = a.FullWords ? a.FullWords : a.ArtistWords;
  if (carried) r.Tokens.AddAll(carried->Tokens);
  r.Tokens.Add(a.Token);
  Append(std::move(r));
  TokenLog->o()->Add(a.Token.Str());
}

void TKSearchResults::AddToResult_Artist(WideChar kind, const TTokenAssociation& a, Double score) {
  std::lock_guard<std::recursive_mutex> g(*Lock);
  if (IsBlank(a.Token.Str())) throw ECritical(u"illegal blank token");
  TokenLog->o()->Add(a.Token.Str());
  bool matched = false;
  for (NativeInt i = 0; i < Count; ++i) {
    TKSearchResult& r = Results[static_cast<size_t>(i)];
    if (r.ArtistID != a.ArtistID) continue;
    r.Score += score;
    r.Tokens.Add(a.Token);
    r.Hits += a.Hits;
    matched = true;
  }
  if (matched) return;
  TKSearchResult r;
  r.Kind = kind;
  r.ArtistID = a.ArtistID;
  r.SongID = a.SongID;
  r.Score = score;
  r.Hits = a.Hits;
  r.Words = a.FullWords ? a.FullWords : a.ArtistWords;
  r.Tokens.Add(a.Token);
  Append(std::move(r));
}

TKSearchResult* TKSearchResults::FindIDs(Int64 artistID, Int64 songID) {
  const NativeInt at = Lookup(artistID, songID);
  return at < 0 ? nullptr : &Results[static_cast<size_t>(at)];
}

TKSearchResult* TKSearchResults::Find(const TTokenAssociation& a) {
  return FindIDs(a.ArtistID, a.SongID);
}

bool TKSearchResults::Has(const TTokenAssociation& a) {
  Log(u"has: " + a.ArtistText.Str());
  return Find(a) != nullptr;
}

void TKSearchResults::SortResults() {
  NotImplemented(u"TKSearchResults.SortResults");
}

void TKSearchResults::Finish() {
  Results.resize(static_cast<size_t>(Count));
}

void TKSearchResults::Reindex() {
  FStale = true;
}

// ---- similarity and search ----

namespace {

// TokenSimilarity with the first text's normal form made beforehand (a search compares one word with
// many).
double SimilarityPrepared(UnicodeStringView a, const UnicodeString& normalA, UnicodeStringView b) {
  if (a.empty() || b.empty()) return 0;
  const double r = NamesSimilarityCheck(a, b);
  if (r > 0.5) return r;
  // Most words have no normal form of their own: when neither text changes, the second comparison
  // would compare the same two texts again.
  if (!TokenHasNormalForm(b)) {
    if (IsBlank(normalA) || IsBlank(b)) return 0;
    return normalA == a ? r : std::max(r, NamesSimilarityCheck(normalA, b));
  }
  const UnicodeString nb = NormaliseName(b);
  if (IsBlank(normalA) || IsBlank(nb)) return 0;
  return std::max(r, NamesSimilarityCheck(normalA, nb));
}

// Whether the two texts are at most k edits apart (ASCII letters compared ignoring case, as the name
// comparison lower-cases them). Texts longer than 64 units are let through for the full comparison.
bool WithinEdits(UnicodeStringView a, UnicodeStringView b, size_t k) {
  if (a.size() < b.size()) std::swap(a, b);
  const size_t n = a.size(), m = b.size();
  if (n - m > k) return false;
  if (m > 64) return true;
  size_t prev[65], cur[65];
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t least = i;
    const char16_t ca = LowerAscii(a[i - 1]);
    for (size_t j = 1; j <= m; ++j) {
      const size_t subst = prev[j - 1] + (ca == LowerAscii(b[j - 1]) ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, subst});
      least = std::min(least, cur[j]);
    }
    if (least > k) return false;
    std::copy(cur, cur + m + 1, prev);
  }
  return prev[m] <= k;
}

// A cheap test before the name comparison of two words without a normal form: false only where the
// comparison cannot pass 0.8. It passes a prefix of at least four fifths of the longer text and a text
// less than a fifth of the shorter one's length in edits away; the test lets the bounds themselves
// through, so that rounding in the comparison cannot turn on it.
bool MayPassFirstComparison(UnicodeStringView a, UnicodeStringView b) {
  const size_t lo = std::min(a.size(), b.size()), hi = std::max(a.size(), b.size());
  if (lo == 0) return false;
  if (hi - lo > (hi + 4) / 5) return false;
  bool prefix = true;
  for (size_t k = 0; prefix && k < lo; ++k) prefix = LowerAscii(a[k]) == LowerAscii(b[k]);
  if (prefix) return true;
  return WithinEdits(a, b, (lo + 4) / 5);
}

}  // namespace

double TzpVospaBase::TokenSimilarity(UnicodeStringView a, UnicodeStringView b) {
  return SimilarityPrepared(a, NormaliseName(a), b);
}

TKSearchResults TzpVospaBase::TokenSearch(const UnicodeString& word, const TKSearchResults* previous,
                                          bool onlyArtists) {
  TKSearchResults results;
  const NativeInt index = GetTreeIndex(word);
  if (static_cast<size_t>(index) >= TokenLists.size() || !TokenLists[static_cast<size_t>(index)].List) {
    results.Finish();
    return results;
  }
  // The set stays alive for this search even when the index is replaced meanwhile.
  const IPtr<IHolder<TKTokenList>> holder = TokenLists[static_cast<size_t>(index)].List;
  TKTokenList* list = holder->o();
  // A bucket repeats its words many times: each distinct word is compared once, and an association is
  // read only when its word passes the threshold (nothing is added below it).
  const UnicodeString normalWord = NormaliseName(word);
  const auto& items = list->Items();
  const auto visit = [&](size_t i, double s) {
    const TTokenAssociation& a = items[i].A;
    const TKSearchResult* p = nullptr;
    if (previous) {
      p = const_cast<TKSearchResults*>(previous)->FindIDs(a.ArtistID, a.SongID);
      if (!p) return;
    }
    // A song takes the score of its best association of the word: the same word is filed for a song
    // more than once (a title word beside its scrubbed form, the song's row again for each featured
    // artist), and summing them ranked a song by the number of its credits rather than by the query.
    // Its result of the earlier words is carried over: the last word's score alone let a song that
    // matched the artist only nearly tie with the one that matched it exactly.
    const double base = static_cast<double>(a.Token.size()) * static_cast<double>(a.Hits);
    const double m = a.Kind == u'a' ? 25 : 1;
    if ((a.Kind == u's' && !onlyArtists) || a.Kind == u'f') {
      results.AddToResult_Best(u's', a, s * base, p);
    } else if ((!p && !onlyArtists) || (p && p->Kind == u'a')) {
      results.AddToResult_Best(a.Kind, a, s * base * m, p);
    } else if (!onlyArtists) {
      results.AddToResult_Best(u's', a, s * base * m, p);
    }
  };
  if (list->TokensIndexed()) {
    // The words that pass: compared with the words of about the word's length (no other can pass the
    // first comparison) and with those that have a normal form of their own (the second comparison may
    // pass them); a word that has one itself is compared with every word. Each of them is compared
    // once, and first by a cheap test that turns away only words the comparison would turn away.
    struct TPassed {
      uint32_t Slot;
      double Similarity;
    };
    std::vector<TPassed> passed;
    const auto compare = [&](uint32_t slot) {
      const UnicodeString& t = list->DistinctToken(slot).Str();
      const double s = SimilarityPrepared(word, normalWord, t);
      if (s > 0.8) passed.push_back({slot, s});
    };
    if (normalWord != word) {
      for (NativeInt slot = 0; slot < list->DistinctTokenCount(); ++slot)
        compare(static_cast<uint32_t>(slot));
    } else {
      const auto& byLength = list->WordsByLength();
      const uint32_t length = static_cast<uint32_t>(std::min<size_t>(word.size(), UINT32_MAX / 2));
      const uint32_t shortest = length - (length + 4) / 5;
      auto it = std::lower_bound(byLength.begin(), byLength.end(), std::make_pair(shortest, uint32_t{0}));
      for (; it != byLength.end() && it->first <= length + (length + 3) / 4 + 1; ++it)
        if (MayPassFirstComparison(word, list->DistinctToken(it->second).Str())) compare(it->second);
      for (const uint32_t slot : list->WordsWithNormalForm()) compare(slot);
      std::sort(passed.begin(), passed.end(),
                [](const TPassed& a, const TPassed& b) { return a.Slot < b.Slot; });
      passed.erase(std::unique(passed.begin(), passed.end(),
                               [](const TPassed& a, const TPassed& b) { return a.Slot == b.Slot; }),
                   passed.end());
    }
    // The associations of the words that pass, visited in append order as a walk of the bucket would
    // meet them. Each position goes with its word's place in passed (position in the high half, so that
    // an ascending sort is one by position).
    // Limited to a few songs, a position whose song mark none of them has is left out unread.
    std::vector<uint64_t> marks;
    if (previous && previous->Count > 0) {
      size_t total = 0;
      for (const TPassed& w : passed) {
        const auto [from, to] = list->PositionsOf(w.Slot);
        total += static_cast<size_t>(to - from);
      }
      if (static_cast<size_t>(previous->Count) * 8 < total) {
        marks.assign(65536 / 64, 0);
        for (NativeInt i = 0; i < previous->Count; ++i) {
          const uint16_t m = TokenSongMark(previous->Results[static_cast<size_t>(i)].SongID);
          marks[m >> 6] |= uint64_t{1} << (m & 63);
        }
      }
    }
    std::vector<uint64_t> positions;
    for (size_t k = 0; k < passed.size(); ++k) {
      const auto [from, to] = list->PositionsOf(passed[k].Slot);
      if (marks.empty()) {
        for (const uint32_t* p = from; p != to; ++p) positions.push_back(static_cast<uint64_t>(*p) << 32 | k);
        continue;
      }
      const uint16_t* mark = list->SongMarksOf(passed[k].Slot);
      for (const uint32_t* p = from; p != to; ++p, ++mark)
        if (marks[*mark >> 6] >> (*mark & 63) & 1) positions.push_back(static_cast<uint64_t>(*p) << 32 | k);
    }
    if (passed.size() > 1) std::sort(positions.begin(), positions.end());
    // Each position adds to at most one result, and with a previous set only to one of its songs.
    results.Reserve(previous ? std::min(positions.size(), static_cast<size_t>(previous->Count))
                             : positions.size());
    // The positions are far apart in a large bucket: the associations a few steps ahead are fetched
    // while the current one is added.
    // A record spans two cache lines as often as not; both are fetched.
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < positions.size(); ++k) {
      if (k + kAhead < positions.size()) {
        const TKTokenAssociation* ahead = &items[positions[k + kAhead] >> 32];
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead + 1) - 1);
      }
      visit(static_cast<size_t>(positions[k] >> 32), passed[static_cast<uint32_t>(positions[k])].Similarity);
    }
  } else {
    // A bucket appended to since it was indexed: walked whole, each distinct word compared once.
    std::vector<double> similarity(static_cast<size_t>(list->DistinctTokenCount()), std::nan(""));
    for (size_t i = 0; i < items.size(); ++i) {
      const TTokenText& token = items[i].A.Token;
      const Int64 slot = token.Slot();
      double s;
      if (slot >= 0 && slot < list->DistinctTokenCount() &&
          list->DistinctToken(static_cast<NativeInt>(slot)).Identity() == token.Identity()) {
        double& known = similarity[static_cast<size_t>(slot)];
        if (std::isnan(known)) known = SimilarityPrepared(word, normalWord, list->DistinctToken(slot).Str());
        s = known;
      } else {
        s = SimilarityPrepared(word, normalWord, items[i].A.Token.Str());
      }
      if (s > 0.8) visit(i, s);
    }
  }
  results.Finish();
  return results;
}

namespace {

// Best score first, equal scores in the order they had. The results are large records: the order is
// found on (score, position) pairs, and each result is moved once into its place.
void SortByScore(TKSearchResults& r) {
  const size_t n = static_cast<size_t>(r.Count);
  struct TOrder {
    double Score;
    Int64 Words;
    uint32_t At;
  };
  std::vector<TOrder> order(n);
  for (size_t i = 0; i < n; ++i)
    order[i] = {r.Results[i].Score, r.Results[i].Words, static_cast<uint32_t>(i)};
  // Among equal scores the shorter text first, then the order they had.
  const auto before = [](const TOrder& a, const TOrder& b) {
    if (a.Score > b.Score) return true;
    if (b.Score > a.Score) return false;
    return a.Words != b.Words ? a.Words < b.Words : a.At < b.At;
  };
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::sort(order.begin(), order.end(), before);
  std::vector<TKSearchResult> sorted;
  sorted.reserve(r.Results.size());
  for (const auto& o : order) sorted.push_back(std::move(r.Results[o.At]));
  for (size_t i = n; i < r.Results.size(); ++i) sorted.push_back(std::move(r.Results[i]));
  r.Results = std::move(sorted);
}

// The search of a text in the token index. The letters of the text lose their marks first, as the
// words of the index did when they were scrubbed: LimitToAnumeric alone would drop an accented letter
// ("café" becoming "caf"), so that a title typed with its accents never met its filed form.
TKSearchResults IndexSearch(TzpVospaBase& z, const UnicodeString& input, bool onlyArtists) {
  const UnicodeString text = LimitToAnumeric(OStripAccents(input));
  z.NeedTokenLists(nullptr, false, z.SearchBookID.load(), false);
  TKSearchResults results;
  if (Trim(text).empty()) {
    results.Finish();
    return results;
  }
  std::vector<UnicodeString> words;
  for (UnicodeString& w : SplitTokenWords(LowerCase(text)))
    if (!w.empty() && std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
  std::stable_sort(words.begin(), words.end(),
                   [](const UnicodeString& a, const UnicodeString& b) { return a.size() > b.size(); });
  const double distinct = static_cast<double>(words.size());
  // Each significant word is looked up under the form the index files its words under (their scrubbed
  // form: "money" is filed as "m1y"), once per form.
  std::vector<UnicodeString> keys;
  for (const UnicodeString& w : words) {
    if (!WordIsSignificant(w)) continue;
    UnicodeString key = ScrubbedTokenWord(w);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  // One pass over the words, each limited to the songs the earlier words found. A word that finds
  // nothing, or nothing among those songs, leaves the set as it was: an extra or mistyped word costs a
  // song the share of the score its words would have had, never the song itself. The pass leaves out the
  // word at leaveOut, and tells which word opened the set and how many words found something.
  struct TPass {
    TKSearchResults Results;
    size_t Opening = 0, Found = 0;
  };
  const auto pass = [&](size_t leaveOut) {
    TPass p;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k == leaveOut) continue;
      TKSearchResults found = z.TokenSearch(keys[k], p.Found ? &p.Results : nullptr, onlyArtists);
      if (found.Count == 0) continue;
      if (!p.Found) p.Opening = k;
      p.Results = std::move(found);
      ++p.Found;
    }
    return p;
  };
  TPass kept = pass(keys.size());
  // When the word that opened the set was the extra one, the others found nothing among its songs: a
  // pass without it is tried, and the pass in which more words found their songs is kept.
  if (kept.Found > 0 && kept.Found < keys.size()) {
    TPass other = pass(kept.Opening);
    if (other.Found > kept.Found) kept = std::move(other);
  }
  results = std::move(kept.Results);
  // Scaled by the share of the query's distinct words the result's words cover. A word is counted once
  // however many of the song's associations it matched: counting each of them (a title word and its
  // scrubbed form, the song's row again for a featured artist) multiplied a score by up to four where it
  // covered the query once, and put songs with a featured artist before the same title without one.
  for (NativeInt i = 0; i < results.Count; ++i) {
    TKSearchResult& r = results.Results[static_cast<size_t>(i)];
    r.Score = r.Score * static_cast<double>(r.Tokens.DistinctCount()) / distinct;
  }
  SortByScore(results);
  // Every result of an artist carries the best score of that artist.
  {
    std::unordered_map<Int64, double> best;
    best.reserve(static_cast<size_t>(results.Count));
    for (NativeInt i = 0; i < results.Count; ++i) {
      TKSearchResult& r = results.Results[static_cast<size_t>(i)];
      auto [it, fresh] = best.emplace(r.ArtistID, r.Score);
      if (!fresh) r.Score = it->second;
    }
  }
  SortByScore(results);
  // From an artist result on, the artist's results carry its score.
  {
    std::unordered_map<Int64, double> artist;
    artist.reserve(static_cast<size_t>(results.Count));
    for (NativeInt i = 0; i < results.Count; ++i) {
      TKSearchResult& r = results.Results[static_cast<size_t>(i)];
      auto it = artist.find(r.ArtistID);
      if (it != artist.end())
        r.Score = it->second;
      else if (r.Kind == u'a')
        artist.emplace(r.ArtistID, r.Score);
    }
  }
  SortByScore(results);
  results.Reindex();
  results.Finish();
  return results;
}

}  // namespace

void TzpVospaBase::TokenSearch(TKSearchResults& results, const UnicodeString& text, bool onlyArtists,
                               const std::vector<Int64>& bookIDs) {
  if (GCHSearchEnabled.load())
    CHTokenSearch(results, text, onlyArtists, bookIDs);
  else
    results = IndexSearch(*this, text, onlyArtists);
}

TKSearchResults TzpVospaBase::TokenSearch(const UnicodeString& text, bool onlyArtists) {
  TKSearchResults results;
  TokenSearch(results, text, onlyArtists, {});
  return results;
}

bool TzpVospaBase::IsTokenRelevant(const UnicodeString& text) {
  NeedTokenLists(nullptr, false, SearchBookID.load(), false);
  return TokenSearch(text, false).Count > 0;
}

void TzpVospaBase::CastVote(Int64 userID, Int64 artistID, Int64 songID, Int64 vote) {
  NeedDBH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into vote values (" + chKeys(userID) + u"," + IntToStr(userID) + u"," +
                   IntToStr(artistID) + u"," + IntToStr(songID) + u"," + IntToStr(vote) + u")");
}

}  // namespace zp
