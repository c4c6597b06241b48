// The image routines that take the bitmap, JPEG, PNG and picture classes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/fast_bitmap.h"
#include "graphics/image_routines.h"
#include "graphics/lcl_picture.h"
#include "graphics/png_object.h"
#include "support/test_env.h"

namespace zp {
namespace bitmap_routines_test {

using TPixelBytes = std::array<Byte, 4>;

// A w x h 32-bit bitmap holding these memory bytes, row after row.
TOwned<TBitmap> BitmapOfBytes(LongInt w, LongInt h, const std::vector<TPixelBytes>& bytes) {
  // The pixel format is set before the size and the copy uses four bytes per pixel. The vector
  // must hold at least w * h entries, as its length is not checked.
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  for (LongInt i = 0; i < w * h; ++i)
    std::memcpy(b->ScanLine(i / w) + (i % w) * 4, bytes[size_t(i)].data(), 4);
  return b;
}

TPixelBytes BytesAt(TBitmap* b, LongInt x, LongInt y) {
  TPixelBytes p{};
  // On a 24-bit bitmap only three bytes are copied, and the fourth stays 0 from the
  // initialisation.
  std::memcpy(p.data(), b->ScanLine(y) + x * b->BytesPerPixel(), size_t(b->BytesPerPixel()));
  return p;
}

std::vector<TPixelBytes> AllBytes(TBitmap* b) {
  std::vector<TPixelBytes> out;
  for (LongInt y = 0; y < b->GetHeight(); ++y)
    for (LongInt x = 0; x < b->GetWidth(); ++x) out.push_back(BytesAt(b, x, y));
  return out;
}

// One pixel in, one pixel out, per effect (memory bytes 0..3).
struct TEffectCase {
  const char* what;
  // A plain function pointer is enough because the table's lambdas capture nothing; they also fix
  // the extra arguments, so effects with different parameters share one signature.
  void (*effect)(TBitmap*);
  TPixelBytes in, out;
};

TEST(BitmapRoutines, PerPixelEffectsTable) {
  // The fourth byte tells the effects apart: NegativeImage keeps it, Darken and Invert process it,
  // and the masks write 0. In the near-grey rows, 242, 243, 242 fails because byte 1 is above 242,
  // and 216, 217, 218 fails because its bytes spread by 2 with tolerance 1. In the two-level rows,
  // 30, 31, 30 turns white because its negative has byte 1 = 224, within 217..242, while grey 10
  // gives 245 and stays black.
  const TEffectCase cases[] = {
      {"RemoveColor keeps a grey", [](TBitmap* b) { RemoveColor(b); }, {10, 10, 10, 77}, {10, 10, 10, 77}},
      {"RemoveColor clears a colour", [](TBitmap* b) { RemoveColor(b); }, {10, 11, 10, 77}, {0, 0, 0, 0}},
      {"RemoveColor clears a colour", [](TBitmap* b) { RemoveColor(b); }, {255, 255, 254, 1}, {0, 0, 0, 0}},
      {"NegativeImage", [](TBitmap* b) { NegativeImage(b); }, {0, 100, 255, 77}, {255, 155, 0, 77}},
      // round(byte x 0.5) with ties to the even neighbour, the fourth byte included.
      {"Darken", [](TBitmap* b) { Darken(b, 0, 0, 0, 0, 0.5f); }, {201, 3, 5, 255}, {100, 2, 2, 128}},
      {"Darken by 1", [](TBitmap* b) { Darken(b, 0, 0, 0, 0, 1); }, {201, 3, 5, 255}, {201, 3, 5, 255}},
      {"Invert", [](TBitmap* b) { Invert(b, 0, 0, 0, 0); }, {1, 2, 3, 4}, {254, 253, 252, 251}},
      // Tolerance 0, brightness (byte 1) from round(0.6 x 255) = 153 to 255.
      {"white mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 0, 0.6f, 1); },
       {255, 255, 255, 9},
       {255, 255, 255, 0}},
      {"white mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 0, 0.6f, 1); },
       {153, 153, 153, 9},
       {255, 255, 255, 0}},
      {"white mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 0, 0.6f, 1); },
       {152, 152, 152, 9},
       {0, 0, 0, 0}},
      {"white mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 0, 0.6f, 1); },
       {128, 128, 128, 9},
       {0, 0, 0, 0}},
      {"white mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 0, 0.6f, 1); },
       {200, 201, 200, 9},
       {0, 0, 0, 0}},
      // Tolerance 1, brightness from round(216.75) = 217 to round(242.25) = 242.
      {"near-grey mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 1, 0.85f, 0.95f); },
       {217, 218, 217, 9},
       {255, 255, 255, 0}},
      {"near-grey mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 1, 0.85f, 0.95f); },
       {242, 243, 242, 9},
       {0, 0, 0, 0}},
      {"near-grey mask",
       [](TBitmap* b) { RemoveColorTotalWhite(b, 1, 0.85f, 0.95f); },
       {216, 217, 218, 9},
       {0, 0, 0, 0}},
      // White: exact greys from 60 % up, and near greys whose negative lies in 217..242.
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {255, 255, 255, 50}, {255, 255, 255, 0}},
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {30, 30, 30, 50}, {255, 255, 255, 0}},
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {30, 31, 30, 50}, {255, 255, 255, 0}},
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {128, 128, 128, 50}, {0, 0, 0, 0}},
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {10, 10, 10, 50}, {0, 0, 0, 0}},
      {"two-level", [](TBitmap* b) { TotalWhiteAndTotalBlack(b); }, {200, 0, 0, 50}, {0, 0, 0, 0}},
  };
  for (const TEffectCase& c : cases) {
    // On a 1 x 1 bitmap the rectangle 0, 0, 0, 0 covers the whole picture, since right and bottom
    // are inclusive.
    TOwned<TBitmap> b(BitmapOfBytes(1, 1, {c.in}));
    c.effect(b.get());
    EXPECT_EQ(BytesAt(b.get(), 0, 0), c.out) << c.what << " of " << int(c.in[0]) << "," << int(c.in[1]) << ","
                                             << int(c.in[2]) << "," << int(c.in[3]);
    // An effect has to release each canvas lock it takes, or the count would stay above zero.
    EXPECT_EQ(b->Canvas()->LockCount(), 0) << c.what;
  }
}

