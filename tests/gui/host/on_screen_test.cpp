// A host window on a real X server (run by CTest under xvfb-run with the label "xvfb"): a label on a
// panel is drawn, presented, and its pixels are found on the screen with XGetImage at the window's
// position. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/base/tick_count.h"
#include "gui/controls/panel_label.h"
#include "foundation/base/utf.h"
#include "gui/gl/renderer_gl.h"
#include "gui/host/host_control.h"

#include "support/x_screen.h"

namespace zp {
namespace {

// Each test runs on the X server of xvfb-run with a connection of its own that reads the screen back.
class HostOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
    ZDSetVideoDriver("x11");
    ASSERT_TRUE(ZDVideoStart());
    if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
    XDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(XDisplay, nullptr);
  }
  void TearDown() override {
    if (XDisplay) XCloseDisplay(XDisplay);
  }
  // A form of the given size.
  static TOwned<TZDHostForm> NewForm(LongInt w, LongInt h) {
    TOwned<TZDHostForm> form = NewOwned<TZDHostForm>();
    form->SetBounds(0, 0, w, h);
    return form;
  }
  // A host on the form at the given place.
  static TZDHostControl* AddHost(TZDHostForm* form, LongInt x, LongInt y, LongInt w, LongInt h) {
    auto* host = NewComponent<TZDHostControl>(form);
    host->SetBounds(x, y, w, h);
    host->SetParent(form);
    return host;
  }
  // A borderless panel filling the host's surface.
  static TZDPanel* AddPanel(TZDHostControl* host) {
    auto* panel = NewControl<TZDPanel>(host->GetSurface()->Root);
    panel->SetAlign(zalClient);
    panel->BorderVisible = false;
    return panel;
  }
  Display* XDisplay = nullptr;
};

TEST_F(HostOnScreen, ALabelOnAPanelIsFoundOnTheXScreen) {
  TOwned<TZDHostForm> form = NewForm(300, 200);
  ASSERT_NE(form->Window(), nullptr);
  auto* host = AddHost(form.get(), 0, 0, 300, 200);
  auto* panel = AddPanel(host);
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
    XSync(XDisplay, False);
    const TPoint origin = form->ScreenOrigin();
    XImage* image =
        XGetImage(XDisplay, DefaultRootWindow(XDisplay), origin.X, origin.Y, 300, 200, AllPlanes, ZPixmap);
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
}

