// The image list's box-filter scaling of a 512x512 picture into a 16x16 image, and an atlas of 200
// icons (each scaled from 32x32 into the list, packed and uploaded), against pixman's scaled
// composite with a box filter doing the same scaling; and one software frame of 500 mixed basic
// controls (layout, draw-list build and drawing at 1920x1080) against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <vector>

#include "gui/controls/buttons.h"
#include "gui/controls/image_list.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"
#include "support/bench_units.h"

namespace zp {
namespace {

std::vector<TZDColor> Picture(LongInt w, LongInt h, LongWord seed) {
  std::vector<TZDColor> px(size_t(w) * size_t(h));
  for (TZDColor& c : px) {
    seed = seed * 1664525u + 1013904223u;
    c = seed | 0x80000000u;  // alpha 128..255
  }
  return px;
}

// A pixman image over our pixels (a8r8g8b8 is 0xAARRGGBB words), scaled to dw x dh with a box filter.
struct TPixmanScale {
  TPixmanScale(std::vector<TZDColor>& src, LongInt sw, LongInt sh, LongInt dw, LongInt dh) {
    Src = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, reinterpret_cast<uint32_t*>(src.data()), sw * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw),
                                pixman_double_to_fixed(double(sh) / dh));
    pixman_image_set_transform(Src, &t);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh),
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
    pixman_image_set_filter(Src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
  }
  ~TPixmanScale() { pixman_image_unref(Src); }
  pixman_image_t* Src;
};

void BM_ScaleInto_512to16_Ours(benchmark::State& state) {
  std::vector<TZDColor> src = Picture(512, 512, 1);
  TOwned<TZDImageList> list(New<TZDImageList>());
  std::vector<TZDColor> dst(256);
  for (auto _ : state) {
    list->ScaleInto(dst.data(), src.data(), 512, 512, 0);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_ScaleInto_512to16_Ours)->Unit(benchmark::kMicrosecond);

void BM_ScaleInto_512to16_PixmanBox(benchmark::State& state) {
  std::vector<TZDColor> src = Picture(512, 512, 1);
  std::vector<TZDColor> dst(256);
  TPixmanScale s(src, 512, 512, 16, 16);
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 16, 16, reinterpret_cast<uint32_t*>(dst.data()), 64);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s.Src, nullptr, d, 0, 0, 0, 0, 0, 0, 16, 16);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(d);
}
BENCHMARK(BM_ScaleInto_512to16_PixmanBox)->Unit(benchmark::kMicrosecond);

constexpr LongInt kIcons = 200;

// 200 icons of 32x32 scaled into a 16x16 list, then the atlas built and uploaded to a texture.
void BM_Atlas200_Ours(benchmark::State& state) {
  std::vector<std::vector<TZDColor>> icons;
  for (LongInt i = 0; i < kIcons; ++i) icons.push_back(Picture(32, 32, LongWord(i + 7)));
  TOwned<TZDRendererSoft> renderer(New<TZDRendererSoft>(4, 4));
  TOwned<TZDImageList> list(New<TZDImageList>());
  for (auto _ : state) {
    list->Clear();
    list->BeginUpdate();
    for (const auto& icon : icons) list->AddPixels(icon.data(), 32, 32, 0);
    list->EndUpdate();
    TZDRect uv;
    benchmark::DoNotOptimize(list->Texture(renderer.get(), 0, uv));
  }
}
BENCHMARK(BM_Atlas200_Ours)->Unit(benchmark::kMicrosecond);

