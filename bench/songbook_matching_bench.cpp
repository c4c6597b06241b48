// The name matcher's data on the schema UpgradeDB makes, through the stand-in on the tests' private
// MariaDB server, each beside a reference doing the same work the plain way:
// - MakeAnalStreaks over 20,000 verified songs (one master name each), against the same master-list
//   read, a hash count of every distinct run of every name (the table's definition) and the same
//   inserts of the rows it gives; the rows of both are checked to be the same. The two counts alone,
//   in memory, run beside them as well.
// - SavePythonTrainingData over 100,000 train rows, against the bare feature computation of the same
//   pairs (the same variants, TTrainingData's features and network inputs, on the same parallel loop)
//   with no read, no text and no file.
// - The training run (TrainAI with the project's script) on a feature file of 100,000 pairs, against
//   scikit-learn's MLPRegressor of the same shape (38-16-8-1, tanh), epochs and batch size on the same
//   file, both as python3 processes.
// Each iteration's table is emptied first (not timed).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/backend/name_pair_features.h"
#include "data/backend/song_names.h"
#include "data/rowset/sql_literals.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "foundation/strings/string_clean.h"
#include "songbook/matching/streak_table.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr int StreakSongs = 20000;
constexpr int TrainPairs = 100000;
constexpr int Epochs = 5;
constexpr int BatchSize = 200;

std::string N(Int64 v) {
  return std::to_string(v);
}

struct TMatchingBackEnd : bench::TSongbookStandIn {
  standin::TMariaDBLink My;
  Int64 Next = 9000000;
  std::vector<std::pair<std::string, std::string>> Pairs;
  TMatchingBackEnd() {
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
    std::mt19937 random(5);
    // The catalogue: 20,000 verified songs, each of its own verified artist.
    for (int from = 0; from < StreakSongs; from += 1000) {
      std::string artists, songs, feats;
      for (int i = from; i < from + 1000; ++i) {
        const Int64 a = ++Next, s = ++Next;
        const std::string artist = bench::MadeUpWord(random) + " " + bench::MadeUpWord(random),
                          title = bench::MadeUpWord(random) + " " + bench::MadeUpWord(random);
        artists += (i > from ? "," : "") + ("(" + N(a) + ", " + My.Literal(artist) + ", 1)");
        songs += (i > from ? "," : "") + ("(" + N(s) + ", " + My.Literal(title) + ", " + N(a) + ", 1)");
        feats += (i > from ? "," : "") + ("(now(), 1, " + N(s) + ", " + N(s) + ", " + N(a) + ", 0, 0, '')");
        Pairs.emplace_back(artist, title);
      }
      My.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
      My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + songs);
      My.Execute("INSERT INTO feat VALUES " + feats);
    }
    // 100,000 labelled pairs: each song's filed spelling beside its own name and beside others'.
    for (int from = 0; from < TrainPairs; from += 2000) {
      std::string rows;
      for (int i = from; i < from + 2000; ++i) {
        const auto& mine = Pairs[static_cast<size_t>(i / 5) % Pairs.size()];
        const bool same = i % 5 == 0;
        const auto& other = same ? mine : Pairs[random() % Pairs.size()];
        std::string filed = mine.first + " " + mine.second;
        for (char& c : filed) c = static_cast<char>(std::tolower(c));
        if (i % 3 == 0) filed += " (karaoke)";
        const Int64 id = ++Next;
        rows += (i > from ? "," : "") +
                ("(now(), 1, " + N(id) + ", " + N(id) + ", " + My.Literal(filed) + ", " +
                 My.Literal(other.first + " - " + other.second) + ", " + (same ? "1" : "0") + ", 1, NULL)");
      }
      My.Execute("INSERT INTO train VALUES " + rows);
    }
  }
  std::map<std::string, Int64> Table() {
    std::map<std::string, Int64> rows;
    for (const auto& r : My.Query("SELECT streak, cnt FROM analstreak").Rows) rows[*r[0]] = std::stoll(*r[1]);
    return rows;
  }
};

std::unique_ptr<TMatchingBackEnd> gBackEnd;

TMatchingBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TMatchingBackEnd>();
  return *gBackEnd;
}

