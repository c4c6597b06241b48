// The karaoke side's lists against the 16.7 ms frame:
// - one wheel step (3 rows: relayout, the rows coming into view bound, list build and software render
//   of an 800 x 1080 surface) of the song library at 100,000 rows, through the binder and the library
//   row painter (a row template of four labels, the brand palette), against the bare frame list's own
//   wheel step over the same rows (one text per row, no template); goal: at most 8 ms, half a frame,
//   with no more OnBindRow calls per step than rows on screen (counters binds_per_step, VisibleRows);
// - SyncFromVirtual of a 20,000- and a 100,000-item model, one in seven hidden, with a selected row or none
// (the
//   visible map, the current row, the rows on screen bound again) against a bare copy of as many
//   pointers into a vector; goal: at most 2 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/form_io.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/surface.h"
#include "gui/controls/zelto_brand.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"
#include "player/ui/row_painters.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr LongInt kRows = 100000;
constexpr Single kRowHeight = 54;

TOwned<TZDSurface> MakeSurface(LongInt w, LongInt h) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto surface = NewOwned<TZDSurface>();
  surface->Resize(w, h);
  surface->SetRenderer(New<TZDRendererSoft>(1, 1));
  return surface;
}

// The library model of the main window with n songs.
TOwned<TVirtualListView> LibraryModel(LongInt n) {
  auto v = NewOwned<TVirtualListView>();
  v->SetMultiSelect(true);
  for (const char16_t* c :
       {u"Songs", u"Status", u"ScriptSize", u"Normalize", u"Gain dB", u"Set", u"More", u"Metadata", u"Tags"})
    v->Columns->Add()->SetVal(c, 100, 0);
  static const char16_t* const kStatus[] = {u"local/cloud", u"local (syncing) 3/10", u"cloud", u"local"};
  for (LongInt i = 0; i < n; ++i)
    v->Items->Add()->SetVal(u"Artist " + IntToStr(i % 977) + u" - Song title number " + IntToStr(i),
                            {kStatus[i % 4], u"", u"", u"0.0", IntToStr(i % 11), u"", u"", u"rock, party"});
  return v;
}

// The library list as the window builds it: a frame list owned by a form-like owner with a row template
// of the four labels BindLibraryRow fills, bound to the model.
struct TLibraryList {
  explicit TLibraryList(TZDSurface* surface, TVirtualListView* model) : Owner(NewOwned<TComponent>()) {
    RegisterClasses({&TZDPanel::StaticClass(), &TZDLabel::StaticClass()});
    gZeltoPalette = Brand();
    List = NewComponent<TZDFrameListView>(Owner.get());
    List->SetParent(surface->Root);
    List->SetAlign(zalClient);
    List->SmoothScrollMs = 0;
    List->SetRowHeight(kRowHeight);
    auto* t = NewComponent<TZDPanel>(Owner.get());
    t->SetName(u"rowLibrary");
    t->SetParent(List);
    t->BorderVisible = false;
    t->Radius = 0;
    t->SetBounds(1, 1, 780, kRowHeight - 1);
    struct TLbl {
      const char16_t* Name;
      Single Left, Top, Width, Height;
      LongInt Size;
    };
    for (const TLbl& l : {TLbl{u"libSong", 12, 4, 600, 24, 15}, TLbl{u"libStatus", 12, 28, 240, 20, 12},
                          TLbl{u"libSet", 260, 28, 60, 20, 12}, TLbl{u"libTags", 324, 28, 240, 20, 12}}) {
      auto* c = NewComponent<TZDLabel>(Owner.get());
      c->SetName(l.Name);
      c->SetParent(t);
      c->SetBounds(l.Left, l.Top, l.Width, l.Height);
      c->FontSize = l.Size;
    }
    Binder = TZDVirtualListBinder::Create(
        List, [this](TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder) {
          ++Binds;
          BindLibraryRow(row, item, binder);
        });
    Binder->MultiSelect = true;
    Binder->SetModel(model);
  }
  ~TLibraryList() {
    Binder->SetModel(nullptr);
    Owner.reset();
  }
  TOwned<TComponent> Owner;
  TZDFrameListView* List = nullptr;
  TZDVirtualListBinder* Binder = nullptr;
  Int64 Binds = 0;
};

