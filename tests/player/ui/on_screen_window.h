// What the on-screen tests of the player's windows share (CTest label "xvfb", run under xvfb-run): a
// fixture that skips elsewhere, starts the video system on X11 and opens the test's own connection to the
// X server; grabs of a shown form, redone until what the test waits for is on the screen; counts of the
// pixels of a colour in a rectangle of a grab; and a solid-colour PNG made by ffmpeg.
// Include it after every other header: Xlib's macros (None, Bool, Status) come with it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "audio/media/media_process.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/host/window_system.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"
#include "support/test_env.h"
#include "support/x_screen.h"

namespace zp::test {

class TOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
    ZDSetVideoDriver("x11");
    ASSERT_TRUE(ZDVideoStart());
    if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
    XDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(XDisplay, nullptr);
  }
  void TearDown() override {
    if (!XDisplay) return;
    lcl::Application().ResetTerminated();
    lcl::Application().SetMainForm(nullptr);
    XCloseDisplay(XDisplay);
  }

  // w x h pixels of the screen at (x, y) of the form (nullptr when the server gives none; XDestroyImage
  // frees it).
  XImage* Grab(TZDHostForm* form, int x, int y, int w, int h) {
    XSync(XDisplay, False);
    const TPoint origin = form->ScreenOrigin();
    return XGetImage(XDisplay, DefaultRootWindow(XDisplay), origin.X + x, origin.Y + y, unsigned(w),
                     unsigned(h), AllPlanes, ZPixmap);
  }
  // Runs the message loop and presents the form, then hands each grab of its w x h pixels to done, until
  // done says what the test waits for is on the screen, or for at most 30 s. The last grab is kept as the
  // PNG that ZELTO_SCREENSHOT names.
  void GrabUntil(TZDHostForm* form, int w, int h, const std::function<bool(XImage*)>& done) {
    XImage* shot = nullptr;
    const Int64 start = GetTicker();
    while (GetTicker() - start < 30000) {
      lcl::Application().HandleMessage(10);
      form->PresentNow();
      if (shot) XDestroyImage(shot);
      shot = Grab(form, 0, 0, w, h);
      if (shot && done(shot)) break;
    }
    if (const char* file = ScreenshotFile(); file && shot) SaveScreenPixels(shot, w, h, file);
    if (shot) XDestroyImage(shot);
  }

  Display* XDisplay = nullptr;
};

// The pixels of the grab inside the rectangle (the grab's own coordinates; it may reach outside) whose
// colour 0xRRGGBB the test accepts.
template <class Match>
LongInt CountWhere(XImage* image, const TZDRect& r, Match match) {
  LongInt n = 0;
  for (int y = int(r.Top); y < int(r.Bottom); ++y)
    for (int x = int(r.Left); x < int(r.Right); ++x)
      if (x >= 0 && y >= 0 && x < image->width && y < image->height &&
          match(XGetPixel(image, x, y) & 0xFFFFFF))
        ++n;
  return n;
}

inline LongInt CountColour(XImage* image, const TZDRect& r, unsigned long rgb) {
  return CountWhere(image, r, [rgb](unsigned long p) { return p == rgb; });
}

// A one-frame PNG of one colour (ffmpeg's "0xRRGGBB") and size ("1280x720"), made by ffmpeg.
inline bool MakeSolidPng(const std::filesystem::path& file, const char16_t* colour, const char16_t* size) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner",
              u"-loglevel",
              u"error",
              u"-y",
              u"-f",
              u"lavfi",
              u"-i",
              UnicodeString(u"color=c=") + colour + u":size=" + size + u",format=rgb24",
              u"-frames:v",
              u"1",
              UTF8ToString(file.string())};
  RunMediaProgram(run);
  return run.ExitStatus == 0;
}

}  // namespace zp::test
