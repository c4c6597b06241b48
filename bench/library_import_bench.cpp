// The Library tab's folder import of 1,000 files (10 folders of 50 karaoke pairs, a ".cdg" and an ".mp3"
// of 64 KiB each) into a fresh book folder: the tab's tree walk with companions and its copy step, as
// the import's background step runs them, against `cp -rn SRC DEST` of the same tree run through the
// process layer. Each iteration starts with an empty target (removed while the clock is stopped); the
// source stays in the page cache for both. Throughput is files copied per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "foundation/base/utf.h"
#include "foundation/process/run_exe.h"
#include "player/ui/library_panel.h"
#include "support/bench_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kPairs = 50;
constexpr int kFiles = kFolders * kPairs * 2;

const fs::path& Source() {
  static const fs::path root = [] {
    const fs::path r = zp::bench::FreshTempFolder("zp_libimport_", "src") / "Party";
    const std::string bytes = zp::bench::Noise(64 * 1024);
    for (int d = 0; d < kFolders; ++d)
      for (int i = 0; i < kPairs; ++i) {
        const fs::path folder = r / ("disc" + std::to_string(d));
        fs::create_directories(folder);
        for (const char* ext : {".cdg", ".mp3"})
          std::ofstream(folder / ("Artist - Song " + std::to_string(i) + ext), std::ios::binary) << bytes;
      }
    return r;
  }();
  return root;
}

fs::path Target(const char* name) {
  return zp::bench::FreshTempFolder("zp_libimport_", name);
}

zp::Int64 CountFiles(const fs::path& root) {
  zp::Int64 n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) ++n;
  return n;
}

void BM_LibraryFolderImport(benchmark::State& state) {
  const fs::path src = Source();
  const fs::path book = Target("book");
  const zp::UnicodeString from = zp::UTF8ToString(src.string()) + u"/";
  const zp::UnicodeString dest = zp::UTF8ToString(book.string()) + u"/Party/";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(book);
    fs::create_directories(book);
    state.ResumeTiming();
    std::vector<zp::TImportFile> files;
    zp::WalkImportFolder(
        from, dest, [](const zp::UnicodeString& f) { return zp::HasExt(f, zp::SONG_EXT); }, files, true);
    const zp::TImportCounts counts = zp::ImportFiles(files, nullptr);
    if (counts.Copied != kFiles) state.SkipWithError("not every file was copied");
  }
  if (CountFiles(book) != kFiles) state.SkipWithError("unexpected file count");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_CpRecursiveNoClobber(benchmark::State& state) {
  const fs::path src = Source();
  const fs::path book = Target("cp");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(book);
    fs::create_directories(book);
    state.ResumeTiming();
    zp::TProgramRun run;
    run.App = u"/usr/bin/cp";
    run.Params =
        u"-rn \"" + zp::UTF8ToString(src.string()) + u"\" \"" + zp::UTF8ToString(book.string()) + u"/\"";
    zp::RunProgramToEnd(run);
  }
  if (CountFiles(book) != kFiles) state.SkipWithError("unexpected file count");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

BENCHMARK(BM_LibraryFolderImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpRecursiveNoClobber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
