// The neural resolver over a generated catalogue of 100,000 verified songs (made-up artist and title
// words, one master name each) and 2,000 karaoke file names made from catalogue songs (a disc code, the
// artist, the title, now and then a word dropped or a letter changed), with a real-sized network
// (38-16-8-1, small random weights, so that no resolve stops early and every candidate is scored):
// - file names resolved per second on 8 lanes (eight resolves at once, each scoring its candidates in
//   parallel commands), with the p99 time of one name as a counter;
// - the same candidates' 4 x 38 features alone, on the same 8 lanes, with no network and no bookkeeping;
// - a Python script ranking the same candidates with python3-levenshtein's ratio against the scrubbed
//   name, on one core (its own clock around the ranking loop only);
// - the candidates of one name scored with the weights read once against the weights document read and
//   configured anew for every candidate;
// - rows per second of a filing batch (ProcessRawFilesNeural over a new book of 200 raw files each
//   iteration) on the schema UpgradeDB makes, through the stand-in on the tests' private MariaDB server,
//   with the stand-in chat server answering every model question at once, against the resolver alone
//   (TNeuralResolver over the same catalogue) on the same names and 8 lanes. The network is unsure of
//   every name, so that every row also asks the model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "data/backend/name_pair_features.h"
#include "data/backend/song_names.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/process.h"
#include "songbook/matching/neural_resolver.h"
#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "chat_server.h"
#include "foundation/config/app_params.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"

namespace zp {
namespace {

constexpr int CatalogueSongs = 100000;
constexpr int FileNames = 2000;

struct TResolverData {
  std::vector<TlocalSong> Masters;
  std::vector<UnicodeString> Names;
  std::vector<std::vector<TQuickMatch>> Candidates;
  TAnalStreakData Streaks;
  TNeuralNetwork Net;
  std::filesystem::path Folder;
  UnicodeString WeightsPath;

