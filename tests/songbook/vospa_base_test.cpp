// The song-book service object on MariaDB through the stand-in: leases, connection checks, the
// established test, node drops, the pool, table copies and correction rules.
#include <gtest/gtest.h>

#include "data/rowset/row_set.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/critical_section.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

using SongbookObject = SongbookFixture;

TEST_F(SongbookObject, ALeaseIsHeldByOneThreadOfOneComputerUntilItExpires) {
  TzpQuandrel* z = Start();
  MasterLink.Execute(
      "create table locklease (name varchar(255) primary key, owner varchar(255), expires double)");
  // The fixture's clock stands at 46000.5 here, so this first lease runs to 46000.6. Times are in
  // days, and the test moves Now by hand rather than waiting.
  ASSERT_TRUE(z->TryGetLockLease(u"job", Now + 0.1));
  // Another thread of the same computer is refused; the holder renews.
  bool other = true;
  // The flag starts as true, so the later check fails if the command never ran. The lambda writes
  // to a local variable by reference, so the wait has to end before that variable is read or goes
  // out of scope.
  TAnonymousFunctionCommand* c = InlineProc([&] { other = z->TryGetLockLease(u"job", Now + 0.1); }, true);
  c->WaitFor(-1);
  c->Free();
  EXPECT_FALSE(other);
  EXPECT_TRUE(z->TryGetLockLease(u"job", Now + 0.2));
  // The owner is the computer's name, a colon and the thread's id. It must be built on the test's
  // own thread, because that thread holds the lease.
  const std::string owner = "pc-a:" + std::to_string(static_cast<UInt64>(GetCurrentThreadID()));
  // The renewal replaces the expiry instead of keeping the first one: 46000.5 + 0.2 gives 46000.7,
  // not 46000.6.
  EXPECT_EQ(Cell(MasterLink, "select concat(owner, '/', expires) from locklease"), owner + "/46000.7");
  // Another computer is refused while the lease runs and takes it once it has expired.
  Computer = u"pc-b";
  EXPECT_FALSE(z->TryGetLockLease(u"job", Now + 0.1));
  // 46000.5 + 0.25 is 46000.75, just past the stored expiry of 46000.7. A smaller step than 0.2
  // would leave the lease running and the next attempt refused.
  Now += 0.25;
  EXPECT_TRUE(z->TryGetLockLease(u"job", Now + 0.1));
  // Taking over rewrites the owner. Dropping the five characters of "pc-a:" leaves the thread id,
  // which is the same because only the computer's name changed.
  EXPECT_EQ(Cell(MasterLink, "select owner from locklease"), "pc-b:" + owner.substr(5));
  // Without the table every attempt answers false.
  MasterLink.Execute("drop table locklease");
  EXPECT_FALSE(z->TryGetLockLease(u"job", Now + 0.1));
}

