// The middleware database connection against the stand-in back end on loopback: preparation, retries of
// transient errors, the per-context backoff (with a recording sleeper), scalar defaults, logged writes,
// transactions, multi-table statements and the pool's hand-out rule.
#include "data/middleware/kvnx_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/refusing_port.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TKVNXStandIn;
using standin::TScriptRule;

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

Variant S(const char16_t* s) {
  return Variant(UnicodeString(s));
}

// Records the backoff and retry sleeps instead of sleeping.
struct TSleepLog {
  std::mutex Lock;
  std::vector<Int64> Sleeps;
  TSleepLog() {
    SetBackoffSleeper([this](Int64 ms) {
      std::lock_guard<std::mutex> g(Lock);
      Sleeps.push_back(ms);
    });
  }
  ~TSleepLog() { SetBackoffSleeper(nullptr); }
  std::vector<Int64> Take() {
    std::lock_guard<std::mutex> g(Lock);
    return std::move(Sleeps);
  }
};

// The stand-in and a connection to it; the parameter picks the transport (true: streaming).
class KvnxDb : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Server.Streaming = GetParam();
    Server.Start();
    Server.AddRule(Rows("^set ", {}, {}));
    Db.reset(NewDb());
  }
  void TearDown() override {
    Db.reset();
    Server.Stop();
  }
  Tkvnxdb* NewDb() {
    auto* db = New<Tkvnxdb>();
    db->SetMWHost(u"127.0.0.1");
    db->SetMWEndpoint(IntToStr(Server.Port()));
    db->SetContext(u"Provider=MySQL;db=roke;host=db1;user=app;pass=s3cret;");
    return db;
  }
  // The statements the service received for one operation (0x1111 write, 0x1114 read ...).
  std::vector<UnicodeString> Statements(Int64 fn) {
    std::vector<UnicodeString> out;
    for (const auto& r : Server.Requests()) {
      if (r.Function != fn) continue;
      const size_t at = r.Streaming ? 0 : 3;
      if (r.Values.size() > at) out.push_back(r.Values.back().AsString());
    }
    return out;
  }

  TKVNXStandIn Server;
  TOwned<Tkvnxdb> Db;
  TSleepLog Sleeps;
};

