// The song book's name statistics over a generated catalogue (1,000,000 songs of 100,000 artists by
// default; ZELTO_BENCH_SONGS sets another count; 300,000 song names, a third of the rows verified, a fifth
// with an alternative name; the tables indexed on name and altname) through the stand-in back end on a
// private MariaDB server: NeedSongAndArtistStats, its eight grouped queries at once on the command
// processor plus the filling and ordering of the lists, side by side with each of its eight queries read
// alone through the same connection path. The slowest of those is the reference of the whole build.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "data/middleware/backend_environment.h"
#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "songbook/quandrel.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

Int64 Songs() {
  const char* v = std::getenv("ZELTO_BENCH_SONGS");
  return v && *v ? std::atoll(v) : 1000000;
}

struct TStatsBackEnd {
  std::string Master;
  standin::TKVNXStandIn Server;
  TOwned<TzpQuandrel> Z;
  standin::TMariaDBLink Link;
  Int64 SongCount = Songs();

  TStatsBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Master = server.CreateDatabase("stats");
    server.Connect(Link, Master);
    Link.Execute("ALTER DATABASE `" + Master + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    Link.Execute(
        "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), altname "
        "VARCHAR(255), verified TINYINT DEFAULT 0, KEY (name), KEY (altname))");
    Link.Execute(
        "CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), altname VARCHAR(255), "
        "verified TINYINT DEFAULT 0, KEY (name), KEY (altname))");
    // Names repeat (300,000 song names, 90,000 artist names); every fifth row has an alternative name
    // and every third is verified.
    const std::string n = std::to_string(SongCount);
    Link.Execute(
        "INSERT INTO song SELECT seq, 1 + seq % 100000, CONCAT('Song ', seq % 300000), "
        "IF(seq % 5 = 0, CONCAT('Alt ', seq % 60000), NULL), seq % 3 = 0 FROM "
        "seq_1_to_" +
        n);
    Link.Execute(
        "INSERT INTO artist SELECT seq, CONCAT('Artist ', seq % 90000), IF(seq % 5 = 0, "
        "CONCAT('Aka ', seq % 20000), NULL), seq % 3 = 0 FROM seq_1_to_100000");
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", Master}, {"live.db/roke2", Master}}};
    Server.RecordRequests = false;
    Server.Start();
    Z.reset(New<TzpQuandrel>());
    Z->Settings.Endpoint = IntToStr(Server.Port());
  }
  ~TStatsBackEnd() {
    Z.reset();
    Server.Stop();
  }
};

std::unique_ptr<TStatsBackEnd> gBackEnd;

TStatsBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TStatsBackEnd>();
  return *gBackEnd;
}

void BM_NeedSongAndArtistStats(benchmark::State& state) {
  TStatsBackEnd& b = BackEnd();
  Int64 names = 0;
  for (auto _ : state) {
    b.Z->SongAndArtistStatsBuiltAt = 0;
    auto h = b.Z->NeedSongAndArtistStats();
    names = h->o()->SongNames->o()->GetCount();
  }
  state.counters["songs"] = static_cast<double>(b.SongCount);
  state.counters["song names"] = static_cast<double>(names);
}
BENCHMARK(BM_NeedSongAndArtistStats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The references: each of the eight queries alone, read into a row set the same way (the slowest of
// them is the reference of the whole build).
void BM_StatsQueryAlone(benchmark::State& state) {
  static const char16_t* const queries[] = {
      u"select altname, count(*) from song where altname is not null and verified=1 group by altname order "
      u"by "
      u"altname",
      u"select altname, count(*) from song where altname is not null group by altname order by altname",
      u"select name, count(*) from song where name is not null and verified=1 group by name order by name",
      u"select name, count(*) from song where name is not null group by name order by name",
      u"select altname, count(*) from artist where altname is not null and verified=1 group by altname order "
      u"by altname",
      u"select altname, count(*) from artist where altname is not null group by altname order by altname",
      u"select name, count(*) from artist where name is not null and verified=1 group by name order by name",
      u"select name, count(*) from artist where name is not null group by name order by name",
  };
  TStatsBackEnd& b = BackEnd();
  Int64 rows = 0;
  for (auto _ : state) {
    auto h = b.Z->NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(queries[state.range(0)]);
    rows = h->o()->GetRowCount();
  }
  state.counters["names"] = static_cast<double>(rows);
}
BENCHMARK(BM_StatsQueryAlone)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
