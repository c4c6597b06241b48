// Deflate64 decoder: hand-built streams for the symbols zlib never emits, error texts, a raw Deflate
// round trip against zlib's encoder, and damaged streams checked against a plain bit-by-bit decoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "foundation/formats/deflate64.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

// Writes a Deflate bit stream: plain bits least significant first, Huffman codes most significant first.
class TBitWriter {
 public:
  // Bits of value above the lowest n are dropped, and n = 0 writes nothing, so a symbol without
  // extra bits needs no special case.
  void Bits(unsigned value, int n) {
    for (int i = 0; i < n; ++i) Bit((value >> i) & 1u);
  }
  void Code(unsigned code, int len) {
    for (int i = len - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  void Align() {
    while (FCount != 0) Bit(0);
  }
  void Byte_(Byte b) { Bits(b, 8); }
  // Fixed-code literal/length symbol.
  void Fixed(int sym) {
    // The four ranges are the fixed code's 8, 9, 7 and 8 bit groups. 'a' (97) becomes 0x30 + 97 =
    // 0x91 in 8 bits, 256 becomes seven zero bits, and 285 becomes 0xC0 + 5 = 0xC5. Symbols 286
    // and 287 get codes too, although they stand for no length; an error case below needs that.
    if (sym < 144)
      Code(0x30 + sym, 8);
    else if (sym < 256)
      Code(0x190 + (sym - 144), 9);
    else if (sym < 280)
      Code(sym - 256, 7);
    else
      Code(0xC0 + (sym - 280), 8);
  }
  // Fixed distance codes are all five bits long and equal to their symbol, so 30 and 31 can be
  // written even for plain Deflate, where they are invalid.
  void FixedDist(int sym) { Code(sym, 5); }
  // The length field has 16 bits, so data may hold at most 65535 bytes; longer history has to be
  // split over several blocks. The three header bits are padded to a byte boundary before the
  // length.
  void Stored(const TBytes& data, bool last) {
    Bits(last ? 1 : 0, 1);
    Bits(0, 2);
    Align();
    Bits(static_cast<unsigned>(data.size()), 16);
    // The inverted copy of the length lets a decoder detect damage: size 1 is followed by 0xFFFE,
    // size 65535 by 0.
    Bits(~static_cast<unsigned>(data.size()) & 0xFFFF, 16);
    for (Byte b : data) Byte_(b);
  }
  // Zero bits fill up the last byte. A truncated stream therefore still ends in up to seven
  // padding bits, which a decoder reads like data.
  TBytes Done() {
    Align();
    return FOut;
  }

 private:
  void Bit(unsigned b) {
    // A byte is appended just before its first bit is set, so back() is valid on the next line
    // even for the very first bit.
    if (FCount == 0) FOut.push_back(0);
    FOut.back() |= static_cast<Byte>(b << FCount);
    FCount = (FCount + 1) & 7;
  }
  TBytes FOut;
  // Number of bits used in the last byte of FOut, 0 to 7. Zero means that there is no byte yet or
  // that the last one is full, so Align has nothing to do.
  int FCount = 0;
};

TBytes Inflate(const TBytes& in, bool d64, LongWord* crc = nullptr) {
  TBytes out;
  // The decoder fills out and returns the checksum of the decoded bytes, which the zlib test
  // compares with crc32. A failure leaves as an exception, so no partial output reaches the
  // caller.
  const LongWord c = InflateRawBytes(in.data(), static_cast<Int64>(in.size()), d64, out);
  if (crc) *crc = c;
  return out;
}

// Only EZipError is turned into text; another exception type escapes and fails the test. "(no
// error)" equals none of the expected messages, so a damaged stream that decodes without complaint
// is noticed as well.
std::string InflateError(const TBytes& in, bool d64) {
  try {
    Inflate(in, d64);
  } catch (const EZipError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Deflate64, LengthSymbol285TakesSixteenExtraBits) {
  TBitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);  // fixed codes
  w.Fixed('a');
  w.Fixed(285);
  // In Deflate64 the 16 extra bits are added to a base of 3, so 997 gives 1000. With distance 1
  // the match keeps reading the byte it has just written: one literal plus 1000 copies make 1001.
  w.Bits(1000 - 3, 16);  // match length 1000
  w.FixedDist(0);        // distance 1
  w.Fixed(256);
  const TBytes out = Inflate(w.Done(), true);
  EXPECT_EQ(out, TBytes(1001, 'a'));
}

TEST(Deflate64, Symbol285IsLength258InPlainDeflate) {
  TBitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  w.Fixed('z');
  w.Fixed(285);
  // The distance follows the length symbol directly. A decoder that took 16 extra bits here would
  // swallow the distance and the end-of-block code. The result is 1 + 258 = 259 bytes.
  w.FixedDist(0);
  w.Fixed(256);
  EXPECT_EQ(Inflate(w.Done(), false), TBytes(259, 'z'));
}

// 65,536 bytes of history in two stored blocks, then a fixed block that copies from the given distance.
TBytes HistoryThenMatch(int distSym, unsigned extra, int extraBits) {
  // 65535 is the most one stored block can hold, so a second block with a single byte completes
  // the 65536.
  TBytes first(65535), second(1);
  // i * 7 alone would repeat every 256 bytes; the slowly growing i / 251 shifts the pattern, so
  // that a copy from a wrong distance is unlikely to match.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<Byte>(i * 7 + i / 251);
  second[0] = 0xEE;
  TBitWriter w;
  w.Stored(first, false);
  w.Stored(second, false);
  w.Bits(1, 1);
  w.Bits(1, 2);
  w.Fixed(257 + 1);  // length 4
  w.FixedDist(distSym);
  w.Bits(extra, extraBits);
  w.Fixed(256);
  return w.Done();
}

TEST(Deflate64, DistanceOfExactly65536ReadsTheFirstByte) {
  // Symbol 31: base 49153 + 16383 = 65536.
  const TBytes out = Inflate(HistoryThenMatch(31, 16383, 14), true);
  ASSERT_EQ(out.size(), 65536u + 4u);
  // The match starts at output position 65536, so going back 65536 lands on position 0. A history
  // buffer one byte too small would fail here.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[65536 + k], out[k]) << k;
}

TEST(Deflate64, DistanceSymbol30CopiesFrom32769Back) {
  const TBytes out = Inflate(HistoryThenMatch(30, 0, 14), true);
  ASSERT_EQ(out.size(), 65540u);
  // Symbol 30 has base 32769 and its 14 extra bits are zero, so the copy starts at 65536 - 32769 =
  // 32767. This is the first distance plain Deflate cannot express.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[65536 + k], out[65536 - 32769 + k]);
}

TEST(Deflate64, DynamicBlockWithOneDistanceCodeOfLengthOneIsAccepted) {
  TBitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(259 - 257, 5);  // HLIT: symbols 0..258
  w.Bits(0, 5);          // HDIST: one distance code
  // Eighteen lengths are sent, which leaves out symbol 15, the last in the transmission order; its
  // length stays 0.
  w.Bits(18 - 4, 4);     // HCLEN: up to the code length of symbol 1
  // Code-length code: 0 -> length 1, 1 -> 2, 2 -> 2.
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  // Lengths 1, 2 and 2 fill the code space exactly (1/2 + 1/4 + 1/4). Canonical numbering then
  // gives 0 the code 0, 1 the code 10 and 2 the code 11, which putLen writes as 0, 2 and 3.
  for (int s : order) w.Bits(s == 0 ? 1 : (s == 1 || s == 2) ? 2 : 0, 3);
  auto putLen = [&](int len) {
    if (len == 0)
      w.Code(0, 1);
    else if (len == 1)
      w.Code(2, 2);
    else
      w.Code(3, 2);
  };
  for (int s = 0; s < 259; ++s) putLen(s == 'a' ? 1 : (s == 256 || s == 258) ? 2 : 0);
  // A single distance code of length 1 uses only half of the code space. Incomplete codes are
  // otherwise refused, but this one form has to pass.
  putLen(1);  // distance symbol 0
  // Literal/length code: 'a' = 0, 256 = 10, 258 = 11; distance 0 = 0.
  w.Code(0, 1);  // a
  w.Code(3, 2);  // length 4
  w.Code(0, 1);  // distance 1
  w.Code(2, 2);  // end of block
  EXPECT_EQ(Inflate(w.Done(), true), TBytes(5, 'a'));
}

TEST(Deflate64, ErrorsNameTheirReason) {
  struct TCase {
    const char* Name;
    TBytes Data;
    bool D64;
    const char* Reason;
  };
  std::vector<TCase> cases;
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.Align();
    w.Bits(5, 16);
    w.Bits(5, 16);  // not the complement
    cases.push_back({"stored complement", w.Done(), true, "stored block length check"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(3, 2);
    cases.push_back({"block type 3", w.Done(), true, "bad block type"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed('x');
    w.Fixed(258);
    // Only 'x' has been written, so distance 2 would point before the start of the output.
    w.FixedDist(1);  // distance 2 after one byte
    cases.push_back({"too far back", w.Done(), true, "distance too far back"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    // The fixed table holds a code for 286, so decoding the code succeeds and the refusal has to
    // come from the check of the symbol itself.
    w.Fixed(286);
    cases.push_back({"length symbol 286", w.Done(), true, "bad length symbol"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed('x');
    w.Fixed(258);
    // The same symbol is valid in Deflate64, so the flag alone decides. No extra bits follow it,
    // hence the symbol must be refused before any are read.
    w.FixedDist(30);
    cases.push_back({"distance 30 in plain Deflate", w.Done(), false, "bad distance symbol"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    // Three header bits and eight literal bits leave five padding zeros in the second byte. End of
    // block needs seven, so the decoder runs out of input in the middle of a code.
    w.Fixed('x');
    cases.push_back({"truncated", w.Done(), true, "unexpected end of compressed data"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    // 257 + 31 = 288 literal/length codes, above the limit of 286.
    w.Bits(31, 5);  // HLIT 288
    w.Bits(0, 5);
    w.Bits(0, 4);
    cases.push_back({"HLIT too large", w.Done(), true, "bad code counts"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);
    // The count field 0 means four lengths, for symbols 16, 17, 18 and 0. Only symbol 0 gets a
    // code, and unlike a lone distance code this incomplete one is refused.
    for (int i = 0; i < 4; ++i) w.Bits(i == 3 ? 1 : 0, 3);  // one code-length code of length 1
    cases.push_back({"incomplete code-length code", w.Done(), true, "incomplete code-length code"});
  }
  for (const TCase& c : cases)
    EXPECT_EQ(InflateError(c.Data, c.D64), std::string("Invalid Deflate64 data: ") + c.Reason) << c.Name;
}

TEST(Deflate64, DecodesWhatZlibEncodesAsRawDeflate) {
  std::string text;
  // The numbers repeat every 977 lines of at most 21 characters, about 20,000 bytes, so whole
  // earlier lines stay inside the 32 KB window and give long, distant matches.
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i % 977) + " of the song\n";
  z_stream zs{};
  // Negative window bits make zlib write raw Deflate, without its own header and checksum, which
  // is the form the decoder expects.
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  TBytes packed(deflateBound(&zs, text.size()));
  zs.next_in = reinterpret_cast<Bytef*>(text.data());
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  LongWord crc = 0;
  const TBytes out = Inflate(packed, false, &crc);
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  EXPECT_EQ(crc, static_cast<LongWord>(
                     crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()))));
}

// Level 0 gives stored blocks, Z_FIXED forces fixed codes and Z_HUFFMAN_ONLY leaves out matches,
// so the arguments choose which decoder paths run. If zlib cannot start, the result is empty. The
// buffer has the size deflateBound promises, so one call with Z_FINISH completes the stream.
TBytes ZlibRaw(const std::string& text, int level, int strategy) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  TBytes packed(deflateBound(&zs, text.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  return packed;
}

// The decoder as the format describes it: one bit at a time, canonical codes walked bit by bit, one
// byte of output at a time. Returns the output, or "error: " and the reason.
class TReferenceInflate {
 public:
  // The input is held by reference and must outlive the decoder.
  TReferenceInflate(const TBytes& in, bool d64) : FIn(in), FD64(d64) {}

  std::string Run() {
    try {
      bool last = false;
      while (!last) {
        last = Bits(1) != 0;
        const unsigned type = Bits(2);
        if (type == 0) {
          // Rounds up to the next byte boundary: position 3 becomes 8, and 8 stays 8.
          FBit = (FBit + 7) / 8 * 8;
          const unsigned len = Bits(16), nlen = Bits(16);
          if (len != (~nlen & 0xFFFFu)) throw "stored block length check";
          for (unsigned i = 0; i < len; ++i) FOut.push_back(static_cast<char>(Bits(8)));
        } else if (type == 1) {
          Byte l[320];
          for (int k = 0; k < 288; ++k) l[k] = k < 144 ? 8 : k < 256 ? 9 : k < 280 ? 7 : 8;
          // Distance lengths follow the 288 literal/length ones in one table, the layout Dynamic
          // uses too.
          for (int k = 0; k < 32; ++k) l[288 + k] = 5;
          Blocks(l, 288, l + 288, 32);
        } else if (type == 2) {
          Dynamic();
        } else {
          throw "bad block type";
        }
      }
      return FOut;
    } catch (const char* reason) {
      return std::string("error: ") + reason;
    }
  }

 private:
  const TBytes& FIn;
  bool FD64;
  // Position in bits over the whole input: byte FBit / 8, bit FBit % 8 counted from the least
  // significant.
  size_t FBit = 0;
  std::string FOut;

  unsigned Bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++FBit) {
      if (FBit / 8 >= FIn.size()) throw "unexpected end of compressed data";
      v |= ((FIn[FBit / 8] >> (FBit % 8)) & 1u) << i;
    }
    return v;
  }
  // The symbol, or -1 when no code of up to 15 bits matches.
  int Decode(const Byte* lengths, int n) {
    // first is the lowest code of the current length. With lengths a = 1, 256 = 2, 258 = 2 and
    // input bits 1, 1: at length 1, code 1 is past the single code 0; at length 2, first is 2 and
    // code is 3, so k = 1 picks the second symbol of that length, 258.
    int code = 0, first = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= static_cast<int>(Bits(1));
      int count = 0;
      for (int s = 0; s < n; ++s) count += lengths[s] == len;
      if (code - count < first) {
        int k = code - first;
        for (int s = 0; s < n; ++s)
          if (lengths[s] == len && k-- == 0) return s;
      }
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }
  // 0 complete or empty, > 0 incomplete, < 0 over-subscribed.
  static int Check(const Byte* lengths, int n) {
    // An empty code passes, since a block of literals needs no distance code. If such a code is
    // used after all, Decode finds nothing and returns -1.
    if (std::count(lengths, lengths + n, 0) == n) return 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
      // left counts the codes still free at this length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 -
      // 2 = 0; a lone length 1 stays above zero.
      left = 2 * left - static_cast<int>(std::count(lengths, lengths + n, len));
      if (left < 0) return left;
    }
    return left;
  }
  void Blocks(const Byte* lit, int nlit, const Byte* dist, int ndist) {
    static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
      int sym = Decode(lit, nlit);
      if (sym < 0) throw "bad literal/length code";
      if (sym < 256) {
        FOut.push_back(static_cast<char>(sym));
        continue;
      }
      if (sym == 256) return;
      if (sym > 285) throw "bad length symbol";
      const int len = sym == 285 && FD64 ? 3 + static_cast<int>(Bits(16))
                                         : lbase[sym - 257] + static_cast<int>(Bits(lextra[sym - 257]));
      const int dsym = Decode(dist, ndist);
      if (dsym < 0 || dsym >= (FD64 ? 32 : 30)) throw "bad distance symbol";
      // Derives base and extra bits by adding up the ranges of all earlier symbols; from symbol 4
      // on, every second symbol has one more extra bit. Symbol 4 gets base 5 with 1 bit, symbol 31
      // base 49153 with 14.
      int dbase = 1, dextra = 0;
      for (int k = 0; k < dsym; ++k) {
        dbase += 1 << dextra;
        if (k >= 2 && k % 2 == 1) ++dextra;
      }
      const size_t distance = static_cast<size_t>(dbase) + Bits(dextra);
      if (distance > FOut.size()) throw "distance too far back";
      // The source position moves along with the growing output, so a match longer than its
      // distance repeats its own bytes.
      for (int k = 0; k < len; ++k) FOut.push_back(FOut[FOut.size() - distance]);
    }
  }
  void Dynamic() {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = static_cast<int>(Bits(5)) + 257, ndist = static_cast<int>(Bits(5)) + 1;
    const int ncode = static_cast<int>(Bits(4)) + 4;
    // All three counts are read before this check, so input cut inside them reports the end of
    // data instead.
    if (nlen > 286 || ndist > (FD64 ? 32 : 30)) throw "bad code counts";
    Byte cl[19] = {}, l[320] = {};
    for (int i = 0; i < ncode; ++i) cl[order[i]] = static_cast<Byte>(Bits(3));
    if (Check(cl, 19) != 0) throw "incomplete code-length code";
    // Both sets of lengths form one run, so a repeat may cross from the literal/length part into
    // the distance part.
    for (int i = 0; i < nlen + ndist;) {
      const int sym = Decode(cl, 19);
      if (sym < 0) throw "bad code-length symbol";
      if (sym < 16) {
        l[i++] = static_cast<Byte>(sym);
        continue;
      }
      if (sym == 16 && i == 0) throw "repeat with no first length";
      const Byte v = sym == 16 ? l[i - 1] : 0;
      const int rep = sym == 16   ? 3 + static_cast<int>(Bits(2))
                      : sym == 17 ? 3 + static_cast<int>(Bits(3))
                                  : 11 + static_cast<int>(Bits(7));
      if (i + rep > nlen + ndist) throw "too many lengths";
      for (int k = 0; k < rep; ++k) l[i++] = v;
    }
    if (l[256] == 0) throw "no end-of-block code";
    auto used = [](const Byte* x, int n) { return n - static_cast<int>(std::count(x, x + n, 0)); };
    int err = Check(l, nlen);
    // An incomplete code is tolerated only when it has exactly one symbol; an over-subscribed one
    // never is.
    if (err < 0 || (err > 0 && used(l, nlen) != 1)) throw "bad literal/length lengths";
    err = Check(l + nlen, ndist);
    if (err < 0 || (err > 0 && used(l + nlen, ndist) != 1)) throw "bad distance lengths";
    Blocks(l, nlen, l + nlen, ndist);
  }
};

// Hands out its bytes a few at a time, as a slow source does.
class TTrickleStream : public TBytesStream {
  ZP_CLASS(TTrickleStream, TBytesStream)
 public:
  explicit TTrickleStream(const TBytes& bytes) : TBytesStream(bytes) {}
  Int64 Read(void* buffer, Int64 count) override {
    // The limit cycles through 1 to 7 bytes, so refills of the decoder's input fall at changing
    // places within codes.
    FPiece = FPiece % 7 + 1;
    return TBytesStream::Read(buffer, std::min<Int64>(count, FPiece));
  }

 private:
  Int64 FPiece = 0;
};

// Our result in the reference decoder's form, from memory or through streams that trickle.
std::string Ours(const TBytes& in, bool d64, bool trickle) {
  try {
    if (!trickle) {
      const TBytes out = Inflate(in, d64);
      return std::string(out.begin(), out.end());
    }
    auto src = NewOwned<TTrickleStream>(in);
    auto dst = NewOwned<TBytesStream>();
    Int64 n = 0;
    const LongWord crc = InflateRaw(src.get(), dst.get(), d64, n);
    const TBytes out = dst->GetBytes();
    EXPECT_EQ(n, static_cast<Int64>(out.size()));
    EXPECT_EQ(crc, static_cast<LongWord>(crc32(0, out.data(), static_cast<uInt>(out.size()))));
    return std::string(out.begin(), out.end());
  } catch (const EZipError& e) {
    // A message without the expected prefix is returned unchanged and so cannot equal a reference
    // error.
    const std::string text = e.what();
    const std::string prefix = "Invalid Deflate64 data: ";
    return text.rfind(prefix, 0) == 0 ? "error: " + text.substr(prefix.size()) : text;
  }
}

// Texts whose matches reach far back, with long runs, so output crosses the decoder's chunk and
// history boundaries and uses every kind of match copy.
std::string Song(int lines) {
  std::string text;
  unsigned seed = 7;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += "verse " + std::to_string((seed >> 16) % 700) + " la la " + std::to_string(i % 13) + "\n";
    // The runs are 300 or 800 characters long, beyond the 258 of one plain Deflate match, so each
    // takes several.
    if (i % 500 == 0) text += std::string(300 + i % 1000, static_cast<char>('a' + i % 26));
    if (i % 333 == 0) text += "abcabcabcabcabcabcabcabc";
  }
  return text;
}

TEST(Deflate64, LargeStreamsDecodeAsTheBitByBitDecoderDoes) {
  const std::string text = Song(40000);
  ASSERT_GT(text.size(), 700000u);
  struct TCase {
    const char* Name;
    TBytes Data;
    bool D64;
  };
  // Deflate64: 65,536 bytes of history, then matches of the longest length from the farthest distance.
  TBitWriter w;
  TBytes history(65536);
  for (size_t i = 0; i < history.size(); ++i) history[i] = static_cast<Byte>(i * 13 + i / 300);
  w.Stored(TBytes(history.begin(), history.begin() + 65535), false);
  w.Stored(TBytes(history.begin() + 65535, history.end()), false);
  w.Bits(1, 1);
  w.Bits(1, 2);
  // Each round copies 3 + 65535 = 65538 bytes from 65536 back, so the last two bytes come from the
  // copy itself. With the literal, six rounds add 393,234 bytes.
  for (int k = 0; k < 6; ++k) {
    w.Fixed(285);
    w.Bits(65535, 16);
    w.FixedDist(31);
    w.Bits(16383, 14);
    w.Fixed('a' + k);
  }
  w.Fixed(256);
  // The zlib streams marked as Deflate64 contain no matches, so symbol 285 with its different
  // meaning cannot occur in them.
  const TCase cases[] = {
      {"level 1", ZlibRaw(text, 1, Z_DEFAULT_STRATEGY), false},
      {"level 9", ZlibRaw(text, 9, Z_DEFAULT_STRATEGY), false},
      {"fixed codes", ZlibRaw(text, 6, Z_FIXED), false},
      {"literals only", ZlibRaw(text, 6, Z_HUFFMAN_ONLY), true},
      {"stored", ZlibRaw(text.substr(0, 300000), 0, Z_DEFAULT_STRATEGY), true},
      {"long far matches", w.Done(), true},
  };
  for (const TCase& c : cases) {
    const std::string expect = TReferenceInflate(c.Data, c.D64).Run();
    // The floor also catches a reference error, which would otherwise count as agreement if both
    // decoders failed alike.
    ASSERT_GE(expect.size(), 300000u) << c.Name << ": " << expect.substr(0, 80);
    EXPECT_TRUE(Ours(c.Data, c.D64, false) == expect) << c.Name;
    EXPECT_TRUE(Ours(c.Data, c.D64, true) == expect) << c.Name << " (trickled)";
  }
}

TEST(Deflate64, DamagedStreamsGiveTheBitByBitDecodersResultOrError) {
  // A Deflate64 stream with a long match and far distances beside zlib's output of three kinds.
  TBitWriter w;
  {
    TBytes history(70000);
    for (size_t i = 0; i < history.size(); ++i) history[i] = static_cast<Byte>(i * 13 + i / 300);
    w.Stored(TBytes(history.begin(), history.begin() + 65535), false);
    w.Stored(TBytes(history.begin() + 65535, history.end()), false);
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed(285);
    w.Bits(20000, 16);
    w.FixedDist(31);
    w.Bits(16383, 14);
    w.Fixed('q');
    w.Fixed(256);
  }
  const std::string text = Song(600);
  struct TSource {
    TBytes Data;
    bool D64;
  };
  // The first source is plain Deflate read as Deflate64, so a symbol 285 in it takes extra bits
  // its encoder never wrote. That is fine here: the decoders only have to agree, not to recover
  // the text.
  const TSource sources[] = {{ZlibRaw(text, 9, Z_DEFAULT_STRATEGY), true},
                             {ZlibRaw(text, 6, Z_FIXED), false},
                             {ZlibRaw(text, 6, Z_HUFFMAN_ONLY), true},
                             {w.Done(), true}};
  unsigned seed = 99;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  int compared = 0;
  for (const TSource& s : sources) {
    for (int round = 0; round < 60; ++round) {
      TBytes damaged = s.Data;
      // One to three flipped bits, then in every third round a cut.
      for (unsigned k = next() % 3 + 1; k > 0; --k)
        damaged[next() % damaged.size()] ^= static_cast<Byte>(1u << next() % 8);
      // The new size may be 0, so empty input can occur too.
      if (round % 3 == 0) damaged.resize(next() % damaged.size());
      const std::string expect = TReferenceInflate(damaged, s.D64).Run();
      ASSERT_TRUE(Ours(damaged, s.D64, false) == expect) << "round " << round << ": " << expect.substr(0, 80);
      ASSERT_TRUE(Ours(damaged, s.D64, round % 4 == 0) == expect) << "round " << round << " (trickled)";
      ++compared;
    }
  }
  EXPECT_EQ(compared, 240);
}

}  // namespace
}  // namespace zp
