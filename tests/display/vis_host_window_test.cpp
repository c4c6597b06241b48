// The display's SDL2 window on SDL's offscreen driver: the program body places it on a monitor SDL
// reports, the screen drawn through the host (software and OpenGL renderers) is read back from the host's
// framebuffer and shows the deck's frame, and keys and the window's close button reach the body.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>

#include "display/vis_form.h"
#include "display/vis_host_window.h"
#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "display_media.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"
#include "gui/host/host_control.h"
#include "gui/host/native_control.h"
#include "gui/host/window_system.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"

namespace zp {
namespace {

bool StartOffscreenVideo() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart() && ZDVideoDriverName() == "offscreen";
}

void PushKey(TVisHostWindow& w, SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = w.WindowID();
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
  w.PumpEvents();
}

TEST(VisHostWindow, MonitorsComeFromTheVideoSystem) {
  if (!StartOffscreenVideo()) GTEST_SKIP() << "SDL's offscreen video driver is not available";
  TVisHostWindow w;
  ASSERT_TRUE(w.Ready());
  EXPECT_NE(w.Kind().find(u"SDL2 window (video driver offscreen)"), UnicodeString::npos);
  EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(w.WindowID())), "ZeltoPlayer Visualizer");
  ASSERT_GE(w.MonitorCount(), 1);
  TZDRect first{}, other{};
  UnicodeString name;
  LongInt hz = -1;
  ASSERT_TRUE(w.MonitorBounds(1, first, name, hz));
  EXPECT_GT(first.Width(), 0);
  EXPECT_GT(first.Height(), 0);
  EXPECT_GE(hz, 0);
  // 0 and numbers past the last monitor mean the last one.
  for (LongInt index : {LongInt(0), LongInt(99)}) {
    ASSERT_TRUE(w.MonitorBounds(index, other, name, hz)) << index;
    TZDRect last{};
    w.MonitorBounds(w.MonitorCount(), last, name, hz);
    EXPECT_EQ(other.Left, last.Left) << index;
    EXPECT_EQ(other.Width(), last.Width()) << index;
  }
}

TEST(VisHostWindow, TheFormDrawsTheDecksFrameThroughTheHost) {
  if (!StartOffscreenVideo()) GTEST_SKIP() << "SDL's offscreen video driver is not available";
  const std::string video = test::FrameCodeVideo();
  ASSERT_FALSE(video.empty());
  struct TCase {
    const char16_t* Option;
    const char16_t* Renderer;
  };
  // Stands for a machine with a GPU: on a CPU rasteriser the automatic choice takes the software renderer.
  ZDGLRendererNameHook = [] { return UnicodeString(u"Test GPU"); };
  struct TResetHook {
    ~TResetHook() { ZDGLRendererNameHook = nullptr; }
  } resetHook;
  for (const TCase& c : {TCase{u"--soft", u"Software"}, TCase{u"--windowed", u"OpenGL"}}) {
    SCOPED_TRACE(StringToUTF8(c.Renderer));
    TVisHostWindow w;
    ASSERT_TRUE(w.Ready());
    TVisForm f({u"--windowed", c.Option, u"server=127.0.0.1:1"}, &w);
    // Placing made the renderer, which made the screen; the window has the placed size.
    ASSERT_NE(f.Screen, nullptr);
    EXPECT_EQ(w.RendererName(), c.Renderer);
    EXPECT_TRUE(w.Shown());
    EXPECT_EQ(w.ClientWidth(), LongInt(std::lround(f.PlacedBounds().Width())));
    EXPECT_EQ(w.ClientHeight(), LongInt(std::lround(f.PlacedBounds().Height())));

    // Deck 0 paused at 3.013 s, inside frame 90 (3.003 s to 3.036 s at 30000/1001 fps).
    TVisState st;
    st.Connected = true;
    st.ActiveDeck = 0;
    TVisDeck& d = st.Decks[0];
    d.Seen = true;
    d.FileName = UTF8ToString(video);
    d.Fader = 255;
    d.Paused = true;
    d.Position = 3.013;
    LongInt frame = -1;
    const bool shown = test::WaitUntil(
        [&] {
          w.PumpEvents();
          f.Screen->TickWith(st, VisNow());
          w.RenderNow();
          const TZDRect r = f.Screen->LastShownRect;
          if (r.Width() < 16) return false;
          LongInt dw = 0, dh = 0;
          const std::vector<LongWord> px = w.ReadPixels(dw, dh);
          if (px.empty() || px.size() != size_t(dw) * size_t(dh)) return false;
          frame = test::ReadScaledFrameCode(px.data(), dw, LongInt(r.Left), LongInt(r.Top),
                                            LongInt(r.Width()), LongInt(r.Height()));
          return frame == 90;
        },
        120000);
    EXPECT_TRUE(shown) << "last frame read back: " << frame;

    // D toggles the overlay and F11 full screen (the window then covers the monitor); Escape does
    // nothing in full screen.
    PushKey(w, SDLK_d);
    EXPECT_TRUE(f.Screen->Debug);
    PushKey(w, SDLK_F11);
    EXPECT_TRUE(f.FullScreen);
    EXPECT_EQ(w.ClientWidth(), LongInt(f.PlacedBounds().Width()));
    PushKey(w, SDLK_ESCAPE);
    EXPECT_FALSE(f.Closed());
    PushKey(w, SDLK_F11);
    EXPECT_FALSE(f.FullScreen);
    // The window's close button closes the program body.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = w.WindowID();
    SDL_PushEvent(&e);
    w.PumpEvents();
    EXPECT_TRUE(f.Closed());
  }
  ApplyVisOptions(TVisOptions{});
}

