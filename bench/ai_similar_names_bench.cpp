// The similar-song-names scan: 100 pending songs, each against a generated catalogue of 100,000 songs, on
// 8 lanes of the command processor, as pairs examined per second (a pair whose lengths show it cannot
// beat the best so far is not compared; the counter "compared" gives the NamesSimilarity calls made).
// Reference: python3-levenshtein's ratio over the same pairs on one core, timed inside Python.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "ai/review/similar_names.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/process/run_exe.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr Int64 kCatalogue = 100000, kPending = 100;

// Built once by Data() and then shared by both benchmarks. The lanes read it at the same time
// without a lock, so nothing in the timed loops may change it.
struct TScanData {
  std::vector<TLightWeightStructure> Catalogue;
  std::vector<TLightWeightStructure> Pending;
  std::string Folder;
};

// The static local is filled on the first call. Both benchmarks call this ahead of their loops,
// which keeps generating the songs and writing the files out of the measured time.
TScanData& Data() {
  static TScanData d = [] {
    TScanData r;
    // A fixed seed makes repeated runs of one build scan the same names, so their times can be
    // compared.
    std::mt19937 g(20261229);
    const char* syl[] = {"ka",  "ro", "mi",  "ne", "lo", "va",  "tri", "sun", "bel", "dor", "fa", "ze",
                         "qui", "li", "mon", "ta", "ra", "shi", "po",  "gen", "ul",  "bo",  "cy", "wen"};
    auto word = [&] {
      std::string w;
      const int n = 1 + static_cast<int>(g() % 3);
      for (int i = 0; i < n; ++i) w += syl[g() % 24];
      return w;
    };
    // Both bounds are included: words(1, 3) adds g() % 3, which is 0 to 2, to 1.
    auto words = [&](int lo, int hi) {
      std::string s;
      const int n = lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1));
      for (int i = 0; i < n; ++i) s += (i ? " " : "") + word();
      return s;
    };
    std::vector<std::string> artists;
    for (int i = 0; i < 20000; ++i) artists.push_back(words(1, 3));
    r.Catalogue = std::vector<TLightWeightStructure>(static_cast<size_t>(kCatalogue));
    for (Int64 i = 0; i < kCatalogue; ++i)
      r.Catalogue[static_cast<size_t>(i)].Fill(i + 1, UTF8ToString(words(1, 5)),
                                               UTF8ToString(artists[g() % artists.size()]), false);
    // The pending songs are catalogue songs, as in the pass.
    r.Pending = std::vector<TLightWeightStructure>(static_cast<size_t>(kPending));
    // The step of 997 spreads the picks over the catalogue. The last index is 99 * 997 = 98,703,
    // below 100,000; with more than 101 pending songs it would run past the end.
    for (Int64 p = 0; p < kPending; ++p) {
      const TLightWeightStructure& c = r.Catalogue[static_cast<size_t>(p * 997)];
      r.Pending[static_cast<size_t>(p)].Fill(c.SongID, c.SongName, c.ArtistName, true);
    }
    r.Folder = (std::filesystem::temp_directory_path() / "similar_names_bench").string();
    std::filesystem::create_directories(r.Folder);
    std::ofstream cat(r.Folder + "/catalogue.txt"), pend(r.Folder + "/pending.txt");
    // One entry a line, each ended by a newline. The script's split therefore leaves an empty last
    // piece, which its [:-1] drops.
    for (const auto& c : r.Catalogue) cat << StringToUTF8(c.NormEntry) << "\n";
    for (const auto& p : r.Pending) pend << StringToUTF8(p.NormEntry) << "\n";
    std::ofstream py(r.Folder + "/ratio.py");
    // The clock starts after the import and both reads, so the printed seconds cover the
    // comparisons alone.
    py << "import sys, time\n"
          "from Levenshtein import ratio\n"
          "cat = open(sys.argv[1]).read().split('\\n')[:-1]\n"
          "pend = open(sys.argv[2]).read().split('\\n')[:-1]\n"
          "t = time.perf_counter()\n"
          "best = 0.0\n"
          "for p in pend:\n"
          "    b = 0.0\n"
          "    for c in cat:\n"
          "        s = ratio(p, c)\n"
          "        if s > b: b = s\n"
          "    best += b\n"
          "print(time.perf_counter() - t)\n";
    // The three streams are closed as the lambda returns, so the files are complete before Python
    // is started on them.
    return r;
  }();
  return d;
}

void BM_SimilarNamesScan_Ours(benchmark::State& state) {
  TScanData& d = Data();
  std::atomic<Int64> compared{0};
  for (auto _ : state) {
    ForX(0, kPending, 1, 1,
         [&](Int64 p) {
           // Counted locally and added once per song, so the lanes seldom touch the shared atomic.
           Int64 n = 0;
           const TLightWeightStructure& own = d.Pending[static_cast<size_t>(p)];
           benchmark::DoNotOptimize(FindMostSimilarSong(d.Catalogue, own, nullptr, &n));
           compared.fetch_add(n);
         },
         {fxLimit8Threads});
  }
  // Counts all 100 * 100,000 = 10,000,000 pairs an iteration, including those skipped by length,
  // to match the pairs the script goes through.
  state.SetItemsProcessed(state.iterations() * kPending * kCatalogue);
  // The total grows over all iterations, so it is divided to give the calls of one scan.
  state.counters["compared"] =
      benchmark::Counter(static_cast<double>(compared.load()) / static_cast<double>(state.iterations()));
}

void BM_SimilarNamesScan_PythonLevenshteinRatio(benchmark::State& state) {
  TScanData& d = Data();
  for (auto _ : state) {
    const UnicodeString out = Trim(RunExeAndCapture(
        u"/usr/bin/python3",
        UTF8ToString(d.Folder + "/ratio.py " + d.Folder + "/catalogue.txt " + d.Folder + "/pending.txt")));
    double seconds = 0;
    // An error text or empty output fails the conversion, and the benchmark stops with an error
    // instead of reporting a false time.
    if (!TryStrToFloat(out, seconds) || seconds <= 0) return state.SkipWithError("python3 did not run");
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kPending * kCatalogue);
}

// Wall time is used because the work is spread over several threads.
BENCHMARK(BM_SimilarNamesScan_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SimilarNamesScan_PythonLevenshteinRatio)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
