// The artist review's costs, each side by side with a reference in one run:
// - ArtistStageNameSimilarity over 20,000 generated name pairs against a python3 script that builds the
//   same key (unicodedata, sorted words) and takes python3-levenshtein's ratio (goal: at least twice as
//   many pairs a second);
// - the reconciliation of 10,000 completed artist rows (5,000 renames, 5,000 confirmations in groups of
//   two) through the stand-in on the tests' private MariaDB server, against the statements it sent
//   (captured from the stand-in's request log) sent again straight to MariaDB over one connection
//   (goal: at most 1.5 times the time); a third benchmark runs the two one after the other in each
//   iteration and gives their ratio, which the machine's changing load moves far less;
// - the agent road for one chunk of 25 artists (prompt, the run of a stand-in agent that answers at once,
//   the strict checks before and after, the load of its rows) against spawning the same stand-in alone with
//   the same input (goal: at most 1.2 times the time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ai/review/artist_csv_agent.h"
#include "ai/review/artist_csv_export.h"
#include "ai/review/artist_reconcile.h"
#include "ai/review/artist_stage.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/console/console.h"
#include "foundation/platform/process.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_direct.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// ---- name similarity ----

std::vector<std::pair<UnicodeString, UnicodeString>> Pairs() {
  static const char* kWords[] = {"Quill",
                                 "Doctor",
                                 "The",
                                 "Night",
                                 "Owls",
                                 "Ray",
                                 "Dune",
                                 "Tides",
                                 "and",
                                 "Mara",
                                 "Vell",
                                 "Kid",
                                 "Lumen",
                                 "Greta",
                                 "Holloway",
                                 "Band",
                                 "Orchestra",
                                 "Beyonc\xc3\xa9",
                                 "M\xc3\xb6tley",
                                 "Cr\xc3\xbc"
                                 "e",
                                 "&",
                                 "Harbor",
                                 "Lights"};
  std::mt19937 rng(7);
  auto name = [&] {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i)
      s += (i ? (rng() % 5 == 0 ? ", " : " ") : "") + std::string(kWords[rng() % 24]);
    return s;
  };
  std::vector<std::pair<UnicodeString, UnicodeString>> out;
  for (int i = 0; i < 20000; ++i) {
    std::string a = name(), b = rng() % 3 ? name() : a;
    if (rng() % 4 == 0 && !b.empty()) b[rng() % b.size()] = 'x';
    out.emplace_back(UTF8ToString(a), UTF8ToString(b));
  }
  return out;
}

void BM_NameSimilarity_Ours(benchmark::State& state) {
  const auto pairs = Pairs();
  for (auto _ : state) {
    double total = 0;
    for (const auto& p : pairs) total += ArtistStageNameSimilarity(p.first, p.second);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(pairs.size()));
}

void BM_NameSimilarity_PythonLevenshtein(benchmark::State& state) {
  const auto pairs = Pairs();
  const fs::path file = fs::temp_directory_path() / "artist_pairs.tsv";
  {
    std::ofstream out(file);
    for (const auto& p : pairs) out << StringToUTF8(p.first) << '\t' << StringToUTF8(p.second) << '\n';
  }
  for (auto _ : state) {
    const TInputRun r = RunWithInput(
        "/usr/bin/python3",
        {std::string(ZP_BENCH_SUPPORT_DIR) + "/artist_similarity_reference.py", file.string()}, "");
    double seconds = 0;
    if (r.WaitStatus != 0 ||
        !TryStrToFloat(Trim(UTF8ToString(r.Output.substr(0, r.Output.find('\n')))), seconds) || seconds <= 0)
      return state.SkipWithError(
          ("python3 with Levenshtein did not run: " + r.Output.substr(0, 300)).c_str());
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(pairs.size()));
}

BENCHMARK(BM_NameSimilarity_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NameSimilarity_PythonLevenshtein)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- reconciliation ----

constexpr int kRows = 10000;

struct TReconcileBackEnd : bench::TSongbookStandIn {
  standin::TMariaDBLink My;
  TArtistCSVApplyRows Rows;
  std::vector<std::string> Statements;
  TReconcileBackEnd() {
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
    std::string artists, songs;
    for (int i = 0; i < kRows; ++i) {
      const Int64 id = 5000000 + i;
      // Rows 0..4999 are renamed; 5000.. confirm their name, two artists of one name a group.
      const std::string name =
          i < kRows / 2 ? "Rec Artist " + std::to_string(i) : "Rec Same " + std::to_string(i / 2);
      artists += (i ? "," : "") + std::string("(") + std::to_string(id) + ",'" + name + "',0)";
      songs += (i ? "," : "") + std::string("(") + std::to_string(id) + ",'Rec Song'," + std::to_string(id) +
               ",0)";
      Rows.push_back({id, UTF8ToString(name),
                      UTF8ToString(i < kRows / 2 ? "Rec Renamed " + std::to_string(i) : name),
                      u"/bench/artists_000001.csv", i + 1});
    }
    My.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
    My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + songs);
    Con()->OutputSink = [](const std::string&) {};
  }
  void Reconcile() {
    TArtistCSVReconcileRun run;
    run.Z = Z.get();
    QueueArtistCSVReconciliation(run, u"all completed artist CSV files", Rows);
    run.Commands->WaitForAll();
    run.Commands->ClearAndDestroyCommands();
  }
  // One run with the stand-in's request log on: the SQL it sent, in order.
  void Capture() {
    Server.ClearRequests();
    Server.RecordRequests = true;
    Reconcile();
    Server.RecordRequests = false;
    for (const auto& q : Server.Requests()) {
      if (q.Values.empty() || q.Values[0].VarType() != varUString) continue;
      std::string s = StringToUTF8(q.Values[0].AsString());
      const std::string head = StringToUTF8(LowerCase(UTF8ToString(s.substr(0, 7))));
      if (head.rfind("select", 0) && head.rfind("insert", 0) && head.rfind("update", 0) &&
          head.rfind("replace", 0) && head.rfind("delete", 0))
        continue;
      // A correction sent again keeps the id it was given the first time.
      if (s.rfind("insert into correction", 0) == 0) s.replace(0, 6, "insert ignore");
      Statements.push_back(s);
    }
    Server.ClearRequests();
  }
};

