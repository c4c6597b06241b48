/*
 * Checks the packet helpers' writers and readers in both their forms: one works directly on a
 * packet, the other on a sender/receiver holder whose elements travel as packets over a pair.
 * Writers are compared byte for byte with element runs built by the w:: functions, and readers are
 * fed hand-built elements, including ones they must refuse. A randomized round trip then sends the
 * same values through both forms. The last test counts destructor calls to pin that the stream
 * writers free the stream they are given. Elements carry no names, so reads have to follow the
 * order of the writes.
 */
#include "net/rpc/packet_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "foundation/base/utf.h"
#include "foundation/formats/zip_routines.h"
#include "support/test_env.h"
#include "wire_pair.h"

namespace zp::test {
namespace {

namespace w = kvnxwire;

// Lays out each value as eight bytes, lowest byte first, whatever the byte order of the host. The
// cast to uint64_t makes the shift work on the plain bit pattern, so {1, -1} gives 01, seven 00
// bytes and then eight FF bytes.
std::string Int64Block(std::initializer_list<int64_t> values) {
  std::string s;
  for (int64_t v : values)
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
  return s;
}

// The caller owns the returned list. The cases below hold it in a TOwned while writing, because
// the list writers leave it alone, unlike the TStream writers, which free their argument.
TStringList* ListOf(std::initializer_list<const char16_t*> items) {
  auto* l = New<TStringList>();
  for (auto* s : items) l->Add(s);
  return l;
}

// Each writer's elements in both forms: the packet form, and the stream form where a byte block is
// chunked and closed by a null.
TEST(PacketHelperElements, EveryTypeWritesItsKindTable) {
  // One value written through both forms, with the element bytes expected from each.
  struct TCase {
    const char* Name;
    std::function<void(TKVNXPacketAbstract*)> Packet;
    std::function<void(const IPacketStream&)> Stream;
    std::string PacketForm;
    std::string StreamForm;  // empty: the same as the packet form
  };
  // A Single travels as a double element, so the expected bytes are those of 0.1f widened. They
  // differ from the bytes of the double 0.1, which is nearer to one tenth.
  const std::string oneTenth = w::Double(static_cast<double>(0.1f));
  // The integer cases sit on the edges of the 16-bit range: 32767 still fits the short element,
  // while 32768 and -32769 need the long one. Int64 has no such narrowing, and 5 stays a full
  // LongLong.
  const TCase cases[] = {
      {"Boolean", [](auto p) { WriteBooleanToPacket(p, true); },
       [](auto& h) { WriteBoolToPacketStream(h, true); }, w::Boolean(true), ""},
      {"Integer 32767", [](auto p) { WriteIntegerToPacket(p, 32767); },
       [](auto& h) { WriteIntegerToPacketStream(h, 32767); }, w::Short(32767), ""},
      {"Integer 32768", [](auto p) { WriteIntegerToPacket(p, 32768); },
       [](auto& h) { WriteIntegerToPacketStream(h, 32768); }, w::Long(32768), ""},
      {"Integer -32769", [](auto p) { WriteIntegerToPacket(p, -32769); },
       [](auto& h) { WriteIntegerToPacketStream(h, -32769); }, w::Long(-32769), ""},
      {"Int64 5", [](auto p) { WriteInt64ToPacket(p, 5); }, [](auto& h) { WriteInt64ToPacketStream(h, 5); },
       w::LongLong(5), ""},
      {"Single 0.1", [](auto p) { WriteSingleToPacket(p, 0.1f); },
       [](auto& h) { WriteNativeFloatToPacketStream(h, 0.1f); }, oneTenth, ""},
      {"Real", [](auto p) { WriteRealToPacket(p, -2.5); },
       [](auto& h) { WriteDoubleToPacketStream(h, -2.5); }, w::Double(-2.5), ""},
      {"TDateTime", [](auto p) { WriteTDateTimeToPacket(p, 45000.75); },
       [](auto& h) { WriteTDateTimeToPacketStream(h, 45000.75); }, w::DateTime(45000.75), ""},
      {"String", [](auto p) { WriteStringToPacket(p, u"Zoë"); },
       [](auto& h) { WriteStringToPacketStream(h, u"Zoë"); }, w::Text(u"Zoë"), ""},
      {"empty TStringArray", [](auto p) { WriteTStringArrayToPacket(p, {}); },
       [](auto& h) { WriteTStringArrayToPacketStream(h, {}); }, w::Long(0), ""},
      {"TStringArray",
       [](auto p) {
         WriteTStringArrayToPacket(p, {u"a", u""});
       },
       [](auto& h) {
         WriteTStringArrayToPacketStream(h, {u"a", u""});
       },
       w::Long(2) + w::Text(u"a") + w::Text(u""), ""},
      {"TStringList",
       [](auto p) {
         TOwned<TStringList> l(ListOf({u"x", u"yz"}));
         WriteTStringListToPacket(p, l.get());
       },
       [](auto& h) {
         TOwned<TStringList> l(ListOf({u"x", u"yz"}));
         WriteTStringListToPacketStream(h, l.get());
       },
       w::Long(2) + w::Text(u"x") + w::Text(u"yz"), ""},
      {"null TStream", [](auto p) { WriteTStreamToPacket(p, nullptr); },
       [](auto& h) { WriteTStreamToPacketStream(h, nullptr); }, w::Bytes(""), w::Bytes("") + w::Null()},
      {"TStream",
       [](auto p) {
         // Not wrapped in a TOwned, since the writer frees the stream. Its position is at the end
         // after Write, yet all three bytes are expected, so the writer must not start from the
         // current position.
         auto* s = New<TMemoryStream>();
         s->Write("abc", 3);
         WriteTStreamToPacket(p, s);
       },
       [](auto& h) {
         auto* s = New<TMemoryStream>();
         s->Write("abc", 3);
         WriteTStreamToPacketStream(h, s);
       },
       w::Bytes("abc"), w::Bytes("abc") + w::Null()},
      {"empty TDynByteArray", [](auto p) { WriteTDynByteArrayToPacket(p, {}); },
       [](auto& h) { WriteTDynByteArrayToPacketStream(h, {}); }, w::LongLong(-1) + w::Bytes(""),
       w::LongLong(-1) + w::Bytes("") + w::Null()},
      {"TDynInt64Array [1, -1]",
       [](auto p) {
         // The block is preceded by a LongLong of -1 when its bytes are stored as they are. The
         // reader cases further down show the other use of that slot, the unpacked length of a
         // compressed block.
         WriteTDynInt64ArrayToPacket(p, {1, -1});
       },
       [](auto& h) {
         WriteTDynInt64ArrayToPacketStream(h, {1, -1});
       },
       w::LongLong(-1) + w::Bytes(Int64Block({1, -1})),
       w::LongLong(-1) + w::Bytes(Int64Block({1, -1})) + w::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    c.Packet(p.get());
    EXPECT_EQ(ToHex(ElementRun(*p)), ToHex(c.PacketForm));
    TStreamPair pair;
    c.Stream(pair.Writer);
    // An empty StreamForm falls back to the packet form, so a case can't use it to expect an empty
    // run. Comparing as hex keeps a mismatch readable.
    EXPECT_EQ(ToHex(ElementRun(pair.Sent())), ToHex(c.StreamForm.empty() ? c.PacketForm : c.StreamForm));
  }
}

TEST(PacketHelperElements, LargeStreamTravelsInChunksInTheStreamFormAndWholeInAPacket) {
  std::string data(600000, '\0');
  // The i / 7 term keeps chunks distinguishable. With i * 31 alone the pattern would repeat every
  // 256 bytes, and since 262144 is a multiple of 256, two swapped full chunks would go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 7);
  TStreamPair pair;
  auto* s = New<TMemoryStream>();
  s->Write(data.data(), static_cast<Int64>(data.size()));
  WriteTStreamToPacketStream(pair.Writer, s);
  std::vector<std::string> shape;
  // The elements may be spread over several packets, so the shape is gathered across all of them:
  // a byte block is noted by its size, anything else by its kind number.
  for (const auto& packet : SplitWire(pair.Flush())) {
    TOwned<TKVNXPacket> p = Received(packet);
    for (Int64 i = 0; i < p->GetDataCount(); ++i)
      shape.push_back(p->GetDataType(i) == PDT_BYTES ? std::to_string(p->GetData_PDT_BYTES(i).size())
                                                     : "kind " + std::to_string(p->GetDataType(i)));
  }
  // 262144 + 262144 + 75712 = 600000: two full chunks, the remainder, and then the element that
  // closes the block.
  EXPECT_EQ(shape, (std::vector<std::string>{"262144", "262144", "75712", "kind 11"}));
  // The reader creates the stream and hands it to the caller, hence the TOwned right after. It
  // must come back rewound to 0, or the Read below would not see the data from its start.
  TStream* back = nullptr;
  GetTStreamFromPacketStream(pair.Reader, back);
  TOwned<TStream> owned(back);
  ASSERT_EQ(back->GetSize(), 600000);
  EXPECT_EQ(back->GetPosition(), 0);
  std::string read(600000, '\0');
  back->Read(read.data(), 600000);
  EXPECT_EQ(read, data);

  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  // A fresh stream is needed because the first one was freed by the stream writer above.
  auto* s2 = New<TMemoryStream>();
  s2->Write(data.data(), static_cast<Int64>(data.size()));
  WriteTStreamToPacket(p.get(), s2);
  ASSERT_EQ(p->GetDataCount(), 1);
  EXPECT_EQ(p->GetData_PDT_BYTES(0).size(), 600000u);
}

// ---- readers ----

TEST(PacketHelperReaders, ConversionsAndTheirRefusals) {
  // Elements is the raw run placed in the packet, and Read applies one reader and renders its
  // result as text, so that results of different types share one table.
  struct TCase {
    const char* Name;
    std::string Elements;
    std::function<UnicodeString(TKVNXPacketAbstract*)> Read;
    std::u16string Expected;  // the value as text, or "!" and the start of the error
  };
  const auto integer = [](TKVNXPacketAbstract* p) {
    LongInt v;
    GetIntegerFromPacket(p, v);
    return IntToStr(v);
  };
  const auto int64 = [](TKVNXPacketAbstract* p) {
    Int64 v;
    GetInt64FromPacket(p, v);
    return IntToStr(v);
  };
  // The brackets make an empty string visible: a null element reads as "[]".
  const auto text = [](TKVNXPacketAbstract* p) {
    UnicodeString v;
    GetStringFromPacket(p, v);
    return u"[" + v + u"]";
  };
  const auto boolean = [](TKVNXPacketAbstract* p) {
    bool v;
    GetBooleanFromPacket(p, v);
    return UnicodeString(v ? u"true" : u"false");
  };
  const auto strings = [](TKVNXPacketAbstract* p) {
    TStringArray v;
    GetTStringArrayFromPacket(p, v);
    UnicodeString s;
    for (auto& x : v) s += u"[" + x + u"]";
    return s;
  };
  // The number after the bar counts the elements the packet holds, those already read included,
  // which is why the compressed case still shows 2 after using both its length and its block.
  const auto bytes = [](TKVNXPacketAbstract* p) {
    TDynByteArray v;
    GetTDynByteArrayFromPacket(p, v);
    return UTF8ToString(std::string(v.begin(), v.end())) + u"|" + IntToStr(p->GetDataCount());
  };
  // 64 bytes is only the room offered to ZipRAM. Its return value is the packed size, and the
  // resize cuts the buffer to it so that no padding enters the block. 17 is the length of the
  // source text, and the compressed case announces the same number.
  std::string packed(64, '\0');
  const Int64 zn = ZipRAM("hello hello hello", packed.data(), 17, 64);
  packed.resize(static_cast<size_t>(zn));
  const TCase cases[] = {
      {"text spelling a number", w::Text(u"12"), integer, u"12"},
      {"half rounds to even (down)", w::Double(2.5), integer, u"2"},
      {"half rounds to even (up)", w::Double(3.5), integer, u"4"},
      {"date-time to integer", w::DateTime(45000.25), int64, u"45000"},
      {"integer keeps the low 32 bits", w::LongLong(0x100000005LL), integer, u"5"},
      {"null to text is empty", w::Null(), text, u"[]"},
      {"number to text", w::Long(-7), text, u"[-7]"},
      {"null to Int64 fails", w::Null(), int64, u"!EVariantTypeCastError"},
      {"text that is no number", w::Text(u"twelve"), integer, u"!"},
      {"bytes have no variant form", w::Bytes("ab"), text, u"!"},
      {"number to boolean", w::Short(2), boolean, u"true"},
      {"the far side's error", w::Error(u"EDatabaseError", u"disk full"), integer, u"!wyx.EServerError"},
      {"string array with a null item", w::Long(2) + w::Text(u"a") + w::Null(), strings, u"[a][]"},
      {"negative string-array count", w::Long(-1), strings, u"!ERangeError"},
      {"string-array count beyond the packet", w::Long(1000000000) + w::Text(u"a"), strings, u"!"},
      {"byte array announced empty leaves the block", w::LongLong(0) + w::Bytes("zz"), bytes, u"|2"},
      {"compressed byte array", w::LongLong(17) + w::Bytes(packed), bytes, u"hello hello hello|2"},
      {"announced length beyond its block", w::LongLong(1LL << 40) + w::Bytes(packed), bytes,
       u"!ERangeError"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TKVNXPacket> p = PacketOf(c.Elements);
    UnicodeString got;
    try {
      got = c.Read(p.get());
    } catch (const wyx::EServerError& e) {
      // Labelled by hand because the expected text carries the wyx. prefix. This handler has to
      // stand before the general one, which would otherwise get the first chance at the exception.
      got = u"!wyx.EServerError: " + e.Message();
    } catch (const Exception& e) {
      got = u"!" + e.ClassName() + u": " + e.Message();
    }
    // Errors are matched by prefix only, so a bare "!" accepts any exception, while "!ERangeError"
    // also fixes the class. Values must match in full.
    if (!c.Expected.empty() && c.Expected[0] == u'!')
      EXPECT_EQ(got.substr(0, c.Expected.size()), c.Expected) << StringToUTF8(got);
    else
      EXPECT_EQ(got, c.Expected);
  }
}

// The stream readers don't convert as the packet readers do: the text "12" gives the integer 12 in
// the table above, but here it is refused.
TEST(PacketHelperReaders, StreamReadersDemandTheirKinds) {
  TStreamPair pair;
  pair.Writer->o()->AddString(u"12");
  pair.Writer->o()->AddString(u"ok");
  pair.Flush();
  LongInt v = 0;
  // The first 29 characters end inside the name of the expected kind, so the rest of the message
  // is left open.
  EXPECT_EQ(MessageOf([&] { GetIntegerFromPacketStream(pair.Reader, v); }).substr(0, 29),
            u"ECritical: expecting PDT_SHOR");
  // The refused element stays for the reader of its kind.
  UnicodeString s;
  GetStringFromPacketStream(pair.Reader, s);
  EXPECT_EQ(s, u"12");
  GetStringFromPacketStream(pair.Reader, s);
  EXPECT_EQ(s, u"ok");
}

// ---- both forms agree ----

TEST(PacketHelperForms, PacketAndStreamFormsReadBackWhatWasWritten) {
  // The fixed seed makes every run draw the same values, so the round number in the trace is
  // enough to reproduce a failure.
  std::mt19937_64 rng(20261217);
  const auto randomText = [&] {
    UnicodeString s;
    const size_t n = rng() % 12;
    // Yields code units from 0x20 to 0x301F, well below the surrogates at 0xD800, so each unit is
    // a valid character on its own. Lengths run from 0 to 11.
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(0x20 + rng() % 0x3000));
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const bool b = rng() & 1;
    const LongInt i32 = static_cast<LongInt>(rng());
    const Int64 i64 = static_cast<Int64>(rng());
    const Single f = static_cast<Single>(static_cast<Int64>(rng() % 2000000) - 1000000) / 7.0f;
    // Scaling a 64-bit integer by 2^0 down to 2^-79 covers many magnitudes but never gives a NaN
    // or an infinity. A NaN would fail EXPECT_EQ even after a perfect round trip.
    const Double d =
        std::ldexp(static_cast<Double>(static_cast<Int64>(rng())), -static_cast<int>(rng() % 80));
    const TDateTime dt = 40000.0 + static_cast<Double>(rng() % 100000) / 1000.0;
    TStringArray texts;
    for (size_t k = rng() % 4; k > 0; --k) texts.push_back(randomText());
    // Every tenth round allows up to 299999 bytes, which can pass the 262144-byte chunk size. The
    // other rounds stay below 40 bytes and include empty arrays.
    TDynByteArray blob(rng() % (round % 10 == 0 ? 300000 : 40));
    for (auto& x : blob) x = static_cast<Byte>(rng());
    TDynInt64Array ints(rng() % 5);
    for (auto& x : ints) x = static_cast<Int64>(rng());

    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    TStreamPair pair;
    WriteBooleanToPacket(p.get(), b);
    WriteIntegerToPacket(p.get(), i32);
    WriteInt64ToPacket(p.get(), i64);
    WriteSingleToPacket(p.get(), f);
    WriteDoubleToPacket(p.get(), d);
    WriteTDateTimeToPacket(p.get(), dt);
    WriteTStringArrayToPacket(p.get(), texts);
    WriteTDynByteArrayToPacket(p.get(), blob);
    WriteTDynInt64ArrayToPacket(p.get(), ints);
    WriteStringToPacket(p.get(), texts.empty() ? UnicodeString() : texts[0]);
    const IPacketStream& h = pair.Writer;
    WriteBooleanToPacketStream(h, b);
    WriteIntegerToPacketStream(h, i32);
    WriteInt64ToPacketStream(h, i64);
    WriteSingleToPacketStream(h, f);
    WriteDoubleToPacketStream(h, d);
    WriteTDateTimeToPacketStream(h, dt);
    WriteTStringArrayToPacketStream(h, texts);
    WriteTDynByteArrayToPacketStream(h, blob);
    WriteTDynInt64ArrayToPacketStream(h, ints);
    WriteStringToPacketStream(h, texts.empty() ? UnicodeString() : texts[0]);
    // Sends what is still waiting in the writer's out packet; without it the reader would lack the
    // last elements.
    pair.Flush();

    // The packet is turned into wire bytes and parsed again, so the readers work on a received
    // packet and not on the one just written.
    TOwned<TKVNXPacket> in = Received(WireBytes(*p));
    bool b1, b2;
    LongInt i1, i2;
    Int64 l1, l2;
    Single f1, f2;
    Double d1, d2;
    TDateTime t1, t2;
    TStringArray s1, s2;
    TDynByteArray y1, y2;
    TDynInt64Array n1, n2;
    UnicodeString x1, x2;
    GetBooleanFromPacket(in.get(), b1);
    GetIntegerFromPacket(in.get(), i1);
    GetInt64FromPacket(in.get(), l1);
    GetSingleFromPacket(in.get(), f1);
    GetDoubleFromPacket(in.get(), d1);
    GetTDateTimeFromPacket(in.get(), t1);
    GetTStringArrayFromPacket(in.get(), s1);
    GetTDynByteArrayFromPacket(in.get(), y1);
    GetTDynInt64ArrayFromPacket(in.get(), n1);
    GetStringFromPacket(in.get(), x1);
    // The readers must have used up exactly what the writers produced; a leftover element would
    // mean that a pair disagrees on its element count.
    EXPECT_TRUE(in->EOF_());
    const IPacketStream& r = pair.Reader;
    GetBooleanFromPacketStream(r, b2);
    GetIntegerFromPacketStream(r, i2);
    GetInt64FromPacketStream(r, l2);
    GetSingleFromPacketStream(r, f2);
    GetDoubleFromPacketStream(r, d2);
    GetTDateTimeFromPacketStream(r, t2);
    GetTStringArrayFromPacketStream(r, s2);
    GetTDynByteArrayFromPacketStream(r, y2);
    GetTDynInt64ArrayFromPacketStream(r, n2);
    GetStringFromPacketStream(r, x2);
    EXPECT_EQ(b1, b);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(i1, i32);
    EXPECT_EQ(i2, i32);
    EXPECT_EQ(l1, i64);
    EXPECT_EQ(l2, i64);
    EXPECT_EQ(f1, f);
    // Exact equality is right here: widening a Single to double and narrowing it again loses
    // nothing.
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d1, d);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(t1, dt);
    EXPECT_EQ(t2, dt);
    EXPECT_EQ(s1, texts);
    EXPECT_EQ(s2, texts);
    EXPECT_EQ(y1, blob);
    EXPECT_EQ(y2, blob);
    EXPECT_EQ(n1, ints);
    EXPECT_EQ(n2, ints);
    EXPECT_EQ(x1, x2);
  }
}

// Makes the freeing of a stream observable. The counter is static because the object is gone by
// the time it is checked.
class TCountedStream : public TMemoryStream {
  ZP_CLASS(TCountedStream, TMemoryStream)
 public:
  ~TCountedStream() override { ++Destroyed; }
  static inline int Destroyed = 0;
};

TEST(PacketHelperForms, StreamWritersFreeTheirStreamAlsoWhenWritingFails) {
  // A sender/receiver without a connection fails once its full out packet has to go out.
  ISenderReceiverHolder nowhere = MakeHolder<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>());
  TCountedStream::Destroyed = 0;
  auto* s = New<TCountedStream>();
  // Smaller than one 262144-byte chunk, yet enough to force a send during the call itself, which
  // is where the missing connection raises the error.
  const std::string big(200000, 'x');
  s->Write(big.data(), static_cast<Int64>(big.size()));
  // MessageOf gives "<no exception>" when nothing was thrown, so this proves the failing path was
  // taken before the counter is checked.
  EXPECT_NE(MessageOf([&] { WriteTStreamToPacketStream(nowhere, s); }), u"<no exception>");
  EXPECT_EQ(TCountedStream::Destroyed, 1);
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  // The path without an error, with an empty stream. The count is taken while the packet is still
  // alive, so the packet cannot be what holds on to the stream; going from 1 to 2 also rules out a
  // second free.
  WriteTStreamToPacket(p.get(), New<TCountedStream>());
  EXPECT_EQ(TCountedStream::Destroyed, 2);
}

}  // namespace
}  // namespace zp::test
