/*
 * Checks the KVNX packet byte for byte, from single elements up to encoding, decoding and the
 * errors that malformed input must raise. Most tests build a packet with the Add methods, take its
 * plain or wire bytes, and either compare them with hand-written bytes or feed them to a second
 * packet that plays the receiver. Others start from bytes put together by hand, so that one header
 * field or element can be wrong on purpose. A received packet is decoded on first use, so many
 * checks depend on which call comes first. The scramble key is shared by all packets, and a test
 * that changes it has to put it back before the next one runs.
 */
#include "net/kvnx/kvnx_packet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "support/test_env.h"
#include "kvnx_test_util.h"

namespace zp::test {
namespace {

// The 18-byte header of an empty packet, numbers little-endian: a four-byte marker, packed length
// 0 because nothing was encoded yet, unpacked length 0x12 = 18, a compression byte 0, packet type
// 1 and a four-byte checksum 0.
const std::string kNewPacket = Hex("A8 92 9B 11 00 00 00 00 12 00 00 00 00 01 00 00 00 00");

TEST(KvnxPacket, NewPacketAndVerbatimWireForm) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  EXPECT_EQ(ToHex(PlainBytes(*p)), ToHex(kNewPacket));
  EXPECT_EQ(p->GetDataCount(), 0);
  // Encoded without compression: the same bytes with packed length 18.
  std::string wire = kNewPacket;
  // Offset 4 is the low byte of the packed length; 18 fits in it, so the other three bytes stay 0.
  wire[4] = 0x12;
  EXPECT_EQ(ToHex(WireBytes(*p)), ToHex(wire));
  // Compression requested: no zlib stream fits into an empty element area, so it still goes verbatim.
  TOwned<TKVNXPacket> q(New<TKVNXPacket>());
  q->SetPlatformOptions(1);
  EXPECT_EQ(ToHex(WireBytes(*q)), ToHex(wire));
}

// Pins the type byte and payload of each element kind. Strings and byte arrays carry an eight-byte
// count, and a string counts UTF-16 units, not bytes: two characters give count 2 and four bytes
// of text. The flexible integer takes the smallest of three forms, so 32767 needs 3 bytes, 32768
// needs 5 and 2^31 needs 9.
TEST(KvnxPacket, ElementEncodings) {
  const struct {
    const char* name;
    std::function<void(TKVNXPacket&)> add;
    const char* bytes;
  } cases[] = {
      {"flex 32767", [](TKVNXPacket& p) { p.AddFlexInt(32767); }, "01 FF 7F"},
      {"flex 32768", [](TKVNXPacket& p) { p.AddFlexInt(32768); }, "02 00 80 00 00"},
      {"flex 2^31", [](TKVNXPacket& p) { p.AddFlexInt(2147483648LL); }, "09 00 00 00 80 00 00 00 00"},
      {"flex -2", [](TKVNXPacket& p) { p.AddFlexInt(-2); }, "01 FE FF"},
      {"empty string", [](TKVNXPacket& p) { p.AddString(u""); }, "03 00 00 00 00 00 00 00 00"},
      {"string", [](TKVNXPacket& p) { p.AddString(u"h\u00e9"); }, "03 02 00 00 00 00 00 00 00 68 00 E9 00"},
      {"true", [](TKVNXPacket& p) { p.AddBoolean(true); }, "0A 01"},
      {"false", [](TKVNXPacket& p) { p.AddBoolean(false); }, "0A 00"},
      {"null", [](TKVNXPacket& p) { p.AddNull(); }, "0B"},
      {"empty bytes", [](TKVNXPacket& p) { p.AddBytes(nullptr, 0); }, "04 00 00 00 00 00 00 00 00"},
      {"bytes",
       [](TKVNXPacket& p) {
         const Byte b[] = {1, 2, 3};
         p.AddBytes(b, 3);
       },
       "04 03 00 00 00 00 00 00 00 01 02 03"},
      {"double", [](TKVNXPacket& p) { p.AddDouble(1.0); }, "05 00 00 00 00 00 00 F0 3F"},
      {"datetime", [](TKVNXPacket& p) { p.AddDateTime(2.0); }, "06 00 00 00 00 00 00 00 40"},
      {"int is 64-bit", [](TKVNXPacket& p) { p.AddInt(1); }, "09 01 00 00 00 00 00 00 00"},
      {"begin function has no id", [](TKVNXPacket& p) { p.AddBeginFunction(0x9002); }, "0E"},
      {"end function", [](TKVNXPacket& p) { p.AddEndFunction(); }, "0F"},
      {"error", [](TKVNXPacket& p) { p.AddError(u"E", u"m"); },
       "10 01 00 00 00 00 00 00 00 45 00 01 00 00 00 00 00 00 00 6D 00"},
      {"short object", [](TKVNXPacket& p) { p.AddShortObject(0x1234, 1, 2, 3, 0x5678); },
       "07 34 12 01 02 03 78 56"},
      {"long object", [](TKVNXPacket& p) { p.AddLongObject(0x1234, 0x100, 2, 3, 0x12345678); },
       "08 34 12 00 01 02 00 03 00 78 56 34 12"},
      {"object picks the long form", [](TKVNXPacket& p) { p.AddObject(1, 1, 1, 1, 65536); },
       "08 01 00 01 00 01 00 01 00 00 00 01 00"},
      {"variant -100000", [](TKVNXPacket& p) { p.AddVariant(Variant(Int64(-100000))); }, "02 60 79 FE FF"},
      {"variant array adds its items only",
       [](TKVNXPacket& p) {
         // No array marker or item count is written: the three items become three short elements
         // of 3 bytes each, so a reader has to know by itself where the array ends.
         p.AddVariant(Variant::Array({Variant(Int64(1)), Variant(Int64(2)), Variant(Int64(3))}));
       },
       "01 01 00 01 02 00 01 03 00"},
  };
  // A new packet per case keeps the element at offset 18, directly behind the header, and makes
  // the unpacked length 18 plus the size of that one case.
  for (const auto& c : cases) {
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    c.add(*p);
    const std::string plain = PlainBytes(*p);
    EXPECT_EQ(ToHex(plain.substr(18)), ToHex(Hex(c.bytes))) << c.name;
    LongWord u = 0, crc = 1;
    std::memcpy(&u, plain.data() + 8, 4);
    std::memcpy(&crc, plain.data() + 14, 4);
    EXPECT_EQ(u, plain.size()) << c.name;
    EXPECT_EQ(crc, 0u) << c.name << ": a packet that was never encoded has checksum 0";
  }
}

// The sum the header's checksum holds: the bytes up to the packed length, the checksum's own four as 0.
LongWord CheckSum(const std::string& plain, size_t packed) {
  // With a packed length of 0 the loop adds nothing, which is why a packet that was never encoded
  // has checksum 0. The bound on the plain size matters too, since a packed length may come from
  // another form of the packet.
  LongWord sum = 0;
  for (size_t i = 0; i < packed && i < plain.size(); ++i)
    sum += (i >= 14 && i < 18) ? 0 : static_cast<unsigned char>(plain[i]);
  return sum;
}

// Many elements appended one by one give exactly the bytes written out by hand, across every growth of
// the buffer, with the header's length and checksum current after each append.
TEST(KvnxPacket, ElementByElementEqualsTheBytesWrittenOut) {
  // The fixed seed makes each run append the same elements, so a failure at element i can be
  // repeated.
  std::mt19937 rng(11);
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  std::string expected = kNewPacket;
  auto put = [&](const void* v, size_t n) { expected.append(static_cast<const char*>(v), n); };
  // The size of the expected bytes ends the loop, not i, which only varies the contents and names
  // the element in a failure.
  for (int i = 0; expected.size() < 300000; ++i) {
    // Drawn before the element kind and also when that kind has no length, so each round uses the
    // generator in the same order. The range is 0 to 699, so empty strings and empty blocks can
    // occur as well.
    const Int64 n = static_cast<Int64>(rng() % 700);
    switch (rng() % 6) {
      case 0: {
        const SmallInt v = static_cast<SmallInt>(rng());
        p->AddShort(v);
        expected += '\x01';
        put(&v, 2);
        break;
      }
      case 1: {
        // Most thirds have no exact binary form, so the comparison covers all eight bytes of the
        // value and not just a few high ones.
        const Double v = i / 3.0;
        p->AddDouble(v);
        expected += '\x05';
        put(&v, 8);
        break;
      }
      case 2: {
        const UnicodeString text(static_cast<size_t>(n), static_cast<char16_t>(u'a' + i % 26));
        p->AddString(text);
        expected += '\x03';
        // The count written is in UTF-16 units, while the text behind it takes twice as many
        // bytes: n = 5 gives 1 + 8 + 10 = 19 bytes for the element.
        put(&n, 8);
        put(text.data(), text.size() * 2);
        break;
      }
      case 3: {
        // The fill byte is i modulo 256, so neighbouring blocks differ and a block copied to the
        // wrong place shows up.
        const std::vector<Byte> block(static_cast<size_t>(n), static_cast<Byte>(i));
        p->AddBytes(block.data(), n);
        expected += '\x04';
        put(&n, 8);
        put(block.data(), block.size());
        break;
      }
      case 4:
        p->AddNull();
        expected += '\x0B';
        break;
      default: {
        // The product stays below 2^52 in size, so it cannot overflow Int64. AddLongLong keeps the
        // nine-byte form even for a small value, unlike the flexible integer.
        const Int64 v = -static_cast<Int64>(rng()) * 1048576;
        p->AddLongLong(v);
        expected += '\x09';
        put(&v, 8);
        break;
      }
    }
    // The expected header has to follow each append, because the unpacked length at offset 8
    // counts the header and all elements so far.
    const auto length = static_cast<LongWord>(expected.size());
    std::memcpy(expected.data() + 8, &length, 4);
    ASSERT_EQ(p->GetUnpackedLength(), static_cast<Int64>(expected.size())) << "element " << i;
    // Still 0 after each append: the packed length stays 0 until the packet is encoded, and the
    // checksum covers only that many bytes.
    ASSERT_EQ(p->GetCRC(), 0u) << "element " << i;
  }
  // Compared as a plain condition, so that a mismatch does not print two strings of 300,000 bytes.
  EXPECT_TRUE(PlainBytes(*p) == expected);
  const Int64 capacity = p->GetBufferLength();
  EXPECT_GT(capacity, static_cast<Int64>(expected.size()));
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
  // Zero would pass as well, but the check above has excluded it.
  EXPECT_EQ(capacity & (capacity - 1), 0) << "the buffer grows in powers of two";
}

// Appending to a packet that was encoded or received decodes it first; the new element goes after the
// elements there, and the checksum covers the packed length the header still holds.
TEST(KvnxPacket, AppendAfterEncodingKeepsTheHeaderCurrent) {
  for (LongWord options : {0u, 1u}) {
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    p->SetPlatformOptions(options);
    for (int i = 0; i < 50; ++i) p->AddString(u"the same line, again");
    // Encodes the packet and keeps a copy of the bytes. The copy matters below, because the first
    // check changes the packet itself while the second needs the original wire form.
    const std::string wire = WireBytes(*p);
    LongWord packed = 0;
    std::memcpy(&packed, wire.data() + 4, 4);
    auto check = [&](TKVNXPacket& target) {
      // Each string has 20 characters and takes 1 + 8 + 40 = 49 bytes, so the element area ends at
      // 18 + 2450 = 2468 and the new elements must start there.
      const Int64 before = 18 + 50 * (1 + 8 + 40);
      target.AddLong(-5);
      target.AddString(u"tail");
      // The append has to leave the packet in plain form; a new element written behind a
      // compressed body would make no sense to a reader.
      EXPECT_FALSE(target.GetWireForm());
      const std::string plain = PlainBytes(target);
      // The long takes 1 + 4 = 5 bytes and the four-character string 1 + 8 + 8 = 17, which gives
      // 2468 + 22 = 2490.
      EXPECT_EQ(target.GetUnpackedLength(), before + 5 + 17) << options;
      EXPECT_EQ(ToHex(plain.substr(static_cast<size_t>(before))),
                "02 FB FF FF FF 03 04 00 00 00 00 00 00 00 74 00 61 00 69 00 6C 00")
          << options;
      // This must run before the packet is encoded again a few lines down, since that replaces the
      // packed length the checksum is based on. Uncompressed, that length is the old 2468, so the
      // 22 appended bytes are not part of the sum.
      EXPECT_EQ(target.GetCRC(), CheckSum(plain, packed)) << options;
      EXPECT_NE(target.GetCRC(), 0u) << options;
      TOwned<TKVNXPacket> r = Received(WireBytes(target));
      ASSERT_EQ(r->GetDataCount(), 52) << options;
      EXPECT_EQ(r->GetData(50).AsInt64(), -5) << options;
      EXPECT_EQ(r->GetData(51).AsString(), u"tail") << options;
    };
    check(*p);  // the packet that was encoded
    TOwned<TKVNXPacket> received = Received(wire);
    // The received packet was never built by Add calls here, so this shows that appending works
    // from decoded bytes alone and needs no state left by earlier writes.
    check(*received);
  }
}

// A variant is written in the form its value needs, so -100000 comes back as a long. An object
// header has no variant value: the general read gives a placeholder text, and the five fields need
// the header reader.
TEST(KvnxPacket, ValuesReadBackAsWritten) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->AddVariant(Variant(Int64(-100000)));
  p->AddVariant(Variant(u"text"));
  p->AddVariant(Variant::Null());
  p->AddShortObject(1, 2, 3, 4, 5);
  TOwned<TKVNXPacket> r = Received(WireBytes(*p));
  EXPECT_EQ(r->GetDataType(0), PDT_LONG);
  EXPECT_EQ(r->GetData(0).AsInt64(), -100000);
  EXPECT_EQ(r->GetData(1).AsString(), u"text");
  EXPECT_TRUE(r->GetData(2).IsNull());
  EXPECT_EQ(r->GetData(3).AsString(), u"(short object)");
  LongWord c, k, f, a, x;
  // The header reader works at the sequential position, so it has to be moved to element 3 first;
  // reading the last element then brings the packet to its end.
  r->SeqSeek(3);
  r->SeqDecodeObjectHeader(c, k, f, a, x);
  EXPECT_EQ(std::vector<LongWord>({c, k, f, a, x}), std::vector<LongWord>({1, 2, 3, 4, 5}));
  EXPECT_TRUE(r->EOF_());
}

