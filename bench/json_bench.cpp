// JSON parse and print of 8 MiB and 20 MiB documents: the system's own TJSON against nlohmann/json, and
// simdjson (where installed) as the limit of what a parser can do. Every benchmark runs its operation
// once before timing, so that all of them are measured with memory the process has already used: on
// a virtual machine the first writes to fresh memory can cost more than the parse itself.
// BM_JSON8MiB_Interleaved runs ours and nlohmann/json taking turns within each round (/0 parse,
// /1 print), so that both meet the same state of the machine: min / median / max over the rounds of
// each side's time (the mean of its two runs in the round) and of the speed ratio ours / nlohmann.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#if __has_include(<simdjson.h>)
#include <simdjson.h>
#define ZELTO_BENCH_SIMDJSON 1
#endif

#include "foundation/formats/json.h"
#include "foundation/base/utf.h"

namespace {

// About mib MiB of typical API-like records: texts, integers, doubles, Booleans, nulls, small arrays.
std::string MakeDocument(size_t mib) {
  std::string s = "{\"generated\":\"bench\",\"items\":[";
  for (int i = 0; s.size() < mib * 1024 * 1024; ++i) {
    if (i) s += ',';
    s += "{\"id\":" + std::to_string(100000 + i) + ",\"title\":\"Song number " + std::to_string(i) +
         " \\\"live\\\" caf\\u00e9\",\"artist\":\"Artist " + std::to_string(i % 997) +
         "\",\"duration\":" + std::to_string(180.5 + (i % 100) * 0.25) +
         ",\"explicit\":" + (i % 3 ? "false" : "true") + ",\"album\":null,\"tags\":[\"pop\",\"rock\",\"" +
         std::to_string(i % 13) + "\"],\"rank\":" + std::to_string(i * 7919 % 100000) + "}";
  }
  s += "]}";
  return s;
}

// The document of the benchmark's argument (MiB; 20 without one), made once per size.
const std::string& Document(const benchmark::State* state = nullptr) {
  static const std::string doc8 = MakeDocument(8);
  static const std::string doc20 = MakeDocument(20);
  return state != nullptr && state->range(0) == 8 ? doc8 : doc20;
}

// UTF-8 text read as it stands.
void BM_TJSON_ParseUTF8(benchmark::State& state) {
  const std::string& doc = Document(&state);
  zp::TOwned<zp::TJSON>(zp::StrToJSON(std::string_view(doc)));
  for (auto _ : state) {
    zp::TOwned<zp::TJSON> j(zp::StrToJSON(std::string_view(doc)));
    benchmark::DoNotOptimize(j.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// UTF-8 text converted to UTF-16 first, as a caller holding the text as a UnicodeString reads it.
void BM_TJSON_ParseUTF8ViaUTF16(benchmark::State& state) {
  const std::string& doc = Document(&state);
  zp::TOwned<zp::TJSON>(zp::StrToJSON(zp::UTF8ToString(doc)));
  for (auto _ : state) {
    zp::TOwned<zp::TJSON> j(zp::StrToJSON(zp::UTF8ToString(doc)));
    benchmark::DoNotOptimize(j.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TJSON_ParseUTF16(benchmark::State& state) {
  const zp::UnicodeString doc = zp::UTF8ToString(Document());
  zp::TOwned<zp::TJSON>(zp::StrToJSON(doc));
  for (auto _ : state) {
    zp::TOwned<zp::TJSON> j(zp::StrToJSON(doc));
    benchmark::DoNotOptimize(j.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

// The share of the parse through UTF-16 above that is the conversion of the text to UTF-16.
void BM_UTF8ToString(benchmark::State& state) {
  const std::string& doc = Document();
  benchmark::DoNotOptimize(zp::UTF8ToString(doc));
  for (auto _ : state) {
    const zp::UnicodeString text = zp::UTF8ToString(doc);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Nlohmann_Parse(benchmark::State& state) {
  const std::string& doc = Document(&state);
  benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TJSON_PrintUTF8(benchmark::State& state) {
  zp::TOwned<zp::TJSON> j(zp::StrToJSON(zp::UTF8ToString(Document())));
  size_t size = j->ToString().size();
  for (auto _ : state) {
    const std::string out = j->ToString();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Nlohmann_Print(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(Document());
  size_t size = j.dump().size();
  for (auto _ : state) {
    const std::string out = j.dump();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void PutSpread(benchmark::State& state, const std::string& name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  state.counters[name + "_min"] = v.front();
  state.counters[name + "_med"] = v[v.size() / 2];
  state.counters[name + "_max"] = v.back();
}

void BM_JSON8MiB_Interleaved(benchmark::State& state) {
  const bool print = state.range(0) == 1;
  static const std::string doc = MakeDocument(8);
  zp::TOwned<zp::TJSON> ours(zp::StrToJSON(std::string_view(doc)));
  const nlohmann::json theirs = nlohmann::json::parse(doc);
  using TClock = std::chrono::steady_clock;
  const auto timed = [](auto&& run) {
    const auto t0 = TClock::now();
    run();
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
  };
  const auto oursRun = [&] {
    return timed([&] {
      if (print) {
        const std::string out = ours->ToString();
        benchmark::DoNotOptimize(out.data());
      } else {
        zp::TOwned<zp::TJSON> j(zp::StrToJSON(std::string_view(doc)));
        benchmark::DoNotOptimize(j.get());
      }
    });
  };
  const auto theirsRun = [&] {
    return timed([&] {
      if (print) {
        const std::string out = theirs.dump();
        benchmark::DoNotOptimize(out.data());
      } else {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(j);
      }
    });
  };
  oursRun();
  theirsRun();
  std::vector<double> oursMs, theirsMs, ratio;
  // Each round runs ours, theirs, theirs, ours (the next one theirs first): a load on the machine
  // that rises or falls during the round meets both sides alike.
  for (auto _ : state) {
    const bool oursFirst = oursMs.size() % 2 == 0;
    double o = 0, t = 0;
    if (oursFirst) {
      o += oursRun();
      t += theirsRun();
      t += theirsRun();
      o += oursRun();
    } else {
      t += theirsRun();
      o += oursRun();
      o += oursRun();
      t += theirsRun();
    }
    oursMs.push_back(o / 2);
    theirsMs.push_back(t / 2);
    ratio.push_back(t / o);
  }
  if (oursMs.empty()) return;
  PutSpread(state, "ours_ms", oursMs);
  PutSpread(state, "nlohmann_ms", theirsMs);
  PutSpread(state, "ratio", ratio);
}

#ifdef ZELTO_BENCH_SIMDJSON
void BM_Simdjson_Parse(benchmark::State& state) {
  const simdjson::padded_string doc(Document(&state));
  simdjson::dom::parser parser;
  parser.parse(doc).value();
  for (auto _ : state) {
    simdjson::dom::element root = parser.parse(doc).value();
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(&state).size()));
}

void BM_Simdjson_Print(benchmark::State& state) {
  const simdjson::padded_string doc(Document());
  simdjson::dom::parser parser;
  const simdjson::dom::element root = parser.parse(doc).value();
  size_t size = simdjson::to_string(root).size();
  for (auto _ : state) {
    const std::string out = simdjson::to_string(root);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
#endif

}  // namespace

BENCHMARK(BM_TJSON_ParseUTF8)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJSON_ParseUTF8ViaUTF16)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJSON_ParseUTF16)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_UTF8ToString)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Nlohmann_Parse)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJSON_PrintUTF8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Nlohmann_Print)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JSON8MiB_Interleaved)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#ifdef ZELTO_BENCH_SIMDJSON
BENCHMARK(BM_Simdjson_Parse)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Simdjson_Print)->Unit(benchmark::kMillisecond)->MinTime(2);
#endif
BENCHMARK_MAIN();
