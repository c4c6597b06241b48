// The song folders' and the station location's timings, each beside a reference:
// - SongSourcesTick on the GUI thread with 50 registered song sources: every tick a poll (the 3000 ms
//   pace moved on by hand), and the first tick of a run (which hands the first pass to a worker); the
//   goal is a p99 below 1 ms (a frame is 16.7 ms). Reference: what a watcher that checked the folders on
//   the GUI thread would pay, RefreshSongSourcesOnline of the same 50 sources.
// - HasKaraokeSongs on a tree of 200,000 files without a karaoke file, with the limits 20, 200, 2000 (the
//   drive watcher's) and 3000 ms (the add's): the walk ends within its limit + 50 ms; the overshoot past
//   the limit is reported. Reference: a bare readdir walk of the same tree (no limit, no test).
// - StationLocate with the location library (the tests' scripted one) and the web service's stand-in
//   answering after set delays: within 50 ms of the slower one. Reference: the slower delay itself.
// Run pinned to a few cores, e.g. taskset -c 0-3 build/release/bin/bench_song_folders_bench.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/threads/gui_queue.h"
#include "library/sources/drive_watcher.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "locate_server.h"
#include "show/station/station_location.h"
#include "support/bench_catalogue_files.h"
#include "support/bench_units.h"

namespace fs = std::filesystem;
using namespace zp;

namespace {

using bench::TempRoot;
using bench::WriteBytes;
using Clock = std::chrono::steady_clock;

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// ---- the tick ----

constexpr int kSources = 50;

void EnsureSources() {
  static const bool made = [] {
    const fs::path root = TempRoot() / "zp_song_folders_bench" / "sources";
    fs::remove_all(root);
    for (int i = 0; i < kSources; ++i) {
      const fs::path dir = root / ("Source " + std::to_string(i));
      WriteBytes(dir / "song.cdg", "cdg");
      AddSongSource(U(dir), 1000 + i, 0, u"", u"Source " + UTF8ToString(std::to_string(i)), i % 2 == 0);
    }
    return true;
  }();
  (void)made;
}

Int64 GTicks = 0;

void BM_SongSourcesTick_Poll(benchmark::State& state) {
  EnsureSources();
  ResetDriveWatcherForTest();
  SetDriveWatcherTicks([] { return GTicks; });
  // The first tick of the run, and its worker, before the timed ones.
  SongSourcesTick();
  PumpGUIUntil([] { return DriveWorkersFinished() == 1; }, 60000);
  std::vector<double> ms;
  for (auto _ : state) {
    GTicks += 3000;
    const auto t0 = Clock::now();
    SongSourcesTick();
    ms.push_back(Ms(Clock::now() - t0));
  }
  TakeSongSourceScans();
  SetDriveWatcherTicks(nullptr);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["sources"] = kSources;
}

void BM_SongSourcesTick_FirstPoll(benchmark::State& state) {
  EnsureSources();
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    ResetDriveWatcherForTest();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    SongSourcesTick();
    ms.push_back(Ms(Clock::now() - t0));
    state.PauseTiming();
    PumpGUIUntil([] { return DriveWorkersFinished() == 1; }, 60000);
    TakeSongSourceScans();
    state.ResumeTiming();
  }
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}

void BM_Reference_RefreshOnGUIThread(benchmark::State& state) {
  EnsureSources();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    RefreshSongSourcesOnline();
    ms.push_back(Ms(Clock::now() - t0));
  }
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}

// ---- the karaoke walk ----

constexpr int kTreeFiles = 200000;

const fs::path& Tree() {
  static const fs::path root = [] {
    const fs::path r = TempRoot() / "zp_song_folders_bench" / "tree";
    fs::remove_all(r);
    // 2,000 folders of 100 files in 20 groups; mp3 and txt files only, so no karaoke file is found.
    for (int i = 0; i < kTreeFiles; ++i) {
      const fs::path dir = r / ("Group " + std::to_string(i / 10000)) / ("Disc " + std::to_string(i / 100));
      WriteBytes(dir / ("Track " + std::to_string(i) + (i % 2 ? ".mp3" : ".cdg.txt")), "");
    }
    return r;
  }();
  return root;
}

void BM_KaraokeWalk(benchmark::State& state) {
  const UnicodeString root = U(Tree());
  const LongInt limit = static_cast<LongInt>(state.range(0));
  double worst = 0, overshoot = 0;
  bool found = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    found = HasKaraokeSongs(root, limit, false) || found;
    const double ms = Ms(Clock::now() - t0);
    worst = std::max(worst, ms);
    overshoot = std::max(overshoot, ms - limit);
  }
  if (found) state.SkipWithError("a karaoke file was found in a tree without one");
  state.counters["worst_ms"] = worst;
  state.counters["overshoot_ms"] = std::max(0.0, overshoot);
  state.counters["limit_ms"] = limit;
}

Int64 BareWalk(const std::string& folder) {
  Int64 n = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    ++n;
    if (e->d_type == DT_DIR) n += BareWalk(folder + "/" + e->d_name);
  }
  ::closedir(d);
  return n;
}

void BM_Reference_BareWalk(benchmark::State& state) {
  const std::string root = Tree().string();
  Int64 n = 0;
  for (auto _ : state) n = BareWalk(root);
  state.counters["entries"] = static_cast<double>(n);
}

// ---- locating ----

// Device and web delays in ms.
void BM_StationLocate(benchmark::State& state) {
  const int device = static_cast<int>(state.range(0)), web = static_cast<int>(state.range(1));
  standin::TLocateStandInServer server(
      {200, standin::LocateBody("geoip", 51.5072, -0.1276, "London", "England", "GB"), web});
  server.Start();
  APPut(u"zelto_social_url", UTF8ToString(server.URL()));
  const std::string script = "fix 40.7128 -74.006 35.6 " + std::to_string(device);
  setenv("ZL_FAKE_LOCATE", script.c_str(), 1);
  SetLocateLibraryFolder(UTF8ToString(ZP_FAKE_LOCATE_DIR));
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const TStationLocation l = StationLocate();
    worst = std::max(worst, Ms(Clock::now() - t0));
    if (l.Source != lsDevice || l.City != u"London") state.SkipWithError("not located by both sources");
  }
  SetLocateLibraryFolder(u"");
  state.counters["slower_ms"] = std::max(device, web);
  state.counters["worst_ms"] = worst;
  state.counters["over_slower_ms"] = worst - std::max(device, web);
}

void BM_Reference_SlowerDelay(benchmark::State& state) {
  const int slower = static_cast<int>(std::max(state.range(0), state.range(1)));
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(slower));
}

}  // namespace

BENCHMARK(BM_SongSourcesTick_Poll)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_SongSourcesTick_FirstPoll)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);
BENCHMARK(BM_Reference_RefreshOnGUIThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_KaraokeWalk)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Reference_BareWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StationLocate)
    ->Args({300, 500})
    ->Args({500, 300})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_Reference_SlowerDelay)
    ->Args({300, 500})
    ->Args({500, 300})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
  RegisterUnits_Objects();
  RegisterUnits_Config();
  RegisterUnit_SongSourceWatch();
  return bench::RunBenchmarksWithUnits(argc, argv, true, [] {});
}
