// The spiders' page cache: a cache hit (GetCached of an address whose page is stored: the cache folder,
// the file name of the address, the existence check, the read and its UTF-8 text) against a plain read
// of the same file into text (std::ifstream: its size, one read, then the same UTF-8 conversion), and
// against the plain read of its bytes alone. Pages of 64 KiB and 1 MiB of HTML with some non-ASCII names. No
// request is made: the page is stored before the timing.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/utf.h"
#include "songbook/spiders/catalogue_spiders.h"
#include "support/bench_units.h"

namespace zp {
namespace {

const UnicodeString kURL = u"http://127.0.0.1:9/artist.php?id=4242";

std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string PageOf(size_t bytes) {
  std::string page = "<html><body><div class=\"container-fluid\">";
  for (int i = 0; page.size() < bytes; ++i)
    page += "<div class=\"card\"><a href=\"" + std::to_string(i) + "-x.html\">Beyonc\xC3\xA9 & Caf\xC3\xA9 " +
            std::to_string(i) + "</a></div>\n";
  return page + "<!-- end artist list --></div></body></html>";
}

struct TStored {
  TOwned<TSongsTubeSpider> Spider;
  std::string File;
};

TStored Store(size_t bytes) {
  TStored s{TOwned<TSongsTubeSpider>(New<TSongsTubeSpider>()), {}};
  const UnicodeString name = s.Spider->dataCacheDir() + SpiderCacheFileName(kURL);
  SaveTextAtomically(name, UTF8ToString(PageOf(bytes)));
  s.File = StringToUTF8(name);
  return s;
}

void BM_CacheHit(benchmark::State& state) {
  TStored s = Store(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    THTTPResults r = s.Spider->GetCached(kURL);
    benchmark::DoNotOptimize(r.Content.data());
    if (r.ResultCode != 200) state.SkipWithError("the page was not in the cache");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainReadAsText(benchmark::State& state) {
  TStored s = Store(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    UnicodeString text = UTF8ToString(ReadBytes(s.File));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainReadBytes(benchmark::State& state) {
  TStored s = Store(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string bytes = ReadBytes(s.File);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_CacheHit)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_PlainReadAsText)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_PlainReadBytes)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  // The allocator's defaults move its mapping and trimming thresholds as large blocks come and go, so
  // a benchmark's timing would depend on which ran before it: fixed thresholds give every one the same
  // heap.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // Whichever runs first in a process reads slower (the heap and the caches it leaves): the runs of
  // the cache hit and of the plain reads are interleaved in random order, six rounds each, unless the
  // command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=6";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--benchmark_repetitions") ||
        std::string_view(argv[i]).starts_with("--benchmark_enable_random_interleaving"))
      given = true;
  if (!given) args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
  int count = static_cast<int>(args.size());
  return zp::bench::RunBenchmarksWithUnits(count, args.data());
}
