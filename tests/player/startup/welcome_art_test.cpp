// The start-up screen's art strip: the decode step and the packed pixels, which pictures are shown in
// which order, the slide layers over time, the cover crop with zoom and pan, a decoder stopped in the
// middle, the sparks, and the upload of one picture per frame on a real renderer (offscreen).
#include "player/startup/welcome_art.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"
#include "gui/controls/zelto_brand.h"
#include "gui/lcl/lcl_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

void WriteJpeg(const fs::path& p, LongInt w, LongInt h) {
  std::vector<Byte> rgba(size_t(w) * size_t(h) * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 1] = 100;
    rgba[i + 2] = 50;
  }
  WriteFileBytes(p, EncodeRGBAToJPEG(rgba.data(), w, h, 90));
}

// A PNG whose pixel (x, y) has red x, green y, blue 7 and alpha 128.
void WritePng(const fs::path& p, LongInt w, LongInt h) {
  TOwned<TPngObject> png(TPngObject::CreateBlank(6, 8, w, h));
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      png->SetPixel(x, y, TColor(LongWord(x & 0xFF) | LongWord(y & 0xFF) << 8 | 7u << 16));
  png->AlphaPlane.assign(size_t(w) * size_t(h), 128);
  WriteFileBytes(p, png->SaveToBytes());
}

