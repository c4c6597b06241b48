// Deflate / Deflate64 decoder. Huffman codes are canonical (RFC 1951) and decoded through two-level
// tables: the next 11 (literal/length) or 8 (distance) input bits index a first table whose entry gives
// the symbol, or points at a second table for the remaining bits of a longer code. Each entry carries
// the symbol's meaning (literal byte, length or distance base with its extra-bit count, end of block,
// an invalid symbol), so one look-up decodes a symbol. Failures are the same as those of a bit-by-bit
// canonical decoder: a missing code needs all 15 bits before it is reported, anything cut short by the
// end of input is "unexpected end of compressed data".
//
// Decoded bytes go into one buffer that holds the last 64 KiB of history followed by a 256 KiB chunk;
// when the chunk is full it is handed out, and its last 64 KiB move to the front as the next history.
// A fast loop runs while at least 16 input bytes and room for the next byte remain: it refills a 64-bit
// bit buffer eight bytes at a time and needs no bit-count checks. Near the ends of the input or the
// chunk a checked path decodes one symbol at a time.
#include "foundation/formats/deflate64.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/base/utf.h"

namespace zp {

namespace {

constexpr unsigned kMaxBits = 15;
constexpr int kHistory = 65536;
constexpr int kChunk = 1 << 18;
// Match copies move 16 bytes at a time and may write up to 15 bytes past the match's end.
constexpr int kSlack = 16;
constexpr int kInputSize = 65536;
// Bytes of input the fast loop keeps in hand: two refills of at most 8 bytes per symbol.
constexpr Int64 kInMargin = 16;

constexpr unsigned kLitBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeLenBits = 7;

[[noreturn]] void Fail(const char* reason) {
  throw EZipError(u"Invalid Deflate64 data: " + UTF8ToString(reason));
}

// Table entry: value << 16 | kind << 10 | extra << 5 | length. For a pointer to a second table, value is
// its start and extra its index bits; length is always the bits this entry consumes.
enum TKind : LongWord {
  kLiteral = 0,
  kLength = 1,
  kEnd = 2,
  kSub = 3,
  kNoCode = 4,
  kBadSymbol = 5,
  kDistance = 6
};

constexpr LongWord Entry(LongWord value, LongWord kind, LongWord extra, LongWord len) {
  return value << 16 | kind << 10 | extra << 5 | len;
}
inline unsigned ELen(LongWord e) {
  return e & 31;
}
inline unsigned EExtra(LongWord e) {
  return (e >> 5) & 31;
}
inline unsigned EKind(LongWord e) {
  return (e >> 10) & 7;
}
inline unsigned EValue(LongWord e) {
  return e >> 16;
}
inline UInt64 Mask(unsigned n) {
  return (UInt64(1) << n) - 1;
}

// First table plus at most one second table per symbol of a code longer than the first table's bits.
constexpr int kLitTableSize = (1 << kLitBits) + 288 * (1 << (kMaxBits - kLitBits));
constexpr int kDistTableSize = (1 << kDistBits) + 32 * (1 << (kMaxBits - kDistBits));
constexpr int kCodeLenTableSize = 1 << kCodeLenBits;

// Builds the decoding table of a canonical code from code lengths; info[s] is symbol s's entry without
// its length. Returns 0 for a complete (or empty) code, a positive number for an incomplete one and a
// negative number for an over-subscribed one; used receives the number of symbols with a length.
int BuildTable(LongWord* table, unsigned rootBits, const Byte* lengths, int n, const LongWord* info,
               int& used) {
  Word count[kMaxBits + 1] = {};
  for (int s = 0; s < n; ++s) count[lengths[s]]++;
  used = n - count[0];
  std::fill(table, table + (1 << rootBits), Entry(0, kNoCode, 0, kMaxBits));
  if (used == 0) return 0;
  int left = 1;
  unsigned maxLen = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return left;
    if (count[len] != 0) maxLen = len;
  }
  Word offs[kMaxBits + 2];
  offs[1] = 0;
  for (unsigned len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<Word>(offs[len] + count[len]);
  Word sorted[320];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) sorted[offs[lengths[s]]++] = static_cast<Word>(s);
  const unsigned subBits = maxLen > rootBits ? maxLen - rootBits : 0;
  unsigned nextSub = 1u << rootBits;
  unsigned code = 0;
  int index = 0;
  for (unsigned len = 1; len <= maxLen; ++len) {
    for (int k = 0; k < count[len]; ++k, ++index, ++code) {
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      const LongWord base = info[sorted[index]];
      if (len <= rootBits) {
        for (unsigned j = rev; j < (1u << rootBits); j += 1u << len) table[j] = base | len;
        continue;
      }
      const unsigned prefix = rev & static_cast<unsigned>(Mask(rootBits));
      if (EKind(table[prefix]) != kSub) {
        std::fill(table + nextSub, table + nextSub + (1u << subBits),
                  Entry(0, kNoCode, 0, kMaxBits - rootBits));
        table[prefix] = Entry(nextSub, kSub, subBits, rootBits);
        nextSub += 1u << subBits;
      }
      LongWord* sub = table + EValue(table[prefix]);
      const unsigned rest = len - rootBits;
      for (unsigned j = rev >> rootBits; j < (1u << subBits); j += 1u << rest) sub[j] = base | rest;
    }
    code <<= 1;
  }
  return left;
}

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const int kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// The meaning of every symbol of the three alphabets, for plain Deflate [0] and Deflate64 [1].
struct TSymbolInfo {
  LongWord Lit[2][288];
  LongWord Dist[2][32];
  LongWord CodeLen[19];
  TSymbolInfo() {
    for (int d64 = 0; d64 < 2; ++d64) {
      for (LongWord s = 0; s < 256; ++s) Lit[d64][s] = Entry(s, kLiteral, 0, 0);
      Lit[d64][256] = Entry(0, kEnd, 0, 0);
      for (int s = 0; s < 29; ++s)
        Lit[d64][257 + s] =
            Entry(static_cast<LongWord>(kLengthBase[s]), kLength, static_cast<LongWord>(kLengthExtra[s]), 0);
      // Deflate64: symbol 285 is a length of 3 plus 16 extra bits.
      if (d64) Lit[d64][285] = Entry(3, kLength, 16, 0);
      Lit[d64][286] = Lit[d64][287] = Entry(0, kBadSymbol, 0, 0);
      const int limit = d64 ? 32 : 30;
      for (int s = 0; s < 32; ++s)
        Dist[d64][s] = s < limit ? Entry(static_cast<LongWord>(kDistBase[s]), kDistance,
                                         static_cast<LongWord>(kDistExtra[s]), 0)
                                 : Entry(0, kBadSymbol, 0, 0);
    }
    for (LongWord s = 0; s < 19; ++s) CodeLen[s] = Entry(s, kLiteral, 0, 0);
  }
};

const TSymbolInfo& SymbolInfo() {
  static const TSymbolInfo info;
  return info;
}

struct TFixedTables {
  LongWord Lit[2][1 << kLitBits];
  LongWord Dist[2][1 << kDistBits];
  TFixedTables() {
    Byte l[288];
    int s = 0;
    for (; s < 144; ++s) l[s] = 8;
    for (; s < 256; ++s) l[s] = 9;
    for (; s < 280; ++s) l[s] = 7;
    for (; s < 288; ++s) l[s] = 8;
    Byte d[32];
    std::fill(d, d + 32, Byte(5));
    int used = 0;
    for (int d64 = 0; d64 < 2; ++d64) {
      BuildTable(Lit[d64], kLitBits, l, 288, SymbolInfo().Lit[d64], used);
      BuildTable(Dist[d64], kDistBits, d, 32, SymbolInfo().Dist[d64], used);
    }
  }
};

const TFixedTables& FixedTables() {
  static const TFixedTables tables;
  return tables;
}

inline UInt64 Load64(const Byte* p) {
  UInt64 v;
  std::memcpy(&v, p, sizeof v);
  return v;  // the build targets little-endian machines only
}

// Where the decoded bytes go: the stream form writes each chunk out, the memory form appends.
class TInflateState {
 public:
  explicit TInflateState(bool deflate64) : FDeflate64(deflate64) {}
  virtual ~TInflateState() = default;

