/*
 * Checks the pixel routines on bitmaps a few pixels wide, with expected values worked out by hand.
 * Colours are words with red in the low byte, while a TFastBitmap row in memory runs alpha, blue,
 * green, red, so several tests pin down one order against the other. Bitmaps come from
 * test::MakeBitmap, pass through one routine and are read back through Canvas or GetScanline.
 * Failures are checked through test::MessageOf, which yields the error's text. The last test
 * writes files to a temporary directory and reads them back.
 */
#include "graphics/image_routines.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/fast_bitmap.h"
#include "graphics/png_object.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

// The first byte in memory becomes the low byte of the colour, so {1, 2, 3} reads as 0x030201.
// Writing drops the top byte 0xAA and fills three bytes. RBSwap exchanges the lowest and third
// bytes and leaves the other two, the top one included. Alpha collapses to 0 or 1, and 254 already
// counts as 0.
TEST(ImageRoutines, PointerConversions) {
  const Byte rgb[3] = {1, 2, 3};
  EXPECT_EQ(GetColorFromPointer(rgb), 0x030201u);
  Byte out[3] = {};
  SetColorToPointer(out, TColor(0xAA030201));
  EXPECT_EQ(std::memcmp(out, rgb, 3), 0);
  EXPECT_EQ(RBSwap(TColor(0x11223344)), 0x11443322u);
  EXPECT_EQ(GiantColorToColor(ColorToGiantColor(TColor(0x7F8081))), 0x7F8081u);
  const Byte a255 = 255, a254 = 254;
  EXPECT_EQ(GetAlphaFromPointer(&a255), 1);
  EXPECT_EQ(GetAlphaFromPointer(&a254), 0);
}