// The same atlas (15 columns of 17 x 17 cells) composed by pixman: each icon box-filtered into its cell.
void BM_Atlas200_PixmanBox(benchmark::State& state) {
  std::vector<std::vector<TZDColor>> icons;
  for (LongInt i = 0; i < kIcons; ++i) icons.push_back(Picture(32, 32, LongWord(i + 7)));
  std::vector<std::unique_ptr<TPixmanScale>> srcs;
  for (auto& icon : icons) srcs.push_back(std::make_unique<TPixmanScale>(icon, 32, 32, 16, 16));
  const LongInt cols = 15, rows = (kIcons + cols - 1) / cols, aw = cols * 17, ah = rows * 17;
  std::vector<TZDColor> atlas(size_t(aw) * size_t(ah));
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, aw, ah, reinterpret_cast<uint32_t*>(atlas.data()), aw * 4);
  for (auto _ : state) {
    std::fill(atlas.begin(), atlas.end(), 0);
    for (LongInt i = 0; i < kIcons; ++i)
      pixman_image_composite32(PIXMAN_OP_SRC, srcs[size_t(i)]->Src, nullptr, d, 0, 0, 0, 0, (i % cols) * 17,
                               (i / cols) * 17, 16, 16);
    benchmark::DoNotOptimize(atlas.data());
  }
  pixman_image_unref(d);
}
BENCHMARK(BM_Atlas200_PixmanBox)->Unit(benchmark::kMicrosecond);

// 20 top-docked panels of 24 controls each: 500 controls of eight kinds.
void BM_Frame_500Controls_Software(benchmark::State& state) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto surface = NewOwned<TZDSurface>();
  surface->Resize(1920, 1080);
  auto* renderer = New<TZDRendererSoft>(1, 1);
  renderer->ParallelDraw = state.range(0) != 0;
  surface->SetRenderer(renderer);
  std::vector<TZDSlider*> sliders;
  std::vector<TZDProgressBar*> bars;
  for (LongInt row = 0; row < 20; ++row) {
    TZDPanel* panel = NewControl<TZDPanel>(surface->Root);
    panel->SetAlign(zalTop);
    panel->SetHeight(54);
    for (LongInt i = 0; i < 24; ++i) {
      TZDControl* c = nullptr;
      switch ((row * 24 + i) % 8) {
        case 0: {
          auto* l = NewControl<TZDLabel>(panel);
          l->SetCaption(u"Label text");
          c = l;
          break;
        }
        case 1: {
          auto* b = NewControl<TZDButton>(panel);
          b->SetCaption(u"Button");
          c = b;
          break;
        }
        case 2: {
          auto* k = NewControl<TZDCheckBox>(panel);
          k->Caption = u"Check";
          k->SetChecked(i % 3 == 0);
          c = k;
          break;
        }
        case 3: {
          auto* r = NewControl<TZDRadioButton>(panel);
          r->Caption = u"Radio";
          c = r;
          break;
        }
        case 4: {
          auto* s = NewControl<TZDSlider>(panel);
          s->ShowValue = true;
          sliders.push_back(s);
          c = s;
          break;
        }
        case 5:
          c = NewControl<TZDKnob>(panel);
          break;
        case 6: {
          auto* p = NewControl<TZDProgressBar>(panel);
          p->ShowText = true;
          bars.push_back(p);
          c = p;
          break;
        }
        default: {
          auto* sb = NewControl<TZDScrollBar>(panel);
          sb->SetOrientation(zoHorizontal);
          c = sb;
          break;
        }
      }
      c->SetBounds(Single(i * 78 + 4), 0, 74, 38);
    }
  }
  surface->Render();
  Single v = 0;
  for (auto _ : state) {
    // Every frame changes values, lays the tree out again and draws it all.
    v = v >= 100 ? 0 : v + 1;
    for (TZDSlider* s : sliders) s->SetValue(v);
    for (TZDProgressBar* p : bars) p->SetPosition(v);
    surface->Root->RequestLayout();
    surface->Render();
  }
  state.counters["controls"] = 500;
}
// helper:1 shares the frame with a thread of the master pool, helper:0 draws it on one thread.
BENCHMARK(BM_Frame_500Controls_Software)
    ->ArgName("helper")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zp

// The master pool runs: the software renderer shares large frames with one of its threads.
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
