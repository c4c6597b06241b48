// TSharedList add/remove under 8 threads against a std::vector behind a std::mutex. Each thread adds
// its own item and removes it again (removal finds every entry of the item, as TSharedList::Remove does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/objects/shared_list.h"

namespace {

class TBenchItem : public zp::TBetterObject {
  ZP_CLASS(TBenchItem, zp::TBetterObject)
};

zp::TSharedList<TBenchItem*>* SharedList() {
  static auto* l = zp::New<zp::TSharedList<TBenchItem*>>();
  return l;
}

struct TMutexVector {
  std::mutex Lock;
  std::vector<TBenchItem*> Items;
};

TMutexVector& MutexVector() {
  static TMutexVector v;
  return v;
}

void SharedListAddRemove(benchmark::State& state) {
  auto* list = SharedList();
  TBenchItem* item = zp::New<TBenchItem>();
  for (auto _ : state) {
    list->Add(item);
    list->Remove(item);
  }
  item->Free();
  state.SetItemsProcessed(state.iterations());
}

void MutexVectorAddRemove(benchmark::State& state) {
  TMutexVector& v = MutexVector();
  TBenchItem* item = zp::New<TBenchItem>();
  for (auto _ : state) {
    {
      std::lock_guard g(v.Lock);
      v.Items.push_back(item);
    }
    {
      std::lock_guard g(v.Lock);
      v.Items.erase(std::remove(v.Items.begin(), v.Items.end(), item), v.Items.end());
    }
  }
  item->Free();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SharedListAddRemove)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(MutexVectorAddRemove)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
