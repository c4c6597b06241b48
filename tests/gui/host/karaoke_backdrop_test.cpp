// The karaoke backdrop: its settings, the theme pictures, decoding off the GUI thread with bounded
// sizes, the cover window and the dimming under a cover control.
#include "gui/controls/karaoke_backdrop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/zelto_brand.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace zp {
namespace {

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

// Makes the missing parent folders first, so tests can name nested files in any order. The content
// is no picture, which is enough for tests that look at names and indexes only.
void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Writes a gradient, red growing with x and blue with y. Integer division keeps the top value just
// under 255: at w = 4000 the last column gets 3999 * 255 / 4000 = 254.
void WriteJpeg(const fs::path& p, LongInt w, LongInt h) {
  std::vector<Byte> rgba(size_t(w) * size_t(h) * 4, 0);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) {
      Byte* q = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      q[0] = Byte(x * 255 / w);
      q[1] = 90;
      q[2] = Byte(y * 255 / h);
      q[3] = 255;
    }
  WriteFileAtomic(U(p), EncodeRGBAToJPEG(rgba.data(), w, h, 80));
}

// A single flat colour, stored without loss, lets a test name the exact value of a pixel after
// decoding.
void WritePng(const fs::path& p, LongInt w, LongInt h, TColor c) {
  TPngObject png;
  png.SetSize(w, h);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) png.SetPixel(x, y, c);
  png.SaveToFile(U(p));
}

class KaraokeBackdrop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three levels down, so that the search's "../../../" (an application bundle's top) stays inside
    // this test's own folder rather than reaching the shared temporary folder.
    Dir = test::MakeTempDir("backdrop") / "bundle" / "Contents" / "MacOS";
    fs::create_directories(Dir);
    // The settings and the palette outlive a test, so each one starts by writing them all instead
    // of inheriting what an earlier test left.
    APPut(u"karaoke_backdrop", u"theme");
    APPut(u"karaoke_backdrop_file", u"");
    APPut(u"karaoke_backdrop_filter", u"lens");
    APPut(u"karaoke_backdrop_animate", u"1");
    gZeltoPalette = Brand();
    B = NewControl<TKaraokeBackdrop>(F.Root());
    B->SetAlign(zalClient);
    // ThemePictures looks for splash.png and the welcome folder below this folder, so the pictures
    // found are the ones a test created.
    B->BaseFolder = U(Dir);
  }
  void TearDown() override { gZeltoPalette = Brand(); }
  // Waits without ticking the surface, because a tick takes the result over and frees the decoder,
  // and tests want to read its fields first. Done also becomes true for a failed decode, so check
  // FullWidth as well. With no decoder at all the wait ends in false.
  bool Decoded() {
    return test::WaitUntil([&] { return B->Decoder() && B->Decoder()->Done(); });
  }
  TGuiSurfaceFixture F{200, 100};
  TKaraokeBackdrop* B = nullptr;
  fs::path Dir;
};

TEST_F(KaraokeBackdrop, SettingsChooseThePictureAndTheFilter) {
  test::TLogCapture log(u"Karaoke backdrop");
  APPut(u"karaoke_backdrop", u"none");
  B->Reload();
  EXPECT_EQ(B->Decoder(), nullptr);
  APPut(u"karaoke_backdrop", u"custom");
  B->Reload();
  EXPECT_EQ(B->Decoder(), nullptr);
  EXPECT_TRUE(log.Lines().empty()) << "an empty custom file logs nothing";
  const UnicodeString missing = U(Dir / "gone.jpg");
  APPut(u"karaoke_backdrop_file", missing);
  B->Reload();
  EXPECT_EQ(B->Decoder(), nullptr);
  EXPECT_TRUE(log.Contains(u"Karaoke backdrop: no such picture " + missing));

  // Names the control knows come back unchanged; "LED", the unknown "sparkle" and an empty value
  // all fall back to lens.
  for (const auto& [value, want] :
       std::vector<std::pair<UnicodeString, UnicodeString>>{{u"mosaic", u"mosaic"},
                                                            {u"LED", u"lens"},
                                                            {u"sparkle", u"lens"},
                                                            {u"frost", u"frost"},
                                                            {u"", u"lens"}}) {
    APPut(u"karaoke_backdrop_filter", value);
    B->ReloadFilter();
    EXPECT_EQ(B->Filter(), want) << U8(value);
  }
  APPut(u"karaoke_backdrop_animate", u"0");
  B->ReloadFilter();
  EXPECT_FALSE(B->AnimateOn());
}

