// Shrinking a 1920 x 1080 frame to 960 x 540: the box average (FasterResizeImage) and the bilinear
// spread (ResizeImage) against stb_image_resize with its box and triangle filters on the same RGBA
// pixels. Ours works in place, so each round starts from a fresh copy of the frame (not timed).
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/fast_bitmap.h"
#include "graphics/image_resize.h"

#if __has_include(<stb/stb_image_resize.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop
// Defined only when the stb header is found; without it the reference benchmarks drop out and the
// others still build.
#define ZP_HAVE_STB_RESIZE 1
#endif

namespace {

using namespace zp;

constexpr LongInt kW = 1920, kH = 1080, kDW = 960, kDH = 540;

// Built on the first call and never freed, so the pointer stays valid for the whole run. It is
// const because every benchmark shares this one source.
const TFastBitmap* Frame() {
  static TFastBitmap* b = [] {
    auto* f = New<TFastBitmap>();
    f->Allocate(kW, kH);
    for (LongInt y = 0; y < kH; ++y)
      for (LongInt x = 0; x < kW; ++x)
        f->Canvas->SetPixels(
            x, y, RGBToColor(Byte(x * 255 / kW), Byte(y * 255 / kH), Byte(((x / 7) ^ (y / 5)) & 0x3F) + 64));
    return f;
  }();
  return b;
}

template <bool kBox>
void BM_Resize_Ours(benchmark::State& state) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  for (auto _ : state) {
    state.PauseTiming();
    // The previous round left b at 960 x 540; without this copy, later rounds would resize an
    // image that already has the target size.
    b->FromFastBitmap(Frame());
    state.ResumeTiming();
    if (kBox)
      FasterResizeImage(b.get(), kDW, kDH);
    else
      ResizeImage(b.get(), kDW, kDH);
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
  // Counts source pixels, 1920 * 1080 = 2,073,600 per round, as the stb variant does, so the two
  // rates compare directly.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

#ifdef ZP_HAVE_STB_RESIZE
template <bool kBox>
void BM_Resize_Stb(benchmark::State& state) {
  const TFastBitmap* f = Frame();
  std::vector<unsigned char> out(static_cast<size_t>(kDW) * kDH * 4);
  for (auto _ : state) {
    // Stride 0 means tightly packed rows, so this relies on the frame's rows following
    // GetScanline(0) in memory, 1920 * 4 = 7680 bytes apart. The linear colour space averages the
    // byte values as they are, without sRGB conversion. Output goes to a separate buffer, so the
    // source needs no fresh copy.
    stbir_resize_uint8_generic(f->GetScanline(0), kW, kH, 0, out.data(), kDW, kDH, 0, 4, 3, 0,
                               STBIR_EDGE_CLAMP, kBox ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK_TEMPLATE(BM_Resize_Stb, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Resize_Stb, false)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// true pairs with stb's box filter and false with its triangle filter. Wall-clock time is used on
// both sides, so work on other threads would count too.
BENCHMARK_TEMPLATE(BM_Resize_Ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Resize_Ours, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
