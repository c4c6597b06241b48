/*
 * Exercises TFastBitmap from the bytes of one pixel up to whole files and streams. Most tests
 * build a small picture with MakeBitmap or Allocate, send it through one save, copy or encode
 * path, and compare the result by raw bytes, with IsEqualTo, or by PSNR where JPEG loses detail.
 * Failures are read through test::MessageOf, whose text starts with the exception class, or is
 * "<no exception>" when nothing was raised. Tests that write files work in a directory from
 * MakeTempDir, and a stream that has just been written must be rewound before it is loaded.
 */
#include "graphics/fast_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/platform/stream.h"
#include "graphics/jpeg_codec.h"
#include "picture_test_util.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::MakeBitmap;

UnicodeString P(const std::filesystem::path& p) {
  return test::PathText(p);
}

// Returns the header as its raw struct bytes, so a test can declare sizes that no real bitmap
// would save. Fields other than size and BytesPerPixel keep what Init gives them.
std::string PgfHeader(Int64 w, Int64 h) {
  TFBMHeader hd;
  hd.Init();
  hd.Width = w;
  hd.Height = h;
  hd.BytesPerPixel = 4;
  return std::string(reinterpret_cast<const char*>(&hd), sizeof hd);
}

TEST(FastBitmap, FreshBitmapAndNewWithoutSize) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  EXPECT_EQ(b->PixelFormat, xpf32bit);
  EXPECT_EQ(b->BytesPerPixel, 4);
  EXPECT_FALSE(b->HasAlpha);
  b->SetWidth(5);
  b->New();  // height 0: no rows
  EXPECT_EQ(b->AllocatedRows, 0);
  // With no rows allocated, reading a pixel must still answer 0 instead of reaching for row
  // memory.
  EXPECT_EQ(b->Canvas->GetPixels(0, 0), 0u);
}

// The top byte of the colour goes to the first byte of the pixel and the others follow from high
// to low. Without HasAlpha the first byte is stored as 0, so 0x80112233 reads back as 0x00112233:
// the alpha is lost on writing, not hidden on reading.
TEST(FastBitmap, SetPixelsStoresAlphaOnlyWithHasAlpha) {
  for (const bool alpha : {false, true}) {
    TOwned<TFastBitmap> b(New<TFastBitmap>());
    b->Allocate(1, 1);
    b->HasAlpha = alpha;
    b->Canvas->SetPixels(0, 0, TColor(0x80112233));
    const Byte* p = b->GetScanline(0);
    EXPECT_EQ(p[0], alpha ? 0x80 : 0x00);
    EXPECT_EQ(p[1], 0x11);
    EXPECT_EQ(p[2], 0x22);
    EXPECT_EQ(p[3], 0x33);
    EXPECT_EQ(b->Canvas->GetPixels(0, 0), alpha ? 0x80112233u : 0x00112233u);
  }
}

TEST(FastBitmap, GoldenPgfFileAndRoundTrip) {
  const auto dir = test::MakeTempDir("pgf");
  auto b = MakeBitmap(
      2, 1, [](LongInt x, LongInt) { return TColor(x == 0 ? 0x01020304 : 0x05060708); }, true);
  b->SaveToFile(P(dir / "a.pgf"));
  const std::string bytes = test::ReadFileBytes(dir / "a.pgf");
  // 36 header bytes and then 8 pixel bytes. Width 2 and height 1 are 8-byte little-endian values
  // at offsets 8 and 16. In the file the top byte of a colour comes last, unlike in memory:
  // 0x01020304 is written as 02 03 04 01.
  const std::string golden(
      "\x10\x10\x01\x10\x10\x00\x00\x00"
      "\x02\x00\x00\x00\x00\x00\x00\x00"
      "\x01\x00\x00\x00\x00\x00\x00\x00"
      "\x01\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00"
      "\x02\x03\x04\x01\x06\x07\x08\x05",
      44);
  EXPECT_EQ(bytes, golden);
  // A finished save must leave no file behind under the temporary name.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.pgf.tmp"));

  TOwned<TFastBitmap> c(New<TFastBitmap>());
  c->LoadFromProprietaryFile(P(dir / "a.pgf"));
  EXPECT_TRUE(c->HasAlpha);
  EXPECT_TRUE(c->IsEqualTo(b.get()));
}

