// Item throughput of a simple queue (one producer, the queue's own thread running the items) against a
// std::mutex + std::condition_variable queue of std::function with one consumer thread: each alone, and
// the two taking turns round by round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_manager.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr int kItems = 10000;

// The count of items run, on a cache line of its own: the consumer counts every item, and a line shared
// with the producer's locals would move between the two cores on every item, for either queue.
struct alignas(64) TRunCount : std::atomic<int> {
  using std::atomic<int>::operator=;
};

void BM_SimpleQueueItems(benchmark::State& state) {
  auto* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
  q->Start();
  TRunCount done;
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
  TRunCount done;
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < kItems; ++i) q.Add([&done] { done.fetch_add(1, std::memory_order_relaxed); });
    while (done.load() < kItems) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdMutexCondvarQueueItems)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two queues taking turns round by round (which one goes first alternates), so that both meet the
// same state of the machine: each round puts kItems items through one queue, then through the other.
// The counters give min / median / max over the rounds of each side's items per second and of the
// speed ratio ours / reference.
void BM_SimpleQueueVsStdQueueInterleaved(benchmark::State& state) {
  auto* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
  q->Start();
  TStdQueue reference;
  TRunCount done;
  using TClock = std::chrono::steady_clock;
  const auto timed = [&](auto&& add) {
    done = 0;
    const auto t0 = TClock::now();
    for (int i = 0; i < kItems; ++i) add();
    while (done.load() < kItems) std::this_thread::yield();
    return kItems / std::chrono::duration<double>(TClock::now() - t0).count();
  };
  const auto ours = [&] {
    return timed([&] {
      auto* item = New<TAnonymousQueueItem>();
      item->Proc = [&done] { done.fetch_add(1, std::memory_order_relaxed); };
      item->AutoDestroy = true;
      q->AddItem(item);
    });
  };
  const auto theirs = [&] {
    return timed([&] { reference.Add([&done] { done.fetch_add(1, std::memory_order_relaxed); }); });
  };
  std::vector<double> oursPerS, theirsPerS, ratio;
  for (auto _ : state) {
    double o = 0, t = 0;
    if (oursPerS.size() % 2 == 0) {
      o = ours();
      t = theirs();
    } else {
      t = theirs();
      o = ours();
    }
    oursPerS.push_back(o);
    theirsPerS.push_back(t);
    ratio.push_back(o / t);
  }
  q->Stop(false);
  q->WaitForFinish();
  TPM()->NoNeedThread(q);
  const auto put = [&](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    state.counters[std::string(name) + "_min"] = v.front();
    state.counters[std::string(name) + "_med"] = v[v.size() / 2];
    state.counters[std::string(name) + "_max"] = v.back();
  };
  put("ours_per_s", oursPerS);
  put("reference_per_s", theirsPerS);
  put("ratio", ratio);
  state.SetItemsProcessed(state.iterations() * 2 * kItems);
}
BENCHMARK(BM_SimpleQueueVsStdQueueInterleaved)->Iterations(41)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, /*commands=*/false);
}
