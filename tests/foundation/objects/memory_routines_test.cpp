/*
 * Tests the raw memory helpers: copying, masked copying, zero tests, bit arithmetic, 7-bit
 * packing, hex text, checksums and small buffer utilities. The expected bytes come from memmove,
 * from a formula written out in the test or from short cases worked by hand. Blocks often carry
 * extra bytes around the target, so that a write outside it shows up as well as a wrong one
 * inside. The random generators have fixed seeds, which makes a failure repeatable.
 */
#include "foundation/objects/memory_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>

#include "support/gtest_printers.h"

namespace zp {
namespace {

// Fills n bytes with i * 7 + 3 modulo 256. As 7 is odd, the first 256 bytes are all different, so
// a byte copied from the wrong place cannot pass unnoticed.
std::vector<Byte> Pattern(size_t n) {
  std::vector<Byte> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<Byte>(i * 7 + 3);
  return v;
}

// Every copy routine in its safe direction gives memmove's bytes, on overlapping blocks at every small
// distance and alignment, and touches nothing outside the destination.
TEST(MemoryRoutines, CopiesMatchMemmoveOnOverlappingBlocks) {
  struct TRoutine {
    const char* name;
    void (*copy)(void*, const void*, Int64);
    bool destBelowOnly, destAboveOnly;
  } routines[] = {{"MoveMem32", &MoveMem32, false, false},
                  {"MoveMem_Up", &MoveMem_Up, true, false},
                  {"MoveMem_Down", &MoveMem_Down, false, true}};
  for (const TRoutine& r : routines) {
    SCOPED_TRACE(r.name);
    for (int srcOff = 0; srcOff < 9; ++srcOff)
      for (int shift = -17; shift <= 17; ++shift) {
        if (r.destBelowOnly && shift > 0) continue;
        if (r.destAboveOnly && shift < 0) continue;
        for (Int64 count : {0, 1, 3, 7, 8, 9, 15, 16, 31, 64, 100}) {
          std::vector<Byte> a = Pattern(256), b = a;
          // The source starts at 64 to 72 and the destination at 47 to 89. Even 100 bytes end by
          // 189, so untouched bytes remain on both sides of the 256-byte buffer and take part in
          // the comparison.
          const int src = 64 + srcOff, dst = src + shift;
          r.copy(a.data() + dst, a.data() + src, count);
          std::memmove(b.data() + dst, b.data() + src, static_cast<size_t>(count));
          ASSERT_EQ(a, b) << "src " << src << " dst " << dst << " count " << count;
        }
      }
  }
}

TEST(MemoryRoutines, MaskedCopiesFollowTheFormulaInsideTheBlockOnly) {
  std::mt19937 gen(3);
  for (LongInt count : {1, 4, 7, 8, 12, 13}) {
    // The destination has one guard byte before and one after the count bytes, which is why the
    // copies start at data() + 1 and the loop reads dst at i + 1.
    std::vector<Byte> dst(count + 2), src(count), mask(count);
    for (auto* v : {&dst, &src, &mask})
      for (Byte& b : *v) b = static_cast<Byte>(gen());
    std::vector<Byte> keep = dst, take = dst;
    MoveMem32WithMask(keep.data() + 1, src.data(), mask.data(), count);
    MoveMem32WithMask_NOT(take.data() + 1, src.data(), mask.data(), count);
    for (LongInt i = 0; i < count; ++i) {
      const Byte d = dst[static_cast<size_t>(i + 1)], s = src[static_cast<size_t>(i)],
                 m = mask[static_cast<size_t>(i)];
      // A set mask bit keeps the destination in the first form and takes the source in the _NOT
      // form. The mask bytes are random, so the choice is made bit by bit, not by whole bytes.
      EXPECT_EQ(keep[static_cast<size_t>(i + 1)], static_cast<Byte>((s & ~m) | (d & m)));
      EXPECT_EQ(take[static_cast<size_t>(i + 1)], static_cast<Byte>((d & ~m) | (s & m)));
    }
    EXPECT_EQ(keep.front(), dst.front());
    EXPECT_EQ(keep.back(), dst.back());
    EXPECT_EQ(take.back(), dst.back());
  }
}

TEST(MemoryRoutines, PackedMaskUsesOneBitPerByte) {
  std::vector<Byte> d(16, 0xEE), a(16), b(16);
  std::iota(a.begin(), a.end(), 0);
  std::iota(b.begin(), b.end(), 100);
  // Data byte k uses bit k % 8 of mask byte k / 8, lowest bit first: 0x05 sets bits 0 and 2, and
  // 0x80 in the second byte sets 8 + 7 = 15.
  const Byte maskBits[2] = {0x05, 0x80};  // data bytes 0, 2 and 15 have their bit set
  std::vector<Byte> keep = d, take = d, dual = d;
  MoveMem32WithMaskPacked(keep.data(), a.data(), maskBits, 0, 16);
  MoveMem32WithMaskPacked_NOT(take.data(), a.data(), maskBits, 0, 16);
  MoveMem32WithMaskPacked_DualSource(dual.data(), a.data(), b.data(), maskBits, 0, 16);
  for (int k = 0; k < 16; ++k) {
    const bool set = k == 0 || k == 2 || k == 15;
    EXPECT_EQ(keep[k], set ? 0xEE : a[k]) << k;
    EXPECT_EQ(take[k], set ? a[k] : 0xEE) << k;
    EXPECT_EQ(dual[k], set ? b[k] : a[k]) << k;
  }
}

TEST(MemoryRoutines, BoundsCheckedCopy) {
  std::vector<Byte> s = Pattern(16), d(16, 0);
  // The write ends exactly at the limit, 4 + 12 = 16, and must be accepted. Starting at 8 it would
  // end at 20, which is refused below.
  PMM(d.data() + 4, s.data(), 12, s.data(), 16, d.data(), 16);
  EXPECT_TRUE(std::equal(d.begin() + 4, d.end(), s.begin()));
  try {
    PMM(d.data() + 8, s.data(), 12, s.data(), 16, d.data(), 16);
    FAIL();
  } catch (const ECritical& e) {
    const std::string m = e.what();
    // Finding the text at position 0 makes this a check of the message's beginning; the rest holds
    // the arguments.
    EXPECT_EQ(m.rfind("memory range check error #5 write past end!", 0), 0u) << m;
    EXPECT_NE(m.find("  16 "), std::string::npos) << m;  // two spaces before the fifth argument
  }
  // The destination size is given as 32 so that only the source limit is exceeded, by one byte.
  EXPECT_THROW(PMM(d.data(), s.data(), 17, s.data(), 16, d.data(), 32), ECritical);     // #6
  EXPECT_THROW(PMM(d.data(), s.data() - 1, 1, s.data(), 16, d.data(), 16), ECritical);  // #2
  // Had the 17-byte copy been carried out, these four bytes would be 3, 10, 17 and 24.
  EXPECT_EQ(std::count(d.begin(), d.begin() + 4, 0), 4);
}

TEST(MemoryRoutines, ZeroTestsNeverReadPastTheBlock) {
  for (size_t n : {1u, 7u, 8u, 9u, 33u}) {
    auto block = std::make_unique<Byte[]>(n);  // exact size: ASan catches an over-read
    std::fill(block.get(), block.get() + n, 0);
    EXPECT_TRUE(IsAllZeros(block.get(), static_cast<Int64>(n)));
    // Sets the last byte alone, so a test that works in larger steps and forgets the tail would
    // miss it. With 33 bytes it is the single byte after four 8-byte words.
    block[n - 1] = 1;
    EXPECT_FALSE(IsAllZeros(block.get(), static_cast<Int64>(n)));
    EXPECT_TRUE(MemoryIsNonZero(block.get(), static_cast<Int64>(n)));
  }
  EXPECT_TRUE(IsAllZeros(nullptr, 0));
  EXPECT_FALSE(MemoryIsNonZero(nullptr, -1));
}

TEST(MemoryRoutines, Bits) {
  TGiantInt g = TGiantInt::FromUInt64(1);
  EXPECT_EQ(HighOrderBit(g), 0);
  EXPECT_EQ(HighOrderBit(g << 64), 64);
  EXPECT_EQ(HighOrderBit(g << 255), 255);
  // An empty value has no highest bit, and -1 keeps that apart from bit 0.
  EXPECT_EQ(HighOrderBit(TGiantInt()), -1);
  EXPECT_EQ(HighOrderBit(LongWord(0)), -1);
  EXPECT_EQ(HighOrderBit(UInt64(1) << 40), 40);
  EXPECT_EQ(LowOrderBit(UInt64(12)), 2);
  EXPECT_EQ(CountSetBits(0xFF00FF), 16);
  // Rounds down to a power of two, so 5 gives 4 and not 8.
  EXPECT_EQ(NearPower2(5), 4);
  EXPECT_EQ(NearPower2((Int64(1) << 40) + 1), Int64(1) << 40);
  EXPECT_EQ(GetPaddedSize(0, 8), 0);
  EXPECT_EQ(GetPaddedSize(9, 8), 16);
  EXPECT_THROW(GetPaddedSize(9, 0), EDivByZero);
  UInt64 v = 0;
  // Bit numbers wrap at 64 here: 65 means bit 1, which gives the value 2.
  BitSet64(v, 65, true);
  EXPECT_EQ(v, 2u);
  Byte b = 0;
  BitSet(&b, 3, true);
  BitSet(&b, 12, true);  // addresses no bit of the byte
  EXPECT_EQ(b, 8);
  EXPECT_FALSE(BitGet(&b, 12));
  EXPECT_TRUE(BitGet(&b, 35));  // bit numbers wrap at 32
  // Writes a field of 3 bits at bit 4. 0xF is cut to 7, which gives 0x70, and bit 3 set earlier
  // stays, hence 0x78.
  MaskSet(&b, 4, 3, 0xF);
  EXPECT_EQ(b, 0x78);
  EXPECT_EQ(MaskGet(&b, 4, 3), 7);
}

TEST(MemoryRoutines, SevenBitPackingRoundTrips) {
  EXPECT_EQ(Get7BitEncodedBufferLength(7), 9);
  std::mt19937 gen(11);
  for (Int64 n : {1, 7, 8, 13, 64}) {
    std::vector<Byte> src(static_cast<size_t>(n));
    for (Byte& x : src) x = static_cast<Byte>(gen());
    std::vector<Byte> packed(static_cast<size_t>(Get7BitEncodedBufferLength(n)), 0xAA);
    // A buffer one byte below the stated length is refused, even where the packed data would fit.
    EXPECT_FALSE(Convert8BitsTo7Bits(src.data(), n, packed.data(), Get7BitEncodedBufferLength(n) - 1));
    ASSERT_TRUE(Convert8BitsTo7Bits(src.data(), n, packed.data(), static_cast<Int64>(packed.size())));
    // Rounds 8 * n / 7 up: 7 bytes need 8 units, and 8 bytes need 10. Each unit carries seven
    // bits, so its top bit must be clear.
    const Int64 units = (8 * n + 6) / 7;
    for (Int64 i = 0; i < units; ++i) EXPECT_LT(packed[static_cast<size_t>(i)], 0x80);
    if (n == 7) {
      EXPECT_EQ(packed[8], 0xAA);  // packing 7 bytes writes 8
    }
    // Allows one byte beyond n, because the units can carry surplus bits: 10 units hold 70 bits, 6
    // more than 8 bytes need. The spare byte is cut off before comparing, so its content does not
    // matter.
    std::vector<Byte> back(static_cast<size_t>(n) + 1);
    EXPECT_EQ(Convert7BitsTo8Bits(packed.data(), back.data(), units), n);
    back.resize(static_cast<size_t>(n));
    EXPECT_EQ(back, src);
  }
}

TEST(MemoryRoutines, HexText) {
  const Byte two[2] = {0x0A, 0xFF};
  EXPECT_EQ(MemoryToHex(two, 2), u"0A FF ");
  EXPECT_EQ(MemoryToHexAndASCII("A ", 2), u"41(A) 20( ) ");
  EXPECT_EQ(HexToMemory(u"0a ff"), (TBytes{0x0A, 0xFF}));
  EXPECT_EQ(HexToMemory(u"0A-FF:10"), (TBytes{0x0A, 0xFF, 0x10}));
  EXPECT_THROW(HexToMemory(u"abc"), ECritical);
  EXPECT_EQ(HexDigitToValue(u'f'), 15);
  try {
    HexDigitToValue(u'g');
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"invalid hex digit g");
  }
}

TEST(MemoryRoutines, Checksums) {
  const Byte one = 7;
  // A byte is weighted by its position, so a lone byte at position 0 adds nothing to either value.
  EXPECT_EQ(CalculateChecksum2020(&one, 1), (TChecksumResult{0, 0}));
  const Byte two[2] = {1, 2};
  // 0 * 1 + 1 * 2 = 2, and the xor of the same products is also 2.
  EXPECT_EQ(CalculateChecksum2020(two, 2), (TChecksumResult{2, 2}));
  // Ten bytes: one whole word at 0 (weight 0), then positions 3..9 byte by byte.
  std::vector<Byte> ten(10);
  std::iota(ten.begin(), ten.end(), 1);
  // For the bytes 1 to 10 these loops give sum = 330 and x = 6.
  UInt64 sum = 0, x = 0;
  for (UInt64 i = 0; i < 10; ++i) sum += i * ten[i];
  for (UInt64 i = 3; i < 10; ++i) x ^= i * ten[i];
  EXPECT_EQ(CalculateChecksum2020(ten.data(), 10), (TChecksumResult{sum, x}));
  EXPECT_EQ(ToStringChecksumResult(TChecksumResult{1, 2}).size(), 32u);
  // The character's UTF-16 unit 0x0201 lies in memory as 01 02 on a little-endian machine, the
  // same bytes as two.
  EXPECT_EQ(GetCheckSumHashString(u"\u0201"), GetCheckSumHashString(two, 2));
  UInt64 plain = 0, wx = 0;
  CalculateChecksum(ten.data(), 10, plain, wx);
  EXPECT_EQ(plain, 55u);
  UInt64 firstWord;
  std::memcpy(&firstWord, ten.data(), 8);
  // The xor covers whole 8-byte words, so the last two of the ten bytes count in the plain sum
  // alone.
  EXPECT_EQ(wx, firstWord);
  EXPECT_THROW(GetChecksumForString(u"x"), ECritical);
}

TEST(MemoryRoutines, CompareSearchJoinAndShuffle) {
  std::vector<Byte> a = Pattern(10), b = a;
  b[3] ^= 1;
  Int64 first = -1, len = -1;
  EXPECT_FALSE(CompareMemEx(a.data(), b.data(), 10, first, len));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(len, 2);
  b[9] ^= 1;
  b[4] ^= 1;
  EXPECT_FALSE(CompareMemEx(a.data(), b.data(), 10, first, len));
  // Bytes 3, 4 and 9 differ now. Adding byte 4 to the run raises len from 2 to 3, while the
  // separate difference at 9 is not counted.
  EXPECT_EQ(len, 3);
  EXPECT_TRUE(CompareMemEx(a.data(), a.data(), 10, first, len));

  EXPECT_EQ(FindInMemory(a.data() + 4, 3, a.data(), 10), 4);
  // The sought block is longer than the searched one, so the answer must come from the lengths,
  // without reading an eleventh byte.
  EXPECT_EQ(FindInMemory(a.data(), 11, a.data(), 10), -1);
  EXPECT_EQ(FindInMemory(a.data(), 0, a.data(), 10), 0);

  // The second block is null although its size is 5. Only the first three bytes of the result are
  // checked and used further on.
  void* j = ConcatinateMemory(a.data(), 3, nullptr, 5);
  EXPECT_EQ(std::memcmp(j, a.data(), 3), 0);
  void* k = GetZeroMemory(4);
  // Returns a new block to be freed by the caller. The test frees that one alone, so the call has
  // to dispose of both inputs.
  j = ConcatinateMemory_AndFree(j, 3, k, 4);
  EXPECT_TRUE(IsAllZeros(static_cast<Byte*>(j) + 3, 4));
  FreeMem(j);

  EXPECT_TRUE(RandomOrder(0).empty());
  std::vector<Int64> r = RandomOrder(5);
  // The order is random, so the values are sorted first: what is checked is that each index from 0
  // to 4 occurs exactly once.
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r, (std::vector<Int64>{0, 1, 2, 3, 4}));

  std::vector<Byte> buf = Pattern(20), key{1, 2, 3};
  // The key length 3 does not divide 20, so the key repeats six times and ends partway, and
  // decrypting must follow the same course.
  XorEncrypt(buf.data(), 20, key.data(), 3);
  XorDecrypt(buf.data(), 20, key.data(), 3);
  EXPECT_EQ(buf, Pattern(20));
  TBytes out;
  ByteRemove(out, TBytes{1, 0, 2, 0}, 0);
  EXPECT_EQ(out, (TBytes{1, 2}));
  // out still holds the earlier result, which must be replaced and not appended to.
  ByteReplace(out, TBytes{1, 0, 2}, 0, 9);
  EXPECT_EQ(out, (TBytes{1, 9, 2}));
  TAlignedTempSpace ats;
  // Size has not been set yet, and allocating without it is refused.
  EXPECT_THROW(AllocateATS(ats), ECritical);
  ats.Size = 100;
  AllocateATS(ats);
  FillMemInc(ats.Block, 100);
  EXPECT_EQ(static_cast<Byte*>(ats.Block)[99], 99);
  UnallocateATS(ats);
}

}  // namespace
}  // namespace zp
