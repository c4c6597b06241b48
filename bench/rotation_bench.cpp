// First, SortPerformers, which runs on the GUI thread at every karaoke refresh (a frame is 16.7 ms; goals:
// under 1 ms at 200 performers, under 10 ms at 1,000), on rotations of 50, 200 and 1,000 performers of
// whom 10 % are groups of two or three singers, under the "everyone waits" policy (the policy whose
// group keys look at every member). Beside it, the reference: std::sort of as many doubles (copied from
// a shuffled array each iteration, the copy included).
//
// Then, on the tests' private MariaDB server: DB_LoadRotation of 100 performers with 5 slips each through
// the SQL middleware and the stand-in back end (in this process), against the same four SELECTs sent
// straight with the MariaDB client library (every cell read; also with the server ordering the slips);
// and PublishRotation of 100 performers (a background command: delete and 100 inserts in a transaction,
// waited for) against one delete and one multi-row INSERT sent straight in a transaction.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "foundation/strings/date_text.h"
#include "kvnx_standin.h"
#include "show/rotation/rotation.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_direct.h"
#include "support/mariadb_instance.h"
#include "support/sql_file.h"

namespace zp {
namespace {

constexpr TDateTime BenchNow = 46000.5;

void FillBenchRotation(TzpRotation* rot, size_t n) {
  std::mt19937_64 rng(79);
  std::uniform_real_distribution<double> waited(0, 180);
  std::vector<TPerformer> ps;
  const size_t groups = n / 10;
  const size_t singles = n - groups;
  Int64 slip = 1;
  for (size_t i = 0; i < n; ++i) {
    TPerformer p;
    p.PerfID = static_cast<Int64>(i + 1);
    p.Name = u"Singer " + IntToStr(p.PerfID);
    p.WaitStart = BenchNow - waited(rng) / 1440;
    p.UnspentTips = static_cast<Int64>(rng() % 3);
    for (int s = 0; s < 3; ++s) {
      TPerformerSong song;
      song.SlipID = slip++;
      p.AddSong(song);
    }
    ps.push_back(std::move(p));
  }
  rot->FLinks.clear();
  for (size_t g = 0; g < groups; ++g) {
    const Int64 groupID = static_cast<Int64>(singles + g + 1);
    const size_t members = 2 + g % 2;
    for (size_t m = 0; m < members; ++m)
      rot->FLinks.push_back({groupID, static_cast<Int64>(rng() % singles + 1), static_cast<LongInt>(m)});
  }
  rot->ApplyLinks(ps);
  rot->FPerformers = std::move(ps);
  rot->FGroupPolicy = gpEveryoneWaits;
}

void BM_SortPerformers(benchmark::State& state) {
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Clock = [] { return BenchNow; };
  FillBenchRotation(rot.get(), static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    rot->SortPerformers();
    benchmark::DoNotOptimize(rot->FPerformers.data());
  }
}
BENCHMARK(BM_SortPerformers)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_StdSortDoubles(benchmark::State& state) {
  std::mt19937_64 rng(79);
  std::uniform_real_distribution<double> d(0, 1);
  std::vector<double> shuffled(static_cast<size_t>(state.range(0)));
  for (auto& v : shuffled) v = d(rng);
  std::vector<double> work;
  for (auto _ : state) {
    work = shuffled;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StdSortDoubles)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

namespace zp {
namespace {

constexpr Int64 StorePerformers = 100;
constexpr Int64 StoreSlips = 5;

// The show tables with 100 performers of venue 3, book 9, five waiting slips each.
const std::string& StoreDatabase() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("rotation");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    test::ApplySqlFile(link, ZP_SHOW_TABLES_SQL);
    link.Execute(
        "INSERT INTO liveperformer (perfid,venueid,bookid,userid,displayname,unspenttips,waitstarttime,"
        "timepenalties,banneduntil,inactive,notes) SELECT seq,3,9,seq,CONCAT('Singer ',seq),seq%3,"
        "'2025-12-19 20:00:00' + INTERVAL seq MINUTE,'1899-12-30 00:00:00','1899-12-30 00:00:00',0,'' FROM "
        "seq_1_to_" +
        std::to_string(StorePerformers));
    link.Execute(
        "INSERT INTO liveperformersong (slipid,perfid,slipartist,slipsong,songid,paramfileid,sortkey,"
        "timeperformed,performed,customdisplayname,pitchsemitones) SELECT seq,(seq-1) DIV " +
        std::to_string(StoreSlips) +
        " + 1,CONCAT('Artist ',seq),CONCAT('Song ',seq),seq,0,seq,'1899-12-30 00:00:00',0,'',0 FROM "
        "seq_1_to_" +
        std::to_string(StorePerformers * StoreSlips));
    return db;
  }();
  return name;
}

struct TStoreSide {
  standin::TKVNXStandIn StandIn;
  TOwned<TzpRotation> Rot;
  TKJSession Session;
  TStoreSide() {
    auto& server = test::TMariaDBInstance::Shared();
    GEnvMySQLLive = u"live.db";
    StandIn.RecordRequests = false;  // a long run: the requests are counted, not kept
    StandIn.MariaDB = {
        server.Socket(), server.User(), server.Password(), {{"live.db/roke2", StoreDatabase()}}};
    StandIn.Start();
    Rot.reset(New<TzpRotation>());
    Rot->Settings.Endpoint = IntToStr(StandIn.Port());
    Session.SetVenueID(3);
    Session.SetBookID(9);
  }
};

void BM_DB_LoadRotation(benchmark::State& state) {
  TStoreSide side;
  side.Rot->DB_LoadRotation(side.Session);  // connection and first read untimed
  std::vector<double> locked;
  for (auto _ : state) {
    side.Rot->DB_LoadRotation(side.Session);
    locked.push_back(double(side.Rot->LastLoadLockMicros()));
  }
  if (side.Rot->PerformerCount() != StorePerformers) state.SkipWithError("performers missing");
  // The rebuild under the rotation's lock, the part a GUI read may wait for (goal 1 ms).
  std::sort(locked.begin(), locked.end());
  if (!locked.empty()) {
    state.counters["lock_us_p50"] = locked[locked.size() / 2];
    state.counters["lock_us_p99"] = locked[std::min(locked.size() - 1, locked.size() * 99 / 100)];
  }
}
BENCHMARK(BM_DB_LoadRotation)->Unit(benchmark::kMillisecond)->UseRealTime();

MYSQL* Direct(benchmark::State& state) {
  return bench::ConnectDirect(state, StoreDatabase());
}

// The four statements of the load, each result read to its last cell. The load's own statement leaves the
// slips' order to the load; serverOrder asks the server for it instead (ORDER BY perfid, sortkey, slipid,
// as the load once did): MariaDB then copies every joined row, all its columns, into a temporary table
// and sorts that.
void LoadSelectsDirect(benchmark::State& state, bool serverOrder) {
  const std::string performers =
      std::string(
          "select lp.*,lps.*,lps.slipid as rightslipid from liveperformer lp left join liveperformersong "
          "lps on lp.perfid=lps.perfid where lp.inactive=0 and lp.bookid=9 and lp.venueid=3") +
      (serverOrder ? " order by lp.perfid,lps.sortkey,lps.slipid" : "");
  const std::string queries[] = {
      performers,
      "select l.groupperfid,l.memberperfid,l.ord from liveperformerlink l join liveperformer g on "
      "g.perfid=l.groupperfid and g.inactive=0 join liveperformer m on m.perfid=l.memberperfid and "
      "m.inactive=0 where l.venueid=3 order by l.groupperfid,l.ord,l.memberperfid",
      "select perfid from liveperformerorder where venueid=3 order by sortkey",
      "select * from liverotationpolicy where venueid=3"};
  MYSQL* m = Direct(state);
  if (!m) return;
  for (auto _ : state) {
    size_t bytes = 0;
    for (const std::string& q : queries) {
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  mysql_close(m);
}
void BM_LoadSelectsDirect(benchmark::State& state) {
  LoadSelectsDirect(state, false);
}
BENCHMARK(BM_LoadSelectsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_LoadSelectsDirect_ServerOrder(benchmark::State& state) {
  LoadSelectsDirect(state, true);
}
BENCHMARK(BM_LoadSelectsDirect_ServerOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishRotation(benchmark::State& state) {
  TStoreSide side;
  side.Rot->DB_LoadRotation(side.Session);
  for (auto _ : state) {
    if (!side.Rot->PublishRotation(3)) {
      state.SkipWithError("publish skipped");
      break;
    }
    side.Rot->PublishCommand()->WaitFor(-1);
  }
}
BENCHMARK(BM_PublishRotation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishMultiRowInsertDirect(benchmark::State& state) {
  MYSQL* m = Direct(state);
  if (!m) return;
  std::string insert = "insert into rotation (venueid,position,displayname,songid,song,artist) values ";
  for (Int64 i = 0; i < StorePerformers; ++i)
    insert += (i ? "," : "") + std::string("(3,") + std::to_string(i) + ",'Singer " + std::to_string(i + 1) +
              "'," + std::to_string(i * 5 + 1) + ",'Song " + std::to_string(i * 5 + 1) + "','Artist " +
              std::to_string(i * 5 + 1) + "')";
  const std::string statements[] = {"start transaction", "delete from rotation where venueid=3", insert,
                                    "commit"};
  for (auto _ : state)
    for (const auto& q : statements)
      if (mysql_real_query(m, q.data(), q.size()) != 0) {
        state.SkipWithError(mysql_error(m));
        break;
      }
  mysql_close(m);
}
BENCHMARK(BM_PublishMultiRowInsertDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv);
}
