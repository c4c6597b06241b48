// Reading a raw-PCM "OKU3" file frame by frame: TSoundStream::GetNextSample against what a user would
// write by hand with stdio (fread per frame, and fread in blocks), converting to floats the same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "audio/sources/sound_stream.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

// Thirty seconds at 44100 frames per second: 1,323,000 frames.
constexpr int FRAMES = 44100 * 30;

// Writes the header, then interleaved left and right 16-bit samples. At 4 bytes a frame the data
// is 5,292,000 bytes, which DataLength must state before ToBytes is called.
std::string MakeFile() {
  const auto path = std::filesystem::temp_directory_path() / "zelto_oku3_bench.oku";
  TBWaveHeader h;
  h.Init();
  h.DataLength = static_cast<Int64>(FRAMES) * 4;
  const auto hb = h.ToBytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(hb.data(), 1, hb.size(), f);
  std::vector<std::int16_t> buf(2 * FRAMES);
  // A repeating ramp over the 16-bit range: i = 0 gives -32768, i = 1 gives -32731, and i = 1772
  // wraps round to -32740.
  for (int i = 0; i < 2 * FRAMES; ++i)
    buf[static_cast<size_t>(i)] = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
  std::fwrite(buf.data(), 2, buf.size(), f);
  std::fclose(f);
  return path.string();
}

// The file is made once, on the first call, which each benchmark makes before its timed loop.
const std::string& File() {
  static const std::string path = MakeFile();
  return path;
}

// Dividing by 32767 takes -32768 to about -1.00003, slightly past -1, before Clip is applied.
inline TStereoSoundSample Convert(std::int16_t l, std::int16_t r) {
  TStereoSoundSample s{static_cast<Single>(l / 32767.0), static_cast<Single>(r / 32767.0)};
  s.Clip();
  return s;
}

void BM_GetNextSample(benchmark::State& state) {
  TSoundStream s(UTF8ToString(File()), 64);
  for (auto _ : state) {
    // The previous pass ran the stream to its end, so each pass has to rewind first.
    s.Rewind();
    TStereoSoundSample v;
    float acc = 0;
    while (s.GetNextSample(v)) acc += v.Left;
    // Keeps the compiler from discarding the sum and the work behind it.
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_GetNextSample)->Unit(benchmark::kMillisecond);

void BM_FreadPerFrame(benchmark::State& state) {
  FILE* f = std::fopen(File().c_str(), "rb");
  for (auto _ : state) {
    // Seeking also clears the end-of-file state left by the last pass; without it the next fread
    // would return nothing.
    std::fseek(f, 184, SEEK_SET);
    std::int16_t fr[2];
    float acc = 0;
    while (std::fread(fr, 4, 1, f) == 1) acc += Convert(fr[0], fr[1]).Left;
    benchmark::DoNotOptimize(acc);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_FreadPerFrame)->Unit(benchmark::kMillisecond);

void BM_FreadBlocks(benchmark::State& state) {
  FILE* f = std::fopen(File().c_str(), "rb");
  std::vector<std::int16_t> buf(2 * 4096);
  for (auto _ : state) {
    std::fseek(f, 184, SEEK_SET);
    float acc = 0;
    size_t n;
    // fread counts whole frames here, so n covers the short last block: 1,323,000 frames are 322
    // blocks of 4096 and one of 4088.
    while ((n = std::fread(buf.data(), 4, 4096, f)) > 0)
      for (size_t i = 0; i < n; ++i) acc += Convert(buf[2 * i], buf[2 * i + 1]).Left;
    benchmark::DoNotOptimize(acc);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_FreadBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