TEST(BitmapRoutines, EffectsWorkOnThirtyTwoBitsAndClipTheirRectangles) {
  // A 24-bit bitmap is switched to 32 bits first (its fourth byte 255), then inverted.
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetPixelFormat(pf24bit);
  b->SetSize(2, 1);
  b->ScanLine(0)[0] = 1;
  NegativeImage(b.get());
  EXPECT_EQ(b->GetPixelFormat(), pf32bit);
  // Only the three colour bytes are inverted: 1 becomes 254, the zeros become 255, and the 255
  // added by the switch is kept.
  EXPECT_EQ(BytesAt(b.get(), 0, 0), (TPixelBytes{254, 255, 255, 255}));

  // Rectangles reaching past the picture touch only what lies inside; an inverted one touches nothing.
  TOwned<TBitmap> c(
      BitmapOfBytes(2, 2, {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}}));
  // Clipping leaves single pixels: the first call is cut to (1, 0), where 10 becomes 245, and the
  // second to (0, 1), where 10 becomes 5. The third has left above right and top above bottom, so
  // (1, 1) keeps its bytes.
  Invert(c.get(), 1, -5, 9, 0);
  Darken(c.get(), -3, 1, 0, 7, 0.5f);
  Invert(c.get(), 1, 1, 0, 0);
  EXPECT_EQ(
      AllBytes(c.get()),
      (std::vector<TPixelBytes>{{10, 20, 30, 40}, {245, 235, 225, 215}, {5, 10, 15, 20}, {10, 20, 30, 40}}));
}

