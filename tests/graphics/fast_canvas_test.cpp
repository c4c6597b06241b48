#include "graphics/fast_canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "graphics/fast_bitmap.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

TOwned<TFastBitmap> Blank(LongInt w, LongInt h) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->Allocate(w, h);
  return b;
}

// The set pixels of a bitmap as "x,y" cells.
std::vector<std::pair<LongInt, LongInt>> SetCells(TFastBitmap* b) {
  std::vector<std::pair<LongInt, LongInt>> cells;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x)
      if (b->Canvas->GetPixels(x, y) != 0) cells.emplace_back(x, y);
  return cells;
}

TEST(FastCanvas, TranslationAndClipping) {
  auto b = Blank(10, 2);
  TFastCanvas* c = b->Canvas;
  EXPECT_EQ(c->GetPixels(-1, 0), 0u);
  c->SetPixels(10, 0, TColor(5));  // dropped
  c->SetPixels(-1, 1, TColor(5));
  EXPECT_TRUE(SetCells(b.get()).empty());
  c->Translation = {5, 0};
  c->SetPixels(0, 0, TColor(0x112233));
  EXPECT_EQ(c->GetPixels(0, 0), 0x112233u);
  EXPECT_EQ(c->GetPixels(-5, 0), 0u);
  c->ClearTranslation();
  EXPECT_EQ(c->GetPixels(5, 0), 0x112233u);
}

TEST(FastCanvas, RectanglesAndLines) {
  using Cells = std::vector<std::pair<LongInt, LongInt>>;
  {
    auto b = Blank(12, 5);
    b->Canvas->PenColor = TColor(1);
    b->Canvas->Rectangle(10, 0, 2, 3);  // x ordered, right column and bottom row not drawn
    const Cells cells = SetCells(b.get());
    EXPECT_EQ(cells.size(), 8u * 3u);
    EXPECT_EQ(cells.front(), std::make_pair(2, 0));
    EXPECT_EQ(cells.back(), std::make_pair(9, 2));
    b->Canvas->Clear(TColor(0));
    b->Canvas->Rectangle(0, 3, 4, 3);
    EXPECT_TRUE(SetCells(b.get()).empty());
  }
  {
    auto b = Blank(5, 4);
    b->Canvas->PenColor = TColor(1);
    b->Canvas->EmptyRectangle(0, 0, 3, 2);
    EXPECT_EQ(SetCells(b.get()),
              (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}));
  }
  {
    auto b = Blank(6, 6);
    b->Canvas->PenPos = {0, 0};
    b->Canvas->LineTo(4, 2, TColor(1));  // steps through x; y = round(x / 2), ties to even
    EXPECT_EQ(SetCells(b.get()), (Cells{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}));
    EXPECT_EQ(b->Canvas->PenPos.x, 0);
    b->Canvas->Clear(TColor(0));
    b->Canvas->PenPos = {3, 3};
    b->Canvas->LineTo(3, 3, TColor(1));  // zero length: the pen point
    EXPECT_EQ(SetCells(b.get()), (Cells{{3, 3}}));
  }
  auto b = Blank(1, 1);
  EXPECT_EQ(test::MessageOf([&] { b->Canvas->Arc(); }), u"Exception: unimplemented");
}

TEST(FastCanvas, PasteAndAverage) {
  auto dst = Blank(3, 3);
  dst->Canvas->Clear(TColor(0x000000C8));
  auto src = test::MakeBitmap(2, 2, [](LongInt, LongInt) { return TColor(0x00000064); });
  dst->Canvas->Paste(src.get(), 2, 2, true);  // only (2, 2) lands; mixed half and half
  EXPECT_EQ(dst->Canvas->GetPixels(2, 2), 0x00000096u);
  EXPECT_EQ(dst->Canvas->GetPixels(1, 1), 0x000000C8u);
  // The corner average uses the 2 x 2 pixels inside the picture: (3 x 200 + 150) / 4 = 187.5, rounded.
  EXPECT_EQ(dst->Canvas->GetAveragePixel(2, 2, 1, 1) & 0xFFFFFFu, 0x000000BCu);
}

