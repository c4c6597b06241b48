// The stand-in's column-store rewriter: each statement shape as text (input -> MariaDB statements),
// the shapes it refuses, and the rewritten statements run for real on MariaDB through the stand-in for
// a "cluster=sar" context.
#include "colstore_rewriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TColumnStoreRewriter;
using standin::TColumnStoreTable;

// The tables the text cases know: a replacing table song_n(chdate, dtf, shard, id, name) keyed by id,
// its front view song, and a plain table log_n.
TColumnStoreTable FakeTable(const std::string& name) {
  TColumnStoreTable t;
  if (name == "song_n" || name == "song") {
    t.Kind = name == "song" ? TColumnStoreTable::ctView : TColumnStoreTable::ctTable;
    t.Base = "song_n";
    t.Columns = {"chdate", "dtf", "shard", "id", "name"};
    t.Keys = {"id"};
    t.Replacing = true;
    t.Version = "dtf";
  } else if (name == "log_n") {
    t.Kind = TColumnStoreTable::ctTable;
    t.Base = name;
    t.Columns = {"a"};
  }
  return t;
}

TEST(ColumnStoreRewriter, EveryShapeAsText) {
  const TColumnStoreRewriter rw(FakeTable);
  const std::string upsert =
      " ON DUPLICATE KEY UPDATE `chdate`=IF(VALUES(`dtf`)>=`dtf`,VALUES(`chdate`),`chdate`),"
      "`shard`=IF(VALUES(`dtf`)>=`dtf`,VALUES(`shard`),`shard`),`name`=IF(VALUES(`dtf`)>=`dtf`,VALUES(`name`)"
      ","
      "`name`),`dtf`=IF(VALUES(`dtf`)>=`dtf`,VALUES(`dtf`),`dtf`)";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // The replicated local table as the tools build it.
      {"create table if not exists artist_n on cluster sar(chdate Date, dtf Float64, shard UInt64, a Int64, "
       "n String) ENGINE = ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/artist_123_n',"
       "'{replica}',dtf) ORDER BY (a, n) SETTINGS index_granularity = 8192",
       {"CREATE TABLE IF NOT EXISTS `artist_n` (`chdate` DATE, `dtf` DOUBLE, `shard` BIGINT UNSIGNED, "
        "`a` BIGINT NOT NULL, `n` VARCHAR(255) NOT NULL, PRIMARY KEY (`a`, `n`)) ENGINE=InnoDB DEFAULT "
        "CHARSET=utf8mb4 COMMENT='ReplacingMergeTree(dtf)'"}},
      // Caller-given engines: a replacing merge tree with one key, types, a skip index, defaults, codecs.
      {"CREATE TABLE t_n ON CLUSTER 'sar' (id UInt64, ok Bool, tags Array(String), p Nullable(Float32) "
       "CODEC(ZSTD), d DateTime DEFAULT now(), INDEX ix tags TYPE bloom_filter GRANULARITY 1) "
       "ENGINE = ReplacingMergeTree(dtf) PARTITION BY toYYYYMM(d) ORDER BY id",
       {"CREATE TABLE `t_n` (`id` BIGINT UNSIGNED NOT NULL, `ok` TINYINT, `tags` LONGTEXT, `p` FLOAT NULL, "
        "`d` DATETIME DEFAULT (now()), PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
        "COMMENT='ReplacingMergeTree(dtf)'"}},
      // A plain merge tree keeps duplicates: no key.
      {"create table log_n (a String) ENGINE = MergeTree() ORDER BY a",
       {"CREATE TABLE `log_n` (`a` LONGTEXT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"}},
      // The distributed front over the local table.
      {"create table if not exists artist on cluster sar(a Int64) ENGINE = Distributed('sar', 'roke', "
       "'artist_n', shard)",
       {"CREATE VIEW IF NOT EXISTS `artist` AS SELECT * FROM `artist_n`"}},
      {"create table artist (a Int64) ENGINE = Distributed(sar, roke, artist_n, rand())",
       {"CREATE OR REPLACE VIEW `artist` AS SELECT * FROM `artist_n`"}},
      // An old-style merge-tree copy.
      {"CREATE TABLE IF NOT EXISTS bk.song ENGINE = MergeTree(chdate,[k1,k2],2048) AS (SELECT * FROM "
       "roke.song FINAL)",
       {"CREATE TABLE IF NOT EXISTS `bk`.`song` AS SELECT * FROM roke.song"}},
      // Inserts: an upsert keeping the newest version, through the view onto its table; plain otherwise.
      {"insert into song_n values (now(),45000.5,7,7,'it''s')",
       {"INSERT INTO `song_n` values (now(),45000.5,7,7,'it''s')" + upsert}},
      {"insert into song values (now(),1,7,7,'x'),(now(),2,8,8,'y')",
       {"INSERT INTO `song_n` values (now(),1,7,7,'x'),(now(),2,8,8,'y')" + upsert}},
      {"insert into song_n (id, name) values (1,'a')",
       {"INSERT INTO `song_n` (`id`, `name`) values (1,'a') ON DUPLICATE KEY UPDATE `name`=VALUES(`name`)"}},
      {"insert into song_n select * from other FINAL where x=1",
       {"INSERT INTO `song_n` select * from other where x=1" + upsert}},
      {"insert into log_n values ('a')", {"INSERT INTO `log_n` values ('a')"}},
      // Mutations, also as the live row sets write them (two blanks after the cluster).
      {"alter table song_n on cluster sar  delete where id in (1,2)",
       {"DELETE FROM `song_n` WHERE id in (1,2)"}},
      {"ALTER TABLE song_n ON CLUSTER sar UPDATE name='a,b',dtf=2 WHERE id=3 SETTINGS mutations_sync = 2",
       {"UPDATE `song_n` SET name='a,b',dtf=2 WHERE id=3"}},
      {"alter table song_n on cluster sar add column if not exists r Decimal(10,2) DEFAULT 0 after name",
       {"ALTER TABLE `song_n` ADD COLUMN IF NOT EXISTS `r` DECIMAL(10,2) DEFAULT (0) after name"}},
      {"alter table song_n drop column if exists r", {"ALTER TABLE `song_n` drop column if exists r"}},
      // Reads drop FINAL and SETTINGS, never inside a literal.
      {"select * from song FINAL where name='FINAL on cluster sar' order by id SETTINGS max_threads=1",
       {"select * from song where name='FINAL on cluster sar' order by id"}},
      {"SHOW TABLES", {"SHOW TABLES"}},
      {"set names utf8mb4", {"set names utf8mb4"}},
      // Merges and system statements have nothing to do.
      {"OPTIMIZE TABLE song_n ON CLUSTER sar FINAL", {}},
      {"SYSTEM FLUSH DISTRIBUTED song", {}},
      {"TRUNCATE TABLE song_n ON CLUSTER sar", {"TRUNCATE TABLE `song_n`"}},
      {"truncate song_n", {"TRUNCATE TABLE `song_n`"}},
      {"truncate table if exists nothing_n on cluster sar", {}},
      {"drop table if exists song on cluster sar SYNC", {"DROP VIEW IF EXISTS `song`"}},
      {"drop table song_n on cluster sar", {"DROP TABLE `song_n`"}},
      {"create database if not exists bk on cluster sar",
       {"CREATE DATABASE IF NOT EXISTS `bk` CHARACTER SET utf8mb4"}},
      {"drop database if exists bk on cluster sar", {"DROP DATABASE IF EXISTS `bk`"}},
      {"rename table a_n to b_n on cluster sar", {"rename table a_n to b_n"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rw.Rewrite(in), out) << in;
}

TEST(ColumnStoreRewriter, RefusesWhatItCannotRewriteWithTheShapeNamed) {
  const TColumnStoreRewriter rw(FakeTable);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"insert  ignore into song_n values (1)", "insert ignore"},
      {"create table s_n (a UInt64) ENGINE = SummingMergeTree() ORDER BY a", "engine SUMMINGMERGETREE"},
      {"create table s_n (a Map(String, UInt8)) ENGINE = MergeTree() ORDER BY tuple()", "column type"},
      {"create table s_n (a UInt64) ENGINE = ReplacingMergeTree(dtf) ORDER BY (intHash32(a))",
       "ORDER BY expression"},
      {"create table s_n (a Date) ENGINE = MergeTree ORDER BY a TTL a + INTERVAL 1 DAY", "table clause TTL"},
      {"create table s_n (a UInt64 MATERIALIZED 1) ENGINE = MergeTree ORDER BY a",
       "column clause MATERIALIZED"},
      {"create materialized view v to t as select 1", "CREATE MATERIALIZED"},
      {"alter table song_n modify column name String", "ALTER action MODIFY"},
      {"alter table song_n delete where id=1, update name='x' where id=2", "several ALTER actions"},
      {"insert into song_n format CSV", "INSERT form"},
      {"select 1; drop table song_n", "several statements"},
      {"select 'open", "unterminated quote"},
      {"grant all on *.* to x", "statement GRANT"},
  };
  for (const auto& [in, why] : cases) {
    const std::string& statement = in;
    const UnicodeString m = MessageOf([&] { rw.Rewrite(statement); });
    EXPECT_NE(m.find(u"column-store statement not supported by the stand-in ("), UnicodeString::npos)
        << in << ": " << StringToUTF8(m);
    EXPECT_NE(m.find(UTF8ToString(why)), UnicodeString::npos) << in << ": " << StringToUTF8(m);
  }
}

