#include "net/kvnx/packet_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "kvnx_test_util.h"

namespace zp::test {
namespace {

// Bodies of several kinds: text, a long run (the most compressible), bytes with little repetition.
std::string CodecBody(int kind, size_t n) {
  std::string s(n, '\0');
  std::mt19937 rng(11);
  for (size_t i = 0; i < n; ++i) {
    if (kind == 0)
      s[i] = "row 17, \"a name\", 3.25; "[i % 24];
    else if (kind == 1)
      s[i] = 'z';
    else
      s[i] = static_cast<char>("ACGT"[rng() % 4]);
  }
  return s;
}

// zlib's own stream of the bytes at the given level, scrambled with the key in force.
std::string ZlibScrambled(const std::string& body, int level) {
  std::string z(compressBound(static_cast<uLong>(body.size())), '\0');
  uLongf n = static_cast<uLongf>(z.size());
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(body.data()),
                      static_cast<uLong>(body.size()), level),
            Z_OK);
  z.resize(n);
  ScrambleBytes(reinterpret_cast<Byte*>(z.data()), static_cast<Int64>(z.size()), GetPacketScrambleKey());
  return z;
}

// Inflates through the codec with headerBytes 18; the inflated bytes, or "Class: message".
std::string CodecInflate(const std::string& wire, Int64 maxOutput, Int64* capacity = nullptr) {
  std::string result;
  const std::string outcome = Outcome([&] {
    Int64 n = 0, cap = 0;
    Byte* out = InflateScrambled(reinterpret_cast<const Byte*>(wire.data()), static_cast<Int64>(wire.size()),
                                 GetPacketScrambleKey(), 18, maxOutput, n, cap);
    EXPECT_LE(18 + n, cap);
    result.assign(reinterpret_cast<const char*>(out) + 18, static_cast<size_t>(n));
    std::free(out);
    if (capacity) *capacity = cap;
  });
  return outcome == "<no exception>" ? result : outcome;
}

// Streams made by zlib at every kind of level decode through the codec, also when the declared size
// leaves room to spare; the codec's own streams inflate with zlib's uncompress to the same bytes, and a
// body below 1 KiB is not compressed at all.
TEST(KvnxPacketCodec, StreamsInterworkWithZlib) {
  for (int kind = 0; kind < 3; ++kind) {
    for (size_t n : {size_t(1), size_t(300), size_t(70000), size_t(1) << 20}) {
      const std::string body = CodecBody(kind, n);
      for (int level : {0, 1, 6, 9}) {
        const std::string wire = ZlibScrambled(body, level);
        EXPECT_TRUE(CodecInflate(wire, static_cast<Int64>(n)) == body) << kind << " " << n << " " << level;
        EXPECT_TRUE(CodecInflate(wire, static_cast<Int64>(n) + 100) == body)
            << kind << " " << n << " " << level;
      }
      std::string packed(n, '\0');
      const Int64 c = DeflateCapped(reinterpret_cast<const Byte*>(body.data()), static_cast<Int64>(n),
                                    reinterpret_cast<Byte*>(packed.data()), static_cast<Int64>(n));
      if (n < 1024) {
        EXPECT_EQ(c, -1);  // a small body is not compressed (and no stream fits into one byte)
        continue;
      }
      ASSERT_GT(c, 0) << kind << " " << n;
      std::string back(n, '\0');
      uLongf got = static_cast<uLongf>(n);
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &got,
                           reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(c)),
                Z_OK)
          << kind << " " << n;
      EXPECT_EQ(got, n);
      EXPECT_TRUE(back == body) << kind << " " << n;
    }
  }
}

// The capacity is a hard limit: a stream one byte longer than it means "send verbatim", and the same
// capacity plus that byte holds the very stream.
TEST(KvnxPacketCodec, StreamLongerThanTheCapacityIsRefused) {
  const std::string body = CodecBody(2, 5000);
  const Byte* src = reinterpret_cast<const Byte*>(body.data());
  std::string room(body.size() + 64, '\0');
  const Int64 c = DeflateCapped(src, 5000, reinterpret_cast<Byte*>(room.data()), 5064);
  ASSERT_GT(c, 0);
  const std::string stream = room.substr(0, static_cast<size_t>(c));
  std::string exact(static_cast<size_t>(c), '\0');
  EXPECT_EQ(DeflateCapped(src, 5000, reinterpret_cast<Byte*>(exact.data()), c), c);
  EXPECT_TRUE(exact == stream);
  EXPECT_EQ(DeflateCapped(src, 5000, reinterpret_cast<Byte*>(exact.data()), c - 1), -1);
  // Bytes with no repetition at all never fit into their own size.
  std::mt19937 rng(5);
  std::string noise(4096, '\0');
  for (auto& b : noise) b = static_cast<char>(rng());
  std::string out(noise.size(), '\0');
  EXPECT_EQ(DeflateCapped(reinterpret_cast<const Byte*>(noise.data()), 4096,
                          reinterpret_cast<Byte*>(out.data()), 4096),
            -1);
}

