// The start-up screen on a real X server (CTest label xvfb): a fixed-size window centred on the screen,
// the shipped pictures in its art strip and its gold Next button on screen (ZELTO_SCREENSHOT=<file.png>
// keeps the screen).
#include <SDL2/SDL.h>

#include "gui/lcl/lcl_fixture.h"
#include "player/startup/startup_screen.h"
#include "support/test_env.h"

// Xlib's macros come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

// On a real X server (CTest label xvfb): the window cannot be resized and opens centred on the screen.
TEST(StartupOnScreen, TheWindowIsFixedInSizeAndCentred) {
  if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  SetStartupStation({});
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  f->Show();
  auto* w = static_cast<SDL_Window*>(f->Window());
  EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE, 0u);
  LongInt cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(cw, 1080);
  EXPECT_EQ(ch, 680);
  // The 1280 x 1024 screen of the test run has no panels: the work area is the whole screen.
  EXPECT_EQ(f->Left(), 100);
  EXPECT_EQ(f->Top(), 172);
  // The pictures shipped beside the program reach the art strip; the Next button shows in gold.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Art->Uploaded().size() == 4; }));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  unsigned long next = 0;
  XImage* image = nullptr;
  const bool gold = lcl::test::PumpUntil([&] {
    if (image) XDestroyImage(image);
    image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1280, 1024, AllPlanes, ZPixmap);
    next = image ? XGetPixel(image, 100 + 792 + 120, 172 + 594 + 29) : 0;
    return (next >> 16 & 0xFF) > 0x90 && (next & 0xFF) < 0x80;
  });
  EXPECT_TRUE(gold) << std::hex << next;
  if (const char* file = ScreenshotFile()) SaveScreenPixels(image, 1280, 1024, file);
  XDestroyImage(image);
  XCloseDisplay(display);
  f->Free();
}

}  // namespace
}  // namespace zp::test
