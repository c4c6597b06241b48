/*
 * Exercises the path from a PNG picture to a GIF file: counting colours, dithering onto fewer
 * levels, mapping to a palette of at most 256 entries, and converting files directly or through a
 * queue. MakePng builds the inputs in memory, so the expected counts can be worked out by hand.
 * The conversion functions that take paths need a saved file, so those tests first write the
 * picture into a temporary directory. One test has ffmpeg decode the written GIF, so the result is
 * judged by an independent reader.
 */
#include "graphics/gif_conversion.h"

#include <gtest/gtest.h>

#include "graphics/fast_bitmap.h"
#include "graphics/png_object.h"
#include "graphics/png_quantize.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A w x h picture with an alpha plane; colour(x, y) gives the colour word with alpha in the fourth byte.
template <class F>
TOwned<TPngObject> MakePng(LongInt w, LongInt h, F colour) {
  // Colour type 6 with 8 bits per sample is PNG's truecolour with alpha, so there is an alpha
  // scanline to fill for each row.
  TOwned<TPngObject> p(TPngObject::CreateBlank(6, 8, w, h));
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) {
      const TColor c = colour(x, y);
      // Colour and alpha are stored apart: the low three bytes go through SetPixel, the fourth
      // into the alpha row.
      p->SetPixel(x, y, TColor(c & 0xFFFFFFu));
      p->GetAlphaScanline(y)[x] = FourthByte(c);
    }
  return p;
}

TEST(GifConversion, ColourCounts) {
  auto ten = MakePng(10, 3, [](LongInt x, LongInt) { return RGBAToColor(Byte(x), 0, 0, 255); });
  EXPECT_EQ(CountPNGColors(ten.get(), 256), 10);
  auto exactly256 =
      MakePng(16, 16, [](LongInt x, LongInt y) { return RGBAToColor(Byte(x + 16 * y), 1, 2, 255); });
  // Reaching the limit already gives limit + 1: exactly 256 colours with limit 256 return 257,
  // while limit 1000 returns the true 256.
  EXPECT_EQ(CountPNGColors(exactly256.get(), 256), 257);
  EXPECT_EQ(CountPNGColors(exactly256.get(), 1000), 256);
  // Transparent pixels of any colour are one colour; opaque and half-transparent red are two.
  auto keys = MakePng(4, 1, [](LongInt x, LongInt) {
    const TColor c[] = {RGBAToColor(1, 2, 3, 0), RGBAToColor(9, 9, 9, 0), RGBAToColor(255, 0, 0, 255),
                        RGBAToColor(255, 0, 0, 128)};
    return c[x];
  });
  EXPECT_EQ(CountPNGColors(keys.get(), 256), 3);
  std::vector<TColor> colours;
  EXPECT_EQ(GetPNGColors(keys.get(), colours), 3);
  EXPECT_EQ(colours[0], 0u);
  // Entries stand in order of first appearance, each as the colour shifted up eight bits with
  // alpha in the low byte: red 0x0000FF with alpha 128 becomes 0x0000FF80.
  EXPECT_EQ(colours[2], 0x0000FF80u);
  // Without an alpha plane every pixel counts as opaque.
  keys->RemoveTransparency();
  // The two clear pixels now differ in colour while the two reds merge, so the total is 3 again.
  EXPECT_EQ(CountPNGColors(keys.get(), 256), 3);
}