// On the real window: with the clock held, passes of the loop neither draw nor present; an expose
// draws and presents once (the window layer does it), and so does the background's next step.
TEST(VisHostWindow, NothingIsDrawnOrPresentedWhileNothingChanges) {
  if (!StartOffscreenVideo()) GTEST_SKIP() << "SDL's offscreen video driver is not available";
  test::THandTicker clock;
  TVisHostWindow w;
  ASSERT_TRUE(w.Ready());
  TVisForm f({u"--windowed", u"--soft", u"server=127.0.0.1:1"}, &w);
  ASSERT_NE(f.Screen, nullptr);
  auto page = ZeroLinkRecord<TVideoSyncPacket>();
  page.Header.Kind = VSyncKindSync;
  page.Deck = VSyncFirstAnnounceSlot + 1;
  page.ScreenMode = 4;  // the sign-up page: no clock on it
  page.ActiveDeck = 4;
  f.Link->Handle(reinterpret_cast<const Byte*>(&page), sizeof(page), VisNow());
  auto pass = [&] {
    w.PumpEvents();
    f.AppIdle();
  };
  // The first picture, and what showing the window brings (its expose, a second present for its size).
  for (int i = 0; i < 3; ++i) pass();
  const LongInt frames = w.Host()->FramesRendered(), presents = w.Form()->Presents();
  EXPECT_GE(frames, 1);
  EXPECT_GE(presents, 1);
  for (int i = 0; i < 4; ++i) pass();
  EXPECT_EQ(w.Host()->FramesRendered(), frames);
  EXPECT_EQ(w.Form()->Presents(), presents);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = w.WindowID();
  SDL_PushEvent(&e);
  pass();
  pass();
  EXPECT_EQ(w.Host()->FramesRendered(), frames + 1);
  EXPECT_EQ(w.Form()->Presents(), presents + 1);
  // A millisecond past the step: the step's time is the drawn frame's reading (milliseconds, in seconds)
  // plus 0.5, which can round one bit above the reading 500 ms later.
  clock.Advance(Int64(VisBackgroundStep * 1000) + 1);
  pass();
  pass();
  EXPECT_EQ(w.Host()->FramesRendered(), frames + 2);
  EXPECT_EQ(w.Form()->Presents(), presents + 2);
  ApplyVisOptions(TVisOptions{});
}

TEST(VisHostWindow, EscapeClosesAWindow) {
  if (!StartOffscreenVideo()) GTEST_SKIP() << "SDL's offscreen video driver is not available";
  TVisHostWindow w;
  ASSERT_TRUE(w.Ready());
  TVisForm f({u"--windowed", u"--soft", u"server=127.0.0.1:1"}, &w);
  PushKey(w, SDLK_ESCAPE);
  EXPECT_TRUE(f.Closed());
  ApplyVisOptions(TVisOptions{});
}

}  // namespace
}  // namespace zp
