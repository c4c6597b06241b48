// Runs a file of SQL statements on a database of the tests' private MariaDB server: the fixture
// schemas of tests/support/sql/, for the test suites and the benchmarks alike.
#pragma once

#include <fstream>
#include <stdexcept>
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

}  // namespace zp::test
