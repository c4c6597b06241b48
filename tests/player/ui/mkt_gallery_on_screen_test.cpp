// The marketplace gallery on a real X server (run by CTest under xvfb-run with the label "xvfb"): a solid
// 0x3366CC PNG made by ffmpeg, decoded by MktDecodePicture and shown as the gallery's large picture in a
// shown window, is found edge to edge in the large area on the screen with XGetImage. Elsewhere the
// suite skips.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/media/media_process.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"
#include "player/ui/mkt_gallery.h"
#include "support/test_env.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

TEST(MktGalleryOnScreen, ASolidScreenshotFillsTheLargeAreaOnTheXScreen) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::filesystem::path file = MakeTempDir("mktshot") / "solid.png";
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner",
              u"-loglevel",
              u"error",
              u"-y",
              u"-f",
              u"lavfi",
              u"-i",
              u"color=c=0x3366CC:size=1280x720,format=rgb24",
              u"-frames:v",
              u"1",
              UTF8ToString(file.string())};
  RunMediaProgram(run);
  ASSERT_EQ(run.ExitStatus, 0);
  auto* form = lcl::CreateForm<lcl::TForm>();
  form->SetBounds(0, 0, 700, 500);
  auto* g = NewControl<TMktGallery>(form->Root());
  g->SetBounds(10, 10, 640, 446);  // the large area: 640 x 360, 16:9 like the picture
  g->SetCount(1, u"No screenshots yet");
  form->Show();
  form->SetLeftTop(50, 40);
  const TMktPixels pixels = MktDecodePicture(UTF8ToString(file.string()), 1920);
  ASSERT_EQ(pixels.W, 1280);
  ASSERT_EQ(pixels.Pixels[0], 0xFF3366CCu);
  g->SetPicture(0, pixels);
  ASSERT_NE(g->Textures[0], nullptr);
  const TZDRect hero = g->HeroRect();
  ASSERT_EQ(hero.Height(), 360);
  // The large area inset by the rounded corners' 6 units.
  const int x0 = int(g->AbsoluteRect().Left) + 6, y0 = int(g->AbsoluteRect().Top) + 6, w = 640 - 12,
            h = 360 - 12;
  LongInt match = 0;
  const Int64 start = GetTicker();
  while (match < LongInt(w) * h && GetTicker() - start < 30000) {
    lcl::Application().HandleMessage(10);
    form->PresentNow();
    XSync(display, False);
    const TPoint origin = form->ScreenOrigin();
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.X + x0, origin.Y + y0, w, h,
                              AllPlanes, ZPixmap);
    if (!image) continue;
    match = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0x3366CC) ++match;
    XDestroyImage(image);
  }
  if (const char* shot = ScreenshotFile()) {
    const TPoint origin = form->ScreenOrigin();
    if (XImage* whole = XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 700, 500,
                                  AllPlanes, ZPixmap)) {
      SaveScreenPixels(whole, 700, 500, shot);
      XDestroyImage(whole);
    }
  }
  EXPECT_EQ(match, LongInt(w) * h) << "renderer " << StringToUTF8(form->Host()->GetRendererName());
  g->DropTextures();
  form->Free();
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::test
