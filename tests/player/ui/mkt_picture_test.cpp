// The marketplace tab's pictures: reduced decoding of PNG and JPEG files (ffmpeg's test picture, a
// solid colour, an interlaced 16-bit picture with alpha) compared pixel for pixel with the codecs' full
// decodes sampled at every step-th pixel, the reader chosen by the lower-cased extension, thin pictures,
// a header that claims 60,000 x 60,000 pixels refused, and the two rectangle routines; then the gallery
// on a software-rendered surface: wrapping, advancing by its own clock (hand-fed frame times), the
// pointer, the strip, painting a solid picture edge to edge, and frames only while something moves.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "audio/media/media_process.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/mkt_picture.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

void MakePicture(const fs::path& file, const std::string& source,
                 const std::vector<std::string>& extra = {}) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel",         u"error",     u"-y", u"-f", u"lavfi",
              u"-i",           UTF8ToString(source), u"-frames:v", u"1"};
  for (const std::string& a : extra) run.Args.push_back(UTF8ToString(a));
  run.Args.push_back(U(file));
  RunMediaProgram(run);
  ASSERT_EQ(run.ExitStatus, 0) << StringToUTF8(run.Output);
  ASSERT_TRUE(fs::exists(file));
}

TBytes ReadAll(const fs::path& file) {
  TFileStream fs(U(file), fmOpenRead | fmShareDenyNone);
  return fs.ReadAllBytes();
}

// The codec's full decode as 0xAARRGGBB words.
std::vector<TZDColor> FullDecode(const fs::path& file, bool png, LongInt& w, LongInt& h) {
  const TBytes bytes = ReadAll(file);
  std::vector<TZDColor> words;
  if (png) {
    std::vector<Byte> abgr;
    DecodePNGToABGR(bytes.data(), bytes.size(), [&](LongInt aw, LongInt ah) {
      w = aw;
      h = ah;
      abgr.resize(size_t(aw) * size_t(ah) * 4);
      return abgr.data();
    });
    for (size_t i = 0; i < abgr.size(); i += 4)
      words.push_back(TZDColor(abgr[i]) << 24 | TZDColor(abgr[i + 3]) << 16 | TZDColor(abgr[i + 2]) << 8 |
                      abgr[i + 1]);
  } else {
    const std::vector<Byte> rgba = DecodeJPEGToRGBA(bytes.data(), bytes.size(), w, h);
    for (size_t i = 0; i < rgba.size(); i += 4)
      words.push_back(TZDColor(rgba[i + 3]) << 24 | TZDColor(rgba[i]) << 16 | TZDColor(rgba[i + 1]) << 8 |
                      rgba[i + 2]);
  }
  return words;
}

// The nearest-pixel reduction by a whole factor of a full decode.
TMktPixels Reference(const fs::path& file, bool png, LongInt maxSide) {
  LongInt w = 0, h = 0;
  const std::vector<TZDColor> full = FullDecode(file, png, w, h);
  const LongInt longest = std::max(w, h);
  const LongInt step = std::max<LongInt>(1, (longest + maxSide - 1) / maxSide);
  TMktPixels out;
  out.W = w / step;
  out.H = h / step;
  for (LongInt y = 0; y < out.H; ++y)
    for (LongInt x = 0; x < out.W; ++x)
      out.Pixels.push_back(full[size_t(y * step) * size_t(w) + size_t(x * step)]);
  return out;
}

