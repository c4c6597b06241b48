// Runs of the ZeltoVis program against a player played by the test on 127.0.0.1. Without a display the
// program draws offscreen, which its log says; it greets the player, follows deck 0 playing the
// frame-code video and reports its sync. Under a private X server (CTest label "xvfb") it opens its
// window, and a screenshot of the X screen shows the deck's frame in the deck area. The latency of a
// real monitor cannot be measured here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "display_media.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/platform/sockets.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"

#include "support/x_screen.h"

namespace zp {
namespace {

// The test player: a datagram socket on 127.0.0.1 and a ZeltoVis program started against it, whose
// standard error the test collects.
class TTestPlayer {
 public:
  explicit TTestPlayer(std::vector<std::string> args) {
    FSocket = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
    TSocketAddress4 a{};
    SockParseIPv4("127.0.0.1", a.AddrNet);
    Bound = SockBind4(FSocket, a) == 0;
    TSocketAddress4 local{};
    SockGetLocal4(FSocket, local);
    P.Executable = ZELTO_VIS_PROGRAM;
    P.Arguments = std::move(args);
    P.Arguments.push_back("server=127.0.0.1:" + std::to_string(local.Port));
    P.Pipes = {TProcessPipe{{2}, false}};
    P.Start();
  }
  ~TTestPlayer() {
    if (P.IsRunning()) P.Terminate();
    SockClose(FSocket);
  }
  // Waits for the program's greeting; its address is where syncs go.
  bool AwaitGreeting() {
    TSockPollEntry e{FSocket, spIn, 0};
    if (SockPoll(&e, 1, 60000) <= 0) return false;
    Byte hello[8];
    return SockRecvFrom4(FSocket, hello, sizeof(hello), FVis, 0) == 4;
  }
  // A sync for deck 0 (the active deck) at most every 200 ms.
  void Sync(const std::string& video, Double position, bool paused) {
    if (GetTicker() - FLastSend < 200) return;
    FLastSend = GetTicker();
    auto s = ZeroLinkRecord<TVideoSyncPacket>();
    s.Header.Kind = VSyncKindSync;
    s.Deck = 0;
    s.ActiveDeck = 0;
    s.Track.Fader = 255;
    s.Track.Position = Single(position);
    s.Track.Flags = paused ? VSyncFlagNotPlaying : 0;
    s.Track.SetFileName(video);
    SockSendTo4(FSocket, &s, sizeof(s), FVis, 0);
  }
  void Pump() {
    char buf[4096];
    for (Int64 n; (n = P.ReadPipe(0, buf, sizeof(buf))) > 0;) Err.append(buf, size_t(n));
  }
  void Stop() {
    P.Terminate();
    Pump();
  }

  bool Bound = false;
  TProcess P;
  std::string Err;

 private:
  int FSocket = -1;
  TSocketAddress4 FVis{};
  Int64 FLastSend = -1000;
};

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* e = std::getenv(v);
    if (e && *e) return true;
  }
  return false;
}

// The command line is checked before anything starts, as the player checks its own: --help lists the
// options and exits 0, an unknown option is refused with status 2; neither opens a window or a link.
TEST(ZeltoVisProgram, AnswersHelpAndRefusesAnUnknownOption) {
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Out;
    const char* Err;
  } const cases[] = {
      {{"--help"}, 0, "Usage: ZeltoVis [options]", ""},
      {{"--windowed", "-h"}, 0, "--renderer=software|opengl", ""},
      {{"--windowed", "--bogus"}, 2, "", "ZeltoVis: unknown option --bogus; see --help"},
      {{"--renderer=vulkan"}, 2, "", "ZeltoVis: unknown option --renderer=vulkan; see --help"},
  };
  for (const TCase& c : cases) {
    TProcess p;
    p.Executable = ZELTO_VIS_PROGRAM;
    p.Arguments = c.Args;
    p.Pipes = {TProcessPipe{{1}, false}, TProcessPipe{{2}, false}};
    p.Start();
    std::string out, err;
    char buf[4096];
    while (p.IsRunning() || p.PipeBytesAvailable(0) > 0 || p.PipeBytesAvailable(1) > 0) {
      bool any = false;
      for (size_t i = 0; i < 2; ++i)
        while (p.PipeBytesAvailable(i) > 0) {
          const Int64 n = p.ReadPipe(i, buf, sizeof buf);
          if (n <= 0) break;
          (i == 0 ? out : err).append(buf, size_t(n));
          any = true;
        }
      if (!any && p.IsRunning()) p.WaitForActivity(1000);
    }
    const int status = p.WaitForExit();
    EXPECT_TRUE(WIFEXITED(status)) << c.Args[0];
    EXPECT_EQ(WEXITSTATUS(status), c.Code) << c.Args[0] << "\n" << err;
    EXPECT_NE(out.find(c.Out), std::string::npos) << out;
    EXPECT_NE(err.find(c.Err), std::string::npos) << err;
    // Nothing started: the program's start-up line never came.
    EXPECT_EQ(err.find("ZeltoVis: starting"), std::string::npos) << err;
  }
}

