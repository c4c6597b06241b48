// The token index's cache files: a bucket written as lines, the text pool its words are shared from,
// a bucket read back from its file, the cache's folder and its checksum.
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

namespace {

void AppendLine(std::string& out, const UnicodeString& s) {
  // Plain ASCII without line breaks, nearly every text, is copied byte for byte in one pass; anything
  // else is taken back and encoded the long way.
  const size_t start = out.size(), n = s.size();
  out.resize(start + n + 1);
  char* o = out.data() + start;
  // Without a branch per character the loop runs on vectors; a text that is not plain is seen at the end.
  unsigned other = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    other |= static_cast<unsigned>(c >= 0x80) | static_cast<unsigned>(c == u'\r') |
             static_cast<unsigned>(c == u'\n');
    o[i] = static_cast<char>(c);
  }
  if (!other) {
    o[n] = '\n';
    return;
  }
  out.resize(start);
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

// The bytes of a file into the first length bytes of the buffer, which only grows (a buffer used for
// file after file is not cleared or filled again); false when the file cannot be opened.
bool ReadWholeFile(const UnicodeString& fileName, std::string& buffer, size_t& length) {
  std::FILE* f = std::fopen(FileName8(fileName).c_str(), "rb");
  if (!f) return false;
  length = 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
    length = std::fread(buffer.data(), 1, static_cast<size_t>(size), f);
  }
  std::fclose(f);
  return true;
}

// The number a line begins with. The digits add up without a sign (unsigned arithmetic wraps and never
// overflows), so the least 64-bit value, which the writer writes for an id of that value, reads back
// as itself.
Int64 ParseInt(std::string_view s) {
  uint64_t v = 0;
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + uint64_t(s[i] - '0');
  return static_cast<Int64>(neg ? uint64_t(0) - v : v);
}

// The kind character of its line: the line's first UTF-16 unit (the writer writes a kind beyond ASCII
// as its UTF-8 bytes).
WideChar ParseKind(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s[0]) < 0x80) return static_cast<WideChar>(s[0]);
  UnicodeString k;
  AssignUTF8(k, s);
  return k.empty() ? 0 : k[0];
}

}  // namespace

size_t TKTokenList::EncodeItems(size_t from, size_t to, std::string& out) {
  // The texts of the items lie wherever their rows' workers made them, so reading them one after the
  // other waits on memory at every item: each item's text cells are fetched kCellsAhead items ahead and
  // the texts themselves kTextsAhead items ahead (their cells are in by then).
  constexpr size_t kCellsAhead = 16, kTextsAhead = 8;
  const auto fetchCells = [](const TTokenAssociation& a) {
    if (a.ArtistText.F) __builtin_prefetch(a.ArtistText.F);
    if (a.FullText.F) __builtin_prefetch(a.FullText.F);
  };
  const auto fetchText = [](const TTokenText& t) {
    if (!t.F) return;
    const UnicodeString& text = t.F->Text;
    const char* bytes = reinterpret_cast<const char*>(text.data());
    for (size_t at = 0; at < text.size() * sizeof(char16_t); at += 64) __builtin_prefetch(bytes + at);
  };
  Lock();
  try {
    const size_t end = std::min(to, FItems.size());
    for (size_t k = from; k < std::min(end, from + kCellsAhead); ++k) fetchCells(FItems[k].A);
    for (size_t k = from; k < std::min(end, from + kTextsAhead); ++k) {
      fetchText(FItems[k].A.ArtistText);
      fetchText(FItems[k].A.FullText);
    }
    for (size_t k = from; k < end; ++k) {
      if (k + kCellsAhead < end) fetchCells(FItems[k + kCellsAhead].A);
      if (k + kTextsAhead < end) {
        fetchText(FItems[k + kTextsAhead].A.ArtistText);
        fetchText(FItems[k + kTextsAhead].A.FullText);
      }
      const TTokenAssociation& a = FItems[k].A;
      AppendLine(out, a.Token.Str());
      AppendLine(out, a.ArtistText.Str());
      AppendLine(out, a.FullText.Str());
      AppendNumber(out, a.ArtistWords);
      AppendNumber(out, a.FullWords);
      // A kind that cannot stand on its line as itself (none, or a line break read from a damaged
      // file) is written as a space, which reads back as the space.
      const char16_t kind = a.Kind && a.Kind != u'\r' && a.Kind != u'\n' ? a.Kind : u' ';
      if (kind < 0x80) {
        out += static_cast<char>(kind);
        out += '\n';
      } else {
        AppendLine(out, UnicodeString(1, kind));
      }
      AppendNumber(out, a.SongID);
      AppendNumber(out, a.ArtistID);
      AppendNumber(out, a.Hits);
    }
    Unlock();
    return std::max(from, end);
  } catch (...) {
    Unlock();
    throw;
  }
}