// The rewritten statements on MariaDB, sent by the program's connection to a "cluster=sar" context.
class ColumnStoreOnMariaDB : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("colstore");
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    Db.reset(New<Tkvnxdb>());
    Db->SetMWHost(u"127.0.0.1");
    Db->SetMWEndpoint(IntToStr(Server.Port()));
    Db->SetContext(u"Provider=MySQL;cluster=sar;db=" + UTF8ToString(Database) + u";user=app;pass=unused;");
  }
  void TearDown() override {
    Db.reset();
    Server.Stop();
  }
  UnicodeString Names() {
    return Db->FunctionQuery(u"select group_concat(concat(id,':',name) order by id) from song FINAL",
                             UnicodeString());
  }

  std::string Database;
  standin::TKVNXStandIn Server;
  TOwned<Tkvnxdb> Db;
};

TEST_F(ColumnStoreOnMariaDB, ReplicatedTableAndFrontKeepTheNewestVersionOfEachRow) {
  Db->WriteQuery(
      u"create table if not exists song_n on cluster sar(chdate Date, dtf Float64, shard UInt64, id Int64, "
      u"name String) ENGINE = ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/song_1_n',"
      u"'{replica}',dtf) ORDER BY (id)");
  Db->WriteQuery(
      u"create table if not exists song on cluster sar(chdate Date, dtf Float64, shard UInt64, id Int64, "
      u"name String) ENGINE = Distributed('sar', 'roke', 'song_n', shard)");
  Db->WriteQuery(u"insert into song values ('2024-01-15 18:00:00',10,1,1,'one'),(now(),10,2,2,'two')");
  // An older version is ignored, a newer one and an equal one replace the row.
  Db->WriteQuery(u"insert into song values (now(),9,1,1,'older'),(now(),11,2,2,'newer')");
  EXPECT_EQ(Names(), u"1:one,2:newer");
  Db->WriteQuery(u"insert into song_n values (now(),10,1,1,'same version')");
  EXPECT_EQ(Names(), u"1:same version,2:newer");
  EXPECT_EQ(Db->FunctionQuery(u"select shard from song_n FINAL where id=1", Int64(-1)), 1);

  Db->WriteQuery(u"alter table song_n on cluster sar  update name='renamed' where id=2");
  Db->WriteQuery(u"optimize table song_n on cluster sar final");
  EXPECT_EQ(Names(), u"1:same version,2:renamed");
  Db->WriteBehind(
      u"alter table song_n on cluster sar  delete where id in (1)--execute--insert into song "
      u"values (now(),1,3,3,'three')",
      true);
  EXPECT_EQ(Names(), u"2:renamed,3:three");
  TOwned<TSERowSet> tables(Db->ReadQuery(u"show tables"));
  EXPECT_EQ(tables->GetRowCount(), 2);
  Db->WriteQuery(u"truncate table song_n on cluster sar");
  EXPECT_EQ(Names(), u"");
  Db->WriteQuery(u"drop table if exists song on cluster sar");
  Db->WriteQuery(u"drop table if exists song_n on cluster sar");
  EXPECT_EQ(Db->FunctionQuery(u"select count(*) from information_schema.tables where table_schema=database()",
                              Int64(-1)),
            0);
}

TEST_F(ColumnStoreOnMariaDB, RefusedStatementsFailWithTheReasonAndChangeNothing) {
  Db->WriteQuery(u"create table t_n (dtf Float64, id UInt64) ENGINE = ReplacingMergeTree(dtf) ORDER BY id");
  Db->WriteQuery(u"insert into t_n values (1, 1)");
  const UnicodeString m = MessageOf([&] { Db->WriteQuery(u"insert  ignore into t_n values (2, 2)"); });
  EXPECT_NE(m.find(u"column-store statement not supported by the stand-in (insert ignore)"),
            UnicodeString::npos)
      << StringToUTF8(m);
  EXPECT_EQ(Db->FunctionQuery(u"select count(*) from t_n", Int64(-1)), 1);
}

}  // namespace
}  // namespace zp::test