// The in-place value read gives what the general read gives (kind and value) for the plain kinds and
// leaves every other element, unmoved, to the general reads with their errors.
TEST(KvnxPacket, InPlaceValueReadsMatchTheGeneralRead) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->SetPlatformOptions(1);
  p->AddShort(-2);
  p->AddLong(-70000);
  p->AddLongLong(Int64(1) << 50);
  // NaN is not equal to itself and -0.0 compares equal to 0.0, so these two values need checks of
  // their own below: one for NaN on both sides, one for the stored bits.
  p->AddDouble(std::numeric_limits<double>::quiet_NaN());
  p->AddDouble(-0.0);
  p->AddDateTime(45000.25);
  p->AddBoolean(true);
  p->AddBoolean(false);
  p->AddNull();
  p->AddString(u"");
  // The last character lies outside the basic plane and takes two UTF-16 units, so this string has
  // 7 units rather than 6.
  p->AddString(u"caf\u00e9 \U0001F3B5");
  const std::vector<Byte> two{1, 2};
  p->AddBytes(two.data(), 2);
  p->AddShortObject(1, 2, 3, 4, 5);
  p->AddString(u"after the object");
  p->AddBeginFunction(7);
  p->AddError(u"EFoo", u"bad");
  p->AddLong(5);
  const std::string wire = WireBytes(*p);
  // The same elements arrive once as encoded with compression requested and once verbatim with
  // packet type 0x48, so the in-place reads are checked on both routes into a plain buffer.
  for (const std::string& form : {wire, VerbatimPacket(PlainBytes(*p).substr(18), 0x48)}) {
    TOwned<TKVNXPacket> general = Received(form);
    TOwned<TKVNXPacket> fast = Received(form);
    std::vector<Variant> got;
    bool b = false;
    // Not decoded yet: nothing is read.
    EXPECT_FALSE(fast->SeqTryAppendValue(got));
    EXPECT_FALSE(fast->SeqTryReadBoolean(b));
    EXPECT_TRUE(got.empty());
    // Counting the elements decodes the packet, and from here on the in-place reads can work.
    const Int64 n = fast->GetDataCount();
    ASSERT_EQ(n, 17);
    int refused = 0;
    for (Int64 i = 0; i < n; ++i) {
      const Byte t = fast->GetNextType();
      Variant expected;
      // The general reader advances first and its outcome is kept, value or error text, so that
      // the in-place reader can be held against it for the same element.
      const std::string expectedOutcome = Outcome([&] { expected = general->SeqRead(); });
      // Only a Boolean passes the Boolean read; anything else stays for the value read.
      if (fast->SeqTryReadBoolean(b)) {
        EXPECT_EQ(t, PDT_BOOLEAN) << i;
        EXPECT_EQ(b, expected.AsBoolean()) << i;
        continue;
      }
      // A refused Boolean read must not move the position, or the value read below would skip an
      // element.
      EXPECT_EQ(fast->GetSeqIndex(), i) << i;
      if (fast->SeqTryAppendValue(got)) {
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(expectedOutcome, "<no exception>") << i;
        EXPECT_EQ(got[0].VarType(), expected.VarType()) << i;
        // Two NaNs count as a match here, because the plain comparison of the variants would fail
        // even when the read was right.
        const bool bothNaN =
            t == PDT_DOUBLE && std::isnan(got[0].StoredReal()) && std::isnan(expected.StoredReal());
        EXPECT_TRUE(bothNaN || got[0] == expected) << i;
        if (t == PDT_DOUBLE) {
          EXPECT_EQ(got[0].StoredInt(), expected.StoredInt()) << i;  // -0 stays -0
        }
        // Emptied after each success, so the size check above really proves that one read appends
        // exactly one value.
        got.clear();
      } else {
        ++refused;
        EXPECT_TRUE(got.empty()) << i;
        EXPECT_EQ(fast->GetSeqIndex(), i) << i;
        EXPECT_TRUE(t == PDT_BYTES || t == PDT_SHORT_OBJECT || t == PDT_BEGIN_FUNCTION || t == PDT_ERROR)
            << i;
        // The general read takes over at the same place and must end the same way. It also carries
        // this reader past the refused element, so both packets stay on the same index for the
        // next round.
        EXPECT_EQ(Outcome([&] { fast->SeqRead(); }), expectedOutcome) << i;
      }
    }
    // The four are the byte array, the object header, the function begin and the error; the other
    // 13 of the 17 elements are read in place.
    EXPECT_EQ(refused, 4);
    // At the end of the packet the in-place read answers false and does not throw, unlike the
    // general sequential read.
    EXPECT_FALSE(fast->SeqTryAppendValue(got));
    // A read by index in between does not lose the sequential place; the Booleans read as values too.
    fast->SeqSeek(6);
    EXPECT_EQ(fast->GetData(2).AsInt64(), Int64(1) << 50);
    // Starting at element 6, the five reads take true, false, null, the empty string and the last
    // accented string. They pile up in one list because nothing clears it in between.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(fast->SeqTryAppendValue(got));
    EXPECT_EQ(got[0].VarType(), varBoolean);
    EXPECT_TRUE(got[0].AsBoolean());
    EXPECT_FALSE(got[1].AsBoolean());
    EXPECT_TRUE(got[2].IsNull());
    EXPECT_EQ(got[3].AsString(), u"");
    EXPECT_EQ(got[4].AsString(), u"caf\u00e9 \U0001F3B5");
  }
}

