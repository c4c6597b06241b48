// Row sets that arrive on the streaming transport: readable while their rows come in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "data/middleware/kvnx_sql_client.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "kvnx_standin.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TKVNXStandIn;
using standin::TScriptRule;
using standin::TStandInGate;

// A streaming stand-in whose rules may stall the stream until Release.
class ProgressiveReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Start();
    Client.reset(New<TKVNXSQLConnectionClient>());
    Client->Host = u"127.0.0.1";
    Client->EndPoint = IntToStr(Server.Port());
  }
  void TearDown() override {
    Release.Set();
    Client.reset();
    Server.Stop();
  }
  // n rows of one or more integer fields (cell (x, y) = y * 100 + x).
  void Script(std::string pattern, Int64 rows, size_t fields,
              const std::function<void(TScriptRule&)>& adjust) {
    TScriptRule r;
    r.Pattern = std::move(pattern);
    for (size_t i = 0; i < fields; ++i)
      r.Fields.push_back({u"f" + IntToStr(static_cast<Int64>(i)), ftLargeint});
    r.GeneratedRows = rows;
    r.OnStall = [this] { Release.Wait(); };
    if (adjust) adjust(r);
    Server.AddRule(std::move(r));
  }

  TKVNXStandIn Server;
  TOwned<TKVNXSQLConnectionClient> Client;
  TStandInGate Release;
  // Declared after a row set, it lets the stream finish before the set waits for its end.
  struct TReleaseOnExit {
    TStandInGate& Gate;
    ~TReleaseOnExit() { Gate.Set(); }
  };
};

TEST_F(ProgressiveReceive, AHeaderFollowedByTheEndGivesFieldsAndNoRows) {
  Script("^select none", 0, 2, nullptr);
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select none"));
  EXPECT_EQ(rs->GetFieldCount(), 2);
  EXPECT_EQ(rs->GetRowCount(), 0);
  Int64 visited = 0;
  rs->Iterate(TRowNumberProc([&](Int64) { ++visited; }));
  EXPECT_EQ(visited, 0);
}

TEST_F(ProgressiveReceive, RowsAreReadableWhileTheRestIsStillOnItsWay) {
  Script("^select three", 3, 2, [](TScriptRule& r) { r.StallAfterRows = 1; });
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select three"));
  TReleaseOnExit releaseOnExit{Release};
  // The service holds the stream after the first row until Release.
  EXPECT_EQ(rs->GetValues(1, 0).AsInt64(), 1);
  EXPECT_FALSE(Release.IsSet());
  EXPECT_TRUE(rs->GetProgressiveFilling());
  Release.Set();
  std::vector<Int64> seen;
  rs->Iterate(TRowNumberProc([&](Int64 y) { seen.push_back(rs->GetValues(0, y).AsInt64()); }));
  EXPECT_EQ(seen, (std::vector<Int64>{0, 100, 200}));
  EXPECT_EQ(rs->GetRowsAvailable(), 3);
  EXPECT_EQ(rs->GetRowCount(), 3);
  EXPECT_FALSE(rs->GetProgressiveFilling());
}

TEST_F(ProgressiveReceive, NaNArrivesAsZeroAndABytesElementAsAByteArray) {
  TScriptRule r;
  r.Pattern = "^select odd";
  r.Fields = {{u"d", ftFloat}, {u"b", ftBytes}};
  const Byte raw[] = {0, 1, 2, 255};
  r.Rows = {{Variant(std::numeric_limits<Double>::quiet_NaN()), packet_conv::BytesToVariant(raw, 4)}};
  Server.AddRule(r);
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select odd"));
  EXPECT_EQ(rs->GetValues(0, 0).AsDouble(), 0.0);
  TBytes b;
  ASSERT_TRUE(packet_conv::VariantToBytes(rs->GetValues(1, 0), b));
  EXPECT_EQ(b, (TBytes{0, 1, 2, 255}));
}

TEST_F(ProgressiveReceive, AWaitForARowOfAStalledStreamGivesUpAtItsLimitAndSaysSo) {
  Script("^select stall", 20, 1, [](TScriptRule& r) { r.StallAfterRows = 3; });
  TLogCapture lines(u"rows fetched. (waiting for Row 10)");
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select stall"));
  TReleaseOnExit releaseOnExit{Release};
  ASSERT_TRUE(WaitUntil([&] { return rs->GetRowsAvailable() == 3; }));
  EXPECT_FALSE(rs->SR_WaitForRowToBeAvailable(10, 1000));
  const auto got = lines.Lines();
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 5u);
  EXPECT_EQ(got.front(), u"3 rows fetched. (waiting for Row 10)");
  Release.Set();
  EXPECT_TRUE(rs->SR_WaitForRowToBeAvailable(10, -1));
  EXPECT_EQ(rs->GetRowCount(), 20);
}

