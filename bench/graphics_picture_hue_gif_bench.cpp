// The hue histogram of one 1920 x 1080 frame against the 33 ms of one frame at 30 fps ("budget_share"
// below 1 keeps up), and PNG -> GIF of a 1080p frame (colour reduction, indexing, giflib) against
// ffmpeg's palettegen/paletteuse on the same PNG file (a separate process, so it includes its start).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "graphics/fast_bitmap.h"
#include "graphics/gif_conversion.h"
#include "graphics/huestogram.h"
#include "graphics/png_object.h"

namespace {

using namespace zp;

// Builds ramps from integer arithmetic, so every run converts the same picture. Red and green stop
// at 254 (1919 * 255 / 1920), and blue reaches 249 at the last pixel ((1919 + 1079) / 12), so the
// modulo never wraps at this size.
TOwned<TFastBitmap> Frame() {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->Allocate(1920, 1080);
  for (LongInt y = 0; y < 1080; ++y)
    for (LongInt x = 0; x < 1920; ++x)
      b->Canvas->SetPixels(x, y,
                           RGBToColor(Byte(x * 255 / 1920), Byte(y * 255 / 1080), Byte((x + y) / 12 % 256)));
  return b;
}

void BM_Huestogram1080p(benchmark::State& state) {
  auto b = Frame();
  double total = 0;
  for (auto _ : state) {
    // A clock of its own feeds budget_share: the mean milliseconds per iteration over 33, so 16.5
    // ms gives 0.5. It covers creating the histogram but not destroying it, since h is released
    // after the total is updated.
    const auto t0 = std::chrono::steady_clock::now();
    TOwned<THuestogram> h(New<THuestogram>());
    h->FromFastBitmap(b.get());
    h->CalcPrimes();
    benchmark::DoNotOptimize(h->Primary);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["budget_share"] = total / static_cast<double>(state.iterations()) / 33.0;
}
BENCHMARK(BM_Huestogram1080p)->Unit(benchmark::kMillisecond);

// The static initialiser writes the PNG on the first call only. Both GIF benchmarks call this
// before their loops, so they read the same file and its encoding is not timed.
std::filesystem::path FramePng() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "bench_frame_gif.png";
    Frame()->SaveToFile(UTF8ToString(p.string()));
    return p;
  }();
  return path;
}

void BM_PngToGif1080p_Ours(benchmark::State& state) {
  const UnicodeString src = UTF8ToString(FramePng().string());
  const UnicodeString dst =
      UTF8ToString((std::filesystem::temp_directory_path() / "bench_ours.gif").string());
  for (auto _ : state) ConvertPNGToGIF(src, dst);
}
BENCHMARK(BM_PngToGif1080p_Ours)->Unit(benchmark::kMillisecond);

void BM_PngToGif1080p_Ffmpeg(benchmark::State& state) {
  const std::string src = FramePng().string();
  const std::string dst = (std::filesystem::temp_directory_path() / "bench_ffmpeg.gif").string();
  for (auto _ : state) {
    TProcess p;
    p.Executable = "ffmpeg";
    // -y lets each iteration overwrite the GIF left by the previous one, and -nostdin keeps ffmpeg
    // from reading the console. The graph splits the frame because it is needed twice: once to
    // compute the palette, once to be mapped onto it.
    p.Arguments = {"-nostdin", "-v", "error",           "-y",
                   "-i",       src,  "-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse",
                   dst};
    p.Start();
    if (p.WaitForExit() != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_PngToGif1080p_Ffmpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
