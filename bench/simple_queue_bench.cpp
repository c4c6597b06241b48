// Item throughput of a simple queue (one producer, the queue's own thread running the items) against a
// std::mutex + std::condition_variable queue of std::function with one consumer thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_manager.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr int kItems = 10000;

void BM_SimpleQueueItems(benchmark::State& state) {
  auto* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
  q->Start();
  std::atomic<int> done{0};
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < kItems; ++i) {
      auto* item = New<TAnonymousQueueItem>();
      item->Proc = [&done] { done.fetch_add(1, std::memory_order_relaxed); };
      item->AutoDestroy = true;
      q->AddItem(item);
    }
    while (done.load() < kItems) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  q->Stop(false);
  q->WaitForFinish();
  TPM()->NoNeedThread(q);
}
BENCHMARK(BM_SimpleQueueItems)->UseRealTime()->Unit(benchmark::kMillisecond);

class TStdQueue {
 public:
  TStdQueue() : FThread([this] { Run(); }) {}
  ~TStdQueue() {
    {
      std::lock_guard g(FLock);
      FStop = true;
    }
    FCV.notify_one();
    FThread.join();
  }
  void Add(std::function<void()> f) {
    {
      std::lock_guard g(FLock);
      FItems.push_back(std::move(f));
    }
    FCV.notify_one();
  }

 private:
  void Run() {
    std::unique_lock g(FLock);
    for (;;) {
      FCV.wait(g, [this] { return FStop || !FItems.empty(); });
      if (FItems.empty() && FStop) return;
      auto f = std::move(FItems.front());
      FItems.pop_front();
      g.unlock();
      f();
      g.lock();
    }
  }
  std::mutex FLock;
  std::condition_variable FCV;
  std::deque<std::function<void()>> FItems;
  bool FStop = false;
  std::thread FThread;
};

void BM_StdMutexCondvarQueueItems(benchmark::State& state) {
  TStdQueue q;
  std::atomic<int> done{0};
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < kItems; ++i) q.Add([&done] { done.fetch_add(1, std::memory_order_relaxed); });
    while (done.load() < kItems) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdMutexCondvarQueueItems)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, /*commands=*/false);
}