// A write that throws must do so before it touches the buffer. Negative lengths are refused before
// the null pointer is looked at, so null with -1 is a range error, while null with 5 is an
// argument error; null with 0 is a valid empty array.
TEST(KvnxPacket, RefusedWritesAppendNothing) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->AddNull();
  EXPECT_EQ(Outcome([&] { p->AddBytes(nullptr, 5); }), "EArgumentNilException: pc");
  EXPECT_EQ(Outcome([&] { p->AddBytes(nullptr, -1); }), "ERangeError: Byte-array length cannot be negative.");
  // 2^63 is the first value above the largest Int64, 2^63 - 1, so this tests the exact limit.
  EXPECT_EQ(Outcome([&] { p->AddVariant(Variant(UInt64(0x8000000000000000ULL))); }),
            "EPacketError: KVNX cannot represent UInt64 values above High(Int64).");
  // A long object header is rewritten only where one fits inside the element area.
  EXPECT_EQ(Outcome([&] { p->UpdateLongObject(5, 1, 2, 3, 4, 5); }),
            "ERangeError: Long object header position 5 is outside the element area.");
  // Still just the null element: 18 header bytes plus its single type byte make 19.
  EXPECT_EQ(p->GetDataCount(), 1);
  EXPECT_EQ(p->GetUnpackedLength(), 19);
  p->AddLongObject(0, 0, 0, 0, 0);
  // The position is a byte offset in the packet, not an element index. The null occupies offset
  // 18, so the long object, element 1, starts at 19 and is overwritten in place.
  p->UpdateLongObject(19, 7, 6, 5, 4, 3);
  LongWord c, k, f, a, x;
  p->DecodeObjectHeader(1, c, k, f, a, x);
  EXPECT_EQ(std::vector<LongWord>({c, k, f, a, x}), std::vector<LongWord>({7, 6, 5, 4, 3}));
}

