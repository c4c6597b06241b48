// NamesSimilarity pairs per second against the bare Levenshtein distance of the same pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/backend/song_names.h"
#include "foundation/strings/similarity.h"

namespace zp {
namespace {

// Scores one fixed list of 4096 made-up name pairs with NamesSimilarity and with CalcLevenshtein.
// Both benchmarks walk the list from index 0 in the same order, so their items per second refer to
// the same work. The list is a function-local static, built once and shared by the two.
const std::vector<std::pair<UnicodeString, UnicodeString>>& Pairs() {
  static const auto pairs = [] {
    const char16_t* words[] = {u"Blue",  u"Door", u"The",    u"Theme", u"Love",  u"Street", u"Doctor",
                               u"Night", u"Fire", u"(Live)", u"Saint", u"Dance", u"Mister", u"and"};
    // The fixed seed gives the same number sequence on each run, and taking remainders avoids the
    // standard distributions, whose results differ between libraries.
    std::mt19937 rng(7);
    auto name = [&] {
      UnicodeString s;
      // Two to five words per name, with repeats possible.
      const int n = 2 + static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) s += (i ? u" " : u"") + UnicodeString(words[rng() % 14]);
      return s;
    };
    std::vector<std::pair<UnicodeString, UnicodeString>> p;
    for (int i = 0; i < 4096; ++i) p.emplace_back(name(), name());
    return p;
  }();
  return pairs;
}

void BM_NamesSimilarity(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index and works only because the list size, 4096, is a power of two;
    // change both together.
    const auto& p = Pairs()[i++ & 4095];
    benchmark::DoNotOptimize(NamesSimilarity(p.first, p.second));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NamesSimilarity);

void BM_CalcLevenshtein(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = Pairs()[i++ & 4095];
    benchmark::DoNotOptimize(CalcLevenshtein(p.first, p.second));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcLevenshtein);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
