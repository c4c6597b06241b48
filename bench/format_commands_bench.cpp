// The format routines that run as commands, beside what a caller would otherwise write: a JSON walk
// spread over the background processor against the walk in the calling thread and against one
// std::async task per element (with about 1 ms, 50 µs and no work per element, which shows the cost of
// one command per element), and the background zip command against ZipRAM in the calling thread and
// zlib's own compress2 on 4 MiB of text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <future>
#include <string>
#include <vector>

#include "foundation/commands/commands_units.h"
#include "foundation/formats/json_iterate.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/threads_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

std::atomic<Int64> gSink{0};

// Work proportional to rounds (about 50 µs for 40,000 rounds on the build machine).
void Spin(Int64 seed, Int64 rounds) {
  uint64_t h = static_cast<uint64_t>(seed) | 1;
  for (Int64 i = 0; i < rounds; ++i) h = h * 6364136223846793005ULL + 1442695040888963407ULL;
  gSink.fetch_add(static_cast<Int64>(h & 1), std::memory_order_relaxed);
}

TOwned<TJSON> Numbers(int n) {
  auto j = NewOwned<TJSON>();
  for (int i = 0; i < n; ++i) j->AddIndexed()->Value = Variant(static_cast<Int64>(i));
  return j;
}

// range(0): elements, range(1): rounds of work per element.
void BM_JSONWalkSpread(benchmark::State& state) {
  auto j = Numbers(static_cast<int>(state.range(0)));
  const Int64 rounds = state.range(1);
  for (auto _ : state)
    j->ForEachIndexedMT(TSimpleJSONIterateProc([rounds](TJSON* n) { Spin(n->Value.AsInt64(), rounds); }),
                        1.0f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_JSONWalkCallingThread(benchmark::State& state) {
  auto j = Numbers(static_cast<int>(state.range(0)));
  const Int64 rounds = state.range(1);
  for (auto _ : state)
    j->ForEachIndexed(TSimpleJSONIterateProc([rounds](TJSON* n) { Spin(n->Value.AsInt64(), rounds); }));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_JSONWalkStdAsync(benchmark::State& state) {
  auto j = Numbers(static_cast<int>(state.range(0)));
  const Int64 rounds = state.range(1);
  for (auto _ : state) {
    std::vector<std::future<void>> fs;
    j->ForEachIndexed(TSimpleJSONIterateProc([&](TJSON* n) {
      fs.push_back(std::async(std::launch::async, [n, rounds] { Spin(n->Value.AsInt64(), rounds); }));
    }));
    for (auto& f : fs) f.get();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define ZP_WALK_ARGS \
  ->Args({64, 800000})->Args({256, 40000})->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_JSONWalkSpread) ZP_WALK_ARGS;
BENCHMARK(BM_JSONWalkCallingThread) ZP_WALK_ARGS;
BENCHMARK(BM_JSONWalkStdAsync) ZP_WALK_ARGS;

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < (4u << 20); ++i) t += "packet body " + std::to_string(i * 7919 % 100000) + ";";
    return t;
  }();
  return text;
}

void BM_ZipRAMCommand(benchmark::State& state) {
  const std::string& t = Text();
  std::vector<Byte> out(t.size() + 1024);
  for (auto _ : state) {
    const NativeInt n = Tcmd_ZipRAM::EndZipRAM(Tcmd_ZipRAM::BeginZipRAM(
        t.data(), out.data(), static_cast<Int64>(t.size()), static_cast<Int64>(out.size())));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(t.size()));
}
BENCHMARK(BM_ZipRAMCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipRAMCallingThread(benchmark::State& state) {
  const std::string& t = Text();
  std::vector<Byte> out(t.size() + 1024);
  for (auto _ : state) {
    const Int64 n =
        ZipRAM(t.data(), out.data(), static_cast<Int64>(t.size()), static_cast<Int64>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(t.size()));
}
BENCHMARK(BM_ZipRAMCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibCompress2(benchmark::State& state) {
  const std::string& t = Text();
  std::vector<Byte> out(compressBound(static_cast<uLong>(t.size())));
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(t.data()), static_cast<uLong>(t.size()),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(t.size()));
}
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
