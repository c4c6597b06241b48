// Column-store cache upkeep and mutations: the night pause, the lease between computers, the batches and
// the verification of the copy, the fire-and-forget mutation and the copy back into MySQL.
#include "data/backend/tarn_ch_cache.h"
#include "data/rowset/sql_literals.h"
#include "foundation/strings/date_calc.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

class TarnCHCacheScripted : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Scripted = true;
    Start();
    Tarn->OnLog = [this](const UnicodeString& s) {
      // Table copies run in parallel and may log at the same time, so the append takes a lock; the
      // fixture's sleep lock serves both lists.
      std::lock_guard<std::mutex> g(SleepLock);
      Logged.push_back(s);
    };
  }
  // A catalogue table of n rows: chdate, dtf, shard, songid (cell (x, y) is y * 100 + x).
  static std::vector<std::pair<UnicodeString, TFieldType>> SongFields() {
    // The key songid is column 3, so generated rows have the keys 3, 103, 203 and so on; the
    // expected keys below depend on this order.
    return {{u"chdate", ftDateTime}, {u"dtf", ftFloat}, {u"shard", ftLargeint}, {u"songid", ftLargeint}};
  }
  std::vector<UnicodeString> Logged;
};

TEST_F(TarnCHCacheScripted, TheMutationPausesBetweenNineInTheEveningAndTwoAtNight) {
  Answer(".*");
  struct TCase {
    int H, M, S;
    bool Waits;
  };
  // The window wraps around midnight: 21:00:01, 00:00:00 and 01:59:59 wait, while 20:59:59 and
  // 02:00:00, just outside it, do not.
  for (const TCase& c : {TCase{21, 0, 1, true}, TCase{20, 59, 59, false}, TCase{2, 0, 0, false},
                         TCase{1, 59, 59, true}, TCase{12, 0, 0, false}, TCase{0, 0, 0, true}}) {
    Sleeps.clear();
    Now = datecalc::EncodeDateTime(2026, 12, 18, c.H, c.M, c.S, 0);
    Tarn->QuickMutate(u"alter table song_n on cluster sar delete where songid=1");
    EXPECT_EQ(Sleeps, c.Waits ? std::vector<Int64>{2000} : std::vector<Int64>{}) << c.H << ":" << c.M;
  }
  EXPECT_EQ(Statements(u"alter table").size(), 6u);
}

TEST_F(TarnCHCacheScripted, AFireAndForgetMutationReportsItsFailureOnlyToTheDebugLog) {
  Fail("^alter table broken", u"Table roke.broken_n doesn't exist");
  TLogCapture failures(u"ClickHouse cache mutate failed; book building unaffected: ");
  EXPECT_NO_THROW(Tarn->QuickMutateFF(u"alter table broken_n on cluster sar delete where name='x'"));
  ASSERT_TRUE(WaitUntil([&] { return failures.Lines().size() == 1; }));
  EXPECT_TRUE(
      failures.Contains(u"Table roke.broken_n doesn't exist -- alter table broken_n on cluster sar delete"));
}

TEST_F(TarnCHCacheScripted, RowsGoInBatchesOfTenThousandOrFiveHundredWhenVerified) {
  Answer("^select \\* from venue$", SongFields(), {}, 25000);
  Answer("^select \\* from song$", SongFields(), {}, 1001);
  Answer("^select \\* from song final where songid in", SongFields(), {}, 1001);
  Answer("^(insert|alter)");
  Now = datecalc::EncodeDateTime(2026, 12, 18, 12, 0, 0, 0);
  // An empty key name leaves the copy unverified, which selects the large batches and needs no
  // wait: 25000 rows go as 10000, 10000 and 5000.
  Tarn->UpdateCHCacheTable(false, u"venue", u"");
  std::vector<size_t> sizes;
  for (const UnicodeString& q : Statements(u"insert into venue values ")) sizes.push_back(RowsIn(q));
  EXPECT_EQ(sizes, (std::vector<size_t>{10000, 10000, 5000}));
  EXPECT_TRUE(Sleeps.empty());
  // Every row carries the update's stamp; rows older than the stamp less 0.0001 day go afterwards.
  const UnicodeString stamp = gvs(Variant(static_cast<double>(Now)));
  // The first generated row has the cells 0, 1, 2, 3; dtf, cell 1, is replaced by the stamp while
  // shard 2 and songid 3 stay.
  EXPECT_NE(Statements(u"insert into venue values (")[0].find(u"," + stamp + u",2,3)"), UnicodeString::npos);
  // 0.0001 day is 8.64 seconds, a margin that keeps rounding of the stamp from putting this run's
  // own rows under the limit.
  EXPECT_EQ(Statements(u"alter table"),
            (std::vector<UnicodeString>{u"alter table venue_n on cluster sar delete where dtf <" +
                                        gvs(Variant(static_cast<double>(Now) - 0.0001))}));
  Server.ClearRequests();
  Tarn->UpdateCHCacheTable(false, u"song", u"songid");
  sizes.clear();
  for (const UnicodeString& q : Statements(u"insert into song values ")) sizes.push_back(RowsIn(q));
  EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 1}));
  // One 8000 ms wait falls to each verified batch; the sleeper just records it, so the test does
  // not spend that time.
  EXPECT_EQ(Sleeps, (std::vector<Int64>{8000, 8000, 8000}));
  const auto checks = Statements(u" final where ");
  ASSERT_EQ(checks.size(), 3u);
  // The third batch holds row 1000 alone, whose key is 1000 * 100 + 3 = 100003.
  EXPECT_EQ(checks[2], u"select * from song final where songid in (100003) order by songid");
  EXPECT_EQ(Statements(u"alter table").size(), 1u);
  EXPECT_TRUE(std::find(Logged.begin(), Logged.end(), u"wrote 1001 song records.") != Logged.end());
}

