// SortPerformers, which runs on the GUI thread at every karaoke refresh (a frame is 16.7 ms; goals:
// under 1 ms at 200 performers, under 10 ms at 1,000), on rotations of 50, 200 and 1,000 performers of
// whom 10 % are groups of two or three singers, under the "everyone waits" policy (the policy whose
// group keys look at every member). Beside it, the reference: std::sort of as many doubles (copied from
// a shuffled array each iteration, the copy included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "show/rotation/rotation.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr TDateTime BenchNow = 46000.5;

void FillBenchRotation(TzpRotation* rot, size_t n) {
  std::mt19937_64 rng(79);
  std::uniform_real_distribution<double> waited(0, 180);
  std::vector<TPerformer> ps;
  const size_t groups = n / 10;
  const size_t singles = n - groups;
  Int64 slip = 1;
  for (size_t i = 0; i < n; ++i) {
    TPerformer p;
    p.PerfID = static_cast<Int64>(i + 1);
    p.Name = u"Singer " + IntToStr(p.PerfID);
    p.WaitStart = BenchNow - waited(rng) / 1440;
    p.UnspentTips = static_cast<Int64>(rng() % 3);
    for (int s = 0; s < 3; ++s) {
      TPerformerSong song;
      song.SlipID = slip++;
      p.AddSong(song);
    }
    ps.push_back(std::move(p));
  }
  rot->FLinks.clear();
  for (size_t g = 0; g < groups; ++g) {
    const Int64 groupID = static_cast<Int64>(singles + g + 1);
    const size_t members = 2 + g % 2;
    for (size_t m = 0; m < members; ++m)
      rot->FLinks.push_back({groupID, static_cast<Int64>(rng() % singles + 1), static_cast<LongInt>(m)});
  }
  rot->ApplyLinks(ps);
  rot->FPerformers = std::move(ps);
  rot->FGroupPolicy = gpEveryoneWaits;
}

void BM_SortPerformers(benchmark::State& state) {
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Clock = [] { return BenchNow; };
  FillBenchRotation(rot.get(), static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    rot->SortPerformers();
    benchmark::DoNotOptimize(rot->FPerformers.data());
  }
}
BENCHMARK(BM_SortPerformers)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_StdSortDoubles(benchmark::State& state) {
  std::mt19937_64 rng(79);
  std::uniform_real_distribution<double> d(0, 1);
  std::vector<double> shuffled(static_cast<size_t>(state.range(0)));
  for (auto& v : shuffled) v = d(rng);
  std::vector<double> work;
  for (auto _ : state) {
    work = shuffled;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StdSortDoubles)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