  TResolverData() {
    std::mt19937 random(11);
    std::vector<std::pair<std::string, std::string>> songs;
    for (int i = 0; i < CatalogueSongs; ++i) {
      const std::string artist = bench::MadeUpWord(random) + " " + bench::MadeUpWord(random);
      const std::string title = bench::MadeUpWord(random) + " " + bench::MadeUpWord(random) +
                                (random() % 3 ? "" : " " + bench::MadeUpWord(random));
      songs.emplace_back(artist, title);
      Masters.push_back(TlocalSong{i + 1, {AIStringScrub(UTF8ToString(artist + " - " + title))}});
    }
    for (int i = 0; i < FileNames; ++i) {
      auto [artist, title] = songs[random() % songs.size()];
      if (random() % 4 == 0) title[random() % title.size()] = 'x';
      std::string name = "SC" + std::to_string(1000 + random() % 9000) + " - " + artist + " - " + title;
      if (random() % 5 == 0) name = artist.substr(0, artist.find(' ')) + " - " + title;
      Names.push_back(UTF8ToString(name));
    }
    for (const UnicodeString& n : Names) Candidates.push_back(neural::QuickMatchesOf(n, Masters, nullptr));
    // A real-sized network: 38 inputs, 16 and 8 hidden neurons, one output.
    std::string doc = "{\"weights\":[";
    const int shape[] = {38, 16, 8, 1};
    std::uniform_real_distribution<double> w(-0.08, 0.08);
    for (int l = 0; l < 3; ++l) {
      doc += l ? ",[" : "[";
      for (int r = 0; r < shape[l]; ++r) {
        doc += r ? ",[" : "[";
        for (int c = 0; c < shape[l + 1]; ++c) doc += (c ? "," : "") + std::to_string(w(random));
        doc += "]";
      }
      doc += "]";
    }
    doc += "],\"biases\":[";
    for (int l = 0; l < 3; ++l) {
      doc += l ? ",[" : "[";
      for (int c = 0; c < shape[l + 1]; ++c) doc += (c ? "," : "") + std::to_string(w(random));
      doc += "]";
    }
    doc += "]}";
    Folder = std::filesystem::temp_directory_path() / "resolver_bench";
    std::filesystem::create_directories(Folder);
    std::ofstream(Folder / "weights.json") << doc;
    WeightsPath = UTF8ToString((Folder / "weights.json").string());
    Net = neural::NeedWeights(WeightsPath)->Net;
  }
  ~TResolverData() {
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  Int64 CandidateCount() const {
    Int64 n = 0;
    for (const auto& c : Candidates) n += static_cast<Int64>(c.size());
    return n;
  }
};

TResolverData& Data() {
  static TResolverData d;
  return d;
}

void BM_ResolveFileNames8Lanes(benchmark::State& state) {
  TResolverData& d = Data();
  std::vector<double> times(d.Names.size());
  std::atomic<Int64> found{0};
  for (auto _ : state) {
    ForX(0, static_cast<Int64>(d.Names.size()), 1,
         [&](Int64 i) {
           const auto t0 = std::chrono::steady_clock::now();
           const TQuickMatch m =
               neural::ResolveOver(d.Names[static_cast<size_t>(i)], d.Masters, d.Streaks, d.Net, nullptr);
           times[static_cast<size_t>(i)] =
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
           found += m.SongID > 0;
         },
         {fxLimit8Threads, fxNoCPUExpense});
  }
  std::sort(times.begin(), times.end());
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["names_per_s"] =
      benchmark::Counter(static_cast<double>(d.Names.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["candidates_per_name"] =
      static_cast<double>(d.CandidateCount()) / static_cast<double>(d.Names.size());
  benchmark::DoNotOptimize(found.load());
}
BENCHMARK(BM_ResolveFileNames8Lanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CandidateFeaturesAlone8Lanes(benchmark::State& state) {
  TResolverData& d = Data();
  std::atomic<Int64> sink{0};
  for (auto _ : state) {
    ForX(0, static_cast<Int64>(d.Names.size()), 1,
         [&](Int64 i) {
           const neural::TNameVariants v = neural::TNameVariants::Of(d.Names[static_cast<size_t>(i)]);
           TTrainingData features;
           Int64 s = 0;
           for (const TQuickMatch& m : d.Candidates[static_cast<size_t>(i)]) {
             const TPairName other = TPairName::Make(m.Name, false);
             for (size_t k = 0; k < 4; ++k) {
               // A variant repeating an earlier one is not scored by the resolver either.
               if (v.Repeats[k]) continue;
               features.Calc(v.Prepared[k], other);
               s += static_cast<Int64>(features.Inputs(d.Streaks)[1] * 1000);
             }
           }
           sink += s;
         },
         {fxLimit8Threads, fxNoCPUExpense});
  }
  state.counters["names_per_s"] =
      benchmark::Counter(static_cast<double>(d.Names.size()), benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_CandidateFeaturesAlone8Lanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

const char* const kRatioScript = R"PY(
import sys, time
import Levenshtein
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
start = time.perf_counter()
found = 0
for row in rows:
    name, cands = row[0], row[1:]
    best, best_ratio = None, -1.0
    for c in cands:
        r = Levenshtein.ratio(name, c)
        if r > best_ratio:
            best, best_ratio = c, r
    found += best is not None
open(sys.argv[2], "w").write("%.9f %d\n" % (time.perf_counter() - start, found))
)PY";

void BM_PythonLevenshteinRatioReference(benchmark::State& state) {
  TResolverData& d = Data();
  const std::filesystem::path script = d.Folder / "rank.py", rows = d.Folder / "candidates.tsv";
  std::ofstream(script) << kRatioScript;
  {
    std::ofstream out(rows);
    for (size_t i = 0; i < d.Names.size(); ++i) {
      out << StringToUTF8(AIStringScrub(d.Names[i]));
      for (const TQuickMatch& m : d.Candidates[i]) out << "\t" << StringToUTF8(m.Name);
      out << "\n";
    }
  }
  for (auto _ : state) {
    TProcess p;
    p.Executable = "/usr/bin/python3";
    p.Arguments = {script.string(), rows.string(), (d.Folder / "elapsed.txt").string()};
    p.Start();
    if (p.WaitForExit() != 0) {
      state.SkipWithError("the python3-levenshtein reference failed");
      break;
    }
    double seconds = 0;
    std::ifstream(d.Folder / "elapsed.txt") >> seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["names_per_s"] =
      benchmark::Counter(static_cast<double>(d.Names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PythonLevenshteinRatioReference)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The name with the most candidates, at most 2000 of them.
size_t Busiest() {
  TResolverData& d = Data();
  size_t best = 0;
  for (size_t i = 0; i < d.Candidates.size(); ++i)
    if (d.Candidates[i].size() > d.Candidates[best].size()) best = i;
  return best;
}

void BM_ScoreWithWeightsReadOnce(benchmark::State& state) {
  TResolverData& d = Data();
  const size_t i = Busiest();
  const neural::TNameVariants v = neural::TNameVariants::Of(d.Names[i]);
  double sink = 0;
  for (auto _ : state) {
    TNeuralNetwork net = neural::NeedWeights(d.WeightsPath)->Net;
    for (const TQuickMatch& m : d.Candidates[i]) sink += neural::ScoreCandidate(net, v, m.Name, d.Streaks);
  }
  state.counters["candidates_per_s"] = benchmark::Counter(static_cast<double>(d.Candidates[i].size()),
                                                          benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ScoreWithWeightsReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScoreWithWeightsReadPerCandidate(benchmark::State& state) {
  TResolverData& d = Data();
  const size_t i = Busiest();
  const neural::TNameVariants v = neural::TNameVariants::Of(d.Names[i]);
  double sink = 0;
  for (auto _ : state)
    for (const TQuickMatch& m : d.Candidates[i]) {
      TNeuralNetwork net = neural::ReadWeights(d.WeightsPath);
      sink += neural::ScoreCandidate(net, v, m.Name, d.Streaks);
    }
  state.counters["candidates_per_s"] = benchmark::Counter(static_cast<double>(d.Candidates[i].size()),
                                                          benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ScoreWithWeightsReadPerCandidate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the filing batch on the stand-in ----

constexpr int FilingCatalogue = 100000;
constexpr int FilingRows = 200;

std::string N(Int64 v) {
  return std::to_string(v);
}

struct TFilingBackEnd : bench::TSongbookStandIn {
  standin::TMariaDBLink My;
  standin::TChatStandInServer Chat;
  Int64 Book = 9900000;
  Int64 Round = 0;
  std::vector<std::string> Artists, Titles;

  TFilingBackEnd() {
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
    std::mt19937 random(13);
    Int64 next = 20000000;
    for (int from = 0; from < FilingCatalogue; from += 1000) {
      std::string artists, songs, feats;
      for (int i = from; i < from + 1000; ++i) {
        const Int64 a = ++next, s = ++next;
        Artists.push_back(bench::MadeUpWord(random) + " " + bench::MadeUpWord(random));
        Titles.push_back(bench::MadeUpWord(random) + " " + bench::MadeUpWord(random));
        artists += (i > from ? "," : "") + ("(" + N(a) + ", " + My.Literal(Artists.back()) + ", 1)");
        songs +=
            (i > from ? "," : "") + ("(" + N(s) + ", " + My.Literal(Titles.back()) + ", " + N(a) + ", 1)");
        feats += (i > from ? "," : "") + ("(now(), 1, " + N(s) + ", " + N(s) + ", " + N(a) + ", 0, 0, '')");
      }
      My.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
      My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + songs);
      My.Execute("INSERT INTO feat VALUES " + feats);
    }
    Z->WeightsFolder = UTF8ToString(Data().Folder.string());
    Chat.Recording = false;
    Chat.SetFallback(standin::ChatAnswer("{\"song\": \"Stand-in Answer\", \"artist\": \"Stand-in Chat\"}"));
    Chat.Start();
    APPut(u"stem_gateway_root", UTF8ToString(Chat.URL("/vantorel/api")));
    APPut(u"stem_gateway_key", u"benchkey0123456789abcdef0123456789abcdef0123456789");
    SetVantorelKey(u"benchkey0123456789abcdef0123456789abcdef0123456789");
    if (!GPTP) GPTP = New<TGPTProviders>();
    GPTP->InitHardCoded();
  }
  // The names of one round: catalogue songs with a disc code, new to the lock leases.
  std::vector<std::string> Names(Int64 round) const {
    std::vector<std::string> out;
    for (int i = 0; i < FilingRows; ++i) {
      const size_t k = static_cast<size_t>((round * FilingRows + i) * 7919 % FilingCatalogue);
      out.push_back("SC" + N(round) + "-" + N(i) + " - " + Artists[k] + " - " + Titles[k]);
    }
    return out;
  }
  Int64 NewBook(const std::vector<std::string>& names) {
    const Int64 b = ++Book;
    std::string rows;
    for (size_t i = 0; i < names.size(); ++i)
      rows += (i ? "," : "") +
              ("(" + N(b) + ", " + My.Literal(names[i]) + ", -1, " + N(b * 1000 + Int64(i)) + ")");
    My.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES " + rows);
    return b;
  }
};

std::unique_ptr<TFilingBackEnd> gFiling;

TFilingBackEnd& Filing() {
  if (!gFiling) gFiling = std::make_unique<TFilingBackEnd>();
  return *gFiling;
}

void BM_FilingBatchWithChatAnsweringAtOnce(benchmark::State& state) {
  TFilingBackEnd& f = Filing();
  for (auto _ : state) {
    state.PauseTiming();
    const Int64 book = f.NewBook(f.Names(++f.Round));
    IPtr<IHolder<TSERowSet>> rows =
        f.Z->NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(u"select * from raw_book_file where bookid=" + IntToStr(book));
    state.ResumeTiming();
    Int64 refiled = 0;
    f.Z->ProcessRawFilesNeural(rows, false, refiled);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(FilingRows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chat_requests"] = static_cast<double>(f.Chat.ChatCount());
}
BENCHMARK(BM_FilingBatchWithChatAnsweringAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ResolverAloneOnTheSameNames(benchmark::State& state) {
  TFilingBackEnd& f = Filing();
  TNeuralResolver* r = New<TNeuralResolver>([&f](TzpVospaBase* z) {
    z->Settings.Endpoint = f.Z->Settings.Endpoint;
    z->WeightsFolder = f.Z->WeightsFolder;
  });
  Int64 round = 1000;
  for (auto _ : state) {
    const std::vector<std::string> names = f.Names(++round);
    ForX(0, static_cast<Int64>(names.size()), 1,
         [&](Int64 i) { r->Resolve(UTF8ToString(names[static_cast<size_t>(i)]), nullptr); },
         {fxLimit8Threads, fxNoCPUExpense});
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(FilingRows), benchmark::Counter::kIsIterationInvariantRate);
  r->Free();
}
BENCHMARK(BM_ResolverAloneOnTheSameNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gFiling.reset(); });
}
