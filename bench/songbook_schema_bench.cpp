// The song-book schema through the stand-in back end on a private MariaDB server:
// - the fresh run: a new database (master, tier 10 and column store, utf8mb4_general_ci) brought to the
//   newest version by UpgradeDB through the stand-in's MariaDB engine with its fresh-install path;
// - the reference: the MariaDB statements that run sent (taken from the server's general log, without
//   the stand-in's own look-ups of table shapes), replayed into new databases by the mariadb client in
//   one session (--force, as the refused steps fail there too);
// - the up-to-date run: UpgradeDB on a database at the newest version (nothing applied).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "songbook/vospa_base.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"
#include "support/test_env.h"

namespace zp {
namespace {

using bench::GeneralDatabase;

// One song-book back end: its three databases and a stand-in over them.
struct TSongbook : bench::TSongbookStandIn {
  std::string Version() {
    standin::TMariaDBLink link;
    test::TMariaDBInstance::Shared().Connect(link, Master);
    const auto r = link.Query("SELECT MAX(version) FROM ver");
    return r.Rows.empty() || !r.Rows[0][0] ? "" : *r.Rows[0][0];
  }
};

// The statements of one fresh run as the server's general log has them, as a script for the mariadb
// client: "USE" where the database changes, the stand-in's look-ups and session settings left out.
struct TReplay {
  std::vector<std::pair<std::string, std::string>> Statements;  // database, statement
  size_t StandInOwn = 0;                                        // the stand-in's look-ups and settings
  std::string OriginalMaster, OriginalMusico, OriginalCH;
};

std::unique_ptr<TReplay> gReplay;

TReplay& Replay() {
  if (gReplay) return *gReplay;
  auto& server = test::TMariaDBInstance::Shared();
  standin::TMariaDBLink admin;
  server.Connect(admin);
  const std::string file = (test::MakeTempDir("general") / "general.log").string();
  admin.Execute("SET GLOBAL log_output='FILE'");
  admin.Execute("SET GLOBAL general_log_file=" + admin.Literal(file));
  admin.Execute("SET GLOBAL general_log=1");
  auto r = std::make_unique<TReplay>();
  {
    TSongbook b;
    b.Z->UpgradeDB();
    r->OriginalMaster = b.Master;
    r->OriginalMusico = b.Musico;
    r->OriginalCH = b.CH;
  }
  admin.Execute("SET GLOBAL general_log=0");
  // "[yymmdd hh:mm:ss]\t   <id> <Command>\t<argument>"; a statement may go on over further lines.
  const std::regex head(
      "^(?:[0-9]{6} +[0-9:]+)?\\s+([0-9]+) (Connect|Query|Init DB|Quit|Field List)\\t?(.*)$");
  std::map<std::string, std::string> databaseOf;
  std::ifstream in(file);
  std::string line, id, command, text;
  const auto flush = [&] {
    if (command == "Connect") {
      const size_t on = text.find(" on ");
      const size_t sp = on == std::string::npos ? on : text.find(' ', on + 4);
      databaseOf[id] = on == std::string::npos ? "" : text.substr(on + 4, sp - on - 4);
    } else if (command == "Init DB") {
      databaseOf[id] = text;
    } else if (command == "Query") {
      static const char* const skip[] = {"SELECT TABLE_TYPE, TABLE_COMMENT",
                                         "SELECT VIEW_DEFINITION FROM information_schema",
                                         "SELECT COLUMN_NAME",
                                         "SET NAMES",
                                         "SET SESSION sql_mode",
                                         "SELECT MAX(version) FROM ver",
                                         "SET GLOBAL"};
      bool own = false;
      for (const char* s : skip) own = own || text.rfind(s, 0) == 0;
      const std::string& db = databaseOf[id];
      if (db == r->OriginalMaster || db == r->OriginalMusico || db == r->OriginalCH) {
        if (own)
          ++r->StandInOwn;
        else
          r->Statements.emplace_back(db, text);
      }
    }
    command.clear();
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      flush();
      id = m[1].str();
      command = m[2].str();
      text = m[3].str();
    } else if (!command.empty()) {
      text += "\n" + line;
    }
  }
  flush();
  gReplay = std::move(r);
  return *gReplay;
}

void BM_FreshRunThroughTheStandIn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<TSongbook>();
    state.ResumeTiming();
    b->Z->UpgradeDB();
    state.PauseTiming();
    if (b->Version() != std::to_string(TzpVospaBase::SchemaNewestVersion))
      state.SkipWithError("the run did not reach the newest version");
    b.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * TzpVospaBase::SchemaNewestVersion);
}
BENCHMARK(BM_FreshRunThroughTheStandIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReplayThroughTheMariaDBClient(benchmark::State& state) {
  TReplay& replay = Replay();
  auto& server = test::TMariaDBInstance::Shared();
  for (auto _ : state) {
    state.PauseTiming();
    const std::map<std::string, std::string> to = {{replay.OriginalMaster, GeneralDatabase("master")},
                                                   {replay.OriginalMusico, GeneralDatabase("musico")},
                                                   {replay.OriginalCH, GeneralDatabase("ch")}};
    const std::string script = (test::MakeTempDir("replay") / "replay.sql").string();
    {
      std::ofstream out(script);
      out << "SET NAMES utf8mb4;\nSET SESSION "
             "sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';\n";
      std::string current;
      for (const auto& [db, statement] : replay.Statements) {
        if (db != current) out << "USE `" << to.at(db) << "`;\n";
        current = db;
        out << statement << ";\n";
      }
    }
    const std::string command = "mariadb --no-defaults --socket=" + server.Socket() + " -u " + server.User() +
                                " --force < " + script + " > /dev/null 2>&1";
    state.ResumeTiming();
    const int rc = std::system(command.c_str());
    state.PauseTiming();
    (void)rc;  // --force: the refused steps fail here as they do through the stand-in
    standin::TMariaDBLink link;
    server.Connect(link, to.at(replay.OriginalMaster));
    const auto v = link.Query("SELECT MAX(version) FROM ver");
    if (v.Rows.empty() || !v.Rows[0][0] || *v.Rows[0][0] != std::to_string(TzpVospaBase::SchemaNewestVersion))
      state.SkipWithError("the replay did not reach the newest version");
    state.ResumeTiming();
  }
  state.counters["statements"] = static_cast<double>(replay.Statements.size());
  state.counters["standin_lookups"] = static_cast<double>(replay.StandInOwn);
  state.SetItemsProcessed(state.iterations() * TzpVospaBase::SchemaNewestVersion);
}
BENCHMARK(BM_ReplayThroughTheMariaDBClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::unique_ptr<TSongbook> gUpToDate;

void BM_UpToDateRun(benchmark::State& state) {
  if (!gUpToDate) {
    gUpToDate = std::make_unique<TSongbook>();
    gUpToDate->Z->UpgradeDB();
    // The fresh-install path is for new databases.
    gUpToDate->Server.FreshInstall = false;
  }
  for (auto _ : state) gUpToDate->Z->UpgradeDB();
  if (gUpToDate->Version() != std::to_string(TzpVospaBase::SchemaNewestVersion))
    state.SkipWithError("not at the newest version");
  state.SetItemsProcessed(state.iterations() * TzpVospaBase::SchemaNewestVersion);
}
BENCHMARK(BM_UpToDateRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] {
    zp::gUpToDate.reset();
    zp::gReplay.reset();
  });
}