// Mixed elements written, sent through the wire form (with and without compression) and read back with
// the typed sequential readers.
TEST(KvnxPacket, MixedElementsSurviveTheWire) {
  for (LongWord options : {0u, 1u}) {
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    p->SetPlatformOptions(options);
    for (int i = 0; i < 200; ++i) {
      p->AddString(u"C:\\Music\\Artist " + IntToStr(i) + u"\\Track.mp3");
      // The shift binds tighter than the bitwise or, so this is 2^40 with i in the low bits, too
      // large for the shorter integer forms.
      p->AddLongLong(Int64(1) << 40 | i);
      p->AddBoolean(i % 2 == 0);
      p->AddShort(static_cast<SmallInt>(-i));
      // Quarters are exact in binary, so the values can be compared with plain equality after the
      // trip.
      p->AddDouble(i / 4.0);
    }
    const std::string wire = WireBytes(*p);
    // Byte 12 tells the receiver whether the body is compressed. Asking for compression is not
    // enough to set it; these repetitive strings do shrink, so here it becomes 1.
    EXPECT_EQ(wire[12], options == 1 ? 1 : 0);
    TOwned<TKVNXPacket> q = Received(wire);
    ASSERT_EQ(q->GetDataCount(), 1000);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(q->SeqGetData_PDT_STRING(), u"C:\\Music\\Artist " + IntToStr(i) + u"\\Track.mp3");
      ASSERT_EQ(q->SeqGetData_PDT_LONG_LONG(), Int64(1) << 40 | i);
      ASSERT_EQ(q->SeqGetData_PDT_BOOLEAN(), i % 2 == 0);
      // The integer reader takes the short element that was written, so the caller does not name
      // the element's width.
      ASSERT_EQ(q->SeqGetData_Integer(), -i);
      ASSERT_EQ(q->SeqGetData_PDT_DOUBLE(), i / 4.0);
    }
    EXPECT_TRUE(q->EOF_());
    // Index reads below the cached element start again from the first element.
    EXPECT_EQ(q->GetData(1).AsInt64(), Int64(1) << 40);
    q->Clear();
    EXPECT_EQ(q->GetDataCount(), 0);
    EXPECT_EQ(q->GetUnpackedLength(), 18);
  }
}