TEST_F(SongbookObject, ConnectionChecksReportEveryNodeAndTheSummary) {
  TzpQuandrel* z = Start();
  MasterLink.Execute("create table artist (artistid bigint)");
  MasterLink.Execute("create table song (songid bigint)");
  MasterLink.Execute("insert into song values (1), (2)");
  std::vector<UnicodeString> lines;
  EXPECT_TRUE(z->VerifyMySQLConnections([&](const UnicodeString& l) { lines.push_back(l); }));
  // Three MySQL tiers, four sar nodes and the logdb node give eight lines, and the summary is the
  // ninth.
  ASSERT_EQ(lines.size(), 9u);
  // The first 49 characters end just before the last letter of the host live.db.
  EXPECT_EQ(lines[0].substr(0, 49), u"OK   MySQL tier 0 sqllive (live replica) @ live.d");
  EXPECT_NE(lines[0].find(u", artists=0, songs=2)"), UnicodeString::npos) << StringToUTF8(lines[0]);
  EXPECT_EQ(lines[1].find(u"OK   MySQL tier 10 musico @ pre.db (SELECT 1=1, version="), 0u)
      << StringToUTF8(lines[1]);
  // Tier 10 is checked for its connection only; the catalogue counts do not appear in its line.
  EXPECT_EQ(lines[1].find(u"artists="), UnicodeString::npos);
  EXPECT_EQ(lines[2].find(u"OK   MySQL tier 20 sqlpre (MASTER) @ pre.db (SELECT 1=1"), 0u);
  for (size_t n = 0; n < 4; ++n)
    EXPECT_EQ(lines[3 + n].find(u"OK   ClickHouse node " + IntToStr(static_cast<Int64>(n)) + u" sar @ n"), 0u)
        << StringToUTF8(lines[3 + n]);
  // The stand-in says what it is, and counts the node's tables.
  EXPECT_NE(lines[3].find(u"version=stand-in column store on MariaDB "), UnicodeString::npos);
  EXPECT_NE(lines[3].find(u", tables=0, read-only replicas=0)"), UnicodeString::npos)
      << StringToUTF8(lines[3]);
  EXPECT_EQ(lines[7].find(u"OK   ClickHouse node 20 logdb @ log.ch"), 0u);
  EXPECT_EQ(lines[8], u"8 node(s) OK, 0 FAILED");

  // One unreachable node and a catalogue that cannot be counted: every check still reports.
  GEnvCHHosts[3] = u"gone.ch";
  MasterLink.Execute("drop table song");
  // The callback appends, so without this the nine lines of the first run would still be in front.
  lines.clear();
  TLogCapture log(u"VerifyMySQLConnections: ");
  EXPECT_FALSE(z->VerifyMySQLConnections([&](const UnicodeString& l) { lines.push_back(l); }));
  ASSERT_EQ(lines.size(), 9u);
  // The connection itself still answers SELECT 1=1. A tier that connects but cannot count its
  // catalogue is reported as FAIL all the same, and the text keeps the two results apart.
  EXPECT_EQ(lines[0].find(u"FAIL MySQL tier 0 sqllive (live replica) @ live.db (SELECT 1=1"), 0u);
  EXPECT_NE(lines[0].find(u") connected, but catalog check failed: "), UnicodeString::npos);
  EXPECT_EQ(lines[6].find(u"FAIL ClickHouse node 3 sar @ gone.ch: "), 0u) << StringToUTF8(lines[6]);
  // Two of the three failures are pinned by their lines, tier 0 and node 3. The third is held only
  // by this count.
  EXPECT_EQ(lines[8], u"5 node(s) OK, 3 FAILED");
  // Every line handed to the callback is logged as well, the summary last.
  EXPECT_EQ(log.Lines().size(), 9u);
  EXPECT_NE(log.Lines().back().find(u": VerifyMySQLConnections: 5 node(s) OK, 3 FAILED"),
            UnicodeString::npos);
}

TEST(SongbookContextHost, TheHostOfAConnectionContext) {
  // The key is matched whole and without regard to case: "ahost" must not be taken for "host". A
  // missing key and an empty value both give an empty string.
  const std::vector<std::pair<UnicodeString, UnicodeString>> cases = {
      {u"simple;db=x;host=a.b;port=1", u"a.b"},
      {u"HOST=Up;db=x", u"Up"},
      {u"simple;db=x;port=3306", u""},
      {u"ahost=x;host=y", u"y"},
      {u"host=", u""},
      {u"", u""}};
  for (const auto& [context, host] : cases) EXPECT_EQ(ContextHost(context), host) << StringToUTF8(context);
}

TEST_F(SongbookObject, TheDatabaseIsEstablishedAboveThreeHundredFiftyThousandFilingsAskedOnce) {
  TzpQuandrel* z = Start();
  MasterLink.Execute("create table filings (x int)");
  // seq_1_to_350000 is a virtual table of MariaDB's Sequence engine, which fills the table in one
  // statement. Exactly 350000 rows must still answer false; the row added next makes 350001.
  MasterLink.Execute("insert into filings select seq from seq_1_to_350000");
  EXPECT_FALSE(z->IsDBEstablished());
  MasterLink.Execute("insert into filings values (0)");
  EXPECT_FALSE(z->IsDBEstablished());  // the object's answer stands
  TOwned<TzpQuandrel> fresh(New<TzpQuandrel>());
  Configure(fresh.get());
  EXPECT_TRUE(fresh->IsDBEstablished());
  // Three questions were put to two objects, and each object counted once. The second question to
  // the first object sent no statement.
  EXPECT_EQ(Statements(u"select count(*) from filings").size(), 2u);
}

TEST(SongbookKeys, ColumnStoreKeysOfAShard) {
  const UnicodeString k = chKeys(0);
  EXPECT_EQ(k.substr(0, 6), u"now(),");
  EXPECT_EQ(k.substr(k.size() - 2), u",0");
}