TEST(GifConversion, OrderedDither) {
  for (LongInt y = 0; y < 24; ++y)
    for (LongInt x = 0; x < 24; ++x) {
      // Half intensity on two levels must give a strict checkerboard, while 0 and 1 must stay put
      // at every position, so flat black and white areas get no noise.
      ASSERT_EQ(DitherQuantizeHalftone(x, y, 0.5f, 2), (x + y) % 2 ? 1.0f : 0.0f);
      ASSERT_EQ(DitherQuantizeHalftone(x, y, 0, 2), 0.0f);
      ASSERT_EQ(DitherQuantizeHalftone(x, y, 1, 2), 1.0f);
      ASSERT_EQ(DitherQuantize(x, y, 1, 5), 1.0f);
    }
  // One eighth of a step lights one pixel in nine; a single level does not divide by zero.
  int lit = 0;
  // The 144 pixels hold sixteen 3 x 3 groups, so one lit pixel in nine makes exactly 16.
  for (LongInt y = 0; y < 12; ++y)
    for (LongInt x = 0; x < 12; ++x) lit += DitherQuantizeHalftone(x, y, 1.0f / 8, 2) > 0;
  EXPECT_EQ(lit, 16);
  EXPECT_EQ(DitherQuantizeHalftone(3, 4, 0.7f, 1), DitherQuantizeHalftone(3, 4, 0.7f, 2));
}

TEST(GifConversion, AutoQuantizeKeepsAFirstDitheringWithinTheMaximum) {
  auto p =
      MakePng(8, 8, [](LongInt x, LongInt y) { return RGBAToColor(Byte(x * 30), Byte(y * 30), 7, 255); });
  TOwned<TPngObject> expected(New<TPngObject>());
  expected->Assign(*p);
  // The 64 colours of p lie below the maximum of 220, so AutoQuantizePNG has to stop at the result
  // of this one call. The copy is taken beforehand because both functions change their picture in
  // place.
  QuantizePNG(expected.get(), 256, 256, 256, 2, true, true);
  AutoQuantizePNG(p.get(), 220, true, true);
  for (LongInt y = 0; y < 8; ++y)
    for (LongInt x = 0; x < 8; ++x) ASSERT_EQ(p->GetPixel(x, y), expected->GetPixel(x, y));
  // A picture of many colours is reduced to a few levels per channel; the search may end on a dithering
  // just above the maximum (the GIF writer then quantises the rest).
  auto many = MakePng(
      64, 64, [](LongInt x, LongInt y) { return RGBAToColor(Byte(x * 4), Byte(y * 4), Byte(x ^ y), 255); });
  // Each (x, y) has its own red and green, so this is 4096, far below the limit of 1 << 20; the
  // result must have fewer than 1024 colours.
  const LongInt before = CountPNGColors(many.get(), 1 << 20);
  AutoQuantizePNG(many.get(), 220, true, true);
  EXPECT_LT(CountPNGColors(many.get(), 1 << 20), before / 4);
}