TEST(ZeltoVisProgram, FollowsATestPlayer) {
  const std::string video = test::FrameCodeVideo();
  ASSERT_FALSE(video.empty());
  TTestPlayer player({"--windowed", "--soft"});
  ASSERT_TRUE(player.Bound);
  ASSERT_TRUE(player.AwaitGreeting());
  // From the greeting on, the test plays deck 0 from position 0.
  const Int64 t0 = GetTicker();
  const bool synced = test::WaitUntil(
      [&] {
        player.Sync(video, Double(GetTicker() - t0) / 1000.0, false);
        player.Pump();
        // The program's sync line for deck 0: it follows the deck (whether its decoder has caught up
        // on a loaded machine is the frame test's matter, not this one's).
        return player.Err.find("[SYNC] deck=0 active=0") != std::string::npos;
      },
      120000);
  player.Stop();
  const std::string& err = player.Err;
  EXPECT_TRUE(synced) << err;
  EXPECT_NE(err.find("ZeltoVis: starting, windowed"), std::string::npos) << err;
  EXPECT_NE(err.find("ZeltoVis: opened " + video), std::string::npos) << err;
  if (HasDisplay()) {
    EXPECT_NE(err.find("ZeltoVis: window: SDL2 window"), std::string::npos) << err;
    EXPECT_NE(err.find("ZeltoVis: drawing with Software"), std::string::npos) << err;
  } else {
    EXPECT_NE(err.find("offscreen stand-in, nothing is shown"), std::string::npos) << err;
    EXPECT_NE(err.find("ZeltoVis: drawing with Software (offscreen)"), std::string::npos) << err;
  }
}

// The frame number shown in a screenshot of the program's window (w × h at the screen's x, y), or -1.
// The deck area is the window below the marquee (when one is shown), whose bottom edge is a gold line;
// the 16:9 video is fitted into it, centred.
LongInt FrameOnScreen(Display* display, int x, int y, int w, int h) {
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return -1;
  std::vector<LongWord> px(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) px[size_t(j) * size_t(w) + size_t(i)] = LongWord(XGetPixel(image, i, j));
  XDestroyImage(image);
  // ZELTO_SCREENSHOT=<file.png> keeps the last screenshot, for a person to look at.
  if (const char* shot = test::ScreenshotFile()) {
    test::SaveScreenPixels(
        w, h, [&](int i, int j) { return px[size_t(j) * size_t(w) + size_t(i)]; }, shot);
  }
  // Up from the bottom in the 9th code column (dark until frame 256) to the marquee's gold line; without a
  // marquee the deck area is the whole window.
  const int cx = w / 2 + 10;
  int top = 0;
  for (int j = h - 2; j > 0; --j)
    if (((px[size_t(j) * size_t(w) + size_t(cx)] >> 16) & 0xFF) > 150) {
      top = j + 1;
      break;
    }
  if (top > h / 4) return -1;
  const LongInt vh = h - top, vw = vh * 16 / 9;
  return test::ReadScaledFrameCode(px.data(), w, (w - vw) / 2, top, vw, vh);
}

TEST(ZeltoVisOnScreen, TheDeckAreaShowsTheDecksFrame) {
  if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string video = test::FrameCodeVideo();
  ASSERT_FALSE(video.empty());
  TTestPlayer player({"--windowed"});
  ASSERT_TRUE(player.Bound);
  ASSERT_TRUE(player.AwaitGreeting());
  // Deck 0 paused at 3.013 s shows frame 90 (3.003 s to 3.036 s at 30000/1001 fps). The window's place comes
  // from its log line ("window 1280x720 at 320,180").
  LongInt frame = -1;
  int w = 0, h = 0, x = 0, y = 0;
  const bool shown = test::WaitUntil(
      [&] {
        player.Sync(video, 3.013, true);
        player.Pump();
        const size_t at = player.Err.find("ZeltoVis: window ");
        if (at == std::string::npos ||
            std::sscanf(player.Err.c_str() + at, "ZeltoVis: window %dx%d at %d,%d", &w, &h, &x, &y) != 4)
          return false;
        XSync(display, False);
        frame = FrameOnScreen(display, x, y, w, h);
        return frame == 90;
      },
      120000);
  player.Stop();
  XCloseDisplay(display);
  EXPECT_TRUE(shown) << "last frame on the screen: " << frame << "\n" << player.Err;
  EXPECT_NE(player.Err.find("ZeltoVis: window: SDL2 window (video driver x11)"), std::string::npos)
      << player.Err;
  // OpenGL on a GPU; on a CPU rasteriser (llvmpipe, as on the test machines) the host takes the
  // software renderer, and the frame above came through it.
  EXPECT_NE(player.Err.find("ZeltoVis: drawing with "), std::string::npos) << player.Err;
}

}  // namespace
}  // namespace zp