TEST(FastBitmap, PgfSizeBoundsAndEmptyFile) {
  const auto dir = test::MakeTempDir("pgf");
  struct Case {
    Int64 w, h;
    LongInt expectW;
  };
  // 4096 is the largest width accepted here; 4097 and negative sizes give an empty bitmap without
  // raising.
  for (const Case& c : {Case{4096, 1, 4096}, Case{4097, 1, 0}, Case{1, -1, 0}, Case{-3, 2, 0}}) {
    // Refused sizes get no pixel data at all, so the load has to stop at the header.
    const Int64 pixels = c.expectW ? c.w * c.h : 0;
    test::WriteFileBytes(dir / "s.pgf",
                         PgfHeader(c.w, c.h) + std::string(static_cast<size_t>(pixels) * 4, '\x7f'));
    TOwned<TFastBitmap> b(New<TFastBitmap>());
    // Starting from 3 x 3 shows that a refused load resets the bitmap rather than keeping its old
    // size.
    b->Allocate(3, 3);
    b->LoadFromProprietaryFile(P(dir / "s.pgf"));
    EXPECT_EQ(b->Width, c.expectW) << c.w;
  }
  test::WriteFileBytes(dir / "empty.pgf", "");
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->Allocate(3, 3);
  // A file of zero bytes counts as an empty picture, not as an error.
  b->LoadFromProprietaryFile(P(dir / "empty.pgf"));
  EXPECT_EQ(b->Width, 0);
  EXPECT_EQ(b->Height, 0);
  // Pixels promised by the header but missing raise.
  test::WriteFileBytes(dir / "short.pgf", PgfHeader(2, 2) + std::string(15, '\0'));
  // 2 x 2 pixels of 4 bytes need 16 bytes and the file has 15. The comparison takes 16 characters,
  // the length of the class name.
  EXPECT_EQ(test::MessageOf([&] { b->LoadFromProprietaryFile(P(dir / "short.pgf")); }).substr(0, 16),
            u"EStreamGuarantee");
  // 20 bytes end inside the 36-byte header. Unlike an empty file, a partial header raises.
  test::WriteFileBytes(dir / "head.pgf", std::string(20, '\0'));
  EXPECT_NE(test::MessageOf([&] { b->LoadFromProprietaryFile(P(dir / "head.pgf")); }), u"<no exception>");
}

TEST(FastBitmap, ExtensionDispatch) {
  const auto dir = test::MakeTempDir("ext");
  auto b = MakeBitmap(8, 8, [](LongInt x, LongInt y) { return RGBToColor(Byte(x * 30), Byte(y * 30), 90); });
  // The upper-case extension must select the JPEG encoder too; the leading bytes of the files tell
  // which encoder ran.
  b->SaveToFile(P(dir / "a.JPG"));
  const std::string jpg = test::ReadFileBytes(dir / "a.JPG");
  ASSERT_GE(jpg.size(), 3u);
  EXPECT_EQ(jpg.substr(0, 3), "\xFF\xD8\xFF");
  b->SaveToFile(P(dir / "a.png"));
  // The PNG signature has a non-text byte before the letters, hence the start at 1.
  EXPECT_EQ(test::ReadFileBytes(dir / "a.png").substr(1, 3), "PNG");
  b->SaveToFile(P(dir / "a.bmp"));
  EXPECT_EQ(test::ReadFileBytes(dir / "a.bmp").substr(0, 2), "BM");
  const UnicodeString gif = P(dir / "a.gif");
  EXPECT_EQ(test::MessageOf([&] { b->SaveToFile(gif); }), u"ECritical: unsupported save file format " + gif);
  // The extension has to be refused before the target file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.gif"));

  // ".jpeg" is not the JPEG path: it takes the bitmap reader, which refuses JPEG data.
  std::filesystem::copy_file(dir / "a.JPG", dir / "b.jpeg");
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  EXPECT_NE(test::MessageOf([&] { c->LoadFromFile(P(dir / "b.jpeg")); }).find(u"BMP"), UnicodeString::npos);
  std::filesystem::copy_file(dir / "a.bmp", dir / "c.jpeg");
  c->LoadFromFile(P(dir / "c.jpeg"));
  // BMP is lossless, so the picture must match exactly although the name says ".jpeg".
  EXPECT_TRUE(c->IsEqualTo(b.get()));
  EXPECT_EQ(c->FileName, P(dir / "c.jpeg"));
}

