#include "data/middleware/kvnx_sql_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/stream.h"
#include "kvnx_standin.h"
#include "net/kvnx/packet_abstract.h"
#include "support/refusing_port.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TKVNXStandIn;
using standin::TScriptRule;
using standin::TStandInGate;

// With both lists empty, as for the write statements, the rule makes a matching statement succeed
// without returning data.
TScriptRule Rows(std::string pattern, std::vector<std::pair<UnicodeString, TFieldType>> fields,
                 std::vector<std::vector<Variant>> rows) {
  TScriptRule r;
  r.Pattern = std::move(pattern);
  r.Fields = std::move(fields);
  r.Rows = std::move(rows);
  return r;
}

TScriptRule Fails(std::string pattern, UnicodeString message) {
  TScriptRule r;
  r.Pattern = std::move(pattern);
  r.Error = std::move(message);
  return r;
}

// The stand-in on a free port and a client of it; the parameter picks the transport (true: streaming).
class SqlClient : public ::testing::TestWithParam<bool> {
 protected:
  // The transport is set before Start, and the client comes last because NewClient reads the port
  // of the running server.
  void SetUp() override {
    Server.Streaming = GetParam();
    Server.Start();
    Server.AddRule(Rows("^select name", {{u"id", ftLargeint}, {u"name", ftWideString}},
                        {{Variant(Int64(1)), Variant(UnicodeString(u"Ann"))},
                         {Variant(Int64(2)), Variant(UnicodeString(u"Bo"))}}));
    // The general insert rule added next matches this statement as well. The tests expect the
    // failure, so the narrower rule has to come first.
    Server.AddRule(Fails("^insert into missing", u"Table 'missing' doesn't exist"));
    Server.AddRule(Rows("^(insert|update|delete)", {}, {}));
    Client = NewClient();
  }
  // The client is released while its server still runs, so its connection is closed before the
  // other end goes away.
  void TearDown() override {
    Client.reset();
    Server.Stop();
  }
  TOwned<TKVNXSQLConnectionClient> NewClient() {
    TOwned<TKVNXSQLConnectionClient> c(New<TKVNXSQLConnectionClient>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    return c;
  }
  // The requests of the service itself (the negotiation is the multiplexer's).
  std::vector<standin::TRecordedRequest> Calls() { return Server.Requests(); }
  // The count is the total since the server started, not the number of new calls. The wait matters
  // for procedures, which return without an answer: without it, back() could still be the previous
  // request, or be taken from an empty list.
  standin::TRecordedRequest LastCall(size_t count) {
    Server.WaitForRequests(count);
    return Calls().back();
  }

  TKVNXStandIn Server;
  TOwned<TKVNXSQLConnectionClient> Client;
};

INSTANTIATE_TEST_SUITE_P(Transports, SqlClient, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

// ---- the requests on the wire, written out by hand ----

struct TGolden {
  const char* Name;
  // Makes the call and checks its return value itself, so a row covers the answer as well as the
  // request.
  std::function<void(TKVNXSQLConnectionClient*)> Call;
  Int64 Id;
  std::vector<Byte> Kinds;  // of the arguments
  std::vector<Variant> Values;
};

UnicodeString S(const char16_t* s) {
  return UnicodeString(s);
}

// The rows share one client and one server, so their order matters: Commit succeeds on the
// transaction opened by the row before it, and GetNextIDEx returns 5 because SetNextID has just
// stored 5 for the same name.
TEST_P(SqlClient, EveryOperationSendsItsIdAndArgumentsInTableOrder) {
  // An Integer argument is tagged by its value: 7 and 0 fit in 16 bits and go as PDT_SHORT, while
  // 100000 is above 32767 and goes as PDT_LONG. The Int64 arguments, 5 and 10, go as PDT_LONG_LONG
  // although they are small.
  const std::vector<TGolden> table = {
      {"Test", [](auto* c) { EXPECT_EQ(c->Test(), 1); }, 4368, {}, {}},
      {"WriteQuery",
       [](auto* c) { EXPECT_TRUE(c->WriteQuery(u"insert into t values (1)")); },
       4369,
       {PDT_STRING},
       {Variant(S(u"insert into t values (1)"))}},
      {"ReadyToWriteBehind", [](auto* c) { EXPECT_TRUE(c->ReadyToWriteBehind()); }, 4370, {}, {}},
      {"WriteBehind", [](auto* c) { c->WriteBehind(u""); }, 4371, {PDT_STRING}, {Variant(S(u""))}},
      {"ReadQuery",
       [](auto* c) {
         TOwned<TSERowSet> rs(c->ReadQuery(u"select name from t"));
         EXPECT_EQ(rs->GetRowCount(), 2);
       },
       4372,
       {PDT_STRING},
       {Variant(S(u"select name from t"))}},
      {"BackProc",
       [](auto* c) {
         TOwned<TStream> st(c->BackProc(u"a", u"b", u"c", u"d", u"e"));
         EXPECT_EQ(st->GetPosition(), 0);
         EXPECT_EQ(st->GetSize(), 9);
       },
       4373,
       {PDT_STRING, PDT_STRING, PDT_STRING, PDT_STRING, PDT_STRING},
       {Variant(S(u"a")), Variant(S(u"b")), Variant(S(u"c")), Variant(S(u"d")), Variant(S(u"e"))}},
      {"BeginTransaction", [](auto* c) { c->BeginTransaction(); }, 4374, {}, {}},
      {"Commit", [](auto* c) { EXPECT_TRUE(c->Commit()); }, 4375, {}, {}},
      {"Rollback", [](auto* c) { EXPECT_TRUE(c->Rollback()); }, 4376, {}, {}},
      {"BeginTransactionOn",
       [](auto* c) { c->BeginTransactionOn(100000); },
       4378,
       {PDT_LONG},
       {Variant(Integer(100000))}},
      {"CommitOn", [](auto* c) { c->CommitOn(100000); }, 4379, {PDT_LONG}, {Variant(Integer(100000))}},
      {"RollbackOn", [](auto* c) { c->RollbackOn(7); }, 4380, {PDT_SHORT}, {Variant(Integer(7))}},
      {"ReadOn",
       [](auto* c) {
         // GetValues takes the column first and then the row, both from 0, so (1, 1) is the name
         // in the second row.
         TOwned<TSERowSet> rs(c->ReadOn(7, u"select name"));
         EXPECT_EQ(rs->GetValues(1, 1).AsString(), u"Bo");
       },
       4381,
       {PDT_SHORT, PDT_STRING},
       {Variant(Integer(7)), Variant(S(u"select name"))}},
      {"WriteOn",
       [](auto* c) { EXPECT_TRUE(c->WriteOn(0, u"delete from t")); },
       4382,
       {PDT_SHORT, PDT_STRING},
       {Variant(Integer(0)), Variant(S(u"delete from t"))}},
      {"WriteBehindOn",
       [](auto* c) { c->WriteBehindOn(3, u"update t set a=1"); },
       4383,
       {PDT_SHORT, PDT_STRING},
       {Variant(Integer(3)), Variant(S(u"update t set a=1"))}},
      {"GetNextID",
       [](auto* c) { EXPECT_EQ(c->GetNextID(u"song"), 1); },
       4384,
       {PDT_STRING},
       {Variant(S(u"song"))}},
      {"SetNextID",
       [](auto* c) { c->SetNextID(u"song", 5); },
       4385,
       {PDT_STRING, PDT_LONG_LONG},
       {Variant(S(u"song")), Variant(Int64(5))}},
      {"GetNextIDEx",
       [](auto* c) { EXPECT_EQ(c->GetNextIDEx(u"song", u"", u"", 10), 5); },
       4386,
       {PDT_STRING, PDT_STRING, PDT_STRING, PDT_LONG_LONG},
       {Variant(S(u"song")), Variant(S(u"")), Variant(S(u"")), Variant(Int64(10))}},
  };
  size_t count = 0;
  for (const auto& g : table) {
    SCOPED_TRACE(g.Name);
    g.Call(Client.get());
    // Each row must send exactly one request, or the count runs out of step with the table. The
    // size check after the loop catches a surplus request.
    const auto r = LastCall(++count);
    EXPECT_EQ(r.Function, g.Id);
    // 4377 is the gap in the table's ids, between Rollback (4376) and BeginTransactionOn (4378).
    EXPECT_NE(r.Function, 4377);
    EXPECT_EQ(r.Streaming, GetParam());
    // Copies, because the legacy branch puts the request head in front. RollbackOn(7) then becomes
    // 4380, 0, the service name, 7, with the kinds short, short, string, short.
    std::vector<Byte> kinds = g.Kinds;
    std::vector<Variant> values = g.Values;
    if (!GetParam()) {
      // A legacy request: the id and 0 as int16 elements and the service name, then the arguments.
      kinds.insert(kinds.begin(), {PDT_SHORT, PDT_SHORT, PDT_STRING});
      values.insert(values.begin(),
                    {Variant(Integer(g.Id)), Variant(Integer(0)), Variant(S(u"KVNXSQLConnection"))});
    }
    EXPECT_EQ(r.Kinds, kinds);
    ASSERT_EQ(r.Values.size(), values.size());
    // Values are compared as text, which ignores the integer width; the comparison of the kinds
    // above is what pins that.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(r.Values[i].AsString(), values[i].AsString()) << i;
  }
  EXPECT_EQ(Calls().size(), table.size());
  EXPECT_FALSE(Client->IsBusted);
}

// ---- failures ----

TEST_P(SqlClient, ARejectedStatementIsWrappedByTransportAndOnlyLegacyBreaksTheClient) {
  const bool streaming = GetParam();
  try {
    Client->WriteQuery(u"insert into missing values (1)");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    if (streaming) {
      EXPECT_NE(dynamic_cast<const wyx::EServerError*>(&e), nullptr) << StringToUTF8(e.ClassName());
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(e.Message().rfind(u"KVNX Error in WriteQuery: ", 0), 0u) << StringToUTF8(e.Message());
    } else {
      EXPECT_EQ(e.ClassName(), u"ECritical");
      EXPECT_EQ(e.Message().rfind(u"KVNX Call Failed:server error: ", 0), 0u) << StringToUTF8(e.Message());
    }
    EXPECT_NE(e.Message().find(u"Table 'missing' doesn't exist"), UnicodeString::npos);
  }
  EXPECT_EQ(static_cast<bool>(Client->IsBusted), !streaming);
  if (streaming) {
    EXPECT_EQ(Client->Test(), 1);
  }  // the connection is still usable
}

TEST_P(SqlClient, TheAsynchronousPairPassesServiceErrorsOnAndLegacyResponsesBreakTheClient) {
  const bool streaming = GetParam();
  // The rule is picked by the statement's text, so an insert sent as a read still meets the
  // scripted failure. The send stands outside the try: the error may surface only when the
  // response is read.
  Client->ReadQuery_Async(u"insert into missing values (1)");
  try {
    TOwned<TSERowSet> rs(Client->ReadQuery_Response());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // Neither response form adds a prefix of its own.
    EXPECT_EQ(e.Message().find(u"KVNX"), UnicodeString::npos) << StringToUTF8(e.Message());
    if (!streaming) {
      EXPECT_EQ(e.Message().rfind(u"server error: ", 0), 0u) << StringToUTF8(e.Message());
    }
    if (streaming) {
      EXPECT_NE(dynamic_cast<const wyx::EServerError*>(&e), nullptr);
    }
  }
  EXPECT_EQ(static_cast<bool>(Client->IsBusted), !streaming);
}

TEST_P(SqlClient, AnAsynchronousReadAnswersAsTheSynchronousOne) {
  Client->ReadQuery_Async(u"select name from t");
  TOwned<TSERowSet> a(Client->ReadQuery_Response());
  TOwned<TSERowSet> b(Client->ReadQuery(u"select name from t"));
  // An assertion rather than an expectation, since the loop indexes both sets by the row count of
  // the first.
  ASSERT_EQ(a->GetRowCount(), b->GetRowCount());
  for (Int64 y = 0; y < a->GetRowCount(); ++y)
    for (Int64 x = 0; x < 2; ++x) EXPECT_EQ(a->GetValues(x, y).AsString(), b->GetValues(x, y).AsString());
}

TEST(SqlClientConnect, ARefusedConnectionFailsUnprefixedAndBreaksTheClient) {
  test::TRefusingPort gone;  // nothing listens on it
  const Word port = gone.Port();
  ASSERT_NE(port, 0);
  TOwned<TKVNXSQLConnectionClient> c(New<TKVNXSQLConnectionClient>());
  c->Host = u"127.0.0.1";
  c->EndPoint = IntToStr(port);
  // One entry for each way into the client: a call with an answer, its legacy form, an
  // asynchronous send and a procedure. Even the procedure raises here, because there is no
  // connection to send it on.
  const std::vector<std::pair<const char*, std::function<void()>>> forms = {
      {"Op", [&] { c->Test(); }},
      {"Op_Legacy", [&] { c->WriteQuery_Legacy(u"x"); }},
      {"Op_Async_Legacy", [&] { c->ReadQuery_Async_Legacy(u"x"); }},
      {"procedure", [&] { c->WriteBehind(u"x"); }},
  };
  for (const auto& [name, call] : forms) {
    SCOPED_TRACE(name);
    // Cleared for each form, so that the flag seen afterwards was set by this call and not left by
    // the one before.
    c->IsBusted = false;
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Failed to connect");
      EXPECT_NE(dynamic_cast<const wyx::ETransportError*>(&e), nullptr);
    }
    EXPECT_TRUE(c->IsBusted);
  }
}

// ---- procedures ----

TEST_P(SqlClient, ProceduresReadNothingBackAlsoWhenTheyFailAtTheService) {
  // A distinctive answer: if the error of a failed procedure were left on the connection, Test
  // would read that instead of 42.
  Server.TestAnswer = 42;
  Client->WriteBehind(u"insert into missing values (1)");
  Client->SetNextID(u"", 3);
  Client->BeginTransaction();
  Client->BeginTransaction();  // a second open transaction is refused
  Client->WriteBehindOn(2, u"no rule matches this");
  // Every later call reads its own answer.
  EXPECT_EQ(Client->Test(), 42);
  EXPECT_FALSE(Client->Commit());  // the failed begin makes the commit fail
  // Reserves three ids, 1 to 3, so the single id taken next is 4. The refused SetNextID has not
  // moved the counter.
  EXPECT_EQ(Client->GetNextIDEx(u"song", u"", u"", 3), 1);
  EXPECT_EQ(Client->GetNextID(u"song"), 4);
  // The four are the insert into the missing table, SetNextID with an empty name, the second begin
  // and the statement that no rule matches. The first begin succeeds.
  EXPECT_EQ(Server.ProcedureFailures().size(), 4u);
  // Holds for legacy too, where a failed call with an answer would set the flag: the client does
  // not learn of a procedure's failure.
  EXPECT_FALSE(Client->IsBusted);
}

TEST(SqlClientLegacy, AnOpenAsynchronousCallHoldsTheClientUntilItsResponse) {
  TKVNXStandIn server;
  server.Streaming = false;
  server.Start();
  TStandInGate answer;
  TScriptRule slow = Rows("^select slow", {{u"a", ftLargeint}}, {{Variant(Int64(9))}});
  // Holds the answer back, so the read is certain to be still open when the other call starts.
  slow.Delay = [&] { answer.Wait(); };
  server.AddRule(slow);
  server.TestAnswer = 5;
  TOwned<TKVNXSQLConnectionClient> c(New<TKVNXSQLConnectionClient>());
  c->Host = u"127.0.0.1";
  c->EndPoint = IntToStr(server.Port());
  c->ReadQuery_Async(u"select slow");
  std::atomic<bool> started{false};
  std::atomic<LongInt> other{0};
  // Runs at the same time as this test and shares the client. It captures locals by reference, so
  // it has to finish before they go out of scope.
  auto run = InlineProcH([&] {
    started = true;
    other = c->Test();
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  // Must come before ReadQuery_Response, which would otherwise wait for an answer that only this
  // thread can release.
  answer.Set();
  TOwned<TSERowSet> rs(c->ReadQuery_Response());
  EXPECT_EQ(rs->GetValues(0, 0).AsInt64(), 9);
  run->o()->WaitFor(-1);
  // 5 is TestAnswer: the second caller got its own answer, not part of the row set.
  EXPECT_EQ(other.load(), 5);
  const auto calls = server.Requests();
  ASSERT_EQ(calls.size(), 2u);
  // The recorded order shows the exclusion: the read (4372) arrived first and Test (4368)
  // followed.
  EXPECT_EQ(calls[0].Function, 4372);
  EXPECT_EQ(calls[1].Function, 4368);
}

TEST(SqlClientCallback, OnlyCallbackZeroIsAccepted) {
  TOwned<TKVNXSQLConnectionClient> c(New<TKVNXSQLConnectionClient>());
  // 0x1114 is 4372, the id of ReadQuery: a valid operation id is refused as a callback just like
  // the unknown 1.
  for (const Integer id : {0, 1, 0x1114}) {
    TKVNXCallback cb(c.get());
    TKVNXPacket* p = New<TKVNXPacket>();
    // The same head as a legacy request: the id, a 0 and the service name.
    p->AddLong(id);
    p->AddLong(0);
    p->AddString(u"KVNXSQLConnection");
    cb.SetRequest(p);
    if (id == 0) {
      EXPECT_NO_THROW(c->DispatchCallback(&cb));
    } else {
      try {
        c->DispatchCallback(&cb);
        ADD_FAILURE() << id;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"callbacks are disabled/deprecated");
      }
    }
  }
}

TEST(SqlClientContext, ThePasswordIsRedactedInTexts) {
  EXPECT_EQ(RedactContext(u"host=db1;user=app;pass=s3cret;db=t20"), u"host=db1;user=app;pass=***;db=t20");
  // The key is matched in any case and keeps its spelling, a space before it does not matter, and
  // every occurrence is masked. A value ends at the next semicolon or at the end of the text.
  EXPECT_EQ(RedactContext(u"Pass=x; PASS=y"), u"Pass=***; PASS=***");
  // The key has to be pass as a whole; longer keys that merely begin with it are left as they are.
  EXPECT_EQ(RedactContext(u"password=z;passage=ok"), u"password=z;passage=ok");
}

}  // namespace
}  // namespace zp::test
