// The command processor against plain standard-library threading: 100,000 empty commands through a
// processor (in windows of 1,000 commands, as a caller that starts a batch and waits for it), and a
// parallel loop over 10^7 cheap iterations with ForX and ForX_QI, each beside std::async, once with a
// task per item and once with one task per processor; and the hand-out and the round trip of a single
// command beside those of a single std::async task.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/commands/commands_units.h"
#include "foundation/system/systemx.h"
#include "foundation/commands/multi_queue.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/threads_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr int kCommands = 100000;
constexpr int kWindow = 1000;
constexpr Int64 kIterations = 10000000;

std::atomic<Int64> gSink{0};

void BM_ProcessorEmptyCommands(benchmark::State& state) {
  TOwned<TCommandProcessor> p(New<TCommandProcessor>(nullptr, u"bench"));
  std::vector<TEmptyCommand*> cs(kWindow);
  for (auto _ : state) {
    for (int done = 0; done < kCommands; done += kWindow) {
      for (auto*& c : cs) {
        c = New<TEmptyCommand>();
        c->Start(p.get());
      }
      for (auto* c : cs) c->WaitForThenFree(-1);
    }
  }
  // Scheduling passes over the whole run: the threads that run the commands take the next ones
  // themselves, so a pass per command would show a wake of the scheduling thread per command.
  Int64 since = 0;
  state.counters["passes"] = static_cast<double>(p->GetCyclesSince(since));
  state.counters["commands_per_s"] = benchmark::Counter(
      static_cast<double>(kCommands) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessorEmptyCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StdAsyncPerCommand(benchmark::State& state) {
  std::vector<std::future<void>> fs(kWindow);
  for (auto _ : state) {
    for (int done = 0; done < kCommands; done += kWindow) {
      for (auto& f : fs)
        f = std::async(std::launch::async, [] { gSink.fetch_add(1, std::memory_order_relaxed); });
      for (auto& f : fs) f.get();
    }
  }
}
BENCHMARK(BM_StdAsyncPerCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StdAsyncPerCore(benchmark::State& state) {
  const int n = static_cast<int>(GetEnabledCPUCount());
  for (auto _ : state) {
    std::vector<std::future<void>> fs;
    for (int k = 0; k < n; ++k)
      fs.push_back(std::async(std::launch::async, [n] {
        for (int i = 0; i < kCommands / n; ++i) gSink.fetch_add(1, std::memory_order_relaxed);
      }));
    for (auto& f : fs) f.get();
  }
}
BENCHMARK(BM_StdAsyncPerCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

Int64 NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A command that notes when its body began.
class THandOutProbe : public TCommand {
  ZP_CLASS(THandOutProbe, TCommand)
 public:
  std::atomic<Int64> Began{0};

 protected:
  void DoExecute() override { Began = NowNs(); }
};

// Hand-out alone: from Start until the command's body begins on a worker thread, one command at a
// time (the wait and the free are not timed), beside the time from std::async until its task begins.
void BM_ProcessorHandOut(benchmark::State& state) {
  TOwned<TCommandProcessor> p(New<TCommandProcessor>(nullptr, u"bench"));
  for (auto _ : state) {
    auto* c = New<THandOutProbe>();
    const Int64 t0 = NowNs();
    c->Start(p.get());
    c->WaitFor(-1);
    state.SetIterationTime(static_cast<double>(c->Began.load() - t0) / 1e9);
    c->Free();
  }
}
BENCHMARK(BM_ProcessorHandOut)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

void BM_StdAsyncHandOut(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<Int64> began{0};
    const Int64 t0 = NowNs();
    std::async(std::launch::async, [&began] { began = NowNs(); }).get();
    state.SetIterationTime(static_cast<double>(began.load() - t0) / 1e9);
  }
}
BENCHMARK(BM_StdAsyncHandOut)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

// Round trip: one empty command at a time, from Start until its wait returns and it is freed, beside
// one std::async task started and waited for.
void BM_ProcessorHandOutRoundTrip(benchmark::State& state) {
  TOwned<TCommandProcessor> p(New<TCommandProcessor>(nullptr, u"bench"));
  for (auto _ : state) {
    auto* c = New<TEmptyCommand>();
    c->Start(p.get());
    c->WaitForThenFree(-1);
  }
}
BENCHMARK(BM_ProcessorHandOutRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

void BM_StdAsyncRoundTrip(benchmark::State& state) {
  for (auto _ : state)
    std::async(std::launch::async, [] { gSink.fetch_add(1, std::memory_order_relaxed); }).get();
}
BENCHMARK(BM_StdAsyncRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// One cheap iteration: a little arithmetic kept per thread.
thread_local Int64 tAcc = 0;
const std::function<void(Int64)> kCheap = [](Int64 i) { tAcc += (i * 7) ^ (i >> 3); };

void BM_ForX(benchmark::State& state) {
  for (auto _ : state) ForX(0, kIterations, 0, kCheap);
}
BENCHMARK(BM_ForX)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForX_QI(benchmark::State& state) {
  for (auto _ : state) ForX_QI(0, kIterations, 0, kCheap);
}
BENCHMARK(BM_ForX_QI)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdAsyncLoopPerCore(benchmark::State& state) {
  const Int64 n = GetEnabledCPUCount();
  for (auto _ : state) {
    std::vector<std::future<void>> fs;
    const Int64 per = kIterations / n;
    for (Int64 k = 0; k < n; ++k) {
      const Int64 a = k * per, b = k == n - 1 ? kIterations : a + per;
      fs.push_back(std::async(std::launch::async, [a, b] {
        for (Int64 i = a; i < b; ++i) kCheap(i);
      }));
    }
    for (auto& f : fs) f.get();
  }
}
BENCHMARK(BM_StdAsyncLoopPerCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialLoop(benchmark::State& state) {
  for (auto _ : state)
    for (Int64 i = 0; i < kIterations; ++i) kCheap(i);
}
BENCHMARK(BM_SerialLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
