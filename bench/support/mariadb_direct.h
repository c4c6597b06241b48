// The reference side of the back-end benchmarks: the same statements sent straight to the private
// MariaDB server by its client library, every cell of every result read.
#pragma once

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <string>
#include <string_view>

#include "support/mariadb_instance.h"

namespace zp::bench {

// A client connection to the database (utf8mb4); nullptr, with the benchmark skipped, when it fails.
inline MYSQL* ConnectDirect(benchmark::State& state, const std::string& database) {
  auto& server = test::TMariaDBInstance::Shared();
  MYSQL* m = mysql_init(nullptr);
  if (!mysql_real_connect(m, nullptr, server.User().c_str(), server.Password().c_str(), database.c_str(), 0,
                          server.Socket().c_str(), 0) ||
      mysql_set_character_set(m, "utf8mb4") != 0) {
    state.SkipWithError(mysql_error(m));
    mysql_close(m);
    return nullptr;
  }
  return m;
}

// Runs the statement and reads its result, adding the cells' lengths to bytes; false, with the benchmark
// skipped, when the server refuses it.
inline bool ReadAllDirect(benchmark::State& state, MYSQL* m, std::string_view q, size_t& bytes) {
  if (mysql_real_query(m, q.data(), q.size()) != 0) {
    state.SkipWithError(mysql_error(m));
    return false;
  }
  MYSQL_RES* res = mysql_use_result(m);
  if (!res) return true;  // a statement without a result
  const unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    for (unsigned i = 0; i < n; ++i) bytes += row[i] ? lengths[i] : 0;
  }
  mysql_free_result(res);
  return true;
}

}  // namespace zp::bench
