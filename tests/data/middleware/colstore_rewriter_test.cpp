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
    t.Types = {"date", "double", "bigint", "bigint", "longtext"};
    if (name == "song") t.ViewColumns = t.Columns;
    t.Keys = {"id"};
    t.Replacing = true;
    t.Version = "dtf";
  } else if (name == "feat_n" || name == "feat") {
    // A front whose own columns differ from its table's: it lacks rank and has old, which the table lost.
    t.Kind = name == "feat" ? TColumnStoreTable::ctView : TColumnStoreTable::ctTable;
    t.Base = "feat_n";
    t.Columns = {"dtf", "id", "rank"};
    t.Types = {"double", "bigint", "bigint"};
    if (name == "feat") t.ViewColumns = {"dtf", "id", "old"};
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
  // Each stored column is replaced only by a row of the same or a newer version; the version last.
  const std::string upsert =
      " ON DUPLICATE KEY UPDATE "
      "`chdate`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`chdate`),`song_n`.`chdate`),"
      "`shard`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`shard`),`song_n`.`shard`),"
      "`name`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`name`),`song_n`.`name`),"
      "`dtf`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`dtf`),`song_n`.`dtf`)";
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
       {"CREATE TABLE `log_n` (`a` LONGTEXT, `rowkey` BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY) "
        "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"}},
      // The distributed front over the local table.
      {"create table if not exists artist on cluster sar(a Int64) ENGINE = Distributed('sar', 'roke', "
       "'artist_n', shard)",
       {"CREATE VIEW IF NOT EXISTS `artist` AS SELECT * FROM `artist_n`"}},
      {"create table artist (a Int64) ENGINE = Distributed(sar, roke, artist_n, rand())",
       {"CREATE OR REPLACE VIEW `artist` AS SELECT * FROM `artist_n`"}},
      // An old-style merge-tree copy.
      {"CREATE TABLE IF NOT EXISTS bk.song ENGINE = MergeTree(chdate,[k1,k2],2048) AS (SELECT * FROM "
       "roke.song FINAL)",
       {"CREATE TABLE IF NOT EXISTS `bk`.`song` AS SELECT * FROM song"}},
      // The stand-in's own tables and views as SHOW CREATE TABLE gives them, replayed with a cluster.
      {"CREATE TABLE IF NOT EXISTS `a_n` on cluster sar (`id` bigint(20) NOT NULL, PRIMARY KEY (`id`)) "
       "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='ReplacingMergeTree(dtf)'",
       {"CREATE TABLE IF NOT EXISTS `a_n` (`id` bigint(20) NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB "
        "DEFAULT "
        "CHARSET=utf8mb4 COMMENT='ReplacingMergeTree(dtf)'"}},
      {"CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `a` on cluster sar "
       "AS "
       "select `a_n`.`id` AS `id` from `a_n`",
       {"CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `a` AS select "
        "`a_n`.`id` AS `id` from `a_n`"}},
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
       {"ALTER TABLE `song_n` ADD COLUMN IF NOT EXISTS `r` DECIMAL(10,2) DEFAULT (0) AFTER `name`",
        "CREATE OR REPLACE VIEW `song` AS SELECT `chdate`, `dtf`, `shard`, `id`, `name` FROM `song_n`"}},
      {"alter table song_n drop column if exists r", {"ALTER TABLE `song_n` DROP COLUMN IF EXISTS `r`"}},
      // Reads drop FINAL and SETTINGS, never inside a literal.
      {"select * from song FINAL where name='FINAL on cluster sar' order by id SETTINGS max_threads=1",
       {"select * from song where name='FINAL on cluster sar' order by id"}},
      // A column named final or settings, and a join on a column named cluster, stay as they are.
      {"select final, settings from t as a final where final=1 and a.x in (select y from u final)",
       {"select final, settings from t as a where final=1 and a.x in (select y from u)"}},
      {"select * from a join b on cluster = b.c", {"select * from a join b on cluster = b.c"}},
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
      {"alter table song_n freeze", "ALTER action FREEZE"},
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