INSTANTIATE_TEST_SUITE_P(Transports, KvnxDb, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(KvnxDb, QueriesArePreparedBeforeAnythingIsSent) {
  EXPECT_EQ(MessageOf([&] { Db->ReadQuery(u""); }), u"ECritical: no query provided");
  EXPECT_EQ(MessageOf([&] { Db->WriteQuery(u"!song"); }), u"ECritical: dictionary not set");
  EXPECT_EQ(MessageOf([&] { Db->FunctionQuery(u"", Int64(0)); }), u"ECritical: no query provided");
  EXPECT_FALSE(Db->Connected());
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_TRUE(Db->IsHealthy());
  // The context's placeholders are filled, its credentials never.
  Server.AddRule(Rows("^select", {{u"n", ftLargeint}}, {{Variant(Int64(3))}}));
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select n from $#$db$#$.t where a='$#$pass$#$' or b=$#$pass$#$"));
  EXPECT_EQ(rs->GetRowCount(), 1);
  EXPECT_EQ(Statements(0x1114).back(), u"select n from roke.t where a='$#$pass$#$' or b=$#$pass$#$");
  EXPECT_TRUE(Db->IsMySQL());
}

TEST_P(KvnxDb, ScalarQueriesGiveTheirDefaultForNoRowNoFieldOrNull) {
  Server.AddRule(Rows("^select one", {{u"v", ftLargeint}}, {{Variant(Int64(41))}}));
  Server.AddRule(Rows("^select text", {{u"v", ftString}}, {{S(u"2.5")}}));
  Server.AddRule(Rows("^select none", {{u"v", ftLargeint}}, {}));
  Server.AddRule(Rows("^select nofield", {}, {}));
  Server.AddRule(Rows("^select null", {{u"v", ftLargeint}}, {{Variant::Null()}}));
  EXPECT_EQ(Db->FunctionQuery(u"select one", Int64(-1)), 41);
  EXPECT_EQ(Db->FunctionQuery(u"select one", UnicodeString(u"d")), u"41");
  EXPECT_EQ(Db->FunctionQuery(u"select text", 0.0), 2.5);
  for (const char16_t* q : {u"select none", u"select nofield", u"select null"}) {
    SCOPED_TRACE(StringToUTF8(q));
    EXPECT_EQ(Db->FunctionQuery(q, Int64(-7)), -7);
    EXPECT_EQ(Db->FunctionQuery(q, 1.5), 1.5);
    EXPECT_EQ(Db->FunctionQuery(q, UnicodeString(u"dflt")), u"dflt");
  }
  EXPECT_TRUE(Db->IsHealthy());
}

// A transient error is retried (reads at once, writes after a random pause below 4 s) until it goes
// away; the connection is marked broken all the same. A lasting one gives up after the retry limit.
TEST_P(KvnxDb, TransientErrorsAreRetriedAndBounded) {
  std::atomic<int> failures{0};
  TScriptRule flaky = Fails("^select flaky|^insert flaky", u"Code: 252 TOO_MANY_PARTS");
  flaky.Delay = [&] {
    if (++failures == 3) {
      Server.ClearRules();
      Server.AddRule(Rows("^set ", {}, {}));
      Server.AddRule(Rows("^select flaky", {{u"n", ftLargeint}}, {{Variant(Int64(1))}}));
      Server.AddRule(Rows("^insert flaky", {}, {}));
    }
  };
  Server.AddRule(flaky);
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select flaky"));
  EXPECT_EQ(rs->GetRowCount(), 1);
  // Three failures, then the answer.
  EXPECT_EQ(Statements(0x1114).size(), 4u);
  EXPECT_TRUE(Db->IsBusted);
  EXPECT_FALSE(Db->IsHealthy());
  EXPECT_TRUE(Sleeps.Take().empty());

  Server.ClearRules();
  failures = 0;
  Server.AddRule(Rows("^set ", {}, {}));
  Server.AddRule(flaky);
  TOwned<Tkvnxdb> writer(NewDb());
  writer->WriteQuery(u"insert flaky values (1)");
  const auto pauses = Sleeps.Take();
  ASSERT_EQ(pauses.size(), 3u);
  for (Int64 ms : pauses) EXPECT_TRUE(ms >= 0 && ms < 4000) << ms;

  Server.ClearRules();
  Server.AddRule(Rows("^set ", {}, {}));
  Server.AddRule(Fails("^select stuck", u"THREAD pool exhausted"));
  TOwned<Tkvnxdb> stuck(NewDb());
  Server.ClearRequests();
  EXPECT_NE(MessageOf([&] { stuck->ReadQuery(u"select stuck"); }).find(u"THREAD pool exhausted"),
            UnicodeString::npos);
  EXPECT_EQ(Statements(0x1114).size(), static_cast<size_t>(Tkvnxdb::TransientRetryLimit + 1));
  // No backoff: the back end was reached.
  EXPECT_TRUE(Sleeps.Take().empty());
}

TEST_P(KvnxDb, WritesAreLoggedWithTheirValuesMasked) {
  Server.AddRule(Rows("^update", {}, {}));
  TLogCapture lines(u"Write: ");
  Db->WriteQuery(u"update user set password='$argon2id$v=19$secret', n=\"x\" where id=4");
  EXPECT_EQ(Statements(0x1111).back(),
            u"update user set password='$argon2id$v=19$secret', n=\"x\" where id=4");
  ASSERT_EQ(lines.Lines().size(), 1u);
  EXPECT_EQ(lines.Lines()[0], u"Write: update user set password='?', n=\"?\" where id=4");
  EXPECT_FALSE(lines.Contains(u"argon2id"));
}

TEST_P(KvnxDb, ACommitTheServiceRefusesRaisesAndTransactRollsBack) {
  Server.AddRule(Rows("^insert", {}, {}));
  Db->Transact([&] { Db->WriteQuery(u"insert into t values (1)"); });
  EXPECT_THROW(Db->CommitTransaction(), ECritical);
  EXPECT_THROW(Db->Transact([&] { throw ECritical(u"caller failed"); }), ECritical);
  std::vector<Int64> fns;
  for (const auto& r : Server.Requests()) fns.push_back(r.Function);
  // Begin, insert, commit; commit; begin, rollback (plus the two set statements first).
  const std::vector<Int64> tail(fns.end() - 6, fns.end());
  EXPECT_EQ(tail, (std::vector<Int64>{0x1116, 0x1111, 0x1117, 0x1117, 0x1116, 0x1118}));
}

TEST_P(KvnxDb, ATableFamilyIsReadAsOneSetAndWrittenTableByTable) {
  Server.AddRule(Rows("^show tables", {{u"t", ftString}}, {{S(u"log_a")}, {S(u"other")}, {S(u"LOG_B")}}));
  Server.AddRule(Rows("from log_a ", {{u"id", ftLargeint}}, {{Variant(Int64(5))}, {Variant(Int64(1))}}));
  Server.AddRule(Rows("from LOG_B ", {{u"id", ftLargeint}}, {{Variant(Int64(3))}}));
  Server.AddRule(Rows("^delete", {}, {}));
  auto h = Db->ReadQueryMultiTable(u"select id from log_... where id>0", u"id");
  std::vector<Int64> ids;
  for (Int64 y = 0; y < h->o()->GetRowCount(); ++y) ids.push_back(h->o()->GetValues(0, y).AsInt64());
  EXPECT_EQ(ids, (std::vector<Int64>{1, 3, 5}));
  EXPECT_EQ(Statements(0x1114),
            (std::vector<UnicodeString>{u"show tables", u"select id from log_a where id>0",
                                        u"select id from LOG_B where id>0"}));
  EXPECT_EQ(MessageOf([&] { Db->WriteQueryMultiTable(u"delete from log_..."); }),
            u"ECritical: could not find table suffix in delete from log_...");
  Db->WriteQueryMultiTable(u"delete from log_... where id=1");
  // Write-behind statements are not answered: wait until both have arrived.
  EXPECT_TRUE(WaitUntil([&] { return Statements(0x1113).size() >= 2; }));
  EXPECT_EQ(Statements(0x1113),
            (std::vector<UnicodeString>{u"delete from log_a where id=1", u"delete from LOG_B where id=1"}));
}

TEST_P(KvnxDb, APooledConnectionIsGivenOutOnlyWhileHealthyAndRecentlyUsed) {
  Server.AddRule(Rows("^select [0-9]", {{u"n", ftLargeint}}, {{Variant(Int64(1))}}));
  EXPECT_FALSE(Db->ShouldGive());
  Db->ReadQuery(u"select 1")->Free();
  EXPECT_TRUE(Db->ShouldGive());
  THandTicker ticker;
  Db->ReadQuery(u"select 1")->Free();
  // The limit is 300000 ms; a shorter one keeps the hand-moved ticker close to the real one.
  Db->IdleGiveLimitMs = 40;
  ticker.Advance(40);
  EXPECT_TRUE(Db->ShouldGive());
  ticker.Advance(1);
  EXPECT_FALSE(Db->ShouldGive());
  Db->IdleGiveLimitMs = 300000;
  Db->ReadQuery(u"select 2")->Free();
  EXPECT_TRUE(Db->ShouldGive());
  Server.AddRule(Fails("^select bad", u"Unknown column"));
  EXPECT_THROW(Db->ReadQuery(u"select bad"), Exception);
  EXPECT_FALSE(Db->ShouldGive());
}

// The back end restarts under a pooled connection: every kind of operation fails at most once (the
// dead link is found, the connection is no longer given out and its client is dropped), and the next
// call connects afresh and works.
TEST_P(KvnxDb, EveryOperationRecoversAfterTheBackEndRestarts) {
  Server.AddRule(Rows("^select [0-9]", {{u"n", ftLargeint}}, {{Variant(Int64(1))}}));
  Server.AddRule(Rows("^(insert|show)", {}, {}));
  struct Op {
    const char* name;
    std::function<void(Tkvnxdb*)> run;
  };
  const Op ops[] = {
      {"read", [](Tkvnxdb* db) { db->ReadQuery(u"select 1")->Free(); }},
      {"scalar", [](Tkvnxdb* db) { db->FunctionQuery(u"select 2", Int64(0)); }},
      {"write", [](Tkvnxdb* db) { db->WriteQuery(u"insert into t values (1)"); }},
      {"write behind", [](Tkvnxdb* db) { db->WriteBehind(u"insert into t values (2)", true); }},
      {"write behind checked", [](Tkvnxdb* db) { db->WriteBehind(u"insert into t values (3)", false); }},
      {"next id", [](Tkvnxdb* db) { db->GetNextID(u"song", 1); }},
      {"set next id", [](Tkvnxdb* db) { db->SetNextID(u"song", 10); }},
      {"transaction",
       [](Tkvnxdb* db) { db->Transact([db] { db->WriteQuery(u"insert into t values (4)"); }); }},
      {"asynchronous read",
       [](Tkvnxdb* db) {
         db->ReadQuery_Begin(u"select 3", 0);
         db->ReadQuery_End()->Free();
       }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    TOwned<Tkvnxdb> db(NewDb());
    db->ReadQuery(u"select 1")->Free();
    ASSERT_TRUE(db->ShouldGive());
    const Word port = Server.Port();
    Server.Stop();
    Server.Start(port);
    int failures = 0;
    bool worked = false;
    // A procedure sent on the dead link may leave before the link is seen to be gone; the call after
    // it finds out. So: at most one failure within three calls, and the last call works.
    for (int call = 0; call < 3; ++call) {
      try {
        op.run(db.get());
        worked = true;
      } catch (const Exception& e) {
        ++failures;
        worked = false;
        EXPECT_FALSE(db->ShouldGive()) << U8(e.Message());
      }
    }
    EXPECT_LE(failures, 1);
    EXPECT_TRUE(worked);
  }
}

// An unreachable back end: each failure of one context sleeps longer, up to 10 s, and is logged on the
// 1st, 10th and 20th time; another kind of failure neither sleeps nor counts; a success starts again.
TEST(KvnxDbBackoff, UnreachableFailuresBackOffPerContext) {
  // The counts are process-wide: start from none (a repeated run left ctx-a's last failure behind).
  BackendOK(u"ctx-a");
  BackendOK(u"ctx-b");
  TSleepLog sleeps;
  TLogCapture lines(u"kvnxdb: backend unreachable");
  for (int i = 0; i < 20; ++i) BackendFailed(u"ctx-a", u"Server connect failed: refused");
  BackendFailed(u"ctx-a", u"You have an error in your SQL syntax");
  const std::vector<Int64> got = sleeps.Take();
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(std::vector<Int64>(got.begin(), got.begin() + 8),
            (std::vector<Int64>{250, 500, 1000, 2000, 4000, 8000, 10000, 10000}));
  EXPECT_EQ(got.back(), 10000);
  ASSERT_EQ(lines.Lines().size(), 3u);
  EXPECT_EQ(lines.Lines()[0],
            u"kvnxdb: backend unreachable (1 in a row), backing off 250ms: Server connect failed: refused");
  EXPECT_NE(lines.Lines()[1].find(u"(10 in a row)"), UnicodeString::npos);
  BackendFailed(u"ctx-b", u"Failed to connect");
  BackendOK(u"ctx-a");
  BackendFailed(u"ctx-a", u"failed kvnxdb.connect: x");
  BackendFailed(u"ctx-b", u"Failed to connect");
  EXPECT_EQ(sleeps.Take(), (std::vector<Int64>{250, 250, 500}));
  BackendOK(u"ctx-a");
  BackendOK(u"ctx-b");
}

TEST(KvnxDbBackoff, AConnectionThatCannotReachTheMiddlewareBacksOff) {
  TSleepLog sleeps;
  test::TRefusingPort closed;  // nothing listens on it
  const Word port = closed.Port();
  ASSERT_NE(port, 0);
  TOwned<Tkvnxdb> db(New<Tkvnxdb>());
  db->SetMWHost(u"127.0.0.1");
  db->SetMWEndpoint(IntToStr(port));
  db->SetContext(u"db=nowhere;pass=x");
  const UnicodeString m = MessageOf([&] { db->ReadQuery(u"select 1"); });
  EXPECT_NE(m.find(u"failed kvnxdb.connect to 127.0.0.1:" + IntToStr(port)), UnicodeString::npos)
      << StringToUTF8(m);
  EXPECT_EQ(sleeps.Take(), (std::vector<Int64>{250}));
  BackendOK(u"db=nowhere;pass=x");
}

TEST(KvnxDbText, LiteralsAreMaskedAcrossEscapes) {
  const std::vector<std::pair<UnicodeString, UnicodeString>> cases = {
      {u"insert into t values ('a''b', 'c\\'d', 3)", u"insert into t values ('?', '?', 3)"},
      {u"select \"x\" from t", u"select \"?\" from t"},
      {u"update t set a='unterminated", u"update t set a='?"},
      {u"no literals here", u"no literals here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskLiterals(in), out) << StringToUTF8(in);
}

// What a step finds made or gone when it runs again, by statement and the server's message; anything
// else still fails the step.
TEST(KvnxDbRerun, OnlyWhatAStepMakesOrRemovesIsTakenAsDone) {
  struct Case {
    const char16_t* Statement;
    const char16_t* Message;
    bool Done;
  };
  const Case cases[] = {
      {u"create table book (bookid bigint)", u"Table 'book' already exists", true},
      {u"alter table artist add column altname varchar(255)", u"Duplicate column name 'altname'", true},
      {u"alter table artist add index idxAltName (altname)", u"Duplicate key name 'idxAltName'", true},
      {u"alter table liveperformer add constraint fk_u foreign key (userid) references user (userid)",
       u"Duplicate FOREIGN KEY constraint name 'fk_u'", true},
      {u"alter table t drop column c", u"Can't DROP COLUMN `c`; check that it exists", true},
      {u"drop table t", u"Unknown table 'db.t'", true},
      {u"rename table a to b", u"Table 'db.a' doesn't exist", true},
      {u"alter table artist on cluster sar add column bad Bool",
       u"column-store statement failed in the stand-in (the table artist has a column bad already)", true},
      {u"insert into venue values (1, 'Pub')", u"Duplicate entry '1' for key 'PRIMARY'", true},
      // A use of a missing table or column, a row of a duplicate key an update makes, a refused key:
      // faults of the step, not signs that it ran.
      {u"update venue set name='x' where venueid=1", u"Table 'db.venue' doesn't exist", false},
      {u"insert into slip (slipid, nope) values (1, 2)", u"Unknown column 'nope' in 'INSERT INTO'", false},
      {u"update venue set venueid=2", u"Duplicate entry '2' for key 'PRIMARY'", false},
      {u"insert into liveperformer values (1, 0)",
       u"Cannot add or update a child row: a foreign key constraint fails", false},
      {u"select 1", u"Table 'x' already exists", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAlreadyDoneFailure(c.Statement, c.Message), c.Done) << StringToUTF8(c.Statement);
  EXPECT_FALSE(TRerunScope::Active());
  {
    TRerunScope outer(true);
    EXPECT_TRUE(TRerunScope::Active());
    {
      TRerunScope inner(false);
      EXPECT_FALSE(TRerunScope::Active());
    }
    EXPECT_TRUE(TRerunScope::Active());
  }
  EXPECT_FALSE(TRerunScope::Active());
}

}  // namespace
}  // namespace zp::test