TEST(FastCanvas, IterateMTEqualsIterate) {
  auto b = Blank(37, 301);
  std::vector<std::atomic<int>> seen(37 * 301);
  b->Canvas->IterateMT([&](LongInt x, LongInt y) { seen[static_cast<size_t>(y * 37 + x)].fetch_add(1); });
  std::vector<int> sequential(37 * 301, 0);
  b->Canvas->Iterate([&](LongInt x, LongInt y) { ++sequential[static_cast<size_t>(y * 37 + x)]; });
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].load(), 1) << i;
    ASSERT_EQ(sequential[i], 1) << i;
  }
  // Writing through the canvas from the rows in parallel gives the sequential picture.
  auto p = Blank(64, 200);
  auto q = Blank(64, 200);
  auto colour = [](LongInt x, LongInt y) { return TColor(LongWord(x * 3 + y * 1000)); };
  p->Canvas->IterateMT([&](LongInt x, LongInt y) { p->Canvas->SetPixels(x, y, colour(x, y)); });
  q->Canvas->Iterate([&](LongInt x, LongInt y) { q->Canvas->SetPixels(x, y, colour(x, y)); });
  EXPECT_TRUE(p->IsEqualTo(q.get()));
}

// A 32 x 32 font picture (2 x 2 glyphs): each glyph cell has its code's low byte in red and opaque alpha.
std::filesystem::path MakeFont(const std::filesystem::path& dir, const std::string& name) {
  auto f = test::MakeBitmap(
      32, 32, [](LongInt x, LongInt y) { return RGBAToColor(Byte((y / 2) * 16 + x / 2), 0, 0, 255); }, true);
  const auto path = dir / name;
  f->SaveToFile(test::PathText(path));
  return path;
}

TEST(FastCanvas, GlyphCellsAndText) {
  const auto dir = test::MakeTempDir("font");
  const auto font = MakeFont(dir, "Font2.png");
  auto b = Blank(40, 20);
  TFastCanvas* c = b->Canvas;
  c->LoadFont(test::PathText(font));
  EXPECT_EQ(c->Font.GlyphWidth, 2);
  Int64 l, t, r, bo;
  c->Font.GetSourceRect(65, l, t, r, bo);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(t, 8);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(bo, 9);
  Int64 l2, t2, r2, b2;
  c->Font.GetSourceRect(0x141, l2, t2, r2, b2);  // a code above 255 uses its low byte
  EXPECT_EQ(std::make_tuple(l, t, r, bo), std::make_tuple(l2, t2, r2, b2));

  // "A", line feed, "B": B goes two glyph heights down at the next x; CR returns to column 0.
  c->DrawText(u"A\nB\rC");
  EXPECT_EQ(Red(c->GetPixels(0, 0)), 65);
  EXPECT_EQ(Red(c->GetPixels(3, 3)), 65);  // drawn at double size
  EXPECT_EQ(Red(c->GetPixels(4, 4)), 66);
  EXPECT_EQ(Red(c->GetPixels(0, 4)), 67);
  EXPECT_EQ(c->TextPos.x, 4);
  EXPECT_EQ(c->TextPos.y, 4);
}

TEST(FastCanvas, FontCacheLoadsOncePerName) {
  const auto dir = test::MakeTempDir("fontcache");
  const auto font = MakeFont(dir, "Cached.png");
  const size_t before = FC()->Count();
  TOwned<TFastBitmap> a(FC()->LoadFont(test::PathText(font)));
  const UnicodeString upper = test::PathText(dir) + u"/CACHED.PNG";
  TOwned<TFastBitmap> b(FC()->LoadFont(upper));  // case-insensitive key: no second load
  EXPECT_EQ(FC()->Count(), before + 1);
  ASSERT_NE(b.get(), a.get());
  EXPECT_TRUE(a->IsEqualTo(b.get()));
  EXPECT_NE(test::MessageOf([&] { FC()->LoadFont(test::PathText(dir / "missing.png")); }), u"<no exception>");
  EXPECT_EQ(FC()->Count(), before + 1);

  // A canvas keeps its picture for the same name in other case, and takes a second font's picture.
  auto c = Blank(4, 4);
  c->Canvas->LoadFont(test::PathText(font));
  TFastBitmap* first = c->Canvas->Font.Picture;
  c->Canvas->LoadFont(upper);
  EXPECT_EQ(c->Canvas->Font.Picture, first);
  const auto other = MakeFont(dir, "Other.png");
  c->Canvas->LoadFont(test::PathText(other));
  EXPECT_EQ(c->Canvas->Font.FontName, test::PathText(other));
  EXPECT_NE(c->Canvas->Font.Picture, nullptr);
}

}  // namespace
}  // namespace zp