  void Run() {
    FBuf = std::make_unique<Byte[]>(kHistory + kChunk + kSlack);
    FOut = FFlushFrom = FHist = FBuf.get() + kHistory;
    FOutEnd = FBuf.get() + kHistory + kChunk;
    const int d64 = FDeflate64 ? 1 : 0;
    bool last = false;
    while (!last) {
      last = Bits(1) != 0;
      switch (Bits(2)) {
        case 0:
          Stored();
          break;
        case 1:
          Codes(FixedTables().Lit[d64], FixedTables().Dist[d64]);
          break;
        case 2:
          Dynamic();
          break;
        default:
          Fail("bad block type");
      }
    }
    Flush();
  }

  LongWord GetCRC() const { return FCRC; }
  Int64 GetTotalOut() const { return FTotalOut; }

 protected:
  // Fills buf with up to size bytes of compressed input; 0 at the end.
  virtual Int64 ReadInput(Byte* buf, Int64 size) = 0;
  virtual void WriteOutput(const Byte* buf, Int64 size) = 0;

  // Input in place: the memory form points here at the caller's bytes, the stream form at its buffer.
  const Byte* FIn = nullptr;
  const Byte* FInEnd = nullptr;
  bool FInFinal = false;

 private:
  bool FDeflate64;
  std::unique_ptr<Byte[]> FInBuf;
  UInt64 FBitBuf = 0;
  // Bits of FBitBuf that are input not yet used. Bits above them are the first bits of *FIn.
  unsigned FBitCnt = 0;