// The form copies each host's frame into the window as it is: two hosts at odd offsets, each with
// text (every shade of its anti-aliasing), are found on the screen pixel for pixel as their own
// frames hold them (no row or column off, no flip, no channel swapped).
TEST_F(HostOnScreen, EachHostsFrameIsCopiedIntoTheWindowPixelForPixel) {
  TOwned<TZDHostForm> form = NewForm(331, 213);
  ASSERT_NE(form->Window(), nullptr);
  struct TPart {
    TZDRect Bounds;
    TZDColor Back, Text;
    TZDHostControl* Host = nullptr;
  };
  TPart parts[2] = {{ZDRect(3, 5, 160, 200), 0xFF2060A0u, 0xFFFFFF00u},
                    {ZDRect(171, 17, 328, 210), 0xFF80D040u, 0xFF600030u}};
  for (TPart& part : parts) {
    part.Host = AddHost(form.get(), LongInt(part.Bounds.Left), LongInt(part.Bounds.Top),
                        LongInt(part.Bounds.Width()), LongInt(part.Bounds.Height()));
    auto* panel = AddPanel(part.Host);
    panel->Color = part.Back;
    auto* label = NewControl<TZDLabel>(panel);
    label->SetBounds(7, 9, 140, 180);
    label->SetCaption(u"Rows, columns\nand colours: gjpqy AWM 0123");
    label->WordWrap = true;
    label->TextColor = part.Text;
    label->FontSize = 17;
  }
  form->Show();
  form->MoveTo(90, 70);

  LongInt wrong = -1;
  const Int64 start = GetTicker();
  while (wrong != 0 && GetTicker() - start < 20000) {
    for (TPart& part : parts) part.Host->RenderNow();
    form->PresentNow();
    ZDPumpEvents(10);
    XSync(XDisplay, False);
    const TPoint origin = form->ScreenOrigin();
    XImage* image =
        XGetImage(XDisplay, DefaultRootWindow(XDisplay), origin.X, origin.Y, 331, 213, AllPlanes, ZPixmap);
    if (!image) continue;
    wrong = 0;
    for (const TPart& part : parts) {
      const std::vector<LongWord> frame = part.Host->ReadPixels();
      const LongInt w = part.Host->DeviceWidth(), h = part.Host->DeviceHeight();
      if (frame.size() != size_t(w) * size_t(h) || w != LongInt(part.Bounds.Width())) {
        wrong = -1;
        break;
      }
      for (LongInt y = 0; y < h; ++y)
        for (LongInt x = 0; x < w; ++x)
          if ((XGetPixel(image, int(part.Bounds.Left) + x, int(part.Bounds.Top) + y) & 0xFFFFFF) !=
              (frame[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF))
            ++wrong;
    }
    if (const char* shot = test::ScreenshotFile(); shot && (wrong == 0 || GetTicker() - start >= 19000))
      test::SaveScreenPixels(image, 331, 213, shot);
    XDestroyImage(image);
  }
  EXPECT_EQ(wrong, 0) << "pixels of the hosts' frames that differ on the screen";
}

// A host that fills its form draws straight into the window: its frame is on the screen after the
// swap and stays there through presents with no new frame (the form neither clears it nor copies the
// host's older framebuffer over it), ReadPixels gives it, and a host that no longer fills the form
// goes back to its framebuffer, copied at its place.
TEST_F(HostOnScreen, AHostDrawingStraightIntoItsWindowStaysOnTheScreen) {
  TOwned<TZDHostForm> form = NewForm(240, 160);
  ASSERT_NE(form->Window(), nullptr);
  auto* host = AddHost(form.get(), 0, 0, 240, 160);
  auto* panel = AddPanel(host);
  form->Show();
  form->MoveTo(60, 50);
  // How many of a grid of points inside the panel (away from its rounded corners) show colour.
  auto shown = [&](unsigned long colour, int left, int top, int w, int h) {
    XSync(XDisplay, False);
    const TPoint o = form->ScreenOrigin();
    XImage* image = XGetImage(XDisplay, DefaultRootWindow(XDisplay), o.X, o.Y, 240, 160, AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int y = top + 10; y < top + h - 10; y += 7)
      for (int x = left + 10; x < left + w - 10; x += 7) n += (XGetPixel(image, x, y) & 0xFFFFFF) == colour;
    XDestroyImage(image);
    return n;
  };
  const int all = ((160 - 20 + 6) / 7) * ((240 - 20 + 6) / 7);
  auto showsUntil = [&](unsigned long colour, int left, int top, int w, int h, int want) {
    const Int64 start = GetTicker();
    while (GetTicker() - start < 20000) {
      ZDPumpEvents(10);
      if (shown(colour, left, top, w, h) == want) return true;
      host->GetSurface()->Invalidate();
      host->RenderNow();
      form->PresentNow();
    }
    return false;
  };
  // Through the framebuffer first: it then holds a frame of the first colour.
  panel->Color = 0xFF2060A0u;
  ASSERT_TRUE(showsUntil(0x2060A0, 0, 0, 240, 160, all));
  EXPECT_FALSE(host->FrameInWindow());

  host->DrawToWindow = true;
  panel->Color = 0xFFC04020u;
  ASSERT_TRUE(showsUntil(0xC04020, 0, 0, 240, 160, all));
  for (int i = 0; i < 3; ++i) {
    form->PresentNow();
    EXPECT_FALSE(host->FrameInWindow()) << "the swap took the frame";
    EXPECT_EQ(shown(0xC04020, 0, 0, 240, 160), all) << "present " << i << " without a new frame";
  }
  const LongInt frames = host->FramesRendered();
  const std::vector<LongWord> px = host->ReadPixels();
  ASSERT_EQ(px.size(), size_t(240 * 160));
  EXPECT_EQ(px[size_t(80 * 240 + 120)] & 0xFFFFFF, 0xC04020u);
  EXPECT_EQ(host->FramesRendered(), frames + 1) << "drawn again for the read";

  // Smaller than the form: through the framebuffer again, copied at its place on a cleared window.
  host->SetBounds(40, 30, 160, 100);
  panel->Color = 0xFF30B060u;
  EXPECT_TRUE(showsUntil(0x30B060, 40, 30, 160, 100, ((100 - 20 + 6) / 7) * ((160 - 20 + 6) / 7)));
  EXPECT_FALSE(host->FrameInWindow());
  EXPECT_EQ(shown(0xC04020, 0, 0, 240, 160), 0) << "nothing of the frame drawn into the window is left";
}

// Shows a picture of distinct texels at its own size at (X, Y), copied (not blended) as the display
// draws a video frame.
class TPictureControl : public TZDControl {
 public:
  LongInt X = 0, Y = 0, W = 0, H = 0;
  LongWord Seed = 0;
  TZDTexture* Texture = nullptr;
  ~TPictureControl() override {
    if (Texture) Texture->Free();
  }
  LongWord Texel(LongInt x, LongInt y) const {
    return 0xFF000000u | LongWord((x * 7 + y * 3 + Seed) % 256) << 16 | LongWord((y * 11 + Seed) % 256) << 8 |
           LongWord((x + y * 5) % 256);
  }
  void Paint(TZDCanvas* c) override {
    TZDControl::Paint(c);
    if (Texture &&
        (Texture->Width != W || Texture->Height != H || Texture->RendererSerial != c->Renderer->Serial)) {
      Texture->Free();
      Texture = nullptr;
    }
    if (!Texture) {
      Texture = c->Renderer->CreateTexture(W, H);
      std::vector<LongWord> px(size_t(W) * size_t(H));
      for (LongInt y = 0; y < H; ++y)
        for (LongInt x = 0; x < W; ++x) px[size_t(y * W + x)] = Texel(x, y);
      Texture->Upload(px.data(), W * 4);
    }
    const TZDBlend old = c->Blend;
    c->Blend = zbNone;
    c->DrawTexture(Texture, ZDRect(Single(X), Single(Y), Single(X + W), Single(Y + H)), 0xFFFFFFFFu);
    c->Blend = old;
  }
};

// A host drawing straight into its window copies an opaque picture shown at its own size there (a
// blit, not a drawing): every pixel on the X screen is the picture's texel, top row first, at odd
// offsets too, and around a picture that leaves part of the window free the frame's clear shows,
// nothing of the earlier picture that covered the whole window.
TEST_F(HostOnScreen, APictureCopiedIntoTheWindowShowsEveryTexelInPlace) {
  constexpr int kW = 240, kH = 160;
  TOwned<TZDHostForm> form = NewForm(kW, kH);
  ASSERT_NE(form->Window(), nullptr);
  auto* host = AddHost(form.get(), 0, 0, kW, kH);
  host->DrawToWindow = true;
  auto* picture = NewControl<TPictureControl>(host->GetSurface()->Root);
  picture->SetAlign(zalClient);
  form->Show();
  form->MoveTo(70, 40);
  auto* gl = dynamic_cast<TZDRendererGL*>(host->GetSurface()->Renderer);
  if (!gl) GTEST_SKIP() << "the host draws with " << StringToUTF8(host->GetRendererName());
  const LongWord clear = host->GetSurface()->Theme->Colors[ztcBackground] & 0xFFFFFF;

  struct TCase {
    const char* Name;
    LongInt X, Y, W, H;
  } cases[] = {{"over the whole window", 0, 0, kW, kH}, {"at an odd place", 37, 23, 101, 67}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    picture->X = c.X;
    picture->Y = c.Y;
    picture->W = c.W;
    picture->H = c.H;
    picture->Seed += 40;
    const LongInt blits = gl->PictureBlits;
    LongInt wrong = -1;
    const Int64 start = GetTicker();
    while (wrong != 0 && GetTicker() - start < 20000) {
      host->GetSurface()->Invalidate();
      host->RenderNow();
      form->PresentNow();
      ZDPumpEvents(10);
      XSync(XDisplay, False);
      const TPoint o = form->ScreenOrigin();
      XImage* image = XGetImage(XDisplay, DefaultRootWindow(XDisplay), o.X, o.Y, kW, kH, AllPlanes, ZPixmap);
      if (!image) continue;
      wrong = 0;
      for (LongInt y = 0; y < kH; ++y)
        for (LongInt x = 0; x < kW; ++x) {
          const bool in = x >= c.X && x < c.X + c.W && y >= c.Y && y < c.Y + c.H;
          const LongWord want = in ? picture->Texel(x - c.X, y - c.Y) & 0xFFFFFF : clear;
          wrong += (XGetPixel(image, int(x), int(y)) & 0xFFFFFF) != want;
        }
      XDestroyImage(image);
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ on the screen";
    EXPECT_GT(gl->PictureBlits, blits) << "the picture was drawn, not copied";
  }
}

}  // namespace
}  // namespace zp
