// JSON parse and print of a 20 MB document: the system's own TJSON against nlohmann/json.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/formats/json.h"
#include "foundation/base/utf.h"

namespace {

// About 20 MB of typical API-like records: texts, integers, doubles, Booleans, nulls, small arrays.
const std::string& Document() {
  static const std::string doc = [] {
    std::string s = "{\"generated\":\"bench\",\"items\":[";
    for (int i = 0; s.size() < 20u * 1024 * 1024; ++i) {
      if (i) s += ',';
      s += "{\"id\":" + std::to_string(100000 + i) + ",\"title\":\"Song number " + std::to_string(i) +
           " \\\"live\\\" caf\\u00e9\",\"artist\":\"Artist " + std::to_string(i % 997) +
           "\",\"duration\":" + std::to_string(180.5 + (i % 100) * 0.25) +
           ",\"explicit\":" + (i % 3 ? "false" : "true") + ",\"album\":null,\"tags\":[\"pop\",\"rock\",\"" +
           std::to_string(i % 13) + "\"],\"rank\":" + std::to_string(i * 7919 % 100000) + "}";
    }
    s += "]}";
    return s;
  }();
  return doc;
}

void BM_TJSON_ParseUTF8(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    zp::TOwned<zp::TJSON> j(zp::StrToJSON(zp::UTF8ToString(doc)));
    benchmark::DoNotOptimize(j.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TJSON_ParseUTF16(benchmark::State& state) {
  const zp::UnicodeString doc = zp::UTF8ToString(Document());
  for (auto _ : state) {
    zp::TOwned<zp::TJSON> j(zp::StrToJSON(doc));
    benchmark::DoNotOptimize(j.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

void BM_Nlohmann_Parse(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TJSON_PrintUTF8(benchmark::State& state) {
  zp::TOwned<zp::TJSON> j(zp::StrToJSON(zp::UTF8ToString(Document())));
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = j->ToString();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Nlohmann_Print(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(Document());
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = j.dump();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

BENCHMARK(BM_TJSON_ParseUTF8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJSON_ParseUTF16)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJSON_PrintUTF8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Nlohmann_Print)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
