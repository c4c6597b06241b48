// The text and list controls against the 16.7 ms frame (60 frames a second), on the system font:
// - the memo's row build of 10,000 word-wrapped lines, beside the toolkit's general word wrapper
//   (TZDCanvas::WrapText, which labels use) breaking the same lines at the same width;
// - one typed character in a 10,000-line wrapped memo: the edit, the row rebuild it causes and a
//   software frame of the memo (draw lists and drawing);
// - a list box of 100,000 items scrolled one page and drawn, beside a list painting every row through
//   the canvas (no virtualisation); the rows painted per frame are counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/base/utf.h"
#include "gui/controls/list_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"

namespace zp {
namespace {

constexpr Double kFrameMs = 1000.0 / 60.0;

// 10,000 lines of 6 to 20 words of 2 to 9 letters each: about 80 characters a line.
UnicodeString MemoText() {
  LongWord seed = 12345;
  auto next = [&seed](LongWord n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  UnicodeString text;
  for (int line = 0; line < 10000; ++line) {
    const LongWord words = 6 + next(15);
    for (LongWord w = 0; w < words; ++w) {
      if (w) text += u' ';
      const LongWord letters = 2 + next(8);
      for (LongWord k = 0; k < letters; ++k) text += char16_t(u'a' + next(26));
    }
    text += u'\n';
  }
  return text;
}

struct TMemoScene {
  TMemoScene() {
    TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
    Surface = NewOwned<TZDSurface>();
    Surface->Resize(800, 600);
    Surface->SetRenderer(New<TZDRendererSoft>(1, 1));
    Memo = NewControl<TZDMemo>(Surface->Root);
    Memo->SetBounds(0, 0, 400, 600);
    Memo->SetWordWrap(true);
    Memo->SetText(MemoText());
  }
  TOwned<TZDSurface> Surface;
  TZDMemo* Memo = nullptr;
};

void BM_MemoEnsureRows_10000WrappedLines(benchmark::State& state) {
  TMemoScene s;
  LongInt rows = 0;
  bool odd = false;
  for (auto _ : state) {
    // A width change marks the rows stale; the bar update after it rebuilds them once.
    odd = !odd;
    s.Memo->SetWidth(odd ? 401 : 400);
    rows = s.Memo->RowCount();
  }
  state.counters["rows"] = Double(rows);
  state.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_MemoEnsureRows_10000WrappedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_CanvasWrapText_10000Lines(benchmark::State& state) {
  TMemoScene s;
  TZDFont* font = s.Memo->GetFont();
  const Single w = s.Memo->WrapWidth();
  std::vector<UnicodeString> lines;
  for (LongInt i = 0; i < s.Memo->GetLines()->GetCount(); ++i)
    lines.push_back(s.Memo->GetLines()->GetItem(i));
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const UnicodeString& line : lines) rows += TZDCanvas::WrapText(font, line, w).size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = Double(rows);
}
BENCHMARK(BM_Reference_CanvasWrapText_10000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoTypeOneCharacter_10000Lines(benchmark::State& state) {
  TMemoScene s;
  s.Memo->SetFocus();
  s.Memo->SetCaret(5000, 10, false);
  s.Surface->Render();
  bool type = true;
  for (auto _ : state) {
    // Alternately a typed letter and a Backspace: each is one edit of the text.
    if (type) {
      WideChar ch = u'x';
      s.Surface->KeyPress(ch);
    } else {
      Word key = ZDKeyBackspace;
      s.Surface->KeyDown(key, {});
    }
    type = !type;
    s.Surface->Render();
  }
  state.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_MemoTypeOneCharacter_10000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame alone (draw lists rebuilt and drawn, rows kept): the part of the typing latency that is
// not the edit and the row rebuild.
void BM_MemoFrameOnly_10000Lines(benchmark::State& state) {
  TMemoScene s;
  s.Memo->SetFocus();
  s.Memo->SetCaret(5000, 10, false);
  s.Surface->Render();
  for (auto _ : state) {
    s.Surface->Invalidate();
    s.Surface->Render();
  }
}
BENCHMARK(BM_MemoFrameOnly_10000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

struct TListScene {
  explicit TListScene(bool countRows) {
    TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
    Surface = NewOwned<TZDSurface>();
    Surface->Resize(800, 600);
    Surface->SetRenderer(New<TZDRendererSoft>(1, 1));
    List = NewControl<TZDListBox>(Surface->Root);
    List->SetBounds(0, 0, 400, 600);
    TZDStrings* items = List->GetItems();
    items->BeginUpdate();
    for (int i = 0; i < 100000; ++i) items->Add(u"Song title number " + U(std::to_string(i)));
    items->EndUpdate();
    if (countRows) {
      // Paints a row exactly as the list box does, counting the rows it is asked for.
      List->OnDrawItem = [this](TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& r,
                                bool sel, bool) {
        ++Painted;
        TZDTheme* t = sender->GetTheme();
        if (sel) canvas->FillRoundRect(r, 3, t->Colors[ztcAccent]);
        canvas->DrawText(sender->GetFont(), List->GetItems()->GetItem(index),
                         ZDRect(r.Left + 6, r.Top, r.Right - 6, r.Bottom), t->Colors[ztcText], zhaLeft,
                         zvaCenter, {ztfEllipsis, ztfSingleLine});
      };
    }
    List->SetFocus();
    List->SetItemIndex(0);
    Surface->Render();
  }
  TOwned<TZDSurface> Surface;
  TZDListBox* List = nullptr;
  Int64 Painted = 0;
};

void RunListPageScroll(benchmark::State& state, bool countRows) {
  TListScene s(countRows);
  s.Painted = 0;
  Int64 frames = 0;
  for (auto _ : state) {
    // Page Down moves the selection and scrolls a page; at the end Home starts over.
    Word key = s.List->GetItemIndex() >= 99990 ? Word(ZDKeyHome) : Word(ZDKeyPageDown);
    s.Surface->KeyDown(key, {});
    s.Surface->Render();
    ++frames;
  }
  state.counters["frame_ms"] = kFrameMs;
  state.counters["visible_rows"] = Double(s.List->VisibleRows());
  if (countRows) state.counters["rows_painted_per_frame"] = Double(s.Painted) / Double(frames);
}

void BM_ListBox100000_ScrollOnePage(benchmark::State& state) {
  RunListPageScroll(state, false);
}
BENCHMARK(BM_ListBox100000_ScrollOnePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListBox100000_ScrollOnePage_CountingRows(benchmark::State& state) {
  RunListPageScroll(state, true);
}
BENCHMARK(BM_ListBox100000_ScrollOnePage_CountingRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 100,000 rows drawn one under the other through the canvas, every row every frame, offset by
// the scroll position: what a list without virtualisation costs (the canvas clips what is outside).
void BM_Reference_AllRowsPainted_100000(benchmark::State& state) {
  TListScene s(false);
  TZDListBox* list = s.List;
  const Single ih = list->GetItemHeight();
  list->SetVisible(false);
  TZDControl* plain = NewControl<TZDControl>(s.Surface->Root);
  plain->SetBounds(0, 0, 400, 600);
  LongInt top = 0;
  plain->OnPaint = [&](TZDControl* sender, TZDCanvas* canvas) {
    TZDTheme* t = sender->GetTheme();
    TZDFont* font = sender->GetFont();
    TZDStrings* items = list->GetItems();
    for (LongInt i = 0; i < items->GetCount(); ++i) {
      const Single y = 2 + Single(i - top) * ih;
      canvas->DrawText(font, items->GetItem(i), ZDRect(8, y, 380, y + ih), t->Colors[ztcText], zhaLeft,
                       zvaCenter, {ztfEllipsis, ztfSingleLine});
    }
  };
  for (auto _ : state) {
    top = (top + list->VisibleRows()) % 99990;
    s.Surface->Invalidate();
    s.Surface->Render();
  }
}
BENCHMARK(BM_Reference_AllRowsPainted_100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
