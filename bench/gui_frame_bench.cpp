// One 1920x1080 frame of 20,000 blended 32x32 quads and 2,000 glyphs, recorded through the canvas and
// drawn by the OpenGL renderer (Mesa llvmpipe through EGL surfaceless, glFinish included) and by the
// software renderer (with and without its helper thread), against the 16.7 ms frame; first-use glyph
// rasterisation of the system font against bare FT_Load_Glyph + FT_Render_Glyph of the same glyphs; and an
// idle surface tick with 100 animating controls.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <vector>

#include "gui/controls/surface.h"
#include "gui/gl/renderer_gl.h"
#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"
#include "support/bench_units.h"
#include "support/egl_context.h"

namespace zp {
namespace {

constexpr LongInt kW = 1920, kH = 1080, kQuads = 20000, kSide = 32, kGlyphs = 2000;

struct TQuad {
  Single X, Y;
  TZDColor Color;
};

std::vector<TQuad> Quads() {
  std::vector<TQuad> out;
  LongWord seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (LongInt i = 0; i < kQuads; ++i) {
    const Single x = Single((next() >> 8) % LongWord(kW - kSide));
    const Single y = Single((next() >> 8) % LongWord(kH - kSide));
    out.push_back({x, y, 0x80000000u | (next() & 0xFFFFFFu)});
  }
  return out;
}

// 2,000 glyphs: 50 lines of 40 characters.
const UnicodeString kLine = u"The quick brown fox jumps over 13 dogs..";

struct TFrame {
  explicit TFrame(TZDRenderer* r) : Renderer(r) {
    Fonts->Atlas->Bind(r);
    Font = Fonts->Get(u"Arial", 14, {});
  }
  ~TFrame() { Fonts->Atlas->Bind(nullptr); }
  // Records the scene and draws it; the two times add up to the frame.
  void Run(const std::vector<TQuad>& quads, double& buildMs, double& drawMs) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Fonts->Atlas->Flush();
    List->Clear();
    Canvas->Begin(List.get(), Fonts->Atlas, Renderer, ZDRect(0, 0, Single(kW), Single(kH)));
    for (const TQuad& q : quads) Canvas->FillRect(q.X, q.Y, q.X + kSide, q.Y + kSide, q.Color);
    for (LongInt i = 0; i < 50; ++i) Canvas->DrawText(Font, kLine, 20, Single(30 + i * 20), 0xFFFFFFFFu);
    Fonts->Atlas->Flush();
    const auto t1 = Clock::now();
    Renderer->BeginFrame(0xFF101010u);
    Renderer->DrawList(List.get());
    Renderer->EndFrame();
    const auto t2 = Clock::now();
    buildMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    drawMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  TZDRenderer* Renderer;
  TOwned<TZDFontCache> Fonts{New<TZDFontCache>()};
  TOwned<TZDDrawList> List{New<TZDDrawList>()};
  TOwned<TZDCanvas> Canvas{New<TZDCanvas>()};
  TZDFont* Font = nullptr;
};

void Report(benchmark::State& state, double buildMs, double drawMs) {
  const double n = double(state.iterations());
  state.counters["build_ms"] = buildMs / n;
  state.counters["draw_ms"] = drawMs / n;
  state.counters["frame_ms"] = (buildMs + drawMs) / n;
}

void BM_Frame_Software(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  const std::vector<TQuad> quads = Quads();
  TOwned<TZDRendererSoft> r(New<TZDRendererSoft>(kW, kH));
  r->ParallelDraw = state.range(0) != 0;
  TFrame f(r.get());
  double build = 0, draw = 0;
  for (auto _ : state) f.Run(quads, build, draw);
  Report(state, build, draw);
}
// helper:1 shares the frame with a thread of the master pool, helper:0 draws it on one thread.
BENCHMARK(BM_Frame_Software)->ArgName("helper")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

test::TEglContext* GContext = nullptr;

void BM_Frame_OpenGL(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  if (!GContext) {
    GContext = new test::TEglContext();  // kept until the process ends
    if (!GContext->Open(kW, kH)) {
      state.SkipWithError(("no OpenGL context: " + GContext->Error()).c_str());
      return;
    }
  }
  const std::vector<TQuad> quads = Quads();
  TOwned<TZDRendererGL> r(New<TZDRendererGL>(kW, kH));
  if (!r->IsReady()) {
    state.SkipWithError("the OpenGL renderer is not ready");
    return;
  }
  TFrame f(r.get());
  double build = 0, draw = 0;
  for (auto _ : state) {
    f.Run(quads, build, draw);
    const auto t0 = std::chrono::steady_clock::now();
    GContext->Finish();  // the frame is only drawn once the driver has finished it
    draw += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  Report(state, build, draw);
  state.SetLabel(GContext->RendererName());
}
BENCHMARK(BM_Frame_OpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

// The glyphs of first use: printable ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters
// (about 450, all in Liberation Sans).
std::vector<LongWord> GlyphSet() {
  std::vector<LongWord> out;
  for (LongWord c = 33; c < 127; ++c) out.push_back(c);
  for (LongWord c = 161; c < 0x180; ++c) out.push_back(c);
  for (LongWord c = 0x391; c <= 0x3C9; ++c)
    if (c != 0x3A2) out.push_back(c);
  for (LongWord c = 0x410; c < 0x450; ++c) out.push_back(c);
  return out;
}

void BM_GlyphFirstUse_Ours(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  const std::vector<LongWord> glyphs = GlyphSet();
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = NewOwned<TZDFontCache>();
    TZDFont* font = cache->Get(u"Arial", 16, {});
    state.ResumeTiming();
    for (LongWord cp : glyphs) benchmark::DoNotOptimize(font->GetCodepointGlyph(cp));
    state.PauseTiming();
    cache.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(Int64(state.iterations()) * Int64(glyphs.size()));
}
BENCHMARK(BM_GlyphFirstUse_Ours);

// The rasterisation alone, without the glyph cache and the atlas.
void BM_GlyphRasterizeOnly_Ours(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  const std::vector<LongWord> glyphs = GlyphSet();
  TZDGlyphBitmap bmp;
  for (auto _ : state) {
    state.PauseTiming();
    auto font = NewOwned<TZDCoreTextFont>();
    font->Setup(nullptr, u"Arial", 16, {});
    state.ResumeTiming();
    for (LongWord cp : glyphs) benchmark::DoNotOptimize(font->RasterizeCodepoint(cp, bmp));
    state.PauseTiming();
    font.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(Int64(state.iterations()) * Int64(glyphs.size()));
}
BENCHMARK(BM_GlyphRasterizeOnly_Ours);

void BM_GlyphFirstUse_BareFreeType(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  const std::vector<LongWord> glyphs = GlyphSet();
  // The same face file our font opens.
  auto probe = NewOwned<TZDCoreTextFont>();
  probe->Setup(nullptr, u"Arial", 16, {});
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  for (auto _ : state) {
    state.PauseTiming();
    FT_Face face = nullptr;
    FT_New_Face(lib, probe->FaceFile().c_str(), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 16);
    state.ResumeTiming();
    for (LongWord cp : glyphs) {
      FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_HINTING);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    state.PauseTiming();
    FT_Done_Face(face);
    state.ResumeTiming();
  }
  FT_Done_FreeType(lib);
  state.SetItemsProcessed(Int64(state.iterations()) * Int64(glyphs.size()));
}
BENCHMARK(BM_GlyphFirstUse_BareFreeType);

// An animating control whose look does not change.
class TIdleAnimator : public TZDControl {
  ZP_CLASS(TIdleAnimator, TZDControl)
 public:
  void Animate(Double elapsed) override { Phase += elapsed; }
  bool AnimationRenders() override { return false; }
  Double Phase = 0;
};

void BM_IdleUpdate_100Animating(benchmark::State& state) {
  auto surface = NewOwned<TZDSurface>();
  surface->Resize(800, 600);
  for (int i = 0; i < 100; ++i) NewControl<TIdleAnimator>(surface->Root)->StartAnimation();
  surface->SetRenderer(New<TZDRendererSoft>(1, 1));
  surface->Render();
  for (auto _ : state) {
    surface->Update(16.0);
    benchmark::DoNotOptimize(surface->NeedsRender());
  }
}
BENCHMARK(BM_IdleUpdate_100Animating)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

// The master pool runs: the software renderer shares the frame with one of its threads.
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
