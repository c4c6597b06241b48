// The column-store tools: the exact DDL texts, and PushRowsetToTable's statements and batches on MariaDB
// through the stand-in (column-store inserts through the rewriter; the MySQL form in a real transaction).
#include "data/middleware/clickhouse_tools.h"

#include <gtest/gtest.h>

#include <atomic>

#include "colstore_fixture.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"
#include "foundation/system/debug_log.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Compares generated create statements with exact texts, then pushes row sets over a column-store
// connection (Ch) and a MySQL one (My) and checks both what was sent and what was stored. GTicks
// pins the tick number that goes into the replica paths. Rows builds the input, and
// Server.ClearRequests has to run after the tables are created and before the push, or Writes and
// Functions would also report the setup. The last test stamps a row set in memory and needs no
// server.
std::atomic<Int64> GTicks{0};
Int64 FixedTicker() { return GTicks.load(); }

TEST(ColumnStoreToolsText, CreateStatementsAreExact) {
  // The hook stays in force until it is replaced, so the texts are built first and the hook is
  // removed before they are compared.
  SetTickerHook(&FixedTicker);
  GTicks = 1234;
  const UnicodeString a = GetReplicatedCreateQuery(u"artist", u"sar", u"(a Int64)", u"ORDER BY a");
  // One tick later the same table gets another path, artist_1235_n instead of artist_1234_n.
  GTicks = 1235;
  const UnicodeString b = GetReplicatedCreateQuery(u"artist", u"sar", u"(a Int64)", u"ORDER BY a");
  const TStatementPair pair =
      GetDistributedAndReplicatedCreateQueries(u"song", u"sar", u"id Int64", u"ORDER BY (id)", u"");
  SetTickerHook(nullptr);
  EXPECT_EQ(a,
            u"create table if not exists artist_n on cluster sar(a Int64) ENGINE = ReplicatedReplacingMergeTree("
            u"'/clickhouse/sar/tables/{shard}/artist_1234_n','{replica}',dtf) ORDER BY a");
  // The search for "artist_12" skips the table name artist_n and lands on the path, the part that
  // differs from the first text.
  EXPECT_EQ(b.substr(b.find(u"artist_12")), u"artist_1235_n','{replica}',dtf) ORDER BY a");
  EXPECT_EQ(pair[0],
            u"create table if not exists song_n on cluster sar(id Int64) ENGINE = ReplicatedReplacingMergeTree("
            u"'/clickhouse/sar/tables/{shard}/song_1235_n','{replica}',dtf) ORDER BY (id)");
  EXPECT_EQ(pair[1],
            u"create table if not exists song on cluster sar(id Int64) ENGINE = Distributed('sar', 'roke', "
            u"'song_n', shard)");
  const TStatementPair given = GetDistributedCreateQueries(u"t", u"sar", u"a Int64", u"ENGINE = L", u"ENGINE = D");
  EXPECT_EQ(given[0], u"create table if not exists t_n on cluster sar (a Int64) ENGINE = L");
  EXPECT_EQ(given[1], u"create table if not exists t on cluster sar (a Int64) ENGINE = D");
  // The four options together fill the low four bits, 1 + 2 + 4 + 8 = 15, and poClickhouse alone
  // is 8.
  EXPECT_EQ((TPushOptions{poDeleteFirst, poIgnoreDups, poFakeTransact, poClickhouse}.Bits()), 15);
  EXPECT_EQ((TPushOptions{poClickhouse}.Bits()), 8);
}

// A set of the columns chdate, dtf, shard, k1, k2, name with n rows: k1 = the row's number, k2 = 'a'.
TSERowSet* Rows(Int64 n, Int64 first = 0) {
  // The caller owns the set. As k2 is the same in each row, k1 alone keeps the key (k1, k2)
  // unique.
  auto* rs = New<TSERowSet>();
  for (const char16_t* f : {u"chdate", u"dtf", u"shard", u"k1", u"k2", u"name"}) rs->AddField()->Name = f;
  for (Int64 i = 0; i < n; ++i) {
    const Integer y = rs->AddRow();
    rs->SetValues(0, y, Variant(UnicodeString(u"2024-01-15")));
    rs->SetValues(1, y, Variant(Double(10.5)));
    rs->SetValues(2, y, Variant(first + i));
    rs->SetValues(3, y, Variant(first + i));
    rs->SetValues(4, y, Variant(UnicodeString(u"a")));
    rs->SetValues(5, y, Variant(u"row " + IntToStr(first + i)));
  }
  return rs;
}