TEST(GifConversion, GifReadByFfmpegWithTransparency) {
  const auto dir = test::MakeTempDir("gif");
  // Four colours and a transparent corner.
  auto p = MakePng(4, 4, [](LongInt x, LongInt y) {
    if (x == 0 && y == 0) return RGBAToColor(50, 60, 70, 0);
    const TColor c[] = {RGBAToColor(255, 0, 0, 255), RGBAToColor(0, 255, 0, 255), RGBAToColor(0, 0, 255, 255),
                        RGBAToColor(255, 255, 255, 255)};
    return c[(x + y) % 4];
  });
  p->SaveToFile(test::PathText(dir / "a.png"));
  ASSERT_TRUE(ConvertPNGToGIF(test::PathText(dir / "a.png"), u""));
  ASSERT_TRUE(std::filesystem::exists(dir / "a.gif"));
  std::string probe;
  // The conversion itself is already checked here, so a machine without the tool skips only the
  // decoding part.
  if (!test::RunTool("ffprobe",
                     {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                      (dir / "a.gif").string()},
                     &probe))
    GTEST_SKIP() << "ffprobe is not available";
  EXPECT_EQ(probe.substr(0, 7), "gif,4,4");
  std::string rgba;
  ASSERT_TRUE(test::RunTool(
      "ffmpeg",
      {"-nostdin", "-v", "error", "-i", (dir / "a.gif").string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
      &rgba));
  // 4 x 4 pixels of four bytes each; the size is asserted first because the loop below indexes the
  // buffer directly.
  ASSERT_EQ(rgba.size(), 64u);
  EXPECT_EQ(Byte(rgba[3]), 0);  // the transparent corner
  for (LongInt i = 1; i < 16; ++i) {
    // With so few colours nothing is lost to the palette, so the match is exact. For example i = 6
    // is pixel (2, 1), colour index 3, white, at bytes 24 to 27.
    const TColor want = p->GetPixel(i % 4, i / 4);
    const Byte* px = reinterpret_cast<const Byte*>(rgba.data()) + i * 4;
    EXPECT_EQ(RGBToColor(px[0], px[1], px[2]), want) << i;
    EXPECT_EQ(px[3], 255) << i;
  }
}

TEST(GifConversion, ManyColoursAreQuantisedTo256) {
  auto many = MakePng(40, 40, [](LongInt x, LongInt y) {
    return RGBAToColor(Byte(x * 6), Byte(y * 6), Byte(x * y), x == y ? 0 : 255);
  });
  TOwned<TGIFImage> gif(New<TGIFImage>());
  gif->Assign(many.get());
  EXPECT_LE(gif->Palette.size(), 256u);
  ASSERT_GE(gif->TransparentIndex, 0);
  // Indices run row by row, 40 to a row: (5, 5) lies on the transparent diagonal, while its
  // neighbour (6, 5) is opaque and must not share that index.
  EXPECT_EQ(gif->Indices[5 * 40 + 5], gif->TransparentIndex);
  EXPECT_NE(gif->Indices[5 * 40 + 6], gif->TransparentIndex);
  EXPECT_GT(gif->SaveToBytes().size(), 20u);
}

TEST(GifConversion, Queue) {
  const auto dir = test::MakeTempDir("gifq");
  TOwned<TGIFConversionQueue> q(New<TGIFConversionQueue>());
  EXPECT_FALSE(q->ProcessSingle());
  auto p = MakePng(3, 3, [](LongInt x, LongInt) { return RGBAToColor(Byte(x * 80), 0, 0, 255); });
  const UnicodeString a = test::PathText(dir / "a.png"), b = test::PathText(dir / "b.png");
  p->SaveToFile(a);
  p->SaveToFile(b);
  q->AddToQueue(a);
  q->AddToQueue(b);
  q->AddToQueue(a);  // the same file twice stands twice
  // The lookup ignores letter case.
  EXPECT_TRUE(q->IsStillInQueue(test::PathText(dir / "A.PNG")));
  q->RemoveFromQueue(b);  // removes b, not the head
  // This only looks at the head: ProcessSingle below takes one entry, and one of the two a's is
  // still left.
  EXPECT_EQ(q->GetFileFromQueue(), a);
  EXPECT_FALSE(q->IsStillInQueue(b));
  EXPECT_TRUE(q->ProcessSingle());
  EXPECT_TRUE(q->IsStillInQueue(a));
  q->ProcessAll();
  EXPECT_FALSE(q->IsStillInQueue(a));
  EXPECT_TRUE(std::filesystem::exists(dir / "a.gif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.gif"));
}

TEST(GifConversion, QueueConvertReturnsAndReportsFailure) {
  const auto dir = test::MakeTempDir("gifqc");
  auto p = MakePng(3, 3, [](LongInt x, LongInt) { return RGBAToColor(0, Byte(x * 80), 0, 255); });
  p->SaveToFile(test::PathText(dir / "ok.png"));
  test::WriteFileBytes(dir / "bad.png", "not a picture");
  EXPECT_TRUE(QueueConvertPNGToGIF(test::PathText(dir / "ok.png")));
  EXPECT_TRUE(std::filesystem::exists(dir / "ok.gif"));
  // An undecodable or missing file is reported as false, not thrown, and its entry does not stay
  // behind in the shared queue.
  EXPECT_FALSE(QueueConvertPNGToGIF(test::PathText(dir / "bad.png")));
  EXPECT_FALSE(QueueConvertPNGToGIF(test::PathText(dir / "missing.png")));
  EXPECT_FALSE(GIFQueue()->IsStillInQueue(test::PathText(dir / "bad.png")));
}

}  // namespace
}  // namespace zp