// An independent descrambler: the key's 44 characters and a zero byte, cycling.
std::string Unscramble(std::string body, const std::string& key44) {
  // The zero byte is appended as a separate one-character string, since a zero at the end of a C
  // string would just end it. XOR undoes itself, so the same function also scrambles, as the
  // builder of compressed packets below relies on.
  const std::string key = key44 + std::string(1, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ key[i % 45]);
  return body;
}

TEST(KvnxPacket, CompressionIsZlibUnderTheSharedKey) {
  const std::string key44 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  ASSERT_TRUE(SetPacketScrambleKey(UTF8ToString(key44)));
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->SetPlatformOptions(1);
  for (int i = 0; i < 300; ++i) p->AddString(u"a compressible line of text, again and again");
  // Taken before the encoding, so these bytes show the packet as it was built; the wire bytes on
  // the next line come from the same elements.
  const std::string plain = PlainBytes(*p);
  const std::string wire = WireBytes(*p);
  // Reset once the bytes are copied, because the key is shared and a failure further down would
  // otherwise leave it set for later tests.
  ResetPacketScrambleKey();

  LongWord packed = 0, unpacked = 0, crc = 1;
  std::memcpy(&packed, wire.data() + 4, 4);
  std::memcpy(&unpacked, wire.data() + 8, 4);
  std::memcpy(&crc, wire.data() + 14, 4);
  EXPECT_EQ(wire[12], 1);
  EXPECT_EQ(packed, wire.size());
  EXPECT_EQ(unpacked, plain.size());
  EXPECT_LT(packed, unpacked);
  EXPECT_EQ(crc, 0u);
  // Only the marker is compared, since the packed length and the compression byte behind it differ
  // between the two forms.
  EXPECT_EQ(wire.substr(0, 4), plain.substr(0, 4));

  const std::string stream = Unscramble(wire.substr(18), key44);
  // Sized from the plain packet without its header, which is never compressed. On entry n tells
  // zlib how much room there is, and on return how many bytes it wrote.
  std::string inflated(plain.size() - 18, '\0');
  uLongf n = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &n,
                       reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(n, inflated.size());
  EXPECT_TRUE(inflated == plain.substr(18));
  // The key's zero byte leaves every 45th body byte as zlib wrote it.
  for (size_t i = 44; i < stream.size(); i += 45) ASSERT_EQ(wire[18 + i], stream[i]) << i;

  // The receiver needs the same key; after decoding, the checksum covers the first packed-length bytes of
  // the plain packet.
  ASSERT_TRUE(SetPacketScrambleKey(UTF8ToString(key44)));
  TOwned<TKVNXPacket> q = Received(wire);
  // This first use decodes the packet, so the key must stay set until here. The reset on the next
  // line does no harm, as the elements are plain by then.
  EXPECT_EQ(q->GetDataCount(), 300);
  ResetPacketScrambleKey();
  std::string plainCopy = PlainBytes(*q);
  EXPECT_TRUE(plainCopy.substr(18) == plain.substr(18));
  LongWord sum = 0;
  // The packed length is smaller than the plain packet here, so the sum covers only the first part
  // of the elements and the index stays inside the string.
  for (size_t i = 0; i < packed; ++i)
    sum += (i >= 14 && i < 18) ? 0 : static_cast<unsigned char>(plainCopy[i]);
  EXPECT_EQ(q->ComputeCRC(), sum);
}

// Random bytes do not shrink under zlib, so although compression is asked for, the packet must go
// out verbatim with byte 12 at 0 and both lengths equal: 18 + 9 + 4096 = 4123.
TEST(KvnxPacket, IncompressibleBodyGoesVerbatim) {
  std::mt19937 rng(7);
  std::vector<Byte> noise(4096);
  for (auto& b : noise) b = static_cast<Byte>(rng());
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->SetPlatformOptions(1);
  p->AddBytes(noise.data(), static_cast<Int64>(noise.size()));
  const std::string plain = PlainBytes(*p);
  const std::string wire = WireBytes(*p);
  EXPECT_EQ(wire[12], 0);
  EXPECT_EQ(wire.substr(18), plain.substr(18));
  EXPECT_EQ(p->GetPackedLength(), p->GetUnpackedLength());
}

