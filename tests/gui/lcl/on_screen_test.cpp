// A form on a real X server (run by CTest under xvfb-run with the label "xvfb"): a form with a coloured
// panel and a label is shown by the application loop, and its pixels are found on the screen with
// XGetImage at the window's position. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::lcl {
namespace {

TEST(FormOnScreen, AFormShownByTheLoopIsOnTheXScreen) {
  if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  TForm* form = CreateForm<TForm>();
  form->SetCaption(u"Form on screen");
  form->SetBounds(0, 0, 320, 200);
  auto* panel = NewControl<TZDPanel>(form->Root());
  panel->SetAlign(zalClient);
  panel->BorderVisible = false;
  panel->Color = 0xFF30A050u;
  auto* label = NewControl<TZDLabel>(panel);
  label->SetBounds(20, 20, 280, 40);
  label->SetCaption(u"ZELTO FORM");
  label->TextColor = 0xFFFFFFFFu;
  label->FontSize = 24;
  form->Show();
  form->SetLeftTop(120, 90);

  bool found = false;
  const Int64 start = GetTicker();
  while (!found && GetTicker() - start < 20000) {
    Application().HandleMessage(10);
    // The X server maps the window asynchronously: present each pass, as the host's own on-screen test
    // does, until the frame is on the screen.
    form->PresentNow();
    XSync(display, False);
    const TPoint origin = form->ScreenOrigin();
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 320, 200, AllPlanes, ZPixmap);
    if (!image) continue;
    int labelPixels = 0;
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 300; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF) ++labelPixels;
    found = (XGetPixel(image, 300, 180) & 0xFFFFFF) == 0x30A050 && labelPixels > 20;
    // ZELTO_SCREENSHOT=<file.png> keeps what the screen showed, for a person to look at.
    const char* shot = test::ScreenshotFile();
    if (shot && (found || GetTicker() - start >= 19000)) {
      test::SaveScreenPixels(image, 320, 200, shot);
    }
    XDestroyImage(image);
  }
  EXPECT_TRUE(found) << "host " << form->Host()->Width() << "x" << form->Host()->Height() << " frames "
                     << form->Host()->FramesRendered() << " presents " << form->Presents() << " renderer "
                     << U8(form->Host()->GetRendererName()) << " origin " << form->ScreenOrigin().X << ","
                     << form->ScreenOrigin().Y;
  form->Free();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::lcl