TEST(FastBitmap, ByteArraysAndRawStream) {
  // The pixels all differ and none is 0: (0, 0) is 0x010101, (0, 1) is 0x020202 and (1, 0) is
  // 0x111111. Swapped rows or columns would therefore show.
  auto b =
      MakeBitmap(3, 2, [](LongInt x, LongInt y) { return TColor(LongWord(x * 16 + y + 1) * 0x010101u); });
  const TBytes bytes = b->ToByteArray();
  ASSERT_EQ(bytes.size(), 24u);
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  // The array carries no dimensions, so the size has to be set before FromByteArray.
  c->Allocate(3, 2);
  c->FromByteArray(bytes);
  EXPECT_TRUE(c->IsEqualTo(b.get()));

  TBytes shortBy1(bytes.begin(), bytes.end() - 1);
  TOwned<TFastBitmap> d(New<TFastBitmap>());
  d->Allocate(3, 2);
  d->Canvas->Clear(TColor(0x00ABCDEF));
  EXPECT_EQ(
      test::MessageOf([&] { d->FromByteArray(shortBy1); }),
      u"ECritical: byte array is not exactly the right size for this bitmap.  Set Width and height prior to "
      u"calleing FromByteArray()");
  // The last pixel still has the fill colour after the refused call.
  EXPECT_EQ(d->Canvas->GetPixels(2, 1), 0x00ABCDEFu);

  TBytesStream s;
  b->SaveToStream(&s);
  // The stream holds 24 bytes of pixels and no header, which is why the bitmap loaded from it is
  // allocated first.
  EXPECT_EQ(s.GetSize(), 3 * 2 * 4);
  s.SetPosition(0);
  TOwned<TFastBitmap> e(New<TFastBitmap>());
  e->Allocate(3, 2);
  e->LoadFromStream(&s);
  EXPECT_TRUE(e->IsEqualTo(b.get()));
}

TEST(FastBitmap, From24BitRGBBottomUpAndShortBuffer) {
  const Byte data[6] = {1, 2, 3, 4, 5, 6};
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  // The bitmap takes its size from the arguments; it was not allocated before. The first three
  // bytes become the bottom row, y = 1.
  b->From24BitRGB(data, sizeof data, 1, 2);
  EXPECT_EQ(b->Canvas->GetPixels(0, 1), 0x00010203u);
  EXPECT_EQ(b->Canvas->GetPixels(0, 0), 0x00040506u);
  // 1 x 2 pixels of 3 bytes need 6, so a length of 5 is refused.
  EXPECT_EQ(test::MessageOf([&] { b->From24BitRGB(data, 5, 1, 2); }).substr(0, 9), u"ECritical");
  EXPECT_EQ(b->Canvas->GetPixels(0, 1), 0x00010203u);  // unchanged
}

