// Deflate64 inflate speed: our decoder on a real method-9 entry made by 7-Zip, against `7zz t` testing
// the same archive as a child process.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/formats/deflate64.h"

namespace {

namespace fs = std::filesystem;

struct TFixture {
  fs::path Dir, Zip;
  zp::TBytes Raw;
  zp::Int64 Size = 0;
};

std::string GBenchDir;

const TFixture& Fixture() {
  static const TFixture f = [] {
    TFixture t;
    t.Dir = fs::temp_directory_path() / ("d64bench-" + std::to_string(::getpid()));
    fs::create_directories(t.Dir);
    // About 33 MB of text with repeats near and far (lyrics-like lines).
    std::ofstream out(t.Dir / "big.txt", std::ios::binary);
    unsigned seed = 12345;
    for (int i = 0; i < 1100000; ++i) {
      seed = seed * 1103515245u + 12345u;
      out << "line " << (seed >> 16) % 5000 << " of verse " << i % 77 << ": la la " << (seed >> 8) % 97
          << "\n";
    }
    out.close();
    const std::string cmd =
        "cd '" + t.Dir.string() + "' && 7zz a -bd -tzip -mm=Deflate64 b.zip big.txt >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    t.Zip = t.Dir / "b.zip";
    int err = 0;
    zip_t* z = zip_open(t.Zip.c_str(), ZIP_RDONLY, &err);
    zip_stat_t st;
    zip_stat(z, "big.txt", 0, &st);
    if (st.comp_method != ZIP_CM_DEFLATE64) std::abort();
    t.Size = static_cast<zp::Int64>(st.size);
    zip_file_t* zf = zip_fopen(z, "big.txt", ZIP_FL_COMPRESSED);
    t.Raw.resize(st.comp_size);
    zip_fread(zf, t.Raw.data(), st.comp_size);
    zip_fclose(zf);
    zip_discard(z);
    // The archive and its source are removed at exit.
    GBenchDir = t.Dir.string();
    std::atexit([] { std::filesystem::remove_all(GBenchDir); });
    return t;
  }();
  return f;
}

void BM_InflateRaw_Deflate64(benchmark::State& state) {
  const TFixture& f = Fixture();
  zp::TBytes out;
  out.reserve(static_cast<size_t>(f.Size));
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(
        zp::InflateRawBytes(f.Raw.data(), static_cast<zp::Int64>(f.Raw.size()), true, out));
  }
  state.SetBytesProcessed(state.iterations() * f.Size);
}

void BM_7zz_Test(benchmark::State& state) {
  const TFixture& f = Fixture();
  const std::string cmd = "7zz t -bd '" + f.Zip.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("7zz failed");
  }
  state.SetBytesProcessed(state.iterations() * f.Size);
}

}  // namespace

BENCHMARK(BM_InflateRaw_Deflate64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_7zz_Test)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
