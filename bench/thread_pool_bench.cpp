// Borrowing a pooled managed thread for one short job (hand-out, start, one work cycle, give-back and
// the cleaner's pass that parks it again) against creating and joining a std::thread for each job.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "support/bench_units.h"

namespace zp {
namespace {

std::atomic<Int64> gSink{0};

class TBenchThread : public TManagedThread {
  ZP_CLASS(TBenchThread, TManagedThread)
 protected:
  void DoExecute() override { gSink.fetch_add(1, std::memory_order_relaxed); }
};

void BM_PooledThreadJob(benchmark::State& state) {
  TMAsterThreadPool* pool = TPM();
  // Warm the pool: one resting thread.
  auto* w = pool->NeedThread<TBenchThread>(nullptr);
  w->Start();
  pool->NoNeedThread(w);
  pool->Clean();
  Int64 created = 0;
  NativeUInt lastId = 0;
  for (auto _ : state) {
    auto* t = pool->NeedThread<TBenchThread>(nullptr);
    if (t->GetThreadID() != lastId) ++created;
    lastId = t->GetThreadID();
    t->Start();
    t->WaitForSafeX(-1);
    pool->NoNeedThread(t);
    pool->Clean();  // the cleaner's pass, done here so that the next hand-out finds the thread parked
  }
  state.counters["os_threads_seen"] = static_cast<double>(created);
}
BENCHMARK(BM_PooledThreadJob)->UseRealTime();

void BM_StdThreadPerJob(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] { gSink.fetch_add(1, std::memory_order_relaxed); });
    t.join();
  }
}
BENCHMARK(BM_StdThreadPerJob)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, /*commands=*/false);
}
