// The stand-in's schema file: its versions as read, and the upgrade of a server in place.
#include "standin_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_install.h"
#include "support/mariadb_instance.h"

namespace zp::test {
namespace {

using standin::ParseSchema;
using standin::SchemaVersionOf;
using standin::UpgradeSchema;

TEST(StandInSchema, ReadsVersionsAndRefusesAFileOutOfShape) {
  const auto v = ParseSchema(
      "-- a comment\n\n-- @version 1\nCREATE TABLE a (\n  x INT\n);\n-- between\n-- @version 2\nDROP TABLE "
      "b;\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Number, 1);
  ASSERT_EQ(v[0].Statements.size(), 1u);
  EXPECT_EQ(v[0].Statements[0], "CREATE TABLE a (\nx INT\n)");
  EXPECT_EQ(v[1].Statements, std::vector<std::string>{"DROP TABLE b"});
  for (const char* bad :
       {"CREATE TABLE a (x INT);\n", "-- @version 2\nDROP TABLE b;\n", "-- @version 1\n-- @version 3\n",
        "-- @version one\n", "-- @version 1\nCREATE TABLE a (x INT)\n-- @version 2\n",
        "-- @version 1\nDROP TABLE b"})
    EXPECT_THROW(ParseSchema(bad), std::runtime_error) << bad;
  // The built-in file reads, and every version has statements.
  const auto builtIn = ParseSchema(standin::StandInSchemaText());
  ASSERT_FALSE(builtIn.empty());
  for (const auto& version : builtIn) EXPECT_FALSE(version.Statements.empty()) << version.Number;
}

TEST(StandInSchema, UpgradesInPlaceKeepingRowsAndStopsAtAFailedVersion) {
  standin::TMariaDBLink link;
  TMariaDBInstance::Shared().Connect(link);
  EXPECT_EQ(SchemaVersionOf(link), 0);
  const std::string v1 = "-- @version 1\nCREATE TABLE IF NOT EXISTS zelto_standin.t1 (a INT);\n";
  EXPECT_EQ(UpgradeSchema(link, {}, v1), 1);
  EXPECT_EQ(SchemaVersionOf(link), 1);
  link.Execute("INSERT INTO zelto_standin.t1 VALUES (5)");
  const std::string v2 = v1 +
                         "-- @version 2\nCREATE TABLE IF NOT EXISTS zelto_standin.t2 (b INT);\n"
                         "ALTER TABLE zelto_standin.t1 ADD COLUMN IF NOT EXISTS c INT;\n";
  std::vector<std::string> logged;
  EXPECT_EQ(UpgradeSchema(
                link, [&](const std::string& l) { logged.push_back(l); }, v2),
            1);
  EXPECT_EQ(logged, std::vector<std::string>{"schema version 2 applied"});
  EXPECT_EQ(SchemaVersionOf(link), 2);
  EXPECT_EQ(*link.Query("SELECT CONCAT(a, '/', IFNULL(c, '-')) FROM zelto_standin.t1").Rows.at(0)[0], "5/-");
  EXPECT_EQ(UpgradeSchema(link, {}, v2), 0);
  // A version that fails is not recorded; the ones before stay, and the next start tries it again.
  const std::string v3 = v2 + "-- @version 3\nCREATE TABLE zelto_standin.t1 (a INT);\n";
  EXPECT_THROW(UpgradeSchema(link, {}, v3), standin::EMariaDBError);
  EXPECT_EQ(SchemaVersionOf(link), 2);
  // The named lock was given back: another connection upgrades at once.
  standin::TMariaDBLink other;
  TMariaDBInstance::Shared().Connect(other);
  EXPECT_EQ(UpgradeSchema(other, {}, v2), 0);
}

TEST(StandInSchema, TheSongBooksDatabasesTakeOneCollationAndEarlierOnesAreConvertedOnce) {
  standin::TMariaDBLink link;
  TMariaDBInstance::Shared().Connect(link);
  // The built-in schema's last word on each of the song book's databases is its collation.
  for (const char* db : {"roke2", "musico", "roke", "logdb"}) {
    std::string last;
    for (const auto& v : ParseSchema(standin::StandInSchemaText()))
      for (const auto& s : v.Statements)
        if (s.find("DATABASE") != std::string::npos &&
            s.find(std::string(" ") + db + " ") != std::string::npos)
          last = s;
    EXPECT_NE(last.find("COLLATE utf8mb4_general_ci"), std::string::npos) << db << ": " << last;
  }
  // A database an earlier stand-in made: its default and a table of it in the other collation, beside a
  // table in the song book's and one that names utf8mb4_bin.
  link.Execute("DROP DATABASE IF EXISTS roke2");
  link.Execute("CREATE DATABASE roke2 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  link.Execute("CREATE TABLE roke2.made_by_default (name VARCHAR(40))");
  link.Execute(
      "CREATE TABLE roke2.named (name VARCHAR(40)) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
  link.Execute("CREATE TABLE roke2.exact (name VARCHAR(40)) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin");
  link.Execute("INSERT INTO roke2.made_by_default VALUES ('a')");
  link.Execute("INSERT INTO roke2.named VALUES ('b')");
  const std::string both = "SELECT name FROM roke2.made_by_default UNION SELECT name FROM roke2.named";
  EXPECT_THROW(link.Query(both), standin::EMariaDBError);
  std::vector<std::string> logged;
  const auto log = [&](const std::string& l) { logged.push_back(l); };
  EXPECT_EQ(standin::ConvertSongBookCollation(link, log), 1);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "the song book's database roke2 now defaults to utf8mb4_general_ci",
                        "converted the song book's table roke2.made_by_default to utf8mb4_general_ci"}));
  EXPECT_EQ(link.Query(both).Rows.size(), 2u);
  const auto collation = [&](const std::string& table) {
    return *link.Query(
                    "SELECT table_collation FROM information_schema.tables WHERE table_schema = 'roke2' "
                    "AND table_name = '" +
                    table + "'")
                .Rows.at(0)[0];
  };
  EXPECT_EQ(collation("exact"), "utf8mb4_bin");
  EXPECT_EQ(collation("made_by_default"), "utf8mb4_general_ci");
  // Once: a second start finds nothing to convert and says nothing.
  logged.clear();
  EXPECT_EQ(standin::ConvertSongBookCollation(link, log), 0);
  EXPECT_TRUE(logged.empty());
  link.Execute("DROP DATABASE roke2");
}

TEST(StandInSchema, ASongBookUpgradedBeforeThePreSchemasNewestSectionGetsItOnce) {
  auto& server = TMariaDBInstance::Shared();
  const std::string db = server.CreateDatabase("presch");
  standin::TMariaDBLink link;
  server.Connect(link);
  // The tables as an earlier stand-in left them at the newest version: a saved show without its id and
  // its station text, a slip without its answers, no access codes.
  link.Execute("CREATE TABLE `" + db + "`.ver (version BIGINT)");
  link.Execute("CREATE TABLE `" + db + "`.myshows (userid BIGINT, venueid BIGINT, bookid BIGINT)");
  link.Execute("CREATE TABLE `" + db + "`.slip (slipid BIGINT PRIMARY KEY, venueid BIGINT, songid BIGINT)");
  // Raw rows keyed by their entry, filings one per entry (two of them for one import id).
  link.Execute(
      "CREATE TABLE `" + db +
      "`.raw_book (bookid BIGINT NOT NULL, artist VARCHAR(255) NOT NULL, song VARCHAR(255) NOT NULL, "
      "impid BIGINT, PRIMARY KEY (bookid, artist, song))");
  link.Execute("CREATE TABLE `" + db +
               "`.filings (rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY, bookid BIGINT, "
               "artist VARCHAR(255) NOT NULL, song VARCHAR(255) NOT NULL, impid BIGINT, "
               "UNIQUE KEY filing (bookid, artist, song))");
  link.Execute("INSERT INTO `" + db + "`.raw_book VALUES (1, 'A', 'S', 5)");
  link.Execute("INSERT INTO `" + db +
               "`.filings (bookid, artist, song, impid) VALUES (1, 'A', 'S', 5), (1, 'A', 'S2', 5), "
               "(1, 'A', 'S3', 0), (1, 'A', 'S4', 0)");
  const auto columns = [&](const std::string& table) {
    return link
        .Query("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = '" + db +
               "' AND table_name = '" + table + "'")
        .Rows.at(0)[0]
        .value_or("");
  };
  std::vector<std::string> logged;
  const auto log = [&](const std::string& l) { logged.push_back(l); };
  // Below the newest version the upgrade still has to come: nothing is touched.
  link.Execute("INSERT INTO `" + db + "`.ver VALUES (0), (1000)");
  EXPECT_FALSE(standin::CompleteSongBookPreSchema(link, db, log));
  EXPECT_EQ(columns("myshows"), "3");
  link.Execute("INSERT INTO `" + db + "`.ver VALUES (1047)");
  EXPECT_TRUE(standin::CompleteSongBookPreSchema(link, db, log));
  EXPECT_EQ(columns("myshows"), "5");
  EXPECT_EQ(columns("slip"), "7");
  EXPECT_EQ(columns("secret"), "3");
  // An entry may now stand twice in raw_book; filings keep the later filing of the import id and refuse a
  // second one, and take any number from before import ids.
  link.Execute("INSERT INTO `" + db + "`.raw_book VALUES (1, 'A', 'S', 6)");
  EXPECT_EQ(link.Query("SELECT GROUP_CONCAT(song ORDER BY song) FROM `" + db + "`.filings").Rows.at(0)[0],
            "S2,S3,S4");
  EXPECT_THROW(
      link.Execute("INSERT INTO `" + db + "`.filings (bookid, artist, song, impid) VALUES (2, 'B', 'T', 5)"),
      standin::EMariaDBError);
  link.Execute("INSERT INTO `" + db +
               "`.filings (bookid, artist, song, impid) VALUES (1, 'A', 'S2', 7), (1, 'A', 'S', 0)");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("brought the song book's database " + db), std::string::npos) << logged[0];
  // A regular show saved afterwards has its id as its key.
  link.Execute("INSERT INTO `" + db + "`.myshows (showid, userid, venueid, bookid) VALUES (7, 1, 2, NULL)");
  EXPECT_THROW(link.Execute("INSERT INTO `" + db + "`.myshows (showid, userid) VALUES (7, 1)"),
               standin::EMariaDBError);
  // Once: a second start finds the tables whole and says nothing.
  logged.clear();
  EXPECT_FALSE(standin::CompleteSongBookPreSchema(link, db, log));
  EXPECT_TRUE(logged.empty());
}

}  // namespace
}  // namespace zp::test