TEST(WelcomeArtDecode, StepBringsTheLargerSideToAtMost1600AndPixelsArePointSampled) {
  const fs::path dir = MakeTempDir("art-decode");
  struct Case {
    LongInt W, H, Step, OutW, OutH;
  };
  const Case cases[] = {
      {4000, 3000, 3, 1333, 1000}, {1600, 900, 1, 1600, 900}, {1601, 20, 2, 800, 10}, {20, 3201, 3, 6, 1067}};
  for (const Case& c : cases) {
    EXPECT_EQ(SlideStep(c.W, c.H), c.Step) << c.W << "x" << c.H;
    const fs::path file = dir / ("p" + std::to_string(c.W) + "x" + std::to_string(c.H) + ".jpg");
    WriteJpeg(file, c.W, c.H);
    bool stopped = true;
    const TSlidePixels s = DecodeSlide(PathText(file), nullptr, stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(s.Width, c.OutW);
    EXPECT_EQ(s.Height, c.OutH);
    ASSERT_EQ(s.Pixels.size(), size_t(c.OutW) * size_t(c.OutH));
    // Opaque, and red above green above blue as drawn (JPEG keeps them close).
    const LongWord px = s.Pixels[s.Pixels.size() / 2];
    EXPECT_EQ(px >> 24, 0xFFu);
    EXPECT_NEAR(double(px >> 16 & 0xFF), 200, 4);
    EXPECT_NEAR(double(px >> 8 & 0xFF), 100, 4);
    EXPECT_NEAR(double(px & 0xFF), 50, 4);
  }
  // A PNG keeps its alpha, and output pixel (x, y) is source pixel (2x, 2y).
  const fs::path png = dir / "wide.PNG";
  WritePng(png, 1700, 40);
  bool stopped = false;
  const TSlidePixels s = DecodeSlide(PathText(png), nullptr, stopped);
  ASSERT_EQ(s.Width, 850);
  ASSERT_EQ(s.Height, 20);
  EXPECT_EQ(s.Pixels[size_t(5) * 850 + 100], 0x80000000u | (200u << 16) | (10u << 8) | 7u);
  // A stop request between rows gives an empty result.
  LongInt asked = 0;
  const TSlidePixels none = DecodeSlide(
      PathText(png), [&] { return ++asked > 3; }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(none.Pixels.empty());
  // Not a picture, or no file: an error.
  WriteFileBytes(dir / "text.jpg", "just text");
  EXPECT_ANY_THROW(DecodeSlide(PathText(dir / "text.jpg"), nullptr, stopped));
  EXPECT_ANY_THROW(DecodeSlide(PathText(dir / "missing.png"), nullptr, stopped));
}

TEST(WelcomeArtFiles, PicturesAreFoundByExtensionAndThePaletteFolderWins) {
  const fs::path base = MakeTempDir("art-files");
  for (const char* n : {"welcome/b.jpg", "welcome/PHOTO.JPG", "welcome/a.jpeg", "welcome/c.png",
                        "welcome/b.gif", "welcome/notes.txt", "splash.png"})
    WriteFileBytes(base / n, "x");
  const UnicodeString b = PathText(base) + u"/";
  const std::vector<UnicodeString> brand = FindWelcomePictures(b, u"zelto");
  EXPECT_EQ(brand, (std::vector<UnicodeString>{b + u"splash.png", b + u"welcome/a.jpeg", b + u"welcome/b.jpg",
                                               b + u"welcome/c.png", b + u"welcome/PHOTO.JPG"}));
  // A palette without a folder of its own shows the same; one with pictures shows only those.
  EXPECT_EQ(FindWelcomePictures(b, u"crimson"), brand);
  WriteFileBytes(base / "welcome/crimson/z.jpg", "x");
  EXPECT_EQ(FindWelcomePictures(b, u"crimson"), (std::vector<UnicodeString>{b + u"welcome/crimson/z.jpg"}));
  // The brand palette never looks in a sub-folder, not even one named after it.
  WriteFileBytes(base / "welcome/zelto/y.jpg", "x");
  EXPECT_EQ(FindWelcomePictures(b, u"zelto"), brand);
  // From a program folder without pictures, the layout three folders up is found.
  const fs::path deep = base / "x/y/bin";
  fs::create_directories(deep);
  EXPECT_EQ(FindWelcomePictures(PathText(deep) + u"/", u"zelto").size(), brand.size());
  // Three levels down in a folder of its own, so that the search's "../../../" stays inside it.
  const fs::path empty = MakeTempDir("art-none") / "x/y/bin";
  fs::create_directories(empty);
  EXPECT_TRUE(FindWelcomePictures(PathText(empty) + u"/", u"zelto").empty());
}

TEST(WelcomeArtShow, LayersOverTimeFadeInTheNextSlide) {
  EXPECT_TRUE(SlideLayersAt(1000, 0).empty());
  // Two slides at 6100 ms: the first at full opacity, the next halfway faded in.
  std::vector<TSlideLayer> l = SlideLayersAt(6100, 2);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].Slide, 0);
  EXPECT_DOUBLE_EQ(l[0].Opacity, 1);
  EXPECT_DOUBLE_EQ(l[0].Progress, (6100 + 1800) / 8800.0);
  EXPECT_EQ(l[1].Slide, 1);
  EXPECT_DOUBLE_EQ(l[1].Opacity, 0.5);
  EXPECT_DOUBLE_EQ(l[1].Progress, 900 / 8800.0);
  // The upper slide becomes the lower one without a jump in its motion.
  const std::vector<TSlideLayer> before = SlideLayersAt(6999.999, 2), after = SlideLayersAt(7000, 2);
  EXPECT_EQ(before[1].Slide, after[0].Slide);
  EXPECT_EQ(before[1].Period, after[0].Period);
  EXPECT_NEAR(before[1].Progress, after[0].Progress, 1e-6);
  // One slide: never a second layer; it zooms in on even periods and out on odd ones.
  for (double t : {0.0, 6100.0, 13000.0, 20000.0}) EXPECT_EQ(SlideLayersAt(t, 1).size(), 1u) << t;
  EXPECT_EQ(SlideLayersAt(6100, 1)[0].Period, 0);
  EXPECT_EQ(SlideLayersAt(13000, 1)[0].Period, 1);
  const auto width = [](Int64 period, double progress) {
    const TZDRect r = SlideSourceRect(430, 680, 430, 680, period, progress);
    return r.Right - r.Left;
  };
  EXPECT_GT(width(0, 0), width(0, 1)) << "even: zooming in";
  EXPECT_LT(width(1, 0), width(1, 1)) << "odd: zooming out";
  EXPECT_NEAR(width(0, 1), 1 / 1.14, 1e-6);
  EXPECT_NEAR(width(1, 0), 1 / 1.14, 1e-6);
}

TEST(WelcomeArtShow, CoverCropFillsTheStripAndNeverShowsPastThePicture) {
  // A narrow picture fills the width and is cropped top and bottom; a wide one fills the height.
  const TZDRect narrow = SlideSourceRect(430, 680, 300, 1000, 0, 0);
  EXPECT_NEAR(narrow.Right - narrow.Left, 1, 1e-6);
  EXPECT_NEAR(narrow.Bottom - narrow.Top, (300.0 / 1000) / (430.0 / 680), 1e-5);
  const TZDRect wide = SlideSourceRect(430, 680, 1600, 900, 0, 0);
  EXPECT_NEAR(wide.Bottom - wide.Top, 1, 1e-6);
  EXPECT_NEAR(wide.Right - wide.Left, (430.0 / 680) / (1600.0 / 900), 1e-5);
  for (const auto& [tw, th] : {std::pair{300.0, 1000.0}, {1600.0, 900.0}, {430.0, 680.0}, {4000.0, 100.0}})
    for (Int64 k = 0; k < 8; ++k)
      for (double p = -0.2; p <= 1.4; p += 0.05) {
        const TZDRect r = SlideSourceRect(430, 680, tw, th, k, p);
        EXPECT_GE(r.Left, -1e-6f);
        EXPECT_GE(r.Top, -1e-6f);
        EXPECT_LE(r.Right, 1 + 1e-6f);
        EXPECT_LE(r.Bottom, 1 + 1e-6f);
      }
}

