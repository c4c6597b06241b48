// What the on-screen tests (CTest label "xvfb", run under xvfb-run) share: whether this run is one,
// keeping what the screen showed as a PNG for a person to look at (ZELTO_SCREENSHOT=<file.png>), and a
// connection of their own to the X server that reads the screen back and sends input through XTest, as
// a user's mouse and keyboard would.
// Include it after every other header: Xlib's macros (None, Bool, Status) come with it.
#pragma once
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/base/utf.h"
#include "graphics/png_object.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zp::test {

// True when the test runs on a real X server (ZELTO_ON_SCREEN=1, set by the xvfb CTest entries).
inline bool OnScreenRun() {
  const char* on = std::getenv("ZELTO_ON_SCREEN");
  return on && std::string(on) == "1";
}

// The file ZELTO_SCREENSHOT names, or nullptr.
inline const char* ScreenshotFile() {
  return std::getenv("ZELTO_SCREENSHOT");
}

// Writes width x height pixels, as the X server gives them (0xRRGGBB), to file as a PNG.
inline void SaveScreenPixels(int width, int height, const std::function<unsigned long(int x, int y)>& pixel,
                             const char* file) {
  TPngObject png;
  png.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = pixel(x, y);
      png.SetPixel(x, y, TColor((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16));
    }
  png.SaveToFile(UTF8ToString(file));
}

inline void SaveScreenPixels(XImage* image, int width, int height, const char* file) {
  SaveScreenPixels(
      width, height, [image](int x, int y) { return XGetPixel(image, x, y); }, file);
}

// The test's own connection to the X server (the program under test has another, through SDL).
class TXScreen {
 public:
  TXScreen() : FDisplay(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    FXTest = FDisplay && XTestQueryExtension(FDisplay, &event, &error, &major, &minor);
  }
  ~TXScreen() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  TXScreen(const TXScreen&) = delete;
  TXScreen& operator=(const TXScreen&) = delete;
  bool Open() const { return FDisplay != nullptr; }
  bool HasXTest() const { return FXTest; }
  Display* Get() const { return FDisplay; }

  // The screen's pixel (0xRRGGBB) at a point of the root window; 0xFF000000 when it cannot be read.
  unsigned long PixelAt(int x, int y) {
    XSync(FDisplay, False);
    XImage* image = XGetImage(FDisplay, DefaultRootWindow(FDisplay), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFF000000ul;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  // How many pixels of the rectangle (root coordinates) have the colour 0xRRGGBB.
  int CountPixels(int x, int y, int w, int h, unsigned long rgb) {
    XSync(FDisplay, False);
    XImage* image =
        XGetImage(FDisplay, DefaultRootWindow(FDisplay), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if ((XGetPixel(image, i, j) & 0xFFFFFF) == rgb) ++n;
    XDestroyImage(image);
    return n;
  }
  // Keeps the rectangle as the PNG that ZELTO_SCREENSHOT names (nothing without it).
  void Keep(int x, int y, int w, int h) {
    const char* shot = ScreenshotFile();
    if (!shot) return;
    XImage* image =
        XGetImage(FDisplay, DefaultRootWindow(FDisplay), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return;
    SaveScreenPixels(image, w, h, shot);
    XDestroyImage(image);
  }

  // Input as the X server's own devices give it (XTest), sent at once.
  void MovePointer(int x, int y) {
    XTestFakeMotionEvent(FDisplay, -1, x, y, CurrentTime);
    XSync(FDisplay, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(FDisplay, button, down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, sym), down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }
  // Gives the keyboard to the top window under a point of the root window, as a click-to-focus window
  // manager does when the user clicks there; false when no window is there.
  bool FocusWindowAt(int x, int y) {
    Window root = DefaultRootWindow(FDisplay), child = 0;
    int wx = 0, wy = 0;
    if (!XTranslateCoordinates(FDisplay, root, root, x, y, &wx, &wy, &child) || !child) return false;
    XSetInputFocus(FDisplay, child, RevertToParent, CurrentTime);
    XSync(FDisplay, False);
    return true;
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  // Types printable ASCII text key by key, with Shift where the keyboard map puts a character on its
  // second level.
  void Type(const std::string& text) {
    for (char c : text) {
      const KeySym sym = c == '@'   ? XK_at
                         : c == '-' ? XK_minus
                         : c == '.' ? XK_period
                         : c == ' ' ? XK_space
                                    : KeySym(c);
      const KeyCode code = XKeysymToKeycode(FDisplay, sym);
      const bool shifted = code && XkbKeycodeToKeysym(FDisplay, code, 0, 0) != sym;
      if (shifted) Key(XK_Shift_L, true);
      Tap(sym);
      if (shifted) Key(XK_Shift_L, false);
    }
  }

 private:
  Display* FDisplay;
  bool FXTest = false;
};

}  // namespace zp::test
