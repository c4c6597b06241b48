// The splash and About windows (offscreen): the box filter, when a picture is scaled, the step rules
// (bar never moves back, the same text writes no log line, nothing without a splash), a show right
// after a hide, and the About box's input and lines. SplashOnScreen checks the painted splash on a real
// X server (CTest label xvfb).
#include "player/startup/splash.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/lcl/lcl_fixture.h"
#include "support/test_env.h"

// Xlib's macros come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

TSplashPicture Picture(LongInt w, LongInt h, const std::function<LongWord(LongInt, LongInt)>& pixel) {
  TSplashPicture p;
  p.Width = w;
  p.Height = h;
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) p.Pixels.push_back(pixel(x, y));
  return p;
}

TEST(SplashPictureTest, DownscaleAveragesEachSourceBox) {
  // 4 x 4 to 2 x 2: each 2 x 2 block, every byte (alpha too) averaged and truncated.
  const TSplashPicture four = Picture(4, 4, [](LongInt x, LongInt y) {
    const LongWord v = LongWord(x + 4 * y);
    return v << 24 | (v * 3) << 16 | (v * 5) << 8 | v * 7;
  });
  const TSplashPicture two = Downscale(four, 2, 2);
  ASSERT_EQ(two.Pixels.size(), 4u);
  // Block (0,0) holds 0, 1, 4, 5: sum 10 -> 2 (2.5 truncated); times 3: 7; times 5: 12; times 7: 17.
  EXPECT_EQ(two.Pixels[0], 0x02070C11u);
  // Block (1,1) holds 10, 11, 14, 15: 12, 37, 62, 87.
  EXPECT_EQ(two.Pixels[3], LongWord(12) << 24 | 37u << 16 | 62u << 8 | 87u);
  // 5 columns to 2: boxes of 2 and 3 columns (x0 = 0, 2; x1 = 2, 5).
  const TSplashPicture five = Picture(5, 1, [](LongInt x, LongInt) { return LongWord(x * 10); });
  const TSplashPicture out = Downscale(five, 2, 1);
  EXPECT_EQ(out.Pixels[0], 5u);   // (0 + 10) / 2
  EXPECT_EQ(out.Pixels[1], 30u);  // (20 + 30 + 40) / 3
}

TEST(SplashPictureTest, OnlyAPictureMoreThanTwoPercentWiderIsScaled) {
  struct Case {
    LongInt Width, Height;
    LongInt OutWidth, OutHeight;
  };
  // An 836 x 470 client at scale 2 needs 1672 x 940.
  const Case cases[] = {{3000, 1700, 1672, 940}, {1700, 960, 1700, 960}, {1672, 940, 1672, 940}};
  for (const Case& c : cases) {
    auto pic =
        std::make_unique<TSplashPicture>(Picture(c.Width, c.Height, [](LongInt, LongInt) { return 0u; }));
    auto fitted = FitSplashPicture(std::move(pic), 836, 470, 2.0);
    EXPECT_EQ(fitted->Width, c.OutWidth) << c.Width;
    EXPECT_EQ(fitted->Height, c.OutHeight) << c.Width;
  }
  EXPECT_EQ(DecodeSplash(u"/nonexistent/splash.png"), nullptr);
}

class SplashTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    if (IsSkipped()) return;
    // The player always has forms; the first one makes the window layer's OpenGL context. A process
    // with the splash alone never does, and Mesa's loader then keeps what it allocated at exit.
    lcl::CreateForm<lcl::TForm>()->Free();
  }
  void TearDown() override {
    if (GSplash()) GSplash()->Free();
    if (GAbout()) GAbout()->Free();
    lcl::test::FormsTest::TearDown();
  }
};

