#include "net/kvnx/network_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace zp {
namespace {

TBytes Bytes(const TNetworkBuffer& b) {
  return TBytes(b.GetData(), b.GetData() + b.GetDataLength());
}

template <class E>
void ExpectRaises(const std::function<void()>& f, const UnicodeString& message) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Each poke at position -1 on a fresh buffer: the exact bytes it leaves, and the write position after it.
TEST(NetworkBuffer, GoldenBytesPerPoke) {
  struct Case {
    const char* name;
    std::function<void(TNetworkBuffer&)> poke;
    TBytes bytes;
  };
  const std::vector<Case> cases = {
      {"byte", [](TNetworkBuffer& b) { b.PokeByte(0xAB, -1); }, {0xAB}},
      {"true", [](TNetworkBuffer& b) { b.PokeBoolean(true, -1); }, {1}},
      {"false", [](TNetworkBuffer& b) { b.PokeBoolean(false, -1); }, {0}},
      {"short -2", [](TNetworkBuffer& b) { b.PokeShort(-2, -1); }, {0xFE, 0xFF}},
      {"long low 32 bits",
       [](TNetworkBuffer& b) { b.PokeLong(0x1122334455LL, -1); },
       {0x55, 0x44, 0x33, 0x22}},
      {"long -1", [](TNetworkBuffer& b) { b.PokeLong(-1, -1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"longlong",
       [](TNetworkBuffer& b) { b.PokeLongLong(0x0102030405060708LL, -1); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"double 1.0", [](TNetworkBuffer& b) { b.PokeDouble(1.0, -1); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"datetime 2.5", [](TNetworkBuffer& b) { b.PokeDateTime(2.5, -1); }, {0, 0, 0, 0, 0, 0, 0x04, 0x40}},
      {"raw string", [](TNetworkBuffer& b) { b.PokeRawString(u"a\u20AC", -1); }, {0x61, 0, 0xAC, 0x20}},
      {"fmt string abc",
       [](TNetworkBuffer& b) { b.PokeFmtString(u"abc", -1); },
       {3, 0, 0, 0, 0, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}},
      {"fmt string empty", [](TNetworkBuffer& b) { b.PokeFmtString(u"", -1); }, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"bytes", [](TNetworkBuffer& b) { b.PokeBytes("\x01\x02\x03", -1, 3); }, {1, 2, 3}},
      {"bytes empty", [](TNetworkBuffer& b) { b.PokeBytes(nullptr, -1, 0); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNetworkBuffer b(65536);
    c.poke(b);
    EXPECT_EQ(Bytes(b), c.bytes);
    EXPECT_EQ(b.GetWritePosition(), static_cast<Int64>(c.bytes.size()));
    EXPECT_EQ(b.GetCapacity(), 65536);
  }
}

TEST(NetworkBuffer, PeeksReadBackAndKeepTheirRanges) {
  TNetworkBuffer b(16);
  const Byte ff[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  b.PokeBytes(ff, -1, 8);
  EXPECT_EQ(b.PeekLong(0), 4294967295LL);  // unsigned, not -1
  EXPECT_EQ(b.PeekShort(0), -1);           // sign-extended
  EXPECT_EQ(b.PeekLongLong(0), -1);
  EXPECT_TRUE(b.PeekBoolean(0));
  // Two pokes at -1 are adjacent; an explicit position still advances the write position.
  b.Reset();
  b.PokeShort(0x1234, -1);
  b.PokeShort(0x5678, -1);
  EXPECT_EQ(b.PeekLong(0), 0x56781234);
  b.PokeByte(7, 0);
  EXPECT_EQ(b.GetWritePosition(), 5);
  EXPECT_EQ(b.GetDataLength(), 4);
  b.PokeLongLong(-5, 20);  // beyond the data: the data length becomes the end of the write
  EXPECT_EQ(b.GetDataLength(), 28);
  EXPECT_EQ(b.PeekLongLong(20), -5);
  b.PokeDouble(-0.125, 8);
  EXPECT_EQ(b.PeekDouble(8), -0.125);
  EXPECT_EQ(b.PeekDateTime(8), -0.125);
  b.Reset();
  b.PokeFmtString(u"h\u00E9llo", -1);
  EXPECT_EQ(b.PeekFmtString(0), u"h\u00E9llo");
  EXPECT_EQ(b.PeekRawString(8, 2), u"h\u00E9");
  // A read of length 0 at the data length is valid; one past it is not.
  EXPECT_EQ(b.PeekRawString(b.GetDataLength(), 0), u"");
  ExpectRaises<ERangeError>([&] { b.PeekRawString(b.GetDataLength() + 1, 0); },
                            u"Network buffer read out of range (offset=19, length=0, data size=18).");
}

TEST(NetworkBuffer, FormattedBytesBothForms) {
  TNetworkBuffer b(64);
  b.PokeLongLong(3, -1);
  b.PokeBytes("xyz", -1, 3);
  b.PokeLongLong(0, -1);
  EXPECT_EQ(b.PeekFmtBytesDyn(0), (TBytes{'x', 'y', 'z'}));
  Int64 len = -1;
  Byte* block = b.PeekFmtBytes(0, len);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::memcmp(block, "xyz", 3), 0);
  std::free(block);
  EXPECT_EQ(b.PeekFmtBytes(11, len), nullptr);
  EXPECT_EQ(len, 0);
}

TEST(NetworkBuffer, GrowsToPowersOfTwoAndResetKeepsTheBlock) {
  TNetworkBuffer b(65536);
  b.PokeByte(1, 65534);
  EXPECT_EQ(b.GetCapacity(), 65536);
  b.PokeByte(1, 65535);  // needs 65537: the next power of two above 65538
  EXPECT_EQ(b.GetCapacity(), 131072);
  EXPECT_EQ(b.GetDataLength(), 65536);
  Byte* block = b.GetData();
  b.Reset();
  EXPECT_EQ(b.GetCapacity(), 131072);
  EXPECT_EQ(b.GetDataLength(), 0);
  EXPECT_EQ(b.GetWritePosition(), 0);
  b.PokeBytes(std::vector<Byte>(1000, 9).data(), -1, 1000);
  EXPECT_EQ(b.GetData(), block);  // reused, not reallocated
  // A write past the largest block is refused and changes nothing.
  ExpectRaises<ERangeError>([&] { b.PokeByte(1, TNetworkBuffer::MaxCapacity); },
                            u"Network buffer size is too large for this process.");
  ExpectRaises<ERangeError>([&] { b.PokeByte(1, std::numeric_limits<Int64>::max()); },
                            u"Network buffer size is too large for this process.");
  EXPECT_EQ(b.GetDataLength(), 1000);
  EXPECT_EQ(b.GetWritePosition(), 1000);
}

// Extend reserves room as a poke of the same bytes would: the same growth and data length, the address
// of the bytes in the block, and refusals that change nothing.
TEST(NetworkBuffer, ExtendGrowsAsAPokeOfTheSameBytes) {
  const struct {
    Int64 pos, size;
  } cases[] = {{0, 0}, {10, 5}, {65530, 5}, {65530, 6}, {65535, 1}, {18, 200000}, {70000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << "+" << c.size);
    TNetworkBuffer extended(65536), poked(65536);
    extended.PokeByte(7, 3);
    poked.PokeByte(7, 3);
    Byte* at = extended.Extend(c.pos, c.size);
    const std::vector<Byte> bytes(static_cast<size_t>(c.size), 0x5A);
    poked.PokeBytes(bytes.data(), c.pos, c.size);
    EXPECT_EQ(at, extended.GetData() + c.pos);
    EXPECT_EQ(extended.GetCapacity(), poked.GetCapacity());
    EXPECT_EQ(extended.GetDataLength(), poked.GetDataLength());
    if (c.size > 0) std::memset(at, 0x5A, static_cast<size_t>(c.size));  // the room is there (ASan checks)
    EXPECT_EQ(extended.PeekByte(3), 7);
  }
  TNetworkBuffer b(64);
  b.PokeByte(1, 0);
  ExpectRaises<ERangeError>([&] { b.Extend(10, TNetworkBuffer::MaxCapacity); },
                            u"Network buffer size is too large for this process.");
  ExpectRaises<ERangeError>([&] { b.Extend(-1, 4); }, u"Network buffer write range cannot be negative.");
  ExpectRaises<ERangeError>([&] { b.Extend(4, -100); }, u"Network buffer write range cannot be negative.");
  EXPECT_EQ(b.GetCapacity(), 64);
  EXPECT_EQ(b.GetDataLength(), 1);
}

TEST(NetworkBuffer, AssignBufferAdoptsTheBlock) {
  TNetworkBuffer b(8);
  auto* block = static_cast<Byte*>(std::malloc(100));
  std::memset(block, 0x42, 100);
  b.AssignBuffer(block, 100, -1);
  EXPECT_EQ(b.GetCapacity(), 100);
  EXPECT_EQ(b.GetDataLength(), 100);
  EXPECT_EQ(b.GetWritePosition(), 0);
  EXPECT_EQ(b.PeekByte(99), 0x42);
  ExpectRaises<ERangeError>([&] { b.PeekByte(100); },
                            u"Network buffer read out of range (offset=100, length=1, data size=100).");
  // Refusals leave the adopted block in place.
  ExpectRaises<ERangeError>([&] { b.AssignBuffer(nullptr, -1, -1); },
                            u"Assigned network-buffer length cannot be negative.");
  ExpectRaises<EArgumentNilException>([&] { b.AssignBuffer(nullptr, 5, -1); }, u"buffer");
  Byte small[4] = {};
  ExpectRaises<ERangeError>([&] { b.AssignBuffer(small, 4, 3); },
                            u"Allocated network-buffer length is smaller than its data length.");
  EXPECT_EQ(b.GetData(), block);
}

TEST(NetworkBuffer, EveryErrorText) {
  TNetworkBuffer b(64);
  ExpectRaises<ERangeError>([&] { b.GrowBuffer(-1); }, u"Network buffer size cannot be negative.");
  ExpectRaises<ERangeError>([&] { b.PokeBytes("x", -1, -1); }, u"Byte-array length cannot be negative.");
  ExpectRaises<EArgumentNilException>([&] { b.PokeBytes(nullptr, -1, 1); }, u"ptr");
  ExpectRaises<ERangeError>([&] { b.PeekRawString(0, -1); }, u"Negative string length in network buffer.");
  b.PokeLongLong(-1, 0);
  ExpectRaises<ERangeError>([&] { b.PeekFmtString(0); }, u"Negative string length in network buffer.");
  ExpectRaises<ERangeError>([&] { b.PeekFmtBytesDyn(0); }, u"Negative byte-array length in network buffer.");
  Int64 len = 0;
  ExpectRaises<ERangeError>([&] { b.PeekFmtBytes(0, len); },
                            u"Negative byte-array length in network buffer.");
  for (Int64 n : {Int64(1) << 62, std::numeric_limits<Int64>::max()}) {
    b.PokeLongLong(n, 0);
    ExpectRaises<ERangeError>([&] { b.PeekFmtString(0); }, u"String length is too large for this process.");
  }
  // A hostile count is bounded by the data before anything is allocated.
  b.PokeLongLong((Int64(1) << 62) - 1, 0);
  ExpectRaises<ERangeError>(
      [&] { b.PeekFmtString(0); },
      u"Network buffer read out of range (offset=8, length=9223372036854775806, data size=8).");
  b.PokeLongLong(Int64(1) << 40, 0);
  ExpectRaises<ERangeError>(
      [&] { b.PeekFmtBytesDyn(0); },
      u"Network buffer read out of range (offset=8, length=1099511627776, data size=8).");
  ExpectRaises<ERangeError>([&] { b.PeekLongLong(4); },
                            u"Network buffer read out of range (offset=4, length=8, data size=8).");
  b.PrivateLog(u"one");
  b.PrivateLog(u"two");
  EXPECT_EQ(b.GetPrivateLog(), (std::vector<UnicodeString>{u"one", u"two"}));
}

// Random data and random positions: every peek either reads inside the data or raises ERangeError.
TEST(NetworkBuffer, PeekFuzzNeverReadsOutside) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    TNetworkBuffer b(1);
    const auto size = static_cast<Int64>(rng() % 64);
    for (Int64 i = 0; i < size; ++i) b.PokeByte(static_cast<Byte>(rng()), -1);
    // Half of the rounds plant a count the peeks will read as a length.
    if (size >= 8 && rng() % 2) b.PokeLongLong(static_cast<Int64>(rng() % 80) - 8, 0);
    const Int64 pos = static_cast<Int64>(rng() % 80) - 4;
    try {
      switch (rng() % 8) {
        case 0:
          b.PeekByte(pos);
          break;
        case 1:
          b.PeekShort(pos);
          break;
        case 2:
          b.PeekLong(pos);
          break;
        case 3:
          b.PeekLongLong(pos);
          break;
        case 4:
          b.PeekDouble(pos);
          break;
        case 5:
          b.PeekFmtString(pos);
          break;
        case 6:
          b.PeekFmtBytesDyn(pos);
          break;
        default:
          b.PeekRawString(pos, static_cast<Int64>(rng() % 40) - 2);
          break;
      }
    } catch (const ERangeError&) {
    }
  }
}

}  // namespace
}  // namespace zp