TEST(KvnxPacket, ScrambleKeySettingIsChecked) {
  const UnicodeString custom = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";
  // Kept before any change, to compare with after the setting is emptied.
  const UnicodeString builtIn = GetPacketScrambleKeyText();
  APPut(KVNX_SCRAMBLE_KEY_SETTING, custom);
  EXPECT_TRUE(LoadPacketScrambleKeyFromSettings());
  EXPECT_EQ(GetPacketScrambleKeyText(), custom);
  APPut(KVNX_SCRAMBLE_KEY_SETTING, u"short");
  {
    TLogCapture log;
    EXPECT_FALSE(LoadPacketScrambleKeyFromSettings());
    EXPECT_TRUE(log.Contains(u"KVNXScrambleKey must hold exactly 44 characters"));
  }
  // A refused setting leaves the key that was in force, here the custom one, and does not fall
  // back to the built-in key.
  EXPECT_EQ(GetPacketScrambleKeyText(), custom);
  // An empty setting stands for the built-in key.
  APPut(KVNX_SCRAMBLE_KEY_SETTING, u"");
  EXPECT_TRUE(LoadPacketScrambleKeyFromSettings());
  EXPECT_EQ(GetPacketScrambleKeyText(), builtIn);
  EXPECT_FALSE(SetPacketScrambleKey(u"too short"));
  // This text does have 44 characters (1 + 25 + 10 + 8), so the refusal comes from the accented
  // letter and not from the length.
  EXPECT_FALSE(SetPacketScrambleKey(u"\u00e9bcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH"));
  EXPECT_EQ(GetPacketScrambleKeyText().size(), 44u);
  // The stored key is one byte longer than its text: index 44 holds the zero that takes part in
  // the cycle of 45.
  EXPECT_EQ(GetPacketScrambleKey()[44], 0);
}

// A compressed wire packet with a chosen declared unpacked length around the given zlib input.
std::string CompressedPacket(const std::string& body, LongWord unpacked, bool scramble = true) {
  // compressBound gives the largest size zlib can need for this input, so the call below cannot
  // run out of room; the string is then cut to the real length.
  std::string z(compressBound(static_cast<uLong>(body.size())), '\0');
  uLongf n = static_cast<uLongf>(z.size());
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(body.data()),
            static_cast<uLong>(body.size()), 1);
  z.resize(n);
  if (scramble) z = Unscramble(z, StringToUTF8(GetPacketScrambleKeyText()));
  // The helper writes the same length into both fields. The packed one is right as it stands, and
  // the two lines below replace the unpacked length and mark the body as compressed.
  std::string s = VerbatimPacket(z);
  std::memcpy(s.data() + 8, &unpacked, 4);
  s[12] = 1;
  return s;
}

std::string WithField(std::string s, size_t at, LongWord v) {
  // The text is passed by value, so each caller gets a changed copy and the shared valid packet
  // stays as it was. Offset 4 is the packed length, 8 the unpacked length.
  std::memcpy(s.data() + at, &v, 4);
  return s;
}

TEST(KvnxPacket, DecodeFailures) {
  const std::string ok = VerbatimPacket(Hex("0B"));
  std::string enc2 = ok;
  enc2[12] = 2;
  // Twelve body bytes make a packed length of 30, above the declared unpacked length of 20, so the
  // packet is refused on its lengths before zlib sees the body.
  std::string tooLarge = VerbatimPacket(std::string(12, 'x'));
  tooLarge[12] = 1;
  tooLarge = WithField(tooLarge, 8, 20);
  // Each case breaks one rule and keeps the others, since the checks run in order and an earlier
  // one would hide the later. The cut stream, for example, keeps the header and 6 body bytes, and
  // its packed length is set to 24 to match. The limit case declares 536870913, one more than the
  // largest accepted length.
  const struct {
    const char* name;
    std::string bytes;
    const char* outcome;
  } cases[] = {
      {"packed length differs from the bytes received", WithField(ok, 4, 30),
       "EPacketError: Invalid packed packet length 30 (received 19)."},
      {"fewer bytes than a header", ok.substr(0, 5),
       "EPacketError: Invalid packed packet length 0 (received 5)."},
      {"unpacked length above the limit", WithField(ok, 8, 536870913),
       "EPacketError: Invalid unpacked packet length 536870913."},
      {"unpacked length below a header", WithField(ok, 8, 17),
       "EPacketError: Invalid unpacked packet length 17."},
      {"verbatim length mismatch", WithField(ok, 8, 20),
       "EPacketError: Verbatim packet length mismatch (packed=19, unpacked=20)."},
      {"compressed larger than unpacked", tooLarge,
       "EPacketError: Compressed packet is larger than its unpacked buffer."},
      {"unknown encryption", enc2, "EPacketError: Unknown encryption 0x0002"},
      {"small zlib bomb", CompressedPacket(std::string(1 << 20, '\0'), 18 + 100000),
       "EPacketError: Decompressed packet exceeds its allocated buffer."},
      {"corrupt stream", CompressedPacket("not a stream", 100, false).replace(18, 2, "\x13\x57"),
       "EZipError: zlib inflate failed: corrupt compressed stream."},
      {"stream cut short",
       WithField(CompressedPacket(std::string(5000, 'a'), 18 + 5000).substr(0, 24), 4, 24),
       "EZipError: zlib inflate failed: the compressed stream ends early."},
  };
  for (const auto& c : cases) {
    TOwned<TKVNXPacket> p;
    // Assigning never fails: the bytes are checked on first use, and again the same way on the next.
    ASSERT_NO_THROW(p = Received(c.bytes)) << c.name;
    const std::string first = Outcome([&] { p->GetDataCount(); });
    EXPECT_EQ(first, c.outcome) << c.name;
    // A different entry point must report the same error: a failed decode leaves the packet in
    // wire form, so the next use starts the checks again from the received bytes.
    EXPECT_EQ(Outcome([&] { p->SeqRead(); }), first) << c.name;
    EXPECT_TRUE(p->GetWireForm()) << c.name;
  }
}