std::unique_ptr<TReconcileBackEnd> gBackEnd;

TReconcileBackEnd& BackEnd() {
  if (!gBackEnd) {
    gBackEnd = std::make_unique<TReconcileBackEnd>();
    gBackEnd->Capture();
  }
  return *gBackEnd;
}

void BM_Reconcile10000Rows_Ours(benchmark::State& state) {
  TReconcileBackEnd& b = BackEnd();
  for (auto _ : state) b.Reconcile();
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Reconcile10000Rows_StatementsStraightToMariaDB(benchmark::State& state) {
  TReconcileBackEnd& b = BackEnd();
  MYSQL* m = bench::ConnectDirect(state, b.Master);
  if (!m) return;
  size_t bytes = 0;
  for (auto _ : state)
    for (const std::string& q : b.Statements)
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
  mysql_close(m);
  state.counters["statements"] = static_cast<double>(b.Statements.size());
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The two sides one after the other in every iteration, so that a change of the machine's load (other
// builds, other servers' disk flushes) falls on both alike; the counters give each side's time of one
// iteration and their ratio.
void BM_Reconcile10000Rows_TakingTurns(benchmark::State& state) {
  TReconcileBackEnd& b = BackEnd();
  MYSQL* m = bench::ConnectDirect(state, b.Master);
  if (!m) return;
  using TClock = std::chrono::steady_clock;
  size_t bytes = 0;
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    b.Reconcile();
    const auto between = TClock::now();
    for (const std::string& q : b.Statements)
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
    ours += std::chrono::duration<double>(between - start).count();
    reference += std::chrono::duration<double>(TClock::now() - between).count();
  }
  mysql_close(m);
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ours_ms"] = ours * 1000 / n;
  state.counters["reference_ms"] = reference * 1000 / n;
  state.counters["ratio"] = reference > 0 ? ours / reference : 0;
  state.counters["statements"] = static_cast<double>(b.Statements.size());
}

BENCHMARK(BM_Reconcile10000Rows_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reconcile10000Rows_StatementsStraightToMariaDB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Reconcile10000Rows_TakingTurns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- the agent road ----

struct TAgentScene {
  fs::path Folder, Launcher, Chunk;
  std::string Source;
  TAgentScene() {
    Folder = fs::temp_directory_path() / "agent";
    fs::create_directories(Folder);
    Launcher = Folder / "claude";
    fs::copy_file(ZP_FAKE_AGENT, Launcher, fs::copy_options::overwrite_existing);
    fs::permissions(Launcher, fs::perms::owner_all);
    std::ofstream(Folder / "mode.txt") << "good";
    APPut(ClaudeLauncherSetting, UTF8ToString(Launcher.string()));
    fs::create_directories(StringToUTF8(ArtistCSVWorkFolder()));
    Chunk = fs::path(StringToUTF8(ArtistExportFolder())) / "artists_000001.csv";
    Source = "\"artistid\",\"name\",\"verified\"\n";
    for (int i = 0; i < 25; ++i)
      Source += "\"" + std::to_string(100 + i) + "\",\"Road Artist " + std::to_string(i) + "\",\"0\"\n";
    Con()->OutputSink = [](const std::string&) {};
  }
  void Reset() const { std::ofstream(Chunk, std::ios::binary | std::ios::trunc) << Source; }
};

void BM_AgentRoadPerChunk_Ours(benchmark::State& state) {
  TAgentScene s;
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    TArtistCSVApplyRows rows;
    bool repaired = false;
    ProcessArtistCSV(UTF8ToString(s.Chunk.string()), rows, repaired);
    if (rows.size() != 25 || repaired)
      return state.SkipWithError("the agent road did not complete the chunk");
  }
}

void BM_AgentRoadPerChunk_SpawnTheStandInAlone(benchmark::State& state) {
  TAgentScene s;
  std::string input = StringToUTF8(BuildClaudePrompt(UTF8ToString(s.Chunk.string())));
  for (size_t at; (at = input.find("\r\n")) != std::string::npos;) input.replace(at, 2, "\n");
  input += "\n";
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    const TInputRun r = RunWithInput(s.Launcher.string(), ClaudeArguments(), input, s.Folder.string());
    if (r.WaitStatus != 0) return state.SkipWithError("the stand-in agent failed");
  }
}

BENCHMARK(BM_AgentRoadPerChunk_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_AgentRoadPerChunk_SpawnTheStandInAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