  std::unique_ptr<Byte[]> FBuf;
  Byte* FOut = nullptr;        // next byte to decode
  Byte* FOutEnd = nullptr;     // end of the chunk
  Byte* FFlushFrom = nullptr;  // first byte not handed out yet
  Byte* FHist = nullptr;       // oldest byte a distance may reach
  Int64 FTotalOut = 0;
  LongWord FCRC = 0;  // zlib's crc32 keeps the pre- and post-inversion itself

  LongWord FLitTable[kLitTableSize];
  LongWord FDistTable[kDistTableSize];
  LongWord FCodeLenTable[kCodeLenTableSize];

  // Reads the next input chunk once the current one is used up.
  bool MoreInput() {
    if (FInFinal) return false;
    if (!FInBuf) FInBuf = std::make_unique<Byte[]>(kInputSize);
    const Int64 n = ReadInput(FInBuf.get(), kInputSize);
    FIn = FInBuf.get();
    FInEnd = FIn + std::max<Int64>(n, 0);
    if (n <= 0) FInFinal = true;
    return n > 0;
  }

  // Keeps at least kInMargin bytes in hand for the fast loop while the input lasts.
  void TopUpInput() {
    if (FInFinal) return;
    if (!FInBuf) FInBuf = std::make_unique<Byte[]>(kInputSize);
    const Int64 keep = FInEnd - FIn;
    if (keep > 0) std::memmove(FInBuf.get(), FIn, static_cast<size_t>(keep));
    Int64 have = keep;
    while (have < kInMargin) {
      const Int64 n = ReadInput(FInBuf.get() + have, kInputSize - have);
      if (n <= 0) {
        FInFinal = true;
        break;
      }
      have += n;
    }
    FIn = FInBuf.get();
    FInEnd = FIn + have;
  }

  void RefillSlow() {
    while (FBitCnt <= 56) {
      if (FIn >= FInEnd && !MoreInput()) return;
      FBitBuf |= static_cast<UInt64>(*FIn++) << FBitCnt;
      FBitCnt += 8;
    }
  }

  unsigned Bits(unsigned n) {
    if (n == 0) return 0;
    if (FBitCnt < n) {
      RefillSlow();
      if (FBitCnt < n) Fail("unexpected end of compressed data");
    }
    const unsigned v = static_cast<unsigned>(FBitBuf & Mask(n));
    FBitBuf >>= n;
    FBitCnt -= n;
    return v;
  }

