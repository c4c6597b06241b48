// The token index's buckets and the tree-set helpers (the cache files and their checksum in
// token_index_files.cpp).
#include "songbook/token_index.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"

namespace zp {

// ---- shared texts ----

TTokenText::TTokenText(const UnicodeString& s) {
  // An empty text gets no cell at all: Str() then answers the shared empty string and Slot()
  // answers -1, so an empty word never takes a number in a bucket.
  if (s.empty()) return;
  F = new TCell;
  F->Text = s;
}

TTokenText::TTokenText(UnicodeString&& s) {
  if (s.empty()) return;
  F = new TCell;
  F->Text = std::move(s);
}

TTokenText& TTokenText::operator=(const TTokenText& o) noexcept {
  // Two handles on one cell need no change of the count, which also covers assigning a handle to
  // itself.
  if (F != o.F) {
    o.Acquire();
    Release();
    F = o.F;
  }
  return *this;
}

TTokenText& TTokenText::operator=(TTokenText&& o) noexcept {
  // Without this test a self-move would release the cell and end up holding null.
  if (this != &o) {
    Release();
    F = o.F;
    o.F = nullptr;
  }
  return *this;
}

void TTokenText::Release() noexcept {
  // fetch_sub returns the count from before the subtraction, so 1 means this was the last holder.
  // The acquire-release order makes what other threads did with the cell visible before it is
  // deleted.
  if (F && F->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete F;
  F = nullptr;
}

const UnicodeString& TTokenText::EmptyText() {
  static const UnicodeString empty;
  return empty;
}

Int64 TTokenText::Slot() const {
  return F ? F->Slot : -1;
}

Int64 TokenWordCount(UnicodeStringView s) {
  if (s.empty()) return 0;
  // Counts spaces, not words: "ab cd" gives 2, and "a  b" with two spaces gives 3.
  Int64 n = 1;
  for (char16_t c : s)
    if (c == u' ') ++n;
  return n;
}

void TTokenAssociation::SetWordCounts(Int64 artistWords, Int64 fullWords) {
  const auto fit = [](Int64 v) { return std::clamp(v, -kMaxWords - 1, kMaxWords); };
  // The clamp above keeps each count in the 24 bits of its field.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  ArtistWords = fit(artistWords);
  FullWords = fit(fullWords);
#pragma GCC diagnostic pop
}

int TKTokenAssociation::Compare(const TKTokenAssociation& x, const TKTokenAssociation& y) {
  if (x.A.Kind != y.A.Kind) return x.A.Kind < y.A.Kind ? -1 : 1;
  if (x.A.ArtistID != y.A.ArtistID) return x.A.ArtistID < y.A.ArtistID ? -1 : 1;
  if (x.A.SongID != y.A.SongID) return x.A.SongID < y.A.SongID ? -1 : 1;
  // Reached only when the kind and both ids tie, so other pairs are ordered without building
  // lower-cased copies.
  const UnicodeString a = LowerCase(x.A.Token.Str()), b = LowerCase(y.A.Token.Str());
  return a < b ? -1 : (a == b ? 0 : 1);
}

// ---- a bucket ----

TTokenText TKTokenList::InternToken(const UnicodeString& token) {
  // The table of the words is let go once the bucket is indexed, and made again for the next append.
  if (FTokenIndex.empty() && !FTokens.empty()) {
    // The keys are views into the cells that FTokens keeps alive. A growing FTokens moves only the
    // handles, never the cells, so the views stay valid.
    FTokenIndex.reserve(FTokens.size());
    for (size_t w = 0; w < FTokens.size(); ++w)
      FTokenIndex.emplace(std::u16string_view(FTokens[w].Str()), static_cast<NativeInt>(w));
  }
  auto it = FTokenIndex.find(std::u16string_view(token));
  if (it != FTokenIndex.end()) return FTokens[static_cast<size_t>(it->second)];
  TTokenText t(token);
  // An empty word has no cell to number; its association keeps slot -1 and IndexTokens leaves it
  // out.
  if (!t.F) return t;
  // The number is the word's position in FTokens, so it has to be taken before the push. Numbers
  // run from 0 without gaps, which lets IndexTokens use them as array indexes.
  t.F->Slot = static_cast<int32_t>(FTokens.size());
  FTokens.push_back(t);
  FTokenIndex.emplace(std::u16string_view(t.F->Text), static_cast<NativeInt>(FTokens.size() - 1));
  return t;
}

TKTokenAssociation* TKTokenList::NeedToken(const UnicodeString& token, WideChar kind, Int64 artistID,
                                           Int64 songID, const TTokenText& artistText,
                                           const TTokenText& fullText) {
  Lock();
  try {
    FItems.emplace_back();
    // The pointer may be handed to the caller because the blocks of FItems never move their
    // records.
    TKTokenAssociation* t = &FItems.back();
    TTokenAssociation& a = t->A;
    a.Token = InternToken(token);
    a.Kind = kind;
    a.ArtistID = artistID;
    a.SongID = songID;
    a.ArtistText = artistText;
    a.FullText = fullText;
    a.SetWordCounts(TokenWordCount(artistText.Str()), TokenWordCount(fullText.Str()));
    Unlock();
    return t;
  } catch (...) {
    Unlock();
    throw;
  }
}

TKTokenAssociation* TKTokenList::HitToken(const UnicodeString& token, WideChar kind, Int64 artistID,
                                          Int64 songID, const TTokenText& artistText,
                                          const TTokenText& fullText, Int64 weight) {
  // NeedToken takes the same lock again, which works because it is re-entrant; holding it here
  // keeps the append and the hit one step for other threads that lock.
  Lock();
  try {
    TKTokenAssociation* t = NeedToken(token, kind, artistID, songID, artistText, fullText);
    t->Hit(weight);
    Unlock();
    return t;
  } catch (...) {
    Unlock();
    throw;
  }
}

TTokenText TKTokenList::WordText(const UnicodeString& token) {
  Lock();
  try {
    TTokenText t = InternToken(token);
    Unlock();
    return t;
  } catch (...) {
    Unlock();
    throw;
  }
}

// Takes no lock itself. The token must come from this bucket's own WordText: its slot is used as
// an index into this bucket's tables.
void TKTokenList::AppendWordHit(const TTokenText& token, WideChar kind, Int64 artistID, Int64 songID,
                                TTokenText&& artistText, Int64 artistWords, TTokenText&& fullText,
                                Int64 fullWords, Int64 weight) {
  TTokenAssociation& a = FItems.emplace_back().A;
  a.Token = token;
  a.Kind = kind;
  a.ArtistID = artistID;
  a.SongID = songID;
  a.ArtistText = std::move(artistText);
  a.FullText = std::move(fullText);
  a.SetWordCounts(artistWords, fullWords);
  a.Hits = weight;
}

TKTokenAssociation* TKTokenList::Append(const TTokenAssociation& a) {
  Lock();
  try {
    FItems.push_back(TKTokenAssociation{a});
    TKTokenAssociation* t = &FItems.back();
    // The copied token may carry a number given by another bucket, so it is replaced by this
    // bucket's own text of the same word.
    t->A.Token = InternToken(a.Token.Str());
    Unlock();
    return t;
  } catch (...) {
    Unlock();
    throw;
  }
}

// Walks the whole bucket without locking. Only the searched token is lower-cased, so a stored
// token with capitals is never found.
TKTokenAssociation* TKTokenList::FindExistingToken(const UnicodeString& token, WideChar kind, Int64 artistID,
                                                   Int64 songID) {
  const UnicodeString lower = LowerCase(token);
  for (auto& t : FItems)
    if (t.A.Kind == kind && t.A.ArtistID == artistID && t.A.SongID == songID && t.A.Token.Str() == lower)
      return &t;
  return nullptr;
}

std::vector<LongInt> TKTokenList::Slots() const {
  std::vector<LongInt> out;
  out.reserve(FItems.size());
  for (const auto& t : FItems) out.push_back(static_cast<LongInt>(t.A.Token.Slot()));
  return out;
}

void TKTokenList::IndexTokens() {
  Lock();
  // A counting sort of the positions by word number.
  FPositionStart.assign(FTokens.size() + 1, 0);
  for (const auto& t : FItems)
    if (t.A.Token.Slot() >= 0) ++FPositionStart[static_cast<size_t>(t.A.Token.Slot()) + 1];
  for (size_t w = 1; w < FPositionStart.size(); ++w) FPositionStart[w] += FPositionStart[w - 1];
  FPositions.resize(FPositionStart.back());
  FPositions.shrink_to_fit();
  FSongMarks.resize(FPositionStart.back());
  FSongMarks.shrink_to_fit();
  // Write cursors, copied so that FPositionStart itself stays as the starts. Walking the items in
  // order leaves each word's positions ascending.
  std::vector<uint32_t> next(FPositionStart.begin(), FPositionStart.end() - 1);
  for (size_t i = 0; i < FItems.size(); ++i) {
    const Int64 slot = FItems[i].A.Token.Slot();
    if (slot < 0) continue;
    const uint32_t at = next[static_cast<size_t>(slot)]++;
    FPositions[at] = static_cast<uint32_t>(i);
    FSongMarks[at] = TokenSongMark(FItems[i].A.SongID);
  }
  FWordsByLength.clear();
  FWordsByLength.reserve(FTokens.size());
  FWordsWithNormalForm.clear();
  for (size_t w = 0; w < FTokens.size(); ++w) {
    const UnicodeString& t = FTokens[w].Str();
    FWordsByLength.emplace_back(static_cast<uint32_t>(std::min<size_t>(t.size(), UINT32_MAX)),
                                static_cast<uint32_t>(w));
    if (TokenHasNormalForm(t)) FWordsWithNormalForm.push_back(static_cast<uint32_t>(w));
  }
  std::sort(FWordsByLength.begin(), FWordsByLength.end());
  // Swapping with an empty map gives its memory back, which clear() need not do.
  std::unordered_map<std::u16string_view, NativeInt>().swap(FTokenIndex);
  FIndexedCount = FItems.size();
  Unlock();
}

namespace {

char16_t LowerAsciiUnit(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

}  // namespace

bool TokenHasNormalForm(UnicodeStringView s) {
  const auto startsWith = [&](UnicodeStringView p) {
    if (s.size() < p.size()) return false;
    for (size_t k = 0; k < p.size(); ++k)
      if (LowerAsciiUnit(s[k]) != p[k]) return false;
    return true;
  };
  if (startsWith(u"a ") || startsWith(u"the ")) return true;
  static const UnicodeStringView longer[] = {u"doctor", u"mister", u"saint", u"street", u"drive"};
  for (size_t i = 0; i < s.size(); ++i)
    for (UnicodeStringView w : longer) {
      // The length test comes first so that the inner loop can't read past the end. The word may
      // stand anywhere, even inside another: "mainstreet" counts.
      if (i + w.size() > s.size() || LowerAsciiUnit(s[i]) != w[0]) continue;
      bool match = true;
      for (size_t k = 1; match && k < w.size(); ++k) match = LowerAsciiUnit(s[i + k]) == w[k];
      if (match) return true;
    }
  return false;
}

UnicodeString CleanupBS(UnicodeStringView s) {
  UnicodeString r;
  r.reserve(s.size());
  for (char16_t c : s)
    if (c != u'\r' && c != u'\n') r += c;
  return r;
}

// ---- tree sets ----

TKTreeSet CreateTreeSet() {
  TKTreeSet set(TokenBucketCount);
  for (auto& e : set) e.List = MakeHolder(New<TKTokenList>());
  return set;
}

bool WordIsSignificant(UnicodeStringView word) {
  static const char16_t* const stop[] = {u"the", u"a", u"i", u"it", u"an", u"and", u"&"};
  // The comparison is exact, so "The" passes as significant; lower-case the word first.
  for (const char16_t* s : stop)
    if (word == s) return false;
  // Not blank: some character above the space (what a trim would leave).
  return std::any_of(word.begin(), word.end(), [](char16_t c) { return c > u' '; });
}

NativeInt GetTreeIndex(UnicodeStringView token) {
  if (token.empty()) return 0;
  // For "ab", c0 is 97 and b is 98: 97 ^ 3136 ^ 12, cut to its low byte, gives bucket 45. "Ab"
  // gives 13, so words must be filed and looked up in the same case.
  const unsigned c0 = token[0];
  if (token.size() == 1) return static_cast<NativeInt>(c0 & 255u);
  const unsigned b = token[1] & 255u;
  return static_cast<NativeInt>((c0 ^ (b << 5) ^ (b >> 3)) & 255u);
}

IPtr<IHolder<TStringList>> ParseIntoTokens(const UnicodeString& text) {
  TStringList* sl = nullptr;
  IPtr<IHolder<TStringList>> h = NewStringListH(sl);
  size_t start = 0;
  for (;;) {
    const size_t e = text.find(u' ', start);
    UnicodeString piece = text.substr(start, e == UnicodeString::npos ? UnicodeString::npos : e - start);
    UnicodeString clean;
    for (char16_t c : piece)
      if (c != u',') clean += c;
    sl->Add(clean);
    // Must come before the step below: npos + 1 wraps to 0 and the loop would start over without
    // end.
    if (e == UnicodeString::npos) break;
    start = e + 1;
  }
  return h;
}

namespace {

// Wider than the plain space ParseIntoTokens splits at: the no-break and ideographic spaces
// separate words too.
bool IsTokenSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

void SplitTokenWordViews(UnicodeStringView text, std::vector<UnicodeStringView>& out) {
  out.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (IsTokenSpace(text[i])) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  // The rest is added even when empty, so an empty text gives one empty piece. The views point
  // into the caller's text and are valid only as long as it is.
  out.push_back(text.substr(start));
}

std::vector<UnicodeString> SplitTokenWords(UnicodeStringView text) {
  std::vector<UnicodeStringView> views;
  SplitTokenWordViews(text, views);
  return std::vector<UnicodeString>(views.begin(), views.end());
}

TTokenIndexCounts CountTokenIndex(const TKTreeSet& set) {
  TTokenIndexCounts c;
  for (const auto& e : set) {
    // An entry without a list is passed over. Counts are read without the buckets' locks, so the
    // totals hold only while nothing is being appended.
    if (!e.List) continue;
    const Int64 n = e.List->o()->Count();
    c.Associations += n;
    if (n > 0) ++c.Buckets;
  }
  return c;
}

}  // namespace zp
