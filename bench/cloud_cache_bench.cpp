// The cloud library cache beside what a plain program would do, each pair in one run, all against the
// stand-in cloud source of tests/support (no network):
// - a 64 MiB fetch with 20 ms per request at 1, 4 and 8 lanes against one sequential reader of 1 MiB
//   requests from the same source (what a plain downloader does);
// - without latency, CacheAsset of a 64 MiB file (download, verify, commit, receipt) against a bare
//   read + MD5 + write of the same bytes, with and without a final fsync;
// - a cache hit of a 40 MiB file against a bare MD5 of it;
// - MakeRoom choosing its victim among 20,000 indexed groups against a bare sort of their stamps;
// - a second SyncLibrary of 20,000 unchanged entries against a bare listing of the metadata files with
//   a hash lookup per entry.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "foundation/strings/validation.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_routines.h"
#include "support/bench_units.h"
#include "support/fake_cloud_source.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr Int64 MiB = 1048576;

// An existing folder of that name is emptied first, so a run never starts on what an earlier one
// left. A second call with the same name deletes the first caller's files, so folders in use at
// the same time need different names.
fs::path Temp(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("cloud_cache_bench_" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// The checksum is the MD5 of the very bytes the source will serve, so a download of them can be
// verified. WHID 5 and the id also become folders of the cache: BM_Hit40MiB_BareMD5 spells out
// media/5/3/hit.mp4.
TCloudLibraryFile Entry(Int64 id, const std::string& bytes, const UnicodeString& name) {
  TCloudLibraryFile e;
  e.FileID = id;
  e.WHID = 5;
  e.Size = static_cast<Int64>(bytes.size());
  e.Name = name;
  e.Checksum = MD5Bytes(bytes.data(), bytes.size());
  e.Version = u"1";
  return e;
}

// ---- parallel fetch against one sequential reader ----

const std::string& Bytes64() {
  // Made on the first call and kept for the whole process. The callers use it before their timed
  // loops, so making the pattern is not measured.
  static const std::string bytes = test::PatternBytes(64 * MiB, 1);
  return bytes;
}

void BM_Fetch64MiB_Lanes(benchmark::State& state) {
  test::FakeCloudSource source;
  source.Lanes = static_cast<LongInt>(state.range(0));
  source.LatencyMs = 20;
  const TCloudLibraryFile e = Entry(1, Bytes64(), u"fetch.mp4");
  source.AddFile(e, Bytes64());
  for (auto _ : state) {
    TMemoryStream out;
    // The whole size is reserved up front, here and in the sequential reader, so growing the
    // stream weighs on neither side of the comparison.
    out.SetCapacity(e.Size);
    TCloudFetch fetch(&source, e, &out, 0);
    fetch.Go();
    if (!fetch.GetError().empty() || out.GetSize() != e.Size) state.SkipWithError("fetch failed");
  }
  state.SetBytesProcessed(state.iterations() * e.Size);
}
// Wall time is what counts: a request waiting out its latency uses next to no CPU time, so CPU
// time would hide what the lanes gain.
BENCHMARK(BM_Fetch64MiB_Lanes)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Fetch64MiB_SequentialReader(benchmark::State& state) {
  test::FakeCloudSource source;
  source.LatencyMs = 20;
  const TCloudLibraryFile e = Entry(1, Bytes64(), u"fetch.mp4");
  source.AddFile(e, Bytes64());
  std::string buffer(static_cast<size_t>(MiB), '\0');
  for (auto _ : state) {
    TMemoryStream out;
    out.SetCapacity(e.Size);
    // 64 MiB in 1 MiB steps makes 64 requests one after the other; at 20 ms each, an iteration
    // waits at least 1.28 s whatever the copying costs.
    for (Int64 at = 0; at < e.Size; at += MiB) {
      auto piece = source.ReadChunk(e.FileID, at, MiB);
      const Int64 n = piece->GetSize();
      // The piece is read from its start, wherever its position was left. The buffer holds exactly
      // the 1 MiB asked for, so a piece must not be longer than that.
      piece->Seek(0, soBeginning);
      piece->ReadBuffer(buffer.data(), n);
      out.WriteBuffer(buffer.data(), n);
    }
  }
  state.SetBytesProcessed(state.iterations() * e.Size);
}
BENCHMARK(BM_Fetch64MiB_SequentialReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- download + verify against read + MD5 + write ----

void BM_Download64MiB_CacheAsset(benchmark::State& state) {
  test::FakeCloudSource source;
  source.Lanes = 8;
  const TCloudLibraryFile e = Entry(2, Bytes64(), u"download.mp4");
  source.AddFile(e, Bytes64());
  const fs::path root = Temp("download");
  TCloudLibraryCache cache(UTF8ToString(root.string()), 1, &source);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this the second iteration would find the file of the first and measure a hit. The
    // removal is kept out of the timing.
    fs::remove_all(root / "media");
    state.ResumeTiming();
    cache.CacheAsset(e);
  }
  state.SetBytesProcessed(state.iterations() * e.Size);
  fs::remove_all(root);
}
BENCHMARK(BM_Download64MiB_CacheAsset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The body of both plain download benchmarks; sync only decides whether the file is forced to disk
// before it is closed. It reads in order from a source without latency, so what remains is the
// cost of copying, hashing and writing.
void ReadMD5Write(benchmark::State& state, bool sync) {
  test::FakeCloudSource source;
  const TCloudLibraryFile e = Entry(2, Bytes64(), u"download.mp4");
  source.AddFile(e, Bytes64());
  const fs::path root = Temp(sync ? "plain-sync" : "plain");
  const std::string target = (root / "download.mp4").string();
  std::string buffer(static_cast<size_t>(MiB), '\0');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    // O_TRUNC makes every iteration write the file from empty again, under the same name.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (Int64 at = 0; at < e.Size; at += MiB) {
      auto piece = source.ReadChunk(e.FileID, at, MiB);
      const Int64 n = piece->GetSize();
      piece->Seek(0, soBeginning);
      piece->ReadBuffer(buffer.data(), n);
      EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
      // A short write counts as a failure too: the rest is not retried, and the run is reported as
      // an error.
      if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n) state.SkipWithError("write failed");
    }
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    if (sync) ::fsync(fd);
    ::close(fd);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * e.Size);
  fs::remove_all(root);
}
void BM_Download64MiB_ReadMD5Write(benchmark::State& state) {
  ReadMD5Write(state, false);
}
void BM_Download64MiB_ReadMD5WriteFsync(benchmark::State& state) {
  ReadMD5Write(state, true);
}
BENCHMARK(BM_Download64MiB_ReadMD5Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Download64MiB_ReadMD5WriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- cache hit against a bare MD5 ----

struct THitSetup {
  // The order of the members matters: E is computed from Bytes, and Cache keeps working with
  // Source, so it is declared last and destroyed first. The constructor downloads the file once,
  // so the calls measured later are hits.
  test::FakeCloudSource Source;
  fs::path Root = Temp("hit");
  std::string Bytes = test::PatternBytes(40 * MiB, 3);
  TCloudLibraryFile E = Entry(3, Bytes, u"hit.mp4");
  std::unique_ptr<TCloudLibraryCache> Cache;
  THitSetup() {
    Source.Lanes = 8;
    Source.AddFile(E, Bytes);
    Cache = std::make_unique<TCloudLibraryCache>(UTF8ToString(Root.string()), 1, &Source);
    Cache->CacheAsset(E);
  }
  ~THitSetup() { fs::remove_all(Root); }
};

void BM_Hit40MiB_CacheAsset(benchmark::State& state) {
  THitSetup s;
  for (auto _ : state) benchmark::DoNotOptimize(s.Cache->CacheAsset(s.E));
  state.SetBytesProcessed(state.iterations() * s.E.Size);
}
// With a minimum time instead of a fixed count, the library may call the function several times
// with growing iteration counts. Each call builds a new THitSetup, outside the timing.
BENCHMARK(BM_Hit40MiB_CacheAsset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Hit40MiB_BareMD5(benchmark::State& state) {
  THitSetup s;
  // The cache's own path for the file: media, then WHID 5 from Entry, file id 3 and the name. It
  // has to change together with THitSetup::E.
  const std::string path = (s.Root / "media" / "5" / "3" / "hit.mp4").string();
  std::string buffer(static_cast<size_t>(MiB), '\0');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
      EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * s.E.Size);
}
BENCHMARK(BM_Hit40MiB_BareMD5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// ---- MakeRoom over 20,000 groups against a bare sort ----

constexpr int Groups = 20000;
// The store starts with 22,000 groups and loses one per call over 2,000 iterations, so the choice
// is among at least 20,000 up to the end.
constexpr int Spare = 2000;  // each timed call evicts one group

// Group folders holding one sparse 1 MiB file each (a size, no disk blocks), used 1 .. 30 days ago.
fs::path MakeGroups() {
  // Built once per process. A later call returns the same root as it then stands, without the
  // groups evicted in between.
  static const fs::path root = [] {
    const fs::path r = Temp("groups");
    std::mt19937 random(7);
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < Groups + Spare; ++i) {
      // The second folder runs from 5 to 24 and the third is unique: i = 23 gives media/8/1023.
      const fs::path g = r / "media" / std::to_string(5 + i % 20) / std::to_string(1000 + i);
      fs::create_directories(g);
      const fs::path f = g / "song.mp4";
      { std::ofstream(f).put('x'); }
      fs::resize_file(f, static_cast<uintmax_t>(MiB));
      // Set last, because writing and resizing the file would renew its time. The age is 1,440
      // minutes plus 0 to 41,759, so from one day to just under 30; the fixed seed repeats the
      // same ages in every run.
      fs::last_write_time(f, now - std::chrono::minutes(60 * 24 + random() % (60 * 24 * 29)));
    }
    return r;
  }();
  return root;
}

void BM_MakeRoom20000_Cache(benchmark::State& state) {
  const fs::path root = MakeGroups();
  test::FakeCloudSource source;
  TCloudLibraryCache cache(UTF8ToString(root.string()), 1, &source);
  SetCloudCacheMaxBytes(0);
  cache.TrimMedia();
  Int64 total = 0;
  CloudCacheUsage(cache.Root, total);
  // The limit is exactly what is in use, so there is no slack and any room asked for has to come
  // from an eviction.
  SetCloudCacheMaxBytes(total);
  // Each call asks for one group's room more than the last: one group goes, the oldest of all.
  Int64 room = 0;
  // Nothing fills the freed room, so asking for 1 MiB each time would evict only once. The third
  // call asks for 3 MiB, finds 2 MiB freed by the first two and evicts one more group.
  for (auto _ : state) cache.MakeRoom(room += MiB);
  Int64 after = 0;
  CloudCacheUsage(cache.Root, after);
  // A group is one file of 1 MiB, so bytes divided by MiB count groups.
  state.counters["evicted"] = static_cast<double>(total - after) / MiB;
  state.counters["groups_at_start"] = static_cast<double>(total) / MiB;
  SetCloudCacheMaxBytes(0);
}
// The count has to stay equal to Spare; more iterations would take the store below 20,000 groups.
BENCHMARK(BM_MakeRoom20000_Cache)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(Spare);

void BM_MakeRoom20000_BareSort(benchmark::State& state) {
  std::vector<double> stamps(Groups);
  std::mt19937 random(7);
  for (double& s : stamps) s = 46000.0 + static_cast<double>(random() % 1000000) / 1000.0;
  for (auto _ : state) {
    // Sorting a fresh copy keeps the input unsorted for every iteration; the copying is part of
    // the measured time.
    std::vector<double> copy = stamps;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.front());
  }
}
BENCHMARK(BM_MakeRoom20000_BareSort)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- second library sync against a bare listing with hash lookups ----

