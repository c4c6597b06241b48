// Capturing a 1280 x 720 window into a 192 x 108 thumbnail with libZeltoWinCap under a private Xvfb,
// against the bare XGetImage of the same window (the transfer any capture of it needs), in ms per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
// After Google Benchmark: Xlib's macros would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/private_xvfb.h"
#include "zwc.h"

namespace {

struct TXvfbWindow {
  zp::bench::TPrivateXvfb Server{"1280x720x24", {"+extension", "Composite"}};
  Display* Dpy = nullptr;
  Window Win = 0;
  bool Ok = false;

  TXvfbWindow() {
    if (Server.DisplayName.empty()) return;
    const std::string display = Server.DisplayName;
    Dpy = XOpenDisplay(display.c_str());
    if (Dpy == nullptr) return;
    const int screen = DefaultScreen(Dpy);
    const Window root = RootWindow(Dpy, screen);
    const Pixmap pm = XCreatePixmap(Dpy, root, 1280, 720, 24);
    const GC gc = XCreateGC(Dpy, pm, 0, nullptr);
    for (int i = 0; i < 64; ++i) {
      XSetForeground(Dpy, gc, static_cast<unsigned long>(i) * 0x040404 + 0x102030);
      XFillRectangle(Dpy, pm, gc, (i % 8) * 160, (i / 8) * 90, 160, 90);
    }
    XFreeGC(Dpy, gc);
    XSetWindowAttributes a{};
    a.background_pixmap = pm;
    a.event_mask = StructureNotifyMask;
    Win = XCreateWindow(Dpy, root, 0, 0, 1280, 720, 0, 24, InputOutput, DefaultVisual(Dpy, screen),
                        CWBackPixmap | CWEventMask, &a);
    XFreePixmap(Dpy, pm);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(Dpy, Win, XInternAtom(Dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(Dpy, Win);
    XEvent e;
    do XWindowEvent(Dpy, Win, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    XSync(Dpy, False);
    Ok = true;
  }
  ~TXvfbWindow() {
    if (Dpy != nullptr) XCloseDisplay(Dpy);
  }
};

TXvfbWindow& Fixture() {
  static TXvfbWindow f;
  return f;
}

void BM_Capture1280x720To192x108_ZeltoWinCap(benchmark::State& state) {
  if (!Fixture().Ok) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  const int32_t pid = static_cast<int32_t>(getpid());
  std::vector<uint32_t> pixels(192 * 108);
  int32_t w = 0, h = 0;
  for (auto _ : state)
    if (zwc_capture(&pid, 1, 192, 108, pixels.data(), &w, &h) != 1) state.SkipWithError("capture failed");
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_Capture1280x720To192x108_ZeltoWinCap)->Unit(benchmark::kMillisecond);

void BM_Capture1280x720_BareXGetImage(benchmark::State& state) {
  if (!Fixture().Ok) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  for (auto _ : state) {
    XImage* img = XGetImage(Fixture().Dpy, Fixture().Win, 0, 0, 1280, 720, AllPlanes, ZPixmap);
    benchmark::DoNotOptimize(img);
    if (img != nullptr) XDestroyImage(img);
  }
}
BENCHMARK(BM_Capture1280x720_BareXGetImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
