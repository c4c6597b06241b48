// Table copying, node rebuilds and backups of the back-end data object: node copies and drops on two
// MariaDB databases standing for two column-store nodes, copies between the column store and MySQL, and
// the backup statements on the stand-in's script.
#include "foundation/strings/date_calc.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

// Node copies and drops on real databases: node 1 has a database of its own, reached by Node1Link,
// while CHLink reaches the one that nodes 0, 2 and 3 share. Each test begins with three songs on
// node 0 and an empty song_n on node 1, and looks at both sides afterwards, so a statement sent to
// the wrong node shows.
class TarnCopy : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    SeparateNode1 = true;
    Start();
    Tarn->OnLog = [this](const UnicodeString& s) { Logged.push_back(s); };
    CHLink.Execute("CREATE TABLE song_n (songid BIGINT, name VARCHAR(99))");
    CHLink.Execute("CREATE TABLE song (songid BIGINT, name VARCHAR(99))");
    // A quote and a NULL are among the values because the copy rebuilds each row as SQL text.
    CHLink.Execute("INSERT INTO song_n VALUES (1, 'a'), (2, 'b''c'), (3, NULL)");
    Node1Link.Execute("CREATE TABLE song_n (songid BIGINT, name VARCHAR(99))");
    Node1Link.Execute("CREATE TABLE artist_n (artistid BIGINT)");
  }
  bool WasLogged(UnicodeStringView line) {
    return std::find(Logged.begin(), Logged.end(), line) != Logged.end();
  }
  std::vector<UnicodeString> Logged;
};

// Copies between MySQL and the column store: every node serves one store (the copies take a random node).
class TarnTableCopy : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Start();
    Tarn->OnLog = [this](const UnicodeString& s) { Logged.push_back(s); };
  }
  bool WasLogged(UnicodeStringView line) {
    return std::find(Logged.begin(), Logged.end(), line) != Logged.end();
  }
  std::vector<UnicodeString> Logged;
};

TEST_F(TarnCopy, OnlyNodeTablesAreCopiedBetweenNodes) {
  Tarn->CopyTableFromNodeToNode(0, 1, u"song", false);
  EXPECT_TRUE(WasLogged(u"SKIPPING table song because it is not a node table"));
  // A table name without the _n ending is refused before a statement goes out, so even the source
  // is not read.
  EXPECT_TRUE(Statements().empty());
  Tarn->CopyTableFromNodeToNode(0, 1, u"song_n", false);
  // CONCAT with a NULL gives NULL and GROUP_CONCAT would leave the row out, so the missing name is
  // shown as a dash.
  EXPECT_EQ(Cell(Node1Link,
                 "SELECT GROUP_CONCAT(CONCAT(songid, ':', IFNULL(name, '-')) ORDER BY songid) FROM song_n"),
            "1:a,2:b'c,3:-");
  EXPECT_TRUE(WasLogged(u"copy table song_n from node 0 to 1"));
  EXPECT_TRUE(WasLogged(u"  committed 3 values"));
  // Copied again after a truncate of the target: the target holds the rows once, the source keeps them.
  Tarn->CopyTableFromNodeToNode(0, 1, u"song_n", true);
  EXPECT_EQ(Cell(Node1Link, "SELECT COUNT(*) FROM song_n"), "3");
  EXPECT_EQ(Cell(CHLink, "SELECT COUNT(*) FROM song_n"), "3");
}