void TKTokenList::SaveTokenList(const UnicodeString& fileName, TTokenFileSum* sum) {
  // Written in pieces of about a mebibyte, each added to the checksum as it goes out.
  constexpr size_t kPiece = 1 << 20, kItemsPerPiece = 8192;
  std::FILE* f = std::fopen(FileName8(fileName).c_str(), "wb");
  if (!f) throw EInOutError(u"cannot write " + fileName);
  bool ok = true;
  uint32_t value = 0;
  uint64_t length = 0;
  std::string out;
  out.reserve(kPiece + 64 * 1024);
  const auto flush = [&] {
    if (out.empty()) return;
    value = CombineTokenChecksum(value, TokenBytesChecksum(out), out.size());
    length += out.size();
    ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    out.clear();
  };
  Lock();
  try {
    for (size_t k = 0; k < FItems.size();) {
      k = EncodeItems(k, k + kItemsPerPiece, out);
      if (out.size() >= kPiece) flush();
    }
  } catch (...) {
    Unlock();
    std::fclose(f);
    throw;
  }
  Unlock();
  flush();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw EInOutError(u"cannot write " + fileName);
  if (sum) {
    sum->Sum = value;
    sum->Length = length;
  }
}

TKTokenList::TTextPool::~TTextPool() {
  for (TShard& s : FShards)
    for (TNode* n : s.Nodes) n->~TNode();
}

TKTokenList::TTextPool::TNode* TKTokenList::TTextPool::TShard::NewNode(std::string_view utf8) {
  constexpr size_t kAlign = alignof(TNode);
  const size_t bytes = (sizeof(TNode) + utf8.size() + kAlign - 1) / kAlign * kAlign;
  if (bytes > FreeBytes) {
    const size_t size = std::max<size_t>(bytes, 256 * 1024);
    Blocks.emplace_back(new char[size]);
    Free = Blocks.back().get();
    FreeBytes = size;
  }
  TNode* n = new (Free) TNode{TTokenText(), utf8.size()};
  std::memcpy(const_cast<char*>(n->Bytes()), utf8.data(), utf8.size());
  Free += bytes;
  FreeBytes -= bytes;
  Nodes.push_back(n);
  return n;
}

void TKTokenList::TTextPool::TShard::Grow() {
  const TTable* old = Tables.empty() ? nullptr : Tables.back().get();
  auto table = std::make_unique<TTable>();
  const size_t size = old ? (old->Mask + 1) * 2 : 1024;
  table->Mask = size - 1;
  table->Slots = std::make_unique<TSlot[]>(size);
  if (old)
    for (size_t k = 0; k <= old->Mask; ++k) {
      TNode* n = old->Slots[k].Node.load(std::memory_order_relaxed);
      if (!n) continue;
      const size_t h = old->Slots[k].Hash.load(std::memory_order_relaxed);
      size_t i = h & table->Mask;
      while (table->Slots[i].Node.load(std::memory_order_relaxed)) i = (i + 1) & table->Mask;
      table->Slots[i].Hash.store(h, std::memory_order_relaxed);
      table->Slots[i].Node.store(n, std::memory_order_relaxed);
    }
  View.store(table.get(), std::memory_order_release);
  Tables.push_back(std::move(table));
}

size_t TKTokenList::TTextPool::Hash(std::string_view utf8) {
  return std::hash<std::string_view>()(utf8);
}

void TKTokenList::TTextPool::Prefetch(size_t h) const {
  const TTable* t = FShards[(h >> 56) % kShards].View.load(std::memory_order_acquire);
  if (t) __builtin_prefetch(&t->Slots[h & t->Mask]);
}

