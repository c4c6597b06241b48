// Software renderer fill rate at 1920x1080 (5,000 translucent 40x40 rectangles, drawn by the rectangle
// path and as triangles), against cairo's image surface drawing the same shapes without
// anti-aliasing; and the glyph atlas's upload bytes per frame, incremental against full.
#include <benchmark/benchmark.h>

#include <vector>

#include "gui/render/glyph_atlas.h"
#include "gui/render/renderer_soft.h"

#if __has_include(<cairo.h>)
#include <cairo.h>
#define ZP_BENCH_CAIRO 1
#endif

namespace zp {
namespace {

constexpr int kW = 1920, kH = 1080, kCount = 5000, kSide = 40;
// Packed as alpha, red, green, blue from the top byte down: alpha 0x80 is 128 of 255, about half,
// so overlapping shapes blend.
constexpr TZDColor kColor = 0x80FF8040u;

struct RectPos {
  int x, y;
};

// Yields the same squares on every call, so the benchmarks draw identical shapes. The generator
// relies on unsigned wrap-around, and the shift drops its low bits, which repeat with short
// periods. The moduli keep x within 0..1879 and y within 0..1039, so a 40-pixel square lies wholly
// inside the frame and covers its full 1600 pixels.
std::vector<RectPos> Positions() {
  std::vector<RectPos> out;
  LongWord seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < kCount; ++i) {
    const int x = int((next() >> 8) % LongWord(kW - kSide));
    const int y = int((next() >> 8) % LongWord(kH - kSide));
    out.push_back({x, y});
  }
  return out;
}

void SoftFill(benchmark::State& state, bool triangles) {
  auto r = NewOwned<TZDRendererSoft>(kW, kH);
  auto list = NewOwned<TZDDrawList>();
  for (const RectPos& p : Positions()) {
    const Single x0 = Single(p.x), y0 = Single(p.y), x1 = x0 + kSide, y1 = y0 + kSide;
    if (!triangles) {
      list->AddQuad(nullptr, zbAlpha, x0, y0, x1, y1, 0, 0, 0, 0, kColor, kColor, kColor, kColor);
    } else {
      // Vertex order the rectangle path does not recognise, so every shape is rasterised as triangles.
      list->AddTriangle(nullptr, zbAlpha, {x0, y0, 0, kColor, 0, 0}, {x1, y0, 0, kColor, 0, 0},
                        {x1, y1, 0, kColor, 0, 0});
      list->AddTriangle(nullptr, zbAlpha, {x0, y0, 0, kColor, 0, 0}, {x1, y1, 0, kColor, 0, 0},
                        {x0, y1, 0, kColor, 0, 0});
    }
  }
  // The draw list was filled once above, so the loop times the drawing and not the building of the
  // list.
  for (auto _ : state) {
    r->BeginFrame(0xFF000000u);
    r->DrawList(list.get());
    r->EndFrame();
    benchmark::DoNotOptimize(r->PixelPtr());
  }
  // One frame counts as 5000 * 1600 pixels, or 8 Mpixels, with overlaps counted again and the
  // background left out. kIsRate divides by the elapsed time: 100 frames in half a second give
  // 1600.
  state.counters["Mpixels/s"] = benchmark::Counter(
      double(kCount) * kSide * kSide * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SoftRectangles(benchmark::State& state) {
  SoftFill(state, false);
}
void BM_SoftTriangles(benchmark::State& state) {
  SoftFill(state, true);
}
BENCHMARK(BM_SoftRectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftTriangles)->Unit(benchmark::kMillisecond);

#ifdef ZP_BENCH_CAIRO
void CairoFill(benchmark::State& state, bool triangles) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const auto pos = Positions();
  // cairo takes straight, not premultiplied, components from 0 to 1, hence the division by 255;
  // the green byte 0x80 becomes about 0.502.
  const double a = double(kColor >> 24) / 255, rr = double((kColor >> 16) & 0xFF) / 255,
               g = double((kColor >> 8) & 0xFF) / 255, b = double(kColor & 0xFF) / 255;
  for (auto _ : state) {
    // SOURCE overwrites the previous frame with opaque black. The switch back to OVER below is
    // needed for the squares to blend instead of replacing what lies under them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, rr, g, b, a);
    for (const RectPos& p : pos) {
      const double x0 = p.x, y0 = p.y, x1 = x0 + kSide, y1 = y0 + kSide;
      if (!triangles) {
        cairo_rectangle(cr, x0, y0, kSide, kSide);
        cairo_fill(cr);
      } else {
        // Pass 0 fills (x0,y0), (x1,y0), (x1,y1) and pass 1 fills (x0,y0), (x1,y1), (x0,y1), the
        // same halves SoftFill uses. cairo_fill clears the path, so each pass starts a new one.
        for (int t = 0; t < 2; ++t) {
          cairo_move_to(cr, x0, y0);
          cairo_line_to(cr, x1, t == 0 ? y0 : y1);
          cairo_line_to(cr, t == 0 ? x1 : x0, y1);
          cairo_close_path(cr);
          cairo_fill(cr);
        }
      }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["Mpixels/s"] = benchmark::Counter(
      double(kCount) * kSide * kSide * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
void BM_CairoRectangles(benchmark::State& state) {
  CairoFill(state, false);
}
void BM_CairoTriangles(benchmark::State& state) {
  CairoFill(state, true);
}
BENCHMARK(BM_CairoRectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoTriangles)->Unit(benchmark::kMillisecond);
#endif

// A software texture counting the bytes each upload sends.
class TCountingTexture : public TZDTextureSoft {
  ZP_CLASS(TCountingTexture, TZDTextureSoft)
 public:
  void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data,
                  LongInt strideBytes) override {
    // Counts pixels at 4 bytes each and ignores the stride, so row padding is not included: a
    // 10x12 rectangle adds 480. Widening w first keeps the product out of 32-bit arithmetic.
    if (Bytes) *Bytes += Int64(w) * h * 4;
    inherited::UploadRect(x, y, w, h, data, strideBytes);
  }
  // Points at the counter inside the renderer that made the texture, so no upload may follow once
  // that renderer is gone; null turns counting off.
  Int64* Bytes = nullptr;
};

class TCountingRenderer : public TZDRendererSoft {
  ZP_CLASS(TCountingRenderer, TZDRendererSoft)
 public:
  TZDTexture* CreateTexture(LongInt w, LongInt h) override {
    auto* t = New<TCountingTexture>();
    t->Renderer = this;
    t->RendererSerial = Serial;
    t->Bytes = &Bytes;
    t->Reallocate(w, h);
    return t;
  }
  Int64 Bytes = 0;
};

// Each frame adds 20 new glyphs of 10x12 pixels (a line of fresh text), then flushes. The full
// variant sends the whole atlas every frame, as a renderer without incremental uploads would.
void AtlasFrames(benchmark::State& state, bool full) {
  auto r = NewOwned<TCountingRenderer>();
  auto atlas = NewOwned<TZDGlyphAtlas>();
  atlas->Bind(r.get());
  // This first flush happens before the counter is zeroed, so whatever it uploads stays out of the
  // per-frame figure.
  atlas->Flush();
  std::vector<Byte> coverage(10 * 12, 200);
  Int64 frames = 0;
  r->Bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      TZDAtlasRect rect;
      if (!atlas->Allocate(10, 12, rect)) {
        // When no room is left, the atlas is reset and the same glyph is allocated again, so the
        // run can go on for as many frames as the benchmark asks.
        atlas->Reset();
        atlas->Allocate(10, 12, rect);
      }
      atlas->WriteAlpha(rect, coverage.data(), 10);
    }
    if (full) {
      atlas->Flush();
      atlas->GetTexture()->Upload(atlas->Pixels.data(), atlas->Width * 4);
    } else {
      atlas->Flush();
    }
    ++frames;
  }
  state.counters["bytes/frame"] = double(r->Bytes) / double(frames ? frames : 1);
  // Unbinds before the locals are destroyed, while atlas and renderer both still exist.
  atlas->Bind(nullptr);
}
void BM_AtlasIncremental(benchmark::State& state) {
  AtlasFrames(state, false);
}
void BM_AtlasFull(benchmark::State& state) {
  AtlasFrames(state, true);
}
BENCHMARK(BM_AtlasIncremental);
BENCHMARK(BM_AtlasFull);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
