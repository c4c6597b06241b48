// The song book's databases as the run command makes them: zelto-songbook-upgrade (the program beside the
// tests) through the stand-in's fresh-install path, on three databases of the private MariaDB server
// (the master, which serves tiers 20 and 0; the second database, tier 10; the column store, every node
// and the log). Made once per test program, the first time a test asks; the rows the upgrade left (the
// seeded administrator, sample venues, id sequences) are copied aside, and ResetUpgradedRows gives a
// test exactly those tables and rows again, whatever the tests before it wrote, dropped or altered.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/platform/process.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {

struct TUpgradedDatabases {
  std::string Master, Musico, CH;
};

// The stand-in's map of the databases the back end's contexts name onto the upgraded ones.
inline std::map<std::string, std::string> UpgradedHostMap(const TUpgradedDatabases& d) {
  return {{"pre.db/roke2", d.Master}, {"live.db/roke2", d.Master}, {"pre.db/musico", d.Musico},
          {"n0.ch/roke", d.CH},       {"n1.ch/roke", d.CH},        {"n2.ch/roke", d.CH},
          {"n3.ch/roke", d.CH},       {"n0.ch/logdb", d.CH},       {"log.ch/logdb", d.CH}};
}

namespace upgraded_detail {

inline std::vector<std::string> BaseTables(standin::TMariaDBLink& link, const std::string& database) {
  std::vector<std::string> out;
  for (const auto& row :
       link.Query("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database +
                  "' AND table_type = 'BASE TABLE' ORDER BY table_name")
           .Rows)
    if (row[0]) out.push_back(*row[0]);
  return out;
}

// Per table its columns and keys in one text: what a test that drops or alters a table changes.
inline std::map<std::string, std::string> Shapes(standin::TMariaDBLink& link, const std::string& database) {
  std::map<std::string, std::string> out;
  for (const auto& row :
       link.Query(
               "SELECT table_name, GROUP_CONCAT(column_name, ' ', column_type, ' ', is_nullable, ' ', "
               "IFNULL(column_default, '-'), ' ', column_key ORDER BY ordinal_position SEPARATOR ',') FROM "
               "information_schema.columns WHERE table_schema = '" +
               database + "' GROUP BY table_name")
           .Rows)
    if (row[0] && row[1]) out[*row[0]] = *row[1];
  return out;
}

// What the upgrade made, kept for the resets: each base table's statement and shape.
struct TMadeSchema {
  std::map<std::string, std::string> Create, Shape;
};
inline std::map<std::string, TMadeSchema>& MadeSchemas() {
  static std::map<std::string, TMadeSchema> made;
  return made;
}

// The copy of a database's rows: "<database>_rows", a table of the same name for each table with rows.
inline void CopyRows(standin::TMariaDBLink& link, const std::string& database) {
  TMadeSchema& made = MadeSchemas()[database];
  made.Shape = Shapes(link, database);
  for (const std::string& t : BaseTables(link, database))
    made.Create[t] = *link.Query("SHOW CREATE TABLE `" + database + "`.`" + t + "`").Rows.at(0).at(1);
  const std::string copy = database + "_rows";
  link.Execute("CREATE DATABASE `" + copy + "`");
  for (const std::string& t : BaseTables(link, database)) {
    if (link.Query("SELECT 1 FROM `" + database + "`.`" + t + "` LIMIT 1").Rows.empty()) continue;
    link.Execute("CREATE TABLE `" + copy + "`.`" + t + "` LIKE `" + database + "`.`" + t + "`");
    link.Execute("INSERT INTO `" + copy + "`.`" + t + "` SELECT * FROM `" + database + "`.`" + t + "`");
  }
}

}  // namespace upgraded_detail

