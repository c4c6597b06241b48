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

// Whether NormaliseName changes the text: a leading "a " or "the ", or one of the words it shortens.
bool NeedsNormalising(UnicodeStringView s) {
  const auto startsWith = [&](UnicodeStringView p) {
    if (s.size() < p.size()) return false;
    for (size_t k = 0; k < p.size(); ++k)
      if (LowerAscii(s[k]) != p[k]) return false;
    return true;
  };
  if (startsWith(u"a ") || startsWith(u"the ")) return true;
  static const UnicodeStringView longer[] = {u"doctor", u"mister", u"saint", u"street", u"drive"};
  for (size_t i = 0; i < s.size(); ++i)
    for (UnicodeStringView w : longer) {
      if (i + w.size() > s.size() || LowerAscii(s[i]) != w[0]) continue;
      bool match = true;
      for (size_t k = 1; match && k < w.size(); ++k) match = LowerAscii(s[i + k]) == w[k];
      if (match) return true;
    }
  return false;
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

void TKSearchResults::Append(TKSearchResult&& r) {
  if (static_cast<size_t>(Count) >= Results.size()) Results.resize(static_cast<size_t>(Count) * 2 + 2);
  FIndex.emplace(std::make_pair(r.ArtistID, r.SongID), Count);
  Results[static_cast<size_t>(Count)] = std::move(r);
  ++Count;
}

void TKSearchResults::Reserve(size_t results) {
  if (results <= static_cast<size_t>(Count)) return;
  // Append grows the results to twice the count plus 2 when full.
  Results.reserve(2 * results + 2);
  FIndex.reserve(results);
}

void TKSearchResults::AddToResult(WideChar kind, const TTokenAssociation& a, Double score) {
  AddToResult_Song(kind, a, score);
}

void TKSearchResults::AddToResult_Song(WideChar kind, const TTokenAssociation& a, Double score) {
  std::lock_guard<std::recursive_mutex> g(*Lock);
  if (IsBlank(a.Token.Str())) throw ECritical(u"illegal blank token");
  auto it = FIndex.find(std::make_pair(a.ArtistID, a.SongID));
  if (it != FIndex.end()) {
    TKSearchResult& r = Results[static_cast<size_t>(it->second)];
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
  r.Tokens.Add(a.Token);
  Append(std::move(r));
}

TKSearchResult* TKSearchResults::FindIDs(Int64 artistID, Int64 songID) {
  auto it = FIndex.find(std::make_pair(artistID, songID));
  return it == FIndex.end() ? nullptr : &Results[static_cast<size_t>(it->second)];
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
  FIndex.clear();
  for (NativeInt i = 0; i < Count; ++i)
    FIndex.emplace(
        std::make_pair(Results[static_cast<size_t>(i)].ArtistID, Results[static_cast<size_t>(i)].SongID), i);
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
  if (!NeedsNormalising(b)) {
    if (IsBlank(normalA) || IsBlank(b)) return 0;
    return normalA == a ? r : std::max(r, NamesSimilarityCheck(normalA, b));
  }
  const UnicodeString nb = NormaliseName(b);
  if (IsBlank(normalA) || IsBlank(nb)) return 0;
  return std::max(r, NamesSimilarityCheck(normalA, nb));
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
    const double base = static_cast<double>(a.Token.size()) * static_cast<double>(a.Hits);
    const double m = a.Kind == u'a' ? 25 : 1;
    if ((a.Kind == u's' && !onlyArtists) || a.Kind == u'f') {
      results.AddToResult(u's', a, s * base);
    } else if ((!p && !onlyArtists) || (p && p->Kind == u'a')) {
      results.AddToResult(a.Kind, a, s * base * m);
    } else if (!onlyArtists) {
      results.AddToResult(u's', a, s * base * m);
    }
  };
  if (list->TokensIndexed()) {
    // Each distinct word is compared once; the associations of the words that pass are visited in
    // append order, as a walk of the bucket would meet them (an association without a word never
    // passes).
    // Each position goes with its word's number (position in the high half, so that an ascending sort
    // is one by position): the visit takes the word's similarity from it, not from the bucket's array of
    // word numbers, whose entries lie as far apart as the associations.
    std::vector<double> similarity(static_cast<size_t>(list->DistinctTokenCount()));
    std::vector<uint64_t> positions;
    size_t passed = 0;
    for (NativeInt slot = 0; slot < list->DistinctTokenCount(); ++slot) {
      const double s = SimilarityPrepared(word, normalWord, list->DistinctToken(slot).Str());
      similarity[static_cast<size_t>(slot)] = s;
      if (!(s > 0.8)) continue;
      const auto [from, to] = list->PositionsOf(slot);
      for (const uint32_t* p = from; p != to; ++p)
        positions.push_back(static_cast<uint64_t>(*p) << 32 | static_cast<uint32_t>(slot));
      ++passed;
    }
    if (passed > 1) std::sort(positions.begin(), positions.end());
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
      visit(static_cast<size_t>(positions[k] >> 32), similarity[static_cast<uint32_t>(positions[k])]);
    }
  } else {
    // A bucket appended to since it was indexed: walked whole, each distinct word compared once.
    std::vector<double> similarity(static_cast<size_t>(list->DistinctTokenCount()), std::nan(""));
    const std::vector<LongInt>& slots = list->Slots();
    for (size_t i = 0; i < slots.size() && i < items.size(); ++i) {
      const LongInt slot = slots[i];
      double s;
      if (slot >= 0 && slot < list->DistinctTokenCount()) {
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
  std::vector<std::pair<double, uint32_t>> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = {r.Results[i].Score, static_cast<uint32_t>(i)};
  const auto before = [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
    return a.first > b.first || (!(b.first > a.first) && a.second < b.second);
  };
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::sort(order.begin(), order.end(), before);
  std::vector<TKSearchResult> sorted;
  sorted.reserve(r.Results.size());
  for (const auto& o : order) sorted.push_back(std::move(r.Results[o.second]));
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
  for (NativeInt i = 0; i < results.Count; ++i) {
    TKSearchResult& r = results.Results[static_cast<size_t>(i)];
    r.Score = r.Score * static_cast<double>(r.TokenCount()) / distinct;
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
