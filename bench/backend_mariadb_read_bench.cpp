// Reading a 100,000-row MariaDB table:
// - through the SQL middleware (Tkvnxdb::ReadQuery on the streaming transport) and the stand-in back end
//   with its MariaDB engine, both in the benchmark's own process, the table in the private MariaDB server
//   the tests use;
// - directly with the MariaDB client library (mysql_use_result, every cell read), on the same server.
// Each side reads once untimed, then five runs of five reads (the first reads after the table is written
// are slower, and single runs swing; compare the medians). Both sides report rows/s and the
// counter first_row_ms: the time from sending the query until the first row is readable (for ours,
// until ReadQuery returns and row 0 can be read).
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstring>

#include "data/middleware/kvnx_db.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr Int64 kRows = 100000;
constexpr const char* kQuery = "SELECT id, a, b, c, d, e, f, g, h, k FROM big ORDER BY id";

// The table: ten columns of the usual kinds (integers, a real, a decimal, two texts, a date-time, a
// date, a small integer).
const std::string& Database() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("bench");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    link.Execute(
        "CREATE TABLE big (id INT PRIMARY KEY, a INT, b BIGINT, c DOUBLE, d DECIMAL(10,2), e VARCHAR(40), "
        "f VARCHAR(40), g DATETIME, h DATE, k SMALLINT)");
    link.Execute(
        "INSERT INTO big SELECT seq, seq * 7, seq * 1000003, seq / 3, seq % 10000 + 0.25, "
        "CONCAT('title number ', seq), CONCAT('artist ', seq % 977), "
        "'2024-01-16 10:30:15' + INTERVAL seq SECOND, '2024-01-16' + INTERVAL seq % 3000 DAY, seq % 300 "
        "FROM seq_1_to_" +
        std::to_string(kRows));
    return db;
  }();
  return name;
}

void BM_ReadQueryThroughStandIn(benchmark::State& state) {
  auto& server = test::TMariaDBInstance::Shared();
  const std::string db = Database();
  standin::TKVNXStandIn standIn;
  standIn.Streaming = true;
  standIn.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
  standIn.Start();
  {
    TOwned<Tkvnxdb> client(New<Tkvnxdb>());
    client->SetMWHost(u"127.0.0.1");
    client->SetMWEndpoint(IntToStr(standIn.Port()));
    client->SetContext(u"Provider=MySQL;db=" + UTF8ToString(db) + u";user=app;pass=unused;");
    client->FunctionQuery(u"SELECT 1", Int64(0));
    const UnicodeString query = UTF8ToString(kQuery);
    {
      // One untimed read first, as on the direct side: the server has just written the table.
      TOwned<TSERowSet> warm(client->ReadQuery(query));
      warm->WaitForProgressiveFinish();
    }
    double firstRowMs = 0;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      TOwned<TSERowSet> rs(client->ReadQuery(query));
      benchmark::DoNotOptimize(rs->GetValues(9, 0));
      firstRowMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      rs->WaitForProgressiveFinish();
      if (rs->GetRowCount() != kRows) {
        state.SkipWithError("rows missing");
        break;
      }
    }
    state.counters["first_row_ms"] = firstRowMs / static_cast<double>(state.iterations());
  }
  standIn.Stop();
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadQueryThroughStandIn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReadDirectWithClientLibrary(benchmark::State& state) {
  auto& server = test::TMariaDBInstance::Shared();
  const std::string db = Database();
  MYSQL* m = mysql_init(nullptr);
  if (!mysql_real_connect(m, nullptr, server.User().c_str(), server.Password().c_str(), db.c_str(), 0,
                          server.Socket().c_str(), 0) ||
      mysql_set_character_set(m, "utf8mb4") != 0) {
    state.SkipWithError(mysql_error(m));
    mysql_close(m);
    return;
  }
  // One untimed read first, as on the stand-in's side.
  if (mysql_real_query(m, kQuery, std::strlen(kQuery)) == 0) mysql_free_result(mysql_store_result(m));
  double firstRowMs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (mysql_real_query(m, kQuery, std::strlen(kQuery)) != 0) {
      state.SkipWithError(mysql_error(m));
      break;
    }
    MYSQL_RES* res = mysql_use_result(m);
    const unsigned n = mysql_num_fields(res);
    Int64 rows = 0;
    size_t bytes = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      if (rows++ == 0)
        firstRowMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const unsigned long* lengths = mysql_fetch_lengths(res);
      for (unsigned x = 0; x < n; ++x)
        if (row[x]) bytes += lengths[x];
    }
    mysql_free_result(res);
    benchmark::DoNotOptimize(bytes);
    if (rows != kRows) {
      state.SkipWithError("rows missing");
      break;
    }
  }
  mysql_close(m);
  state.counters["first_row_ms"] = firstRowMs / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadDirectWithClientLibrary)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv);
}