TEST_F(TarnCHCacheScripted, MissingKeysFailTheTableAndDeleteNothing) {
  Answer("^select \\* from song$", SongFields(), {}, 3);
  // The source has the keys 3, 103 and 203 but the copy answers without 203, as if one row had
  // been lost.
  Answer("^select \\* from song final", {{u"songid", ftLargeint}},
         {{Variant(Int64{3})}, {Variant(Int64{103})}});
  Answer("^(insert|alter)");
  EXPECT_THROW(Tarn->UpdateCHCacheTable(false, u"song", u"songid"), ECritical);
  // Deleting by stamp after a lost row could remove the older version of that row as well, so a
  // failed check must stop before the delete.
  EXPECT_TRUE(Statements(u"alter table").empty());
  size_t lines = 0;
  for (const UnicodeString& l : Logged) lines += l.starts_with(u"EEEEEEEEEEEEEE missing in song - ");
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(std::find(Logged.begin(), Logged.end(), u"EEEEEEEEEEEEEE missing in song - 203") !=
              Logged.end());
}

TEST_F(TarnCHCacheScripted, OptimizingRunsTheThirteenMergesUnderALease) {
  // The lease query gets its column but no row, meaning no other owner; the catch-all must not
  // answer it first.
  Answer("^select owner from locklease", {{u"owner", ftString}});
  Answer(".*");
  Now = datecalc::EncodeDateTime(2026, 12, 18, 12, 0, 0, 0);
  Tarn->OptimizeDatabase();
  const auto merges = Statements(u"optimize table");
  ASSERT_EQ(merges.size(), 13u);
  EXPECT_EQ(merges[0], u"optimize table artist_n on cluster sar final");
  EXPECT_EQ(merges[4], u"optimize table correction_n on cluster sar  final");
  EXPECT_EQ(merges[12], u"optimize table vote_n on cluster sar final");
}

class TarnCHCache : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Start();
  }
};

TEST_F(TarnCHCache, ASecondComputerWithinTheLeaseCopiesNothing) {
  MasterLink.Execute(
      "CREATE TABLE locklease (name VARCHAR(255) PRIMARY KEY, owner VARCHAR(255), expires DOUBLE)");
  // 1.0 / 144 day is ten minutes; the clock then moves five, so the lease still has five to run
  // when the second computer asks.
  ASSERT_TRUE(Tarn->TryGetLockLease(u"CHCacheUpdate", Now + 1.0 / 144));
  // ComputerName reads this field at each call, so one data object can play both computers in
  // turn.
  Computer = u"pc-b";
  Now += 5.0 / 1440;
  std::vector<UnicodeString> logged;
  Tarn->OnLog = [&](const UnicodeString& s) { logged.push_back(s); };
  Server.ClearRequests();
  Tarn->UpdateCHCache();
  EXPECT_EQ(logged, (std::vector<UnicodeString>{
                        u"Could not get CHCacheUpdate Lock, another computer might be already updating"}));
  EXPECT_TRUE(Statements(u"select * from").empty());
  EXPECT_TRUE(Statements(u"insert into book").empty());
}