void TKTokenList::TTextPool::PrefetchText(size_t h) const {
  const TTable* t = FShards[(h >> 56) % kShards].View.load(std::memory_order_acquire);
  if (!t) return;
  // The first slots of the probe: the node of an equal hash is fetched (its length and first bytes).
  for (size_t i = h & t->Mask, probe = 0; probe < 4; ++probe, i = (i + 1) & t->Mask) {
    const TNode* n = t->Slots[i].Node.load(std::memory_order_relaxed);
    if (!n) return;
    if (t->Slots[i].Hash.load(std::memory_order_relaxed) == h) {
      __builtin_prefetch(n);
      __builtin_prefetch(reinterpret_cast<const char*>(n) + 64);
      return;
    }
  }
}

TTokenText::TCell* TKTokenList::TTextPool::InternCell(std::string_view utf8, size_t h) {
  if (utf8.empty()) return nullptr;
  // The shard from the top bits, the slot from the low ones.
  TShard& s = FShards[(h >> 56) % kShards];
  std::lock_guard<std::mutex> g(s.Lock);
  if (s.Tables.empty() || s.Used * 2 >= s.Tables.back()->Mask + 1) s.Grow();
  TTable& t = *s.Tables.back();
  size_t i = h & t.Mask;
  for (;; i = (i + 1) & t.Mask) {
    TNode* n = t.Slots[i].Node.load(std::memory_order_relaxed);
    if (!n) break;
    if (t.Slots[i].Hash.load(std::memory_order_relaxed) == h && n->Length == utf8.size() &&
        std::memcmp(n->Bytes(), utf8.data(), utf8.size()) == 0)
      return n->Text.F;
  }
  TNode* n = s.NewNode(utf8);
  n->Text = TTokenText(UTF8ToString(utf8));
  t.Slots[i].Hash.store(h, std::memory_order_relaxed);
  t.Slots[i].Node.store(n, std::memory_order_relaxed);
  ++s.Used;
  return n->Text.F;
}

TTokenText TKTokenList::TTextPool::Intern(std::string_view utf8, size_t h) {
  TTokenText t;
  t.F = InternCell(utf8, h);
  t.Acquire();
  return t;
}

namespace {

// The lines of a file one after the other, the line breaks found 64 bytes at a time: most lines of a
// bucket file are a few bytes long, where a search call per line costs more than the line.
class TLineCursor {
 public:
  explicit TLineCursor(std::string_view data) : FData(data.data()), FSize(data.size()) {
    FMask = FSize ? MaskAt(0) : 0;
  }
  bool Empty() const { return FPos >= FSize; }
  // The next line without its break (and a CR before it); empty once the data is used up.
  std::string_view Line() {
    if (FPos >= FSize) return {};
    const size_t e = NextBreak();
    std::string_view l(FData + FPos, e - FPos);
    FPos = e < FSize ? e + 1 : FSize;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }

 private:
  // A bit per LF among the 64 bytes from at (the bytes the data has).
  uint64_t MaskAt(size_t at) const {
    const char* p = FData + at;
#if defined(__SSE2__)
    if (at + 64 <= FSize) {
      const __m128i lf = _mm_set1_epi8('\n');
      uint64_t m = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
             << (16 * k);
      }
      return m;
    }
#endif
    uint64_t m = 0;
    const size_t n = std::min<size_t>(64, FSize - at);
    for (size_t k = 0; k < n; ++k)
      if (p[k] == '\n') m |= uint64_t{1} << k;
    return m;
  }
  // The position of the next LF at or after the current line's start, or the size when none is left.
  size_t NextBreak() {
    while (!FMask) {
      FBlock += 64;
      if (FBlock >= FSize) return FSize;
      FMask = MaskAt(FBlock);
    }
    const size_t at = FBlock + static_cast<size_t>(std::countr_zero(FMask));
    FMask &= FMask - 1;
    return at;
  }

  const char* FData;
  size_t FSize;
  size_t FPos = 0;
  size_t FBlock = 0;  // the block whose breaks FMask holds (those not yet passed)
  uint64_t FMask = 0;
};