constexpr int Entries = 20000;

struct TSyncSetup {
  fs::path Root = Temp("sync");
  test::FakeCloudSource Source;
  TSyncSetup() {
    Source.PageSize = 1000;
    for (int i = 0; i < Entries; ++i) {
      TCloudLibraryFile e;
      e.FileID = 10000 + i;
      e.WHID = 5;
      // The numbers run from 100000 to 119999, all of six digits, so the names sort as text in the
      // same order as the numbers. The paging goes by name.
      e.Name = u"Karaoke/Song " + IntToStr(100000 + i) + u".params";
      e.Size = 200;
      e.Checksum = MD5Text(e.Name);
      e.Version = u"1";
      Source.AddListing(e);
      Source.Texts[e.FileID] = u"Title=Song " + IntToStr(i) + u"\nArtist=Artist\n";
    }
    // This cache lives only for the first sync. What the later syncs find unchanged is what it
    // left under Root.
    TCloudLibraryCache first(UTF8ToString(Root.string()), 1, &Source);
    first.SyncLibrary(5, false);
  }
  ~TSyncSetup() { fs::remove_all(Root); }
};

// Both sync benchmarks share one setup, since neither is meant to change it. The first to ask pays
// for the first sync, before its timed loop.
TSyncSetup& SyncSetup() {
  static TSyncSetup setup;
  return setup;
}

