#include "graphics/image_resize.h"

#include <gtest/gtest.h>

#include "graphics/fast_bitmap.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(ImageResize, AspectKeptWhenHeightIsZero) {
  auto b = test::MakeBitmap(200, 100, [](LongInt x, LongInt) { return RGBToColor(Byte(x), 50, 100); });
  ResizeImage(b.get(), 400, 0);
  EXPECT_EQ(b->Width, 400);
  EXPECT_EQ(b->Height, 200);
  // Enlargement reaches every edge: no zero (black, transparent) border.
  for (LongInt y = 0; y < 200; ++y) {
    ASSERT_NE(b->Canvas->GetPixels(399, y), 0u) << y;
    ASSERT_NE(b->Canvas->GetPixels(0, y), 0u) << y;
  }
  for (LongInt x = 0; x < 400; ++x) ASSERT_NE(b->Canvas->GetPixels(x, 199), 0u) << x;
  EXPECT_EQ(FourthByte(b->Canvas->GetPixels(10, 10)), 0);  // stored without HasAlpha
  EXPECT_EQ(b->Canvas->GetPixels(200, 100) & 0xFFFF00u, RGBToColor(0, 50, 100));
}

TEST(ImageResize, SameSizeNothingAndBadSizesRefused) {
  auto b = test::MakeBitmap(3, 3, [](LongInt x, LongInt y) { return TColor(LongWord(x + 3 * y)); });
  auto copy = test::MakeBitmap(3, 3, [](LongInt x, LongInt y) { return TColor(LongWord(x + 3 * y)); });
  ResizeImage(b.get(), 3, 3);
  EXPECT_TRUE(b->IsEqualTo(copy.get()));
  TOwned<TFastBitmap> empty(New<TFastBitmap>());
  EXPECT_EQ(test::MessageOf([&] { ResizeImage(empty.get(), 4, 0); }).substr(0, 9), u"ECritical");
  EXPECT_EQ(test::MessageOf([&] { FasterResizeImage(b.get(), 0, 2); }).substr(0, 9), u"ECritical");
}

TEST(ImageResize, BoxAverageOfBlocks) {
  // 4 x 4 of four flat 2 x 2 blocks with a little variation inside each.
  auto b = test::MakeBitmap(4, 4, [](LongInt x, LongInt y) {
    const Byte base = static_cast<Byte>(((x / 2) + 2 * (y / 2)) * 50);
    return RGBToColor(Byte(base + (x % 2) * 4), base, Byte(base + (y % 2) * 8));
  });
  FasterResizeImage(b.get(), 2, 2);
  ASSERT_EQ(b->Width, 2);
  for (LongInt y = 0; y < 2; ++y)
    for (LongInt x = 0; x < 2; ++x) {
      const Byte base = static_cast<Byte>((x + 2 * y) * 50);
      EXPECT_EQ(b->Canvas->GetPixels(x, y) & 0xFFFFFFu, RGBToColor(Byte(base + 2), base, Byte(base + 4)))
          << x << y;
    }
}

TEST(ImageResize, AlphaAveragedOnlyWithHasAlpha) {
  auto b = test::MakeBitmap(
      2, 2, [](LongInt, LongInt) { return RGBAToColor(10, 20, 30, 100); }, true);
  ResizeImage(b.get(), 4, 4);
  EXPECT_EQ(b->Canvas->GetPixels(3, 3), RGBAToColor(10, 20, 30, 100));
  b->HasAlpha = false;
  ResizeImage(b.get(), 2, 2);
  b->HasAlpha = true;
  EXPECT_EQ(FourthByte(b->Canvas->GetPixels(1, 1)), 0);  // written without HasAlpha: alpha 0 stored
}

// A destination twice as tall as wide from a square source: the source rows of the destination's
// aspect (twice the source's height) run past the source, so the spread stops at its last row. It
// reads nothing beyond the source, keeps the source's rows in order from the top, and, as every
// enlargement, fills the picture down to its bottom edge.
TEST(ImageResize, TallDestinationStopsAtTheLastSourceRow) {
  const TColor rows[4] = {RGBToColor(200, 0, 0), RGBToColor(0, 200, 0), RGBToColor(0, 0, 200),
                          RGBToColor(200, 200, 0)};
  for (const bool aspectRows : {true, false}) {
    SCOPED_TRACE(aspectRows);
    auto b = test::MakeBitmap(4, 4, [&](LongInt, LongInt y) { return rows[y]; });
    ResizeImage(b.get(), 4, 8, aspectRows);
    ASSERT_EQ(b->Width, 4);
    ASSERT_EQ(b->Height, 8);
    for (LongInt x = 0; x < 4; ++x) {
      EXPECT_EQ(b->Canvas->GetPixels(x, 0) & 0xFFFFFFu, rows[0]) << x;
      for (LongInt y = 0; y < 8; ++y) EXPECT_NE(b->Canvas->GetPixels(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
    }
  }
}

TEST(ImageResize, CanvasResample) {
  auto b = test::MakeBitmap(
      2, 2, [](LongInt x, LongInt y) { return RGBAToColor(Byte(100 * x), Byte(100 * y), 7, 200); });
  EXPECT_EQ(CanvasResample(b->Canvas, 1, 0), RGBToColor(100, 0, 7));
  EXPECT_EQ(CanvasResample(b->Canvas, 0, 1), RGBToColor(0, 100, 7));
  EXPECT_EQ(CanvasResample(b->Canvas, 0.5f, 0.5f), RGBToColor(50, 50, 7));
}

}  // namespace
}  // namespace zp
