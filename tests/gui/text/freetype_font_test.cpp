/*
 * Checks the font class against installed fonts: which face a family and style resolve to, the
 * metrics it reports, and the bitmaps it makes of glyphs. The first test takes its font from
 * TZDFontCache to see the registered default class at work; the others build one directly with
 * OpenFont. Expected bitmap boxes are not fixed numbers but are worked out with FreeType calls on
 * the font's own face. The limit set by ZDFontConfigUseOnly sits outside the font objects, so the
 * test that narrows it lifts it again at its end.
 */
#include "gui/text/freetype_font.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <filesystem>

#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {

// The default-class test relies on this registration, since it never sets
// TZDFontCache::DefaultFontClass itself.
void test::RegisterSuiteUnits() {
  RegisterUnit_ZDCoreTextFont();
}

namespace {

const char* const kDejaVuRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Setup opens the face, so a family that cannot be opened shows as an exception out of this
// function.
TOwned<TZDCoreTextFont> OpenFont(const UnicodeString& family, LongInt size, TZDFontStyles styles = {}) {
  TOwned<TZDCoreTextFont> f(New<TZDCoreTextFont>());
  f->Setup(nullptr, family, size, styles);
  return f;
}

TEST(CoreTextFont, IsTheDefaultFontClassOnceRegistered) {
  ASSERT_EQ(TZDFontCache::DefaultFontClass, &TZDCoreTextFont::StaticClass());
  TOwned<TZDFontCache> cache(New<TZDFontCache>());
  TZDFont* f = cache->Get(u"Arial", 13, {});
  ASSERT_NE(dynamic_cast<TZDCoreTextFont*>(f), nullptr);
  EXPECT_GT(f->Ascent, 8.0f);
  EXPECT_GT(f->Descent, 1.0f);
  EXPECT_GE(f->LineHeight, f->Ascent + f->Descent - 0.01f);
  const Single ascent = f->Ascent;
  cache->SetPixelScale(2.0f);  // metrics stay logical, the face is opened at twice the pixels
  f = cache->Get(u"Arial", 13, {});
  // 13 logical units at a scale of 2 give 26 pixels.
  EXPECT_EQ(f->PixelSize, 26);
  // The two ascents come from faces opened at 13 and 26 pixels, so they are compared with a
  // tolerance and not for equality.
  EXPECT_NEAR(f->Ascent, ascent, 0.6f);
  EXPECT_GT(f->TextWidth(u"Wide"), f->TextWidth(u"ii"));
}

TEST(CoreTextFont, FamiliesAndStyles) {
  struct TCase {
    const char16_t* Family;
    TZDFontStyles Styles;
    // "segoe ui" and the empty name are replaced by Arial, while "Segoe UI Semibold" is kept: the
    // whole name is matched, not its beginning.
    const char16_t* Requested;
    const char16_t* Face;  // the face fontconfig matched, through the aliases beside the program
    bool Bold, Italic;
  } cases[] = {
      {u"segoe ui", {}, u"Arial", u"Liberation Sans", false, false},
      {u"", {}, u"Arial", u"Liberation Sans", false, false},
      {u"Segoe UI Semibold", {}, u"Segoe UI Semibold", nullptr, false, false},
      {u"Helvetica Neue", {}, u"Helvetica Neue", u"Liberation Sans", false, false},
      {u"Tahoma", {}, u"Tahoma", u"DejaVu Sans", false, false},
      {u"Menlo", {}, u"Menlo", u"Liberation Mono", false, false},
      {u"Arial", {zfsBold}, u"Arial", u"Liberation Sans", true, false},
      {u"Arial", {zfsBold, zfsItalic, zfsUnderline}, u"Arial", u"Liberation Sans", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Family));
    auto f = OpenFont(c.Family, 14, c.Styles);
    EXPECT_EQ(f->RequestedFamily(), c.Requested);
    // A null Face leaves the matched family open; the requested name and the style are still
    // checked.
    if (c.Face) {
      EXPECT_EQ(f->FaceFamily(), c.Face);
    }
    EXPECT_EQ(f->FaceIsBold(), c.Bold);
    EXPECT_EQ(f->FaceIsItalic(), c.Italic);
  }
}

TEST(CoreTextFont, BoldOfARegularOnlyFamilyKeepsRegular) {
  // The limit has to be set before OpenFont, because the face is chosen during Setup.
  ZDFontConfigUseOnly({kDejaVuRegular});
  auto f = OpenFont(u"DejaVu Sans", 14, {zfsBold});
  EXPECT_EQ(f->FaceFile(), kDejaVuRegular);
  // This reports the style of the face that was opened, not the style asked for.
  EXPECT_FALSE(f->FaceIsBold());
  // Nothing to open at all: the font cannot be made.
  ZDFontConfigUseOnly({(std::filesystem::path(test::TestRoot()) / "none.ttf").string()});
  EXPECT_EQ(test::MessageOf([] { OpenFont(u"Arial", 14); }), u"Exception: Unable to create Core Text font");
  // An empty list lifts the limit; the tests after this one open Arial and need the installed
  // fonts back.
  ZDFontConfigUseOnly({});
}

