// Splitting and searching of long texts: the toolkit's ParseString and ZPos side by side with the
// obvious std::u16string loops a programmer would write instead.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"

namespace {

using zp::UnicodeString;

// About 10 MB of text: comma-separated pieces of 1 to 40 letters.
const UnicodeString& TenMegText() {
  // Built once, on the first call, which both split benchmarks make before their timing loops, so
  // generation is not measured. The fixed seed gives both the same text.
  static const UnicodeString text = [] {
    std::mt19937 rng(42);
    UnicodeString t;
    t.reserve(10'000'000 + 64);
    // The loop ends only after a whole piece and its comma, so the text passes ten million
    // characters by at most 40. That fits the 64 spare ones reserved above, and the last character
    // is a comma.
    while (t.size() < 10'000'000) {
      size_t n = 1 + rng() % 40;
      for (size_t i = 0; i < n; ++i) t += static_cast<char16_t>(u'a' + rng() % 26);
      t += u',';
    }
    return t;
  }();
  return text;
}

void BM_ParseString_10MB(benchmark::State& state) {
  const auto& text = TenMegText();
  zp::TOwned<zp::TStringList> list(zp::New<zp::TStringList>());
  for (auto _ : state) {
    zp::ParseString(text, u',', list.get());
    benchmark::DoNotOptimize(list->GetCount());
  }
  // size() counts char16_t units of two bytes each, hence the factor 2.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_ParseString_10MB)->Unit(benchmark::kMillisecond);

void BM_U16Split_10MB(benchmark::State& state) {
  const auto& text = TenMegText();
  std::vector<std::u16string> pieces;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations don't pay for growing it again.
    pieces.clear();
    size_t start = 0;
    for (;;) {
      size_t p = text.find(u',', start);
      if (p == std::u16string::npos) break;
      pieces.push_back(text.substr(start, p - start));
      start = p + 1;
    }
    // Adds a tail only if text follows the last comma: "a,b" gives a and b, and "a,b," gives the
    // same two without an empty third.
    if (start < text.size()) pieces.push_back(text.substr(start));
    benchmark::DoNotOptimize(pieces.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_U16Split_10MB)->Unit(benchmark::kMillisecond);

// A long text with the needle only at its end, and a near-miss prefix repeated throughout.
struct TSearchCase {
  UnicodeString text;
  UnicodeString needle;
};

const TSearchCase& SearchCase(int64_t len) {
  // The returned reference points into this vector, so it holds only until a call with a new
  // length, which may move the elements.
  static std::vector<std::pair<int64_t, TSearchCase>> cache;
  for (auto& c : cache)
    if (c.first == len) return c.second;
  TSearchCase c;
  c.needle = u"needle in the haystack";
  // The filler is 64 characters long and shares the needle's first 17, up to "hay", before ';'
  // meets 's'. For 1024, 16 copies fit exactly and the needle starts at index 1024.
  const UnicodeString filler = u"the quick brown fox jumps over the lazy dog; needle in the hay; ";
  while (static_cast<int64_t>(c.text.size()) < len) c.text += filler;
  c.text += c.needle;
  cache.emplace_back(len, std::move(c));
  return cache.back().second;
}

void BM_ZPos(benchmark::State& state) {
  const auto& c = SearchCase(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(zp::ZPos(c.needle, c.text, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size() * 2));
}
BENCHMARK(BM_ZPos)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 22);

void BM_U16Find(benchmark::State& state) {
  const auto& c = SearchCase(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(c.text.find(c.needle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size() * 2));
}
BENCHMARK(BM_U16Find)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 22);

// The hand-written double loop.
void BM_U16NaiveLoop(benchmark::State& state) {
  const auto& c = SearchCase(state.range(0));
  for (auto _ : state) {
    int64_t found = -1;
    const size_t n = c.text.size(), m = c.needle.size();
    // Written as p + m <= n because n - m would wrap around for a needle longer than the text.
    // Here such a needle skips the loop and found stays -1.
    for (size_t p = 0; p + m <= n && found < 0; ++p) {
      size_t i = 0;
      while (i < m && c.text[p + i] == c.needle[i]) ++i;
      if (i == m) found = static_cast<int64_t>(p);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size() * 2));
}
BENCHMARK(BM_U16NaiveLoop)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 22);

}  // namespace

BENCHMARK_MAIN();