TEST_F(TarnCHCache, ATableIsCopiedBackIntoMySQLAfterItIsRead) {
  CHLink.Execute("CREATE TABLE venue (venueid BIGINT PRIMARY KEY, name VARCHAR(99), note VARCHAR(99) NULL)");
  MasterLink.Execute(
      "CREATE TABLE venue (venueid BIGINT PRIMARY KEY, name VARCHAR(99), note VARCHAR(99) NULL)");
  // Venue 1 is missing from the column store and venue 2 has another name there, so the copy must
  // both remove and replace.
  MasterLink.Execute("INSERT INTO venue VALUES (1, 'gone', NULL), (2, 'old', NULL)");
  std::string values;
  for (int i = 2; i < 302; ++i)
    values += (i > 2 ? "," : "") + ("(" + std::to_string(i) + ", 'Bar''s " + std::to_string(i) + "', NULL)");
  CHLink.Execute("INSERT INTO venue VALUES " + values);
  Tarn->PushCHToMy(true, u"venue");
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(COUNT(*), '|', MIN(venueid), '|', SUM(note IS NULL)) FROM venue"),
            "300|2|300");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM venue WHERE venueid=2"), "Bar's 2");
  const auto inserts = Statements(u"insert ignore  into venue values ");
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(RowsIn(inserts[0]), 250u);
  // Without the delete, rows already there stay as they are.
  CHLink.Execute("UPDATE venue SET name='new' WHERE venueid=2");
  // INSERT IGNORE skips a row whose primary key exists, so the new name of venue 2 does not
  // arrive.
  Tarn->PushCHToMy(false, u"venue");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM venue WHERE venueid=2"), "Bar's 2");
  // A table the column store cannot read: MySQL keeps its rows.
  EXPECT_THROW(Tarn->PushCHToMy(true, u"nosuch"), Exception);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM venue"), "300");
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// The column store through the stand-in's rewriter: a replacing local table and its distributed front.
TEST_F(TarnCHCache, ARowDeletedInMySQLIsGoneFromTheCopyAfterTheNextUpdate) {
  TDBHolder ch = Tarn->NeedCH_DBH(nrBookBuilding, 0);
  ch->o()->WriteQuery(
      u"create table if not exists song_n on cluster sar (chdate DateTime, dtf Float64, shard UInt64, songid "
      u"Int64, "
      u"name String) ENGINE = ReplacingMergeTree(dtf) ORDER BY songid");
  ch->o()->WriteQuery(
      u"create table if not exists song on cluster sar (chdate DateTime, dtf Float64, shard UInt64, songid "
      u"Int64, "
      u"name String) ENGINE = Distributed('sar', 'roke', 'song_n', shard)");
  MasterLink.Execute(
      "CREATE TABLE song (chdate DATETIME, dtf DOUBLE, shard BIGINT, songid BIGINT PRIMARY KEY, name "
      "VARCHAR(99))");
  MasterLink.Execute(
      "INSERT INTO song VALUES (NOW(), 1, 1, 1, 'One'), (NOW(), 1, 2, 2, 'Two'), (NOW(), 1, 3, 3, 'It''s')");
  Now = 46000.5;
  Tarn->UpdateCHCacheTable(false, u"song", u"songid");
  EXPECT_EQ(Cell(CHLink, "SELECT GROUP_CONCAT(CONCAT(songid, name) ORDER BY songid) FROM song_n"),
            "1One,2Two,3It's");
  MasterLink.Execute("DELETE FROM song WHERE songid=2");
  MasterLink.Execute("UPDATE song SET name='Uno' WHERE songid=1");
  Now += 1.0 / 24;
  // With true the node table is truncated first, so song 2, no longer read from MySQL, is not
  // written again.
  Tarn->UpdateCHCacheTable(true, u"song", u"songid");
  EXPECT_EQ(Cell(CHLink, "SELECT GROUP_CONCAT(CONCAT(songid, name) ORDER BY songid) FROM song_n"),
            "1Uno,3It's");
  // 1/24 day is the hour the clock moved: both rows carry the second stamp in place of the dtf of
  // 1 in MySQL.
  EXPECT_EQ(Cell(CHLink, "SELECT COUNT(*) FROM song_n WHERE ABS(dtf - (46000.5 + 1/24)) < 1e-6"), "2");
  EXPECT_EQ(Statements(u"truncate"), (std::vector<UnicodeString>{u"truncate song_n on cluster sar"}));
}