TEST_F(SongbookObject, DroppingANodesTablesWaitsUntilItHasNone) {
  TzpQuandrel* z = Start();
  z->DropAllTablesOnNode(0);
  // A node with no tables still costs one pause of 2000 ms, but no drop is sent.
  EXPECT_EQ(Sleeps, std::vector<Int64>({2000}));
  EXPECT_TRUE(Statements(u"drop table").empty());
  CHLink.Execute("create table a_n (x int)");
  CHLink.Execute("create view a as select * from a_n");
  Sleeps.clear();
  z->DropAllTablesOnNode(0);
  // information_schema.tables lists views too, so zero means that both a and a_n are gone.
  EXPECT_EQ(Cell(CHLink, "select count(*) from information_schema.tables where table_schema=database()"),
            "0");
  EXPECT_EQ(Sleeps.size(), 1u);
}

TEST_F(SongbookObject, ATableThatStaysIsNamedAfterTenRounds) {
  Scripted = true;
  TzpQuandrel* z = Start();
  standin::TScriptRule show;
  show.Pattern = "^show tables";
  show.Fields = {{u"name", ftString}};
  show.Rows = {{Variant(UnicodeString(u"stuck_n"))}};
  Server.AddRule(show);
  standin::TScriptRule drop;
  // This rule answers the drop without any effect on the listing rule above, so stuck_n is listed
  // again in every round.
  drop.Pattern = "^drop table";
  Server.AddRule(drop);
  const UnicodeString m = MessageOf([&] { z->DropAllTablesOnNode(2); });
  EXPECT_EQ(m, u"ECritical: DropAllTablesOnNode: node 2 still has tables after 10 rounds: stuck_n");
  EXPECT_EQ(Sleeps.size(), 10u);
  EXPECT_EQ(Statements(u"drop table if exists stuck_n").size(), 10u);
  // Only the node's own tables go: never every node's.
  EXPECT_TRUE(Statements(u"on cluster").empty());
}

TEST(SongbookPool, APooledObjectLivesTenMinutes) {
  // The ticker held still; the object's age is set through its creation time.
  THandTicker ticker;
  const Int64 now = GetTicker();
  {
    // The inner blocks matter: the object goes back when its holder leaves scope, and the next
    // NeedZP must come after that.
    IPtr<IHolder<TzpQuandrel>> h = NeedZP();
    EXPECT_EQ(h->o()->CreatedAt, now);
    h->o()->DBEstablishedKnown = true;  // a mark of this object
    // One millisecond under the limit, an age of 599999 ms, so the object is kept for reuse.
    h->o()->CreatedAt = now - (TzpQuandrel::PooledLifeMs - 1);
  }
  {
    IPtr<IHolder<TzpQuandrel>> h = NeedZP();
    EXPECT_TRUE(h->o()->DBEstablishedKnown);              // the same object, back from the pool
    h->o()->CreatedAt = now - TzpQuandrel::PooledLifeMs;  // given back 600000 ms after its creation: freed
  }
  IPtr<IHolder<TzpQuandrel>> h = NeedZP();
  // The mark is gone, so this is a new object. An age equal to the limit already counts as too
  // old.
  EXPECT_FALSE(h->o()->DBEstablishedKnown);
  EXPECT_NE(PushSongsProcessor(), nullptr);
  EXPECT_NE(ProcessRawBookProcessor(), nullptr);
}

