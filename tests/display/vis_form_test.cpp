#include <gtest/gtest.h>

#include <algorithm>

#include "display/vis_form.h"
#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "display/vis_video.h"
#include "display_media.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"

namespace zp {
namespace {

// A window with a given monitor list that records what the program body asks of it.
class TFakeWindow : public IVisWindow {
 public:
  explicit TFakeWindow(std::vector<TZDRect> monitors) : Monitors(std::move(monitors)) {}
  ~TFakeWindow() override {
    if (S) S->Free();
  }
  UnicodeString Kind() override { return u"test window"; }
  LongInt MonitorCount() override { return LongInt(Monitors.size()); }
  bool MonitorBounds(LongInt index, TZDRect& bounds, UnicodeString& name, LongInt& hz) override {
    if (Monitors.empty()) return false;
    if (index <= 0 || index > MonitorCount()) index = MonitorCount();
    bounds = Monitors[size_t(index - 1)];
    name = u"test";
    hz = 60;
    return true;
  }
  void Place(const TZDRect& bounds, bool fullScreen) override {
    Placed = bounds;
    Full = fullScreen;
    ++Placements;
  }
  void ChooseRenderer(bool soft, bool) override { Soft = soft; }
  TZDSurface* Surface() override { return S; }
  bool CanDraw() override { return S != nullptr; }
  UnicodeString RendererName() override { return u"Software"; }
  void RenderNow() override {
    S->Render();
    ++Frames;
  }
  void PumpEvents() override {}
  void WaitEvents(Double seconds) override { Waits.push_back(seconds); }
  void Wake() override { ++Wakes; }
  void MakeSurface() {
    S = New<TZDSurface>();
    S->Resize(320, 180);
    S->SetRenderer(New<TZDRendererSoft>(1, 1));
    OnSurfaceReady();
  }

