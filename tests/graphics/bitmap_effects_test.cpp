/*
 * These tests pin down the bitmap effects on small pictures whose right answers can be worked out
 * by hand. A picture is generated from a function of its coordinates, passed through one effect,
 * and then checked through canvas pixels and the statistics left on the bitmap. Motion detection
 * is also compared with a slow reference loop that must agree exactly. Effects here change the
 * bitmap they are given, so a test that needs the earlier state records or copies it first. Pixel
 * reads go through the canvas translation, which matters wherever a test sets one or an effect
 * moves it.
 */
#include "graphics/bitmap_effects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"

namespace zp {
namespace {

// Calls fill once per pixel, row by row from the top and left to right. A fill that carries state,
// such as the noise generator further down, gives a reproducible picture only while this order
// stays.
TOwned<TFastBitmap> FxBitmap(LongInt w, LongInt h, const std::function<TColor(LongInt, LongInt)>& fill) {
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->Allocate(w, h);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) b->Canvas->SetPixels(x, y, fill(x, y));
  return b;
}

TColor FxGrey(Byte v) {
  return RGBToColor(v, v, v);
}

TEST(BitmapEffects, AutoContrastThenReverseRestoresLightness) {
  auto b = FxBitmap(16, 8,
                    [](LongInt x, LongInt y) { return RGBToColor(Byte(60 + x * 5), Byte(80 + y * 3), 100); });
  // The lightness values must be taken before the effect overwrites b. They are stored row by row,
  // and the last loop reads them back in the same order through i.
  std::vector<Single> before;
  for (LongInt y = 0; y < 8; ++y)
    for (LongInt x = 0; x < 16; ++x) before.push_back(b->Canvas->GetHSLPixels(x, y).l);
  // Lightness is the mean of the largest and smallest channel. It runs from (100 + 60) / 2 = 80 at
  // (0, 0) to (135 + 100) / 2 = 117.5 at (15, 7), or about 0.31 to 0.46 of full scale, so the
  // range is about 0.15.
  const TContrastResults r = Effect_AutoContrast(b.get());
  EXPECT_GT(r.Range, 0);
  EXPECT_LT(r.Range, 1);
  // Stretched: some pixel now reaches full and some zero lightness.
  Single mx = 0, mn = 1;
  for (LongInt y = 0; y < 8; ++y)
    for (LongInt x = 0; x < 16; ++x) {
      mx = std::max(mx, b->Canvas->GetHSLPixels(x, y).l);
      mn = std::min(mn, b->Canvas->GetHSLPixels(x, y).l);
    }
  EXPECT_NEAR(mx, 1, 0.01);
  EXPECT_NEAR(mn, 0, 0.01);
  // The stretch can only be undone with the Min and Range that it returned. The tolerance of 0.01
  // leaves room for rounding to byte channels, where one step is about 0.004.
  Effect_ReverseAutoContrast(b.get(), r.Min, r.Range);
  size_t i = 0;
  for (LongInt y = 0; y < 8; ++y)
    for (LongInt x = 0; x < 16; ++x)
      EXPECT_NEAR(b->Canvas->GetHSLPixels(x, y).l, before[i++], 0.01) << x << "," << y;
}

// A single lightness has no spread to stretch, so the result must be the neutral pair, Min 0 and
// Range 1, instead of a division by zero. Black likewise normalizes with a factor of 0 and stays
// black when denormalized by 3.
TEST(BitmapEffects, FlatPicturesAreLeftAlone) {
  auto b = FxBitmap(5, 3, [](LongInt, LongInt) { return FxGrey(90); });
  const TContrastResults r = Effect_AutoContrast(b.get());
  EXPECT_EQ(r.Min, 0);
  EXPECT_EQ(r.Range, 1);
  EXPECT_EQ(b->Canvas->GetPixels(2, 1), FxGrey(90));
  auto black = FxBitmap(5, 3, [](LongInt, LongInt) { return TColor(0); });
  EXPECT_EQ(Effect_Normalize(black.get()), 0);
  Effect_Denormalize(black.get(), 3);
  EXPECT_EQ(black->Canvas->GetPixels(0, 0), 0u);
}

TEST(BitmapEffects, MotionDetectOfEqualPicturesIsStill) {
  auto a = FxBitmap(12, 7, [](LongInt x, LongInt y) { return RGBToColor(Byte(x * 20), Byte(y * 30), 77); });
  auto b = FxBitmap(12, 7, [](LongInt x, LongInt y) { return RGBToColor(Byte(x * 20), Byte(y * 30), 77); });
  // A stale value is planted here so that the later check for 0 proves that the effect writes the
  // maximum even when nothing moved.
  a->MaxLuminence = 5;
  Effect_MotionDetect(a.get(), b.get());
  for (LongInt y = 0; y < 7; ++y)
    for (LongInt x = 0; x < 12; ++x) ASSERT_EQ(a->Canvas->GetPixels(x, y) & 0xFFFFFF, 0u);
  EXPECT_EQ(a->AverageLuminence, 0);
  EXPECT_EQ(a->MaxLuminence, 0);
  // With no moving pixel there is no weight to divide by, and the centre falls back to the middle
  // of the picture.
  EXPECT_EQ(a->CenterX, 0.5f);
  EXPECT_EQ(a->CenterY, 0.5f);
}

TEST(BitmapEffects, MotionDetectFindsTheMovedBlock) {
  // A white block on black at columns 8..9 of the right half; the other picture is all black.
  auto a = FxBitmap(20, 10, [](LongInt x, LongInt y) {
    return x >= 16 && x < 18 && y >= 4 && y < 6 ? FxGrey(255) : TColor(0);
  });
  auto b = FxBitmap(20, 10, [](LongInt, LongInt) { return TColor(0); });
  Effect_MotionDetect(a.get(), b.get());
  EXPECT_NEAR(a->MaxLuminence, 1, 1e-6);
  EXPECT_NEAR(a->AverageLuminence, 4.0 / 200, 1e-6);
  // The centre is the mean pixel index divided by the picture size, with no half pixel added:
  // columns 16 and 17 average 16.5, rows 4 and 5 average 4.5.
  EXPECT_NEAR(a->CenterX, 16.5 / 20, 1e-6);
  EXPECT_NEAR(a->CenterY, 4.5 / 10, 1e-6);
  // Pixels outside the other picture read as black.
  auto small = FxBitmap(4, 4, [](LongInt, LongInt) { return TColor(0); });
  auto c = FxBitmap(8, 4, [](LongInt, LongInt) { return FxGrey(255); });
  Effect_MotionDetect(c.get(), small.get());
  EXPECT_EQ(c->Canvas->GetPixels(1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// The motion picture and its statistics as a plain per-pixel loop over the canvas: the fast, tiled
// implementation must give the same bytes and the same Single values bit for bit.
struct TMotionResult {
  // Row by row, so the pixel at (x, y) has the index y * Width + x.
  std::vector<TColor> Pixels;
  Single Max = 0, Average = 0, CenterX = 0, CenterY = 0;
  friend bool operator==(const TMotionResult&, const TMotionResult&) = default;
};

// Overwrites b with the motion picture while it only reads other. A caller that wants to run both
// implementations must therefore give each its own copy of the first picture.
TMotionResult PlainMotionDetect(TFastBitmap* b, TFastBitmap* other) {
  TFastCanvas* c = b->Canvas;
  TMotionResult r;
  Single fsx = 0, fsy = 0, fsw = 0, favg = 0;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) {
      const THSLnativefloatColor p = c->GetHSLPixels(x, y);
      const THSLnativefloatColor q = other->Canvas->GetHSLPixels(x, y);
      const double dl = std::fabs(double(p.l) - q.l);
      // Hue and saturation only strengthen a difference in lightness. With dl 0.5, a saturation
      // difference of 1 and a hue difference of 0.5, v is 0.5 + 0.25 = 0.75; with equal lightness
      // it is 0 whatever the colours are.
      Single v = Single(dl + dl * std::fabs(double(p.s) - q.s) * std::fabs(double(p.h) - q.h));
      THSLnativefloatColor grey;
      grey.l = v;
      c->SetHSLPixels(x, y, grey);
      // The maximum and the grey pixel are taken before the threshold below. A picture with only
      // faint differences therefore has a maximum above 0, but an average of 0 and a centre of
      // 0.5.
      if (v > r.Max) r.Max = v;
      if (v < 0.15f) v = 0;
      // Each sum is rounded back to Single after every pixel, in row order. Summing in double, or
      // in another order, would change the low bits and break the exact comparison with the fast
      // version.
      fsx = Single(double(fsx) + double(x) * v);
      fsy = Single(double(fsy) + double(y) * v);
      fsw = Single(double(fsw) + v);
      favg = Single(double(favg) + v);
    }
  const double area = double(b->Width) * double(b->Height);
  r.Average = area > 0 ? Single(favg / area) : favg;
  // The centre is the mean position weighted by v, scaled to 0..1 by the picture size.
  r.CenterX = fsw == 0 ? 0.5f : Single(double(fsx) / fsw / b->Width);
  r.CenterY = fsw == 0 ? 0.5f : Single(double(fsy) / fsw / b->Height);
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) r.Pixels.push_back(b->Canvas->GetPixels(x, y));
  return r;
}

TMotionResult FastMotionDetect(TFastBitmap* b, TFastBitmap* other) {
  Effect_MotionDetect(b, other);
  // The braces fill the fields in declaration order. The four statistics share one type, so
  // reordering them in the struct would swap values here without a compile error.
  TMotionResult r{{}, b->MaxLuminence, b->AverageLuminence, b->CenterX, b->CenterY};
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) r.Pixels.push_back(b->Canvas->GetPixels(x, y));
  return r;
}

TEST(BitmapEffects, MotionDetectMatchesThePlainLoopBitForBit) {
  // Noisy frames, some large enough to be split into tiles, with runs of equal pixels, alpha, a smaller
  // other picture and translated canvases (reads outside either picture count as black).
  struct TCase {
    const char* Name;
    LongInt W, H, OtherW, OtherH;
    bool Alpha;
    TIntPoint Shift, OtherShift;
  } cases[] = {
      {"noise", 300, 270, 300, 270, false, {}, {}},
      {"alpha", 257, 131, 257, 131, true, {}, {}},
      {"smaller other", 300, 200, 170, 90, false, {}, {}},
      {"translated", 300, 240, 260, 140, false, {7, -3}, {-5, 11}},
  };
  for (const TCase& t : cases) {
    // The seed restarts for each case, so a case gives the same pictures whatever runs before it.
    // Within a case it runs on from a1 into other, which makes their noise differ.
    LongWord seed = 12345;
    auto noise = [&seed](LongInt x, LongInt y) {
      seed = seed * 1664525u + 1013904223u;
      // Every fourth block of 8 columns is the same in both pictures (still background).
      if ((x / 8) % 4 == 0) return RGBToColor(Byte(x * 3), Byte(y * 5), Byte(x + y));
      return TColor(seed >> 4);
    };
    auto a1 = FxBitmap(t.W, t.H, noise);
    auto other = FxBitmap(t.OtherW, t.OtherH, noise);
    a1->HasAlpha = t.Alpha;
    // The copy has to be made before the plain loop turns a1 into its own motion picture. The
    // other picture can be shared, as the plain loop does not write to it.
    auto a2 = TOwned<TFastBitmap>(TFastBitmap::CopyCreate(a1.get()));
    a2->HasAlpha = t.Alpha;
    a1->Canvas->Translation = a2->Canvas->Translation = t.Shift;
    other->Canvas->Translation = t.OtherShift;
    const TMotionResult plain = PlainMotionDetect(a1.get(), other.get());
    const TMotionResult fast = FastMotionDetect(a2.get(), other.get());
    EXPECT_EQ(fast.Max, plain.Max) << t.Name;
    EXPECT_EQ(fast.Average, plain.Average) << t.Name;
    EXPECT_EQ(fast.CenterX, plain.CenterX) << t.Name;
    EXPECT_EQ(fast.CenterY, plain.CenterY) << t.Name;
    EXPECT_TRUE(fast.Pixels == plain.Pixels) << t.Name;
    // A maximum above the threshold means that at least one pixel carries weight, so the centres
    // compared above are computed and not the 0.5 fallback.
    EXPECT_GT(plain.Max, 0.15f) << t.Name << ": the fixture must move";
  }
}

TEST(BitmapEffects, MotionDetectMatchesThePlainLoopOnTiesGreysAndExtremes) {
  // Every pair of colours made of the channel levels below, one colour per column in one picture and
  // per row in the other: greys (black and white among them), channels tied at the maximum or the
  // minimum in every order, and hues on both sides of the wrap at red. Large enough to be tiled.
  const Byte levels[] = {0, 1, 2, 127, 128, 254, 255};
  // Seven levels in three channels give 343 colours, so the pictures are 343 by 343 and cover
  // 117,649 pairs.
  std::vector<TColor> colours;
  for (Byte r : levels)
    for (Byte g : levels)
      for (Byte b : levels) colours.push_back(RGBToColor(r, g, b));
  const LongInt n = LongInt(colours.size());
  auto across = [&](LongInt x, LongInt) { return colours[size_t(x)]; };
  auto a1 = FxBitmap(n, n, across);
  auto a2 = FxBitmap(n, n, across);
  auto other = FxBitmap(n, n, [&](LongInt, LongInt y) { return colours[size_t(y)]; });
  const TMotionResult plain = PlainMotionDetect(a1.get(), other.get());
  const TMotionResult fast = FastMotionDetect(a2.get(), other.get());
  EXPECT_EQ(fast.Max, plain.Max);
  EXPECT_EQ(fast.Average, plain.Average);
  EXPECT_EQ(fast.CenterX, plain.CenterX);
  EXPECT_EQ(fast.CenterY, plain.CenterY);
  // The column picks the colour of the first picture and the row that of the other: index 344 is
  // column 1, row 1, so (0, 0, 1) against itself. The assertion stops at the first mismatch
  // instead of reporting thousands.
  for (size_t i = 0; i < plain.Pixels.size(); ++i)
    ASSERT_EQ(fast.Pixels[i], plain.Pixels[i])
        << colours[i % size_t(n)] << " against " << colours[i / size_t(n)];
}

TEST(BitmapEffects, DifferenceStatistics) {
  auto a = FxBitmap(10, 10, [](LongInt x, LongInt) { return x < 5 ? FxGrey(255) : TColor(0); });
  auto b = FxBitmap(10, 10, [](LongInt, LongInt) { return TColor(0); });
  Effect_Difference(a.get(), b.get(), false, true);
  EXPECT_NEAR(a->AverageLuminence, 0.5, 1e-6);
  EXPECT_NEAR(a->MaxLuminence, 1, 1e-6);
  // Only columns 0 to 4 differ, and their mean is 2; all ten rows take part, with a mean of 4.5.
  EXPECT_NEAR(a->CenterX, 2.0 / 10, 1e-6);
  EXPECT_NEAR(a->CenterY, 4.5 / 10, 1e-6);
  auto c = FxBitmap(10, 10, [](LongInt x, LongInt) { return x < 5 ? FxGrey(255) : TColor(0); });
  Effect_Difference(c.get(), b.get(), true, false);
  EXPECT_NEAR(c->AverageLuminence, 0.25, 1e-6);
}

TEST(BitmapEffects, LBloomTreatsEveryPixelOfANonSquarePicture) {
  // One dim pixel near the far corner of a wide picture lights its whole neighbourhood.
  auto b = FxBitmap(9, 3, [](LongInt x, LongInt y) { return x == 8 && y == 2 ? FxGrey(40) : TColor(0); });
  Effect_LBloom(b.get());
  for (LongInt y = 0; y < 3; ++y)
    for (LongInt x = 0; x < 9; ++x) {
      // The neighbourhood of (8, 2) is cut off by the picture's corner, leaving columns 7 and 8 of
      // rows 1 and 2. The dim value arrives there undiminished and must not spread a second step.
      const bool near = x >= 7 && y >= 1;
      EXPECT_EQ(b->Canvas->GetPixels(x, y) & 0xFFFFFF, near ? (FxGrey(40) & 0xFFFFFFu) : 0u) << x << "," << y;
    }
}

TEST(BitmapEffects, PerPixelTable) {
  // Pink has lightness (255 + 128) / 2 = 191.5, about 0.75 of full scale, and full saturation. The
  // limits in the table lie on either side of these: 0.5 and 0.9 for lightness, 0.3 and 2 for
  // saturation.
  const TColor pink = RGBToColor(255, 128, 128);
  struct Case {
    const char* name;
    std::function<void(TFastBitmap*)> fx;
    TColor expect;
  } cases[] = {
      {"black and white", [](TFastBitmap* b) { Effect_BlackAndWhite(b); }, FxGrey(191)},
      {"saturation floor above", [](TFastBitmap* b) { Effect_SaturationFloor(b, 2); }, FxGrey(191)},
      {"saturation floor below", [](TFastBitmap* b) { Effect_SaturationFloor(b, 0.3f); }, pink},
      {"luminance floor", [](TFastBitmap* b) { Effect_LuminanceFloor(b, 0.9f); }, TColor(0)},
      {"gate below", [](TFastBitmap* b) { Effect_LGate(b, 0.9f); }, TColor(0)},
      {"gate above", [](TFastBitmap* b) { Effect_LGate(b, 0.5f); }, pink},
      {"invert", [](TFastBitmap* b) { Effect_Invert(b, -1, -1, -1, -1); }, RGBToColor(0, 127, 127)},
  };
  for (const Case& c : cases) {
    auto b = FxBitmap(3, 2, [&](LongInt, LongInt) { return pink; });
    b->HasAlpha = true;
    // Only this pixel gets a distinctive alpha. Colour is checked at (2, 1) and alpha here.
    b->Canvas->SetPixels(0, 0, TColor(LongWord(pink) | 0x80000000u));
    c.fx(b.get());
    EXPECT_EQ(b->Canvas->GetPixels(2, 1) & 0xFFFFFF, c.expect) << c.name;
    // The exemption goes by the case's name, so renaming one of these two cases brings the alpha
    // check back for it.
    if (std::string(c.name) != "gate below" && std::string(c.name) != "luminance floor") {
      EXPECT_EQ(FourthByte(b->Canvas->GetPixels(0, 0)), 0x80) << c.name << ": alpha kept";
    }
  }
}

TEST(BitmapEffects, MaskDetailMarksEdges) {
  // One white pixel on black. Pixels above and left of the current one are already replaced, so
  // (1, 1) sees only the white pixel differ: 0.25 -> 64, inverted 191; a flat corner inverts to white.
  auto b = FxBitmap(5, 5, [](LongInt x, LongInt y) { return x == 2 && y == 2 ? FxGrey(255) : TColor(0); });
  Effect_MaskDetail(b.get());
  EXPECT_EQ(b->Canvas->GetPixels(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(b->Canvas->GetPixels(1, 1) & 0xFFFFFF, FxGrey(191) & 0xFFFFFFu);
}

TEST(BitmapEffects, ResizeCanvasTranslationRules) {
  auto b = FxBitmap(4, 4, [](LongInt x, LongInt y) { return RGBToColor(Byte(x), Byte(y), 9); });
  b->Canvas->Translation = TIntPoint{2, 1};
  // The overload with a fill colour resets the translation and places the old picture at (1, 1):
  // old pixel (3, 2) is found at (4, 3).
  ResizeCanvas(b.get(), 6, 5, 1, 1, RGBToColor(1, 2, 3));
  EXPECT_EQ(b->Canvas->Translation.x, 0);
  EXPECT_EQ(b->Canvas->Translation.y, 0);
  EXPECT_EQ(b->Width, 6);
  EXPECT_EQ(b->Canvas->GetPixels(0, 0), RGBToColor(1, 2, 3));
  EXPECT_EQ(b->Canvas->GetPixels(1 + 3, 1 + 2), RGBToColor(3, 2, 9));

  auto fill = FxBitmap(3, 3, [](LongInt, LongInt) { return RGBToColor(50, 60, 70); });
  auto c = FxBitmap(2, 2, [](LongInt, LongInt) { return FxGrey(200); });
  c->Canvas->Translation = TIntPoint{1, 2};
  // The overload with a fill bitmap keeps the translation and adds the offset to it: (1, 2) + (3,
  // 3) = (4, 5).
  ResizeCanvas(c.get(), 5, 5, 3, 3, fill.get());
  EXPECT_EQ(c->Canvas->Translation.x, 4);
  EXPECT_EQ(c->Canvas->Translation.y, 5);
  // Without this the reads below would be shifted by that translation and miss the corners they
  // mean to check.
  c->Canvas->ClearTranslation();
  EXPECT_EQ(c->Canvas->GetPixels(0, 0), RGBToColor(50, 60, 70));
  EXPECT_EQ(c->Canvas->GetPixels(4, 0), 0u) << "beyond the fill bitmap reads 0";
  EXPECT_EQ(c->Canvas->GetPixels(3, 3), FxGrey(200));
}

TEST(BitmapEffects, ResizeImageSizesAndRefusals) {
  auto b = FxBitmap(640, 480, [](LongInt x, LongInt) { return x < 320 ? FxGrey(255) : TColor(0); });
  // A height of 0 asks for the one that keeps the proportions: 100 * 480 / 640 = 75.
  ResizeImage(b.get(), 100, 0, rsNearest, false);
  EXPECT_EQ(b->Width, 100);
  EXPECT_EQ(b->Height, 75);
  EXPECT_EQ(b->Canvas->GetPixels(10, 10), FxGrey(255));
  EXPECT_EQ(b->Canvas->GetPixels(90, 10), 0u);

  auto same = FxBitmap(3, 3, [](LongInt x, LongInt y) { return RGBAToColor(Byte(x), Byte(y), 1, 0); });
  same->Canvas->Translation = TIntPoint{1, 1};
  ResizeImage(same.get(), 3, 3, rsTrunc, false);
  EXPECT_EQ(same->Canvas->Translation.x, 1) << "same size: nothing happens";

  auto c = FxBitmap(8, 8, [](LongInt, LongInt) { return FxGrey(10); });
  // With both sides 0 there is nothing to derive a size from.
  EXPECT_THROW(ResizeImage(c.get(), 0, 0, rsNearest, false), ECritical);
  EXPECT_THROW(ResizeImage(c.get(), 4, -1, rsNearest, false), ECritical);
  EXPECT_EQ(c->Width, 8) << "a refused size changes nothing";
  TOwned<TFastBitmap> empty(zp::New<TFastBitmap>());
  EXPECT_THROW(ResizeImage(empty.get(), 4, 4, rsNearest, false), ECritical);
}

TEST(BitmapEffects, ResampleStyles) {
  // Columns 0 black, 1 white: sampling between them blends.
  auto b = FxBitmap(2, 1, [](LongInt x, LongInt) { return x ? FxGrey(255) : TColor(0); });
  struct Case {
    TResampleStyle style;
    Single x;
    Single red;
  } cases[] = {{rsNearest, 0.9f, 0},     {rsTrunc, 0.25f, 0.25f}, {rsTrunc, 1.5f, 1},
               {rsOffset, 0.75f, 0.75f}, {rsVUClamp, 1.0f, 0.5f}, {rsVUClamp, 9.0f, 0},
               {rsVUWrap, 2.0f, 0.5f}};
  // Red stands for all channels, since the picture is grey. rsNearest still gives column 0 at 0.9,
  // so it drops the fraction; rsTrunc at 0.25 blends a quarter of the white column in.
  for (const Case& c : cases)
    EXPECT_NEAR(ResamplePixel(b->Canvas, c.x, 0, c.style).r, c.red, 1e-5) << int(c.style) << " at " << c.x;
  EXPECT_EQ(ClampResample(5, 4, 4), 4);
  EXPECT_EQ(ClampResample(-1, 4, 4), 0);
}

TEST(BitmapEffects, PasteAutoExpandKeepsBothPictures) {
  auto b = FxBitmap(4, 4, [](LongInt, LongInt) { return FxGrey(100); });
  auto s = FxBitmap(3, 2, [](LongInt, LongInt) { return FxGrey(200); });
  s->Canvas->Translation = TIntPoint{7, 7};
  // Columns now run from -2 to 3 and rows from 0 to 6, hence 6 by 7. The old pixels keep their
  // coordinates, the pasted ones are read at negative x, and the source's own translation does not
  // move them.
  Paste_AutoExpand(b->Canvas, s.get(), -2, 5);
  EXPECT_EQ(b->Width, 6);
  EXPECT_EQ(b->Height, 7);
  for (LongInt y = 0; y < 4; ++y)
    for (LongInt x = 0; x < 4; ++x) EXPECT_EQ(b->Canvas->GetPixels(x, y), FxGrey(100)) << x << "," << y;
  for (LongInt y = 5; y < 7; ++y)
    for (LongInt x = -2; x < 1; ++x) EXPECT_EQ(b->Canvas->GetPixels(x, y), FxGrey(200)) << x << "," << y;
  // A spot that neither picture covers reads as 0.
  EXPECT_EQ(b->Canvas->GetPixels(-1, 0), 0u);
}

TEST(BitmapEffects, Differences) {
  auto black = FxBitmap(7, 3, [](LongInt, LongInt) { return TColor(0); });
  auto white = FxBitmap(7, 3, [](LongInt, LongInt) { return FxGrey(255); });
  // Black against white differs by 3 * 255 = 765 per pixel. The summary divides by 768 per pixel,
  // so even this largest difference stays just below 1.
  EXPECT_EQ(SumDifferences(black.get(), white.get()), 7 * 3 * 765);
  EXPECT_DOUBLE_EQ(SummarizeDifferences(black.get(), white.get()), 765.0 / 768.0);
  auto other = FxBitmap(7, 4, [](LongInt, LongInt) { return TColor(0); });
  try {
    SumDifferences(black.get(), other.get());
    // Reached only when no exception was thrown; the handler below also fixes the exact message.
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_STREQ(e.what(), "cannot sumDifferences when different dimensions");
  }
  TOwned<TFastBitmap> e1(zp::New<TFastBitmap>()), e2(zp::New<TFastBitmap>());
  // Two empty pictures do agree in size, but must be refused all the same.
  EXPECT_THROW(SummarizeDifferences(e1.get(), e2.get()), ECritical);
}

TEST(BitmapEffects, BudgetedResizedJpegHalvesInTurn) {
  auto b = FxBitmap(
      256, 256, [](LongInt x, LongInt y) { return RGBToColor(Byte(x * 7 ^ y * 13), Byte(y * 5), Byte(x)); });
  for (LongInt axis : {1, 2}) {
    std::vector<std::pair<LongInt, LongInt>> tries;
    TMemoryStream s;
    // A budget of 10 bytes is out of reach, so the search runs through all its sizes and reports
    // failure. The callback records each size tried, the full one first; the sides are halved
    // alternately, the width first for axis 1 and the height first for axis 2.
    const bool ok = SaveToStreamBudgetedResized_JPG(b.get(), &s, 10, axis, 0.1f,
                                                    [&](LongInt w, LongInt h) { tries.emplace_back(w, h); });
    EXPECT_FALSE(ok);
    std::vector<std::pair<LongInt, LongInt>> expect =
        axis == 1 ? std::vector<std::pair<LongInt, LongInt>>{{256, 256}, {128, 256}, {128, 128},
                                                             {64, 128},  {64, 64},   {32, 64}}
                  : std::vector<std::pair<LongInt, LongInt>>{{256, 256}, {256, 128}, {128, 128},
                                                             {128, 64},  {64, 64},   {64, 32}};
    EXPECT_EQ(tries, expect) << "axis " << axis;
  }
  // The second axis and the search below start from the same bitmap, so a resize in place would
  // give them the wrong first size.
  EXPECT_EQ(b->Width, 256) << "the original is untouched";
  TMemoryStream s;
  std::vector<std::pair<LongInt, LongInt>> tries;
  EXPECT_TRUE(SaveToStreamBudgetedResized_JPG(b.get(), &s, 1000, 1, 0.3f,
                                              [&](LongInt w, LongInt h) { tries.emplace_back(w, h); }));
  // The first size that fits ends the search: fewer pixels than the full picture, below the upper bound.
  EXPECT_GT(tries.size(), 1u);
  // The check allows more than the budget of 1000 bytes that was asked for.
  EXPECT_LT(s.GetSize(), 1300);
  EXPECT_EQ(tries.front(), std::make_pair(256, 256));
}

}  // namespace
}  // namespace zp
