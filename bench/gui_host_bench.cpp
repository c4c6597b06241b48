// The host window: one frame from timer tick to present for a 1920 × 1080 scene (against the 16.7 ms
// of a 60 Hz frame) with the renderer the automatic choice takes, with OpenGL forced and with the
// software renderer forced; the floor of each renderer for the same geometry (the scene's draw lists,
// and the heavy frame of 5,000 translucent rectangles, drawn again without layout, painting or present:
// with OpenGL on a CPU rasteriser such as llvmpipe this is the rasteriser's own floor); the cost of an idle
// tick while the hint layer watches the pointer, and the karaoke backdrop's decode of a 4000 × 3000 JPEG
// against libjpeg-turbo decoding the whole picture. Run the frame benchmarks under xvfb-run to present
// through a real X window; without a display they use SDL's offscreen driver. The label names the driver's
// renderer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <SDL2/SDL.h>
#include <turbojpeg.h>

#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "graphics/jpeg_codec.h"
#include "graphics/picture_sampler.h"
#include "gui/controls/karaoke_backdrop.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/surface.h"
#include "gui/host/host_control.h"
#include "gui/host/window_system.h"

namespace zp {
namespace {

struct TScene {
  TOwned<TZDHostForm> Form;
  TZDHostControl* Host = nullptr;
  bool Ok = false;
  // kind: the host's renderer setting; forceGL: OpenGL even on a CPU rasteriser.
  TScene(LongInt w, LongInt h, TZDRendererKind kind = zrkAuto, bool forceGL = true) {
    ZDRendererChoice = forceGL ? zrcOpenGL : zrcAuto;
    if (!std::getenv("DISPLAY")) ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) return;
    Form = NewOwned<TZDHostForm>();
    if (!Form->Window()) return;
    Form->SetBounds(0, 0, w, h);
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetBounds(0, 0, w, h);
    Host->SetParent(Form.get());
    Host->SetAutoRender(false);
    Host->SetRendererKind(kind);
    // A main-window-like scene: 12 × 8 panels with a label each.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 12; ++col) {
        auto* p = NewControl<TZDPanel>(Host->GetSurface()->Root);
        p->SetBounds(Single(col * 160), Single(row * 135), 150, 125);
        auto* l = NewControl<TZDLabel>(p);
        l->SetBounds(8, 8, 130, 24);
        l->SetCaption(u"Track " + UnicodeString(1, char16_t(u'A' + col)) + u" — deck");
      }
    Form->Show();
    Ok = Host->GetRendererName() != u"(none)";
  }
  ~TScene() { ZDRendererChoice = zrcAuto; }
};

std::string DriverLabel(TZDHostControl* host) {
  std::string label = U8(host->GetRendererName()) + " on " + ZDVideoDriverName();
  if (ZDHostGL().Loaded) {
    using TGetString = const unsigned char* (*)(unsigned);
    if (auto get = reinterpret_cast<TGetString>(SDL_GL_GetProcAddress("glGetString")))
      if (const unsigned char* name = get(0x1F01))  // GL_RENDERER
        label += std::string(", driver ") + reinterpret_cast<const char*>(name);
  }
  return label;
}

void HostTickToPresent(benchmark::State& state, TZDRendererKind kind, bool forceGL) {
  TScene scene(1920, 1080, kind, forceGL);
  if (!scene.Ok) {
    state.SkipWithError("no host window with a renderer");
    return;
  }
  // The first frame compiles the shaders and fills the glyph atlas; it is not measured.
  scene.Host->RenderNow();
  scene.Form->PresentNow();
  ZDHostGL().Finish();
  for (auto _ : state) {
    scene.Host->GetSurface()->Invalidate();
    scene.Host->TimerTick();
    scene.Form->PresentNow();
    ZDHostGL().Finish();
  }
  state.counters["budget_ms"] = 16.7;
  state.SetLabel(DriverLabel(scene.Host));
}
void BM_HostTickToPresent(benchmark::State& state) {
  HostTickToPresent(state, zrkAuto, false);
}
void BM_HostTickToPresentOpenGL(benchmark::State& state) {
  HostTickToPresent(state, zrkAuto, true);
}
void BM_HostTickToPresentSoftware(benchmark::State& state) {
  HostTickToPresent(state, zrkSoftware, false);
}
BENCHMARK(BM_HostTickToPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostTickToPresentOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostTickToPresentSoftware)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The heavy frame of the software renderer's fill benchmark (gui_render_bench): 5,000 translucent
// 40 × 40 rectangles at 1920 × 1080.
TOwned<TZDDrawList> HeavyList() {
  auto list = NewOwned<TZDDrawList>();
  LongWord seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  constexpr TZDColor kColor = 0x80FF8040u;
  for (int i = 0; i < 5000; ++i) {
    const Single x0 = Single((next() >> 8) % 1880u), y0 = Single((next() >> 8) % 1040u);
    list->AddQuad(nullptr, zbAlpha, x0, y0, x0 + 40, y0 + 40, 0, 0, 0, 0, kColor, kColor, kColor, kColor);
  }
  return list;
}