TEST_F(SplashTest, StepsMoveTheBarForwardOnlyAndLogNewTextsOnly) {
  TLogCapture log(u"SPLASH: ");
  SplashStep(u"Loading", 0.5f);  // without a splash: nothing
  SplashHide();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(lcl::Application().PendingAsyncCalls(), 0);
  SplashShow();
  TSplashScreen* s = GSplash();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->StepText(), u"Starting");
  EXPECT_TRUE(lcl::Application().Forms().empty());  // a window of its own, no form
  SplashStep(u"Loading settings", 0.4f);
  SplashStep(u"Loading settings", 0.2f);
  EXPECT_EQ(s->Fraction(), 0.4f);
  SplashStep(u"Audio", 0.1f);
  EXPECT_EQ(s->StepText(), u"Audio");
  EXPECT_EQ(s->Fraction(), 0.4f);
  std::vector<UnicodeString> steps;
  for (const UnicodeString& l : log.Lines())
    if (l.starts_with(u"SPLASH: +")) steps.push_back(l.substr(l.find(u" ms ") + 4));
  EXPECT_EQ(steps, (std::vector<UnicodeString>{u"Loading settings", u"Audio"}));
  EXPECT_TRUE(log.Contains(u"SPLASH: shown at "));
  EXPECT_TRUE(log.Contains(u"SPLASH: no image at "));
  // A show right after a hide finds the old splash and does nothing; the queued close removes it.
  SplashHide();
  SplashShow();
  EXPECT_EQ(GSplash(), s);
  ASSERT_TRUE(lcl::test::PumpUntil([] { return GSplash() == nullptr; }));
  EXPECT_TRUE(log.Contains(u"SPLASH: hidden after "));
  SplashShow();
  EXPECT_NE(GSplash(), nullptr);
}

TEST_F(SplashTest, AboutBoxKeepsItsLinesAndClosesOnKeyClickOrFocusLoss) {
  for (int how = 0; how < 4; ++how) {
    SCOPED_TRACE(how);
    AboutShow({u"Signed in as Ann"});
    TSplashForm* a = GAbout();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->AboutMode());
    AboutShow({u"Signed in as Bo"});  // brings the open one forward, keeps its lines
    EXPECT_EQ(GAbout(), a);
    ASSERT_EQ(a->ExtraLines().size(), 3u);
    EXPECT_EQ(a->ExtraLines()[0], u"Signed in as Ann");
    EXPECT_TRUE(a->ExtraLines()[1].starts_with(u"Linux x86_64  \u00B7  "));
    EXPECT_NE(a->ExtraLines()[1].find(u"  \u00B7  SDL 2."), UnicodeString::npos);
    TZDControl* view = a->View();
    if (how == 0) {
      Word key = 27;
      view->KeyDown(key, {});
    } else if (how == 1) {
      Word key = 32;
      view->KeyDown(key, {});
    } else if (how == 2) {
      view->MouseDown(zmbLeft, 5, 5, {});
      view->MouseUp(zmbLeft, 5, 5, {});
    } else {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = a->WindowID();
      e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
      a->HandleEvent(&e);
    }
    ASSERT_TRUE(lcl::test::PumpUntil([] { return GAbout() == nullptr; }));
  }
  // Other keys and a release without a press leave it open.
  AboutShow({});
  TZDControl* view = GAbout()->View();
  Word key = 65;
  view->KeyDown(key, {});
  view->MouseUp(zmbLeft, 5, 5, {});
  lcl::Application().ProcessMessages();
  EXPECT_NE(GAbout(), nullptr);
  EXPECT_EQ(GAbout()->ExtraLines().size(), 2u);
}

// The splash on a real X server: its window shows the plain background, the bar fill over
// round(836 x fraction) pixels at the bottom and the track after it.
TEST(SplashOnScreen, TheBarCoversTheFractionOfTheWidth) {
  if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  SplashShow();
  TSplashScreen* s = GSplash();
  ASSERT_NE(s, nullptr);
  SplashStep(u"Checking the folders", 0.5f);
  const LongInt barEnd = 418;  // round(836 x 0.5)
  bool found = false;
  XImage* image = nullptr;
  // Until the server shows the bar, on the platform clock: a busy X server may take a while to map it.
  const UInt64 t0 = PlatformTickCount();
  while (!found && PlatformTickCount() - t0 < 60000) {
    if (image) XDestroyImage(image);
    lcl::Application().HandleMessage(10);
    s->PaintNow(false);
    XSync(display, False);
    const TPoint o = s->ScreenOrigin();
    image = XGetImage(display, DefaultRootWindow(display), o.X, o.Y, 836, 470, AllPlanes, ZPixmap);
    if (!image) continue;
    auto px = [&](int x, int y) { return XGetPixel(image, x, y) & 0xFFFFFF; };
    found = px(10, 469) == 0xFFB066 && px(barEnd - 1, 468) == 0xFFB066 && px(barEnd + 1, 468) == 0x261C14 &&
            px(835, 469) == 0x261C14 && px(400, 100) == 0x201A14;
  }
  const char* shot = test::ScreenshotFile();
  if (shot && image) {
    test::SaveScreenPixels(image, 836, 470, shot);
  }
  if (image) XDestroyImage(image);
  EXPECT_TRUE(found);
  s->Free();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::test