  std::vector<TZDRect> Monitors;
  TZDRect Placed{};
  bool Full = false, Soft = false;
  LongInt Placements = 0, Frames = 0, Wakes = 0;
  std::vector<Double> Waits;
  TZDSurface* S = nullptr;
};

TEST(VisForm, PlacementKeysAndTheIdleLoop) {
  {
    // One monitor: windowed, 1280 wide (or the monitor width − 80), 16:9, centred.
    TFakeWindow w({ZDRect(0, 0, 1920, 1080)});
    TVisForm f({u"--soft", u"server=127.0.0.1:1"}, &w);
    EXPECT_FALSE(f.FullScreen);
    EXPECT_TRUE(w.Soft);
    EXPECT_FLOAT_EQ(w.Placed.Left, 320);
    EXPECT_FLOAT_EQ(w.Placed.Top, 180);
    EXPECT_FLOAT_EQ(w.Placed.Width(), 1280);
    EXPECT_FLOAT_EQ(w.Placed.Height(), 720);
    // The loop sleeps until the surface exists; then each pass ticks and renders.
    f.AppIdle();
    EXPECT_EQ(w.Frames, 0);
    w.MakeSurface();
    ASSERT_NE(f.Screen, nullptr);
    f.AppIdle();
    EXPECT_EQ(w.Frames, 1);
    // D toggles the overlay; Escape closes a window.
    f.HostKeyDown(68);
    EXPECT_TRUE(f.Screen->Debug);
    f.HostKeyDown(27);
    EXPECT_TRUE(f.Closed());
    EXPECT_EQ(f.Screen, nullptr);
  }
  {
    // Two monitors: full screen on the chosen one; Escape does nothing there; F11 then Escape closes.
    TFakeWindow w({ZDRect(0, 0, 1920, 1080), ZDRect(1920, 0, 3120, 900)});
    TVisForm f({u"monitor=2", u"server=127.0.0.1:1"}, &w);
    EXPECT_TRUE(f.FullScreen);
    EXPECT_TRUE(w.Full);
    EXPECT_FLOAT_EQ(w.Placed.Left, 1920);
    f.HostKeyDown(27);
    EXPECT_FALSE(f.Closed());
    f.HostKeyDown(122);
    EXPECT_FALSE(w.Full);
    EXPECT_FLOAT_EQ(w.Placed.Width(), 1120);  // 1200 − 80
    EXPECT_FLOAT_EQ(w.Placed.Height(), 630);
    EXPECT_FLOAT_EQ(w.Placed.Left, 1920 + 40);
    f.HostKeyDown(27);
    EXPECT_TRUE(f.Closed());
  }
  // monitor=abc (and 0 or too high) picks the last monitor.
  TFakeWindow w({ZDRect(0, 0, 1920, 1080), ZDRect(1920, 0, 3840, 1080)});
  TVisForm f({u"monitor=abc", u"fullscreen", u"server=127.0.0.1:1"}, &w);
  EXPECT_FLOAT_EQ(w.Placed.Left, 1920);
  ApplyVisOptions(TVisOptions{});
}

// The idle loop draws a picture only when the screen changed and sleeps in between: with the clock held
// the passes draw nothing and each waits; the background's next step, a text the player sends and a
// new window size each give one picture; the link's and the decoders' wake-ups reach the window.
TEST(VisForm, TheLoopDrawsOnlyWhenSomethingChanged) {
  test::THandTicker clock;
  TFakeWindow w({ZDRect(0, 0, 1920, 1080)});
  TVisForm f({u"--soft", u"server=127.0.0.1:1"}, &w);
  w.MakeSurface();
  ASSERT_NE(f.Screen, nullptr);
  // The sign-up page (no clock on it): only the background moves.
  auto page = ZeroLinkRecord<TVideoSyncPacket>();
  page.Header.Kind = VSyncKindSync;
  page.Deck = VSyncFirstAnnounceSlot + 1;
  page.ScreenMode = 4;
  page.ActiveDeck = 4;
  page.Track.SetFileName("Karaoke Night");
  auto send = [&] { f.Link->Handle(reinterpret_cast<const Byte*>(&page), sizeof(page), VisNow()); };
  send();
  f.AppIdle();
  EXPECT_EQ(w.Frames, 1);
  w.Waits.clear();
  for (int i = 0; i < 5; ++i) f.AppIdle();
  EXPECT_EQ(w.Frames, 1);
  ASSERT_EQ(w.Waits.size(), 5u);
  // Each waits until the background's next step, or a look at the link's state before it.
  for (const Double s : w.Waits) {
    EXPECT_GT(s, 0.2);
    EXPECT_LE(s, std::min(VisBackgroundStep, VisLookInterval) + 1e-9);
  }
  clock.Advance(Int64(VisBackgroundStep * 1000) - 20);
  f.AppIdle();
  EXPECT_EQ(w.Frames, 1);
  // One millisecond past the step: the step's time is the first picture's time plus 0.5 s in seconds
  // of a double, which the clock's milliseconds meet exactly or miss by a rounding, depending on where
  // the clock started.
  clock.Advance(21);
  f.AppIdle();
  f.AppIdle();
  EXPECT_EQ(w.Frames, 2);
  // A text from the player, one refresh later.
  clock.Advance(20);
  page.Track.SetFileName("Open Mic Night");
  send();
  f.AppIdle();
  f.AppIdle();
  EXPECT_EQ(w.Frames, 3);
  // A new size of the drawing surface (the window resized).
  clock.Advance(20);
  w.S->Resize(480, 270);
  f.AppIdle();
  f.AppIdle();
  EXPECT_EQ(w.Frames, 4);
  // The link and the decoders wake the window's wait; after closing nothing does.
  const LongInt wakes = w.Wakes;
  VisWake();
  EXPECT_EQ(w.Wakes, wakes + 1);
  f.FormClosed();
  VisWake();
  EXPECT_EQ(w.Wakes, wakes + 1);
  ApplyVisOptions(TVisOptions{});
}

// A 60 fps video on a 60 Hz monitor: a pass that wakes 5 ms after its frame was due draws that frame,
// and the next frame is drawn when it is due, 12 ms later, not a whole refresh after the late pass (so
// one late wake-up does not make every later frame late); a text change right after that picture still
// waits for the rest of the refresh. The decks are sampled for the moment the picture is seen.
TEST(VisForm, AVideoFrameIsDrawnWhenDueAfterALatePass) {
  const std::string video = test::FrameCodeVideo60();
  ASSERT_FALSE(video.empty());
  test::THandTicker clock;
  TFakeWindow w({ZDRect(0, 0, 1920, 1080)});
  TVisForm f({u"--soft", u"server=127.0.0.1:1"}, &w);
  w.MakeSurface();
  ASSERT_NE(f.Screen, nullptr);
  Int64 sequence = 0;
  auto sync = [&](Single position, bool paused) {
    auto s = ZeroLinkRecord<TVideoSyncPacket>();
    s.Header.Kind = VSyncKindSync;
    s.Header.Sequence = ++sequence;
    s.Deck = 0;
    s.ActiveDeck = 0;
    s.Track.Fader = 255;
    s.Track.Flags = paused ? 1 : 0;
    s.Track.Position = position;
    s.Track.SetFileName(video);
    f.Link->Handle(reinterpret_cast<const Byte*>(&s), sizeof(s), VisNow());
  };
  auto view = [&]() -> TVisDeckView* { return f.Screen->Views[0].get(); };
  // Paused inside frame 120 (2.0 s) until the decoder holds the frames up to 2.1 s.
  sync(2.004f, true);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        f.AppIdle();
        Double frame = -1, after = -1;
        return view() && view()->Video && view()->Video->Ready() &&
               view()->Video->PeekFrame(2.1, frame, after) && frame > 2.09;
      },
      120000));
  // Playing from there: the screens sample the deck VisLead ahead, so 2.004 at once.
  sync(Single(2.004 - VisLead), false);
  const LongInt frames = w.Frames;
  clock.Advance(18);  // 2.022: frame 121 (2.0167) was due 5.3 ms ago
  f.AppIdle();
  ASSERT_EQ(w.Frames, frames + 1);
  EXPECT_NEAR(view()->ShownTime, 121 / 60.0, 1e-6);
  clock.Advance(12);  // 2.034: frame 122 (2.0333) was due 0.7 ms ago
  f.AppIdle();
  ASSERT_EQ(w.Frames, frames + 2) << "the frame waited for a whole refresh after the late pass";
  EXPECT_NEAR(view()->ShownTime, 122 / 60.0, 1e-6);
  // A new text at once: drawn only once the refresh has passed (16 ms from the frame's due time).
  auto page = ZeroLinkRecord<TVideoSyncPacket>();
  page.Header.Kind = VSyncKindSync;
  page.Deck = VSyncFirstAnnounceSlot + 1;
  page.ActiveDeck = 0;
  page.Track.SetFileName("Karaoke Night");
  f.Link->Handle(reinterpret_cast<const Byte*>(&page), sizeof(page), VisNow());
  f.AppIdle();
  EXPECT_EQ(w.Frames, frames + 2);
  ASSERT_FALSE(w.Waits.empty());
  EXPECT_NEAR(w.Waits.back(), 1 / 60.0 - (2.034 - 122 / 60.0), 0.0015);
  // The decks are sampled VisLead ahead (the deck is at 2.014 now), or as far ahead as a pass takes to
  // reach the screen when that is longer.
  for (const Double present : {0.005, 0.05}) {
    f.PresentLead = present;
    f.AppIdle();
    EXPECT_NEAR(view()->MediaTime, 2.014 + std::max(present, VisLead), 1e-4) << present;
  }
  ApplyVisOptions(TVisOptions{});
}

}  // namespace
}  // namespace zp
