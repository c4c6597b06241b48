// Row set against plain containers: cell get/set, sorting one column, building an index, binary search
// and the parallel search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "data/rowset/row_set.h"
#include "support/bench_units.h"

namespace zp {
namespace {

TOwned<TSERowSet> RandomSet(Int64 rows, NativeInt fields = 2) {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  for (NativeInt f = 0; f < fields; ++f) rs->AddField()->Name = u"f" + IntToStr(f);
  rs->SetRowCount(static_cast<Integer>(rows));
  std::mt19937_64 rng(7);
  for (Int64 y = 0; y < rows; ++y)
    for (NativeInt f = 0; f < fields; ++f)
      rs->MarshalValues(f, y, Variant(static_cast<Int64>(rng() % 1000000)));
  return rs;
}

std::vector<std::vector<Variant>> RandomTable(Int64 rows, NativeInt fields = 2) {
  std::vector<std::vector<Variant>> t(static_cast<size_t>(rows),
                                      std::vector<Variant>(static_cast<size_t>(fields)));
  std::mt19937_64 rng(7);
  for (auto& r : t)
    for (auto& c : r) c = Variant(static_cast<Int64>(rng() % 1000000));
  return t;
}

constexpr Int64 kCells = 100000;

void BM_RowSetGetSet(benchmark::State& state) {
  auto rs = RandomSet(kCells);
  for (auto _ : state) {
    for (Int64 y = 0; y < kCells; ++y) rs->SetValues(1, y, rs->GetValues(0, y));
  }
  state.SetItemsProcessed(state.iterations() * kCells * 2);
}
BENCHMARK(BM_RowSetGetSet)->Unit(benchmark::kMillisecond);

void BM_VectorGetSet(benchmark::State& state) {
  auto t = RandomTable(kCells);
  for (auto _ : state) {
    for (auto& r : t) {
      Variant v = r[0];
      r[1] = v;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells * 2);
}
BENCHMARK(BM_VectorGetSet)->Unit(benchmark::kMillisecond);

void BM_RowSetSortVariant(benchmark::State& state) {
  const Int64 n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto rs = RandomSet(n);
    state.ResumeTiming();
    rs->SortVariant(u"f0");
    state.PauseTiming();  // freeing the rows is not part of the sort
    rs.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RowSetSortVariant)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StdSortColumn(benchmark::State& state) {
  const Int64 n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto t = RandomTable(n);
    state.ResumeTiming();
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    state.PauseTiming();
    t = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdSortColumn)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The plain form of a two-column integer table: a vector of structs sorted by its first member.
void BM_StdSortStructs(benchmark::State& state) {
  struct TRow {
    Int64 F0, F1;
  };
  const Int64 n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TRow> t(static_cast<size_t>(n));
    std::mt19937_64 rng(7);
    for (auto& r : t) {
      r.F0 = static_cast<Int64>(rng() % 1000000);
      r.F1 = static_cast<Int64>(rng() % 1000000);
    }
    state.ResumeTiming();
    std::sort(t.begin(), t.end(), [](const TRow& a, const TRow& b) { return a.F0 < b.F0; });
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdSortStructs)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RowSetBuildIndex(benchmark::State& state) {
  const Int64 n = state.range(0);
  auto rs = RandomSet(n);
  for (auto _ : state) rs->BuildIndex(u"", {0}, {false});
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RowSetBuildIndex)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StableSortPermutation(benchmark::State& state) {
  const Int64 n = state.range(0);
  auto t = RandomTable(n);
  std::vector<NativeInt> perm(static_cast<size_t>(n));
  for (auto _ : state) {
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](NativeInt a, NativeInt b) {
      return t[static_cast<size_t>(a)][0] < t[static_cast<size_t>(b)][0];
    });
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StableSortPermutation)->Arg(1000000)->Unit(benchmark::kMillisecond);

constexpr Int64 kSorted = 1000000;

void BM_RowSetFindValuePresorted(benchmark::State& state) {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->AddField()->Name = u"k";
  rs->SetRowCount(static_cast<Integer>(kSorted));
  for (Int64 y = 0; y < kSorted; ++y) rs->MarshalValues(0, y, Variant(y * 2));
  std::mt19937_64 rng(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(rs->FindValue_Presorted(u"k", Variant(static_cast<Int64>(rng() % kSorted) * 2)));
}
BENCHMARK(BM_RowSetFindValuePresorted);

void BM_StdLowerBound(benchmark::State& state) {
  std::vector<Variant> v;
  for (Int64 y = 0; y < kSorted; ++y) v.emplace_back(y * 2);
  std::mt19937_64 rng(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        std::lower_bound(v.begin(), v.end(), Variant(static_cast<Int64>(rng() % kSorted) * 2)));
}
BENCHMARK(BM_StdLowerBound);

// 200,000 lookups in 1M rows sorted on the key, the keys themselves in ascending order (as a merge of
// a sorted batch into a sorted table asks them), against std::lower_bound over the same keys in a
// contiguous vector of 64-bit integers.
constexpr int kLookups = 200000;

std::vector<Int64> SortedLookups() {
  std::mt19937_64 rng(7);
  std::vector<Int64> keys(kLookups);
  for (auto& k : keys) k = static_cast<Int64>(rng() % kSorted) * 2;
  std::sort(keys.begin(), keys.end());
  return keys;
}

void BM_RowSetPresortedLookups200k(benchmark::State& state) {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->AddField()->Name = u"k";
  rs->SetRowCount(static_cast<Integer>(kSorted));
  for (Int64 y = 0; y < kSorted; ++y) rs->MarshalValues(0, y, Variant(y * 2));
  const std::vector<Int64> keys = SortedLookups();
  Int64 sum = 0;
  for (auto _ : state)
    for (const Int64 k : keys) sum += rs->FindValue_Presorted(u"k", Variant(k));
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_RowSetPresortedLookups200k)->Unit(benchmark::kMillisecond);

void BM_StdLowerBoundInt64Lookups200k(benchmark::State& state) {
  std::vector<Int64> v(static_cast<size_t>(kSorted));
  for (Int64 y = 0; y < kSorted; ++y) v[static_cast<size_t>(y)] = y * 2;
  const std::vector<Int64> keys = SortedLookups();
  Int64 sum = 0;
  for (auto _ : state)
    for (const Int64 k : keys) sum += std::lower_bound(v.begin(), v.end(), k) - v.begin();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_StdLowerBoundInt64Lookups200k)->Unit(benchmark::kMillisecond);

// The last row holds the only match, so both searches read every row.
TOwned<TSERowSet>& SearchSet() {
  static TOwned<TSERowSet> rs = [] {
    const Int64 n = 2000000;
    TOwned<TSERowSet> s(New<TSERowSet>());
    s->AddField()->Name = u"k";
    s->SetRowCount(static_cast<Integer>(n));
    for (Int64 y = 0; y < n; ++y) s->MarshalValues(0, y, Variant(y));
    return s;
  }();
  return rs;
}

void BM_RowSetFindValues(benchmark::State& state) {
  auto& rs = SearchSet();
  const Variant last(rs->GetRowCount() - 1);
  for (auto _ : state) benchmark::DoNotOptimize(rs->FindValues({u"k"}, {last}));
}
BENCHMARK(BM_RowSetFindValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RowSetFindValuesMT(benchmark::State& state) {
  auto& rs = SearchSet();
  const Variant last(rs->GetRowCount() - 1);
  for (auto _ : state) benchmark::DoNotOptimize(rs->FindValuesMT({u"k"}, {last}));
}
BENCHMARK(BM_RowSetFindValuesMT)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  const int rc = zp::bench::RunBenchmarksWithUnits(argc, argv);
  zp::SearchSet().reset();
  return rc;
}
