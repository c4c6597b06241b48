// The window capture library under a private Xvfb with the Composite extension: windows of known sizes
// and four known colours (red, green, blue and white quadrants, painted by the server from a background
// pixmap), marked as belonging to this process.
#include <gtest/gtest.h>
#include <unistd.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/platform/process.h"
#include "zwc.h"
#include "zwc_fit.h"

namespace zp {
namespace {

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A folder of PATH this user may not read is passed over, as a shell passes it over.
    std::error_code ec;
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / name, ec)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string LastError(int size = 1024) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, 'x');
  zwc_last_error(buf.data(), size);
  return std::string(buf.data());
}

// One Xvfb on a display number it picks itself (-displayfd), stopped with the fixture; DISPLAY points at
// it meanwhile.
class WinCap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("Xvfb")) return;
    Server = new TProcess();
    Server->Executable = "Xvfb";
    Server->Arguments = {"-displayfd", "3",         "-screen",   "0",   "1280x720x24",
                         "+extension", "Composite", "-nolisten", "tcp", "-noreset"};
    Server->Pipes = {TProcessPipe{{3}, false}};
    Server->Start();
    std::string got;
    for (int i = 0; i < 600 && got.find('\n') == std::string::npos && Server->IsRunning(); ++i) {
      Server->WaitForActivity(100);
      char buf[64];
      const Int64 n = Server->ReadPipe(0, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    if (got.find('\n') != std::string::npos) Display = ":" + got.substr(0, got.find('\n'));
  }
  static void TearDownTestSuite() {
    if (Server != nullptr) {
      Server->Terminate();
      delete Server;
      Server = nullptr;
    }
  }
  void SetUp() override {
    if (!OnPath("Xvfb"))
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the capture tests need it";
    ASSERT_FALSE(Display.empty()) << "Xvfb did not report its display";
    setenv("DISPLAY", Display.c_str(), 1);
    Dpy = XOpenDisplay(Display.c_str());
    ASSERT_NE(Dpy, nullptr);
  }
  void TearDown() override {
    if (Dpy != nullptr) {
      for (Window w : Windows) XDestroyWindow(Dpy, w);
      XCloseDisplay(Dpy);
    }
  }

  // A window of this process with red, green, blue and white quadrants.
  Window Make(int w, int h, bool map = true, bool overrideRedirect = false) {
    const int screen = DefaultScreen(Dpy);
    const Window root = RootWindow(Dpy, screen);
    const Pixmap pm = XCreatePixmap(Dpy, root, static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    const GC gc = XCreateGC(Dpy, pm, 0, nullptr);
    const unsigned long colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int q = 0; q < 4; ++q) {
      XSetForeground(Dpy, gc, colours[q]);
      XFillRectangle(Dpy, pm, gc, q % 2 == 0 ? 0 : w / 2, q < 2 ? 0 : h / 2, static_cast<unsigned>(w - w / 2),
                     static_cast<unsigned>(h - h / 2));
    }
    XFreeGC(Dpy, gc);
    XSetWindowAttributes a{};
    a.background_pixmap = pm;
    a.override_redirect = overrideRedirect ? True : False;
    a.event_mask = StructureNotifyMask;
    const Window win =
        XCreateWindow(Dpy, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 24, InputOutput,
                      DefaultVisual(Dpy, screen), CWBackPixmap | CWOverrideRedirect | CWEventMask, &a);
    XFreePixmap(Dpy, pm);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(Dpy, win, XInternAtom(Dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Windows.push_back(win);
    if (map) {
      XMapWindow(Dpy, win);
      XEvent e;
      do XWindowEvent(Dpy, win, StructureNotifyMask, &e);
      while (e.type != MapNotify);
    }
    XSync(Dpy, False);
    return win;
  }
  void DropAll() {
    for (Window w : Windows) XDestroyWindow(Dpy, w);
    Windows.clear();
    XSync(Dpy, False);
  }
  // A capture for this process; a second, unused pid makes each call's process set new, so the library
  // chooses its window afresh.
  int Capture(int maxW, int maxH) {
    const int32_t pids[2] = {static_cast<int32_t>(getpid()), 1000000 + ++Call};
    Pixels.assign(static_cast<size_t>(maxW) * static_cast<size_t>(maxH), 0);
    OutW = OutH = -1;
    return zwc_capture(pids, 2, maxW, maxH, Pixels.data(), &OutW, &OutH);
  }
  uint32_t At(int x, int y) const {
    return Pixels[static_cast<size_t>(y) * static_cast<size_t>(OutW) + static_cast<size_t>(x)];
  }

  static inline TProcess* Server = nullptr;
  static inline std::string Display;
  static inline int Call = 0;
  ::Display* Dpy = nullptr;
  std::vector<Window> Windows;
  std::vector<uint32_t> Pixels;
  int32_t OutW = -1, OutH = -1;
};

TEST_F(WinCap, SizesAndColoursOfTheCapture) {
  struct Case {
    int w, h, maxW, maxH, wantW, wantH;
  };
  const Case cases[] = {
      {1280, 720, 192, 108, 192, 108},
      {100, 720, 192, 108, 15, 108},
      {150, 100, 192, 108, 150, 100},  // never enlarged
      {640, 640, 192, 108, 108, 108},
  };
  for (const Case& c : cases) {
    Make(c.w, c.h);
    ASSERT_EQ(Capture(c.maxW, c.maxH), 1) << c.w << "x" << c.h << ": " << LastError();
    EXPECT_EQ(OutW, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(OutH, c.wantH) << c.w << "x" << c.h;
    EXPECT_EQ(At(OutW / 4, OutH / 4), 0xFFFF0000u) << "top left red";
    EXPECT_EQ(At(OutW * 3 / 4, OutH / 4), 0xFF00FF00u) << "top right green";
    EXPECT_EQ(At(OutW / 4, OutH * 3 / 4), 0xFF0000FFu) << "bottom left blue";
    EXPECT_EQ(At(OutW * 3 / 4, OutH * 3 / 4), 0xFFFFFFFFu) << "bottom right white";
    DropAll();
  }
  // The size rule alone, for a window too small to be chosen.
  int w = 0, h = 0;
  zwc_fit_size(100, 50, 192, 108, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
}

TEST_F(WinCap, WhichWindowIsChosenAndWhyNone) {
  ASSERT_EQ(Capture(192, 108), 0);
  EXPECT_EQ(LastError(), "none of its processes has a window yet");

  Make(50, 50);
  Make(300, 40);
  ASSERT_EQ(Capture(192, 108), 0);
  EXPECT_EQ(LastError(), "no usable window: 50x50 layer 0, 300x40 layer 0");
  DropAll();

  // A shown window beats a larger hidden one; a normal one beats a larger one kept above the others.
  Make(600, 600, false);
  Make(200, 200);
  Make(400, 400, true, true);
  ASSERT_EQ(Capture(192, 108), 1) << LastError();
  EXPECT_EQ(OutW, 108);
  EXPECT_EQ(OutH, 108);
  DropAll();

  // The window's own pid set is kept: once the window is gone the next capture fails and says so, the
  // one after chooses again.
  const Window keep = Make(300, 300);
  const int32_t pid = static_cast<int32_t>(getpid());
  std::vector<uint32_t> px(192 * 108);
  int32_t ow = 0, oh = 0;
  ASSERT_EQ(zwc_capture(&pid, 1, 192, 108, px.data(), &ow, &oh), 1);
  XDestroyWindow(Dpy, keep);
  Windows.clear();
  XSync(Dpy, False);
  EXPECT_EQ(zwc_capture(&pid, 1, 192, 108, px.data(), &ow, &oh), -4);
  EXPECT_EQ(LastError().rfind("capture failed", 0), 0u) << LastError();
  EXPECT_EQ(zwc_capture(&pid, 1, 192, 108, px.data(), &ow, &oh), 0);
}

TEST_F(WinCap, ErrorTextCopyAndNoDisplay) {
  ASSERT_EQ(Capture(192, 108), 0);
  char one[1] = {'x'};
  EXPECT_EQ(zwc_last_error(one, 1), 0);
  EXPECT_EQ(one[0], 0);
  char five[5];
  EXPECT_EQ(zwc_last_error(five, 5), 4);
  EXPECT_EQ(std::string(five), "none");
  EXPECT_EQ(zwc_last_error(nullptr, 10), 0);
  EXPECT_EQ(zwc_last_error(five, 0), 0);
  EXPECT_EQ(zwc_request_access(), 1);

  unsetenv("DISPLAY");
  EXPECT_EQ(Capture(192, 108), -3);
  EXPECT_EQ(LastError(), "window list failed: no X display");
}

}  // namespace
}  // namespace zp