TEST_F(SongbookObject, MigrateTableCopiesATierTenTableAndSkipsAMissingOne) {
  TzpQuandrel* z = Start();
  TLogCapture log(u"migrate ");
  z->MigrateTable(u"vote");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[1].find(u": migrate vote: tier 10 has no table vote; nothing copied"),
            UnicodeString::npos);
  // The missing source is noticed before the target is emptied, so a skipped table keeps its rows.
  EXPECT_TRUE(Statements(u"truncate").empty());

  z->NeedCH_DBH(nrBookBuilding, 0)
      ->o()
      ->WriteQuery(
          u"create table vote_n on cluster sar (chdate Date, dtf Float64, shard UInt64, userid Int64, "
          u"vote Int64) ENGINE = ReplacingMergeTree(dtf) ORDER BY (userid)");
  z->NeedCH_DBH(nrBookBuilding, 0)
      ->o()
      ->WriteQuery(
          u"create table vote on cluster sar (chdate Date, dtf Float64, shard UInt64, userid Int64, "
          u"vote Int64) ENGINE = Distributed('sar', 'roke', 'vote_n', shard)");
  // If this row survived, the count below would be 2501 instead of 2500.
  CHLink.Execute("insert into vote_n values ('2020-01-01', 1, 1, 99, 9)");  // emptied first
  // (The day is text here: date cells of a row set come back from the stand-in as day numbers, which
  // MariaDB takes for no DATE column.)
  MusicoLink.Execute(
      "create table vote (chdate varchar(10), dtf double, shard bigint, userid bigint, vote bigint)");
  MusicoLink.Execute("insert into vote select '2024-01-02', seq, 1, seq, seq * 2 from seq_1_to_2500");
  z->MigrateTable(u"vote");
  // The votes are twice 1 to 2500, so their sum is 2500 * 2501 = 6252500. The rows are inserted
  // into vote and read back from vote_n, the table behind it.
  EXPECT_EQ(Cell(CHLink, "select concat(count(*), '/', sum(vote), '/', max(userid)) from vote_n"),
            "2500/6252500/2500");
  // 2500 rows make two full batches and a last one of 500.
  EXPECT_EQ(Statements(u"insert into vote values ").size(), 3u);  // batches of 1000
}

TEST_F(SongbookObject, QualityGradesArePushedToTheColumnStore) {
  TzpQuandrel* z = Start();
  MasterLink.Execute(
      "create table quality (nametyp varchar(8), name varchar(255), quality int, qualityf float, "
      "updated datetime, primary key (nametyp, name))");
  // (No time is given: date cells of a row set come back from the stand-in as day numbers.)
  MasterLink.Execute(
      "insert into quality values ('artist', 'A''s', 3, 0.5, NULL), ('song', 'B', 1, 0.25, NULL)");
  for (
      const char16_t* q :
      {u"create table chquality_n on cluster sar (chdate Date, dtf Float64, shard UInt64, nametyp String, "
       u"name "
       u"String, quality Int32, qualityf Double, updated Datetime) ENGINE = ReplacingMergeTree(dtf) ORDER BY "
       u"(nametyp,name)",
       u"create table chquality on cluster sar (chdate Date, dtf Float64, shard UInt64, nametyp String, name "
       u"String, quality Int32, qualityf Double, updated Datetime) ENGINE = Distributed('sar', 'roke', "
       u"'chquality_n', shard)"})
    z->NeedCH_DBH(nrBookBuilding, 0)->o()->WriteQuery(q);
  z->PullQualityToCH();
  EXPECT_EQ(Cell(CHLink,
                 "select group_concat(concat(nametyp, ':', name, ':', quality, ':', qualityf, ':', "
                 "updated is null) order by name) from chquality_n"),
            "artist:A's:3:0.5:1,song:B:1:0.25:1");
  // Both grades travel in a single insert.
  EXPECT_EQ(Statements(u"insert into chquality values (now(),").size(), 1u);
}

TEST_F(SongbookObject, ACorrectionRuleIsStoredWithItsFlags) {
  FreshInstall = true;
  TzpQuandrel* z = Start();
  // The master's INIT makes the tables no version creates.
  z->NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(u"create table ver (version bigint)");
  z->NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(u"insert into ver values (0)");
  // The surrounding blanks of the rule's input are trimmed, and the 7 is stored as both shard and
  // artistid. With these flags the rule is stored as approved under artist_auto; the next rule,
  // with no flags, keeps the plain name song.
  z->SubmitCorrection(7, u"artist", u"  Old ", u"New", true, false, cfApproved | cfAuto);
  z->SubmitCorrection(0, u"song", u"x", u"", false, true, 0);
  // A rule of no artist stores no artist (NULL, which concat_ws leaves out).
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat_ws(',', shard, tbl, fixin, fixout, approved, artistid, "
                 "leftWild, rightWild, deny, rando between 0 and 1, dtf = 46000.5) order by cid "
                 "separator ';') from correction"),
            "7,artist_auto,Old,New,1,7,1,0,0,1,1;0,song,x,,0,0,1,0,1,1");
  // The two rules must get different ids.
  EXPECT_NE(Cell(MasterLink, "select min(cid) from correction"),
            Cell(MasterLink, "select max(cid) from correction"));
  EXPECT_EQ(MessageOf([&] { z->NeedLivers(); }), u"ENotImplemented: not implemented:db platform");
}

}  // namespace
}  // namespace zp::test
