// Memory copy routines against memmove, in bytes per second (GB/s), on separate and overlapping blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/objects/memory_routines.h"

namespace {

using zp::Int64;

// Times several copy routines on identical blocks, with one row per block size and layout. Sizes
// registers the rows, passing a value of this enum as the second argument, and RunCopy casts it
// back to choose the destination. The wrappers between them only supply the routine, so buffer
// setup, timing and byte counting are the same for every row.
enum TLayout { kSeparate = 0, kOverlapDestBelow = 1, kOverlapDestAbove = 2 };

// Buffers: source at offset 64, destination either in another block or 40 bytes away in the same one.
template <class TCopy>
void RunCopy(benchmark::State& state, TCopy copy) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto layout = static_cast<TLayout>(state.range(1));
  // The 256 spare bytes cover the offsets: the highest destination starts at 64 + 40 = 104 and
  // ends at n + 104, the lowest starts at 24.
  std::vector<unsigned char> a(n + 256, 1), b(n + 256, 2);
  unsigned char* src = a.data() + 64;
  unsigned char* dst =
      layout == kSeparate ? b.data() + 64 : (layout == kOverlapDestBelow ? src - 40 : src + 40);
  for (auto _ : state) {
    copy(dst, src, static_cast<Int64>(n));
    benchmark::DoNotOptimize(dst);
    // Makes the compiler assume memory is read here, so the stores of a repeated copy cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void Memmove(benchmark::State& s) {
  // Adapts memmove to the (dst, src, Int64) call that RunCopy makes; the routines below are passed
  // as plain function pointers.
  RunCopy(s, [](void* d, const void* p, Int64 n) { std::memmove(d, p, static_cast<size_t>(n)); });
}
void MoveMem32(benchmark::State& s) {
  RunCopy(s, &zp::MoveMem32);
}
void MoveMemUp(benchmark::State& s) {
  RunCopy(s, &zp::MoveMem_Up);
}
void MoveMemDown(benchmark::State& s) {
  RunCopy(s, &zp::MoveMem_Down);
}
void MoveMem32XOR(benchmark::State& s) {
  RunCopy(s, &zp::MoveMem32XOR);
}

void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> layouts) {
  // The order inside Args must match RunCopy, where range(0) is the size and range(1) the layout.
  // Three layouts give nine rows.
  for (int64_t layout : layouts)
    for (int64_t n : {4096, 65536, 1 << 20}) b->Args({n, layout});
}

BENCHMARK(Memmove)->Apply([](auto* b) { Sizes(b, {kSeparate, kOverlapDestBelow, kOverlapDestAbove}); });
BENCHMARK(MoveMem32)->Apply([](auto* b) { Sizes(b, {kSeparate, kOverlapDestBelow, kOverlapDestAbove}); });
BENCHMARK(MoveMemUp)->Apply([](auto* b) { Sizes(b, {kSeparate, kOverlapDestBelow, kOverlapDestAbove}); });
BENCHMARK(MoveMemDown)->Apply([](auto* b) { Sizes(b, {kSeparate, kOverlapDestBelow, kOverlapDestAbove}); });
BENCHMARK(MoveMem32XOR)->Apply([](auto* b) { Sizes(b, {kSeparate}); });

}  // namespace

BENCHMARK_MAIN();