TEST(BitmapRoutines, AddBlendSaturatesAndRefusesASmallerPicture) {
  TOwned<TBitmap> b(BitmapOfBytes(2, 1, {{100, 200, 0, 33}, {1, 2, 3, 4}}));
  TOwned<TBitmap> other(BitmapOfBytes(3, 1, {{100, 100, 7, 99}, {0, 0, 0, 99}, {9, 9, 9, 9}}));
  AddBlend(b.get(), other.get());
  // Each colour byte is added and capped, 200 + 100 giving 255, while the target keeps its own
  // fourth byte, 33. The third pixel of the wider picture is ignored.
  EXPECT_EQ(AllBytes(b.get()), (std::vector<TPixelBytes>{{200, 255, 7, 33}, {1, 2, 3, 4}}));
  // A 24-bit picture is read at its own pixel size.
  TOwned<TBitmap> narrow(New<TBitmap>());
  narrow->SetPixelFormat(pf24bit);
  narrow->SetSize(2, 1);
  // With a stride of four bytes this value would be taken for the first pixel's fourth byte; read
  // at three bytes per pixel it raises the second pixel's 1 to 6.
  narrow->ScanLine(0)[3] = 5;  // the second pixel's first byte
  AddBlend(b.get(), narrow.get());
  EXPECT_EQ(BytesAt(b.get(), 1, 0), (TPixelBytes{6, 2, 3, 4}));

  TOwned<TBitmap> small(BitmapOfBytes(1, 1, {{50, 50, 50, 50}}));
  // The size is tested before any pixel is written, so a refused blend leaves the target whole,
  // and both canvases end up unlocked even though the call raises.
  EXPECT_EQ(test::MessageOf([&] { AddBlend(b.get(), small.get()); }),
            u"ECritical: the blended bitmap is smaller than the bitmap");
  EXPECT_EQ(test::MessageOf([&] { AddBlend(b.get(), nullptr); }), u"ECritical: no bitmap to blend");
  EXPECT_EQ(AllBytes(b.get()), (std::vector<TPixelBytes>{{200, 255, 7, 33}, {6, 2, 3, 4}})) << "unchanged";
  EXPECT_EQ(b->Canvas()->LockCount(), 0);
  EXPECT_EQ(small->Canvas()->LockCount(), 0);
}

TEST(BitmapRoutines, BadArgumentsRaiseAndChangeNothing) {
  TOwned<TBitmap> b(BitmapOfBytes(1, 1, {{10, 20, 30, 40}}));
  // NaN is among the factors because it compares false with everything: a test for "below 0 or
  // above 1" alone would let it through.
  for (const Single f : {-0.1f, 1.5f, std::nanf("")})
    EXPECT_EQ(test::MessageOf([&] { Darken(b.get(), 0, 0, 0, 0, f); }),
              u"ECritical: darken factor outside 0..1");
  EXPECT_EQ(BytesAt(b.get(), 0, 0), (TPixelBytes{10, 20, 30, 40}));
  EXPECT_EQ(test::MessageOf([&] { NegativeImage(nullptr); }), u"ECritical: no bitmap given");
  EXPECT_EQ(test::MessageOf([&] { GobbleBlack(nullptr); }), u"ECritical: no bitmap given");
  EXPECT_EQ(test::MessageOf([&] { PNGToBMP(nullptr); }), u"ECritical: no PNG picture given");
  // Left 1 lies beyond right 0. Unlike the effects, which ignore an inverted rectangle, a crop has
  // no valid size to return and raises.
  EXPECT_EQ(test::MessageOf([&] { NewCrop(b.get(), 1, 0, 0, 0); }), u"ECritical: crop rectangle is inverted");
}

TEST(BitmapRoutines, GobbleBlackRewritesInnerPixelsBesideADifferentNeighbour) {
  // 5 x 5 black pixels with fourth byte 0 and one white pixel at (3, 3). Inner pixels whose right,
  // lower or lower-right neighbour differs are written back with their own colour, which sets their
  // fourth byte: (2, 2), (3, 2) and (2, 3) see the white pixel, (3, 3) sees black ones.
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetSize(5, 5);
  // Offset 12 is column 3 at four bytes per pixel. The temporary array lives until the end of the
  // statement, so its data pointer is valid during the copy.
  std::memcpy(b->ScanLine(3) + 12, TPixelBytes{255, 255, 255, 0}.data(), 4);
  GobbleBlack(b.get());
  for (LongInt y = 0; y < 5; ++y)
    for (LongInt x = 0; x < 5; ++x) {
      const bool white = x == 3 && y == 3;
      // The outer ring is never rewritten, even where it touches the white pixel. Of the inner
      // pixels, (1, 1) is also left alone, as its right, lower and lower-right neighbours are all
      // black.
      const bool rewritten = (x == 2 || x == 3) && (y == 2 || y == 3);
      const Byte c = white ? 255 : 0;
      EXPECT_EQ(BytesAt(b.get(), x, y), (TPixelBytes{c, c, c, Byte(rewritten ? 255 : 0)})) << x << "," << y;
    }
  EXPECT_EQ(b->Canvas()->LockCount(), 0);
}