// An interlaced (Adam7) 16-bit RGBA PNG with a pattern in every channel, written with libpng.
void WriteInterlacedPng16(const fs::path& file, LongInt w, LongInt h) {
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::vector<Byte>> rows(size_t(h), std::vector<Byte>(size_t(w) * 8));
  std::vector<png_bytep> ptrs;
  for (LongInt y = 0; y < h; ++y) {
    for (LongInt x = 0; x < w; ++x) {
      Byte* p = rows[size_t(y)].data() + size_t(x) * 8;
      const Byte v[4] = {Byte(x * 7 + y), Byte(y * 5), Byte(x ^ y), Byte(255 - x)};
      for (int c = 0; c < 4; ++c) {
        p[c * 2] = v[c];
        p[c * 2 + 1] = Byte(0xA5 ^ v[c]);  // a low byte that must not leak into the result
      }
    }
    ptrs.push_back(rows[size_t(y)].data());
  }
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

LongWord Crc32(const Byte* p, size_t n) {
  LongWord c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A PNG whose header claims w x h pixels, with empty data: nothing decodes, only the size counts.
void WriteClaimingPng(const fs::path& file, LongWord w, LongWord h) {
  std::vector<Byte> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  auto be = [&](LongWord v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(Byte(v >> s));
  };
  const size_t chunk = b.size();
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  be(w);
  be(h);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  be(Crc32(b.data() + chunk, b.size() - chunk));
  for (const char* name : {"IDAT", "IEND"}) {
    be(0);
    const size_t at = b.size();
    b.insert(b.end(), name, name + 4);
    be(Crc32(b.data() + at, 4));
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class MktPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new fs::path(MakeTempDir("mktpic"));
    MakePicture(*Dir / "test.png", "testsrc=size=1921x1080");
    MakePicture(*Dir / "test.jpg", "testsrc=size=1921x1080", {"-q:v", "3"});
    MakePicture(*Dir / "exact.png", "testsrc=size=1920x1080");
    MakePicture(*Dir / "gray.jpg", "testsrc=size=640x360", {"-pix_fmt", "gray"});
    MakePicture(*Dir / "s422.jpg", "testsrc=size=1001x563", {"-pix_fmt", "yuvj422p"});
    MakePicture(*Dir / "s444.jpg", "testsrc=size=1001x563", {"-pix_fmt", "yuvj444p"});
    MakePicture(*Dir / "thin.png", "color=c=0x3366CC:size=2000x4");
    WriteInterlacedPng16(*Dir / "adam7.png", 203, 117);
    fs::copy_file(*Dir / "test.png", *Dir / "UPPER.PNG");
    fs::copy_file(*Dir / "test.png", *Dir / "png-inside.jpeg");
    fs::copy_file(*Dir / "test.jpg", *Dir / "jpeg-inside.pic");
    WriteClaimingPng(*Dir / "huge.png", 60000, 60000);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static fs::path* Dir;
};
fs::path* MktPictureTest::Dir = nullptr;

TEST_F(MktPictureTest, ReducedDecodeIsTheFullDecodeSampledAtEveryStepthPixel) {
  struct Case {
    const char* file;
    bool png;
    LongInt maxSide, w, h;
  } cases[] = {
      {"test.png", true, 1920, 960, 540},     // a pixel wider than maxSide: halved
      {"exact.png", true, 1920, 1920, 1080},  // exactly maxSide: kept whole
      {"test.png", true, 360, 320, 180},      // step 6 (1921 / 360 = 5.34, rounded up)
      {"test.jpg", false, 1920, 960, 540},
      {"test.jpg", false, 360, 320, 180},
      {"gray.jpg", false, 360, 320, 180},  // a grey JPEG comes out as grey RGB
      {"adam7.png", true, 100, 67, 39},    // interlaced, 16-bit with alpha: the high bytes, step 3
      {"adam7.png", true, 1920, 203, 117},
      {"UPPER.PNG", true, 1920, 960, 540},         // the extension is compared in lower case
      {"jpeg-inside.pic", false, 1920, 960, 540},  // any other extension reads as JPEG
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.maxSide));
    const TMktPixels got = MktDecodePicture(U(*Dir / c.file), c.maxSide);
    ASSERT_EQ(got.W, c.w);
    ASSERT_EQ(got.H, c.h);
    const TMktPixels want = Reference(*Dir / c.file, c.png, c.maxSide);
    ASSERT_EQ(got.Pixels.size(), want.Pixels.size());
    size_t firstDiff = got.Pixels.size();
    for (size_t i = 0; i < got.Pixels.size() && firstDiff == got.Pixels.size(); ++i)
      if (got.Pixels[i] != want.Pixels[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, got.Pixels.size()) << "first differing pixel";
  }
  // The interlaced picture's alpha is the written pattern's high byte (255 - x at x = 3 * 5).
  const TMktPixels a = MktDecodePicture(U(*Dir / "adam7.png"), 100);
  EXPECT_EQ(a.Pixels[5] >> 24, 255u - 15u);
}

TEST_F(MktPictureTest, ThinPicturesBadFilesAndOversizedHeaders) {
  // 2000 x 4 at 360: step 6 leaves no whole row, so no pixels and no texture.
  const TMktPixels thin = MktDecodePicture(U(*Dir / "thin.png"), 360);
  EXPECT_EQ(thin.W, 333);
  EXPECT_EQ(thin.H, 0);
  EXPECT_TRUE(thin.Pixels.empty());
  TGuiSurfaceFixture f(100, 100);
  EXPECT_EQ(MakeTexture(f.Root(), thin), nullptr);
  // A PNG named .jpeg goes to the JPEG reader, which refuses it.
  EXPECT_THROW(MktDecodePicture(U(*Dir / "png-inside.jpeg"), 1920), ECritical);
  EXPECT_THROW(MktDecodePicture(U(*Dir / "missing.png"), 1920), Exception);
  // A truncated PNG fails instead of giving a half picture.
  const TBytes whole = ReadAll(*Dir / "test.png");
  std::ofstream(*Dir / "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), 4000);
  EXPECT_THROW(MktDecodePicture(U(*Dir / "cut.png"), 1920), ECritical);
  // 60,000 x 60,000 is refused from the header, before anything is allocated for it (an allocation of
  // 14 GB would end the run under the sanitizer).
  try {
    MktDecodePicture(U(*Dir / "huge.png"), 1920);
    ADD_FAILURE() << "no refusal";
  } catch (const ECritical& e) {
    EXPECT_NE(e.Message().find(u"60000 x 60000"), UnicodeString::npos) << StringToUTF8(e.Message());
  }
  // Just inside a side but beyond 64 megapixels, and beyond a side: refused the same way.
  WriteClaimingPng(*Dir / "wide.png", 16384, 4000);
  WriteClaimingPng(*Dir / "long.png", 16385, 10);
  EXPECT_THROW(MktDecodePicture(U(*Dir / "wide.png"), 1920), ECritical);
  EXPECT_THROW(MktDecodePicture(U(*Dir / "long.png"), 1920), ECritical);
}

TEST(MktPictureRects, FitAndCover) {
  struct Case {
    TZDRect r;
    LongInt w, h;
    TZDRect fit, cover;
  } cases[] = {
      // A 16:9 picture in a 16:9 box fills it both ways.
      {ZDRect(0, 0, 160, 90), 1920, 1080, ZDRect(0, 0, 160, 90), ZDRect(0, 0, 1, 1)},
      // A square picture in a wide box: bars left and right; the cover cuts top and bottom.
      {ZDRect(10, 20, 210, 120), 50, 50, ZDRect(60, 20, 160, 120), ZDRect(0, 0.25f, 1, 0.75f)},
      // A wide picture in a square box: bars above and below; the cover cuts the sides.
      {ZDRect(0, 0, 100, 100), 200, 100, ZDRect(0, 25, 100, 75), ZDRect(0.25f, 0, 0.75f, 1)},
      // No size: the box itself and the whole texture.
      {ZDRect(5, 5, 50, 50), 0, 10, ZDRect(5, 5, 50, 50), ZDRect(0, 0, 1, 1)},
      {ZDRect(5, 5, 50, 50), 10, -1, ZDRect(5, 5, 50, 50), ZDRect(0, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    const TZDRect fit = FitRect(c.r, c.w, c.h), cover = CoverUV(c.r, c.w, c.h);
    EXPECT_FLOAT_EQ(fit.Left, c.fit.Left);
    EXPECT_FLOAT_EQ(fit.Top, c.fit.Top);
    EXPECT_FLOAT_EQ(fit.Right, c.fit.Right);
    EXPECT_FLOAT_EQ(fit.Bottom, c.fit.Bottom);
    EXPECT_FLOAT_EQ(cover.Left, c.cover.Left);
    EXPECT_FLOAT_EQ(cover.Top, c.cover.Top);
    EXPECT_FLOAT_EQ(cover.Right, c.cover.Right);
    EXPECT_FLOAT_EQ(cover.Bottom, c.cover.Bottom);
  }
}

// ---- the gallery ----

// A gallery of 480 x 356 (hero 480 x 270, 16:9) on a surface, with n small solid pictures.
class TGalleryOnSurface {
 public:
  explicit TGalleryOnSurface(LongInt n, LongInt width = 480) : F(width + 20, 400) {
    G = NewControl<TMktGallery>(F.Root());
    G->SetBounds(0, 0, Single(width), 356);
    G->SetCount(n, u"No screenshots yet");
    for (LongInt i = 0; i < n; ++i) G->SetPicture(i, Solid(16, 9, 0xFF000000u | TZDColor(i * 40)));
    F.Tick(0);
  }
  static TMktPixels Solid(LongInt w, LongInt h, TZDColor c) {
    TMktPixels p;
    p.W = w;
    p.H = h;
    p.Pixels.assign(size_t(w * h), c);
    return p;
  }
  // Frame times fed by hand, 16 ms at a time.
  void Run(Double ms) {
    for (; ms > 0; ms -= 16) F.Tick(std::min<Double>(16, ms));
  }

  TGuiSurfaceFixture F;
  TMktGallery* G = nullptr;
};

TEST(MktGalleryTest, WrapsAdvancesByItselfAndHoldsUnderThePointer) {
  TGalleryOnSurface t(3);
  TMktGallery* g = t.G;
  g->Go(-1);
  EXPECT_EQ(g->Current, 2);
  EXPECT_EQ(g->Previous, 0);
  EXPECT_EQ(g->Fade, 0);
  g->Go(3);
  EXPECT_EQ(g->Current, 0);
  t.Run(500);
  EXPECT_EQ(g->Fade, 1);
  // The pointer over the gallery: no advance however long it stays.
  t.F.Surface->MouseMove(200, 100, {});
  ASSERT_TRUE(g->Hovering);
  t.Run(20000);
  EXPECT_EQ(g->Current, 0);
  // It leaves: the next picture comes 6 seconds later, not before.
  t.F.Surface->MouseMove(495, 380, {});
  ASSERT_FALSE(g->Hovering);
  t.Run(5984);
  EXPECT_EQ(g->Current, 0);
  t.Run(32);
  EXPECT_EQ(g->Current, 1);
  EXPECT_LT(g->Fade, 1);
  // SetCount starts again at picture 0 without a fade.
  g->SetCount(2, u"none");
  EXPECT_EQ(g->Current, 0);
  EXPECT_EQ(g->Previous, -1);
  EXPECT_EQ(g->Fade, 1);
  EXPECT_EQ(g->Textures[0], nullptr);
  g->SetPicture(5, TGalleryOnSurface::Solid(4, 4, 0xFFFFFFFFu));  // outside: ignored
  EXPECT_EQ(g->Count(), 2);
}

TEST(MktGalleryTest, ClicksGoBackForwardAndToAThumbnailAndTheStripScrolls) {
  TGalleryOnSurface t(8);
  TMktGallery* g = t.G;
  const TZDRect hero = g->HeroRect();
  EXPECT_EQ(hero.Bottom, 270);
  t.F.Click(69, 100);  // the leftmost 70 units of the large area: back
  EXPECT_EQ(g->Current, 7);
  t.F.Click(70, 100);
  EXPECT_EQ(g->Current, 0);
  t.F.Click(400, 100);
  EXPECT_EQ(g->Current, 1);
  // 480 wide: (480 + 8) / (124.44 + 8) = 3 thumbnails; a click on the third selects picture 2.
  const TZDRect third = g->ThumbRect(2);
  EXPECT_FLOAT_EQ(third.Top, 356 - 78 + 4);
  t.F.Click(third.CenterX(), third.CenterY());
  EXPECT_EQ(g->Current, 2);
  EXPECT_EQ(g->FirstThumb(), 0);
  // A later picture: the strip scrolls so that it is the last one visible.
  g->Go(6);
  EXPECT_EQ(g->FirstThumb(), 4);
  EXPECT_FLOAT_EQ(g->ThumbRect(6).Left, 2 * (TMktGallery::ThumbWidth + 8));
  EXPECT_LT(g->ThumbRect(3).Left, 0);
  // One picture: clicks and time never move it, and no arrows are drawn over it.
  TGalleryOnSurface one(1);
  one.F.Click(10, 100);
  one.F.Click(400, 100);
  one.Run(7000);
  EXPECT_EQ(one.G->Current, 0);
  EXPECT_EQ(one.G->Fade, 1);
}

TEST(MktGalleryTest, SolidPictureFillsAMatchingHeroEdgeToEdge) {
  TGalleryOnSurface t(0);
  t.G->SetCount(1, u"none");
  t.G->SetPicture(0, TGalleryOnSurface::Solid(160, 90, 0xFF3366CCu));
  t.F.Tick(16);
  for (auto [x, y] : {std::pair{3, 6}, {476, 6}, {240, 135}, {3, 263}, {476, 263}})
    EXPECT_EQ(t.F.PixelAt(x, y), 0xFF3366CCu) << x << "," << y;
  // Without its texture, the large area shows the empty text's backdrop instead.
  t.G->SetCount(1, u"No screenshots yet");
  t.F.Tick(16);
  EXPECT_NE(t.F.PixelAt(240, 10), 0xFF3366CCu);
}

TEST(MktGalleryTest, RendersNoFrameWhileSettledOrHiddenAndStartsAgainWhenShown) {
  // One picture, settled: no animation and no frames.
  TGalleryOnSurface one(1);
  EXPECT_FALSE(one.G->Animating());
  const LongInt settled = one.F.Renderer()->Frames;
  one.Run(10000);
  EXPECT_EQ(one.F.Renderer()->Frames, settled);
  // Two pictures taking turns: frames only during the fades (450 ms of every 6 s).
  TGalleryOnSurface two(2);
  EXPECT_TRUE(two.G->Animating());
  LongInt frames = two.F.Renderer()->Frames;
  two.Run(5900);
  EXPECT_EQ(two.F.Renderer()->Frames, frames);
  two.Run(700);
  EXPECT_EQ(two.G->Current, 1);
  EXPECT_GT(two.F.Renderer()->Frames, frames + 20);
  // Hovering with no fade: it stops animating altogether.
  two.F.Surface->MouseMove(100, 100, {});
  EXPECT_FALSE(two.G->Animating());
  two.F.Surface->MouseMove(495, 390, {});
  EXPECT_TRUE(two.G->Animating());
  // Hidden (its parent page, here): the next step takes it off the animation list, and no fade or turn
  // runs while hidden.
  TZDControl* page = NewControl<TZDControl>(two.F.Root());
  page->SetBounds(0, 0, 480, 356);
  two.G->SetParent(page);
  two.G->Go(0);
  page->SetVisible(false);
  two.Run(32);
  EXPECT_FALSE(two.G->Animating());
  const Double fade = two.G->Fade;
  frames = two.F.Renderer()->Frames;
  two.Run(10000);
  EXPECT_EQ(two.G->Fade, fade);
  EXPECT_EQ(two.G->Current, 0);
  EXPECT_LE(two.F.Renderer()->Frames, frames + 1);
  // Shown again: painted, and the fade picks up where it was.
  page->SetVisible(true);
  two.Run(16);
  EXPECT_TRUE(two.G->Animating());
  two.Run(500);
  EXPECT_EQ(two.G->Fade, 1);
}

}  // namespace
}  // namespace zp::test