  // The entry of the next symbol with all checks: a code cut short by the end of input, then a code
  // that matches nothing (noCode is the reason).
  LongWord DecodeChecked(const LongWord* table, unsigned rootBits, const char* noCode) {
    if (FBitCnt < kMaxBits) RefillSlow();
    LongWord e = table[FBitBuf & Mask(rootBits)];
    unsigned used = 0;
    if (EKind(e) == kSub) {
      used = rootBits;
      e = table[EValue(e) + ((FBitBuf >> rootBits) & Mask(EExtra(e)))];
    }
    const unsigned total = used + ELen(e);
    if (total > FBitCnt) Fail("unexpected end of compressed data");
    if (EKind(e) == kNoCode) Fail(noCode);
    FBitBuf >>= total;
    FBitCnt -= total;
    return e;
  }

  void Flush() {
    const Int64 n = FOut - FFlushFrom;
    if (n == 0) return;
    FCRC = static_cast<LongWord>(crc32(FCRC, FFlushFrom, static_cast<uInt>(n)));
    WriteOutput(FFlushFrom, n);
    FTotalOut += n;
    FFlushFrom = FOut;
  }

  // Hands out the full chunk and keeps its last 64 KiB as the history of the next one.
  void NextChunk() {
    Flush();
    std::memcpy(FBuf.get(), FOut - kHistory, kHistory);
    FOut = FFlushFrom = FBuf.get() + kHistory;
    FHist = FBuf.get();
  }

  void Put(Byte b) {
    *FOut++ = b;
    if (FOut == FOutEnd) NextChunk();
  }

  void Stored() {
    const unsigned drop = FBitCnt & 7;
    FBitBuf >>= drop;
    FBitCnt -= drop;
    const unsigned len = Bits(16);
    const unsigned nlen = Bits(16);
    if (len != (~nlen & 0xFFFFu)) Fail("stored block length check");
    unsigned left = len;
    // Whole bytes still in the bit buffer come first.
    while (left > 0 && FBitCnt >= 8) {
      Put(static_cast<Byte>(FBitBuf & 0xFF));
      FBitBuf >>= 8;
      FBitCnt -= 8;
      --left;
    }
    if (left == 0) return;
    FBitBuf = 0;  // the bit buffer is empty: the rest is copied straight from the input
    while (left > 0) {
      if (FIn >= FInEnd && !MoreInput()) Fail("unexpected end of compressed data");
      const Int64 n = std::min<Int64>({static_cast<Int64>(left), FInEnd - FIn, FOutEnd - FOut});
      std::memcpy(FOut, FIn, static_cast<size_t>(n));
      FIn += n;
      FOut += n;
      left -= static_cast<unsigned>(n);
      if (FOut == FOutEnd) NextChunk();
    }
  }

  // A match that may not fit in the chunk: byte by byte, handing out full chunks on the way.
  void CopySlow(unsigned dist, unsigned len) {
    while (len > 0) {
      const unsigned n = static_cast<unsigned>(std::min<Int64>(len, FOutEnd - FOut));
      const Byte* src = FOut - dist;
      for (unsigned k = 0; k < n; ++k) FOut[k] = src[k];
      FOut += n;
      len -= n;
      if (FOut == FOutEnd) NextChunk();
    }
  }

  // One symbol with every check. Returns true at the end of the block.
  bool SymbolChecked(const LongWord* lit, const LongWord* dist) {
    const LongWord e = DecodeChecked(lit, kLitBits, "bad literal/length code");
    switch (EKind(e)) {
      case kLiteral:
        Put(static_cast<Byte>(EValue(e)));
        return false;
      case kEnd:
        return true;
      case kLength:
        break;
      default:
        Fail("bad length symbol");
    }
    const unsigned len = EValue(e) + Bits(EExtra(e));
    const LongWord d = DecodeChecked(dist, kDistBits, "bad distance symbol");
    if (EKind(d) != kDistance) Fail("bad distance symbol");
    const unsigned distance = EValue(d) + Bits(EExtra(d));
    if (distance > static_cast<UInt64>(FOut - FHist)) Fail("distance too far back");
    CopySlow(distance, len);
    return false;
  }