TEST(ImageRoutines, PointerToColorTable) {
  const Byte bits[2] = {0b00000101, 0};  // 16 pixels wide, 1 row: x = 0 and 2 set
  const Byte bgr[6] = {10, 20, 30, 40, 50, 60};
  const Byte bgra[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  // Without data the result is a gradient computed from the position. One-bit data is read from
  // the lowest bit up, set bits giving white. The 24- and 32-bit data hold blue first: the second
  // pixel 40, 50, 60 becomes 0x28323C, with blue in the high byte.
  struct Case {
    LongInt x, y, w, h;
    const Byte* data;
    LongInt bpp;
    LongWord expect;
  } cases[] = {
      {4, 2, 4, 2, nullptr, 24, 0xFF00FF},  // the gradient's far corner
      {0, 0, 4, 2, nullptr, 24, 0},        {0, 0, 16, 1, bits, 1, 0xFFFFFF}, {1, 0, 16, 1, bits, 1, 0},
      {2, 0, 16, 1, bits, 1, 0xFFFFFF},    {1, 0, 2, 1, bgr, 24, 0x28323C},  {1, 0, 2, 1, bgra, 32, 0x28323C},
  };
  for (const Case& c : cases) EXPECT_EQ(PointerToColor(c.x, c.y, c.w, c.h, c.data, c.bpp), c.expect) << c.bpp;
  EXPECT_EQ(test::MessageOf([&] { PointerToColor(0, 0, 1, 1, bgr, 12); }),
            u"Exception: unimplemented bits depth - 12");
}

TEST(ImageRoutines, CropPastTheEdgesIsZeroFilled) {
  auto b = test::MakeBitmap(3, 3, [](LongInt x, LongInt y) { return TColor(LongWord(0x10 + x + 3 * y)); });
  // Both corners are inclusive, so 1 to 4 gives a width of 4 - 1 + 1 = 4. Result (0, 0) is source
  // (1, 1), 0x10 + 1 + 3 = 0x14. Source values start at 0x10, so a 0 can come from nothing but the
  // fill.
  TOwned<TFastBitmap> c(NewCrop(b.get(), 1, 1, 4, 4));
  ASSERT_EQ(c->Width, 4);
  ASSERT_EQ(c->Height, 4);
  EXPECT_EQ(c->Canvas->GetPixels(0, 0), 0x14u);
  EXPECT_EQ(c->Canvas->GetPixels(1, 1), 0x18u);
  EXPECT_EQ(c->Canvas->GetPixels(2, 0), 0u);
  EXPECT_EQ(c->Canvas->GetPixels(3, 3), 0u);
  TOwned<TFastBitmap> d(NewCrop(b.get(), -1, -1, 0, 0));  // before the top-left corner
  EXPECT_EQ(d->Canvas->GetPixels(0, 0), 0u);
  EXPECT_EQ(d->Canvas->GetPixels(1, 1), 0x10u);
  // Right edge 1 with left edge 2 gives a width of 0, which is refused. The nine characters
  // compared are just the class name.
  EXPECT_EQ(test::MessageOf([&] { NewCrop(b.get(), 2, 0, 1, 0); }).substr(0, 9), u"ECritical");
}

TEST(ImageRoutines, RemoveColorTotalWhiteTable) {
  // Memory bytes (alpha, blue, green, red) -> expected bytes, tolerance 0, 0.6 .. 1.0.
  struct Case {
    Byte in[4];
    Byte out[4];
  } cases[] = {
      {{255, 255, 255, 9}, {255, 255, 255, 0}},  // grey in bytes 0-2 at 255: white mask
      {{200, 200, 200, 1}, {255, 255, 255, 0}},
      {{128, 128, 128, 0}, {0, 0, 0, 0}},  // below round(0.6 x 255) = 153
      {{152, 152, 152, 0}, {0, 0, 0, 0}},
      {{153, 153, 153, 0}, {255, 255, 255, 0}},
      {{255, 254, 255, 0}, {0, 0, 0, 0}},  // not grey within tolerance 0
  };
  for (const Case& c : cases) {
    TOwned<TFastBitmap> b(New<TFastBitmap>());
    b->Allocate(1, 1);
    // The raw bytes are copied into the row, past the canvas, so the table controls the memory
    // order itself. Red, the fourth byte, takes no part in the grey test and comes out as 0.
    std::memcpy(b->GetScanline(0), c.in, 4);
    RemoveColorTotalWhite(b.get(), 0, 0.6f, 1.0f);
    EXPECT_EQ(std::memcmp(b->GetScanline(0), c.out, 4), 0) << int(c.in[1]);
  }
}

TEST(ImageRoutines, InvertKeepsAlphaAndClips) {
  auto b = test::MakeBitmap(
      2, 2, [](LongInt, LongInt) { return RGBAToColor(10, 20, 30, 77); }, true);
  // The rectangle is left, top, right, bottom, inclusive. Right edge 5 is cut to the last column,
  // so pixel (1, 0) alone changes, each colour channel becoming 255 minus itself.
  Invert(b.get(), 1, 0, 5, 0);
  EXPECT_EQ(b->Canvas->GetPixels(1, 0), RGBAToColor(245, 235, 225, 77));
  EXPECT_EQ(b->Canvas->GetPixels(0, 0), RGBAToColor(10, 20, 30, 77));
  EXPECT_EQ(b->Canvas->GetPixels(1, 1), RGBAToColor(10, 20, 30, 77));
}

TEST(ImageRoutines, MinimumAndMatrix) {
  auto a = test::MakeBitmap(
      2, 1, [](LongInt x, LongInt) { return x ? RGBToColor(200, 0, 0) : RGBToColor(10, 10, 10); });
  auto b = test::MakeBitmap(2, 1, [](LongInt, LongInt) { return RGBToColor(0, 50, 0); });
  // One whole source pixel is chosen at each position. A minimum per channel would give (0, 10, 0)
  // and (0, 0, 0) here instead.
  TOwned<TFastBitmap> m(Minimum({a.get(), b.get()}));
  EXPECT_EQ(m->Canvas->GetPixels(0, 0), RGBToColor(10, 10, 10));
  EXPECT_EQ(m->Canvas->GetPixels(1, 0), RGBToColor(0, 50, 0));

  TGiantColorMatrix mx;
  mx.Init(2, 2);
  EXPECT_EQ(mx.GetPixels(-1, 0), TGiantColor(0, 0, 0, 1));
  mx.SetPixels(2, 0, TGiantColor(1, 1, 1, 1));  // outside: ignored
  EXPECT_EQ(mx.GetPixels(1, 0), TGiantColor(0, 0, 0, 0));
  // Coordinates round to the nearest cell: (0.6, 0.4) and (1.4, 0) both land on (1, 0). The
  // colours add up, 0.5 + 0.5 = 1, which RetrieveBitmap turns into 255.
  mx.AddPoint(0.6f, 0.4f, TGiantColor(0.5f, 0, 0, 0));
  mx.AddPoint(1.4f, 0, TGiantColor(0.5f, 0, 0, 0));
  EXPECT_EQ(mx.GetPixels(1, 0), TGiantColor(1, 0, 0, 0));
  TOwned<TFastBitmap> r(New<TFastBitmap>());
  mx.RetrieveBitmap(r.get());
  EXPECT_EQ(r->Canvas->GetPixels(1, 0), RGBToColor(255, 0, 0));
}

TEST(ImageRoutines, PngToRawAndJpegDimensions) {
  const auto dir = test::MakeTempDir("raw");
  auto b = test::MakeBitmap(2, 1, [](LongInt x, LongInt) { return TColor(x ? 0x0A0B0C : 0x010203); });
  b->SaveToFile(test::PathText(dir / "a.png"));
  PNGToRaw(test::PathText(dir / "a.png"), test::PathText(dir / "a.raw"));
  // Each pixel is written as red, green, blue and a zero. The explicit length 8 is needed because
  // the string would otherwise end at the first zero byte.
  EXPECT_EQ(test::ReadFileBytes(dir / "a.raw"), std::string("\x03\x02\x01\x00\x0C\x0B\x0A\x00", 8));
  EXPECT_NE(
      test::MessageOf([&] { PNGToRaw(test::PathText(dir / "none.png"), test::PathText(dir / "b.raw")); }),
      u"<no exception>");

  auto j = test::MakeBitmap(7, 5, [](LongInt, LongInt) { return TColor(0x404040); });
  j->SaveToFile(test::PathText(dir / "a.JPG"));
  std::filesystem::copy_file(dir / "a.JPG", dir / "a.jpeg");
  LongInt w = -1, h = -1;
  EXPECT_TRUE(GetImageFileDimensions(test::PathText(dir / "a.JPG"), w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  w = h = -1;
  // The bytes are the same as in a.JPG, so the extension alone causes the refusal, and the outputs
  // keep their -1.
  EXPECT_FALSE(GetImageFileDimensions(test::PathText(dir / "a.jpeg"), w, h));
  EXPECT_EQ(w, -1);
}

}  // namespace
}  // namespace zp