void BM_SecondSync20000_Cache(benchmark::State& state) {
  TSyncSetup& s = SyncSetup();
  for (auto _ : state) {
    // A new cache object per iteration carries nothing over in its members from the last sync; its
    // construction is timed as well.
    TCloudLibraryCache cache(UTF8ToString(s.Root.string()), 1, &s.Source);
    // The result only counts as a second sync if all 20,000 entries were seen and no metadata file
    // was written.
    if (cache.SyncLibrary(5, false) != Entries || cache.MetadataWritten != 0)
      state.SkipWithError("not unchanged");
  }
}
BENCHMARK(BM_SecondSync20000_Cache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SecondSync20000_BareListing(benchmark::State& state) {
  TSyncSetup& s = SyncSetup();
  for (auto _ : state) {
    std::unordered_set<std::string> names;
    for (const auto& f : fs::recursive_directory_iterator(s.Root / "metadata"))
      if (f.is_regular_file()) names.insert(f.path().filename().string());
    Int64 found = 0;
    UnicodeString cursor;
    for (;;) {
      // The cursor is the last name of the page before, empty for the first. Pages of 1,000 make
      // 20 full ones, and an empty one ends the loop.
      const TCloudLibraryFiles page = s.Source.MetadataPage(5, cursor);
      if (page.empty()) break;
      // A metadata file is named by CLOUD_PARAM_ID_BASE plus the file id, not by the entry's own
      // name, so the lookup builds that name.
      for (const TCloudLibraryFile& e : page)
        found += names.count(std::to_string(CLOUD_PARAM_ID_BASE + e.FileID) + ".params") > 0;
      cursor = page.back().Name;
    }
    if (found != Entries) state.SkipWithError("listing incomplete");
  }
}
BENCHMARK(BM_SecondSync20000_BareListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterUnits_Objects();  // the named locks the cache takes
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
