// Server data modules and their pool, with a module that counts what is done to it.
#include "net/server/kvnx_data_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "net/kvnx/memory_connection.h"
#include "net/server/kvnx_test_service.h"
#include "net/server/kvnx_wire.h"
#include "support/test_env.h"

namespace zp {
namespace {

using namespace test::wire;

// A processor class of its own, so the pool's registrations of other suites do not reach it.
class TPoolUser : public TKVNXProcessor {
  ZP_CLASS(TPoolUser, TKVNXProcessor)
};

// Two fields, one row.
class TTwoFieldSet : public IKVNXDataSet {
 public:
  Int64 FieldCount() override { return 2; }
  UnicodeString FieldName(Int64 i) override { return i == 0 ? u"id" : u"name"; }
  Int64 FieldTypeCode(Int64 i) override { return i == 0 ? 3 : 24; }
  void First() override { FRow = 0; }
  bool GetEOF() override { return FRow >= 1; }
  void Next() override { ++FRow; }
  Variant FieldValue(Int64 i) override {
    return i == 0 ? Variant(static_cast<Integer>(42)) : Variant(UnicodeString(u"Ann"));
  }

 private:
  int FRow = 0;
};

class KVNXDataPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      registered = true;
      DataPool()->RegisterDataModule(TPoolUser::StaticClass(), test::TCountingDataModule::StaticClass());
    }
  }
  void TearDown() override {
    for (TAbstractKVNXDataModule* m : Out) DataPool()->NoNeedData(m);
    DataPool()->Limit = TDataPool::MaxActive;
    DataPool()->SlotWaitMs = 60000;
  }
  TAbstractKVNXDataModule* Need(const UnicodeString& context = u"main") {
    TAbstractKVNXDataModule* m = DataPool()->NeedData(TPoolUser::StaticClass(), context);
    Out.push_back(m);
    return m;
  }
  std::vector<TAbstractKVNXDataModule*> Out;
};

TEST_F(KVNXDataPoolTest, LimitTimesOutWithTheActiveCount) {
  DataPool()->Limit = 2;
  DataPool()->SlotWaitMs = 50;
  Need();
  Need();
  EXPECT_EQ(test::MessageOf([&] { Need(); }),
            u"Exception: TDataPool: Timeout waiting for connection slot (active=2)");
  EXPECT_EQ(DataPool()->GetActiveCount(), 2);
}

TEST_F(KVNXDataPoolTest, RefusalsTable) {
  test::TLogCapture log;
  DataPool()->NoNeedData(nullptr);
  EXPECT_FALSE(log.Contains(u"NoNeedData")) << "giving back no module does nothing";
  EXPECT_EQ(test::MessageOf([] { DataPool()->NeedData(TKVNXProcessor::StaticClass(), u"main"); }),
            u"ECritical: No data module is registered for TKVNXProcessor");
  const UnicodeString contexts[] = {u"../etc/x", u"a/b", u"a\\b", UnicodeString(u"x\0y", 3)};
  for (const UnicodeString& context : contexts)
    EXPECT_NE(test::MessageOf([&] { Need(context); }).find(u"it may not name a path"), UnicodeString::npos)
        << StringToUTF8(context);
  EXPECT_EQ(DataPool()->GetActiveCount(), 0) << "a refused context holds no slot";
}

TEST_F(KVNXDataPoolTest, ConfigurationExpiryAndStatements) {
  TAbstractKVNXDataModule* bracket = Need(u"[db]\nhost=127.0.0.1\n");
  EXPECT_EQ(bracket->GetConfigFile(), u"[db]\nhost=127.0.0.1\n");
  const UnicodeString context = u"zp_test_" + IntToStr(GetTicker());
  const std::filesystem::path file = StringToUTF8(DLLPath() + u"MWContext_" + context + u".ini");
  test::WriteFileBytes(file, "[db]\nname=beside the program\n");
  TAbstractKVNXDataModule* named = Need(context);
  EXPECT_EQ(named->GetConfigFile(), u"[db]\nname=beside the program\n");
  std::filesystem::remove(file);

  const auto now = static_cast<LongWord>(GetTicker() & 0xFFFFFFFF);
  named->LastUse = now;
  named->Creation = now;
  EXPECT_FALSE(named->IsExpired());
  named->LastUse = now - 300001;
  EXPECT_TRUE(named->IsExpired());
  named->LastUse = now;
  named->Creation = now - 300001;
  EXPECT_TRUE(named->IsExpired());

  // A statement on the execution thread: its failure reaches the caller that waited.
  named->GetExecutionThread()->ExecuteSystem(u"fine", true);
  EXPECT_EQ(test::MessageOf([&] { named->GetExecutionThread()->ExecuteSystem(u"fail", true); }),
            u"ECritical: statement failed");
  // A long statement keeps the client waiting with progress packets of -99 / -99.
  auto* counting = static_cast<test::TCountingDataModule*>(named);
  std::atomic<Int64> keptAlive{0};
  named->SetProgress([&](const UnicodeString&, const UnicodeString&, LongInt pos, LongInt max) {
    if (pos == -99 && max == -99) ++keptAlive;
    counting->KeptAlive = true;
  });
  named->GetExecutionThread()->KeepAlivePolls = 1;
  named->GetExecutionThread()->ExecuteSystem(u"slow", true);
  EXPECT_GE(keptAlive.load(), 1);
  TKVNXDataSetH rows;
  EXPECT_EQ(test::MessageOf([&] { named->ExecuteRead(u"select 1", rows); }),
            u"ECritical: not implemented. implement ExecuteRead in TCountingDataModule");
}

TEST_F(KVNXDataPoolTest, DataSetStreamsInItsElementOrder) {
  auto* connection = New<test::TMemoryConnection>();
  IConnectionHolder h = MakeHolder<TSimpleAbstractConnection>(connection);
  TOwned<TKVNXSenderReceiver> sr(New<TKVNXSenderReceiver>(h));
  sr->PlatformOptions = 0;
  TTwoFieldSet set;
  Need()->PushDataSetToStream(&set, sr.get());
  sr->SendOutPacket();
  const TAnswer a = Parse(connection->TakeSent());
  ASSERT_EQ(a.Elements.size(), 10u);
  const std::vector<std::pair<Byte, std::u16string>> expected = {
      {kString, u""},  {kShort, u"2"}, {kString, u"id"}, {kShort, u"3"},    {kString, u"name"},
      {kShort, u"24"}, {kBool, u"0"},  {kShort, u"42"},  {kString, u"Ann"}, {kBool, u"1"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TElement& e = a.Elements[i];
    EXPECT_EQ(e.Type, expected[i].first) << i;
    const UnicodeString v = e.Type == kString ? e.Text : IntToStr(e.Int);
    EXPECT_EQ(v, expected[i].second) << i;
  }
}

}  // namespace
}  // namespace zp
