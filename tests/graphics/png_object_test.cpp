#include "graphics/png_object.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"
#include "picture_test_util.h"
#include "png_test_writer.h"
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

// An 8-bit RGBA file of the picture, row after row or interlaced (seven passes).
std::string EncodeRGBA(png_uint_32 w, png_uint_32 h, bool interlaced,
                       TColor (*pixel)(png_uint_32, png_uint_32)) {
  std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(w * 4));
  for (png_uint_32 y = 0; y < h; ++y) {
    for (png_uint_32 x = 0; x < w; ++x) {
      const TColor c = pixel(x, y);
      png_byte* p = rows[y].data() + x * 4;
      p[0] = Red(c);
      p[1] = Green(c);
      p[2] = Blue(c);
      p[3] = FourthByte(c);
    }
  }
  return test::WritePngWithLibpng(rows, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced);
}

// Both row orders decode to the same colour words and alpha plane, pixel for pixel (odd sides, so that
// the interlaced passes cover partial blocks).
TEST(PngObject, RowByRowAndInterlacedFilesDecodeAlike) {
  const auto pixel = [](png_uint_32 x, png_uint_32 y) {
    return RGBAToColor(Byte(x * 7), Byte(y * 11), Byte(x ^ y), Byte((x * 31 + y * 17) & 0xFF));
  };
  constexpr png_uint_32 w = 37, h = 23;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const std::string bytes = EncodeRGBA(w, h, interlaced, pixel);
    TOwned<TPngObject> p(New<TPngObject>());
    p->LoadFromBytes(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    ASSERT_EQ(p->GetWidth(), LongInt(w));
    ASSERT_EQ(p->GetHeight(), LongInt(h));
    for (png_uint_32 y = 0; y < h; ++y) {
      const Byte* alpha = p->GetAlphaScanline(static_cast<LongInt>(y));
      ASSERT_NE(alpha, nullptr);
      for (png_uint_32 x = 0; x < w; ++x) {
        const TColor c = pixel(x, y);
        ASSERT_EQ(p->GetPixel(static_cast<LongInt>(x), static_cast<LongInt>(y)), c & 0xFFFFFFu)
            << x << "," << y;
        ASSERT_EQ(alpha[x], FourthByte(c)) << x << "," << y;
      }
    }
  }
}

// One way of storing a picture in a PNG file: colour type, bit depth and row order.
struct TStoredForm {
  const char* Name;
  int ColorType;
  int BitDepth;
  bool Interlaced;
};

// The colour (red, green, blue and alpha in the fourth byte) pixel (x, y) must decode to when the
// picture is stored in the form, and its samples as the file holds them (appended to row).
TColor StoredPixel(const TStoredForm& form, png_uint_32 x, png_uint_32 y, std::vector<png_byte>& row) {
  const Byte r = Byte(x * 7), g = Byte(y * 11), b = Byte(x ^ y), a = Byte((x * 31 + y * 17) & 0xFF);
  switch (form.ColorType) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (form.BitDepth == 16) {
        // High bytes are the colour, low bytes noise the decoder drops.
        row.insert(row.end(), {r, Byte(r ^ 0x5A), g, Byte(g ^ 0xA5), b, 0x01, a, 0xFE});
      } else {
        row.insert(row.end(), {r, g, b, a});
      }
      return RGBAToColor(r, g, b, a);
    case PNG_COLOR_TYPE_RGB:
      row.insert(row.end(), {r, g, b});
      return RGBAToColor(r, g, b, 255);
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      row.insert(row.end(), {r, a});
      return RGBAToColor(r, r, r, a);
    case PNG_COLOR_TYPE_PALETTE:
      // Entry i of the palette is (i, 255 - i, 3i) with alpha i xor 0x55 (see EncodeStored).
      row.push_back(r);
      return RGBAToColor(r, Byte(255 - r), Byte(r * 3), Byte(r ^ 0x55));
    default: {  // grey, one bit per pixel, packed from the high bit
      const bool on = ((x + y) % 3) == 0;
      if (x % 8 == 0) row.push_back(0);
      if (on) row.back() = static_cast<png_byte>(row.back() | (0x80 >> (x % 8)));
      const Byte v = on ? 255 : 0;
      return RGBAToColor(v, v, v, 255);
    }
  }
}

