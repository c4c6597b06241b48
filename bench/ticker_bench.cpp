// The cost of one GetTicker read against the clock_gettime call beneath it.
#include <benchmark/benchmark.h>
#include <time.h>

#include "foundation/base/tick_count.h"

namespace {

void BM_GetTicker(benchmark::State& state) {
  // DoNotOptimize keeps the result in use, so the compiler can't discard the read being timed.
  for (auto _ : state) benchmark::DoNotOptimize(zp::GetTicker());
}
BENCHMARK(BM_GetTicker);

void BM_ClockGettimeMonotonic(benchmark::State& state) {
  timespec ts;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_ClockGettimeMonotonic);

void BM_GetTimeSince(benchmark::State& state) {
  // Read once, outside the timed loop, so an iteration costs one GetTimeSince call and not a
  // second read for its start.
  const zp::Int64 start = zp::GetTicker();
  for (auto _ : state) benchmark::DoNotOptimize(zp::GetTimeSince(start));
}
BENCHMARK(BM_GetTimeSince);

}  // namespace

BENCHMARK_MAIN();