TEST(KvnxPacketCodec, BadStreamsAndOversizeOutput) {
  const std::string body = CodecBody(0, 20000);
  const std::string wire = ZlibScrambled(body, 6);
  std::string flipped = wire;
  flipped[wire.size() / 2] = static_cast<char>(flipped[wire.size() / 2] ^ 0x5A);
  std::string badCheck = wire;  // the trailing Adler-32 no longer matches the bytes
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  const struct {
    const char* name;
    std::string wire;
    Int64 maxOutput;
    const char* outcome;
  } cases[] = {
      {"output one byte past the room", wire, 19999,
       "EPacketError: Decompressed packet exceeds its allocated buffer."},
      {"bytes changed in the middle", flipped, 1 << 20,
       "EZipError: zlib inflate failed: corrupt compressed stream."},
      {"wrong checksum", badCheck, 20000, "EZipError: zlib inflate failed: corrupt compressed stream."},
      {"cut before the checksum", wire.substr(0, wire.size() - 2), 20000,
       "EZipError: zlib inflate failed: the compressed stream ends early."},
      {"cut in the middle", wire.substr(0, wire.size() / 2), 20000,
       "EZipError: zlib inflate failed: the compressed stream ends early."},
      {"empty", "", 20000, "EZipError: zlib inflate failed: the compressed stream ends early."},
  };
  for (const auto& c : cases) EXPECT_EQ(CodecInflate(c.wire, c.maxOutput), c.outcome) << c.name;
}

// A small stream that claims a large size gets a block no larger than its bytes can fill, and the most
// compressible stream zlib makes still fits into that block.
TEST(KvnxPacketCodec, OutputBlockIsBoundedByTheStream) {
  const std::string zeros(4 << 20, '\0');
  const std::string wire = ZlibScrambled(zeros, 9);
  Int64 capacity = 0;
  EXPECT_TRUE(CodecInflate(wire, 512 << 20, &capacity) == zeros);
  EXPECT_LE(capacity, 18 + static_cast<Int64>(wire.size()) * 1032);
  EXPECT_GE(capacity, 18 + static_cast<Int64>(zeros.size()));
}

// A packet's own block: the stream inflates in place when the output fits, else into a new block that
// starts with the header and has room to spare; a failure gives the same error as InflateScrambled and
// leaves the block's bytes as they arrived.
TEST(KvnxPacketCodec, InflatingInThePacketsOwnBlock) {
  const std::string body = CodecBody(0, 20000);
  const std::string wire = ZlibScrambled(body, 6);
  std::string flipped = wire;
  flipped[wire.size() / 2] = static_cast<char>(flipped[wire.size() / 2] ^ 0x5A);
  const std::string header = "HEADER-OF-18-BYTES";
  const struct {
    const char* name;
    std::string wire;
    Int64 blockCapacity;
    Int64 maxOutput;
    bool sameBlock;
    std::string outcome;  // the inflated body, or the error
  } cases[] = {
      {"fits", wire, 18 + 20000, 20000, true, body},
      {"fits with room to spare", wire, 18 + 30000, 20000, true, body},
      {"declared size one byte too large for the block", wire, 18 + 20000, 20001, false, body},
      {"block holds only the stream", wire, 18 + static_cast<Int64>(wire.size()), 20000, false, body},
      {"output past the declared size", wire, 18 + 30000, 19999, true,
       "EPacketError: Decompressed packet exceeds its allocated buffer."},
      {"corrupt", flipped, 18 + 30000, 20000, true,
       "EZipError: zlib inflate failed: corrupt compressed stream."},
      {"cut short", wire.substr(0, wire.size() / 2), 18 + 30000, 20000, true,
       "EZipError: zlib inflate failed: the compressed stream ends early."},
  };
  for (const auto& c : cases) {
    const std::string arrived = header + c.wire;
    auto* block = static_cast<Byte*>(std::malloc(static_cast<size_t>(c.blockCapacity)));
    std::memcpy(block, arrived.data(), arrived.size());
    Int64 n = 0, capacity = 0;
    Byte* out = nullptr;
    const std::string outcome = Outcome([&] {
      out = InflateScrambledInBlock(block, c.blockCapacity, static_cast<Int64>(c.wire.size()),
                                    GetPacketScrambleKey(), 18, c.maxOutput, n, capacity);
    });
    if (outcome != "<no exception>") {
      EXPECT_EQ(outcome, c.outcome) << c.name;
      EXPECT_EQ(outcome, CodecInflate(c.wire, c.maxOutput)) << c.name;
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(block), arrived.size()) == arrived) << c.name;
      std::free(block);
      continue;
    }
    EXPECT_EQ(out == block, c.sameBlock) << c.name;
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out), 18) == header) << c.name;
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out) + 18, static_cast<size_t>(n)) == c.outcome)
        << c.name;
    if (c.sameBlock) {
      EXPECT_EQ(capacity, c.blockCapacity) << c.name;
    } else {
      // A new block holds the declared size with some room for a slightly larger next packet.
      EXPECT_GE(capacity, 18 + c.maxOutput) << c.name;
      EXPECT_LE(capacity, 18 + c.maxOutput + 16384) << c.name;
    }
    if (out != block) std::free(out);
    std::free(block);
  }
}