// The distinct words of one bucket file by their bytes in the file (valid while the file's bytes are),
// each with the bucket's cell of the word: open addressing over (hash, bytes, cell) slots.
template <class TCell>
class TFileWords {
 public:
  static uint64_t Hash(std::string_view s) { return TokenSlotHash(s.data(), s.size()); }
  TCell* Find(std::string_view s, uint64_t h) const {
    if (FSlots.empty()) return nullptr;
    for (size_t i = h & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Hash) return nullptr;
      if (slot.Hash == h && slot.Bytes == s) return slot.Cell;
    }
  }
  void Add(std::string_view s, uint64_t h, TCell* cell) {
    if ((FUsed + 1) * 2 > FSlots.size()) {
      std::vector<TSlot> old(FSlots.empty() ? 1024 : FSlots.size() * 2);
      old.swap(FSlots);
      FMask = FSlots.size() - 1;
      for (const TSlot& slot : old)
        if (slot.Hash) Place(slot);
    }
    Place({h, s, cell});
    ++FUsed;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    std::string_view Bytes;
    TCell* Cell = nullptr;
  };
  void Place(const TSlot& slot) {
    size_t i = slot.Hash & FMask;
    while (FSlots[i].Hash) i = (i + 1) & FMask;
    FSlots[i] = slot;
  }
  std::vector<TSlot> FSlots;
  size_t FMask = 0, FUsed = 0;
};

}  // namespace