TEST(FastBitmap, RectCopyZeroFillsOutsideAndAssignCopies) {
  auto b = MakeBitmap(2, 2, [](LongInt, LongInt) { return TColor(0x00FFFFFF); });
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  // Only pixel (1, 1) of the rectangle lies inside the 2 x 2 source. It lands at (0, 0) of the
  // copy.
  c->FromFastBitmapRect(b.get(), TPixelRect{1, 1, 3, 3});
  EXPECT_EQ(c->Canvas->GetPixels(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(c->Canvas->GetPixels(1, 0), 0u);
  EXPECT_EQ(c->Canvas->GetPixels(2, 2), 0u);
  TOwned<TFastBitmap> d(TFastBitmap::CopyCreate(b.get()));
  auto h = TFastBitmap::CopyCreateH(b.get());
  auto h2 = TFastBitmap::CopyCreateH(h);
  // Changing the source after copying shows that the copies hold pixels of their own.
  b->Canvas->SetPixels(0, 0, TColor(0));
  EXPECT_EQ(d->Canvas->GetPixels(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(h->o()->Canvas->GetPixels(0, 0), 0x00FFFFFFu);
  EXPECT_TRUE(h2->o()->IsEqualTo(h->o()));
  EXPECT_EQ(TFastBitmap::CreateH()->o()->Width, 0);
}

TEST(FastBitmap, DecoderRefusesHostileSizes) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  // This asks for 10^10 pixels, a count that does not fit in 32 bits.
  EXPECT_EQ(test::MessageOf([&] { b->Allocate(100000, 100000); }).substr(0, 9), u"ECritical");
  // A BMP header claiming 60000 x 60000 pixels in a 60-byte file.
  std::string bmp = "BM" + std::string(52, '\0');
  bmp[10] = 54;
  bmp[14] = 40;
  // Little-endian 60 EA is 0xEA60, or 60000, used for the width at offset 18 and the height at
  // offset 22.
  bmp[18] = '\x60';
  bmp[19] = '\xEA';
  bmp[22] = '\x60';
  bmp[23] = '\xEA';
  bmp[26] = 1;
  bmp[28] = 24;
  const auto dir = test::MakeTempDir("bmp");
  test::WriteFileBytes(dir / "x.bmp", bmp);
  EXPECT_EQ(test::MessageOf([&] { b->LoadFromFile(P(dir / "x.bmp")); }).substr(0, 9), u"ECritical");
}

// Peak signal-to-noise ratio in decibels over the low 24 bits, so the top byte is ignored. If all
// channels are off by 1, the mean square error is 1 and the result is about 48.1. Identical
// pictures would divide by zero and give 99 instead. The loop takes its size from a, so b should
// have the same size.
double Psnr(const TFastBitmap* a, const TFastBitmap* b) {
  double se = 0;
  for (LongInt y = 0; y < a->Height; ++y)
    for (LongInt x = 0; x < a->Width; ++x) {
      const TColor p = a->Canvas->GetPixels(x, y), q = b->Canvas->GetPixels(x, y);
      for (int s = 0; s < 24; s += 8) {
        const double d = double((p >> s) & 0xFF) - double((q >> s) & 0xFF);
        se += d * d;
      }
    }
  const double mse = se / (3.0 * a->Width * a->Height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A smooth picture that JPEG keeps well even at low quality. Because x stays below w, the first
// channel ends just under 255: at w = 64 the last column is 63 * 255 / 64 = 251.
TOwned<TFastBitmap> Gradient(LongInt w, LongInt h) {
  return MakeBitmap(w, h, [&](LongInt x, LongInt y) {
    return RGBToColor(Byte(x * 255 / w), Byte(y * 255 / h), Byte((x + y) * 127 / (w + h)));
  });
}

TEST(FastBitmap, JpegQualityRoundTrip) {
  auto b = Gradient(64, 48);
  double last = 0;
  // The qualities must stay in rising order, as the PSNR of one pass is the lower limit for the
  // next.
  for (const LongInt q : {30, 75, 95}) {
    TBytesStream s;
    b->SaveToStream_JPG(&s, q);
    TOwned<TFastBitmap> c(New<TFastBitmap>());
    s.SetPosition(0);
    c->LoadFromStream_JPG(&s);
    ASSERT_EQ(c->Width, 64);
    const double psnr = Psnr(b.get(), c.get());
    EXPECT_GT(psnr, 30.0) << q;
    EXPECT_GE(psnr, last) << q;
    last = psnr;
  }
  // Truncated JPEG data is refused with an exception.
  TBytesStream s;
  b->SaveToStream_JPG(&s, 75);
  TBytes bytes = s.GetBytes();
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  // Only the first 10 bytes are offered, too few for a complete JPEG header.
  EXPECT_NE(test::MessageOf([&] { c->LoadFromMemory_JPG(bytes.data(), 10); }), u"<no exception>");
}

// The encoder reads the rows as they lie: the same bytes as from the pixels repacked to RGBA, whatever
// the fourth byte holds.
TEST(FastBitmap, JpegFromTheRowsEqualsJpegFromRgba) {
  for (const bool alpha : {false, true}) {
    auto b = MakeBitmap(37, 21, [](LongInt x, LongInt y) {
      return RGBAToColor(Byte(x * 7), Byte(y * 11), Byte((x ^ y) * 5), Byte(x + y));
    });
    b->HasAlpha = alpha;
    std::vector<Byte> rgba;
    for (LongInt y = 0; y < b->Height; ++y)
      for (LongInt x = 0; x < b->Width; ++x) {
        const TColor c = b->Canvas->GetPixels(x, y);
        // The reference has a constant 0xFF as its fourth byte while the bitmap holds x + y there.
        // Equal output shows that the encoder did not let that byte in.
        rgba.insert(rgba.end(), {Red(c), Green(c), Blue(c), 0xFF});
      }
    EXPECT_EQ(b->EncodeJPG(85), EncodeRGBAToJPEG(rgba.data(), b->Width, b->Height, 85)) << alpha;
  }
}

TEST(FastBitmap, BudgetedJpeg) {
  TOwned<TFastBitmap> frame(New<TFastBitmap>());
  frame->Allocate(320, 240);
  // A frame with detail: a gradient plus a fine pattern.
  for (LongInt y = 0; y < 240; ++y)
    for (LongInt x = 0; x < 320; ++x)
      frame->Canvas->SetPixels(x, y,
                               RGBToColor(Byte(x), Byte((x * y) & 0xFF), Byte(((x ^ y) & 8) ? 200 : 40)));
  TBytesStream lo, hi;
  frame->SaveToStream_JPG(&lo, 10);
  frame->SaveToStream_JPG(&hi, 95);
  // Halfway between the sizes at quality 10 and 95, so the target lies inside the encoder's range
  // whatever sizes it produces.
  const Int64 budget = (lo.GetSize() + hi.GetSize()) / 2;
  TBytesStream s;
  EXPECT_TRUE(frame->SaveToStreamBudgeted_JPG(&s, budget, 0.1f));
  // The size may miss the budget by the 0.1 passed above, in either direction; the extra 1 covers
  // the integer division.
  EXPECT_LE(std::abs(s.GetSize() - budget), budget / 10 + 1);
  TOwned<TFastBitmap> back(New<TFastBitmap>());
  s.SetPosition(0);
  back->LoadFromStream_JPG(&s);
  EXPECT_EQ(back->Width, 320);
  // A budget below the smallest encoding cannot be met.
  TBytesStream t;
  // A target that cannot be met is reported by the return value, not by an exception.
  EXPECT_FALSE(frame->SaveToStreamBudgeted_JPG(&t, 200, 0.05f));
}

}  // namespace
}  // namespace zp