// A packet whose body does not shrink goes verbatim after one compression attempt (one of 32 KiB or more
// after a look at its first 8 KiB only), and encoding it again (after a look at its plain form) makes no
// second attempt; a change to the body is tried anew, and a body that shrinks goes compressed, from sizes
// just over a whole byte-array chunk up.
TEST(KvnxPacketCodec, ABodyThatDoesNotShrinkIsCompressedOnce) {
  std::mt19937 rng(5);
  for (size_t size :
       {size_t(1100), size_t(65536), size_t(262144 + 40), size_t(524288 + 64), size_t(2 << 20)}) {
    SCOPED_TRACE(size);
    std::string noise(size, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    p->SetPlatformOptions(1);
    p->AddBytes(reinterpret_cast<const Byte*>(noise.data()), static_cast<Int64>(noise.size()));
    const Int64 before = DeflateAttempts();
    const Int64 bytesBefore = DeflateInputBytes();
    const std::string first = WireBytes(*p);
    EXPECT_EQ(static_cast<Byte>(first[12]), 0) << "verbatim";
    EXPECT_EQ(DeflateAttempts(), before + 1);
    // From 32 KiB on only the first 8 KiB went through the compressor.
    if (size >= 32768) {
      EXPECT_EQ(DeflateInputBytes() - bytesBefore, 8192);
    }
    PlainBytes(*p);
    EXPECT_EQ(WireBytes(*p), first);
    EXPECT_EQ(DeflateAttempts(), before + 1) << "encoded again without a second attempt";
    p->AddBoolean(true);
    WireBytes(*p);
    EXPECT_EQ(DeflateAttempts(), before + 2) << "a changed body is tried again";

    // Text first, then the noise: it shrinks, goes compressed and reads back whole.
    const std::string text = CodecBody(0, size);
    TOwned<TKVNXPacket> q(New<TKVNXPacket>());
    q->SetPlatformOptions(1);
    q->AddBytes(reinterpret_cast<const Byte*>(text.data()), static_cast<Int64>(text.size()));
    q->AddBytes(reinterpret_cast<const Byte*>(noise.data()), static_cast<Int64>(noise.size()));
    const std::string wire = WireBytes(*q);
    EXPECT_EQ(static_cast<Byte>(wire[12]), 1);
    EXPECT_LT(wire.size(), text.size() + noise.size());
    TOwned<TKVNXPacket> back = Received(wire);
    back->SeqSeek(0);
    EXPECT_TRUE(back->SeqReadBytes() == TBytes(text.begin(), text.end()));
    EXPECT_TRUE(back->SeqReadBytes() == TBytes(noise.begin(), noise.end()));
  }
}

// A packet of a call or an answer (a body below 1 KiB, however well it would shrink) goes verbatim with
// no compression attempt; from 1 KiB on a body that shrinks goes compressed.
TEST(KvnxPacketCodec, ASmallBodyGoesVerbatimWithoutAnAttempt) {
  const struct {
    size_t textChars;
    Byte encryption;
  } cases[] = {{10, 0}, {400, 0}, {600, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textChars);
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    p->SetPlatformOptions(1);
    p->AddShort(0x100);
    p->AddLong(0);
    p->AddString(UnicodeString(c.textChars, u'a'));
    const Int64 before = DeflateAttempts();
    const std::string wire = WireBytes(*p);
    EXPECT_EQ(static_cast<Byte>(wire[12]), c.encryption);
    EXPECT_EQ(DeflateAttempts(), before + c.encryption);
    TOwned<TKVNXPacket> back = Received(wire);
    EXPECT_EQ(back->GetData(2).AsString(), UnicodeString(c.textChars, u'a'));
  }
}

}  // namespace
}  // namespace zp::test