// Makes the databases on first use (a failure fails every test that asks).
inline const TUpgradedDatabases& UpgradedDatabases() {
  static const TUpgradedDatabases made = [] {
    namespace fs = std::filesystem;
    auto& server = TMariaDBInstance::Shared();
    TUpgradedDatabases d{server.CreateDatabase("upmaster"), server.CreateDatabase("upmusico"),
                         server.CreateDatabase("upch")};
    standin::TKVNXStandIn s;
    s.FreshInstall = true;
    s.MariaDB = {server.Socket(), server.User(), server.Password(), UpgradedHostMap(d)};
    s.Start();
    const fs::path ini = MakeTempDir("upgraded") / "backend.ini";
    std::ofstream(ini) << "[Environment]\nName=test\nMiddleware=127.0.0.1\nMiddlewarePort=" << s.Port()
                       << "\nMySQLPre=pre.db\nMySQLLive=live.db\nClickHouse=n0.ch,n1.ch,n2.ch,n3.ch\n";
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-songbook-upgrade").string();
    const TInputRun r = RunWithInput(
        program, {"--backend-ini", ini.string(), "--admin-email", "admin@zelto.test"}, "Admin-Pass-1\n");
    s.Stop();
    if (r.WaitStatus != 0 || r.Output.find("Database schema is up to date") == std::string::npos)
      throw std::runtime_error("zelto-songbook-upgrade failed: " +
                               r.Output.substr(r.Output.size() > 4000 ? r.Output.size() - 4000 : 0));
    standin::TMariaDBLink link;
    server.Connect(link);
    for (const std::string* db : {&d.Master, &d.Musico, &d.CH}) upgraded_detail::CopyRows(link, *db);
    return d;
  }();
  return made;
}

// Every table of the three databases holds the rows the upgrade left again (the foreign keys are not
// checked while the rows go back: they held when they were copied).
inline void ResetUpgradedRows() {
  const TUpgradedDatabases& d = UpgradedDatabases();
  standin::TMariaDBLink link;
  TMariaDBInstance::Shared().Connect(link);
  link.Execute("SET SESSION foreign_key_checks = 0");
  for (const std::string* db : {&d.Master, &d.Musico, &d.CH}) {
    // A table a test dropped or altered (to show an older schema) comes back as the upgrade made it.
    const upgraded_detail::TMadeSchema& made = upgraded_detail::MadeSchemas().at(*db);
    const std::map<std::string, std::string> now = upgraded_detail::Shapes(link, *db);
    link.Execute("USE `" + *db + "`");
    for (const auto& [t, create] : made.Create) {
      const auto it = now.find(t);
      if (it != now.end() && it->second == made.Shape.at(t)) continue;
      link.Execute("DROP TABLE IF EXISTS `" + t + "`");
      link.Execute(create);
    }
    const std::vector<std::string> copied = upgraded_detail::BaseTables(link, *db + "_rows");
    for (const std::string& t : upgraded_detail::BaseTables(link, *db)) {
      link.Execute("DELETE FROM `" + *db + "`.`" + t + "`");
      if (std::find(copied.begin(), copied.end(), t) != copied.end())
        link.Execute("INSERT INTO `" + *db + "`.`" + t + "` SELECT * FROM `" + *db + "_rows`.`" + t + "`");
    }
  }
  link.Execute("SET SESSION foreign_key_checks = 1");
}

// The master's tables without a row, as if no sample was seeded (the version record, the named upgrades'
// records and the id sequences stay): for tests that make every row they read, with ids of their own.
inline void EmptyUpgradedMaster() {
  const TUpgradedDatabases& d = UpgradedDatabases();
  standin::TMariaDBLink link;
  TMariaDBInstance::Shared().Connect(link);
  link.Execute("SET SESSION foreign_key_checks = 0");
  for (const std::string& t : upgraded_detail::BaseTables(link, d.Master))
    if (t != "ver" && t != "dbupgrade" && t != "kvnx_sequence")
      link.Execute("DELETE FROM `" + d.Master + "`.`" + t + "`");
  link.Execute("SET SESSION foreign_key_checks = 1");
}

}  // namespace zp::test
