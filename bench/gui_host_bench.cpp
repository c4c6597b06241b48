// The host window: one frame from timer tick to present for a 1920 × 1080 scene (against the 16.7 ms
// of a 60 Hz frame), the cost of an idle tick while the hint layer watches the pointer, and the
// karaoke backdrop's decode of a 4000 × 3000 JPEG against libjpeg-turbo decoding the whole picture.
// Run the frame benchmark under xvfb-run to present through a real X window (llvmpipe); without a
// display it uses SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <turbojpeg.h>

#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "graphics/jpeg_codec.h"
#include "graphics/picture_sampler.h"
#include "gui/controls/karaoke_backdrop.h"
#include "gui/controls/panel_label.h"
#include "gui/host/host_control.h"

namespace zp {
namespace {

struct TScene {
  TOwned<TZDHostForm> Form;
  TZDHostControl* Host = nullptr;
  bool Ok = false;
  TScene(LongInt w, LongInt h) {
    if (!std::getenv("DISPLAY")) ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) return;
    Form = NewOwned<TZDHostForm>();
    if (!Form->Window()) return;
    Form->SetBounds(0, 0, w, h);
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetBounds(0, 0, w, h);
    Host->SetParent(Form.get());
    Host->SetAutoRender(false);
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
    Ok = Host->GetRendererName() == u"OpenGL";
  }
};

void BM_HostTickToPresent(benchmark::State& state) {
  TScene scene(1920, 1080);
  if (!scene.Ok) {
    state.SkipWithError("no OpenGL host window");
    return;
  }
  for (auto _ : state) {
    scene.Host->GetSurface()->Invalidate();
    scene.Host->TimerTick();
    scene.Form->PresentNow();
    ZDHostGL().Finish();
  }
  state.counters["budget_ms"] = 16.7;
  state.SetLabel(ZDVideoDriverName());
}
BENCHMARK(BM_HostTickToPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostIdleTickWithHintLayer(benchmark::State& state) {
  TScene scene(800, 600);
  if (!scene.Ok) {
    state.SkipWithError("no OpenGL host window");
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
