// A host window on a real X server (run by CTest under xvfb-run with the label "xvfb"): a label on a
// panel is drawn, presented, and its pixels are found on the screen with XGetImage at the window's
// position. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/base/tick_count.h"
#include "gui/controls/panel_label.h"
#include "foundation/base/utf.h"
#include "gui/host/host_control.h"

#include "support/x_screen.h"

namespace zp {
namespace {

TEST(HostOnScreen, ALabelOnAPanelIsFoundOnTheXScreen) {
  if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  TOwned<TZDHostForm> form = NewOwned<TZDHostForm>();
  ASSERT_NE(form->Window(), nullptr);
  form->SetBounds(0, 0, 300, 200);
  auto* host = NewComponent<TZDHostControl>(form.get());
  host->SetBounds(0, 0, 300, 200);
  host->SetParent(form.get());
  auto* panel = NewControl<TZDPanel>(host->GetSurface()->Root);
  panel->SetAlign(zalClient);
  panel->BorderVisible = false;
  panel->Color = 0xFF2060A0u;
  auto* label = NewControl<TZDLabel>(panel);
  label->SetBounds(20, 20, 270, 40);
  label->SetCaption(u"HELLO HOST");
  label->TextColor = 0xFFFFFF00u;
  label->FontSize = 24;
  form->Show();
  form->MoveTo(100, 80);

  // Draw, present and look at the screen until the panel colour appears at the window's position
  // (the X server maps the window asynchronously).
  unsigned long panelPixel = 0;
  int labelPixels = 0;
  const Int64 start = GetTicker();
  while (GetTicker() - start < 20000) {
    host->GetSurface()->Invalidate();
    host->RenderNow();
    form->PresentNow();
    ZDPumpEvents(10);
    XSync(display, False);
    const TPoint origin = form->ScreenOrigin();
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 300, 200, AllPlanes, ZPixmap);
    if (!image) continue;
    panelPixel = XGetPixel(image, 250, 150) & 0xFFFFFF;
    labelPixels = 0;
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 290; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0x2060A0) ++labelPixels;
    const bool found = panelPixel == 0x2060A0 && labelPixels > 0;
    // ZELTO_SCREENSHOT=<file.png> keeps what the screen showed, for a person to look at.
    const char* shot = test::ScreenshotFile();
    if (shot && (found || GetTicker() - start >= 19000)) {
      test::SaveScreenPixels(image, 300, 200, shot);
    }
    XDestroyImage(image);
    if (found) break;
  }
  EXPECT_EQ(panelPixel, 0x2060A0u);
  EXPECT_GT(labelPixels, 20) << "the label's text is on the screen";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp
