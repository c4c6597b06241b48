// The stand-in back end's MariaDB link against a private server: literals made by the link read back
// byte for byte, NULL stays NULL, an abandoned unbuffered result leaves the connection usable, and a
// server error keeps its number.
#include <gtest/gtest.h>

#include <string>
#include <thread>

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

// The link waits for the server's answers itself (a short spin, then a poll): an answer that comes long
// after the statement, a server error and a connection killed during the wait all come back as the
// blocking calls gave them.
TEST(MariaDBLink, LateAnswersErrorsAndAKilledWaitComeBackAsTheyAre) {
  auto& server = TMariaDBInstance::Shared();
  const std::string db = server.CreateDatabase("link");
  TMariaDBLink link;
  server.Connect(link, db);
  link.Execute("CREATE TABLE s (name VARCHAR(20) PRIMARY KEY, next BIGINT NOT NULL)");
  link.Execute("INSERT INTO s VALUES ('a', 10)");

  const auto late = link.Query("SELECT SLEEP(0.05), 7");
  ASSERT_EQ(late.Rows.size(), 1u);
  EXPECT_EQ(late.Rows[0][1].value_or(""), "7");
  const std::string reserve =
      "UPDATE s SET next = LAST_INSERT_ID(next + ?) WHERE name = ? AND SLEEP(0.02) = 0";
  const auto r = link.ExecutePrepared(reserve, {std::int64_t{5}, std::string_view("a")});
  EXPECT_EQ(r.AffectedRows, 1u);
  EXPECT_EQ(r.InsertId, 15u);
  EXPECT_EQ(link.ExecutePrepared(reserve, {std::int64_t{1}, std::string_view("a")}).InsertId, 16u);

  const struct {
    const char* Sql;
    bool Prepared;
    unsigned Code;
  } errors[] = {{"INSERT INTO s VALUES ('a', 1)", false, 1062},
                {"INSERT INTO s VALUES (?, 1)", true, 1062},
                {"SELECT nothing FROM s", false, 1054}};
  for (const auto& e : errors) {
    try {
      if (e.Prepared)
        link.ExecutePrepared(e.Sql, {std::string_view("a")});
      else
        link.Execute(e.Sql);
      ADD_FAILURE() << e.Sql << " accepted";
    } catch (const EMariaDBError& x) {
      EXPECT_EQ(x.Code, e.Code) << e.Sql << ": " << x.what();
    }
    EXPECT_FALSE(link.Lost()) << e.Sql;
  }
  EXPECT_EQ(link.Query("SELECT next FROM s").Rows.at(0).at(0).value_or(""), "16");

  // A second connection kills the first once it is seen waiting in its statement.
  const std::string id = link.Query("SELECT CONNECTION_ID()").Rows.at(0).at(0).value();
  std::thread killer([&] {
    TMariaDBLink other;
    server.Connect(other, db);
    while (other
               .Query("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = " + id +
                      " AND INFO LIKE 'SELECT SLEEP(30)%'")
               .Rows.empty())
      std::this_thread::yield();
    other.Execute("KILL " + id);
  });
  try {
    link.Query("SELECT SLEEP(30)");
    ADD_FAILURE() << "a killed statement returned";
  } catch (const EMariaDBError& x) {
    EXPECT_TRUE(standin::IsConnectionLoss(x.Code)) << x.what();
  }
  killer.join();
  EXPECT_TRUE(link.Lost());
}

}  // namespace
}  // namespace zp::test