TEST_F(KaraokeBackdrop, ThemePicturesFollowThePaletteAndTheSplash) {
  EXPECT_TRUE(B->ThemePictures().empty());
  Touch(Dir / "splash.png");
  EXPECT_EQ(B->ThemePictures(), (std::vector<UnicodeString>{U(Dir / "splash.png")})) << "splash alone";
  Touch(Dir / "welcome" / "b.PNG");
  Touch(Dir / "welcome" / "A.jpg");
  Touch(Dir / "welcome" / "notes.txt");
  Touch(Dir / "welcome" / "nord" / "n.jpeg");
  // A directory whose name ends like a picture's must not be listed, so the extension alone cannot
  // decide.
  fs::create_directories(Dir / "welcome" / "folder.png");
  const UnicodeString w = U(Dir) + u"/welcome/";
  // The splash comes first, then the folder's pictures by name, though b.PNG was created before
  // A.jpg. The upper-case extension counts, the text file does not, and the nord subfolder is not
  // searched for this palette.
  EXPECT_EQ(B->ThemePictures(),
            (std::vector<UnicodeString>{U(Dir / "splash.png"), w + u"A.jpg", w + u"b.PNG"}));
  gZeltoPalette = ZeltoPalette(u"nord");
  // A palette's own folder replaces the common pictures and the splash, it does not add to them.
  EXPECT_EQ(B->ThemePictures(), (std::vector<UnicodeString>{w + u"nord/n.jpeg"}));
  gZeltoPalette = ZeltoPalette(u"matrix");
  EXPECT_EQ(B->ThemePictures().size(), 3u) << "a palette without its own folder uses the common one";

  // The random choice, then the cycle.
  gZeltoPalette = Brand();
  // Stands in for the random choice and picks the last of the three pictures, index 2, so the
  // first step of the cycle below has to wrap to 0.
  B->RandomIndex = [](LongInt count) { return count - 1; };
  B->Reload();
  EXPECT_EQ(B->ThemeIndex(), 2);
  std::vector<LongInt> seen;
  for (int i = 0; i < 4; ++i) {
    B->NextThemePicture();
    seen.push_back(B->ThemeIndex());
  }
  EXPECT_EQ(seen, (std::vector<LongInt>{0, 1, 2, 0}));
}

TEST_F(KaraokeBackdrop, LargePicturesArePointSampledAndBoxFilteredOffTheGuiThread) {
  struct TCase {
    const char* Name;
    LongInt W, H;
    LongInt FullW, FullH, SmallW, SmallH, TinyW, TinyH;
  } cases[] = {{"big.jpg", 4000, 3000, 2000, 1500, 160, 120, 24, 18},
               {"small.png", 100, 50, 100, 50, 100, 50, 24, 12}};
  for (const TCase& c : cases) {
    const fs::path p = Dir / c.Name;
    if (std::string(c.Name).ends_with(".jpg"))
      WriteJpeg(p, c.W, c.H);
    else
      WritePng(p, c.W, c.H, TColor(0x3060C0));
    // No tick runs between the cases, so the second load also has to replace a finished decoder
    // that was never taken over.
    B->Load(U(p));
    ASSERT_TRUE(Decoded()) << c.Name;
    const TBackdropDecoder* d = B->Decoder();
    EXPECT_EQ(d->FullWidth, c.FullW);
    EXPECT_EQ(d->FullHeight, c.FullH);
    // The longer side is brought down to at most 160 for the small copy and 24 for the tiny one,
    // keeping the proportions: 4000 x 3000 gives 160 x 120 and 24 x 18. The 100 x 50 picture is
    // never enlarged, so its small copy stays 100 x 50 while the tiny one becomes 24 x 12.
    EXPECT_EQ(d->SmallWidth, c.SmallW);
    EXPECT_EQ(d->SmallHeight, c.SmallH);
    EXPECT_EQ(d->TinyWidth, c.TinyW);
    EXPECT_EQ(d->TinyHeight, c.TinyH);
  }
  // The small PNG's pixels arrive as they are (blue-ish 0x3060C0 colour word = RGB C0 60 30).
  EXPECT_EQ(B->Decoder()->FullPixels[0], 0xFFC06030u);
  // The tick moves the decoded pixels into textures on the GUI thread and frees the decoder, so
  // pointers to it from the loop must not be used after this.
  F.Tick(16);
  ASSERT_NE(B->PictureTexture(), nullptr);
  EXPECT_EQ(B->PictureTexture()->Width, 100);
  ASSERT_NE(B->TinyTexture(), nullptr);
  EXPECT_EQ(B->SampleWidth(), 100);
  EXPECT_EQ(B->Decoder(), nullptr) << "the decoder is freed once taken over";
}

TEST_F(KaraokeBackdrop, CorruptOrOversizedPicturesAreLoggedAndLeaveTheBackdropEmpty) {
  test::TLogCapture log(u"Karaoke backdrop");
  const fs::path bad = Dir / "bad.jpg";
  std::ofstream(bad) << "not a picture at all";
  B->Load(U(bad));
  ASSERT_TRUE(Decoded());
  // A width of 0 is how a finished decoder reports failure.
  EXPECT_EQ(B->Decoder()->FullWidth, 0);
  F.Tick(16);
  EXPECT_EQ(B->PictureTexture(), nullptr);
  bool logged = false;
  // Only the start of the line is compared, since the rest is the reason for the failure.
  for (const UnicodeString& l : log.Lines())
    if (l.find(u"Karaoke backdrop: " + U(bad) + u": ") != UnicodeString::npos) logged = true;
  EXPECT_TRUE(logged);

  const Int64 limit = ZDBackdropMaxSourcePixels;
  // The picture below has 100 * 50 = 5000 pixels, five times this limit, so a small file is enough
  // to be refused.
  ZDBackdropMaxSourcePixels = 1000;
  const fs::path big = Dir / "big.png";
  WritePng(big, 100, 50, TColor(0));
  B->Load(U(big));
  ASSERT_TRUE(Decoded());
  // Put back only after the decode has ended; any earlier and the decoder might still read the
  // normal limit and accept the picture.
  ZDBackdropMaxSourcePixels = limit;
  EXPECT_EQ(B->Decoder()->FullWidth, 0);
  // No tick has run since the load, so the message has to be logged by the time the decoder is
  // done.
  EXPECT_TRUE(log.Contains(u"picture too large (100 x 50)"));
}