  // Decodes while the input and the chunk have room, without per-bit checks. Returns true at the end
  // of the block, false when a margin ran out.
  bool FastLoop(const LongWord* lit, const LongWord* dist) {
    UInt64 bb = FBitBuf;
    unsigned bc = FBitCnt;
    const Byte* in = FIn;
    Byte* out = FOut;
    const Byte* const inLimit = FInEnd - kInMargin;
    Byte* const outEnd = FOutEnd;
    const Byte* const hist = FHist;
    bool end = false;
    const char* failure = nullptr;
    while (in <= inLimit && out < outEnd) {
      bb |= Load64(in) << bc;
      in += (63 - bc) >> 3;
      bc |= 56;
      LongWord e = lit[bb & Mask(kLitBits)];
      if (EKind(e) == kSub) {
        bb >>= kLitBits;
        bc -= kLitBits;
        e = lit[EValue(e) + (bb & Mask(EExtra(e)))];
      }
      bb >>= ELen(e);
      bc -= ELen(e);
      const unsigned kind = EKind(e);
      if (kind == kLiteral) {
        *out++ = static_cast<Byte>(EValue(e));
        // A second literal without a refill while enough bits remain.
        if (bc >= kMaxBits && out < outEnd) {
          e = lit[bb & Mask(kLitBits)];
          if (EKind(e) == kLiteral) {
            bb >>= ELen(e);
            bc -= ELen(e);
            *out++ = static_cast<Byte>(EValue(e));
          }
        }
        continue;
      }
      if (kind != kLength) {
        if (kind == kEnd)
          end = true;
        else
          failure = kind == kNoCode ? "bad literal/length code" : "bad length symbol";
        break;
      }
      const unsigned extra = EExtra(e);
      const unsigned len = EValue(e) + static_cast<unsigned>(bb & Mask(extra));
      bb >>= extra;
      bc -= extra;
      bb |= Load64(in) << bc;
      in += (63 - bc) >> 3;
      bc |= 56;
      LongWord d = dist[bb & Mask(kDistBits)];
      if (EKind(d) == kSub) {
        bb >>= kDistBits;
        bc -= kDistBits;
        d = dist[EValue(d) + (bb & Mask(EExtra(d)))];
      }
      bb >>= ELen(d);
      bc -= ELen(d);
      if (EKind(d) != kDistance) {
        failure = "bad distance symbol";
        break;
      }
      const unsigned dextra = EExtra(d);
      const unsigned distance = EValue(d) + static_cast<unsigned>(bb & Mask(dextra));
      bb >>= dextra;
      bc -= dextra;
      if (distance > static_cast<UInt64>(out - hist)) {
        failure = "distance too far back";
        break;
      }
      if (len > static_cast<UInt64>(outEnd - out)) {
        FBitBuf = bb;
        FBitCnt = bc;
        FIn = in;
        FOut = out;
        CopySlow(distance, len);
        return false;
      }
      Byte* dst = out;
      const Byte* src = out - distance;
      out += len;
      if (distance >= 16) {
        do {
          std::memcpy(dst, src, 16);
          dst += 16;
          src += 16;
        } while (dst < out);
      } else if (distance >= 8) {
        do {
          std::memcpy(dst, src, 8);
          dst += 8;
          src += 8;
        } while (dst < out);
      } else if (distance == 1) {
        std::memset(dst, *src, len);
      } else {
        do {
          *dst++ = *src++;
        } while (dst < out);
      }
    }
    FBitBuf = bb;
    FBitCnt = bc;
    FIn = in;
    FOut = out;
    if (failure) Fail(failure);
    return end;
  }

