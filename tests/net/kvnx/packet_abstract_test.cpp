#include "net/kvnx/packet_abstract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "foundation/objects/better_object.h"

namespace zp {
namespace {

// Records every element the abstract operations append: its kind and its value (object headers keep
// their five values). Enough of the format to check what the abstract class asks of a packet.
struct TElement {
  Byte Kind;
  Variant Value;
  std::vector<Int64> Object;
};

class TRecordingPacket : public TKVNXPacketAbstract {
 public:
  std::vector<TElement> Elements;
  int Encrypts = 0;
  int Decrypts = 0;

  Int64 GetDataCount() override { return static_cast<Int64>(Elements.size()); }
  Variant GetData(Int64 index) override {
    if (index < 0 || index >= GetDataCount()) throw EPacketError(u"index out of range");
    return Elements[static_cast<size_t>(index)].Value;
  }
  Byte GetDataType(Int64 index) override { return Elements.at(static_cast<size_t>(index)).Kind; }
  void Clear() override { Elements.clear(); }
  void Encrypt() override { ++Encrypts; }
  void Decrypt() override { ++Decrypts; }
  void AddShort(SmallInt v) override { Elements.push_back({PDT_SHORT, Variant(v), {}}); }
  void AddLong(LongInt v) override { Elements.push_back({PDT_LONG, Variant(v), {}}); }
  void AddLongLong(Int64 v) override { Elements.push_back({PDT_LONG_LONG, Variant(v), {}}); }
  void AddDouble(Double v) override { Elements.push_back({PDT_DOUBLE, Variant(v), {}}); }
  void AddDateTime(TDateTime v) override { Elements.push_back({PDT_DATETIME, Variant::FromDate(v), {}}); }
  void AddNull() override { Elements.push_back({PDT_NULL, Variant::Null(), {}}); }
  void AddBoolean(bool b) override { Elements.push_back({PDT_BOOLEAN, Variant(b), {}}); }
  void AddString(UnicodeStringView s) override { Elements.push_back({PDT_STRING, Variant(s), {}}); }
  void AddShortObject(Int64 a, Int64 b, Int64 c, Int64 d, Int64 e) override {
    Elements.push_back({PDT_SHORT_OBJECT, Variant(), {a, b, c, d, e}});
  }
  void AddLongObject(Int64 a, Int64 b, Int64 c, Int64 d, Int64 e) override {
    Elements.push_back({PDT_LONG_OBJECT, Variant(), {a, b, c, d, e}});
  }
};

using PacketPtr = TOwned<TRecordingPacket>;

std::vector<Byte> Kinds(TRecordingPacket& p) {
  std::vector<Byte> k;
  for (const auto& e : p.Elements) k.push_back(e.Kind);
  return k;
}

void ExpectPacketError(const std::function<void()>& f, const UnicodeString& message) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const EPacketError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(PacketInterface, AddFlexIntPicksTheNarrowestKind) {
  const struct {
    Int64 v;
    Byte kind;
  } cases[] = {
      {0, PDT_SHORT},
      {32767, PDT_SHORT},
      {32768, PDT_LONG},
      {-32768, PDT_SHORT},
      {-32769, PDT_LONG},
      {2147483647, PDT_LONG},
      {2147483648LL, PDT_LONG_LONG},
      {-2147483648LL, PDT_LONG},
      {-2147483649LL, PDT_LONG_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    PacketPtr p(New<TRecordingPacket>());
    p->AddFlexInt(c.v);
    ASSERT_EQ(p->Elements.size(), 1u);
    EXPECT_EQ(p->Elements[0].Kind, c.kind);
    EXPECT_EQ(p->Elements[0].Value.AsInt64(), c.v);
  }
}

TEST(PacketInterface, AddObjectFormsAndMessages) {
  PacketPtr p(New<TRecordingPacket>());
  p->AddObject(1, 2, 3, 4, 65535);
  p->AddObject(1, 2, 3, 4, 65536);
  p->AddObject(1, 256, 0, 0, 0);
  p->AddObject(65535, 255, 255, 255, 0);
  EXPECT_EQ(Kinds(*p),
            (std::vector<Byte>{PDT_SHORT_OBJECT, PDT_LONG_OBJECT, PDT_LONG_OBJECT, PDT_SHORT_OBJECT}));
  EXPECT_EQ(p->Elements[1].Object, (std::vector<Int64>{1, 2, 3, 4, 65536}));
  ExpectPacketError([&] { p->AddObject(70000, 0, 0, 0, 0); }, u"Object constant out of range.  Value: 70000");
  ExpectPacketError([&] { p->AddObject(0, 65536, 0, 0, 0); }, u"Key count out of range.  Value: 65536");
  ExpectPacketError([&] { p->AddObject(0, 0, 65536, 0, 0); }, u"Field count out of range.  Value: 65536");
  ExpectPacketError([&] { p->AddObject(0, 0, 0, 65536, 0); }, u"Associate count out of range.  Value: 65536");
  ExpectPacketError([&] { p->AddObject(0, 0, 0, 0, -1); }, u"Negative value passed to TKVNXPacket.AddObject");
  ExpectPacketError([&] { p->AddObject(-1, 0, 0, 0, 0); }, u"Negative value passed to TKVNXPacket.AddObject");
  // The long form holds the fifth value in four bytes: a larger one is refused rather than cut.
  ExpectPacketError([&] { p->AddObject(0, 0, 0, 0, 0x100000000LL); },
                    u"Fifth value out of range.  Value: 4294967296");
  EXPECT_EQ(p->Elements.size(), 4u);
}

TEST(PacketInterface, AddVariantByType) {
  const struct {
    const char* name;
    Variant v;
    Byte kind;
  } cases[] = {
      {"empty", Variant(), PDT_NULL},
      {"null", Variant::Null(), PDT_NULL},
      {"byte", Variant(Byte(200)), PDT_SHORT},
      {"word", Variant(Word(65535)), PDT_LONG},
      {"smallint", Variant(SmallInt(-5)), PDT_SHORT},
      {"integer", Variant(Integer(100000)), PDT_LONG},
      {"uint32", Variant(LongWord(4000000000u)), PDT_LONG_LONG},
      {"int64", Variant(Int64(1) << 40), PDT_LONG_LONG},
      {"uint64 max int64", Variant(UInt64(0x7FFFFFFFFFFFFFFFULL)), PDT_LONG_LONG},
      {"single", Variant(Single(1.5f)), PDT_DOUBLE},
      {"double", Variant(2.5), PDT_DOUBLE},
      {"currency", Variant::FromCurrency(3.25), PDT_DOUBLE},
      {"date", Variant::FromDate(45000.5), PDT_DATETIME},
      {"string", Variant(u"text"), PDT_STRING},
      {"boolean", Variant(true), PDT_BOOLEAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPtr p(New<TRecordingPacket>());
    EXPECT_TRUE(p->AddVariant(c.v));
    ASSERT_EQ(p->Elements.size(), 1u);
    EXPECT_EQ(p->Elements[0].Kind, c.kind);
  }
  PacketPtr p(New<TRecordingPacket>());
  EXPECT_TRUE(p->AddVariant(Variant::Array({Variant(1), Variant(Int64(70000)), Variant(u"x")})));
  EXPECT_EQ(Kinds(*p), (std::vector<Byte>{PDT_SHORT, PDT_LONG, PDT_STRING}));
  // Refusals append nothing, not even the elements of an array before the refused one.
  p->Clear();
  ExpectPacketError([&] { p->AddVariant(Variant(UInt64(0x8000000000000000ULL))); },
                    u"KVNX cannot represent UInt64 values above High(Int64).");
  ExpectPacketError(
      [&] {
        p->AddVariant(Variant::Array({Variant(1), Variant(UInt64(~0ULL))}));
      },
      u"KVNX cannot represent UInt64 values above High(Int64).");
  // An array of arrays (two dimensions) has no flat form on the wire.
  ExpectPacketError(
      [&] {
        p->AddVariant(
            Variant::Array({Variant::Array({Variant(1), Variant(2)}), Variant::Array({Variant(3)})}));
      },
      u"KVNX can only flatten one-dimensional variant arrays.");
  ExpectPacketError(
      [&] {
        p->AddVariant(Variant::Array({Variant(1), Variant::Array({Variant(2)})}));
      },
      u"KVNX can only flatten one-dimensional variant arrays.");
  EXPECT_TRUE(p->Elements.empty());
}

TEST(PacketInterface, ReturnErrorLeavesFiveElements) {
  PacketPtr p(New<TRecordingPacket>());
  p->AddShort(0x6030);
  p->AddShort(0);
  p->AddString(u"FileService");
  p->AddLong(77);
  p->ReturnError(u"it failed");
  EXPECT_EQ(Kinds(*p), (std::vector<Byte>{PDT_SHORT, PDT_LONG, PDT_BOOLEAN, PDT_SHORT, PDT_STRING}));
  EXPECT_EQ(p->Elements[0].Value.AsInt64(), 0x6030);
  EXPECT_EQ(p->Elements[1].Value.AsInt64(), 0);
  EXPECT_FALSE(p->Elements[2].Value.AsBoolean());
  EXPECT_EQ(p->Elements[3].Value.AsInt64(), 0);
  EXPECT_EQ(p->Elements[4].Value.AsString(), u"it failed");
  // A request of fewer than three elements is refused and left as it was.
  PacketPtr q(New<TRecordingPacket>());
  q->AddShort(1);
  q->AddShort(0);
  EXPECT_THROW(q->ReturnError(u"x"), EPacketError);
  EXPECT_EQ(q->Elements.size(), 2u);
}

TEST(PacketInterface, WireFormConvertsOnce) {
  PacketPtr p(New<TRecordingPacket>());
  EXPECT_FALSE(p->GetIsResponse());
  EXPECT_EQ(p->GetBuffer()->GetCapacity(), 65536);
  p->GetDecryptedBuffer();  // never encrypted: nothing to decode
  EXPECT_EQ(p->Decrypts, 0);
  p->GetEncryptedBuffer();
  p->GetEncryptedBuffer();
  EXPECT_EQ(p->Encrypts, 1);
  p->GetDecryptedBuffer();
  EXPECT_EQ(p->Decrypts, 1);
  // Bytes from the wire are decoded on the first plain read.
  auto* block = static_cast<Byte*>(std::malloc(20));
  p->AssignBuffer(block, 20);
  EXPECT_TRUE(p->GetWireForm());
  EXPECT_EQ(p->GetBuffer()->GetDataLength(), 20);
  EXPECT_EQ(p->GetDecryptedBuffer()->GetCapacity(), 20);
  EXPECT_EQ(p->Decrypts, 2);
  // What the concrete packet must provide raises when it does not.
  EXPECT_THROW(p->GetMarker(), EAbstractError);
}

}  // namespace
}  // namespace zp
