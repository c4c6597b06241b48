// The classic picture classes over our codecs and the routines that take them.
#include "graphics/lcl_picture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/utf.h"
#include "graphics/fast_bitmap.h"
#include "graphics/image_routines.h"
#include "graphics/png_object.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Treats the path's narrow string as UTF-8.
UnicodeString PicturePath(const std::filesystem::path& dir, const char* name) {
  return UTF8ToString((dir / name).string());
}

// A w × h 32-bit bitmap with a horizontal red ramp and green 100.
TBitmap* RampBitmap(LongInt w, LongInt h) {
  // The caller takes ownership; the tests hand the result straight to a TOwned.
  TBitmap* b = New<TBitmap>();
  b->SetSize(w, h);
  // Red runs from 0 in the first column to 255 in the last: at width 40, column 20 has 20 * 255 /
  // 39 = 130. The max keeps a one-column bitmap from dividing by zero.
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      b->Canvas()->SetPixel(x, y, TColor(LongWord(x * 255 / std::max(w - 1, 1)) | 100u << 8));
  return b;
}

TEST(LclPicture, BlankBitmapsAndCopies) {
  TOwned<TBitmap> b(CreateBlankBitmap(3, 2, pf32bit));
  EXPECT_EQ(b->GetWidth(), 3);
  EXPECT_EQ(b->GetHeight(), 2);
  EXPECT_EQ(b->GetPixelFormat(), pf32bit);
  for (LongInt y = 0; y < 2; ++y)
    for (LongInt x = 0; x < 3; ++x) EXPECT_EQ(b->Canvas()->GetPixel(x, y), clWhite);
  EXPECT_EQ(b->Canvas()->LockCount(), 0) << "every lock released";

  b->Canvas()->SetPixel(1, 1, TColor(0x123456));
  // The pixel set above must travel through both copies in turn, so a copy that merely made a
  // blank bitmap of the same size would fail here.
  TOwned<TBitmap> d(DuplicateBitmap(b.get()));
  EXPECT_EQ(d->Canvas()->GetPixel(1, 1), TColor(0x123456));
  EXPECT_EQ(b->Canvas()->GetPixel(0, 0), clWhite);
  TOwned<TBitmap> c(CopyCreateBitmap(d.get()));
  EXPECT_EQ(c->Canvas()->GetPixel(1, 1), TColor(0x123456));
  // A null image is reported as an exception.
  EXPECT_THROW(FocusPNG(nullptr, 0, 0), Exception);
}

TEST(LclPicture, FastBitmapConversionsKeepTheByteOrders) {
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetSize(2, 1);
  Byte* row = b->ScanLine(0);
  const Byte px[8] = {10, 20, 30, 40, 50, 60, 70, 80};  // blue, green, red, alpha twice
  std::memcpy(row, px, 8);
  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->FromBitmap(b.get());
  ASSERT_EQ(fb->Width, 2);
  const Byte* fr = fb->GetScanline(0);
  // A 32-bit TBitmap row is blue, green, red, alpha, and the fast bitmap puts alpha first. The
  // source alpha is not carried over: 10, 20, 30, 40 becomes 0, 10, 20, 30, so the way back ends
  // each pixel in 0 where 40 and 80 stood.
  EXPECT_EQ((std::vector<Byte>(fr, fr + 8)), (std::vector<Byte>{0, 10, 20, 30, 0, 50, 60, 70}));
  TOwned<TBitmap> back(fb->ToBitmap());
  EXPECT_EQ(back->GetPixelFormat(), pf32bit);
  const Byte* br = back->ScanLine(0);
  EXPECT_EQ((std::vector<Byte>(br, br + 8)), (std::vector<Byte>{10, 20, 30, 0, 50, 60, 70, 0}));

  // A 24-bit bitmap goes through the canvas as a colour word.
  TOwned<TBitmap> b24(New<TBitmap>());
  b24->SetPixelFormat(pf24bit);
  b24->SetSize(1, 1);
  b24->ScanLine(0)[0] = 1;  // blue
  b24->ScanLine(0)[1] = 2;
  b24->ScanLine(0)[2] = 3;  // red
  // The same fast bitmap is filled again, now from a source of another size and format. Blue 1
  // ends up in the high byte of 0x010203, and the source must keep its 24-bit format.
  fb->FromBitmap(b24.get());
  EXPECT_EQ(fb->Canvas->GetPixels(0, 0), TColor(0x010203));
  EXPECT_EQ(b24->GetPixelFormat(), pf24bit);

  TOwned<TPicture> empty(New<TPicture>());
  // A picture that has loaded nothing has no graphic to convert, and this is reported by name.
  EXPECT_EQ(test::MessageOf([&] { fb->FromPicture(empty.get()); }), u"ECritical: picture graphic is nil");
}

