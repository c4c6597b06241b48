// Sequential write and read through the multi-buffer file stream (guaranteed transfers, default 8 MiB
// window of 32 segments) against plain write()/read() with the same transfer size: 1 MiB, which takes
// whole segments straight between the caller and the file, and 4 KiB, which goes through the segments.
// Bytes per second are reported as the benchmark's throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/utf.h"

namespace {

constexpr zp::Int64 kTotal = 256LL << 20;
constexpr zp::Int64 kMaxChunk = 1LL << 20;

std::string FileName(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

std::vector<zp::Byte>& Chunk() {
  static std::vector<zp::Byte> b = [] {
    std::vector<zp::Byte> v(kMaxChunk);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<zp::Byte>(i * 31 + 7);
    return v;
  }();
  return b;
}

// Each timed write starts with the earlier rows' dirty pages on disk: the kernel slows down a writer
// while a large backlog is written back, which would charge one row for another's bytes.
void NoDirtyBacklog(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

void BM_MBFS_Write(benchmark::State& state) {
  const zp::Int64 chunk = state.range(0);
  const zp::UnicodeString name = zp::UTF8ToString(FileName("zp_mbfs_bench_a.bin"));
  for (auto _ : state) {
    NoDirtyBacklog(state);
    zp::TOwned<zp::TMultiBufferMemoryFileStream> s(
        zp::New<zp::TMultiBufferMemoryFileStream>(name, zp::fmCreate));
    for (zp::Int64 done = 0; done < kTotal; done += chunk)
      zp::Stream_GuaranteeWrite(s.get(), Chunk().data(), chunk);
    s->Close();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Plain_Write(benchmark::State& state) {
  const zp::Int64 chunk = state.range(0);
  const std::string name = FileName("zp_mbfs_bench_b.bin");
  for (auto _ : state) {
    NoDirtyBacklog(state);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (zp::Int64 done = 0; done < kTotal; done += chunk)
      if (::write(fd, Chunk().data(), chunk) != chunk) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_MBFS_Read(benchmark::State& state) {
  const zp::Int64 chunk = state.range(0);
  const zp::UnicodeString name = zp::UTF8ToString(FileName("zp_mbfs_bench_b.bin"));
  std::vector<zp::Byte> buf(kMaxChunk);
  for (auto _ : state) {
    zp::TOwned<zp::TMultiBufferMemoryFileStream> s(
        zp::New<zp::TMultiBufferMemoryFileStream>(name, zp::fmOpenRead));
    for (zp::Int64 done = 0; done < kTotal; done += chunk)
      zp::Stream_GuaranteeRead(s.get(), buf.data(), chunk, true);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Plain_Read(benchmark::State& state) {
  const zp::Int64 chunk = state.range(0);
  const std::string name = FileName("zp_mbfs_bench_b.bin");
  std::vector<zp::Byte> buf(kMaxChunk);
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    for (zp::Int64 done = 0; done < kTotal; done += chunk)
      if (::read(fd, buf.data(), chunk) != chunk) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf.data());
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

// Writes first: both read benchmarks read the file the plain writes left, so that they copy out of the
// same page-cache pages.
#define ZP_MBFS_ROWS(fn) \
  BENCHMARK(fn)->Arg(1 << 20)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()
ZP_MBFS_ROWS(BM_MBFS_Write);
ZP_MBFS_ROWS(BM_Plain_Write);
ZP_MBFS_ROWS(BM_MBFS_Read);
ZP_MBFS_ROWS(BM_Plain_Read);
BENCHMARK_MAIN();
