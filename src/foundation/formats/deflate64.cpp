// Deflate / Deflate64 decoder. Huffman codes are canonical (RFC 1951); decoding looks the next
// kFastBits bits up in a table and falls back to a bit-by-bit canonical walk for longer codes, which
// gives the same symbols and the same failures as a pure bit-by-bit decoder.
#include "foundation/formats/deflate64.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/base/utf.h"

namespace zp {

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
constexpr int kWindowSize = 65536;
constexpr int kInputSize = 65536;

[[noreturn]] void Fail(const char* reason) {
  throw EZipError(u"Invalid Deflate64 data: " + UTF8ToString(reason));
}

struct THuffman {
  Word Count[kMaxBits + 1];
  Word Symbol[320];
  // (length << 9) | symbol for codes of at most kFastBits bits, indexed by the next bits of input
  // (least significant first); 0 when the code is longer or the bits start no code.
  Word Fast[1 << kFastBits];
};

// Builds a canonical code from code lengths. Returns 0 for a complete code, a positive number for an
// incomplete one and a negative number for an over-subscribed one.
int BuildHuffman(THuffman& h, const Byte* lengths, int n) {
  std::memset(h.Count, 0, sizeof h.Count);
  for (int s = 0; s < n; ++s) h.Count[lengths[s]]++;
  std::memset(h.Fast, 0, sizeof h.Fast);
  if (h.Count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.Count[len];
    if (left < 0) return left;
  }
  Word offs[kMaxBits + 2];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.Count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.Symbol[offs[lengths[s]]++] = static_cast<Word>(s);
  // Fast table: walk the codes in canonical order.
  unsigned code = 0;
  int index = 0;
  for (int len = 1; len <= kFastBits; ++len) {
    for (int k = 0; k < h.Count[len]; ++k, ++index, ++code) {
      unsigned rev = 0;
      for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      const Word entry = static_cast<Word>((len << 9) | h.Symbol[index]);
      for (unsigned j = rev; j < (1u << kFastBits); j += 1u << len) h.Fast[j] = entry;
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

struct TFixedCodes {
  THuffman Len, Dist;
  TFixedCodes() {
    Byte l[320];
    int s = 0;
    for (; s < 144; ++s) l[s] = 8;
    for (; s < 256; ++s) l[s] = 9;
    for (; s < 280; ++s) l[s] = 7;
    for (; s < 288; ++s) l[s] = 8;
    BuildHuffman(Len, l, 288);
    for (s = 0; s < 32; ++s) l[s] = 5;
    BuildHuffman(Dist, l, 32);
  }
};

const TFixedCodes& FixedCodes() {
  static const TFixedCodes codes;
  return codes;
}

// Where the decoded bytes go: the stream form writes each full window out, the memory form appends.
class TInflateState {
 public:
  TInflateState(bool deflate64) : FDeflate64(deflate64) {}
  virtual ~TInflateState() = default;

  void Run() {
    FWindow = std::make_unique<Byte[]>(kWindowSize);
    bool last = false;
    while (!last) {
      last = Bits(1) != 0;
      switch (Bits(2)) {
        case 0:
          Stored();
          break;
        case 1:
          Codes(FixedCodes().Len, FixedCodes().Dist);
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

 private:
  bool FDeflate64;
  std::unique_ptr<Byte[]> FWindow;
  int FFill = 0;
  Int64 FTotalOut = 0;
  LongWord FCRC = 0;  // zlib's crc32 keeps the pre- and post-inversion itself

  Byte FIn[kInputSize];
  Int64 FInPos = 0, FInLen = 0;
  bool FInEnd = false;
  UInt64 FBitBuf = 0;
  int FBitCnt = 0;

  bool NextInputChunk() {
    if (FInEnd) return false;
    FInLen = ReadInput(FIn, kInputSize);
    FInPos = 0;
    if (FInLen <= 0) {
      FInLen = 0;
      FInEnd = true;
      return false;
    }
    return true;
  }

  void Refill() {
    while (FBitCnt <= 56) {
      if (FInPos >= FInLen && !NextInputChunk()) return;
      FBitBuf |= static_cast<UInt64>(FIn[FInPos++]) << FBitCnt;
      FBitCnt += 8;
    }
  }

  unsigned Bits(int n) {
    if (n == 0) return 0;
    if (FBitCnt < n) {
      Refill();
      if (FBitCnt < n) Fail("unexpected end of compressed data");
    }
    const unsigned v = static_cast<unsigned>(FBitBuf & ((UInt64(1) << n) - 1));
    FBitBuf >>= n;
    FBitCnt -= n;
    return v;
  }

  // Returns the symbol, or -1 when no code of up to 15 bits matches.
  int Decode(const THuffman& h) {
    if (FBitCnt < kMaxBits) Refill();
    const Word e = h.Fast[FBitBuf & ((1u << kFastBits) - 1)];
    if (e != 0 && (e >> 9) <= FBitCnt) {
      FBitBuf >>= (e >> 9);
      FBitCnt -= (e >> 9);
      return e & 0x1FF;
    }
    // Canonical walk, one bit at a time, most significant code bit first.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(Bits(1));
      const int count = h.Count[len];
      if (code - count < first) return h.Symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

  void Put(Byte b) {
    FWindow[FFill++] = b;
    if (FFill == kWindowSize) Flush();
  }

  void Flush() {
    if (FFill == 0) return;
    FCRC = static_cast<LongWord>(crc32(FCRC, FWindow.get(), static_cast<uInt>(FFill)));
    WriteOutput(FWindow.get(), FFill);
    FTotalOut += FFill;
    FFill = 0;
  }

  Int64 OutSoFar() const { return FTotalOut + FFill; }

  void Stored() {
    const int drop = FBitCnt & 7;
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
    while (left > 0) {
      if (FInPos >= FInLen && !NextInputChunk()) Fail("unexpected end of compressed data");
      Int64 n = std::min<Int64>({static_cast<Int64>(left), FInLen - FInPos, kWindowSize - FFill});
      std::memcpy(FWindow.get() + FFill, FIn + FInPos, static_cast<size_t>(n));
      FInPos += n;
      FFill += static_cast<int>(n);
      left -= static_cast<unsigned>(n);
      if (FFill == kWindowSize) Flush();
    }
  }

  void Copy(int dist, int len) {
    int src = (FFill - dist) & (kWindowSize - 1);
    while (len > 0) {
      int n = std::min({len, kWindowSize - FFill, kWindowSize - src});
      Byte* w = FWindow.get();
      if (src < FFill && dist < n) {
        for (int k = 0; k < n; ++k) w[FFill + k] = w[src + k];
      } else {
        std::memmove(w + FFill, w + src, static_cast<size_t>(n));
      }
      FFill += n;
      src = (src + n) & (kWindowSize - 1);
      len -= n;
      if (FFill == kWindowSize) Flush();
    }
  }

  void Codes(const THuffman& lencode, const THuffman& distcode) {
    const int distLimit = FDeflate64 ? 32 : 30;
    for (;;) {
      int sym = Decode(lencode);
      if (sym < 0) Fail("bad literal/length code");
      if (sym < 256) {
        Put(static_cast<Byte>(sym));
        continue;
      }
      if (sym == 256) return;
      sym -= 257;
      if (sym >= 29) Fail("bad length symbol");
      int len;
      if (sym == 28 && FDeflate64)
        len = 3 + static_cast<int>(Bits(16));
      else
        len = kLengthBase[sym] + static_cast<int>(Bits(kLengthExtra[sym]));
      const int dsym = Decode(distcode);
      if (dsym < 0 || dsym >= distLimit) Fail("bad distance symbol");
      const int dist = kDistBase[dsym] + static_cast<int>(Bits(kDistExtra[dsym]));
      if (dist > OutSoFar()) Fail("distance too far back");
      Copy(dist, len);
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
    THuffman lencode, distcode;
    if (BuildHuffman(lencode, lengths, 19) != 0) Fail("incomplete code-length code");
    int index = 0;
    while (index < nlen + ndist) {
      int sym = Decode(lencode);
      if (sym < 0) Fail("bad code-length symbol");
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
    int err = BuildHuffman(lencode, lengths, nlen);
    if (err < 0 || (err > 0 && nlen - lencode.Count[0] != 1)) Fail("bad literal/length lengths");
    err = BuildHuffman(distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist - distcode.Count[0] != 1)) Fail("bad distance lengths");
    Codes(lencode, distcode);
  }
};

class TStreamInflate final : public TInflateState {
 public:
  TStreamInflate(TStream* in, TStream* out, bool d64) : TInflateState(d64), FIn(in), FOut(out) {}

 protected:
  Int64 ReadInput(Byte* buf, Int64 size) override { return FIn->Read(buf, size); }
  void WriteOutput(const Byte* buf, Int64 size) override { FOut->WriteBuffer(buf, size); }

 private:
  TStream* FIn;
  TStream* FOut;
};

class TMemoryInflate final : public TInflateState {
 public:
  TMemoryInflate(const Byte* data, Int64 size, bool d64, TBytes& out)
      : TInflateState(d64), FData(data), FSize(size), FOut(out) {}

 protected:
  Int64 ReadInput(Byte* buf, Int64 size) override {
    const Int64 n = std::min(size, FSize - FPos);
    if (n > 0) std::memcpy(buf, FData + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  void WriteOutput(const Byte* buf, Int64 size) override { FOut.insert(FOut.end(), buf, buf + size); }

 private:
  const Byte* FData;
  Int64 FSize, FPos = 0;
  TBytes& FOut;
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