class ColumnStoreTools : public TColumnStoreFixture {
 protected:
  void CreateColumnStoreTable() {
    const TStatementPair p = GetDistributedAndReplicatedCreateQueries(
        u"song", u"sar", u"chdate Date, dtf Float64, shard UInt64, k1 Int64, k2 String, name String",
        u"ORDER BY (k1, k2)", u"");
    // The local table song_n comes first because the front song is defined over it.
    Ch->WriteQuery(p[0]);
    Ch->WriteQuery(p[1]);
  }
  void CreateMySQLTable() {
    My->WriteQuery(
        u"create table t (chdate date, dtf double, shard bigint, k1 bigint, k2 varchar(10), name varchar(40), "
        u"primary key (k1, k2)) engine=InnoDB");
  }
  Int64 Count(Tkvnxdb* db, const UnicodeString& table) {
    // The fallback of -1 cannot be mistaken for a real count, so a query without a result does not
    // pass for an empty table.
    return db->FunctionQuery(u"select count(*) from " + table, Int64(-1));
  }
};

TEST_F(ColumnStoreTools, ColumnStorePushSendsBatchesOf250AndNothingElse) {
  CreateColumnStoreTable();
  // 501 rows make two full batches of 250 and a third holding the single row 500.
  TOwned<TSERowSet> rs(Rows(501));
  Server.ClearRequests();
  // poDeleteFirst and poFakeTransact are not looked at with poClickhouse.
  PushRowsetToTable(Ch.get(), u"song", rs.get(), {u"k1"}, {poClickhouse, poDeleteFirst});
  const std::vector<UnicodeString> w = Writes();
  ASSERT_EQ(w.size(), 3u);
  const std::vector<size_t> rows = {250, 250, 1};
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(w[i].rfind(u"insert into song values (", 0), 0u) << i;
    // Each row opens one parenthesis and no value contains one, so counting them counts the rows.
    EXPECT_EQ(static_cast<size_t>(std::count(w[i].begin(), w[i].end(), u'(')), rows[i]) << i;
  }
  EXPECT_EQ(w[2], u"insert into song values ('2024-01-15',10.50000000,500,500,'a','row 500')");
  // 0x1111 is the code of a plain WriteQuery, so no request here opens or ends a transaction.
  for (Int64 f : Functions()) EXPECT_EQ(f, 0x1111);
  EXPECT_EQ(Count(Ch.get(), u"song FINAL"), 501);

  // The same rows again with a newer version replace the stored ones (the store keeps one row a key).
  TOwned<TSERowSet> again(Rows(2));
  // Row 0 gets version 11 against the stored 10.5 and a new name. Its key stays the same, so the
  // count remains 501 while the name changes.
  again->SetValues(1, 0, Variant(Double(11)));
  again->SetValues(5, 0, Variant(UnicodeString(u"newer")));
  PushRowsetToTable(Ch.get(), u"song", again.get(), {}, {poClickhouse});
  EXPECT_EQ(Count(Ch.get(), u"song FINAL"), 501);
  EXPECT_EQ(Ch->FunctionQuery(u"select name from song FINAL where k1=0", UnicodeString()), u"newer");
}

TEST_F(ColumnStoreTools, IgnoreDupsSpellingAndTheColumnStoreRefusal) {
  CreateColumnStoreTable();
  TOwned<TSERowSet> rs(Rows(1));
  Server.ClearRequests();
  const UnicodeString m = MessageOf(
      [&] { PushRowsetToTable(Ch.get(), u"song", rs.get(), {}, {poClickhouse, poIgnoreDups}); });
  EXPECT_NE(m.find(u"(insert ignore)"), UnicodeString::npos) << StringToUTF8(m);
  // The statement is recorded although it is refused. The assertion guards the index [0] on the
  // next line.
  ASSERT_FALSE(Writes().empty());
  EXPECT_EQ(Writes()[0].rfind(u"insert  ignore into song values (", 0), 0u);
  EXPECT_EQ(Count(Ch.get(), u"song"), 0);
}