TEST(LclPicture, JpegFilesSizesAndOwnership) {
  const auto dir = test::MakeTempDir("lcljpeg");
  TOwned<TBitmap> ramp(RampBitmap(40, 20));
  const UnicodeString name = PicturePath(dir, "ramp.jpg");
  SaveAsJPEG(ramp.get(), name);
  LongInt w = -1, h = -1;
  ASSERT_TRUE(GetImageFileDimensions(name, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  std::filesystem::copy_file(dir / "ramp.jpg", dir / "UPPER.JPG");
  std::filesystem::copy_file(dir / "ramp.jpg", dir / "long.jpeg");
  // Reset to -1 before each call, so a value left by the previous call can't pass for a fresh
  // result.
  w = h = -1;
  EXPECT_TRUE(GetImageFileDimensions(PicturePath(dir, "UPPER.JPG"), w, h));
  EXPECT_EQ(w, 40);
  w = h = -1;
  // The content is a valid JPEG; the name's .jpeg ending makes the call return false without
  // touching the outputs. Upper-case .JPG is accepted.
  EXPECT_FALSE(GetImageFileDimensions(PicturePath(dir, "long.jpeg"), w, h));
  EXPECT_EQ(w, -1);

  // Held as a plain pointer because the second JPEGToBitmap call below frees it; a TOwned would
  // free it again. The boolean argument tells whether the JPEG object survives the conversion.
  TJPEGImage* jpeg = New<TJPEGImage>();
  jpeg->LoadFromFile(name);
  TOwned<TBitmap> kept(JPEGToBitmap(jpeg, true));
  EXPECT_TRUE(IsLiveObject(jpeg));
  EXPECT_EQ(kept->GetPixelFormat(), pf24bit);
  TOwned<TBitmap> freed(JPEGToBitmap(jpeg, false));
  EXPECT_FALSE(IsLiveObject(jpeg));
  // Column 39 is the red end of the ramp, 255, and green is 100 everywhere. JPEG is lossy, hence
  // the margin of 8.
  EXPECT_NEAR(Red(freed->Canvas()->GetPixel(39, 10)), 255, 8);
  EXPECT_NEAR(Green(freed->Canvas()->GetPixel(20, 10)), 100, 8);

  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->LoadFromFile_JPG_Guarantee(name, 3);
  EXPECT_EQ(fb->Width, 40);
  EXPECT_THROW(fb->LoadFromFile_JPG_Guarantee(PicturePath(dir, "missing.jpg"), 3), Exception);

  TOwned<TPicture> pic(New<TPicture>());
  pic->LoadFromFile(name);
  TOwned<TFastBitmap> fromPic(New<TFastBitmap>());
  fromPic->FromPicture(pic.get());
  EXPECT_EQ(fromPic->Height, 20);
  EXPECT_THROW(pic->LoadFromFile(PicturePath(dir, "x.tif")), EInvalidGraphic);
  EXPECT_EQ(pic->Width(), 40) << "a failed load keeps the picture";
}

TEST(LclPicture, PngPicturesKeepTheirAlpha) {
  const auto dir = test::MakeTempDir("lclpng");
  TPngObject png;
  png.SetSize(2, 2);
  png.CreateAlpha();
  png.SetPixel(0, 0, TColor(0x0000FF));
  // CreateAlpha must come first, as it provides the alpha row written here. With alpha as low as
  // 7, a conversion that multiplied colour by alpha would lose the full red checked below.
  png.GetAlphaScanline(0)[0] = 7;
  const UnicodeString name = PicturePath(dir, "a.png");
  png.SaveToFile(name);
  TOwned<TPicture> pic(New<TPicture>());
  pic->LoadFromFile(name);
  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->FromPicture(pic.get());
  EXPECT_TRUE(fb->HasAlpha);
  TOwned<TBitmap> b(New<TBitmap>());
  b->Assign(pic->Graphic());
  EXPECT_EQ(b->Canvas()->GetPixel(0, 0), TColor(0x0000FF));
  EXPECT_EQ(b->PixelAlpha(0, 0), 7);
}

TEST(LclPicture, ResizeImagesResizesEveryMatchingJpegInPlace) {
  const auto dir = test::MakeTempDir("lclresize");
  TOwned<TBitmap> ramp(RampBitmap(40, 20));
  SaveAsJPEG(ramp.get(), PicturePath(dir, "a.jpg"));
  SaveAsJPEG(ramp.get(), PicturePath(dir, "b.jpg"));
  SaveAsJPEG(ramp.get(), PicturePath(dir, "c.jpeg"));
  // Height 0 means that it follows from the width and the old proportions: 20 * 20 / 40 = 10. The
  // files are overwritten under their own names.
  ResizeImages(UTF8ToString(dir.string()), u"*.jpg", 20, 0);
  for (const char* n : {"a.jpg", "b.jpg"}) {
    // The return value below is ignored, so these start at 0: a failed read would leave them and
    // fail the comparisons.
    LongInt w = 0, h = 0;
    GetImageFileDimensions(PicturePath(dir, n), w, h);
    EXPECT_EQ(w, 20) << n;
    EXPECT_EQ(h, 10) << n;
  }
  LongInt w = 0, h = 0;
  // The JPEG reader is called directly because GetImageFileDimensions refuses the .jpeg ending.
  GetImageFileDimensions_JPG(PicturePath(dir, "c.jpeg"), w, h);
  EXPECT_EQ(w, 40) << "not matched, not touched";
  // Enlarging through a bitmap keeps its format and the ramp's ends.
  TOwned<TBitmap> b(RampBitmap(10, 4));
  b->SetPixelFormat(pf24bit);
  ResizeImage(b.get(), 20, 8);
  EXPECT_EQ(b->GetWidth(), 20);
  EXPECT_EQ(b->GetPixelFormat(), pf24bit);
  // The bounds leave room for blending at the edges. In the 10-column ramp the first two reds are
  // 0 and 28, the last two 226 and 255, so a mix of either pair stays within 30 and above 220.
  EXPECT_LE(Red(b->Canvas()->GetPixel(0, 4)), 30);
  EXPECT_GE(Red(b->Canvas()->GetPixel(19, 4)), 220);
}

}  // namespace
}  // namespace zp
