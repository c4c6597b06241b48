// The karaoke search per keystroke: a table of queries typed one character at a time (every prefix is one
// search), over catalogues of 18,000 and 100,000 generated entries while a background thread writes
// entries the way the loading passes do (about 2000 a second, one in four with a new title), beside a bare
// token scan over the same search texts (the query's tokens looked for in each text, the matching indices
// collected, over texts made once before the writer starts). Each keystroke runs both, one after the
// other, which one first alternating; the counters give the 50th and 95th
// percentile and the largest time of each side in milliseconds and the ratio of the two 95th percentiles.
// Run pinned to a few cores, e.g. taskset -c 0-3 build/release/bin/bench_catalogue_search_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/media/media_names.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/threads/thread_pool.h"
#include "library/catalogue/dj_catalogue.h"
#include "support/bench_units.h"

namespace fs = std::filesystem;
using namespace zp;

namespace {

const char* const kWords[] = {
    "love",      "heart",      "night",    "dance",   "fire",       "rain",       "baby",    "dream",
    "light",     "summer",     "river",    "road",    "home",       "sweet",      "blue",    "girl",
    "boy",       "time",       "world",    "wild",    "money",      "party",      "crazy",   "angel",
    "queen",     "king",       "golden",   "star",    "moon",       "sun",        "forever", "never",
    "again",     "tonight",    "city",     "lonely",  "rock",       "roll",       "soul",    "shine",
    "thunder",   "magic",      "mountain", "ocean",   "memory",     "highway",    "shadow",  "silver",
    "broken",    "rhapsody",   "caroline", "jolene",  "hallelujah", "bohemian",   "stop",    "believe",
    "yesterday", "imagine",    "purple",   "respect", "hotel",      "california", "africa",  "livin",
    "prayer",    "wonderwall", "mamma",    "mia",     "dancing",    "sweet",      "child",   "mine",
    "total",     "eclipse",    "sweet",    "emotion", "friends",    "lady"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The queries typed: each prefix of each is one keystroke's search.
const char16_t* const kTyped[] = {u"bohemian rhapsody",    u"sweet caroline", u"love shack",
                                  u"don't stop believing", u"queen",          u"total eclipse of the heart",
                                  u"livin on a prayer",    u"zz top"};

unsigned Next(unsigned& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

UnicodeString Words(unsigned& x, int count) {
  UnicodeString s;
  for (int i = 0; i < count; ++i) {
    if (i) s += u' ';
    UnicodeString w = UTF8ToString(kWords[Next(x) % kWordCount]);
    w[0] = static_cast<char16_t>(w[0] - 32);
    s += w;
  }
  return s;
}

TSongID3Deets Entry(Int64 id, unsigned& x) {
  TSongID3Deets d;
  d.paramfileid = id;
  d.artist = Words(x, 1 + static_cast<int>(Next(x) % 2));
  d.title = Words(x, 2 + static_cast<int>(Next(x) % 3));
  d.basedir = u"/media/karaoke/";
  d.relative_file_name =
      d.artist + u" - " + d.title + u" [ZK" + IntToStr(static_cast<Int64>(id % 9000)) + u"].cdg";
  d.fileWithAlias = d.basedir + d.relative_file_name;
  d.karaoke = true;
  d.examinelevel = 50;
  return d;
}

// The bare reference: the same search texts, tokens looked for in each, matching indices collected.
std::vector<size_t> BareScan(const std::vector<UnicodeString>& texts, const UnicodeString& query) {
  const UnicodeString q = KaraokeSearchText(query);
  std::vector<UnicodeString> tokens;
  size_t at = 0;
  while (at < q.size()) {
    const size_t space = q.find(u' ', at);
    const size_t end = space == UnicodeString::npos ? q.size() : space;
    tokens.push_back(q.substr(at, end - at));
    at = end + 1;
  }
  std::vector<size_t> hits;
  for (size_t i = 0; i < texts.size(); ++i) {
    bool all = true;
    for (const UnicodeString& t : tokens)
      if (texts[i].find(t) == UnicodeString::npos) {
        all = false;
        break;
      }
    if (all) hits.push_back(i);
  }
  return hits;
}

// Writes entries into the catalogue's current array the way the passes do, until told to stop.
std::atomic<bool> gStopWriting{false};
std::atomic<Int64> gWrites{0};
TzpDJCatalogue* gCatalogue = nullptr;

class TPassWriter : public TManagedThread {
  ZP_CLASS(TPassWriter, TManagedThread)
 protected:
  void DoExecute() override {
    unsigned x = 977;
    size_t i = 0;
    while (!gStopWriting.load()) {
      const TDeetsArrayPtr deets = gCatalogue->GetKaraokeDeets();
      const size_t n = deets->Size();
      for (int k = 0; k < 20 && n > 0; ++k) {
        i = (i + 7919) % n;
        TSongID3Deets d = deets->Get(i);
        ++d.examinelevel;
        d.MD5 = IntToHex(static_cast<Int64>(Next(x)), 8);
        if (Next(x) % 4 == 0) d.title = Words(x, 2 + static_cast<int>(Next(x) % 3));
        if (gCatalogue->StoreKaraokeDeet(deets, i, d)) gWrites.fetch_add(1);
      }
      Sleep(10);
    }
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

void BM_KeystrokeSearch(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / "zp_catalogue_search";
  fs::create_directories(root / "params");
  APPut(u"karaoke_params", UTF8ToString((root / "params").string()) + u"/");
  APPut(u"karaoke_path", UTF8ToString((root / "karaoke").string()) + u"/");
  TOwned<TzpDJCatalogue> cat(New<TzpDJCatalogue>());
  std::vector<TSongID3Deets> all;
  all.reserve(count);
  unsigned x = 12345;
  for (size_t i = 0; i < count; ++i) all.push_back(Entry(static_cast<Int64>(i) + 1, x));
  cat->SetKaraokeDeets(MakeDeetsArray(std::move(all)));
  gCatalogue = cat.get();

  std::vector<UnicodeString> queries;
  for (const char16_t* typed : kTyped) {
    const UnicodeString t(typed);
    for (size_t n = 1; n <= t.size(); ++n) queries.push_back(t.substr(0, n));
  }
  cat->KaraokeFileSearch(u"");  // the first search builds the memo

  gStopWriting = false;
  gWrites = 0;
  auto* writer = TPM()->NeedThread<TPassWriter>(nullptr);
  writer->Start();
  const Int64 started = GetTicker();

  // The bare side's texts, made once from the entries as they stand before the writer starts (the
  // writer's later titles are not in them: count_differs counts the keystrokes where that showed).
  std::vector<UnicodeString> texts;
  texts.reserve(count);
  cat->GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& entries) {
    for (const TSongID3Deets& d : entries)
      texts.push_back(KaraokeSearchText(d.relative_file_name + u" " + KaraokeMediaName(d.fileWithAlias) +
                                        u" " + d.title + u" " + d.artist));
    return 0;
  });

  std::vector<double> ours, bare;
  Int64 mismatches = 0, results = 0;
  size_t turn = 0;
  for (auto _ : state) {
    for (const UnicodeString& q : queries) {
      // Which side goes first alternates, so that neither always finds the caches warmed by the other.
      size_t ourCount = 0, bareCount = 0;
      auto runOurs = [&] {
        auto t0 = std::chrono::steady_clock::now();
        ourCount = cat->KaraokeFileSearch(q).size();
        ours.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      };
      auto runBare = [&] {
        auto t0 = std::chrono::steady_clock::now();
        bareCount = BareScan(texts, q).size();
        bare.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      };
      if (turn++ % 2 == 0) {
        runOurs();
        runBare();
      } else {
        runBare();
        runOurs();
      }
      results += static_cast<Int64>(ourCount);
      if (ourCount != bareCount) ++mismatches;
    }
  }
  const double seconds = static_cast<double>(GetTimeSince(started)) / 1000.0;
  gStopWriting = true;
  writer->WaitForSafeX(-1);
  TPM()->NoNeedThread(writer);
  gCatalogue = nullptr;

  state.counters["keystrokes"] = static_cast<double>(ours.size());
  state.counters["ours_p50_ms"] = Percentile(ours, 0.50);
  state.counters["ours_p95_ms"] = Percentile(ours, 0.95);
  state.counters["ours_max_ms"] = Percentile(ours, 1.0);
  state.counters["bare_p50_ms"] = Percentile(bare, 0.50);
  state.counters["bare_p95_ms"] = Percentile(bare, 0.95);
  state.counters["bare_max_ms"] = Percentile(bare, 1.0);
  state.counters["p95_ratio"] = Percentile(ours, 0.95) / std::max(1e-9, Percentile(bare, 0.95));
  state.counters["results_per_keystroke"] = static_cast<double>(results) / static_cast<double>(ours.size());
  state.counters["count_differs"] = static_cast<double>(mismatches);
  state.counters["writes_per_s"] = seconds > 0 ? static_cast<double>(gWrites.load()) / seconds : 0;
}

}  // namespace

BENCHMARK(BM_KeystrokeSearch)
    ->Arg(18000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
  RegisterUnits_Objects();  // the named locks of the catalogue
  RegisterUnits_Config();
  return bench::RunBenchmarksWithUnits(argc, argv);
}
