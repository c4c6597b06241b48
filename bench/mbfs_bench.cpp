// Sequential write and read through the multi-buffer file stream (1 MiB guaranteed transfers, default
// 8 MiB window of 32 segments) against plain write()/read() with a 1 MiB buffer. Bytes per second are
// reported as the benchmark's throughput.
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
constexpr zp::Int64 kChunk = 1LL << 20;

std::string FileName(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

std::vector<zp::Byte>& Chunk() {
  static std::vector<zp::Byte> b = [] {
    std::vector<zp::Byte> v(kChunk);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<zp::Byte>(i * 31 + 7);
    return v;
  }();
  return b;
}

void BM_MBFS_Write(benchmark::State& state) {
  const zp::UnicodeString name = zp::UTF8ToString(FileName("zp_mbfs_bench_a.bin"));
  for (auto _ : state) {
    zp::TOwned<zp::TMultiBufferMemoryFileStream> s(
        zp::New<zp::TMultiBufferMemoryFileStream>(name, zp::fmCreate));
    for (zp::Int64 done = 0; done < kTotal; done += kChunk)
      zp::Stream_GuaranteeWrite(s.get(), Chunk().data(), kChunk);
    s->Close();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Plain_Write(benchmark::State& state) {
  const std::string name = FileName("zp_mbfs_bench_b.bin");
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (zp::Int64 done = 0; done < kTotal; done += kChunk)
      if (::write(fd, Chunk().data(), kChunk) != kChunk) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_MBFS_Read(benchmark::State& state) {
  const zp::UnicodeString name = zp::UTF8ToString(FileName("zp_mbfs_bench_a.bin"));
  std::vector<zp::Byte> buf(kChunk);
  for (auto _ : state) {
    zp::TOwned<zp::TMultiBufferMemoryFileStream> s(
        zp::New<zp::TMultiBufferMemoryFileStream>(name, zp::fmOpenRead));
    for (zp::Int64 done = 0; done < kTotal; done += kChunk)
      zp::Stream_GuaranteeRead(s.get(), buf.data(), kChunk, true);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Plain_Read(benchmark::State& state) {
  const std::string name = FileName("zp_mbfs_bench_b.bin");
  std::vector<zp::Byte> buf(kChunk);
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    for (zp::Int64 done = 0; done < kTotal; done += kChunk)
      if (::read(fd, buf.data(), kChunk) != kChunk) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf.data());
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

// Writes first: the read benchmarks read the files the writes left.
BENCHMARK(BM_MBFS_Write)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Plain_Write)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MBFS_Read)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Plain_Read)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
