// The station's fixture schema (support/sql/station_tables.sql) applied to a database of the tests'
// private MariaDB server. The file's path comes from the suite's ZP_STATION_TABLES_SQL definition.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "mariadb_link.h"

namespace zp::test {

// Runs every statement of the SQL file (comment lines skipped; a statement ends a line with ";").
inline void ApplySqlFile(standin::TMariaDBLink& link, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string statement;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    if (!line.empty() && line.back() == ';') {
      link.Execute(statement);
      statement.clear();
    }
  }
}

#ifdef ZP_STATION_TABLES_SQL
inline void CreateStationTables(standin::TMariaDBLink& link) {
  ApplySqlFile(link, ZP_STATION_TABLES_SQL);
}
#endif

}  // namespace zp::test