TEST(BitmapRoutines, CropOfABitmapFillsWhatLiesOutsideWithTheBrush) {
  TOwned<TBitmap> src(New<TBitmap>());
  src->SetPixelFormat(pf24bit);
  src->SetSize(3, 2);
  // Each row is nine bytes, three pixels of three, numbered 1 to 18 so that every byte in the crop
  // can be traced to its place.
  for (LongInt i = 0; i < 18; ++i) src->ScanLine(i / 9)[i % 9] = Byte(i + 1);
  // Both corners are inclusive, so the size is 3 - 1 + 1 = 3 by 2 - 1 + 1 = 2. Column 3 and row 2
  // lie outside the source and take the brush's white.
  TOwned<TBitmap> c(NewCrop(src.get(), 1, 1, 3, 2));
  // Cropping also changes the caller's source bitmap, which is switched to 32 bits.
  EXPECT_EQ(src->GetPixelFormat(), pf32bit);
  ASSERT_EQ(c->GetWidth(), 3);
  ASSERT_EQ(c->GetHeight(), 2);
  EXPECT_EQ(c->GetPixelFormat(), pf32bit);
  // Row 1 of the source, from column 1: bytes 13, 14, 15 and 16, 17, 18 (fourth byte 255 from the switch).
  const TPixelBytes white{255, 255, 255, 255};
  EXPECT_EQ(AllBytes(c.get()),
            (std::vector<TPixelBytes>{{13, 14, 15, 255}, {16, 17, 18, 255}, white, white, white, white}));
  EXPECT_EQ(src->Canvas()->LockCount(), 0);
  EXPECT_EQ(c->Canvas()->LockCount(), 0);
}

TEST(BitmapRoutines, PngToBitmapKeepsColoursAndAlpha) {
  TPngObject png;
  png.SetSize(2, 1);
  png.CreateAlpha();
  png.SetPixel(0, 0, RGBToColor(0x11, 0x22, 0x33));
  png.SetPixel(1, 0, RGBToColor(0xFF, 0, 0));
  png.GetAlphaScanline(0)[0] = 0x80;
  png.GetAlphaScanline(0)[1] = 0xFF;
  TOwned<TBitmap> b(PNGToBMP(&png));
  EXPECT_EQ(b->GetPixelFormat(), pf32bit);
  // The bitmap's memory order is blue, green, red, alpha, so 0x11, 0x22, 0x33 with alpha 0x80
  // reads back with the colour bytes reversed.
  EXPECT_EQ(AllBytes(b.get()), (std::vector<TPixelBytes>{{0x33, 0x22, 0x11, 0x80}, {0, 0, 0xFF, 0xFF}}));
}

TEST(BitmapRoutines, JpegCommandCannotBeCreatedAndLeavesTheJpegToTheCaller) {
  // The constructor itself raises, so no command object ever exists to be run or freed.
  EXPECT_EQ(test::MessageOf([] { New<Tcmd_JpegToBitmap>(); }), u"Exception: unimplemented");
  TOwned<TJPEGImage> jpeg(New<TJPEGImage>());
  EXPECT_EQ(test::MessageOf([&] { JPEGToBitmap_TS(jpeg.get(), false); }), u"Exception: unimplemented");
  // Had the routine taken over the picture, this read would touch freed memory and TOwned would
  // later free it a second time.
  EXPECT_EQ(jpeg->GetWidth(), 0) << "the picture is still alive and the caller's";
}

