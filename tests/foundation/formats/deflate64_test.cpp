// Deflate64 decoder: hand-built streams for the symbols zlib never emits, error texts, and a raw
// Deflate round trip against zlib's encoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "foundation/formats/deflate64.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

// Writes a Deflate bit stream: plain bits least significant first, Huffman codes most significant first.
class TBitWriter {
 public:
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
    if (sym < 144)
      Code(0x30 + sym, 8);
    else if (sym < 256)
      Code(0x190 + (sym - 144), 9);
    else if (sym < 280)
      Code(sym - 256, 7);
    else
      Code(0xC0 + (sym - 280), 8);
  }
  void FixedDist(int sym) { Code(sym, 5); }
  void Stored(const TBytes& data, bool last) {
    Bits(last ? 1 : 0, 1);
    Bits(0, 2);
    Align();
    Bits(static_cast<unsigned>(data.size()), 16);
    Bits(~static_cast<unsigned>(data.size()) & 0xFFFF, 16);
    for (Byte b : data) Byte_(b);
  }
  TBytes Done() {
    Align();
    return FOut;
  }

 private:
  void Bit(unsigned b) {
    if (FCount == 0) FOut.push_back(0);
    FOut.back() |= static_cast<Byte>(b << FCount);
    FCount = (FCount + 1) & 7;
  }
  TBytes FOut;
  int FCount = 0;
};

TBytes Inflate(const TBytes& in, bool d64, LongWord* crc = nullptr) {
  TBytes out;
  const LongWord c = InflateRawBytes(in.data(), static_cast<Int64>(in.size()), d64, out);
  if (crc) *crc = c;
  return out;
}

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
  w.FixedDist(0);
  w.Fixed(256);
  EXPECT_EQ(Inflate(w.Done(), false), TBytes(259, 'z'));
}

// 65,536 bytes of history in two stored blocks, then a fixed block that copies from the given distance.
TBytes HistoryThenMatch(int distSym, unsigned extra, int extraBits) {
  TBytes first(65535), second(1);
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
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[65536 + k], out[k]) << k;
}

TEST(Deflate64, DistanceSymbol30CopiesFrom32769Back) {
  const TBytes out = Inflate(HistoryThenMatch(30, 0, 14), true);
  ASSERT_EQ(out.size(), 65540u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[65536 + k], out[65536 - 32769 + k]);
}

TEST(Deflate64, DynamicBlockWithOneDistanceCodeOfLengthOneIsAccepted) {
  TBitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(259 - 257, 5);  // HLIT: symbols 0..258
  w.Bits(0, 5);          // HDIST: one distance code
  w.Bits(18 - 4, 4);     // HCLEN: up to the code length of symbol 1
  // Code-length code: 0 -> length 1, 1 -> 2, 2 -> 2.
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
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
    w.FixedDist(1);  // distance 2 after one byte
    cases.push_back({"too far back", w.Done(), true, "distance too far back"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed(286);
    cases.push_back({"length symbol 286", w.Done(), true, "bad length symbol"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed('x');
    w.Fixed(258);
    w.FixedDist(30);
    cases.push_back({"distance 30 in plain Deflate", w.Done(), false, "bad distance symbol"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.Fixed('x');
    cases.push_back({"truncated", w.Done(), true, "unexpected end of compressed data"});
  }
  {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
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
    for (int i = 0; i < 4; ++i) w.Bits(i == 3 ? 1 : 0, 3);  // one code-length code of length 1
    cases.push_back({"incomplete code-length code", w.Done(), true, "incomplete code-length code"});
  }
  for (const TCase& c : cases)
    EXPECT_EQ(InflateError(c.Data, c.D64), std::string("Invalid Deflate64 data: ") + c.Reason) << c.Name;
}

TEST(Deflate64, DecodesWhatZlibEncodesAsRawDeflate) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i % 977) + " of the song\n";
  z_stream zs{};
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

}  // namespace
}  // namespace zp