// The picture of StoredPixel in the form; expected receives the colours it must decode to.
std::string EncodeStored(const TStoredForm& form, png_uint_32 w, png_uint_32 h,
                         std::vector<TColor>& expected) {
  std::vector<std::vector<png_byte>> rows(h);
  expected.clear();
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) expected.push_back(StoredPixel(form, x, y, rows[y]));
  std::vector<png_color> palette(256);
  std::vector<png_byte> trans(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 3)};
    trans[i] = png_byte(i ^ 0x55);
  }
  return test::WritePngWithLibpng(rows, w, h, form.BitDepth, form.ColorType, form.Interlaced,
                                  [&](png_structp png, png_infop info) {
                                    if (form.ColorType != PNG_COLOR_TYPE_PALETTE) return;
                                    png_set_PLTE(png, info, palette.data(), 256);
                                    png_set_tRNS(png, info, trans.data(), 256, nullptr);
                                  });
}

// Every stored form decodes to the same colours through the picture object (colour words and alpha
// plane), through the pixel buffer's own decoder (straight into its rows) and through the picture object
// handed to the pixel buffer.
TEST(PngObject, EveryStoredFormDecodesToItsColoursInBothLayouts) {
  const TStoredForm forms[] = {
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"palette+tRNS", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"palette+tRNS interlaced", PNG_COLOR_TYPE_PALETTE, 8, true},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey 1 interlaced", PNG_COLOR_TYPE_GRAY, 1, true},
  };
  constexpr png_uint_32 w = 37, h = 23;
  for (const TStoredForm& form : forms) {
    SCOPED_TRACE(form.Name);
    std::vector<TColor> expected;
    const std::string bytes = EncodeStored(form, w, h, expected);
    const auto* data = reinterpret_cast<const Byte*>(bytes.data());
    TOwned<TPngObject> p(New<TPngObject>());
    p->LoadFromBytes(data, bytes.size());
    TOwned<TFastBitmap> direct(New<TFastBitmap>());
    direct->LoadFromMemory_PNG(data, bytes.size());
    TOwned<TFastBitmap> viaObject(New<TFastBitmap>());
    viaObject->FromPNG(p.get());
    ASSERT_EQ(p->GetWidth(), LongInt(w));
    ASSERT_EQ(p->GetHeight(), LongInt(h));
    ASSERT_EQ(direct->Width, LongInt(w));
    ASSERT_EQ(direct->Height, LongInt(h));
    EXPECT_TRUE(direct->HasAlpha);
    EXPECT_TRUE(viaObject->HasAlpha);
    for (png_uint_32 y = 0; y < h; ++y)
      for (png_uint_32 x = 0; x < w; ++x) {
        const TColor c = expected[y * w + x];
        const auto ix = static_cast<LongInt>(x), iy = static_cast<LongInt>(y);
        ASSERT_EQ(p->GetPixel(ix, iy), c & 0xFFFFFFu) << x << "," << y;
        ASSERT_EQ(p->GetAlphaScanline(iy)[x], FourthByte(c)) << x << "," << y;
        ASSERT_EQ(direct->Canvas->GetPixels(ix, iy), c) << x << "," << y;
        ASSERT_EQ(viaObject->Canvas->GetPixels(ix, iy), c) << x << "," << y;
      }
  }
}

// The pixel buffer's own decoder refuses damaged data and keeps its picture.
TEST(PngObject, DamagedDataLeavesThePixelBuffer) {
  std::vector<TColor> expected;
  const std::string bytes = EncodeStored({"RGB 8", PNG_COLOR_TYPE_RGB, 8, false}, 16, 16, expected);
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->LoadFromMemory_PNG(bytes.data(), bytes.size());
  for (const size_t cut : {size_t(0), size_t(8), size_t(40), bytes.size() - 20}) {
    EXPECT_NE(test::MessageOf([&] { b->LoadFromMemory_PNG(bytes.data(), cut); }), u"<no exception>") << cut;
    ASSERT_EQ(b->Width, 16);
    EXPECT_EQ(b->Canvas->GetPixels(5, 9), expected[9 * 16 + 5]);
  }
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