TEST_F(TarnCopy, DroppingANodesTablesLeavesTheOtherNodesAlone) {
  Tarn->DropAllTablesOnNode(1);
  EXPECT_EQ(Cell(Node1Link, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE()"),
            "0");
  EXPECT_EQ(Cell(CHLink, "SELECT COUNT(*) FROM song_n"), "3");
  // The drops carry no cluster clause; with one they would be meant for node 0 as well.
  EXPECT_EQ(Statements(u"drop table"),
            (std::vector<UnicodeString>{u"drop table if exists artist_n", u"drop table if exists song_n"}));
  // The schema of node 0 for the cluster: " on cluster sar " before the column list, IF NOT EXISTS added.
  IPtr<IHolder<TStringList>> schema = Tarn->GetDatabaseSchema(0);
  ASSERT_EQ(schema->o()->GetCount(), 2);
  EXPECT_TRUE(
      schema->o()->GetStrings(0).starts_with(u"CREATE TABLE IF NOT EXISTS `song`  on cluster sar (\n"))
      << StringToUTF8(schema->o()->GetStrings(0));
  // Logged with its grave accents doubled.
  UnicodeString doubled;
  // The list keeps single grave accents and the log line has them doubled, so the expected text is
  // built from the list entry.
  for (char16_t c : schema->o()->GetStrings(1)) doubled += c == u'`' ? u"``" : UnicodeString(1, c);
  EXPECT_TRUE(doubled.starts_with(u"CREATE TABLE IF NOT EXISTS ``song_n``"));
  EXPECT_TRUE(WasLogged(doubled));
}

TEST_F(TarnTableCopy, MySQLRowsReachTheColumnStoreWithTheirKeysEveryHundredAndOneRows) {
  MasterLink.Execute("CREATE TABLE book (bookid BIGINT, name VARCHAR(99))");
  // chdate, dtf and shard are not in the MySQL table; the copy has to supply them ahead of the
  // source's columns.
  CHLink.Execute(
      "CREATE TABLE book (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, name VARCHAR(99))");
  std::string values;
  for (int i = 1; i <= 250; ++i)
    values += (i > 1 ? "," : "") + ("(" + std::to_string(i) + ", 'b" + std::to_string(i) + "')");
  MasterLink.Execute("INSERT INTO book VALUES " + values);
  Tarn->CopyTableFromMySQLToCH(u"book");
  std::vector<size_t> sizes;
  for (const UnicodeString& q : Statements(u"insert into book values ")) sizes.push_back(RowsIn(q));
  // The 250 rows split as 101 + 101 + 48; the log lines below name round hundreds and so do not
  // give the batch sizes.
  EXPECT_EQ(sizes, (std::vector<size_t>{101, 101, 48}));
  EXPECT_TRUE(WasLogged(u"  committed 100 values"));
  EXPECT_TRUE(WasLogged(u"  committed 200 values"));
  // A comparison counts as 1 or 0, so each sum of 250 means that the column is right in all rows:
  // shard repeats the key and chdate is filled.
  EXPECT_EQ(Cell(CHLink,
                 "SELECT CONCAT(COUNT(*), '|', SUM(shard = bookid), '|', SUM(chdate IS NOT NULL)) FROM book"),
            "250|250|250");
}

TEST_F(TarnTableCopy, AColumnStoreTableReplacesTheMySQLTableAndAFailedCopyIsReported) {
  std::string values;
  for (int i = 1; i <= 300; ++i) values += (i > 1 ? "," : "") + ("(" + std::to_string(i) + ", 'x')");
  CHLink.Execute("CREATE TABLE venue (venueid BIGINT PRIMARY KEY, name VARCHAR(99))");
  CHLink.Execute("INSERT INTO venue VALUES " + values);
  MasterLink.Execute("CREATE TABLE venue (venueid BIGINT PRIMARY KEY, name VARCHAR(99))");
  // Id 1000 lies above the copied ids 1 to 300, so a maximum of 300 proves that the old row went.
  MasterLink.Execute("INSERT INTO venue VALUES (1000, 'stale')");
  Tarn->CopyTableFromCHToMySQL(u"venue", true);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(COUNT(*), '|', MAX(venueid)) FROM venue"), "300|300");
  EXPECT_TRUE(WasLogged(u"commit 250 venue records."));
  EXPECT_TRUE(WasLogged(u"commit 50 venue records."));
  // A MySQL table that cannot take the rows: the copy fails, it is not passed off as done.
  MasterLink.Execute("DROP TABLE venue");
  MasterLink.Execute("CREATE TABLE venue (venueid BIGINT PRIMARY KEY)");
  EXPECT_THROW(Tarn->CopyTableFromCHToMySQL(u"venue", true), Exception);
}

TEST_F(TarnTableCopy, ABruteForceCopyRunsThroughTheGivenConnection) {
  TDBHolder ch = Tarn->NeedCH_DBH(nrBookBuilding, 0);
  CHLink.Execute("CREATE TABLE feat_old (songid BIGINT, artistid BIGINT)");
  CHLink.Execute("CREATE TABLE feat_new (songid BIGINT, artistid BIGINT)");
  CHLink.Execute("INSERT INTO feat_old VALUES (1, 2), (3, 4)");
  // This row must be gone after the copy, since the last argument true truncates the target first.
  CHLink.Execute("INSERT INTO feat_new VALUES (9, 9)");
  Tarn->CopyTableBruteForce(ch, u"feat_old", u"feat_new", true);
  EXPECT_EQ(Cell(CHLink, "SELECT GROUP_CONCAT(CONCAT(songid, ':', artistid) ORDER BY songid) FROM feat_new"),
            "1:2,3:4");
  EXPECT_EQ(Statements(u"truncate"),
            (std::vector<UnicodeString>{u"truncate table feat_new ON CLUSTER 'sar' "}));
  EXPECT_TRUE(WasLogged(u"copy table feat_old to feat_new"));
  EXPECT_TRUE(WasLogged(u"  committed 2 values"));
}

TEST_F(TarnTableCopy, MigratingFromAnUnconfiguredNodeEmptiesNothing) {
  // The fixture configures hosts 0 to 3, so node 10 is missing; the check must come before a
  // truncate, or the target would be emptied with nothing to fill it.
  EXPECT_EQ(MessageOf([&] { Tarn->MigrateTable(u"song"); }),
            u"ECritical: MigrateTable: no column-store node 10 is configured");
  EXPECT_TRUE(Statements().empty());
}

class TarnBackup : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Scripted = true;
    Start();
    Now = datecalc::EncodeDateTime(2026, 12, 18, 10, 30, 15, 0);
  }
  void Databases(std::vector<const char16_t*> names) {
    std::vector<std::vector<Variant>> rows;
    for (const char16_t* n : names) rows.push_back({Variant(UnicodeString(n))});
    Answer("^show databases$", {{u"name", ftString}}, rows);
    Answer(".*");
  }
};

