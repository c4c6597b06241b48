// Listing a 100,000-file tree: the system's recursive walk over TDirectory listings (names, sizes and
// dates of every entry) against std::filesystem::recursive_directory_iterator (names only, and with size
// and time asked for each file, which is what a listing hands out).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/files/folder_operations.h"
#include "foundation/base/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// The tree is made once in the temporary folder and kept for later runs.
const fs::path& Tree() {
  // Built on the first call in the process and shared afterwards. Each benchmark calls Tree()
  // before its loop, so building the files is never timed.
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    fs::path r = fs::path(tmp && *tmp ? tmp : "/tmp") / "zp_listing_bench_100k";
    // Only the marker's presence is checked, so a kept tree is reused as it stands, even if the
    // folder or file counts above have changed since.
    if (fs::exists(r / "complete")) return r;
    // Without the marker, whatever is there came from an interrupted build and is cleared, so that
    // leftovers cannot add to the counts.
    fs::remove_all(r);
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = r / ("folder" + std::to_string(d));
      fs::create_directories(folder);
      // Each file holds its own index as text, so sizes run from 1 byte (0 to 9) to 3 bytes (100
      // to 999).
      for (int f = 0; f < kFilesPerFolder; ++f)
        std::ofstream(folder / ("track" + std::to_string(f) + ".mp3")) << f;
    }
    // Must stay the last write, because it declares the tree finished. It also adds one regular
    // file at the root, which the "*.mp3" mask does not match.
    std::ofstream(r / "complete") << "1";
    return r;
  }();
  return root;
}

void BM_IterateTree(benchmark::State& state) {
  const zp::UnicodeString root = zp::UTF8ToString(Tree().string());
  for (auto _ : state) {
    zp::Int64 n = 0, bytes = 0;
    zp::IterateTree(root, u"*", [&](zp::TFileInformation* f) {
      ++n;
      bytes += f->GetSize();
    });
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(n);
  }
}

void BM_GetFileListRecursive(benchmark::State& state) {
  const zp::UnicodeString root = zp::UTF8ToString(Tree().string());
  for (auto _ : state) {
    // The whole list is built and released within each iteration, so its memory cost is part of
    // the time.
    auto list = zp::GetFileListH(root, u"*.mp3", 0, 0, true);
    state.counters["files"] = static_cast<double>(list->o()->GetCount());
  }
}

// Counts every entry, folders and marker included: 100,000 + 100 + 1 = 100,101 for a freshly built
// tree.
void BM_StdRecursiveIterator(benchmark::State& state) {
  const fs::path root = Tree();
  for (auto _ : state) {
    zp::Int64 n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      benchmark::DoNotOptimize(e.path());
      ++n;
    }
    state.counters["files"] = static_cast<double>(n);
  }
}

void BM_StdRecursiveIteratorSizeAndTime(benchmark::State& state) {
  const fs::path root = Tree();
  for (auto _ : state) {
    zp::Int64 n = 0, bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      // Folders are skipped before their size is asked for, which leaves 100,001 entries: the
      // tracks and the marker.
      if (!e.is_regular_file()) continue;
      bytes += static_cast<zp::Int64>(e.file_size());
      // The time is otherwise unused, and this keeps the compiler from dropping the query.
      benchmark::DoNotOptimize(e.last_write_time());
      ++n;
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(n);
  }
}

}  // namespace

BENCHMARK(BM_IterateTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileListRecursive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRecursiveIterator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRecursiveIteratorSizeAndTime)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
