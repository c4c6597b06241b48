// Levenshtein distance of two 5,000-character texts: the toolkit's two-row CalcLevenshtein against the
// textbook full (len(a)+1) x (len(b)+1) matrix of 64-bit cells. The "working_set_bytes" counter shows the
// memory each form needs for the distance table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/strings/similarity.h"

namespace {

using zp::NativeInt;
using zp::UnicodeString;

// The generator is seeded on each call, so a given length and seed yield the same text every time.
// Both forms ask for seeds 1 and 2 and therefore measure the same pair of texts.
UnicodeString RandomText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  UnicodeString s(n, u' ');
  // Letters and spaces, as in song titles and lyrics.
  for (auto& c : s) c = static_cast<char16_t>(rng() % 27 == 0 ? u' ' : u'a' + rng() % 26);
  return s;
}

// Cell d[i * w + j] holds the distance between the first i characters of a and the first j of b.
// For "ab" against "b", w is 2 and the rows become 0 1, 1 1 and 2 1, so the result is 1.
NativeInt FullMatrix(const UnicodeString& a, const UnicodeString& b) {
  if (a == b) return 0;
  const size_t w = b.size() + 1;
  // Allocated and zero-filled inside every call, so the timing includes that cost: at 5,000
  // characters it is 5001 * 5001 cells of 8 bytes, 200,080,008 bytes.
  std::vector<NativeInt> d((a.size() + 1) * w);
  for (size_t j = 0; j < w; ++j) d[j] = static_cast<NativeInt>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // Column 0 compares against an empty b and costs i deletions. It must be set before the inner
    // loop, which reads it as the left neighbour of column 1.
    d[i * w] = static_cast<NativeInt>(i);
    for (size_t j = 1; j < w; ++j)
      d[i * w + j] = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1,
                               d[(i - 1) * w + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
  }
  // Even for two empty texts the matrix has one cell, so there is always a last element.
  return d.back();
}

void BM_CalcLevenshtein_TwoRows(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const UnicodeString a = RandomText(n, 1), b = RandomText(n, 2);
  for (auto _ : state) benchmark::DoNotOptimize(zp::CalcLevenshtein(a, b));
  // Computed from the formula, not measured: 2 * 5001 * 8 = 80,016 bytes at n = 5,000.
  state.counters["working_set_bytes"] = static_cast<double>(2 * (n + 1) * sizeof(NativeInt));
  // The library multiplies this value by the iteration count and divides by time, so it has to be
  // the cells of a single run, 25,000,000 at n = 5,000.
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(n),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FullMatrix(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const UnicodeString a = RandomText(n, 1), b = RandomText(n, 2);
  for (auto _ : state) benchmark::DoNotOptimize(FullMatrix(a, b));
  state.counters["working_set_bytes"] = static_cast<double>((n + 1) * (n + 1) * sizeof(NativeInt));
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(n),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// Times identical texts, with b a copy of a. No cell rate is reported here, unlike in the two runs
// on differing texts.
void BM_CalcLevenshtein_Equal(benchmark::State& state) {
  const UnicodeString a = RandomText(static_cast<size_t>(state.range(0)), 1), b = a;
  for (auto _ : state) benchmark::DoNotOptimize(zp::CalcLevenshtein(a, b));
}

}  // namespace

BENCHMARK(BM_CalcLevenshtein_TwoRows)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullMatrix)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcLevenshtein_Equal)->Arg(5000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
