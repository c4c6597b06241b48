// The stand-in's schema file: its versions as read, and the upgrade of a server in place.
#include "standin_schema.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zp::test