TEST_F(TarnBackup, OldBackupsAreDroppedAndOneIsMadeAtMostOnceADayUnlessForced) {
  // Ages run from the midnight of the day in the name: at 10:30:15 on the 18th the 11th is 7.44
  // days old and goes, although its time 23:59:59 would make it 6.44; the 12th is 6.44 and stays.
  // Names without a date or with another prefix are not taken for backups.
  Databases({u"roke", u"roke_20261211_235959", u"roke_20261212_000000", u"roke_", u"roke_nightly",
             u"roke_20261218_013000", u"other_20200101"});
  // The backup of 01:30 today makes another one unnecessary, and the empty name says that none was
  // made.
  EXPECT_EQ(Tarn->BackupDatabase(false), u"");
  // Seven days before today (age above 7 from that midnight) goes; six days stays; others are left alone.
  EXPECT_EQ(Statements(u"drop database"),
            (std::vector<UnicodeString>{u"drop database if exists roke_20261211_235959 ON CLUSTER 'sar' "}));
  EXPECT_TRUE(Statements(u"create").empty());
  Server.ClearRequests();
  EXPECT_EQ(Tarn->BackupDatabase(true), u"roke_20261218_103015");
  const auto creates = Statements(u"create");
  // One statement creates the database and 23 its tables.
  ASSERT_EQ(creates.size(), 24u);
  EXPECT_EQ(creates[0], u"create database if not exists roke_20261218_103015 ON CLUSTER 'sar' ");
  EXPECT_EQ(creates[1],
            u"create table if not exists roke_20261218_103015.geoip ENGINE = "
            u"MergeTree(chdate,[startip,endip],2048) AS (select * from roke.geoip)");
  EXPECT_EQ(creates[23],
            u"create table if not exists roke_20261218_103015.marketbook ENGINE = "
            u"MergeTree(chdate,[marketid,bookid],2048) AS (select * from roke.marketbook)");
}

TEST_F(TarnBackup, WithoutARecentBackupOneIsMadeAndTheRestoreIsNotImplemented) {
  Databases({u"roke_20261216_100000"});
  // Two days have passed since the last backup, so one is made before the exception comes.
  EXPECT_EQ(MessageOf([&] { Tarn->BackupTruncateRestore(); }), u"ENotImplemented: not implemented");
  EXPECT_EQ(Statements(u"create").size(), 24u);
  // A failing statement stops the backup: no name is returned for it.
  Server.ClearRules();
  Server.ClearRequests();
  Fail("^create table .*\\.song ", u"Code: 60. Table roke.song doesn't exist");
  Answer("^show databases$", {{u"name", ftString}});
  Answer(".*");
  EXPECT_THROW(Tarn->BackupDatabase(false), Exception);
  // Six of the 23 table statements were sent: none follows the one that failed.
  EXPECT_EQ(Statements(u"create table").size(), 6u);
}

}  // namespace
}  // namespace zp::test