void Counters(benchmark::State& state, TZDFrameListView* list, Int64 binds, Int64 steps) {
  LongInt shown = 0;
  for (LongInt i = 0; i < list->PoolCount(); ++i) shown += list->SlotRow(i)->Visible ? 1 : 0;
  state.counters["binds_per_step"] = Double(binds) / Double(std::max<Int64>(1, steps));
  state.counters["shown_rows"] = Double(shown);
  state.counters["VisibleRows"] = Double(list->VisibleRows());
}

// Down for a while, then back up, so the steps never stop at an end of the list.
void WheelSteps(benchmark::State& state, TZDSurface* surface, TZDFrameListView* list, Int64& binds) {
  surface->Render();
  binds = 0;
  Int64 steps = 0;
  LongInt delta = 120;
  for (auto _ : state) {
    if (steps % 2000 == 0) delta = -delta;
    surface->MouseWheel(delta, 400, 500, {});
    surface->Render();
    ++steps;
  }
  Counters(state, list, binds, steps);
}

void BM_LibraryList100k_WheelStep_BinderAndPainter(benchmark::State& state) {
  auto surface = MakeSurface(800, 1080);
  auto model = LibraryModel(kRows);
  TLibraryList lib(surface.get(), model.get());
  WheelSteps(state, surface.get(), lib.List, lib.Binds);
}
BENCHMARK(BM_LibraryList100k_WheelStep_BinderAndPainter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryList100k_WheelStep_BareFrameListReference(benchmark::State& state) {
  auto surface = MakeSurface(800, 1080);
  auto* list = NewControl<TZDFrameListView>(surface->Root);
  list->SetAlign(zalClient);
  list->SmoothScrollMs = 0;
  list->SetRowHeight(kRowHeight);
  Int64 binds = 0;
  list->SetOnBindRow([&](TZDListRow* row, LongInt index) {
    ++binds;
    row->Text = u"Artist " + IntToStr(index % 977) + u" - Song title number " + IntToStr(index);
  });
  list->SetRowCount(kRows);
  WheelSteps(state, surface.get(), list, binds);
}
BENCHMARK(BM_LibraryList100k_WheelStep_BareFrameListReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncFromVirtual(benchmark::State& state) {
  auto surface = MakeSurface(800, 1080);
  const LongInt rows = LongInt(state.range(0));
  auto model = LibraryModel(rows);
  TLibraryList lib(surface.get(), model.get());
  // With a selected row in the middle, or with none (every item is then asked whether it is selected).
  if (state.range(1) != 0) model->SelectIndex(rows / 2);
  for (NativeInt i = 0; i < rows; i += 7) model->GetItem(i)->Hidden = true;
  lib.Binds = 0;
  Int64 steps = 0;
  for (auto _ : state) {
    lib.Binder->SyncFromVirtual();
    ++steps;
  }
  state.counters["visible_items"] = Double(lib.Binder->VisibleCount());
  Counters(state, lib.List, lib.Binds, steps);
}
BENCHMARK(BM_SyncFromVirtual)
    ->ArgNames({"items", "selected"})
    ->Args({20000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_SyncFromVirtual_PointerCopyReference(benchmark::State& state) {
  auto model = LibraryModel(LongInt(state.range(0)));
  std::vector<TVirtualListItem*> copy;
  for (auto _ : state) {
    copy.assign(model->Items->begin(), model->Items->end());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.counters["items"] = Double(copy.size());
}
BENCHMARK(BM_SyncFromVirtual_PointerCopyReference)
    ->ArgName("items")
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
