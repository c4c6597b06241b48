// The stand-in back end's MariaDB link against a private server: literals made by the link read back
// byte for byte, NULL stays NULL, an abandoned unbuffered result leaves the connection usable, and a
// server error keeps its number.
#include <gtest/gtest.h>

#include <string>

#include "support/mariadb_instance.h"

namespace zp::test {
namespace {

using standin::EMariaDBError;
using standin::TMariaDBLink;

TEST(MariaDBLink, LiteralsRoundTripAndNullStaysNull) {
  auto& server = TMariaDBInstance::Shared();
  TMariaDBLink link;
  server.Connect(link, server.CreateDatabase("link"));
  link.Execute("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT NULL)");
  const std::string values[] = {"plain",
                                "it's",
                                "back\\slash",
                                std::string("nul\0inside", 10),
                                "\"double\"",
                                "line\nbreak",
                                "\xF0\x9F\x8E\xA4 mic",  // outside the basic plane: needs utf8mb4
                                "'; DROP TABLE t; --",
                                ""};
  int id = 0;
  for (const std::string& v : values)
    link.Execute("INSERT INTO t VALUES (" + std::to_string(++id) + ", " + link.Literal(v) + ")");
  link.Execute("INSERT INTO t VALUES (100, NULL)");
  auto result = link.Query("SELECT v FROM t ORDER BY id");
  ASSERT_EQ(result.Rows.size(), std::size(values) + 1);
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(result.Rows[i][0].has_value()) << i;
    EXPECT_EQ(*result.Rows[i][0], values[i]) << i;
  }
  EXPECT_FALSE(result.Rows.back()[0].has_value());
}

TEST(MariaDBLink, AbandonedStreamLeavesConnectionUsableAndErrorsKeepTheirNumber) {
  auto& server = TMariaDBInstance::Shared();
  TMariaDBLink link;
  server.Connect(link, server.CreateDatabase("link"));
  link.Execute("CREATE TABLE n (id INT PRIMARY KEY)");
  link.Execute("INSERT INTO n SELECT seq FROM seq_1_to_1000");
  int seen = 0;
  link.QueryEach(
      "SELECT id FROM n ORDER BY id", [](const auto& fields) { ASSERT_EQ(fields.size(), 1u); },
      [&](const auto& cells) { return ++seen < 3 && cells[0].has_value(); });
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(link.Query("SELECT COUNT(*) FROM n").Rows.at(0).at(0).value(), "1000");
  try {
    link.Execute("INSERT INTO n VALUES (1)");
    FAIL() << "duplicate key accepted";
  } catch (const EMariaDBError& e) {
    EXPECT_EQ(e.Code, 1062u) << e.what();
  }
}

}  // namespace
}  // namespace zp::test
