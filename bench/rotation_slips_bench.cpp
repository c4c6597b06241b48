// The intake of a venue's online slips, on the tests' private MariaDB server: GetNewSlipsAndAutoAccept
// of 1000 new slips from 200 users (batches of 250) through the SQL middleware and the stand-in back end
// (in this process), into an empty rotation, against the same statements sent straight with the MariaDB
// client library: the transaction, the slip query with every cell read, and the four updates that mark
// the batches received. Before each iteration, untimed, the slips are made new again and the rotation
// emptied.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstring>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "show/rotation/rotation.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_direct.h"
#include "support/mariadb_instance.h"
#include "support/sql_file.h"

namespace zp {
namespace {

constexpr int Slips = 1000;
constexpr int Users = 200;
constexpr size_t Batch = 250;

// The show tables with 200 users, 50 songs and 1000 slips of venue 3.
const std::string& SlipsDatabase() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("rotation_slips");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    test::ApplySqlFile(link, ZP_SHOW_TABLES_SQL);
    link.Execute("INSERT INTO artist (artistid,name) SELECT seq,CONCAT('Artist ',seq) FROM seq_1_to_50");
    link.Execute(
        "INSERT INTO song (songid,artistid,name) SELECT seq,seq,CONCAT('Song ',seq) FROM seq_1_to_50");
    link.Execute(
        "INSERT INTO user (userid,nickname,email) SELECT seq,CONCAT('Singer ',seq),CONCAT('s',seq,"
        "'@example.test') FROM seq_1_to_" +
        std::to_string(Users));
    link.Execute(
        "INSERT INTO slip (slipid,venueid,userid,songid,dt) SELECT seq,3,1+seq MOD " + std::to_string(Users) +
        ",1+seq MOD 50,'2025-12-19 20:00:00' + INTERVAL seq SECOND FROM seq_1_to_" + std::to_string(Slips));
    return db;
  }();
  return name;
}

MYSQL* Direct(benchmark::State& state) {
  return bench::ConnectDirect(state, SlipsDatabase());
}

bool Run(benchmark::State& state, MYSQL* m, const std::string& q) {
  if (mysql_real_query(m, q.data(), q.size()) == 0) return true;
  state.SkipWithError(mysql_error(m));
  return false;
}

void BM_GetNewSlipsAndAutoAccept(benchmark::State& state) {
  MYSQL* reset = Direct(state);
  if (!reset) return;
  standin::TKVNXStandIn standIn;
  auto& server = test::TMariaDBInstance::Shared();
  GEnvMySQLLive = u"live.db";
  standIn.MariaDB = {server.Socket(), server.User(), server.Password(), {{"live.db/roke2", SlipsDatabase()}}};
  standIn.Start();
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Settings.Endpoint = IntToStr(standIn.Port());
  rot->GetNewSlipsAndAutoAccept(3);  // connection and first read untimed
  for (auto _ : state) {
    state.PauseTiming();
    if (!Run(state, reset, "update slip set received=0")) break;
    rot->ClearRotation();
    state.ResumeTiming();
    rot->GetNewSlipsAndAutoAccept(3);
  }
  size_t taken = 0;
  for (const auto& p : rot->PerformersCopy()) taken += p.Songs.size();
  if (taken != Slips || rot->PerformerCount() != Users) state.SkipWithError("slips missing");
  mysql_close(reset);
}
BENCHMARK(BM_GetNewSlipsAndAutoAccept)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SlipStatementsDirect(benchmark::State& state) {
  MYSQL* m = Direct(state);
  if (!m) return;
  const std::string select =
      "select u.userid as userid,sl.slipid as slipid,sl.dt as dt,u.nickname as name,u.email as email,a.name "
      "as Artist,s.name as Song,sl.songid as songid from slip sl join song s on s.songid=sl.songid join "
      "artist a on a.artistid=s.artistid left join user u on u.userid=sl.userid where sl.received=0 and "
      "sl.venueid=3 order by sl.userid,sl.dt,sl.slipid";
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!Run(state, m, "update slip set received=0")) break;
    state.ResumeTiming();
    if (!Run(state, m, "start transaction") || !Run(state, m, select)) break;
    MYSQL_RES* res = mysql_store_result(m);
    const unsigned n = mysql_num_fields(res);
    size_t bytes = 0;
    std::vector<std::string> ids;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      for (unsigned i = 0; i < n; ++i) bytes += row[i] ? lengths[i] : 0;
      ids.emplace_back(row[1], lengths[1]);
    }
    mysql_free_result(res);
    rows = ids.size();
    for (size_t b = 0; b < ids.size(); b += Batch) {
      std::string update = "update slip set received=1 where slipid in (";
      for (size_t i = b; i < std::min(ids.size(), b + Batch); ++i) update += (i > b ? "," : "") + ids[i];
      update += ")";
      if (!Run(state, m, update)) break;
    }
    if (!Run(state, m, "commit")) break;
    benchmark::DoNotOptimize(bytes);
  }
  if (rows != Slips) state.SkipWithError("slips missing");
  mysql_close(m);
}
BENCHMARK(BM_SlipStatementsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv);
}