// The renderer alone: draw lists drawn again and finished, without layout, painting or present. heavy:
// the heavy frame; otherwise the scene's own lists.
void RendererFloor(benchmark::State& state, TZDRendererKind kind, bool heavy) {
  TScene scene(1920, 1080, kind, true);
  if (!scene.Ok) {
    state.SkipWithError("no host window with a renderer");
    return;
  }
  scene.Host->RenderNow();
  ZDHostGL().Finish();
  TZDSurface* s = scene.Host->GetSurface();
  TOwned<TZDDrawList> list = heavy ? HeavyList() : TOwned<TZDDrawList>();
  for (auto _ : state) {
    s->Renderer->BeginFrame(0xFF202020u);
    if (heavy) {
      s->Renderer->DrawList(list.get());
    } else {
      s->Renderer->DrawList(s->BaseList);
      s->Renderer->DrawList(s->OverlayList);
    }
    s->Renderer->EndFrame();
    ZDHostGL().Finish();
  }
  state.counters["vertices"] =
      double(heavy ? list->VertexCount : s->BaseList->VertexCount + s->OverlayList->VertexCount);
  state.SetLabel(DriverLabel(scene.Host));
}
void BM_OpenGLFloorScene(benchmark::State& state) {
  RendererFloor(state, zrkAuto, false);
}
void BM_SoftwareFloorScene(benchmark::State& state) {
  RendererFloor(state, zrkSoftware, false);
}
void BM_OpenGLFloorHeavyFrame(benchmark::State& state) {
  RendererFloor(state, zrkAuto, true);
}
void BM_SoftwareFloorHeavyFrame(benchmark::State& state) {
  RendererFloor(state, zrkSoftware, true);
}
BENCHMARK(BM_OpenGLFloorScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SoftwareFloorScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenGLFloorHeavyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SoftwareFloorHeavyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_HostIdleTickWithHintLayer(benchmark::State& state) {
  TScene scene(800, 600);
  if (!scene.Ok) {
    state.SkipWithError("no host window with a renderer");
    return;
  }
  scene.Host->RenderNow();
  const LongInt frames = scene.Host->FramesRendered();
  for (auto _ : state) scene.Host->TimerTick();
  if (scene.Host->FramesRendered() != frames) state.SkipWithError("an idle tick drew a frame");
  state.counters["animating"] = scene.Host->GetSurface()->IsAnimating() ? 1 : 0;
}
BENCHMARK(BM_HostIdleTickWithHintLayer)->Unit(benchmark::kMicrosecond);

std::string BigJpeg() {
  static const std::string bytes = [] {
    const LongInt w = 4000, h = 3000;
    std::vector<Byte> rgba(size_t(w) * size_t(h) * 4);
    for (LongInt y = 0; y < h; ++y)
      for (LongInt x = 0; x < w; ++x) {
        Byte* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = Byte(x ^ y);
        p[1] = Byte(x * 3);
        p[2] = Byte(y * 5);
        p[3] = 255;
      }
    return EncodeRGBAToJPEG(rgba.data(), w, h, 85);
  }();
  return bytes;
}

void BM_BackdropDecode4000x3000(benchmark::State& state) {
  const std::string jpeg = BigJpeg();
  const UnicodeString path = UTF8ToString((std::filesystem::temp_directory_path() / "backdrop.jpg").string());
  {
    TFileStream fs(path, fmCreate);
    fs.WriteBuffer(jpeg.data(), Int64(jpeg.size()));
  }
  size_t held = 0;
  for (auto _ : state) {
    TSampledPicture pic;
    ReadPictureSampled(
        path, 2048, ZDBackdropMaxSourcePixels, [] { return false; }, pic);
    std::vector<TZDColor> small, tiny;
    LongInt sw = 0, sh = 0, tw = 0, th = 0;
    BoxDown(pic.Pixels, pic.Width, pic.Height, 160, small, sw, sh);
    BoxDown(small, sw, sh, 24, tiny, tw, th);
    held = pic.Pixels.size() * 4 + size_t(pic.SourceWidth) * 4 + small.size() * 4 + tiny.size() * 4;
    benchmark::DoNotOptimize(tiny.data());
  }
  state.counters["pixel_MB_held"] = double(held) / 1e6;
  state.counters["file_MB"] = double(jpeg.size()) / 1e6;
}
BENCHMARK(BM_BackdropDecode4000x3000)->Unit(benchmark::kMillisecond);

void BM_TurboJpegFullDecode4000x3000(benchmark::State& state) {
  const std::string jpeg = BigJpeg();
  tjhandle tj = tjInitDecompress();
  std::vector<unsigned char> out(size_t(4000) * 3000 * 4);
  for (auto _ : state) {
    tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), (unsigned long)jpeg.size(),
                  out.data(), 4000, 0, 3000, TJPF_RGBA, 0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  state.counters["pixel_MB_held"] = double(out.size()) / 1e6;
}
BENCHMARK(BM_TurboJpegFullDecode4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