// The fill's registration: Progressive and the source stay until a wait for the end sees it end; a
// limited wait for the end gives up without raising; the EOF wait logs its count while it waits.
TEST_F(ProgressiveReceive, TheFillStaysRegisteredUntilAWaitForTheEndSeesIt) {
  Script("^select held", 5, 1, [](TScriptRule& r) { r.StallAfterRows = 2; });
  TLogCapture eofLines(u"rows fetched. (waiting for EOF)");
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select held"));
  TReleaseOnExit releaseOnExit{Release};
  ASSERT_TRUE(WaitUntil([&] { return rs->GetRowsAvailable() == 2; }));
  EXPECT_TRUE(rs->Progressive());
  EXPECT_TRUE(rs->GetSR());
  EXPECT_FALSE(rs->WaitForProgressiveFinish(50));
  EXPECT_FALSE(rs->SR_WaitForEOF(150));
  ASSERT_FALSE(eofLines.Lines().empty());
  EXPECT_EQ(eofLines.Lines().front(), u"2 rows fetched. (waiting for EOF)");
  EXPECT_TRUE(rs->Progressive());
  Release.Set();
  EXPECT_TRUE(rs->SR_WaitForEOF(60000));
  EXPECT_TRUE(rs->WaitForProgressiveFinish(60000));
  EXPECT_FALSE(rs->Progressive());
  EXPECT_FALSE(rs->GetSR());
  EXPECT_EQ(rs->GetRowCount(), 5);
  // A set filled by code has no fill: every wait returns at once.
  TOwned<TSERowSet> plain(New<TSERowSet>());
  EXPECT_FALSE(plain->Progressive());
  EXPECT_TRUE(plain->WaitForProgressiveFinish(0));
  EXPECT_TRUE(plain->SR_WaitForEOF(0));
  try {
    plain->SR_ContinueReceive();
    ADD_FAILURE() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"unneeded");
  }
}

TEST_F(ProgressiveReceive, CountsInLogLinesHaveThousandsSeparatorsAndTheRowAfterTheLastIsNotLogged) {
  Script("^select many", 1300, 1, [](TScriptRule& r) { r.StallAfterRows = 1234; });
  TLogCapture lines(u"rows fetched.");
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select many"));
  TReleaseOnExit releaseOnExit{Release};
  ASSERT_TRUE(WaitUntil([&] { return rs->GetRowsAvailable() == 1234; })) << rs->GetRowsAvailable();
  EXPECT_FALSE(rs->SR_IsRowAvailable(1234));
  EXPECT_TRUE(lines.Lines().empty());
  EXPECT_FALSE(rs->SR_IsRowAvailable(1299));
  EXPECT_EQ(lines.Lines(), (std::vector<UnicodeString>{u"1,234 rows fetched."}));
  EXPECT_TRUE(rs->SR_IsRowAvailable(1233));
}

TEST_F(ProgressiveReceive, TheNextCallOnTheClientWaitsForTheLastRow) {
  Script("^select slow", 3, 1, [](TScriptRule& r) { r.StallAfterRows = 1; });
  TOwned<TSERowSet> rs(Client->ReadQuery(u"select slow"));
  TReleaseOnExit releaseOnExit{Release};
  std::atomic<bool> started{false};
  std::atomic<Int64> rowsWhenAnswered{-1};
  auto other = InlineProcH([&] {
    started = true;
    EXPECT_EQ(Client->Test(), 1);
    rowsWhenAnswered = rs->GetRowsAvailable();
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  Release.Set();
  other->o()->WaitFor(-1);
  EXPECT_EQ(rowsWhenAnswered.load(), 3);
}

// A stream that ends part-way: the rows that came stay readable, the rest and the count raise the
// failure, the set is freed quietly, and the connection's next call fails once and drops it.
TEST_F(ProgressiveReceive, AStreamThatEndsPartWayFailsItsReadersAndTheNextCallOnce) {
  const std::vector<std::pair<const char*, std::function<void(TScriptRule&)>>> faults = {
      {"connection closed", [](TScriptRule& r) { r.BreakAfterRows = 2; }},
      {"error element",
       [](TScriptRule& r) {
         r.ErrorAfterRows = 2;
         r.Error = u"THREAD pool exhausted";
       }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    Server.ClearRules();
    Script("^select broken", 5, 2, fault);
    // A client object negotiates once for its life (a reconnect speaks the legacy forms), so each case
    // starts with a fresh client that reads the rows as they stream in.
    Client.reset(New<TKVNXSQLConnectionClient>());
    Client->Host = u"127.0.0.1";
    Client->EndPoint = IntToStr(Server.Port());
    {
      TOwned<TSERowSet> rs(Client->ReadQuery(u"select broken"));
      EXPECT_EQ(rs->GetValues(1, 0).AsInt64(), 1);
      EXPECT_EQ(rs->GetValues(1, 1).AsInt64(), 101);
      EXPECT_THROW(rs->GetValues(0, 2), Exception);
      EXPECT_THROW(rs->GetRowCount(), Exception);
      EXPECT_THROW(rs->GetRowCount(), Exception);
    }
    try {
      Client->Test();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(dynamic_cast<const wyx::ETransportError*>(&e), nullptr);
      EXPECT_NE(e.Message().find(u"connection unusable after a failed row-set download"), UnicodeString::npos)
          << StringToUTF8(e.Message());
      // Nothing in the message invites a retry.
      EXPECT_EQ(e.Message().find(u"THREAD"), UnicodeString::npos);
    }
    EXPECT_TRUE(Client->IsBusted);
    // Once: the next call runs on a new connection.
    EXPECT_EQ(Client->Test(), 1);
  }
}

}  // namespace
}  // namespace zp::test
