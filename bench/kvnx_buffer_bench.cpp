// 10^6 mixed pokes (byte, short, long, 64-bit, double) then the same peeks on the network buffer, beside
// the reference: memcpy of the same values into a std::vector<uint8_t> and back out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/kvnx/network_buffer.h"

namespace zp {
namespace {

// Must stay a multiple of 5: each loop pass handles five values, one per type, so 1,000,000 makes
// 200,000 groups and the item counts below stay exact.
constexpr int kValues = 1000000;

void BM_NetworkBufferPokePeek(benchmark::State& state) {
  TNetworkBuffer b(65536);
  for (auto _ : state) {
    b.Reset();
    for (int i = 0; i < kValues; i += 5) {
      b.PokeByte(static_cast<Byte>(i), -1);
      b.PokeShort(static_cast<SmallInt>(i), -1);
      b.PokeLong(i, -1);
      b.PokeLongLong(i, -1);
      b.PokeDouble(i * 0.5, -1);
    }
    // Each group is packed without padding: 1 + 2 + 4 + 8 + 8 = 23 bytes, so its values start at
    // offsets 0, 1, 3, 7 and 15. Changing the order or types of the pokes means changing these
    // offsets and the step.
    Int64 pos = 0;
    double sum = 0;
    for (int i = 0; i < kValues; i += 5) {
      sum += b.PeekByte(pos);
      sum += b.PeekShort(pos + 1);
      sum += static_cast<double>(b.PeekLong(pos + 3));
      sum += static_cast<double>(b.PeekLongLong(pos + 7));
      sum += b.PeekDouble(pos + 15);
      pos += 23;
    }
    // Keeps the peeks from being optimized away, as nothing else uses their sum.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_NetworkBufferPokePeek)->Unit(benchmark::kMillisecond);

template <class T>
void Put(std::vector<uint8_t>& v, size_t& pos, T x) {
  // Grows to twice the needed end, so resizes stay rare: at pos 65534 an 8-byte value needs 65542
  // bytes and the vector becomes 131084.
  if (v.size() < pos + sizeof x) v.resize((pos + sizeof x) * 2);
  std::memcpy(v.data() + pos, &x, sizeof x);
  pos += sizeof x;
}
template <class T>
T Get(const std::vector<uint8_t>& v, size_t pos) {
  T x;
  // memcpy because the packed offsets are mostly unaligned for T; the caller keeps pos + sizeof x
  // within v.
  std::memcpy(&x, v.data() + pos, sizeof x);
  return x;
}

void BM_VectorMemcpyReference(benchmark::State& state) {
  std::vector<uint8_t> v(65536);
  for (auto _ : state) {
    // Only the write position restarts; the vector keeps its size, so later iterations don't grow
    // it again.
    size_t w = 0;
    for (int i = 0; i < kValues; i += 5) {
      Put(v, w, static_cast<uint8_t>(i));
      Put(v, w, static_cast<int16_t>(i));
      Put(v, w, static_cast<uint32_t>(i));
      Put(v, w, static_cast<int64_t>(i));
      Put(v, w, i * 0.5);
    }
    size_t pos = 0;
    double sum = 0;
    for (int i = 0; i < kValues; i += 5) {
      sum += Get<uint8_t>(v, pos);
      sum += Get<int16_t>(v, pos + 1);
      sum += Get<uint32_t>(v, pos + 3);
      sum += static_cast<double>(Get<int64_t>(v, pos + 7));
      sum += Get<double>(v, pos + 15);
      pos += 23;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Times 2 as each value is written once and read once.
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_VectorMemcpyReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
