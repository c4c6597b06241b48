// Named-lock take/release against a std::unordered_map of mutexes behind one mutex, on one thread and
// on 8 threads (each thread with its own name, and all threads on one name).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/objects/named_locks.h"
#include "foundation/base/sysutils.h"

namespace {

zp::TNamedLocks* Locks() {
  static auto* l = zp::New<zp::TNamedLocks>();
  return l;
}

struct TMutexMap {
  std::mutex Lock;
  std::unordered_map<std::u16string, std::unique_ptr<std::mutex>> Map;
  std::mutex& Get(const std::u16string& name) {
    std::lock_guard g(Lock);
    auto& m = Map[zp::LowerCase(name)];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
  }
};

TMutexMap& MutexMap() {
  static TMutexMap m;
  return m;
}

std::u16string NameFor(const benchmark::State& state, bool shared) {
  return shared ? u"Shared-Name" : u"Name-" + zp::IntToStr(state.thread_index());
}

void NamedLockTakeRelease(benchmark::State& state) {
  const std::u16string name = NameFor(state, state.range(0) != 0);
  auto* locks = Locks();
  for (auto _ : state) {
    locks->GetLock(name);
    locks->ReleaseLock(name);
  }
  state.SetItemsProcessed(state.iterations());
}

void MutexMapTakeRelease(benchmark::State& state) {
  const std::u16string name = NameFor(state, state.range(0) != 0);
  TMutexMap& m = MutexMap();
  for (auto _ : state) {
    std::mutex& mu = m.Get(name);
    mu.lock();
    mu.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

// shared:0 gives each thread a name of its own, shared:1 puts every thread on one name.
BENCHMARK(NamedLockTakeRelease)->ArgName("shared")->Arg(0)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(NamedLockTakeRelease)->ArgName("shared")->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(MutexMapTakeRelease)->ArgName("shared")->Arg(0)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(MutexMapTakeRelease)->ArgName("shared")->Arg(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
