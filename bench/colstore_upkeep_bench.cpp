// Column-store cache upkeep through the stand-in back end on a private MariaDB server:
// - UpdateCHCacheTable of a 20000-row catalogue table with its key verified (the verify wait injected to
//   0): read from the book-building master, batches of 500 upserted into the replacing column-store
//   table through the stand-in's rewriter, each batch read back, the stale-row mutation at the end; and
//   the same without the verification (batches of 10000);
// - the reference: the same rows copied inside MariaDB with one INSERT ... SELECT (after a TRUNCATE).
// Rows per second for both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "data/backend/tarn_base.h"
#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr int kRows = 20000;

struct TUpkeepBackEnd {
  std::string Master, CH;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
  TOwned<TzpTarnBase> Tarn;

  TUpkeepBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Master = server.CreateDatabase("master");
    CH = server.CreateDatabase("ch");
    server.Connect(Link);
    GEnvMySQLPre = u"pre.db";
    for (size_t i = 0; i < 4; ++i) GEnvCHHosts[i] = u"127.0.0.1";
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", Master}, {"127.0.0.1/roke", CH}}};
    Server.Start();
    Tarn.reset(New<TzpTarnBase>());
    Tarn->Settings.Endpoint = IntToStr(Server.Port());
    Tarn->Sleeper = [](Int64) {};
    Link.Execute(
        "CREATE TABLE " + Master +
        ".song (chdate DATETIME, dtf DOUBLE, shard BIGINT, songid BIGINT PRIMARY KEY, name VARCHAR(99), "
        "artistid BIGINT)");
    std::string values;
    for (int i = 1; i <= kRows; ++i) {
      values += (values.empty() ? "" : ",") +
                ("(NOW(), 1, " + std::to_string(i) + ", " + std::to_string(i) + ", 'Song " +
                 std::to_string(i) + "', " + std::to_string(i % 97) + ")");
      if (i % 5000 == 0) {
        Link.Execute("INSERT INTO " + Master + ".song VALUES " + values);
        values.clear();
      }
    }
    TDBHolder ch = Tarn->NeedCH_DBH(nrBookBuilding, 0);
    ch->o()->WriteQuery(
        u"create table if not exists song_n on cluster sar (chdate DateTime, dtf Float64, shard UInt64, "
        u"songid Int64, "
        u"name String, artistid Int64) ENGINE = ReplacingMergeTree(dtf) ORDER BY songid");
    ch->o()->WriteQuery(
        u"create table if not exists song on cluster sar (chdate DateTime, dtf Float64, shard UInt64, songid "
        u"Int64, "
        u"name String, artistid Int64) ENGINE = Distributed('sar', 'roke', 'song_n', shard)");
  }
  std::string Count() {
    auto r = Link.Query("SELECT COUNT(*) FROM " + CH + ".song_n");
    return r.Rows.empty() || !r.Rows[0][0] ? "" : *r.Rows[0][0];
  }
};

std::unique_ptr<TUpkeepBackEnd> gBackEnd;

TUpkeepBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TUpkeepBackEnd>();
  return *gBackEnd;
}

void BM_UpdateCHCacheTable(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  const UnicodeString key = state.range(0) ? u"songid" : u"";
  for (auto _ : state) b.Tarn->UpdateCHCacheTable(true, u"song", key);
  if (b.Count() != std::to_string(kRows)) state.SkipWithError("the copy is not complete");
  state.SetItemsProcessed(state.iterations() * kRows);
}
// Argument 1: the key verified after each batch of 500 (as the catalogue's book and song tables are);
// 0: batches of 10000 without verification.
BENCHMARK(BM_UpdateCHCacheTable)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_InsertSelectInsideMariaDB(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  for (auto _ : state) {
    b.Link.Execute("TRUNCATE " + b.CH + ".song_n");
    b.Link.Execute("INSERT INTO " + b.CH +
                   ".song_n SELECT NOW(), 46000.5, shard, songid, name, artistid FROM " + b.Master + ".song");
  }
  if (b.Count() != std::to_string(kRows)) state.SkipWithError("the copy is not complete");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertSelectInsideMariaDB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
