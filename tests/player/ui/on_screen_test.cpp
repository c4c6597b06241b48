// The main window on a real X server (run by CTest under xvfb-run with the label "xvfb"): shown by the
// application loop, its tab strip is found on the screen with XGetImage at the window's position, pixel
// for pixel as the window drew it. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <set>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "main_window_fixture.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

TEST(MainWindowOnScreen, TheTabsAreOnTheXScreen) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  TControllerFixture decks;
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->SetBounds(0, 0, 1280, 800);
  w->Show();
  w->SetLeftTop(40, 30);
  // The tab strip in the window's pixels.
  const TZDRect strip = w->tabControlMain->AbsoluteRect();
  const TZDRect tabs = w->tabControlMain->TabRect(0);
  const int x0 = int(strip.Left), y0 = int(strip.Top + tabs.Top), width = 600, height = int(tabs.Height());
  bool found = false;
  LongInt same = 0, colours = 0;
  const Int64 start = GetTicker();
  while (!found && GetTicker() - start < 30000) {
    lcl::Application().HandleMessage(10);
    w->PresentNow();
    XSync(display, False);
    LongInt fw = 0, fh = 0;
    const std::vector<LongWord> frame = w->SnapPixels(fw, fh);
    const TPoint origin = w->ScreenOrigin();
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.X + x0, origin.Y + y0, width,
                              height, AllPlanes, ZPixmap);
    if (!image) continue;
    same = 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
        seen.insert(p);
        const size_t i = size_t(y0 + y) * size_t(fw) + size_t(x0 + x);
        if (i < frame.size() && (frame[i] & 0xFFFFFF) == p) ++same;
      }
    colours = LongInt(seen.size());
    // The captions make the strip many-coloured, and the screen shows what the window drew.
    found = colours > 8 && same > LongInt(width) * height * 9 / 10;
    if (const char* shot = ScreenshotFile(); shot && (found || GetTicker() - start >= 29000)) {
      XImage* whole =
          XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 1280, 800, AllPlanes, ZPixmap);
      if (whole) {
        SaveScreenPixels(whole, 1280, 800, shot);
        XDestroyImage(whole);
      }
    }
    XDestroyImage(image);
  }
  EXPECT_TRUE(found) << "colours " << colours << " same " << same << " renderer "
                     << U8(w->Host()->GetRendererName());
  w->Free();
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::test
