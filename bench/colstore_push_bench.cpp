// PushRowsetToTable of 100k rows into a column-store table through the stand-in back end in this
// process (KVNX on loopback, the MariaDB engine, the column-store rewriter), beside the same multi-row
// inserts, rewritten once beforehand, sent straight to MariaDB with the client library. The ratio is
// what rendering, the middleware protocol and the rewriting cost. Both sides start from an empty table.
// The MariaDB server is the tests' private one, started for the program.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "colstore_rewriter.h"
#include "data/middleware/clickhouse_tools.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "sql_mariadb_engine.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"

namespace zp {
namespace {

constexpr Int64 kRows = 100000;

struct TBackEnd {
  standin::TKVNXStandIn Server;
  std::string Database;
  standin::TMariaDBLink Link;
  TOwned<Tkvnxdb> Db;
  TOwned<TSERowSet> Rows;
  // The MariaDB statements that the push sends, as the stand-in runs them.
  std::vector<std::string> Direct;

  TBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Database = server.CreateDatabase("push");
    server.Connect(Link, Database);
    Server.Streaming = true;
    // The stand-in's request log (a test aid the SQL middleware does not have) would keep a copy of
    // every batch statement: 20 MB of fresh memory per push.
    Server.RecordRequests = false;
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    Db.reset(New<Tkvnxdb>());
    Db->SetMWHost(u"127.0.0.1");
    Db->SetMWEndpoint(IntToStr(Server.Port()));
    Db->SetContext(u"cluster=sar;db=" + UTF8ToString(Database) + u";user=app;pass=unused;");
    const TStatementPair p = GetDistributedAndReplicatedCreateQueries(
        u"song", u"sar",
        u"chdate Date, dtf Float64, shard UInt64, id Int64, name String, artist String, plays Int64",
        u"ORDER BY (id)", u"");
    Db->WriteQuery(p[0]);
    Db->WriteQuery(p[1]);

    Rows.reset(New<TSERowSet>());
    for (const char16_t* f : {u"chdate", u"dtf", u"shard", u"id", u"name", u"artist", u"plays"})
      Rows->AddField()->Name = f;
    for (Int64 i = 0; i < kRows; ++i) {
      const Integer y = Rows->AddRow();
      Rows->SetValues(0, y, Variant(UnicodeString(u"2024-01-15")));
      Rows->SetValues(1, y, Variant(Double(45306.5 + static_cast<double>(i) / 1e6)));
      Rows->SetValues(2, y, Variant(i % 4));
      Rows->SetValues(3, y, Variant(i));
      Rows->SetValues(4, y, Variant(u"Song title number " + IntToStr(i) + u" (it's a remix)"));
      Rows->SetValues(5, y, Variant(u"Artist " + IntToStr(i % 977)));
      Rows->SetValues(6, y, Variant(i * 3));
    }
    // The same statements as the push renders them, through the rewriter once.
    const standin::TColumnStoreRewriter rw(
        [this](const std::string& name) { return standin::LookUpColumnStoreTable(Link, name); });
    for (Int64 from = 0; from < kRows; from += kColumnStoreBatch) {
      UnicodeString s = u"insert into song values ";
      for (Int64 y = from; y < std::min(kRows, from + kColumnStoreBatch); ++y)
        s += (y > from ? u",(" : u"(") + RowToValues_NoParens(Rows.get(), y, false, true, true) + u")";
      for (std::string& m : rw.Rewrite(StringToUTF8(s))) Direct.push_back(std::move(m));
    }
  }
  ~TBackEnd() {
    Db.reset();
    Server.Stop();
  }
  void Empty() { Link.Execute("TRUNCATE TABLE song_n"); }
};

std::unique_ptr<TBackEnd> gBackEnd;
TBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TBackEnd>();
  return *gBackEnd;
}

void PushRowsetToTable100kThroughTheStandIn(benchmark::State& state) {
  TBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty();
    state.ResumeTiming();
    PushRowsetToTable(b.Db.get(), u"song", b.Rows.get(), {}, {poClickhouse});
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["statements"] = static_cast<double>(b.Direct.size());
}

void SameInsertsStraightToMariaDB(benchmark::State& state) {
  TBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty();
    state.ResumeTiming();
    for (const std::string& s : b.Direct) b.Link.Execute(s);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(PushRowsetToTable100kThroughTheStandIn)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SameInsertsStraightToMariaDB)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