TEST(KvnxPacket, LargestUnpackedLengthIsAccepted) {
  // The body inflates to far less than it declares: decoding accepts the declared size (and allocates
  // only what it inflates), the element count then refuses the short buffer.
  TOwned<TKVNXPacket> p = Received(CompressedPacket(Hex("0B"), 0x20000000));
  EXPECT_NO_THROW(p->GetDecryptedBuffer());
  EXPECT_LT(p->GetBuffer()->GetCapacity(), 1 << 20);
  EXPECT_EQ(Outcome([&] { p->GetDataCount(); }),
            "EPacketError: Invalid unpacked packet length 536870912 (buffer data size 19).");
}

TEST(KvnxPacket, ElementWalkFailures) {
  // A short, a null and a Boolean, at offsets 18, 21 and 22, with the packet ending at 24. The
  // offsets in the expected messages below follow from this.
  const std::string three = Hex("01 05 00 0B 0A 01");
  // An error element is a class name and a message, each with its own count of UTF-16 units. The
  // literals need an explicit byte length (12 units are 24 bytes), because the zero halves would
  // otherwise end the text after one letter.
  const std::string err = Hex("10 0C 00 00 00 00 00 00 00") +
                          std::string("e\0p\0a\0c\0k\0e\0t\0e\0r\0r\0o\0r\0", 24) +
                          Hex("04 00 00 00 00 00 00 00") + std::string("b\0o\0o\0m\0", 8);
  const std::string other = Hex("10 04 00 00 00 00 00 00 00") + std::string("E\0F\0o\0o\0", 8) +
                            Hex("03 00 00 00 00 00 00 00") + std::string("b\0a\0d\0", 6);
  // Index 3 of three elements and index 4 fail differently: the index may equal the count, so 3 is
  // only stopped when its type byte is read at offset 24, while 4 is refused at once. The peer's
  // class name decides how its error is raised: epacketerror becomes a transport error, EFoo a
  // server error.
  const struct {
    const char* name;
    std::string elements;
    std::function<void(TKVNXPacket&)> op;
    const char* outcome;
  } cases[] = {
      {"cut string length", Hex("03 01 00"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: Truncated string length at packet offset 19 (packet end 21)."},
      {"cut double", Hex("0B 05 00 00"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: Truncated double at packet offset 20 (packet end 22)."},
      {"cut error message", Hex("10 00 00 00 00 00 00 00 00"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: Truncated error message length at packet offset 27 (packet end 27)."},
      {"string longer than the packet", Hex("03 05 00 00 00 00 00 00 00 41 00"),
       [](TKVNXPacket& p) { p.GetDataCount(); }, "EPacketError: Invalid string UTF-16 length 5."},
      {"negative byte count", Hex("04 FF FF FF FF FF FF FF FF"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: Invalid byte-array length -1."},
      {"type 0", Hex("00"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: GetDataCount() packet format error at 18: type 0 (previous 0)."},
      {"type 17", Hex("0B 11"), [](TKVNXPacket& p) { p.GetDataCount(); },
       "EPacketError: GetDataCount() packet format error at 19: type 17 (previous 11)."},
      {"index at the end", three, [](TKVNXPacket& p) { p.GetData(3); },
       "ERangeError: Network buffer read out of range (offset=24, length=1, data size=24)."},
      {"index past the end", three, [](TKVNXPacket& p) { p.GetData(4); },
       "EPacketError: Packet data index 4 is outside 0..3."},
      {"sequential past the end", three,
       [](TKVNXPacket& p) {
         p.SeqSeek(3);
         p.SeqRead();
       },
       "EPacketError: Sequential read past end of packet. @3 where data count is 3"},
      {"value of an end-of-data element", Hex("0C"), [](TKVNXPacket& p) { p.GetData(0); },
       "EPacketError: Packet format error, value type at 19 could not be converted to type 12 ** GetData() "
       "Packet "
       "format error, unrecognized type byte at 19.  Value: 12 ... Previous Data Type was 0 \r\n"},
      {"typed end-of-data reader", Hex("0C"), [](TKVNXPacket& p) { EXPECT_TRUE(p.GetData_PDT_EOF(0)); },
       "<no exception>"},
      {"bytes as a value", Hex("04 00 00 00 00 00 00 00 00"), [](TKVNXPacket& p) { p.GetData(0); },
       "Exception: Packet format error, value type at 19 could not be converted to type 4 ** bytes found... "
       "cannot "
       "read variant"},
      {"wrong type", three, [](TKVNXPacket& p) { p.GetData_PDT_STRING(0); },
       "ECritical: expecting PDT_STRING got 1"},
      {"wrong integer type", three, [](TKVNXPacket& p) { p.GetData_Integer(1); },
       "ECritical: expecting PDT_SHORT got 11"},
      {"bytes expected", three, [](TKVNXPacket& p) { p.SeqReadBytes(); },
       "EPacketError: expected bytes type in packet, but found type:1\r\n"},
      {"object header expected", three,
       [](TKVNXPacket& p) {
         LongWord a, b, c, d, e;
         p.DecodeObjectHeader(2, a, b, c, d, e);
       },
       "EPacketError: Object header not found when attempting to read object from packet. Type found 10 at "
       "index 2"},
      {"server could not read the request", err, [](TKVNXPacket& p) { p.SeqGetData_PDT_STRING(); },
       "wyx.ETransportError: server could not read the request (connection dropped): epacketerror - boom"},
      {"same through a value read", err, [](TKVNXPacket& p) { p.GetData(0); },
       "wyx.ETransportError: Packet format error, value type at 19 could not be converted to type 16 ** "
       "server "
       "could not read the request (connection dropped): epacketerror - boom"},
      {"server error", other, [](TKVNXPacket& p) { p.GetData_PDT_LONG(0); },
       "wyx.EServerError: server exception: EFoo - bad"},
      {"server error through a value read", other, [](TKVNXPacket& p) { p.SeqRead(); },
       "wyx.EServerError: server exception: EFoo - bad"},
  };
  // Each operation gets a packet of its own, so a moved position or a decode from one case cannot
  // change the result of another.
  for (const auto& c : cases) {
    TOwned<TKVNXPacket> p = Received(VerbatimPacket(c.elements));
    EXPECT_EQ(Outcome([&] { c.op(*p); }), c.outcome) << c.name;
  }
}

// A typed sequential read that meets another kind leaves the element for the next read (the end of a
// call whose argument is missing is still found); an error from the peer is passed, and a skip passes
// any kind, a byte array too.
TEST(KvnxPacket, AFailedSequentialReadLeavesTheElement) {
  // Three elements: the end of a function, a byte array of two bytes and the short 5.
  TOwned<TKVNXPacket> p = Received(VerbatimPacket(Hex("0F 04 02 00 00 00 00 00 00 00 AA BB 01 05 00")));
  p->SeqSeek(0);
  const std::function<void()> wrong[] = {
      [&] { p->SeqGetData_Integer(); },     [&] { p->SeqGetData_PDT_STRING(); },
      [&] { p->SeqGetData_PDT_BOOLEAN(); }, [&] { p->SeqGetData_PDT_DOUBLE(); },
      [&] { p->SeqGetData_PDT_LONG(); },    [&] { p->SeqGetData_PDT_DATETIME(); },
  };
  for (const auto& read : wrong) {
    EXPECT_NE(Outcome(read), "<no exception>");
    // Checked after each reader, because one that moved on would let the next fail on the byte
    // array instead, and the test would still see an exception.
    EXPECT_EQ(p->GetSeqIndex(), 0);
  }
  EXPECT_TRUE(p->SeqGetData_PDT_END_FUNCTION());
  EXPECT_NE(Outcome([&] { p->SeqGetData_Integer(); }), "<no exception>");
  // The integer reader also stays in front of a byte array, so the caller needs an explicit skip
  // to reach the short behind it.
  EXPECT_EQ(p->GetSeqIndex(), 1);
  p->SeqSkip();
  EXPECT_EQ(p->SeqGetData_Integer(), 5);
  EXPECT_EQ(Outcome([&] { p->SeqSkip(); }),
            "EPacketError: Sequential skip past end of packet. @3 where data count is 3");

  // An error with class name EFG and message b, followed by the short 7.
  TOwned<TKVNXPacket> e = Received(VerbatimPacket(
      Hex("10 03 00 00 00 00 00 00 00 45 00 46 00 47 00 01 00 00 00 00 00 00 00 62 00 01 07 00")));
  e->SeqSeek(0);
  EXPECT_EQ(Outcome([&] { e->SeqGetData_PDT_STRING(); }), "wyx.EServerError: server exception: EFG - b");
  // The error was consumed when it was raised, so reading goes on with the element behind it;
  // otherwise each further read would raise the same error again.
  EXPECT_EQ(e->SeqGetData_Integer(), 7);
}

// An answer starts with five fixed fields: type, session, result, error code and message. They can
// be read only once the packet is marked as a response, which the helper for received packets
// does. Until then GetMessage raises the base Exception, the type and the result raise
// EPacketError, and the session has a message of its own.
TEST(KvnxPacket, AnswerFields) {
  TOwned<TKVNXPacket> a(New<TKVNXPacket>());
  a->AddShort(0x6002);
  a->AddLong(7);
  a->AddBoolean(true);
  a->AddShort(0);
  a->AddString(u"ok");
  a->AddLongLong(42);
  const char* notResponse = "Attempting to read a response property from a packet that is not a response.";
  EXPECT_EQ(Outcome([&] { a->GetResult(); }), std::string("EPacketError: ") + notResponse);
  EXPECT_EQ(Outcome([&] { a->GetResponseType(); }), std::string("EPacketError: ") + notResponse);
  EXPECT_EQ(Outcome([&] { a->GetMessage(); }), std::string("Exception: ") + notResponse);
  EXPECT_EQ(Outcome([&] { a->GetSessionID(); }),
            "EPacketError: Cannot read SessionID from a packet during construction.");

  TOwned<TKVNXPacket> r = Received(WireBytes(*a));
  EXPECT_EQ(r->GetResponseType(), 0x6002);
  EXPECT_EQ(r->GetSessionID(), 7);
  EXPECT_TRUE(r->GetResult());
  EXPECT_EQ(r->GetErrorCode(), 0);
  EXPECT_EQ(r->GetMessage(), u"ok");
  // The five fixed fields take elements 0 to 4, so the data of the answer starts at element 5.
  r->SeqSeek(5);
  EXPECT_EQ(r->SeqGetData_PDT_LONG_LONG(), 42);
  EXPECT_TRUE(r->EOF_());
}

TEST(KvnxPacket, PacketTypeIsAChange) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->AddNull();
  (void)WireBytes(*p);
  // A change after encoding decodes first; the checksum now covers the packed bytes.
  p->SetPacketType(KVNX_PACKET_STREAMING);
  EXPECT_FALSE(p->GetWireForm());
  EXPECT_EQ(p->GetPacketType(), 0x48);
  EXPECT_TRUE(p->IsValid());
  // The encoding set the packed length to 19, the header plus the null element, so the sum now
  // covers the whole packet, and the marker bytes alone make it non-zero.
  EXPECT_NE(p->GetCRC(), 0u);
}

}  // namespace
}  // namespace zp::test
