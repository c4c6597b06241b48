// Creating and freeing a reference-counted object (zp::New, Init, the live-object registry, the
// tear-down pipeline) against plain new/delete of a class of the same size.
#include <benchmark/benchmark.h>

#include "foundation/objects/better_object.h"

namespace {

class TBenchObject : public zp::TBetterObject {
  ZP_CLASS(TBenchObject, zp::TBetterObject)

 public:
  int Value = 0;
};

struct PlainObject {
  virtual ~PlainObject() = default;
  char Payload[sizeof(TBenchObject) - sizeof(void*)];
};

void BM_NewFreeBetterObject(benchmark::State& state) {
  for (auto _ : state) {
    TBenchObject* o = zp::New<TBenchObject>();
    benchmark::DoNotOptimize(o);
    o->Free();
  }
}
BENCHMARK(BM_NewFreeBetterObject);

void BM_PlainNewDelete(benchmark::State& state) {
  for (auto _ : state) {
    PlainObject* o = new PlainObject();
    benchmark::DoNotOptimize(o);
    delete o;
  }
}
BENCHMARK(BM_PlainNewDelete);

// Many live objects at once: the registry holds them all.
void BM_NewFreeBetterObjectBatch(benchmark::State& state) {
  std::vector<TBenchObject*> objs(1000);
  for (auto _ : state) {
    for (auto& o : objs) o = zp::New<TBenchObject>();
    for (auto* o : objs) o->Free();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_NewFreeBetterObjectBatch);

void BM_PlainNewDeleteBatch(benchmark::State& state) {
  std::vector<PlainObject*> objs(1000);
  for (auto _ : state) {
    for (auto& o : objs) o = new PlainObject();
    for (auto* o : objs) delete o;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainNewDeleteBatch);

}  // namespace

BENCHMARK_MAIN();
