// Inflate speed. Plain Deflate: our decoder against zlib's inflate on the same raw Deflate bytes (zlib
// level 6, as zip tools write by default), with zlib's inflate plus its CRC-32 of the output as a second
// reference, since our decoder returns that CRC. Deflate64: our decoder on a real method-9 entry made by
// 7-Zip, against `7zz t` testing the same archive as a child process (zlib cannot decode it).
#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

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
  zp::TBytes Raw;   // the Deflate64 entry's raw bytes
  zp::TBytes RawZ;  // the same text as raw Deflate from zlib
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
    std::ifstream text(t.Dir / "big.txt", std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    t.RawZ.resize(deflateBound(&zs, plain.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = t.RawZ.data();
    zs.avail_out = static_cast<uInt>(t.RawZ.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
    t.RawZ.resize(zs.total_out);
    deflateEnd(&zs);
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

void BM_InflateRaw_Deflate(benchmark::State& state) {
  const TFixture& f = Fixture();
  zp::TBytes out;
  out.reserve(static_cast<size_t>(f.Size));
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(
        zp::InflateRawBytes(f.RawZ.data(), static_cast<zp::Int64>(f.RawZ.size()), false, out));
  }
  if (static_cast<zp::Int64>(out.size()) != f.Size) state.SkipWithError("wrong size");
  state.SetBytesProcessed(state.iterations() * f.Size);
}

// zlib's raw inflate into a buffer of the output's size; with crc set, also the CRC-32 of the output.
void ZlibInflate(benchmark::State& state, bool crc) {
  const TFixture& f = Fixture();
  zp::TBytes out(static_cast<size_t>(f.Size));
  for (auto _ : state) {
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = const_cast<Bytef*>(f.RawZ.data());
    zs.avail_in = static_cast<uInt>(f.RawZ.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&zs);
    if (crc) benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(out.size())));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * f.Size);
}

void BM_Zlib_Inflate(benchmark::State& state) {
  ZlibInflate(state, false);
}

void BM_Zlib_InflateAndCrc(benchmark::State& state) {
  ZlibInflate(state, true);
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

BENCHMARK(BM_InflateRaw_Deflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Zlib_Inflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Zlib_InflateAndCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_InflateRaw_Deflate64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_7zz_Test)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