bool TKTokenList::LoadTokenList(const std::atomic<bool>* stop, const UnicodeString& fileName,
                                TTextPool* texts, TTokenFileSum* sum, std::string* scratch) {
  std::string own;
  std::string& buffer = scratch ? *scratch : own;
  size_t length = 0;
  if (!ReadWholeFile(fileName, buffer, length)) return false;
  const std::string_view data(buffer.data(), length);
  if (sum) {
    sum->Sum = TokenBytesChecksum(data);
    sum->Length = data.size();
  }
  TLineCursor lines(data);
  // The nine lines of an association, read a few associations ahead so that the pool's slots of the
  // texts to come are fetched into the cache while the current ones are looked up. A text equal to the
  // one before it is not looked up (nor hashed) again.
  struct TLines {
    std::string_view Token, Artist, Full, ArtistWords, FullWords, Kind, SongID, ArtistID, Hits;
    size_t ArtistHash, FullHash;
    bool ArtistNew, FullNew;  // the text differs from the one before it (a look-up is to come)
  };
  // The slots of a text are fetched kAhead associations ahead, its node kTextAhead ahead.
  constexpr size_t kAhead = 8, kTextAhead = 3;
  TLines ring[kAhead];
  size_t ahead = 0, at = 0;
  std::string_view lastArtistAhead, lastFullAhead;
  size_t lastArtistHash = 0, lastFullHash = 0;
  auto readAhead = [&] {
    while (ahead < kAhead && !lines.Empty()) {
      TLines& l = ring[(at + ahead) % kAhead];
      l.Token = lines.Line();
      l.Artist = lines.Line();
      l.Full = lines.Line();
      l.ArtistWords = lines.Line();
      l.FullWords = lines.Line();
      l.Kind = lines.Line();
      l.SongID = lines.Line();
      l.ArtistID = lines.Line();
      l.Hits = lines.Line();
      l.ArtistNew = l.FullNew = false;
      if (texts) {
        if (l.Artist != lastArtistAhead && !l.Artist.empty()) {
          lastArtistHash = TTextPool::Hash(l.Artist);
          texts->Prefetch(lastArtistHash);
          l.ArtistNew = true;
        }
        if (l.Full != lastFullAhead && !l.Full.empty()) {
          lastFullHash = TTextPool::Hash(l.Full);
          texts->Prefetch(lastFullHash);
          l.FullNew = true;
        }
        lastArtistAhead = l.Artist;
        lastFullAhead = l.Full;
        l.ArtistHash = lastArtistHash;
        l.FullHash = lastFullHash;
      }
      ++ahead;
    }
  };
  // A bucket file holds a row's words together and an artist's rows together, so a text often equals
  // the one just before it: a run of equal texts shares one cell, handed to each association without a
  // reference of its own; the run's count is added to the cell when the run ends (the pool, the bucket
  // or the run itself holds the cell meanwhile).
  // The cells of a load lie all over memory and other workers share them: a run's count is added
  // kAddsLater runs after it ended, its cell fetched (for writing) meanwhile.
  constexpr size_t kAddsLater = 16;
  struct TLateAdds {
    std::pair<TTokenText::TCell*, Int64> Ring[kAddsLater] = {};
    size_t At = 0;
    void Add(TTokenText::TCell* cell, Int64 uses) {
      __builtin_prefetch(cell, 1);
      auto& slot = Ring[At];
      if (slot.first)
        slot.first->Refs.fetch_add(static_cast<int32_t>(slot.second), std::memory_order_relaxed);
      slot = {cell, uses};
      At = (At + 1) % kAddsLater;
    }
    void Drain() {
      for (auto& slot : Ring) {
        if (slot.first)
          slot.first->Refs.fetch_add(static_cast<int32_t>(slot.second), std::memory_order_relaxed);
        slot = {};
      }
    }
    ~TLateAdds() { Drain(); }
  } late;
  struct TRun {
    TLateAdds& Late;
    std::string_view Line;
    TTokenText::TCell* Cell = nullptr;
    TTokenText Own;  // the run's reference where no pool keeps the cell
    Int64 Uses = 0;
    bool Set = false;
    explicit TRun(TLateAdds& late) : Late(late) {}
    void Flush() {
      // A cell the run itself holds may go with the run's next text, so its count goes in at once.
      if (Cell && Uses) {
        if (Cell == Own.F)
          Cell->Refs.fetch_add(static_cast<int32_t>(Uses), std::memory_order_relaxed);
        else
          Late.Add(Cell, Uses);
      }
      Uses = 0;
    }
    ~TRun() {
      if (Cell && Uses) Cell->Refs.fetch_add(static_cast<int32_t>(Uses), std::memory_order_relaxed);
    }
  } token(late), artist(late), full(late);
  const auto take = [](TRun& run, TTokenText& into) {
    if (!run.Cell) return;
    into.F = run.Cell;
    ++run.Uses;
  };
  const auto text = [&](TRun& run, std::string_view l, size_t hash) {
    if (run.Set && run.Line == l) return;
    run.Flush();
    if (texts) {
      run.Cell = texts->InternCell(l, hash);
    } else {
      run.Own = TTokenText(UTF8ToString(l));
      run.Cell = run.Own.F;
    }
    run.Line = l;
    run.Set = true;
  };
  UnicodeString tokenText;
  TFileWords<TTokenText::TCell> fileWords;
  Lock();
  try {
    for (readAhead(); ahead > 0; readAhead()) {
      if (stop && stop->load()) break;
      if (texts && ahead > kTextAhead) {
        const TLines& next = ring[(at + kTextAhead) % kAhead];
        if (next.ArtistNew) texts->PrefetchText(next.ArtistHash);
        if (next.FullNew) texts->PrefetchText(next.FullHash);
      }
      const TLines& l = ring[at];
      at = (at + 1) % kAhead;
      --ahead;
      if (!token.Set || token.Line != l.Token) {
        token.Flush();
        // The bucket's own words are found again by their bytes in the file (each decoded and looked up
        // in the bucket's table once per load); the bucket holds their cells.
        token.Cell = nullptr;
        if (!l.Token.empty()) {
          const uint64_t h = decltype(fileWords)::Hash(l.Token);
          token.Cell = fileWords.Find(l.Token, h);
          if (!token.Cell) {
            AssignUTF8(tokenText, l.Token);
            token.Cell = InternToken(tokenText).F;
            if (token.Cell) fileWords.Add(l.Token, h, token.Cell);
          }
        }
        token.Own = TTokenText();
        token.Line = l.Token;
        token.Set = true;
      }
      text(artist, l.Artist, l.ArtistHash);
      text(full, l.Full, l.FullHash);
      TTokenAssociation& a = FItems.emplace_back().A;
      take(token, a.Token);
      take(artist, a.ArtistText);
      take(full, a.FullText);
      a.SetWordCounts(ParseInt(l.ArtistWords), ParseInt(l.FullWords));
      a.Kind = ParseKind(l.Kind);
      a.SongID = ParseInt(l.SongID);
      a.ArtistID = ParseInt(l.ArtistID);
      a.Hits = ParseInt(l.Hits);
    }
    token.Flush();
    artist.Flush();
    full.Flush();
    late.Drain();
    IndexTokens();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  return true;
}

UnicodeString TokenFolder() {
  return AppDataPath() + u"tokens/";
}

namespace {

uint32_t Rotl(uint32_t v, unsigned n) {
  n &= 31u;
  return n ? (v << n) | (v >> (32u - n)) : v;
}

// The checksum of one file started from 0 and its length; false when the file is missing.
bool FileChecksum(const UnicodeString& file, uint32_t& sum, uint64_t& length) {
  std::string data;
  size_t n = 0;
  if (!ReadWholeFile(file, data, n)) return false;
  sum = TokenBytesChecksum(std::string_view(data.data(), n));
  length = n;
  return true;
}

}  // namespace

uint32_t TokenBytesChecksum(std::string_view bytes) {
  // Byte i of n ends up rotated by 7 * (n - 1 - i) bits, and a rotation of a 32-bit value repeats every
  // 32 steps: the bytes are XORed together by their position modulo 32 first (eight at a time), and
  // the 32 sums are rotated once each.
  const size_t n = bytes.size();
  uint64_t lanes[4] = {0, 0, 0, 0};
  size_t k = 0;
  for (; k + 32 <= n; k += 32)
    for (size_t w = 0; w < 4; ++w) {
      uint64_t v;
      std::memcpy(&v, bytes.data() + k + 8 * w, 8);
      lanes[w] ^= v;
    }
  unsigned char at[32];
  static_assert(std::endian::native == std::endian::little);  // byte b of a lane is position 8w + b
  for (size_t w = 0; w < 4; ++w)
    for (size_t b = 0; b < 8; ++b) at[8 * w + b] = static_cast<unsigned char>(lanes[w] >> (8 * b));
  for (; k < n; ++k) at[k % 32] ^= static_cast<unsigned char>(bytes[k]);
  uint32_t v = 0;
  for (size_t p = 0; p < 32 && p < n; ++p) v ^= Rotl(at[p], static_cast<unsigned>(7 * ((n - 1 - p) % 32)));
  return v;
}

uint32_t CombineTokenChecksum(uint32_t value, uint32_t fileSum, uint64_t fileLength) {
  return Rotl(value, static_cast<unsigned>((fileLength % 32) * 7)) ^ fileSum;
}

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
  for (size_t i = 0; i < sums.size(); ++i) v = CombineTokenChecksum(v, sums[i], lengths[i]);
  return IntToStr(static_cast<Int64>(v));
}