  void Codes(const LongWord* lit, const LongWord* dist) {
    for (;;) {
      if (FOut == FOutEnd) NextChunk();
      if (FInEnd - FIn < kInMargin) TopUpInput();
      if (FInEnd - FIn >= kInMargin) {
        if (FastLoop(lit, dist)) return;
      } else if (SymbolChecked(lit, dist)) {
        return;
      }
    }
  }

  void Dynamic() {
    static const Byte order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = static_cast<int>(Bits(5)) + 257;
    const int ndist = static_cast<int>(Bits(5)) + 1;
    const int ncode = static_cast<int>(Bits(4)) + 4;
    if (nlen > 286 || ndist > (FDeflate64 ? 32 : 30)) Fail("bad code counts");
    Byte lengths[320] = {};
    for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<Byte>(Bits(3));
    int used = 0;
    if (BuildTable(FCodeLenTable, kCodeLenBits, lengths, 19, SymbolInfo().CodeLen, used) != 0)
      Fail("incomplete code-length code");
    int index = 0;
    while (index < nlen + ndist) {
      const int sym =
          static_cast<int>(EValue(DecodeChecked(FCodeLenTable, kCodeLenBits, "bad code-length symbol")));
      if (sym < 16) {
        lengths[index++] = static_cast<Byte>(sym);
        continue;
      }
      Byte len = 0;
      int rep;
      if (sym == 16) {
        if (index == 0) Fail("repeat with no first length");
        len = lengths[index - 1];
        rep = 3 + static_cast<int>(Bits(2));
      } else if (sym == 17) {
        rep = 3 + static_cast<int>(Bits(3));
      } else {
        rep = 11 + static_cast<int>(Bits(7));
      }
      if (index + rep > nlen + ndist) Fail("too many lengths");
      while (rep--) lengths[index++] = len;
    }
    if (lengths[256] == 0) Fail("no end-of-block code");
    const int d64 = FDeflate64 ? 1 : 0;
    int err = BuildTable(FLitTable, kLitBits, lengths, nlen, SymbolInfo().Lit[d64], used);
    if (err < 0 || (err > 0 && used != 1)) Fail("bad literal/length lengths");
    err = BuildTable(FDistTable, kDistBits, lengths + nlen, ndist, SymbolInfo().Dist[d64], used);
    if (err < 0 || (err > 0 && used != 1)) Fail("bad distance lengths");
    Codes(FLitTable, FDistTable);
  }
};

class TStreamInflate final : public TInflateState {
 public:
  TStreamInflate(TStream* in, TStream* out, bool d64) : TInflateState(d64), FInStream(in), FOutStream(out) {}

 protected:
  Int64 ReadInput(Byte* buf, Int64 size) override { return FInStream->Read(buf, size); }
  void WriteOutput(const Byte* buf, Int64 size) override { FOutStream->WriteBuffer(buf, size); }

 private:
  TStream* FInStream;
  TStream* FOutStream;
};

// Decodes straight from the caller's bytes.
class TMemoryInflate final : public TInflateState {
 public:
  TMemoryInflate(const Byte* data, Int64 size, bool d64, TBytes& out) : TInflateState(d64), FOutBytes(out) {
    FIn = data;
    FInEnd = data + std::max<Int64>(size, 0);
    FInFinal = true;
  }

 protected:
  Int64 ReadInput(Byte*, Int64) override { return 0; }
  void WriteOutput(const Byte* buf, Int64 size) override {
    FOutBytes.insert(FOutBytes.end(), buf, buf + size);
  }

 private:
  TBytes& FOutBytes;
};

}  // namespace

LongWord InflateRaw(TStream* input, TStream* output, bool deflate64, Int64& outCount) {
  auto state = std::make_unique<TStreamInflate>(input, output, deflate64);
  state->Run();
  outCount = state->GetTotalOut();
  return state->GetCRC();
}

LongWord InflateRawBytes(const Byte* data, Int64 size, bool deflate64, TBytes& out) {
  auto state = std::make_unique<TMemoryInflate>(data, size, deflate64, out);
  state->Run();
  return state->GetCRC();
}

}  // namespace zp