// Text leaves no literal and no comment: the statement is lexed as MariaDB lexes it, comments are dropped
// before anything is rewritten, and what cannot be rewritten exactly is refused.
TEST(ColumnStoreRewriter, LexesAsMariaDBAndKeepsTextInItsLiterals) {
  const TColumnStoreRewriter rw(FakeTable);
  const std::string upsert =
      " ON DUPLICATE KEY UPDATE "
      "`chdate`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`chdate`),`song_n`.`chdate`),"
      "`shard`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`shard`),`song_n`.`shard`),"
      "`name`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`name`),`song_n`.`name`),"
      "`dtf`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`dtf`),`song_n`.`dtf`)";
  const std::vector<std::pair<std::string, std::vector<std::string>>> rewritten = {
      // A FINAL inside what MariaDB reads as a literal stays (the old lexer took the comment's quote).
      {"select * from song /* ' */ where name = ' from song FINAL' /* ' */",
       {"select * from song   where name = ' from song FINAL'"}},
      // The upsert clause goes after the rows, never into a trailing comment.
      {"insert into song_n values (1,1,1,1,'a') -- note",
       {"INSERT INTO `song_n` values (1,1,1,1,'a')" + upsert}},
      {"insert into song_n values (1,1,1,1,'a') # note",
       {"INSERT INTO `song_n` values (1,1,1,1,'a')" + upsert}},
      // A "#" or "--" inside a literal is text.
      {"select '#x', '-- y' from song", {"select '#x', '-- y' from song"}},
  };
  for (const auto& [in, out] : rewritten) EXPECT_EQ(rw.Rewrite(in), out) << in;
  const std::vector<std::pair<std::string, std::string>> refused = {
      // The version argument is a column, never text put into the table comment.
      {"create table v_n (dtf Float64, id UInt64) ENGINE = ReplacingMergeTree('v') ORDER BY id",
       "version column expression"},
      {"create table v_n (dtf Float64, id UInt64) ENGINE = ReplacingMergeTree(dtf + 1) ORDER BY id",
       "version column expression"},
      // A type holding a text is refused rather than changed (its blanks were taken out).
      {"create table v_n (id UInt64, t Nullable(DateTime64(3, 'Asia/Ho Chi Minh'))) ENGINE = MergeTree ORDER "
       "BY id",
       "column type with a text"},
      // A statement hidden from the old lexer by a comment holding a quote.
      {"select 1 /* ' */; drop table song_n /* ' */", "several statements"},
      {"select 1 # '\n; drop table song_n -- '", "several statements"},
      // A backslash ends no backquoted name: the second statement is seen (the old lexer read the rest
      // as one name up to the last backquote and let it through).
      {"insert into log_n values (`a\\`);drop table log_n", "several statements"},
      {"insert into log_n values (`a\\`);drop table log_n;`", "unterminated quote"},
      {"select 1 /*! , 2 */", "executable comment"},
      {"select 1 /*M!100000 , 2 */", "executable comment"},
      {"select 2--1", "a \"--\" that MariaDB does not read as a comment"},
      {"select 1 /* open", "unterminated comment"},
  };
  for (const auto& [in, why] : refused) {
    const std::string& statement = in;
    const UnicodeString m = MessageOf([&] { rw.Rewrite(statement); });
    EXPECT_NE(m.find(UTF8ToString(why)), UnicodeString::npos) << in << ": " << StringToUTF8(m);
  }
}