TEST(BitmapRoutines, PixelBufferGoesToAPictureOrATarget) {
  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->Allocate(2, 1);
  fb->HasAlpha = true;
  fb->Canvas->SetPixels(0, 0, RGBAToColor(0x11, 0x22, 0x33, 0x44));
  fb->Canvas->SetPixels(1, 0, RGBAToColor(0xAA, 0xBB, 0xCC, 0xDD));

  TOwned<TBitmap> target(New<TBitmap>());
  fb->AssignToControl(target.get());
  // Assigning to a bitmap carries the alpha along as the fourth byte.
  EXPECT_EQ(AllBytes(target.get()),
            (std::vector<TPixelBytes>{{0x33, 0x22, 0x11, 0x44}, {0xCC, 0xBB, 0xAA, 0xDD}}));
  TOwned<TJPEGImage> jpeg(New<TJPEGImage>());
  fb->AssignToControl(jpeg.get());
  // A JPEG has no alpha, so only the colour is left to compare.
  EXPECT_EQ(jpeg->PixelColor(1, 0), RGBToColor(0xAA, 0xBB, 0xCC));

  TOwned<TPicture> picture(New<TPicture>());
  picture->SetGraphic(New<TJPEGImage>());
  fb->AssignToPicture(picture.get());
  // The picture held a JPEG before the call; the cast shows that its graphic was replaced by a
  // bitmap, not converted in place.
  auto* held = dynamic_cast<TBitmap*>(picture->Graphic());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(AllBytes(held), AllBytes(target.get()));

  EXPECT_EQ(test::MessageOf([&] { fb->AssignToControl(nullptr); }),
            u"ECritical: no picture to assign the pixel buffer to");
  EXPECT_EQ(test::MessageOf([&] { fb->AssignToPicture(nullptr); }),
            u"ECritical: no picture to assign the pixel buffer to");
}

TEST(BitmapRoutines, ColourMatrixIntoABitmapOrAPicture) {
  TGiantColorMatrix m;
  m.Init(2, 1);
  // Channels run from 0 to 1 and are scaled by 255. Pixel (1, 0) is not set, and is expected to
  // come out black.
  m.SetPixels(0, 0, TGiantColor(1, 0.5f, 0, 1));  // green round(127.5) = 128
  TOwned<TBitmap> b(New<TBitmap>());
  m.RetrieveBitmap(b.get());
  EXPECT_EQ(b->GetPixelFormat(), pf24bit);
  EXPECT_EQ(b->Canvas()->GetPixel(0, 0), RGBToColor(255, 128, 0));
  EXPECT_EQ(b->Canvas()->GetPixel(1, 0), RGBToColor(0, 0, 0));
  TOwned<TPicture> picture(New<TPicture>());
  m.RetrieveBitmap(picture.get());
  ASSERT_NE(dynamic_cast<TBitmap*>(picture->Graphic()), nullptr);
  EXPECT_EQ(picture->Graphic()->PixelColor(0, 0), RGBToColor(255, 128, 0));
  // The cast picks the overload: a bare nullptr would fit both the bitmap and the picture version
  // and would not compile.
  EXPECT_EQ(test::MessageOf([&] { m.RetrieveBitmap(static_cast<TBitmap*>(nullptr)); }),
            u"ECritical: no bitmap given");
}

TEST(BitmapRoutines, CanvasTellsItsChangeOncePerDrawingCall) {
  TOwned<TBitmap> b(CreateBlankBitmap(4, 4, pf32bit));
  int changes = 0;
  // Four drawing calls follow, SetPixel, FillRect, Rectangle and Draw, and each must notify
  // exactly once however many pixels it touches. Setting the pen style draws nothing and must not
  // count.
  b->Canvas()->OnChange = [&] { ++changes; };
  b->Canvas()->SetPixel(1, 1, clBlack);
  b->Canvas()->FillRect(0, 0, 4, 4);
  b->Canvas()->Pen.Style = psSolid;
  b->Canvas()->Rectangle(0, 0, 4, 4);
  // Drawing the bitmap onto itself at the origin leaves its pixels as they were, so the checks
  // below still see the rectangle.
  b->Canvas()->Draw(0, 0, b.get());
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(b->Canvas()->GetPixel(0, 0), clBlack) << "the pen's outline";
  // The black pixel set here first has been painted over by the fill and by the rectangle's
  // interior.
  EXPECT_EQ(b->Canvas()->GetPixel(1, 1), clWhite) << "the brush inside";
}

}  // namespace bitmap_routines_test
}  // namespace zp
