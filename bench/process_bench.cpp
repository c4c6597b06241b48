// Start-to-exit latency of a short external program: the system's process layer against popen.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "foundation/platform/process.h"
#include "foundation/process/run_exe.h"

namespace {

void BM_TProcess_TrueWithPipe(benchmark::State& state) {
  for (auto _ : state) {
    zp::TProcess p;
    p.Executable = "/bin/true";
    p.UsePipes = true;
    p.Start();
    benchmark::DoNotOptimize(p.WaitForExit());
  }
}

void BM_RunExeAndCapture_Echo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zp::RunExeAndCapture(u"/bin/echo", u"hello"));
}

void BM_Popen_Echo(benchmark::State& state) {
  char buf[256];
  for (auto _ : state) {
    FILE* f = popen("/bin/echo hello", "r");
    while (fgets(buf, sizeof buf, f)) benchmark::DoNotOptimize(buf);
    benchmark::DoNotOptimize(pclose(f));
  }
}

void BM_Popen_True(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = popen("/bin/true", "r");
    benchmark::DoNotOptimize(pclose(f));
  }
}

}  // namespace

BENCHMARK(BM_TProcess_TrueWithPipe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Popen_True)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RunExeAndCapture_Echo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Popen_Echo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