Int64 CloneTreeSetWith(TKTreeSet& set, const std::function<Int64(TTokenAssociation&)>& remap) {
  TKTreeSet fresh = CreateTreeSet();
  Int64 count = 0;
  for (size_t b = 0; b < set.size() && b < static_cast<size_t>(TokenBucketCount); ++b) {
    if (!set[b].List) continue;
    TKTokenList* old = set[b].List->o();
    TKTokenList* target = fresh[b].List->o();
    old->Lock();
    try {
      for (const auto& t : old->Items()) {
        TTokenAssociation a = t.A;
        count += remap(a);
        target->Append(a);
      }
    } catch (...) {
      old->Unlock();
      throw;
    }
    old->Unlock();
    target->IndexTokens();
  }
  set = std::move(fresh);
  return count;
}

Int64 CloneTreeSetWithRemaps(TKTreeSet& set, const std::vector<Int64>& oldArtistIDs,
                             const std::vector<Int64>& newArtistIDs,
                             const std::vector<UnicodeString>& newArtistTexts,
                             const std::vector<Int64>& oldSongIDs, const std::vector<Int64>& newSongIDs,
                             const std::vector<UnicodeString>& newFullTexts) {
  // Each new text is made once and shared by every association it lands on.
  std::vector<TTokenText> artistTexts(newArtistTexts.begin(), newArtistTexts.end());
  std::vector<TTokenText> fullTexts(newFullTexts.begin(), newFullTexts.end());
  auto at = [](const std::vector<Int64>& ids, Int64 id) -> NativeInt {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<NativeInt>(i);
    return -1;
  };
  return CloneTreeSetWith(set, [&](TTokenAssociation& a) -> Int64 {
    Int64 count = 0;
    const NativeInt ai = at(oldArtistIDs, a.ArtistID);
    if (ai >= 0 && static_cast<size_t>(ai) < newArtistIDs.size()) {
      a.ArtistID = newArtistIDs[static_cast<size_t>(ai)];
      if (static_cast<size_t>(ai) < artistTexts.size()) a.ArtistText = artistTexts[static_cast<size_t>(ai)];
      ++count;
    }
    const NativeInt si = at(oldSongIDs, a.SongID);
    if (si >= 0 && static_cast<size_t>(si) < newSongIDs.size()) {
      a.SongID = newSongIDs[static_cast<size_t>(si)];
      if (static_cast<size_t>(si) < fullTexts.size()) a.FullText = fullTexts[static_cast<size_t>(si)];
      ++count;
    }
    return count;
  });
}

}  // namespace zp
