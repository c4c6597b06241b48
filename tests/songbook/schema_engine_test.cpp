// The schema upgrade engine on MariaDB through the stand-in: a failing step, the run's lease and the
// step tables' order.
#include <gtest/gtest.h>

#include "songbook/schema_steps.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

using SongbookEngine = SongbookFixture;

TEST_F(SongbookEngine, AFailingStepLeavesTheVersionBeforeItAndRunsAgainNextTime) {
  TzpQuandrel* z = Start();
  MasterLink.Execute("create table ver (version bigint)");
  MasterLink.Execute("insert into ver values (108)");
  // Version 110 creates table user, which is there already. It is not the run's first step (109 is): only
  // that one may have run before without its record, and takes what it finds made as done.
  MasterLink.Execute("create table user (x int)");
  {
    TLogCapture log(u"Upgrading database to version ");
    EXPECT_NE(MessageOf([&] { z->UpgradeDB(); }).find(u"already exists"), UnicodeString::npos);
    EXPECT_EQ(Texts(log), std::vector<UnicodeString>(
                              {u"Upgrading database to version 109", u"Upgrading database to version 110"}));
  }
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "109");
  EXPECT_EQ(z->DatabaseVersion, 109);
  MasterLink.Execute("drop table user");
  TLogCapture log(u"Upgrading database to version ");
  // Without the tables of the versions before it, 117 (a venue seed) fails in its turn.
  EXPECT_NE(MessageOf([&] { z->UpgradeDB(); }).find(u"venue"), UnicodeString::npos);
  ASSERT_EQ(log.Lines().size(), 8u);
  EXPECT_EQ(Texts(log).front(), u"Upgrading database to version 110");
  EXPECT_EQ(Texts(log).back(), u"Upgrading database to version 117");
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "116");
}

TEST_F(SongbookEngine, ARunWhileAnotherComputerHoldsTheLeaseChangesNothing) {
  TzpQuandrel* z = Start();
  MasterLink.Execute("create table ver (version bigint)");
  // Two steps before the newest, which make tables of their own: the run can go on.
  MasterLink.Execute("insert into ver values (1045)");
  MasterLink.Execute(
      "create table locklease (name varchar(255) primary key, owner varchar(255), expires double)");
  MasterLink.Execute("insert into locklease values ('UpgradeDB', 'pc-b:1', 46000.6)");
  // What the named upgrades' data fixes read after the numbered steps.
  MasterLink.Execute("create table venue (venueid bigint primary key, name varchar(255))");
  MasterLink.Execute("create table venuebook (venueid bigint, bookid bigint)");
  MasterLink.Execute("create table book (bookid bigint primary key, name varchar(255), hidden int)");
  MasterLink.Execute("create table venuestatus (venueid bigint primary key, bookid bigint, djuserid bigint)");
  TLogCapture log;
  z->UpgradeDB();
  EXPECT_TRUE(
      log.Contains(u"UpgradeDB: another run holds the lease \"UpgradeDB\"; this run changes nothing"));
  EXPECT_FALSE(log.Contains(u"Upgrading database to version"));
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "1045");
  // Once it has expired the run takes it (for two hours) and goes on.
  Now = 46000.7;
  z->UpgradeDB();
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"),
            std::to_string(TzpVospaBase::SchemaNewestVersion));
  EXPECT_EQ(Cell(MasterLink, "select concat(left(owner, 5), ' ', round(expires, 4)) from locklease"),
            "pc-a: 46000.7833");
}

TEST_F(SongbookEngine, StepTablesRecordEveryNumberInOrderAndRefuseAGap) {
  TzpQuandrel* z = Start();
  MasterLink.Execute("create table ver (version bigint)");
  MasterLink.Execute("insert into ver values (33)");
  z->DatabaseVersion = 33;
  z->StepVersion = 34;
  TLogCapture log(u"Upgrading database to version ");
  songbook::RunSchemaSteps(*z, {songbook::Empty(34, 9), songbook::Empty(43)}, nullptr);
  EXPECT_EQ(log.Lines().size(), 10u);
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "43");
  const UnicodeString m = MessageOf([&] {
    songbook::RunSchemaSteps(*z, {songbook::Empty(44), songbook::Empty(46)}, nullptr);
  });
  EXPECT_EQ(m, u"ECritical: schema step table out of order: an entry for version 46 where version 45 comes");
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "44");
}

}  // namespace
}  // namespace zp::test
