/*
 * Checks the font cache, the built-in font's glyph bitmaps and metrics, and the glyph atlas they
 * share. Each test asks a cache for a font, then draws glyphs either straight into a bitmap or
 * through GetGlyph, which also stores them and places them in the atlas. A counting font,
 * installed through the static DefaultFontClass, makes visible when a glyph is really rasterised
 * and can fill the atlas quickly. Changing the pixel scale or reclaiming a full atlas drops the
 * stored glyphs of the fonts.
 */
#include "gui/render/fonts.h"

#include <gtest/gtest.h>

#include "support/gui_surface.h"

namespace zp {
namespace {

// The built-in font, counting how often it is asked to rasterise, and with huge glyphs on request.
class TCountingFont : public TZDBuiltinFont {
  ZP_CLASS(TCountingFont, TZDBuiltinFont)
 public:
  bool RasterizeCodepoint(LongWord cp, TZDGlyphBitmap& bmp) override {
    // Counted before the refusal below, so a codepoint the font cannot draw costs a call too.
    ++Calls;
    if (cp >= 0x10000) return false;
    if (cp == u'#') {
      bmp = {};
      bmp.Width = bmp.Height = 500;
      bmp.Advance = 500;
      bmp.Pixels.assign(500 * 500, 255);
      return true;
    }
    return inherited::RasterizeCodepoint(cp, bmp);
  }
  int Calls = 0;
};

struct FontTest : ::testing::Test {
  TOwned<TZDFontCache> Cache = NewOwned<TZDFontCache>();
  // DefaultFontClass is static and outlives the cache, so a class left in it would leak into later
  // tests.
  void TearDown() override { TZDFontCache::DefaultFontClass = nullptr; }
};

TEST_F(FontTest, CacheKeysIgnoreFamilyCase) {
  TZDFont* a = Cache->Get(u"Arial", 14, {zfsBold});
  EXPECT_EQ(Cache->Get(u"arial", 14, {zfsBold}), a);
  EXPECT_NE(Cache->Get(u"Arial", 14, {}), a);
  EXPECT_NE(Cache->Get(u"Arial", 15, {zfsBold}), a);
  EXPECT_EQ(a->Family, u"Arial");
  EXPECT_EQ(a->ClassName(), u"TZDBuiltinFont");
  EXPECT_EQ(TZDFontCache::FontKey(u"Arial", 14, {zfsItalic, zfsBold}), u"arial|14|BI");
  EXPECT_EQ(TZDFontCache::FontKey(u"X", 9, {zfsUnderline, zfsBold, zfsItalic}), u"x|9|BIU");
  // Three distinct keys were requested: Arial 14 bold, Arial 14 plain and Arial 15 bold; the
  // lower-case request found the first.
  EXPECT_EQ(Cache->FontCount(), 3u);
}

TEST_F(FontTest, PixelSizeAndBuiltinMetrics) {
  TZDFont* f = Cache->Get(u"x", 13, {});
  f->Rescale(1.5f);
  EXPECT_EQ(f->PixelSize, 20);  // 19.5 rounds to even
  // A zero or negative scale falls back to 1, so the size returns to 13.
  f->Rescale(0);
  EXPECT_EQ(f->Scale, 1.0f);
  EXPECT_EQ(f->PixelSize, 13);
  f->Rescale(-2);
  EXPECT_EQ(f->PixelSize, 13);

  TZDFont* big = Cache->Get(u"x", 20, {});
  TZDGlyphBitmap bmp;
  ASSERT_TRUE(big->RasterizeGlyph(u'A', bmp));
  // The glyph is a whole multiple of the 8-pixel cell: size 20 takes two cells, giving 16 pixels,
  // with 2 × 7 above the baseline and 2 × 1 below.
  EXPECT_EQ(bmp.Width, 16);
  EXPECT_EQ(bmp.Height, 16);
  EXPECT_EQ(bmp.Top, 14);
  EXPECT_EQ(bmp.Advance, 16.0f);
  EXPECT_EQ(big->Ascent, 14.0f);
  EXPECT_EQ(big->Descent, 2.0f);
  EXPECT_EQ(big->LineHeight, 18.0f);

  // At scale 2 the metrics are device pixels divided by the scale.
  Cache->SetPixelScale(2);
  EXPECT_EQ(big->PixelSize, 40);
  // 40 device pixels hold five cells, so the ascent is 5 × 7 / 2 = 17.5 and not the 14 of scale 1,
  // where only two cells fit.
  EXPECT_EQ(big->Ascent, 17.5f);
  EXPECT_EQ(big->GetGlyph(u'A')->Advance, 20.0f);
}

TEST_F(FontTest, BuiltinGlyphs) {
  TZDFont* f = Cache->Get(u"x", 8, {});
  TZDGlyphBitmap a, q, amacron, space;
  ASSERT_TRUE(f->RasterizeGlyph(u'A', a));
  // The "A" of the VGA font: row 3 is a full bar of seven pixels from the left.
  for (int x = 0; x < 7; ++x) EXPECT_EQ(a.Pixels[3 * 8 + size_t(x)], 255) << x;
  EXPECT_EQ(a.Pixels[3 * 8 + 7], 0);
  EXPECT_EQ(a.Pixels[7 * 8 + 0], 0);
  ASSERT_TRUE(f->RasterizeGlyph(u'?', q));
  ASSERT_TRUE(f->RasterizeGlyph(0x0100, amacron));
  // The built-in font has no U+0100 and succeeds with the picture of "?" instead of failing.
  EXPECT_EQ(amacron.Pixels, q.Pixels);
  ASSERT_TRUE(f->RasterizeGlyph(u' ', space));
  EXPECT_EQ(space.Width, 0);
  EXPECT_EQ(space.Advance, 8.0f);

  TZDFont* bold = Cache->Get(u"x", 8, {zfsBold});
  TZDGlyphBitmap ab;
  ASSERT_TRUE(bold->RasterizeGlyph(u'A', ab));
  int set = 0, setBold = 0;
  for (size_t i = 0; i < 64; ++i) {
    set += a.Pixels[i] != 0;
    setBold += ab.Pixels[i] != 0;
    // Bold also sets the pixel to the right of each set one. Column 7 is left out because i + 1
    // would be the next row, or past the end at i = 63.
    if (a.Pixels[i] && i % 8 != 7) {
      EXPECT_EQ(ab.Pixels[i + 1], 255) << i;
    }
  }
  EXPECT_GT(setBold, set);
}

TEST_F(FontTest, CodepointsAndTextWidth) {
  struct Case {
    UnicodeString s;
    LongWord first;
    // The 1-based index after the codepoint: a pair moves it from 1 to 3, a lone surrogate only to
    // 2.
    LongInt next;
  } cases[] = {
      {u"A", 0x41, 2},        {u"\xD83D\xDE00", 0x1F600, 3}, {u"\xDE00x", 0xFFFD, 2},
      {u"\xD83D", 0xFFFD, 2}, {u"\xD83Dx", 0xFFFD, 2},
  };
  for (const Case& c : cases) {
    LongInt i = 1;
    EXPECT_EQ(NextTextCodepoint(c.s, i), c.first);
    EXPECT_EQ(i, c.next);
  }
  TZDFont* f = Cache->Get(u"x", 8, {});
  EXPECT_EQ(f->TextWidth(u"\xD83D\xDE00"), 8.0f);  // one pair, one glyph ("?" here)
  EXPECT_EQ(f->TextWidth(u"a\xDC00"), 16.0f);
  EXPECT_EQ(f->TextWidth(u""), 0.0f);
}

TEST_F(FontTest, BrailleIsDrawnByEveryFont) {
  TZDGlyphBitmap one, all;
  ASSERT_TRUE(RasterizeBraille(0x2801, 12, one));
  EXPECT_FALSE(RasterizeBraille(0x2900, 12, all));
  ASSERT_TRUE(RasterizeBraille(0x28FF, 12, all));
  EXPECT_EQ(one.Height, 12);
  EXPECT_EQ(one.Width, 7);
  EXPECT_EQ(one.Advance, 8.0f);
  // Dot 1 sits at (round(0.25 w), round(h / 8)) = (2, 2) with radius 1.
  auto at = [](const TZDGlyphBitmap& b, int x, int y) { return b.Pixels[size_t(y * b.Width + x)]; };
  EXPECT_EQ(at(one, 2, 2), 255);
  EXPECT_EQ(at(one, 5, 2), 0);
  int dots = 0, px = 0;
  for (Byte b : one.Pixels) px += b != 0;
  for (Byte b : all.Pixels) dots += b != 0;
  EXPECT_EQ(px, 5);            // a radius-1 disc
  // Radius-1 discs centred on rows 2 and 4 both light row 3, so each such pair loses one pixel:
  // two pairs in two columns make 40 - 4 = 36.
  EXPECT_EQ(dots, 8 * 5 - 4);  // centre rows 2 and 4 (8 and 10) share a row of both columns

  TZDFont* f = Cache->Get(u"x", 12, {});
  PZDGlyph g = f->GetGlyph(0x28FF);
  EXPECT_TRUE(g->InAtlas);
  EXPECT_EQ(g->Width, 7);
}

TEST_F(FontTest, FallbackIsCachedUnderItsOwnCodepoint) {
  // Must be set before the first Get, since the cast on the next line relies on the cache creating
  // this class.
  TZDFontCache::DefaultFontClass = &TCountingFont::StaticClass();
  auto* f = static_cast<TCountingFont*>(Cache->Get(u"x", 8, {}));
  ASSERT_EQ(f->ClassName(), u"TCountingFont");
  PZDGlyph g = f->GetCodepointGlyph(0x1F600);
  EXPECT_TRUE(g->Valid);
  EXPECT_EQ(g->Advance, 8.0f);
  const int calls = f->Calls;
  EXPECT_EQ(calls, 2);  // the astral character, then "?"
  TZDAtlasRect qRect = f->GetGlyph(u'?')->AtlasRect;
  g = f->GetCodepointGlyph(0x1F600);
  EXPECT_EQ(f->Calls, calls);
  EXPECT_EQ(g->AtlasRect.X, qRect.X);
  // One entry for the astral codepoint and one for "?", both pointing at the same atlas column.
  EXPECT_EQ(f->GlyphCount(), 2);
}

TEST_F(FontTest, PixelScaleChangeEmptiesFontsAndAtlas) {
  TZDFont* f = Cache->Get(u"x", 8, {});
  for (WideChar c = u'!'; c < 0x100; ++c) f->GetGlyph(c);
  EXPECT_GT(f->GlyphCount(), 128);  // the glyph array grew
  EXPECT_TRUE(f->GetGlyph(u'A')->InAtlas);
  Cache->SetPixelScale(2);
  EXPECT_EQ(f->GlyphCount(), 0);
  EXPECT_EQ(Cache->Atlas->Height, 256);
  EXPECT_EQ(Cache->Atlas->CursorX(), 6);
  Cache->SetPixelScale(2);
  // Unlike Rescale, which turns 0 into 1, the cache ignores a zero scale and keeps 2.
  Cache->SetPixelScale(0);
  EXPECT_EQ(Cache->PixelScale, 2.0f);
}

TEST_F(FontTest, AFullAtlasIsReclaimedAtTheNextFrame) {
  TGuiTestSurface surface(8, 8);
  TZDFontCache::DefaultFontClass = &TCountingFont::StaticClass();
  TZDFontCache& cache = *surface.Fonts;
  TZDFont* f = cache.Get(u"x", 8, {});
  // 500-pixel glyphs: two per shelf, four shelves up to the software renderer's 2048 rows.
  TZDFont* sizes[9];
  // Different sizes give nine separate fonts, so "#" is rasterised and placed nine times although
  // its bitmap is the same.
  for (int i = 0; i < 9; ++i) sizes[i] = cache.Get(u"x", 9 + i, {});
  int inAtlas = 0;
  for (TZDFont* s : sizes) inAtlas += s->GetGlyph(u'#')->InAtlas;
  EXPECT_EQ(inAtlas, 8);
  EXPECT_TRUE(cache.Atlas->Full);
  EXPECT_FALSE(f->GetGlyph(u'A')->InAtlas);  // later glyphs would be lost
  EXPECT_TRUE(f->GetGlyph(u'A')->Valid);

  EXPECT_TRUE(cache.ReclaimAtlasIfFull());
  EXPECT_FALSE(cache.Atlas->Full);
  EXPECT_EQ(cache.Atlas->Height, 256);
  // The stored glyphs must go with the atlas contents, as their rectangles refer to the old
  // layout; the next GetGlyph places "A" afresh.
  EXPECT_EQ(f->GlyphCount(), 0);
  EXPECT_TRUE(f->GetGlyph(u'A')->InAtlas);
  EXPECT_FALSE(cache.ReclaimAtlasIfFull());
}

}  // namespace
}  // namespace zp
