#include "graphics/png_object.h"

#include <gtest/gtest.h>

#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(PngObject, BlankPlanesAndScanlines) {
  TOwned<TPngObject> a(TPngObject::CreateBlank(6, 8, 4, 3));
  ASSERT_EQ(a->AlphaPlane.size(), 12u);
  for (const Byte v : a->AlphaPlane) EXPECT_EQ(v, 255);
  EXPECT_NE(a->GetAlphaScanline(0), nullptr);
  EXPECT_EQ(a->GetAlphaScanline(-1), nullptr);
  EXPECT_EQ(a->GetAlphaScanline(3), nullptr);
  TOwned<TPngObject> b(TPngObject::CreateBlank(2, 8, 4, 3));
  EXPECT_TRUE(b->AlphaPlane.empty());
  EXPECT_EQ(b->GetAlphaScanline(0), nullptr);
  // After a size change the plane no longer matches until CreateAlpha.
  a->SetSize(5, 3);
  EXPECT_EQ(a->GetAlphaScanline(0), nullptr);
  a->CreateAlpha();
  EXPECT_NE(a->GetAlphaScanline(0), nullptr);
}

TEST(PngObject, AssignCopiesThePlane) {
  TOwned<TPngObject> a(TPngObject::CreateBlank(6, 8, 2, 2));
  TOwned<TPngObject> b(New<TPngObject>());
  b->Assign(*a);
  a->GetAlphaScanline(0)[0] = 7;
  EXPECT_EQ(b->GetAlphaScanline(0)[0], 255);
}

TEST(PngObject, HalfTransparentPixelRoundTrip) {
  auto b = test::MakeBitmap(
      3, 2,
      [](LongInt x, LongInt y) {
        return RGBAToColor(Byte(10 * x), Byte(20 * y), 30, (x == 1 && y == 1) ? 128 : 255);
      },
      true);
  const auto dir = test::MakeTempDir("png");
  const UnicodeString name = test::PathText(dir / "a.png");
  b->SaveToFile(name);
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  c->LoadFromFile(name);
  EXPECT_TRUE(c->HasAlpha);
  EXPECT_TRUE(c->IsEqualTo(b.get()));
  EXPECT_EQ(FourthByte(c->Canvas->GetPixels(1, 1)), 128);

  // Without HasAlpha the file is opaque, and reads back with alpha 255.
  b->HasAlpha = false;
  b->SaveToFile(name);
  c->LoadFromFile(name);
  EXPECT_EQ(FourthByte(c->Canvas->GetPixels(1, 1)), 255);
}

TEST(PngObject, SixteenBitPngReadsTheHighByte) {
  const auto dir = test::MakeTempDir("png16");
  const std::string path = (dir / "grey16.png").string();
  // A mid-grey of 0x8080 in every channel of a 16-bit RGBA file.
  if (!test::Ffmpeg(
          {"-f", "lavfi", "-i", "color=c=0x808080:s=4x4", "-frames:v", "1", "-pix_fmt", "rgba64be", path}))
    GTEST_SKIP() << "ffmpeg is not available";
  std::string probe;
  ASSERT_TRUE(test::RunTool(
      "ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", path}, &probe));
  EXPECT_EQ(probe.substr(0, 7), "rgba64b");
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->LoadFromFile(test::PathText(dir / "grey16.png"));
  ASSERT_EQ(b->Width, 4);
  EXPECT_EQ(b->Canvas->GetPixels(2, 2), 0xFF808080u);
}

TEST(PngObject, DamagedDataIsRefusedAndLeavesThePicture) {
  auto b =
      test::MakeBitmap(16, 16, [](LongInt x, LongInt y) { return RGBToColor(Byte(x * 9), Byte(y * 9), 1); });
  TOwned<TPngObject> png(b->ToPNG());
  const std::string bytes = png->SaveToBytes();
  TOwned<TPngObject> p(TPngObject::CreateBlank(6, 8, 2, 2));
  p->SetPixel(1, 1, TColor(0x123456));
  for (const size_t cut : {size_t(0), size_t(8), size_t(40), bytes.size() - 20}) {
    EXPECT_NE(test::MessageOf([&] { p->LoadFromBytes(reinterpret_cast<const Byte*>(bytes.data()), cut); }),
              u"<no exception>")
        << cut;
    EXPECT_EQ(p->GetWidth(), 2);
    EXPECT_EQ(p->GetPixel(1, 1), 0x123456u);
  }
  // A header claiming 100000 x 100000 pixels is refused before anything is allocated.
  std::string huge = bytes;
  huge[16] = 0;
  huge[17] = 1;
  huge[18] = '\x86';
  huge[19] = '\xA0';
  huge[20] = 0;
  huge[21] = 1;
  huge[22] = '\x86';
  huge[23] = '\xA0';
  EXPECT_NE(
      test::MessageOf([&] { p->LoadFromBytes(reinterpret_cast<const Byte*>(huge.data()), huge.size()); }),
      u"<no exception>");
  EXPECT_EQ(p->GetWidth(), 2);
  p->LoadFromBytes(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  EXPECT_EQ(p->GetWidth(), 16);
}

}  // namespace
}  // namespace zp
