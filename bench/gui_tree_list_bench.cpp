// The tree view and the list view against the 16.7 ms frame: rebuilding the rows of a tree of 100,000
// expanded nodes (beside a bare depth-first walk of the same nodes into a vector), reading a
// 10,000-line tree from its text form (beside splitting the text into lines alone), one software frame
// of a list view holding 10,000 items and one wheel step with 1,000,000 items (each beside the same
// list holding 100 items: only the rows in view may cost anything).
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/base/sysutils.h"
#include "gui/controls/list_view.h"
#include "gui/controls/models.h"
#include "gui/controls/surface.h"
#include "gui/controls/tree_view.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"

namespace zp {
namespace {

TOwned<TZDSurface> MakeSurface() {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto surface = NewOwned<TZDSurface>();
  surface->Resize(1280, 720);
  surface->SetRenderer(New<TZDRendererSoft>(1, 1));
  return surface;
}

// 1,000 expanded top-level nodes of 99 leaves each: 100,000 rows.
TZDTreeView* BigTree(TZDSurface* surface) {
  auto* tree = NewControl<TZDTreeView>(surface->Root);
  tree->SetBounds(0, 0, 600, 700);
  tree->Items->BeginUpdate();
  for (LongInt i = 0; i < 1000; ++i) {
    TZDTreeNode* n = tree->Items->Add(u"Artist " + IntToStr(i));
    for (LongInt k = 0; k < 99; ++k) n->Add(u"Song title number " + IntToStr(k));
    n->SetExpanded(true);
  }
  tree->Items->EndUpdate();
  tree->EnsureRows();  // text widths measured once, as after the first frame
  return tree;
}

void BM_TreeEnsureRows_100k_Ours(benchmark::State& state) {
  auto surface = MakeSurface();
  TZDTreeView* tree = BigTree(surface.get());
  for (auto _ : state) {
    tree->StructureChanged();
    tree->EnsureRows();
    benchmark::DoNotOptimize(tree->GetRowCount());
  }
  state.counters["rows"] = double(tree->GetRowCount());
}
BENCHMARK(BM_TreeEnsureRows_100k_Ours)->Unit(benchmark::kMillisecond);

void WalkInto(const TZDTreeNode* parent, std::vector<const TZDTreeNode*>& rows) {
  for (const TZDTreeNode* c : parent->Children()) {
    rows.push_back(c);
    if (c->GetExpanded()) WalkInto(c, rows);
  }
}

void BM_TreeEnsureRows_100k_BareWalk(benchmark::State& state) {
  auto surface = MakeSurface();
  TZDTreeView* tree = BigTree(surface.get());
  std::vector<const TZDTreeNode*> rows;
  for (auto _ : state) {
    rows.clear();
    WalkInto(tree->Items->Root(), rows);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_TreeEnsureRows_100k_BareWalk)->Unit(benchmark::kMillisecond);

// 1,000 branches of 9 children each, indented with tabs.
UnicodeString TreeText() {
  UnicodeString s;
  for (LongInt i = 0; i < 1000; ++i) {
    s += u"Folder " + IntToStr(i) + u"\r\n";
    for (LongInt k = 0; k < 9; ++k) s += u"\tFile " + IntToStr(k) + u".mp3\r\n";
  }
  return s;
}

void BM_TreeSetText_10k_Ours(benchmark::State& state) {
  auto surface = MakeSurface();
  auto* tree = NewControl<TZDTreeView>(surface->Root);
  const UnicodeString text = TreeText();
  tree->Items->SetText(text);
  for (auto _ : state) {
    // Every path survives, so each run also remembers and restores the state of 10,000 nodes.
    tree->Items->SetText(text);
    benchmark::DoNotOptimize(tree->GetRowCount());
  }
  state.counters["nodes"] = double(tree->Items->TotalCount());
}
BENCHMARK(BM_TreeSetText_10k_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeSetText_10k_LineSplitOnly(benchmark::State& state) {
  const UnicodeString text = TreeText();
  TOwned<TZDStrings> lines = NewOwned<TZDStrings>();
  for (auto _ : state) {
    lines->SetText(text);
    benchmark::DoNotOptimize(lines->GetCount());
  }
}
BENCHMARK(BM_TreeSetText_10k_LineSplitOnly)->Unit(benchmark::kMillisecond);

TZDListView* FilledList(TZDSurface* surface, LongInt count, bool subItems) {
  auto* list = NewControl<TZDListView>(surface->Root);
  list->SetBounds(0, 0, 900, 700);
  for (const char16_t* cap : {u"Title", u"Artist", u"Album", u"Length"}) {
    TZDListColumn* c = list->Columns->Add();
    c->SetCaption(cap);
    c->SetWidth(200);
  }
  list->BeginUpdate();
  for (LongInt i = 0; i < count; ++i) {
    TZDListItem* item = list->Items->Add();
    item->SetCaption(u"Song " + IntToStr(i));
    if (subItems) item->SubItems()->AddStrings({u"Some Artist", u"An Album", u"3:45"});
  }
  list->EndUpdate();
  list->GridLines = true;
  list->SetItemIndex(count / 2);
  return list;
}

void ListPaint(benchmark::State& state, LongInt count) {
  auto surface = MakeSurface();
  TZDListView* list = FilledList(surface.get(), count, true);
  surface->Render();
  for (auto _ : state) {
    list->Invalidate();
    surface->Render();
  }
  state.counters["painted_rows"] = double(list->LastPaintedRows());
}

void BM_ListPaint_10kItems(benchmark::State& state) {
  ListPaint(state, 10000);
}
BENCHMARK(BM_ListPaint_10kItems)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListPaint_100Items(benchmark::State& state) {
  ListPaint(state, 100);
}
BENCHMARK(BM_ListPaint_100Items)->Unit(benchmark::kMillisecond)->UseRealTime();

// One wheel notch and the frame that shows it, alternating down and up so the list keeps moving.
void ListWheel(benchmark::State& state, LongInt count) {
  auto surface = MakeSurface();
  TZDListView* list = FilledList(surface.get(), count, false);
  surface->Render();
  LongInt delta = -120;
  for (auto _ : state) {
    list->MouseWheel(delta, 100, 100, {});
    delta = -delta;
    surface->Render();
  }
  state.counters["painted_rows"] = double(list->LastPaintedRows());
}

void BM_ListWheelStep_1MItems(benchmark::State& state) {
  ListWheel(state, 1000000);
}
BENCHMARK(BM_ListWheelStep_1MItems)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ListWheelStep_100Items(benchmark::State& state) {
  ListWheel(state, 100);
}
BENCHMARK(BM_ListWheelStep_100Items)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
