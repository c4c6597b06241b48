// Column-store cache upkeep and mutations: the night pause, the lease between computers, the batches and
// the verification of the copy, the fire-and-forget mutation and the copy back into MySQL.
#include "data/backend/tarn_ch_cache.h"
#include "data/rowset/sql_literals.h"
#include "foundation/strings/date_calc.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

size_t RowsIn(const UnicodeString& insert) {
  size_t n = 1;
  for (size_t at = insert.find(u"),("); at != UnicodeString::npos; at = insert.find(u"),(", at + 1)) ++n;
  return n;
}

class TarnCHCacheScripted : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Scripted = true;
    Start();
    Tarn->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(SleepLock);
      Logged.push_back(s);
    };
  }
  // A catalogue table of n rows: chdate, dtf, shard, songid (cell (x, y) is y * 100 + x).
  static std::vector<std::pair<UnicodeString, TFieldType>> SongFields() {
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
  EXPECT_TRUE(failures.Contains(u"Table roke.broken_n doesn't exist -- alter table broken_n on cluster sar delete"));
}

TEST_F(TarnCHCacheScripted, RowsGoInBatchesOfTenThousandOrFiveHundredWhenVerified) {
  Answer("^select \\* from venue$", SongFields(), {}, 25000);
  Answer("^select \\* from song$", SongFields(), {}, 1001);
  Answer("^select \\* from song final where songid in", SongFields(), {}, 1001);
  Answer("^(insert|alter)");
  Now = datecalc::EncodeDateTime(2026, 12, 18, 12, 0, 0, 0);
  Tarn->UpdateCHCacheTable(false, u"venue", u"");
  std::vector<size_t> sizes;
  for (const UnicodeString& q : Statements(u"insert into venue values ")) sizes.push_back(RowsIn(q));
  EXPECT_EQ(sizes, (std::vector<size_t>{10000, 10000, 5000}));
  EXPECT_TRUE(Sleeps.empty());
  // Every row carries the update's stamp; rows older than the stamp less 0.0001 day go afterwards.
  const UnicodeString stamp = gvs(Variant(static_cast<double>(Now)));
  EXPECT_NE(Statements(u"insert into venue values (")[0].find(u"," + stamp + u",2,3)"), UnicodeString::npos);
  EXPECT_EQ(Statements(u"alter table"),
            (std::vector<UnicodeString>{u"alter table venue_n on cluster sar delete where dtf <" +
                                        gvs(Variant(static_cast<double>(Now) - 0.0001))}));
  Server.ClearRequests();
  Tarn->UpdateCHCacheTable(false, u"song", u"songid");
  sizes.clear();
  for (const UnicodeString& q : Statements(u"insert into song values ")) sizes.push_back(RowsIn(q));
  EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 1}));
  EXPECT_EQ(Sleeps, (std::vector<Int64>{8000, 8000, 8000}));
  const auto checks = Statements(u" final where ");
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[2], u"select * from song final where songid in (100003) order by songid");
  EXPECT_EQ(Statements(u"alter table").size(), 1u);
  EXPECT_TRUE(std::find(Logged.begin(), Logged.end(), u"wrote 1001 song records.") != Logged.end());
}

TEST_F(TarnCHCacheScripted, MissingKeysFailTheTableAndDeleteNothing) {
  Answer("^select \\* from song$", SongFields(), {}, 3);
  Answer("^select \\* from song final", {{u"songid", ftLargeint}}, {{Variant(Int64{3})}, {Variant(Int64{103})}});
  Answer("^(insert|alter)");
  EXPECT_THROW(Tarn->UpdateCHCacheTable(false, u"song", u"songid"), ECritical);
  EXPECT_TRUE(Statements(u"alter table").empty());
  size_t lines = 0;
  for (const UnicodeString& l : Logged) lines += l.starts_with(u"EEEEEEEEEEEEEE missing in song - ");
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(std::find(Logged.begin(), Logged.end(), u"EEEEEEEEEEEEEE missing in song - 203") != Logged.end());
}

TEST_F(TarnCHCacheScripted, OptimizingRunsTheThirteenMergesUnderALease) {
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
  MasterLink.Execute("CREATE TABLE locklease (name VARCHAR(255) PRIMARY KEY, owner VARCHAR(255), expires DOUBLE)");
  ASSERT_TRUE(Tarn->TryGetLockLease(u"CHCacheUpdate", Now + 1.0 / 144));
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
  MasterLink.Execute("CREATE TABLE venue (venueid BIGINT PRIMARY KEY, name VARCHAR(99), note VARCHAR(99) NULL)");
  MasterLink.Execute("INSERT INTO venue VALUES (1, 'gone', NULL), (2, 'old', NULL)");
  std::string values;
  for (int i = 2; i < 302; ++i) values += (i > 2 ? "," : "") + ("(" + std::to_string(i) + ", 'Bar''s " + std::to_string(i) + "', NULL)");
  CHLink.Execute("INSERT INTO venue VALUES " + values);
  Tarn->PushCHToMy(true, u"venue");
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(COUNT(*), '|', MIN(venueid), '|', SUM(note IS NULL)) FROM venue"), "300|2|300");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM venue WHERE venueid=2"), "Bar's 2");
  const auto inserts = Statements(u"insert ignore  into venue values ");
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(RowsIn(inserts[0]), 250u);
  // Without the delete, rows already there stay as they are.
  CHLink.Execute("UPDATE venue SET name='new' WHERE venueid=2");
  Tarn->PushCHToMy(false, u"venue");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM venue WHERE venueid=2"), "Bar's 2");
  // A table the column store cannot read: MySQL keeps its rows.
  EXPECT_THROW(Tarn->PushCHToMy(true, u"nosuch"), Exception);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM venue"), "300");
}

}  // namespace
}  // namespace zp::test