TEST_F(KaraokeBackdrop, TheCoverWindowCropsEvenlySidewaysAnd35To65Vertically) {
  B->SetBounds(0, 0, 100, 100);
  // Without this the client alignment would tie the size to the 200 x 100 surface; the figures
  // below need a square of 100 x 100.
  B->SetAlign(zalNone);
  B->SetBounds(0, 0, 100, 100);
  // Filling the square's height shows half of the picture's width, and the hidden half is split
  // evenly: 0.25 on each side.
  const TZDRect wide = B->CoverUV(200, 100);
  EXPECT_FLOAT_EQ(wide.Left, 0.25f);
  EXPECT_FLOAT_EQ(wide.Right, 0.75f);
  EXPECT_FLOAT_EQ(wide.Top, 0);
  // Half of the height is hidden here, 35% of it above: 0.5 * 0.35 = 0.175, and the window ends at
  // 0.175 + 0.5 = 0.675.
  const TZDRect tall = B->CoverUV(100, 200);
  EXPECT_FLOAT_EQ(tall.Top, 0.175f);
  EXPECT_FLOAT_EQ(tall.Bottom, 0.675f);
  // A picture without width has no proportions to work from, so the whole range is returned.
  const TZDRect none = B->CoverUV(0, 10);
  EXPECT_FLOAT_EQ(none.Right, 1);
  EXPECT_EQ(B->ColorAt(5, 5, wide), 0xFF000000u) << "no samples yet";
  std::vector<TZDColor> out;
  LongInt tw = 0, th = 0;
  // Each colour channel is 255 in one of the four pixels, so its mean is 63.75, cut to 63 = 0x3F;
  // alpha is 255 in all four and stays 255.
  BoxDown({0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}, 2, 2, 1, out, tw, th);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], 0xFF3F3F3Fu) << "truncated means";
}

TEST_F(KaraokeBackdrop, ACoverControlDimsTheBackdropAndStopsItsAnimation) {
  WritePng(Dir / "p.png", 64, 32, TColor(0xFFFFFF));
  auto* cover = NewControl<TZDPanel>(F.Root());
  // The cover takes only the corner, so the pixel read at (150, 30) belongs to the backdrop and
  // shows its dimming, not the cover itself.
  cover->SetBounds(0, 0, 10, 10);
  cover->SetVisible(false);
  B->CoverControl = cover;
  B->Load(U(Dir / "p.png"));
  ASSERT_TRUE(Decoded());
  F.Tick(16);
  F.Tick(16);
  ASSERT_NE(B->PictureTexture(), nullptr);
  EXPECT_TRUE(F.Surface->IsAnimating()) << "the lens filter moves";
  const TZDColor open = F.PixelAt(150, 30);
  cover->SetVisible(true);
  B->Invalidate();
  F.Tick(16);
  F.Tick(16);
  EXPECT_FALSE(F.Surface->IsAnimating());
  const TZDColor dimmed = F.PixelAt(150, 30);
  const TZDColor p = gZeltoPalette.Background;
  // The picture is white, so a red value within 8 of the palette's background means the dimming
  // hides nearly all of it.
  EXPECT_NEAR(double((dimmed >> 16) & 0xFF), double((p >> 16) & 0xFF), 8);
  EXPECT_NE(open, dimmed);
  cover->SetVisible(false);
  B->Invalidate();
  F.Tick(16);
  EXPECT_TRUE(F.Surface->IsAnimating()) << "hiding the cover and repainting restarts it";
}

TEST_F(KaraokeBackdrop, ALoadDuringADecodeStopsTheRunningDecoderFirst) {
  WriteJpeg(Dir / "a.jpg", 3000, 2000);
  WritePng(Dir / "b.png", 20, 10, TColor(0x00FF00));
  // From the second round on, loading a.jpg also replaces the decoder of b.png. Whatever the
  // timing, the last load must win.
  for (int i = 0; i < 3; ++i) {
    B->Load(U(Dir / "a.jpg"));
    B->Load(U(Dir / "b.png"));
  }
  ASSERT_TRUE(Decoded());
  EXPECT_EQ(B->Decoder()->FileName, U(Dir / "b.png"));
  EXPECT_EQ(B->Decoder()->FullWidth, 20);
  B->Load(U(Dir / "a.jpg"));
  B->Free();  // freeing during a decode waits for it
}

}  // namespace
}  // namespace zp