// The shapes of the song-book schema and its connection checks.
TEST(ColumnStoreRewriter, SchemaShapesAndChecks) {
  const TColumnStoreRewriter rw(FakeTable);
  const std::string featView = "CREATE OR REPLACE VIEW `feat` AS SELECT ";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"use roke", {}},
      {"USE `roke`", {}},
      // Names of the store's database are the session's.
      {"create table temp_n on cluster sar ENGINE = MergeTree(chdate,[rando],2048) AS SELECT * FROM "
       "roke.correction",
       {"CREATE TABLE `temp_n` AS SELECT * FROM correction"}},
      {"select 'roke.x', Roke.song.id, broke.t from roke.song",
       {"select 'roke.x', song.id, broke.t from song"}},
      // The old engine form gives the key; the version column stays the replacing one.
      {"create table o_n (d Date, k UInt64, v UInt64) ENGINE = ReplacingMergeTree(d, (k), 8192, v)",
       {"CREATE TABLE `o_n` (`d` DATE, `k` BIGINT UNSIGNED NOT NULL, `v` BIGINT UNSIGNED, PRIMARY KEY (`k`)) "
        "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='ReplacingMergeTree(v)'"}},
      // The store's SQL aliases in any letter case.
      {"create table a_n (x double, y Datetime, z int) ENGINE = MergeTree ORDER BY x",
       {"CREATE TABLE `a_n` (`x` DOUBLE, `y` DATETIME, `z` INT, `rowkey` BIGINT UNSIGNED INVISIBLE "
        "AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"}},
      // A key of many texts fits MariaDB's 3072 bytes.
      {"create table k_n (a String, b String, c String, d String, r Int64) ENGINE = ReplacingMergeTree ORDER "
       "BY "
       "(a, b, c, d, r)",
       {"CREATE TABLE `k_n` (`a` VARCHAR(191) NOT NULL, `b` VARCHAR(191) NOT NULL, `c` VARCHAR(191) NOT "
        "NULL, `d` "
        "VARCHAR(191) NOT NULL, `r` BIGINT NOT NULL, PRIMARY KEY (`a`, `b`, `c`, `d`, `r`)) ENGINE=InnoDB "
        "DEFAULT "
        "CHARSET=utf8mb4 COMMENT='ReplacingMergeTree()'"}},
      // A front with columns of its own over a known table lists them.
      {"create table if not exists feat on cluster sar (dtf Float64, id Int64) ENGINE = Distributed('sar', "
       "'roke', "
       "'feat_n', shard)",
       {"CREATE VIEW IF NOT EXISTS `feat` AS SELECT `dtf`, `id` FROM `feat_n`"}},
      // Column actions on a local table also make its front again; on a front they change its columns.
      {"alter table feat_n on cluster sar rename column rank to old",
       {"ALTER TABLE `feat_n` RENAME COLUMN `rank` TO `old`", featView + "`dtf`, `id`, `old` FROM `feat_n`"}},
      {"alter table feat_n on cluster sar add column old2 Int64 after id",
       {"ALTER TABLE `feat_n` ADD COLUMN `old2` BIGINT AFTER `id`",
        featView + "`dtf`, `id`, NULL AS `old` FROM `feat_n`"}},
      {"alter table feat_n modify column rank Int32",
       {"ALTER TABLE `feat_n` MODIFY COLUMN `rank` INT",
        featView + "`dtf`, `id`, NULL AS `old` FROM `feat_n`"}},
      {"alter table feat on cluster sar add column rank Int64 after id",
       {featView + "`dtf`, `id`, `rank`, NULL AS `old` FROM `feat_n`"}},
      {"alter table feat rename column old to rank", {featView + "`dtf`, `id`, `rank` FROM `feat_n`"}},
      {"alter table feat drop column old", {featView + "`dtf`, `id` FROM `feat_n`"}},
      {"alter table feat modify column id Int64", {}},
      {"alter table feat add column if not exists old String", {}},
      // A front holds no rows of its own; an insert fills its own columns.
      {"truncate table feat on cluster sar", {}},
      {"insert into feat values (1, 2, 3)",
       {"INSERT INTO `feat_n` (`dtf`, `id`, `old`) values (1, 2, 3) ON DUPLICATE KEY UPDATE "
        "`old`=IF(VALUES(`dtf`)>=`feat_n`.`dtf`,VALUES(`old`),`feat_n`.`old`),"
        "`dtf`=IF(VALUES(`dtf`)>=`feat_n`.`dtf`,VALUES(`dtf`),`feat_n`.`dtf`)"}},
      // A date-time text for a floating-point column is its day number; other texts stay.
      {"insert into log_n values ('2024-01-15 18:00:00')",
       {"INSERT INTO `log_n` values ('2024-01-15 18:00:00')"}},
      {"insert into song_n values (now(),'2024-01-15 18:00:00',0,1,'2024-01-15'),('2020-01-01',  "
       "'1899-12-30' ,1,2,'x')",
       {"INSERT INTO `song_n` values "
        "(now(),45306.75000000,0,1,'2024-01-15'),('2020-01-01',0.00000000,1,2,'x')" +
        std::string(" ON DUPLICATE KEY UPDATE "
                    "`chdate`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`chdate`),`song_n`.`chdate`),"
                    "`shard`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`shard`),`song_n`.`shard`),"
                    "`name`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`name`),`song_n`.`name`),"
                    "`dtf`=IF(VALUES(`dtf`)>=`song_n`.`dtf`,VALUES(`dtf`),`song_n`.`dtf`)")}},
      // A stored function of the store's lambda.
      {"CREATE FUNCTION IF NOT EXISTS iq ON CLUSTER sar AS (b) -> bitAnd(b,31)+bitAnd(bitShiftRight(b,4),30)",
       {"CREATE FUNCTION IF NOT EXISTS `iq`(`b` BIGINT) RETURNS BIGINT DETERMINISTIC RETURN "
        "(((`b`) & (31))+((((`b`) >> (4))) & (30)))"}},
      {"create function r AS (b) -> bitAnd(iq(b),65536+(65536*2)) > 0",
       {"CREATE FUNCTION `r`(`b` BIGINT) RETURNS BIGINT DETERMINISTIC RETURN "
        "(((`iq`(`b`)) & (65536+(65536*2)))>0)"}},
      // The connection checks read the stand-in's own answers.
      {"SELECT version()", {"SELECT CONCAT('stand-in column store on MariaDB ', VERSION())"}},
      {"SELECT hostName()", {"SELECT @@hostname"}},
      {"SELECT count() FROM system.tables WHERE database = currentDatabase()",
       {"SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"}},
      {"SELECT count() FROM system.replicas WHERE is_readonly", {"SELECT 0"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rw.Rewrite(in), out) << in;
  // What the store itself fails, and what stays refused.
  const std::vector<std::pair<std::string, std::string>> failed = {
      {"alter table feat add column id Int64",
       "failed in the stand-in (the table feat has a column id already)"},
      {"alter table feat drop column rank", "failed in the stand-in (the table feat has no column rank)"},
      {"alter table feat add column x Int64 after nothing", "has no column nothing"},
      {"alter table feat_n rename column nothing to x", "has no column nothing"},
      {"create table test (searchid UInt32) ENGINE = ReplacingMergeTree(DATE, (PO1_ID), 8192)",
       "key column PO1_ID is not a column of the table"},
      {"alter table feat update id=1 where 1",
       "not supported by the stand-in (mutation of a distributed table)"},
      {"alter table feat_n rename column if exists rank to x", "RENAME COLUMN IF EXISTS"},
      {"use other", "USE of another database"},
      {"create function f as (b) -> lower(b) || 'x'", "function body character"},
      {"create function f as (b) -> c + 1", "function body name c"},
  };
  for (const auto& [in, why] : failed) {
    const std::string& statement = in;
    const UnicodeString m = MessageOf([&] { rw.Rewrite(statement); });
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
  // A copy made the old way, changed, and read back into the table: the newer row wins.
  Db->WriteQuery(
      u"CREATE TABLE IF NOT EXISTS song_bk ENGINE = MergeTree(chdate,[id],2048) AS (SELECT * FROM song_n "
      u"FINAL)");
  Db->WriteQuery(u"alter table song_bk update dtf=20, name='from the copy' where id=2");
  Db->WriteQuery(u"insert into song select * from song_bk FINAL");
  EXPECT_EQ(Names(), u"2:from the copy,3:three");
  TOwned<TSERowSet> tables(Db->ReadQuery(u"show tables"));
  EXPECT_EQ(tables->GetRowCount(), 3);
  Db->WriteQuery(u"drop table song_bk on cluster sar");
  Db->WriteQuery(u"truncate table song_n on cluster sar");
  EXPECT_EQ(Names(), u"");
  Db->WriteQuery(u"drop table if exists song on cluster sar");
  Db->WriteQuery(u"drop table if exists song_n on cluster sar");
  EXPECT_EQ(Db->FunctionQuery(u"select count(*) from information_schema.tables where table_schema=database()",
                              Int64(-1)),
            0);
}

// A table's definition as the stand-in shows it, with a cluster put in before its first parenthesis (as
// schema copies do), makes the same table again: it still keeps the newest version of a row.
TEST_F(ColumnStoreOnMariaDB, AShownDefinitionReplaysIntoTheSameKindOfTable) {
  Db->WriteQuery(
      u"create table if not exists t_n on cluster sar(dtf Float64, id UInt64, a String) ENGINE = "
      u"ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/t_1_n','{replica}',dtf) ORDER BY id");
  TOwned<TSERowSet> shown(Db->ReadQuery(u"show create table t_n"));
  ASSERT_EQ(shown->GetRowCount(), 1);
  UnicodeString create = shown->GetValues(1, 0).AsString();
  const size_t paren = create.find(u'(');
  create = create.substr(0, paren) + u" on cluster sar " + create.substr(paren);
  create.replace(0, 12, u"CREATE TABLE IF NOT EXISTS");
  Db->WriteQuery(u"drop table t_n on cluster sar");
  Db->WriteQuery(create);
  Db->WriteQuery(u"insert into t_n values (2, 1, 'newer'), (1, 1, 'older')");
  EXPECT_EQ(Db->FunctionQuery(u"select a from t_n FINAL", UnicodeString()), u"newer");
}

// A session keeps the tables it looked up until some session changes a table's shape.
TEST_F(ColumnStoreOnMariaDB, ATableChangedByAnotherSessionIsLookedUpAgain) {
  Db->WriteQuery(
      u"create table t_n (dtf Float64, id UInt64, a String) ENGINE = ReplacingMergeTree(dtf) ORDER BY id");
  Db->WriteQuery(u"insert into t_n values (1, 1, 'x')");
  TOwned<Tkvnxdb> other(New<Tkvnxdb>());
  other->SetMWHost(u"127.0.0.1");
  other->SetMWEndpoint(IntToStr(Server.Port()));
  other->SetContext(Db->GetContext());
  other->WriteQuery(u"drop table t_n");
  other->WriteQuery(
      u"create table t_n (dtf Float64, id UInt64, b String, c String) ENGINE = ReplacingMergeTree(dtf) ORDER "
      u"BY id");
  Db->WriteQuery(u"insert into t_n values (1, 1, 'y', 'z'), (2, 1, 'newer', 'z')");
  EXPECT_EQ(Db->FunctionQuery(u"select concat(b, c) from t_n", UnicodeString()), u"newerz");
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
