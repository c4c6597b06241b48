// The middleware database connection end to end on real MariaDB: the stand-in's MariaDB engine behind a
// KVNX port, a private MariaDB server behind it. Field types and values, hostile literals, write-behind
// batches and their failures, transactions and id sequences, on both transports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "net/rpc/packet_helpers.h"
#include "sql_mariadb_engine.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TKVNXStandIn;

class MariaDBEngine : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("engine");
    Server.Streaming = GetParam();
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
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
    db->SetContext(u"Provider=MySQL;db=" + UTF8ToString(Database) + u";user=app;pass=unused;");
    return db;
  }

  std::string Database;
  TKVNXStandIn Server;
  TOwned<Tkvnxdb> Db;
};

INSTANTIATE_TEST_SUITE_P(Transports, MariaDBEngine, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(MariaDBEngine, ReadsCarryTheProgramsFieldTypesAndValues) {
  Db->WriteQuery(
      u"create table v (i int, b bigint, s smallint, d double, m decimal(8,2), t datetime, dt date, "
      u"c varchar(20), x blob, n int null)");
  Db->WriteQuery(
      u"insert into v values (-7, 9000000000, 3, 2.5, 12.25, '2024-01-16 10:30:15', "
      u"'1899-12-30', 'Grüße 🎤', x'00ff41', null)");
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select * from v"));
  ASSERT_EQ(rs->GetRowCount(), 1);
  const std::vector<TFieldType> types = {ftInteger,  ftLargeint, ftSmallint, ftFloat, ftFloat,
                                         ftDateTime, ftDate,     ftString,   ftBlob,  ftInteger};
  ASSERT_EQ(rs->GetFieldCount(), static_cast<NativeInt>(types.size()));
  for (size_t x = 0; x < types.size(); ++x)
    EXPECT_EQ(rs->GetFieldDef(static_cast<NativeInt>(x))->FieldType, types[x]) << x;
  EXPECT_EQ(rs->GetValues(0, 0).AsInt64(), -7);
  EXPECT_EQ(rs->GetValues(1, 0).AsInt64(), 9000000000);
  EXPECT_EQ(rs->GetValues(3, 0).AsDouble(), 2.5);
  EXPECT_EQ(rs->GetValues(4, 0).AsDouble(), 12.25);
  // 2024-01-16 is day 45307 after 1899-12-30.
  EXPECT_NEAR(rs->GetValues(5, 0).AsDouble(), 45307 + (10 * 3600 + 30 * 60 + 15) / 86400.0, 1e-9);
  EXPECT_EQ(rs->GetValues(6, 0).AsDouble(), 0.0);
  EXPECT_EQ(rs->GetValues(7, 0).AsString(), u"Grüße 🎤");
  TBytes bytes;
  ASSERT_TRUE(packet_conv::VariantToBytes(rs->GetValues(8, 0), bytes));
  EXPECT_EQ(bytes, (TBytes{0x00, 0xff, 0x41}));
  EXPECT_TRUE(rs->GetValues(9, 0).IsNull());
}

// A date-time keeps its milliseconds whatever fraction digits the column prints (one to six).
TEST_P(MariaDBEngine, DateTimesKeepTheirMillisecondsAtEveryPrecision) {
  Db->WriteQuery(u"create table f (a datetime(1), b datetime(2), c datetime(3), d datetime(6), t time(2))");
  Db->WriteQuery(
      u"insert into f values ('2024-01-16 10:30:15.5', '2024-01-16 10:30:15.25', '2024-01-16 10:30:15.125', "
      u"'2024-01-16 10:30:15.123456', '06:00:00.75')");
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select * from f"));
  ASSERT_EQ(rs->GetRowCount(), 1);
  const double at = 45307 + (10 * 3600 + 30 * 60 + 15) / 86400.0;
  const double ms[] = {500, 250, 125, 123};
  for (int x = 0; x < 4; ++x)
    EXPECT_NEAR(rs->GetValues(x, 0).AsDouble(), at + ms[x] / 86400000.0, 1e-10) << x;
  EXPECT_NEAR(rs->GetValues(4, 0).AsDouble(), 0.25 + 750 / 86400000.0, 1e-12);
}

// Every value reaches the statement through the literal routine and reads back equal.
TEST_P(MariaDBEngine, HostileTextThroughTheLiteralRoutineReadsBackEqual) {
  Db->WriteQuery(u"create table h (id int primary key, v longtext)");
  // The literal routine writes CR LF as a line feed and trims the ends of a text; everything else is
  // stored as it stands.
  const std::vector<std::pair<UnicodeString, UnicodeString>> values = {
      {u"it's", u"it's"},
      {u"back\\slash", u"back\\slash"},
      {u"\\\"", u"\\\""},
      {u"line\r\nbreak", u"line\nbreak"},
      {UnicodeString(u"nul\0in", 6), UnicodeString(u"nul\0in", 6)},
      {u"ctl\x0001mid", u"ctl\x0001mid"},
      {u"1 or 1=1", u"1 or 1=1"},
      {u"x --execute-- y", u"x --execute-- y"},
      {u"$#$pass$#$", u"$#$pass$#$"},
      {u"'; drop table h; --", u"'; drop table h; --"}};
  for (size_t i = 0; i < values.size(); ++i)
    Db->WriteQuery(u"insert into h values (" + IntToStr(static_cast<Int64>(i)) + u", " +
                   gvs(Variant(values[i].first)) + u")");
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select v from h order by id"));
  ASSERT_EQ(rs->GetRowCount(), static_cast<Int64>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(rs->GetValues(0, static_cast<Int64>(i)).AsString(), values[i].second) << i;
}

// A read larger than one packet arrives whole and in order; a failing read raises MariaDB's message and
// the connection serves the next read.
TEST_P(MariaDBEngine, LargeReadsArriveWholeAndFailedReadsLeaveTheConnectionUsable) {
  Db->WriteQuery(u"create table r (id int primary key, v varchar(40))");
  Db->WriteQuery(u"insert into r select seq, concat('row ', seq) from seq_1_to_20000");
  TOwned<TSERowSet> rs(Db->ReadQuery(u"select id, v from r order by id"));
  rs->WaitForProgressiveFinish();
  ASSERT_EQ(rs->GetRowCount(), 20000);
  for (Int64 y : {Int64(0), Int64(1), Int64(9999), Int64(19999)}) {
    EXPECT_EQ(rs->GetValues(0, y).AsInt64(), y + 1);
    EXPECT_EQ(rs->GetValues(1, y).AsString(), u"row " + IntToStr(y + 1));
  }
  const UnicodeString m = MessageOf([&] { TOwned<TSERowSet> bad(Db->ReadQuery(u"select nope from r")); });
  EXPECT_NE(m.find(u"Unknown column"), UnicodeString::npos) << StringToUTF8(m);
  EXPECT_EQ(Db->FunctionQuery(u"select count(*) from r", Int64(-1)), 20000);
}

TEST_P(MariaDBEngine, WriteBehindBatchesRunInOrderAndTheirFailureSurfacesOnce) {
  Db->WriteQuery(u"create table w (id int primary key, v varchar(40))");
  Db->WriteBehind(u"insert into w values (1, 'a --execute-- b')--execute--insert into w values (2, 'c')",
                  true);
  EXPECT_EQ(Db->FunctionQuery(u"select count(*) from w", Int64(-1)), 2);
  EXPECT_EQ(Db->FunctionQuery(u"select v from w where id=1", UnicodeString()), u"a --execute-- b");
  Db->WriteBehind(u"insert into w values (1, 'duplicate')", true);
  const UnicodeString m = MessageOf([&] { Db->FunctionQuery(u"select count(*) from w", Int64(-1)); });
  EXPECT_NE(m.find(u"Duplicate entry"), UnicodeString::npos) << StringToUTF8(m);
  ASSERT_FALSE(Server.ProcedureFailures().empty());
  // Reported once; the next connection of the pool works.
  TOwned<Tkvnxdb> next(NewDb());
  EXPECT_EQ(next->FunctionQuery(u"select count(*) from w", Int64(-1)), 2);
}

TEST_P(MariaDBEngine, TransactionsCommitOrRollBack) {
  Db->WriteQuery(u"create table tx (id int primary key) engine=InnoDB");
  Db->Transact([&] { Db->WriteQuery(u"insert into tx values (1)"); });
  EXPECT_THROW(Db->Transact([&] {
    Db->WriteQuery(u"insert into tx values (2)");
    throw ECritical(u"caller failed");
  }),
               ECritical);
  EXPECT_EQ(Db->FunctionQuery(u"select group_concat(id) from tx", UnicodeString()), u"1");
}

TEST_P(MariaDBEngine, IdBlocksOfTwoConnectionsNeverOverlap) {
  TOwned<Tkvnxdb> other(NewDb());
  const Int64 a = Db->GetNextID(u"songid", 1000);
  const Int64 b = other->GetNextID(u"songid", 1000);
  const Int64 c = Db->GetNextID(u"songid", 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1001);
  EXPECT_EQ(c, 2001);
  EXPECT_TRUE(Db->SetNextID(u"test", 500));
  // SetNextID is not answered: the same session's next request runs after it, another session's may not.
  EXPECT_EQ(Db->GetNextID(u"test", 1), 500);
  EXPECT_EQ(other->GetNextID(u"test", 1), 501);
}

// After a session's first reservation of a name, the next ones are one UPDATE each (no CREATE TABLE and
// no INSERT per id, as the server's own statement counters on the sequence link show); a row or table
// removed meanwhile is set up anew and the ids start again from 1.
TEST(MariaDBEngineIds, AReservationAfterTheFirstIsOneStatement) {
  auto& server = TMariaDBInstance::Shared();
  const std::string db = server.CreateDatabase("engine_ids");
  standin::TMariaDBSession session({server.Socket(), server.User(), server.Password(), {}},
                                   u"Provider=MySQL;db=" + UTF8ToString(db) + u";user=app;pass=unused;");
  const auto counter = [&](const char16_t* name) {
    TOwned<TSERowSet> rs(session.Read(-1, u"show session status like '" + UnicodeString(name) + u"'"));
    return rs->GetValues(1, 0).AsInt64();
  };
  EXPECT_EQ(session.NextIDs(u"songid", 10), 1);
  const Int64 creates = counter(u"Com_create_table"), inserts = counter(u"Com_insert"),
              updates = counter(u"Com_update"), selects = counter(u"Com_select"),
              prepares = counter(u"Com_stmt_prepare"), executes = counter(u"Com_stmt_execute");
  for (Int64 i = 0; i < 5; ++i) EXPECT_EQ(session.NextIDs(u"songid", 1), 11 + i);
  EXPECT_EQ(counter(u"Com_create_table") - creates, 0);
  EXPECT_EQ(counter(u"Com_insert") - inserts, 0);
  EXPECT_EQ(counter(u"Com_update") - updates, 5);
  // The id comes with the UPDATE's own answer (no SELECT of it), from the statement prepared once.
  EXPECT_EQ(counter(u"Com_select") - selects, 0);
  EXPECT_EQ(counter(u"Com_stmt_prepare") - prepares, 0);
  EXPECT_EQ(counter(u"Com_stmt_execute") - executes, 5);

  standin::TMariaDBLink other;
  server.Connect(other, db);
  other.Execute("DELETE FROM kvnx_sequence");
  EXPECT_EQ(session.NextIDs(u"songid", 1), 1);
  EXPECT_EQ(session.NextIDs(u"songid", 1), 2);
  other.Execute("DROP TABLE kvnx_sequence");
  EXPECT_EQ(session.NextIDs(u"songid", 1), 1);
  EXPECT_EQ(session.NextIDs(u"other", 3), 1);
  // A table made anew by someone else (another shape, the row already there) under the statement the
  // sequence link has prepared: the reservation reads the new table.
  other.Execute("DROP TABLE kvnx_sequence");
  other.Execute(
      "CREATE TABLE kvnx_sequence (note INT NULL, name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL)");
  other.Execute("INSERT INTO kvnx_sequence (name, next) VALUES ('songid', 700)");
  EXPECT_EQ(session.NextIDs(u"songid", 2), 700);
  EXPECT_EQ(session.NextIDs(u"songid", 1), 702);
}

TEST(MariaDBEngineText, BatchesSplitOutsideLiteralsOnly) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a--execute--b", {"a", "b"}},
      {"x='--execute--'--execute--y", {"x='--execute--'", "y"}},
      {"x='it''s --execute--'--execute--", {"x='it''s --execute--'"}},
      {"x='\\' --execute--'", {"x='\\' --execute--'"}},
      {"--execute--  --execute--", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(standin::SplitBatch(in), out) << in;
  EXPECT_EQ(standin::DatabaseOfContext(u"Provider=MySQL; DB=t0_roke2 ;pass=x"), "t0_roke2");
}

// MariaDB has no any_value: the MySQL sessions read it as min, in any letter case, and nowhere else.
TEST(MariaDBEngineText, AnyValueReadsAsMinOutsideQuotesAndLongerNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select any_value(b.name) as book from b", "select min(b.name) as book from b"},
      {"select ANY_VALUE(x),Any_Value (y),any_value(z) from t", "select min(x),Any_Value (y),min(z) from t"},
      {"select 'any_value(' as t, \"any_value(x)\", `any_value(`",
       "select 'any_value(' as t, \"any_value(x)\", `any_value(`"},
      {"select 'it''s any_value(' , any_value(a)", "select 'it''s any_value(' , min(a)"},
      {"select 'a\\' any_value(', any_value(a)", "select 'a\\' any_value(', min(a)"},
      {"select my_any_value(a), many_value(b), x.any_value(c)",
       "select my_any_value(a), many_value(b), x.any_value(c)"},
      {"select 1 -- any_value(a)\n, any_value(b) /* any_value(c) */",
       "select 1 -- any_value(a)\n, min(b) /* any_value(c) */"},
      {"select count(*) from t", "select count(*) from t"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(standin::MySQLForMariaDB(in), out) << in;
}

// The cell readers parse the usual forms in place; every text, usual or not, gives what the C library's
// routines give (integers saturate past 64 bits, reals round alike).
TEST(MariaDBEngineText, CellsReadAsTheCLibraryReadsThem) {
  for (const std::string s :
       {"0", "-7", "123456789012345678", "-999999999999999999", "9223372036854775807", "-9223372036854775808",
        "18446744073709551615", "99999999999999999999", "-", "", "12.5", "+4"})
    EXPECT_EQ(standin::CellInteger(s), std::strtoll(s.c_str(), nullptr, 10)) << s;
  for (const std::string s : {"0.1", "-2.5", "33333.333333333336", "1e-300", "2.2250738585072014e-308",
                              "1e309", "12.25", "-0", "+1.5", "nan"}) {
    const double want = std::strtod(s.c_str(), nullptr);
    const double got = standin::CellReal(s);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << s;
    else
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s << " " << got << " " << want;
  }
  // 2024-01-16 is day 45307; the zero date is day 0; a time is a part of a day.
  EXPECT_NEAR(standin::CellDayNumber("2024-01-16 10:30:15.250", ftDateTime),
              45307 + (10 * 3600 + 30 * 60 + 15.25) / 86400.0, 1e-9);
  EXPECT_EQ(standin::CellDayNumber("0000-00-00", ftDate), 0.0);
  EXPECT_NEAR(standin::CellDayNumber("06:00:00", ftTime), 0.25, 1e-12);
  // The printed forms, read by position, and texts off those forms, read by the tolerant reader, agree;
  // a fraction counts in milliseconds whatever its digits.
  const double jan16 = 45307, tenThirty = (10 * 3600 + 30 * 60 + 15) / 86400.0, ms = 1 / 86400000.0;
  const struct {
    const char* Text;
    TFieldType Type;
    double Want;
  } days[] = {{"2024-01-16", ftDate, jan16},
              {"2024-01-16 00:00:00", ftDateTime, jan16},
              {"2024-01-16 10:30:15", ftDateTime, jan16 + tenThirty},
              {"2024-01-16 10:30:15.5", ftDateTime, jan16 + tenThirty + 500 * ms},
              {"2024-01-16 10:30:15.25", ftDateTime, jan16 + tenThirty + 250 * ms},
              {"2024-01-16 10:30:15.123456", ftDateTime, jan16 + tenThirty + 123 * ms},
              {"2024-02-29 23:59:59", ftDateTime, jan16 + 44 + 86399 / 86400.0},
              {"0000-00-00 00:00:00", ftDateTime, 0},
              {"06:00:00.75", ftTime, 0.25 + 750 * ms},
              {"2024-01-16T10:30:15", ftDateTime, jan16 + tenThirty},
              {"2024-01-16 10:30:15.", ftDateTime, jan16 + tenThirty},
              {"2024-01-16 10:30:15.5x", ftDateTime, jan16 + tenThirty + 500 * ms}};
  for (const auto& d : days) EXPECT_NEAR(standin::CellDayNumber(d.Text, d.Type), d.Want, 1e-10) << d.Text;
  UnicodeString text = u"a longer text before";
  for (const std::string s : {"plain", "", "Grüße 🎤", "x"}) {
    AssignUTF8(text, s);
    EXPECT_EQ(text, UTF8ToString(s)) << s;
  }
}

}  // namespace
}  // namespace zp::test