TEST(WelcomeArtDecoder, DestroyedWhileDecodingItStopsAtItsNextTest) {
  const fs::path dir = MakeTempDir("art-stop");
  std::vector<UnicodeString> paths;
  WriteJpeg(dir / "big.jpg", 4000, 3000);
  for (int i = 0; i < 40; ++i) paths.push_back(PathText(dir / "big.jpg"));
  paths.push_back(PathText(dir / "broken.png"));
  {
    TSlideDecoder d(paths);
    ASSERT_TRUE(lcl::test::PumpUntil([&] { return d.Ready(0); }));
    EXPECT_EQ(d.Slide(0).Width, 1333);
    // Asked to stop, it ends after the file it is reading, long before the last picture.
    d.Stop();
    size_t ready = 0;
    for (size_t i = 0; i < d.Count(); ++i) ready += d.Ready(i);
    EXPECT_LT(ready, paths.size() - 1);
    EXPECT_FALSE(d.Ready(paths.size() - 1));
  }
  // Left to finish, every picture is done; the missing one is logged and left empty.
  TLogCapture log(u"Startup art: ");
  {
    TSlideDecoder d({PathText(dir / "big.jpg"), PathText(dir / "missing.png")});
    ASSERT_TRUE(lcl::test::PumpUntil([&] { return d.Ready(1); }));
    EXPECT_TRUE(d.Ready(0));
    EXPECT_EQ(d.Slide(1).Width, 0);
  }
  EXPECT_TRUE(log.Contains(u"missing.png: "));
}

class WelcomeArtOnScreen : public lcl::test::FormsTest {};

TEST_F(WelcomeArtOnScreen, OnePictureIsUploadedPerFrameInOrderAndSparksWrap) {
  const fs::path base = MakeTempDir("art-screen");
  WriteJpeg(base / "welcome/1.jpg", 200, 300);
  WriteFileBytes(base / "welcome/2.jpg", "not a picture");
  WritePng(base / "welcome/3.png", 120, 80);
  auto* form = lcl::CreateForm<lcl::TForm>();
  form->Host()->SetRendererKind(zrkSoftware);
  // The frames are run by hand below.
  form->Host()->SetAutoRender(false);
  form->SetBounds(0, 0, 430, 680);
  auto* art = NewControl<TWelcomeArt>(form->Root());
  art->SetBounds(0, 0, 430, 680);
  form->Show();
  ASSERT_TRUE(form->Host()->GetSurface()->Renderer);
  gZeltoPalette = Brand();
  art->BaseFolder = PathText(base);
  TLogCapture log(u"Startup art: ");
  art->LoadSlides(form->Host());
  EXPECT_EQ(art->Paths().size(), 3u);
  EXPECT_TRUE(log.Contains(u"Startup art: 3 pictures, renderer Software"));
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return art->Decoder()->Ready(2); }));
  for (LongInt frame = 1; frame <= 3; ++frame) {
    art->Animate(16);
    EXPECT_EQ(art->NextUpload(), frame);
  }
  const std::vector<TZDTexture*> up = art->Uploaded();
  ASSERT_EQ(up.size(), 2u) << "the broken picture is skipped";
  EXPECT_EQ(up[0]->Width, 200);
  EXPECT_EQ(up[1]->Width, 120);
  EXPECT_TRUE(log.Contains(u"2.jpg: "));
  EXPECT_TRUE(log.Contains(u"Startup art: 3 pictures on the GPU"));
  form->Host()->RenderNow();
  EXPECT_GT(form->Host()->FramesRendered(), 0);

  // Sparks rise, and one above -3 % starts again at 103 % at a fresh random x.
  art->Random = [] { return 0.25; };
  TSpark& s = art->Sparks()[0];
  s.Y = -0.02;
  s.Speed = 0.02;
  art->Animate(1000);
  EXPECT_DOUBLE_EQ(s.Y, 1.03);
  EXPECT_DOUBLE_EQ(s.X, 0.25);
  const double y = art->Sparks()[1].Y;
  art->Animate(100);
  EXPECT_LT(art->Sparks()[1].Y, y);

  // Loading again drops the textures and starts from the first picture; dropping stops all.
  art->LoadSlides(form->Host());
  EXPECT_EQ(art->NextUpload(), 0);
  EXPECT_TRUE(art->Uploaded().empty());
  art->DropTextures();
  EXPECT_EQ(art->Decoder(), nullptr);
}

}  // namespace
}  // namespace zp::test
