// Counting media files for onboarding on a 50,000-file tree (250 folders of 100 karaoke pairs, a ".cdg"
// and an ".mp3" each): CountMediaFiles in karaoke mode and in filler-song mode, against the bare
// `find DIR -type f` run through the system's process layer with its lines counted (what
// `find -type f | wc -l` does, without a shell). Throughput is files walked per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/process/run_exe.h"
#include "player/app/machine_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 250;
constexpr int kPairsPerFolder = 100;
constexpr int kFiles = kFolders * kPairsPerFolder * 2;

// Made once per program in its own temporary folder.
const fs::path& Tree() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path r = fs::path(tmp && *tmp ? tmp : "/tmp") / "zp_count_media_50k";
    fs::remove_all(r);
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = r / ("Artist " + std::to_string(d / 10)) / ("Disc " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kPairsPerFolder; ++f) {
        const std::string stem = "SC" + std::to_string(d * 1000 + f) + " - Artist - Song";
        std::ofstream(folder / (stem + ".cdg")) << f;
        std::ofstream(folder / (stem + ".mp3")) << f;
      }
    }
    return r;
  }();
  return root;
}

void Count(benchmark::State& state, bool karaoke) {
  const zp::UnicodeString root = zp::UTF8ToString(Tree().string());
  for (auto _ : state) {
    bool stopped = false;
    const zp::Int64 n = zp::CountMediaFiles(root, karaoke, 100000, 60000, stopped);
    if (stopped || n != kFiles / 2) state.SkipWithError("unexpected count");
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_CountMediaFiles_Karaoke(benchmark::State& state) {
  Count(state, true);
}

void BM_CountMediaFiles_Filler(benchmark::State& state) {
  Count(state, false);
}

void BM_FindTypeF_LineCount(benchmark::State& state) {
  const zp::UnicodeString root = zp::UTF8ToString(Tree().string());
  for (auto _ : state) {
    zp::TProgramRun run;
    run.App = u"/usr/bin/find";
    run.Params = u"\"" + root + u"\" -type f";
    zp::RunProgramToEnd(run);
    zp::Int64 lines = 0;
    for (char16_t c : run.Output) lines += c == u'\n';
    if (lines != kFiles) state.SkipWithError("unexpected line count");
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The same walk with one byte of output per file: shows how much of the line-count run is the transfer
// of the path names rather than the walk.
void BM_FindTypeF_DotPerFile(benchmark::State& state) {
  const zp::UnicodeString root = zp::UTF8ToString(Tree().string());
  for (auto _ : state) {
    zp::TProgramRun run;
    run.App = u"/usr/bin/find";
    run.Params = u"\"" + root + u"\" -type f -printf .";
    zp::RunProgramToEnd(run);
    if (static_cast<zp::Int64>(run.Output.size()) != kFiles) state.SkipWithError("unexpected output");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

BENCHMARK(BM_CountMediaFiles_Karaoke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountMediaFiles_Filler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindTypeF_LineCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindTypeF_DotPerFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