// The table's definition counted the plain way: every distinct run of every name, with the songs that
// hold it other than only at the start of a name.
std::vector<std::pair<UnicodeString, Int64>> HashCountEveryRun(const std::vector<TlocalSong>& masters) {
  struct TCount {
    Int64 Songs = 0;
    Int64 Last = -1;
  };
  std::unordered_map<UnicodeString, TCount> counts;
  for (size_t k = 0; k < masters.size(); ++k)
    for (const UnicodeString& n : masters[k].Names)
      for (size_t i = 1; i < n.size(); ++i)
        for (size_t L = 1; i + L <= n.size(); ++L) {
          if (n.compare(0, L, n, i, L) == 0) continue;
          TCount& c = counts[n.substr(i, L)];
          if (c.Last != static_cast<Int64>(k)) {
            c.Last = static_cast<Int64>(k);
            ++c.Songs;
          }
        }
  std::vector<std::pair<UnicodeString, Int64>> rows;
  for (auto& [run, c] : counts)
    if (c.Songs > 1) rows.emplace_back(run, c.Songs);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void BM_MakeAnalStreaks(benchmark::State& state) {
  TMatchingBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.My.Execute("DELETE FROM analstreak");
    state.ResumeTiming();
    b.Z->MakeAnalStreaks();
  }
  state.counters["rows"] = static_cast<double>(b.Table().size());
}
BENCHMARK(BM_MakeAnalStreaks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MakeAnalStreaksHashCountReference(benchmark::State& state) {
  TMatchingBackEnd& b = BackEnd();
  std::map<std::string, Int64> ours;
  for (auto _ : state) {
    state.PauseTiming();
    ours = b.Table();
    b.My.Execute("DELETE FROM analstreak");
    state.ResumeTiming();
    const std::vector<TlocalSong> masters = b.Z->FetchMasterSongNames();
    const auto rows = HashCountEveryRun(masters);
    // The same inserts as the build's.
    const size_t per = TzpVospaBase::StreakInsertRows;
    std::vector<Int64> batches;
    for (size_t i = 0; i < rows.size(); i += per) batches.push_back(static_cast<Int64>(i));
    ForX(
        0, static_cast<Int64>(batches.size()) - 1, 1,
        [&](Int64 k) {
          const size_t from = static_cast<size_t>(batches[static_cast<size_t>(k)]);
          UnicodeString q = u"INSERT ignore analstreak VALUES ";
          for (size_t i = from; i < rows.size() && i < from + per; ++i)
            q += (i > from ? u"," : u"") +
                 (u"('" + MySQLLiteralEscape(rows[i].first) + u"'," + IntToStr(rows[i].second) + u")");
          b.Z->NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
        },
        TForXOptions{fxRaiseExceptions, fxEndInclusive, fxLimit8Threads});
  }
  if (b.Table() != ours) state.SkipWithError("the reference's rows differ from MakeAnalStreaks'");
  state.counters["rows"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_MakeAnalStreaksHashCountReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::vector<TlocalSong>& Masters() {
  static std::vector<TlocalSong> m = BackEnd().Z->FetchMasterSongNames();
  return m;
}

void BM_CountSharedStreaksInMemory(benchmark::State& state) {
  const std::vector<TlocalSong>& m = Masters();
  size_t rows = 0;
  for (auto _ : state) rows = CountSharedStreaks(m).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CountSharedStreaksInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HashCountEveryRunInMemory(benchmark::State& state) {
  const std::vector<TlocalSong>& m = Masters();
  size_t rows = 0;
  for (auto _ : state) rows = HashCountEveryRun(m).size();
  if (HashCountEveryRun(m) != CountSharedStreaks(m)) state.SkipWithError("the two counts differ");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_HashCountEveryRunInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SavePythonTrainingData(benchmark::State& state) {
  TMatchingBackEnd& b = BackEnd();
  b.Z->NeedAnalStreaks();
  for (auto _ : state) b.Z->SavePythonTrainingData(false);
  state.counters["pairs"] = TrainPairs;
}
BENCHMARK(BM_SavePythonTrainingData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareFeatureComputationReference(benchmark::State& state) {
  TMatchingBackEnd& b = BackEnd();
  const TAnalStreakData streaks = b.Z->NeedAnalStreaks();
  // The pairs as the export reads them, outside the timing.
  IPtr<IHolder<TSERowSet>> train =
      b.Z->NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from train order by trainid");
  std::vector<std::pair<UnicodeString, UnicodeString>> pairs;
  for (Int64 y = 0; y < train->o()->GetRowCount(); ++y)
    pairs.emplace_back(train->o()->GetValuesByFieldName_Str(u"Candidate", y),
                       train->o()->GetValuesByFieldName_Str(u"Library", y));
  std::atomic<Int64> sink{0};
  for (auto _ : state) {
    ForX(
        0, static_cast<Int64>(pairs.size()) - 1, 1024,
        [&](Int64 y) {
          const auto& [cand, lib] = pairs[static_cast<size_t>(y)];
          const UnicodeString c = AIStringScrub(cand), l = AIStringScrub(lib);
          std::vector<UnicodeString> cv{c}, lv{l};
          if (const UnicodeString p = IgnoreParens(c); p != c) cv.push_back(p);
          if (const UnicodeString p = IgnoreParens(l); p != l) lv.push_back(p);
          for (const UnicodeString& x : cv) {
            const TPairName first = TPairName::Make(x, true);
            for (const UnicodeString& z : lv) {
              TTrainingData d;
              d.Calc(first, TPairName::Make(z, false));
              sink += static_cast<Int64>(d.Inputs(streaks)[0]);
            }
          }
        },
        TForXOptions{fxRaiseExceptions, fxEndInclusive});
  }
  benchmark::DoNotOptimize(sink.load());
  state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_BareFeatureComputationReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const UnicodeString& FeatureFile() {
  static const UnicodeString file = [] {
    BackEnd().Z->NeedAnalStreaks();
    return BackEnd().Z->SavePythonTrainingData(false);
  }();
  return file;
}

UnicodeString Shape() {
  return u" --hidden 16,8 --epochs " + IntToStr(Epochs) + u" --batch-size " + IntToStr(BatchSize);
}

void BM_TrainAI(benchmark::State& state) {
  TMatchingBackEnd& b = BackEnd();
  FeatureFile();
  b.Z->WeightsFolder = UTF8ToString(test::MakeTempDir("weights").string()) + u"/";
  APPut(u"training_command",
        u"/usr/bin/python3 " + Slash(DLLPath()) + u"training/train_matcher.py --quiet" + Shape());
  for (auto _ : state) b.Z->TrainAI(false, false);
  APPut(u"training_command", u"");
}
BENCHMARK(BM_TrainAI)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MLPRegressorReference(benchmark::State& state) {
  const UnicodeString file = FeatureFile();
  const std::string script = std::string(ZP_BENCH_SUPPORT_DIR) + "/mlp_reference.py";
  for (auto _ : state) {
    TProcess p;
    p.Executable = "/usr/bin/python3";
    p.Arguments = {script, StringToUTF8(file), std::to_string(Epochs), std::to_string(BatchSize)};
    p.Start();
    if (p.WaitForExit() != 0) state.SkipWithError("the MLPRegressor reference failed");
  }
}
BENCHMARK(BM_MLPRegressorReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