TEST_F(TarnCHCacheScripted, TheWholeCacheIsCopiedInParallelAndAFailingTableIsReportedAfterTheOthers) {
  Answer("^select owner from locklease", {{u"owner", ftString}});
  // Has to come before the general table rule below, which matches venuebook too.
  Fail("^select \\* from venuebook$", u"Table 'roke2.venuebook' doesn't exist");
  // Two rows keyed by bookid answer both the read of book and its verification; the general rules
  // offer songid as the key.
  Answer("^select \\* from book( final.*)?$",
         {{u"chdate", ftDateTime}, {u"dtf", ftFloat}, {u"shard", ftLargeint}, {u"bookid", ftLargeint}}, {},
         2);
  Answer("^select \\* from song final", SongFields(), {}, 2);
  Answer("^select \\* from \\w+$", SongFields(), {}, 2);
  Answer(".*");
  Now = datecalc::EncodeDateTime(2026, 12, 18, 12, 0, 0, 0);
  const UnicodeString message = MessageOf([&] { Tarn->UpdateCHCache(); });
  EXPECT_NE(message.find(u"venuebook"), UnicodeString::npos) << StringToUTF8(message);
  // The ten other tables were copied and their stale rows removed.
  EXPECT_EQ(Statements(u"insert into ").size() - Statements(u"insert into locklease").size(), 10u);
  EXPECT_EQ(Statements(u"alter table ").size(), 10u);
  EXPECT_TRUE(Statements(u"alter table venuebook_n").empty());
  EXPECT_EQ(Statements(u"insert into locklease").size(), 1u);
}

TEST_F(TarnCHCacheScripted, ADropThatNeverEndsIsReportedAndTheSchemaAndRowsReachTheTarget) {
  Answer("^show tables$", {{u"name", ftString}}, {{Variant(UnicodeString(u"song_n"))}});
  Answer("^show create table song_n$", {{u"statement", ftString}},
         {{Variant(UnicodeString(
             u"CREATE TABLE roke.song_n (`songid` Int64) ENGINE = MergeTree ORDER BY songid"))}});
  Answer("^select \\* from song_n$", {{u"songid", ftLargeint}}, {}, 3);
  Answer(".*");
  // Polls come 2000 ms apart, so a limit of 10000 ms allows the five sleeps expected below.
  Tarn->DropPollLimitMs = 10000;
  // The scripted node keeps reporting its table: the drop gives up at the limit.
  EXPECT_THROW(Tarn->CopyNodeToNode(0, 1), ECritical);
  EXPECT_EQ(Sleeps, std::vector<Int64>(5, 2000));
  EXPECT_EQ(Statements(u"drop table"), (std::vector<UnicodeString>{u"drop table if exists song_n"}));
  // The schema of the source for the whole cluster, pushed statement by statement, then the node tables.
  Server.ClearRequests();
  // The temporary schema holder lives until the end of this full statement, so the list it owns
  // stays valid during the push.
  Tarn->PushDatabaseSchema(1, Tarn->GetDatabaseSchema(0)->o());
  Tarn->CopyTablesFromNodeToNode(0, 1, true);
  EXPECT_EQ(
      Statements(u" on cluster sar"),
      (std::vector<UnicodeString>{u"create database if not exists roke on cluster sar",
                                  u"CREATE TABLE IF NOT EXISTS roke.song_n  on cluster sar (`songid` Int64) "
                                  u"ENGINE = MergeTree ORDER BY songid"}));
  // Here songid is column 0, so the three generated rows hold 0, 100 and 200.
  EXPECT_EQ(Statements(u"song_n values"),
            (std::vector<UnicodeString>{u"insert into song_n values (0),(100),(200)"}));
  EXPECT_EQ(Statements(u"truncate"), (std::vector<UnicodeString>{u"truncate table song_n"}));
}

TEST_F(TarnCHCacheScripted, ANodeRebuildWaitsNineMinutesAfterTheDrop) {
  // An empty table list ends the drop at once, so Sleeps holds the minute waits alone.
  Answer("^show tables$", {{u"name", ftString}});
  Answer(".*");
  Tarn->CopyNodeToNode(0, 1);
  EXPECT_EQ(Sleeps, std::vector<Int64>(9, 60000));
  ASSERT_EQ(Logged.size(), 9u);
  EXPECT_EQ(Logged[0], u"Clickhosue KEEPER requires 8 minute drop delay... waiting... 9 minutes remain");
  EXPECT_EQ(Logged[8], u"Clickhosue KEEPER requires 8 minute drop delay... waiting... 1 minutes remain");
  // The source has no tables, so its schema comes down to the database statement.
  EXPECT_EQ(Statements(u"create"),
            (std::vector<UnicodeString>{u"create database if not exists roke on cluster sar"}));
}

}  // namespace
}  // namespace zp::test