TEST_F(ColumnStoreTools, DeleteFirstReplacesRowsByEveryKeyInOneTransaction) {
  CreateMySQLTable();
  // The stored row (1,'b') shares only k1 with the pushed row (1,'a'). It must survive, which
  // shows that the delete matches on both keys together.
  My->WriteQuery(u"insert into t values ('2024-01-01', 1, 0, 0, 'a', 'old 0'), ('2024-01-01', 1, 1, 1, 'b', 'keep')");
  TOwned<TSERowSet> rs(Rows(2));
  rs->SetValues(5, 1, Variant(UnicodeString()));  // empty text is written as 0 in this form
  Server.ClearRequests();
  PushRowsetToTable(My.get(), u"t", rs.get(), {u"k1", u"k2"}, {poDeleteFirst});
  const std::vector<UnicodeString> w = Writes();
  ASSERT_EQ(w.size(), 2u);
  // AND binds tighter than OR in SQL, so each pair of conditions picks one row without outer
  // parentheses.
  EXPECT_EQ(w[0], u"delete from t where (k1=0) and (k2='a') or (k1=1) and (k2='a')");
  EXPECT_EQ(w[1], u"insert into t values ('2024-01-15',10.50000000,0,0,'a','row 0'),('2024-01-15',10.50000000,1,1,'a',0)");
  // The first request opens the transaction and the last one commits it, with the delete and the
  // insert in between.
  EXPECT_EQ(Functions().front(), 0x1116);
  EXPECT_EQ(Functions().back(), 0x1117);
  EXPECT_EQ(My->FunctionQuery(u"select group_concat(concat(k1,k2,':',name) order by k1, k2) from t",
                              UnicodeString()),
            u"0a:row 0,1a:0,1b:keep");
}

TEST_F(ColumnStoreTools, FailuresRollBackTheWholePushUnlessTheTransactionIsFake) {
  CreateMySQLTable();
  TOwned<TSERowSet> rs(Rows(3));
  // Without keys poDeleteFirst fails before any statement, inside a transaction that is rolled back.
  Server.ClearRequests();
  EXPECT_EQ(MessageOf([&] { PushRowsetToTable(My.get(), u"t", rs.get(), {}, {poDeleteFirst}); }),
            u"ECritical: if using poDeleteFirst must have keys[]");
  EXPECT_TRUE(Writes().empty());
  // The transaction is opened (0x1116) and rolled back (0x1118) with nothing written in between.
  EXPECT_EQ(Functions(), (std::vector<Int64>{0x1116, 0x1118}));

  // The second batch fails on a duplicate key: the first batch's 250 rows go with the rollback, and
  // stay with a fake transaction.
  TOwned<TSERowSet> big(Rows(300));
  // Row 280 falls in the second batch, rows 250 to 299. With k1 set to 3 it collides with row 3,
  // which the first batch has already inserted.
  big->SetValues(3, 280, Variant(Int64(3)));
  EXPECT_NE(MessageOf([&] { PushRowsetToTable(My.get(), u"t", big.get(), {}, {}); }).find(u"Duplicate entry"),
            UnicodeString::npos);
  // The table must be empty again for the next push as well, whose first batch would otherwise
  // collide with leftover rows.
  EXPECT_EQ(Count(My.get(), u"t"), 0);
  EXPECT_NE(MessageOf([&] { PushRowsetToTable(My.get(), u"t", big.get(), {}, {poFakeTransact}); })
                .find(u"Duplicate entry"),
            UnicodeString::npos);
  EXPECT_EQ(Count(My.get(), u"t"), 250);
}

TEST(ColumnStoreToolsStamps, EveryRowGetsNowInItsFirstTwoColumnsAsChangedCells) {
  TOwned<TSERowSet> rs(Rows(40000));
  // Filling the set may leave change marks, so they are cleared first. Marks found afterwards then
  // come from TouchRowsetTimestamps.
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) rs->GetRowStruct(y)->ResetMarks();
  // The clock is read on both sides of the call, so the stamps can be checked against a range
  // instead of an exact time.
  const TDateTime before = LogNow();
  TouchRowsetTimestamps(rs.get());
  const TDateTime after = LogNow();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const Variant d = rs->GetValues(0, y);
    ASSERT_EQ(d.VarType(), varDate) << y;
    ASSERT_GE(d.AsDouble(), before) << y;
    ASSERT_LE(rs->GetValues(1, y).AsDouble(), after) << y;
    ASSERT_EQ(rs->GetValues(1, y).VarType(), varDouble) << y;
    const PSERow r = rs->GetRowStruct(y);
    // Column 2 must stay unmarked, which shows that only the two stamp columns were touched. An
    // ASSERT ends the test at the first bad row instead of reporting thousands.
    ASSERT_TRUE(r->ChangedFields.GetFlag(0) && r->ChangedFields.GetFlag(1) && !r->ChangedFields.GetFlag(2)) << y;
  }
}

}  // namespace
}  // namespace zp::test
