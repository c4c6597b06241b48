// The token index's buckets, their cache files, the checksum of the cache and the tree-set helpers.
#include "songbook/token_index.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"

namespace zp {

// ---- shared texts ----

TTokenText::TTokenText(const UnicodeString& s) {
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
  if (F != o.F) {
    o.Acquire();
    Release();
    F = o.F;
  }
  return *this;
}

TTokenText& TTokenText::operator=(TTokenText&& o) noexcept {
  if (this != &o) {
    Release();
    F = o.F;
    o.F = nullptr;
  }
  return *this;
}

void TTokenText::Release() noexcept {
  if (F && F->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete F;
  F = nullptr;
}

const UnicodeString& TTokenText::Str() const {
  static const UnicodeString empty;
  return F ? F->Text : empty;
}

Int64 TTokenText::Slot() const {
  return F ? F->Slot : -1;
}

Int64 TokenWordCount(UnicodeStringView s) {
  if (s.empty()) return 0;
  Int64 n = 1;
  for (char16_t c : s)
    if (c == u' ') ++n;
  return n;
}

int TKTokenAssociation::Compare(const TKTokenAssociation& x, const TKTokenAssociation& y) {
  if (x.A.Kind != y.A.Kind) return x.A.Kind < y.A.Kind ? -1 : 1;
  if (x.A.ArtistID != y.A.ArtistID) return x.A.ArtistID < y.A.ArtistID ? -1 : 1;
  if (x.A.SongID != y.A.SongID) return x.A.SongID < y.A.SongID ? -1 : 1;
  const UnicodeString a = LowerCase(x.A.Token.Str()), b = LowerCase(y.A.Token.Str());
  return a < b ? -1 : (a == b ? 0 : 1);
}

// ---- a bucket ----

TTokenText TKTokenList::InternToken(const UnicodeString& token) {
  auto it = FTokenIndex.find(std::u16string_view(token));
  if (it != FTokenIndex.end()) return FTokens[static_cast<size_t>(it->second)];
  TTokenText t(token);
  if (!t.F) return t;
  t.F->Slot = static_cast<Int64>(FTokens.size());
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
    TKTokenAssociation* t = &FItems.back();
    TTokenAssociation& a = t->A;
    a.Token = InternToken(token);
    FSlots.push_back(static_cast<LongInt>(a.Token.Slot()));
    a.Kind = kind;
    a.ArtistID = artistID;
    a.SongID = songID;
    a.ArtistText = artistText;
    a.FullText = fullText;
    a.ArtistWords = TokenWordCount(artistText.Str());
    a.FullWords = TokenWordCount(fullText.Str());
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

TKTokenAssociation* TKTokenList::Append(const TTokenAssociation& a) {
  Lock();
  try {
    FItems.push_back(TKTokenAssociation{a});
    TKTokenAssociation* t = &FItems.back();
    t->A.Token = InternToken(a.Token.Str());
    FSlots.push_back(static_cast<LongInt>(t->A.Token.Slot()));
    Unlock();
    return t;
  } catch (...) {
    Unlock();
    throw;
  }
}

TKTokenAssociation* TKTokenList::FindExistingToken(const UnicodeString& token, WideChar kind, Int64 artistID,
                                                   Int64 songID) {
  const UnicodeString lower = LowerCase(token);
  for (auto& t : FItems)
    if (t.A.Kind == kind && t.A.ArtistID == artistID && t.A.SongID == songID && t.A.Token.Str() == lower)
      return &t;
  return nullptr;
}

UnicodeString CleanupBS(UnicodeStringView s) {
  UnicodeString r;
  r.reserve(s.size());
  for (char16_t c : s)
    if (c != u'\r' && c != u'\n') r += c;
  return r;
}

namespace {

void AppendLine(std::string& out, const UnicodeString& s) {
  bool clean = true;
  for (char16_t c : s)
    if (c == u'\r' || c == u'\n') clean = false;
  if (clean)
    AppendUTF8(out, s);
  else
    AppendUTF8(out, CleanupBS(s));
  out += '\n';
}

void AppendNumber(std::string& out, Int64 v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = '\n';
  out.append(buf, static_cast<size_t>(r.ptr - buf + 1));
}

std::string FileName8(const UnicodeString& f) {
  return StringToUTF8(f);
}

Int64 ParseInt(std::string_view s) {
  Int64 v = 0;
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  return neg ? -v : v;
}

}  // namespace

void TKTokenList::SaveTokenList(const UnicodeString& fileName) {
  std::string out;
  Lock();
  try {
    for (const auto& t : FItems) {
      const TTokenAssociation& a = t.A;
      AppendLine(out, a.Token.Str());
      AppendLine(out, a.ArtistText.Str());
      AppendLine(out, a.FullText.Str());
      AppendNumber(out, a.ArtistWords);
      AppendNumber(out, a.FullWords);
      AppendLine(out, UnicodeString(1, a.Kind ? a.Kind : u' '));
      AppendNumber(out, a.SongID);
      AppendNumber(out, a.ArtistID);
      AppendNumber(out, a.Hits);
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  std::FILE* f = std::fopen(FileName8(fileName).c_str(), "wb");
  if (!f) throw EInOutError(u"cannot write " + fileName);
  const size_t n = out.empty() ? 0 : std::fwrite(out.data(), 1, out.size(), f);
  const bool ok = std::fclose(f) == 0 && n == out.size();
  if (!ok) throw EInOutError(u"cannot write " + fileName);
}

TTokenText TKTokenList::TTextPool::Intern(std::string_view utf8) {
  if (utf8.empty()) return TTokenText();
  const size_t h = std::hash<std::string_view>()(utf8);
  TShard& s = FShards[(h >> 20) % kShards];
  std::lock_guard<std::mutex> g(s.Lock);
  auto it = s.Map.find(utf8);
  if (it != s.Map.end()) return it->second;
  TTokenText t(UTF8ToString(utf8));
  s.Map.emplace(std::string(utf8), t);
  return t;
}

bool TKTokenList::LoadTokenList(const std::atomic<bool>* stop, const UnicodeString& fileName,
                                TTextPool* texts) {
  std::FILE* f = std::fopen(FileName8(fileName).c_str(), "rb");
  if (!f) return false;
  std::string data;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    data.resize(static_cast<size_t>(size));
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    data.resize(got);
  }
  std::fclose(f);
  std::string_view rest(data);
  auto line = [&rest]() {
    const size_t e = rest.find('\n');
    std::string_view l = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  };
  auto text = [&](std::string_view l) { return texts ? texts->Intern(l) : TTokenText(UTF8ToString(l)); };
  UnicodeString token;
  Lock();
  try {
    while (!rest.empty()) {
      if (stop && stop->load()) break;
      TTokenAssociation a;
      AssignUTF8(token, line());
      a.ArtistText = text(line());
      a.FullText = text(line());
      a.ArtistWords = ParseInt(line());
      a.FullWords = ParseInt(line());
      const std::string_view k = line();
      a.Kind = k.empty() ? 0 : static_cast<WideChar>(static_cast<unsigned char>(k[0]));
      a.SongID = ParseInt(line());
      a.ArtistID = ParseInt(line());
      a.Hits = ParseInt(line());
      FItems.push_back(TKTokenAssociation{std::move(a)});
      FItems.back().A.Token = InternToken(token);
      FSlots.push_back(static_cast<LongInt>(FItems.back().A.Token.Slot()));
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  return true;
}

// ---- tree sets ----

TKTreeSet CreateTreeSet() {
  TKTreeSet set(TokenBucketCount);
  for (auto& e : set) e.List = MakeHolder(New<TKTokenList>());
  return set;
}

bool WordIsSignificant(UnicodeStringView word) {
  static const char16_t* const stop[] = {u"the", u"a", u"i", u"it", u"an", u"and", u"&"};
  for (const char16_t* s : stop)
    if (word == s) return false;
  return !Trim(word).empty();
}

NativeInt GetTreeIndex(UnicodeStringView token) {
  if (token.empty()) return 0;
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
    if (e == UnicodeString::npos) break;
    start = e + 1;
  }
  return h;
}

std::vector<UnicodeString> SplitTokenWords(UnicodeStringView text) {
  std::vector<UnicodeString> out;
  UnicodeString cur;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x85 ||
        c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
        c == 0x202F || c == 0x205F || c == 0x3000) {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(std::move(cur));
  return out;
}

UnicodeString TokenFolder() {
  return AppDataPath() + u"tokens/";
}

namespace {

uint32_t Rotl(uint32_t v, unsigned n) {
  n &= 31u;
  return n ? (v << n) | (v >> (32u - n)) : v;
}

// The checksum of one file started from 0 (value := rotl(value, 7) XOR byte) and its length; false
// when the file is missing.
bool FileChecksum(const UnicodeString& file, uint32_t& sum, uint64_t& length) {
  std::FILE* f = std::fopen(FileName8(file).c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> buf(65536);
  uint32_t v = 0;
  uint64_t total = 0;
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    size_t k = 0;
    // Four bytes at a time: the same steps, with a shorter chain of dependent operations.
    for (; k + 4 <= n; k += 4)
      v = Rotl(v, 28) ^ Rotl(buf[k], 21) ^ Rotl(buf[k + 1], 14) ^ Rotl(buf[k + 2], 7) ^ buf[k + 3];
    for (; k < n; ++k) v = Rotl(v, 7) ^ buf[k];
    total += n;
    if (n < buf.size()) break;
  }
  std::fclose(f);
  sum = v;
  length = total;
  return true;
}

}  // namespace

UnicodeString ComputeTokenChecksum(const UnicodeString& folder) {
  // The step is linear over XOR: running it over n more bytes turns a value v into rotl(v, 7n) XOR the
  // checksum of those bytes from 0, so the files are summed in parallel and combined in order.
  std::vector<uint32_t> sums(TokenBucketCount);
  std::vector<uint64_t> lengths(TokenBucketCount);
  std::atomic<bool> all{true};
  ForX(0, TokenBucketCount, 1, 1,
       [&](Int64 i) {
         if (!all.load()) return;
         if (!FileChecksum(folder + IntToStr(i) + u".txt", sums[static_cast<size_t>(i)],
                           lengths[static_cast<size_t>(i)]))
           all = false;
       },
       {fxRaiseExceptions});
  if (!all.load()) return UnicodeString();
  uint32_t v = 0;
  for (size_t i = 0; i < sums.size(); ++i)
    v = Rotl(v, static_cast<unsigned>((lengths[i] % 32) * 7)) ^ sums[i];
  return IntToStr(static_cast<Int64>(v));
}

Int64 CloneTreeSetWithRemaps(TKTreeSet& set, const std::vector<Int64>& oldArtistIDs,
                             const std::vector<Int64>& newArtistIDs,
                             const std::vector<UnicodeString>& newArtistTexts,
                             const std::vector<Int64>& oldSongIDs, const std::vector<Int64>& newSongIDs,
                             const std::vector<UnicodeString>& newFullTexts) {
  TKTreeSet fresh = CreateTreeSet();
  // Each new text is made once and shared by every association it lands on.
  std::vector<TTokenText> artistTexts(newArtistTexts.begin(), newArtistTexts.end());
  std::vector<TTokenText> fullTexts(newFullTexts.begin(), newFullTexts.end());
  auto at = [](const std::vector<Int64>& ids, Int64 id) -> NativeInt {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<NativeInt>(i);
    return -1;
  };
  Int64 count = 0;
  for (size_t b = 0; b < set.size() && b < static_cast<size_t>(TokenBucketCount); ++b) {
    if (!set[b].List) continue;
    TKTokenList* old = set[b].List->o();
    TKTokenList* target = fresh[b].List->o();
    old->Lock();
    try {
      for (const auto& t : old->Items()) {
        TTokenAssociation a = t.A;
        const NativeInt ai = at(oldArtistIDs, a.ArtistID);
        if (ai >= 0 && static_cast<size_t>(ai) < newArtistIDs.size()) {
          a.ArtistID = newArtistIDs[static_cast<size_t>(ai)];
          if (static_cast<size_t>(ai) < artistTexts.size())
            a.ArtistText = artistTexts[static_cast<size_t>(ai)];
          ++count;
        }
        const NativeInt si = at(oldSongIDs, a.SongID);
        if (si >= 0 && static_cast<size_t>(si) < newSongIDs.size()) {
          a.SongID = newSongIDs[static_cast<size_t>(si)];
          if (static_cast<size_t>(si) < fullTexts.size()) a.FullText = fullTexts[static_cast<size_t>(si)];
          ++count;
        }
        target->Append(a);
      }
    } catch (...) {
      old->Unlock();
      throw;
    }
    old->Unlock();
  }
  set = std::move(fresh);
  return count;
}

TTokenIndexCounts CountTokenIndex(const TKTreeSet& set) {
  TTokenIndexCounts c;
  for (const auto& e : set) {
    if (!e.List) continue;
    const Int64 n = e.List->o()->Count();
    c.Associations += n;
    if (n > 0) ++c.Buckets;
  }
  return c;
}

}  // namespace zp