TEST(CoreTextFont, RasterisesCodePoints) {
  auto f = OpenFont(u"Arial", 20);
  struct TCase {
    LongWord Cp;
    bool Ok;
    bool Drawn;  // a bitmap, not only an advance
  } cases[] = {
      {u'A', true, true},     {u' ', true, false},    {0x1F600, true, true},  // emoji from a fallback font
      {0xE000, false, false},                                                 // no font draws private use
      {0xD800, false, false}, {0xDFFF, false, false}, {0x110000, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cp);
    TZDGlyphBitmap bmp;
    bmp.Width = 99;  // emptied by every call
    EXPECT_EQ(f->RasterizeCodepoint(c.Cp, bmp), c.Ok);
    EXPECT_EQ(bmp.Width > 0 && bmp.Height > 0, c.Drawn);
    // One byte per pixel without row padding; for an empty bitmap this reads 0 == 0 * 0.
    EXPECT_EQ(bmp.Pixels.size(), size_t(bmp.Width) * size_t(bmp.Height));
    if (c.Ok) {
      EXPECT_GT(bmp.Advance, 0.0f);
    }
  }
  TZDGlyphBitmap a, w;
  f->RasterizeGlyph(u'i', a);
  f->RasterizeGlyph(u'W', w);
  EXPECT_GT(w.Advance, a.Advance);
}

TEST(CoreTextFont, BitmapGeometryFollowsTheOutlineBox) {
  auto f = OpenFont(u"Arial", 24);
  FT_Face face = static_cast<FT_Face>(f->Face());
  for (const char16_t ch : {u'A', u'g', u'.', u'j'}) {
    SCOPED_TRACE(char(ch));
    TZDGlyphBitmap bmp;
    ASSERT_TRUE(f->RasterizeGlyph(ch, bmp));
    // Hinting is off because it can move outline points and so change the box compared below.
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_HINTING), 0);
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // FreeType gives the box in 64ths of a pixel, so 96 means 1.5.
    const double x = double(box.xMin) / 64, y = double(box.yMin) / 64, x1 = double(box.xMax) / 64,
                 y1 = double(box.yMax) / 64;
    // One pixel of margin goes round the box rounded outwards. With xMin 70 and xMax 1000 (1.09
    // and 15.63), Left is 1 - 1 = 0 and Width is 16 + 1 - 0 = 17.
    EXPECT_EQ(bmp.Left, LongInt(std::floor(x)) - 1);
    EXPECT_EQ(bmp.Top, LongInt(std::ceil(y1)) + 1);
    EXPECT_EQ(bmp.Width, LongInt(std::ceil(x1)) + 1 - bmp.Left);
    // Top counts upwards from the baseline. With yMax 1100 and yMin -300 (17.19 and -4.69), Top is
    // 19, the lower edge is -6 and Height is 25.
    EXPECT_EQ(bmp.Height, bmp.Top - (LongInt(std::floor(y)) - 1));
    // The margin rows stay empty and the glyph has solid coverage somewhere.
    Byte top = 0, bottom = 0, most = 0;
    for (LongInt i = 0; i < bmp.Width; ++i) {
      top = std::max(top, bmp.Pixels[size_t(i)]);
      bottom = std::max(bottom, bmp.Pixels[size_t((bmp.Height - 1) * bmp.Width + i)]);
    }
    for (Byte b : bmp.Pixels) most = std::max(most, b);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 0);
    EXPECT_GT(most, 200);
  }
  // The bar of "T" is drawn in its upper rows: rows run top to bottom.
  TZDGlyphBitmap t;
  f->RasterizeGlyph(u'T', t);
  LongInt bestRow = 0, bestInk = -1;
  for (LongInt r = 0; r < t.Height; ++r) {
    LongInt ink = 0;
    for (LongInt i = 0; i < t.Width; ++i) ink += t.Pixels[size_t(r * t.Width + i)] > 128;
    // The strict comparison keeps the uppermost of equally inked rows, and the start value of -1
    // lets row 0 count even without ink.
    if (ink > bestInk) {
      bestInk = ink;
      bestRow = r;
    }
  }
  // With rows stored bottom to top, the bar would land in the last third instead.
  EXPECT_LT(bestRow, t.Height / 3);
}

}  // namespace
}  // namespace zp
