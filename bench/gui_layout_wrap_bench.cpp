// WrapText of a 2 KB paragraph with every glyph already cached, next to a bare FreeType advance sum
// (FT_Get_Char_Index + FT_Get_Advance per character) over the same text.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <random>

#include "gui/render/canvas.h"

namespace zp {
namespace {

// Builds the same 2048 characters on each call, because the generator is created anew with a fixed
// seed; both benchmarks therefore measure one text. Words have 2 to 10 letters. The last one may
// run past the limit, for instance from 2047 to 2058 with a space and 10 letters, and resize cuts
// it back.
UnicodeString Paragraph() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(2, 10), letter(0, 25);
  UnicodeString s;
  while (s.size() < 2048) {
    if (!s.empty()) s += u' ';
    const int n = len(rng);
    for (int i = 0; i < n; ++i) s += WideChar(u'a' + letter(rng));
  }
  s.resize(2048);
  return s;
}

void BM_WrapText(benchmark::State& state) {
  TOwned<TZDFontCache> fonts(New<TZDFontCache>());
  TZDFont* font = fonts->Get(u"", 14, {});
  const UnicodeString text = Paragraph();
  TZDCanvas::WrapText(font, text, 300);  // caches every glyph
  size_t lines = 0;
  for (auto _ : state) {
    const auto wrapped = TZDCanvas::WrapText(font, text, 300);
    lines = wrapped.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_WrapText);

void BM_FreeTypeAdvanceSum(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The second call runs only if the first succeeded, so the error branch can be reached with lib
  // still null and has to test it before releasing it.
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans not found");
    if (lib) FT_Done_FreeType(lib);
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 14);
  const UnicodeString text = Paragraph();
  for (auto _ : state) {
    FT_Fixed sum = 0;
    for (WideChar ch : text) {
      FT_Fixed adv = 0;
      FT_Get_Advance(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_HINTING, &adv);
      sum += adv;
    }
    benchmark::DoNotOptimize(sum);
  }
  // The face goes first: releasing the library also destroys faces still open in it, and a later
  // FT_Done_Face would touch freed memory.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeAdvanceSum);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
