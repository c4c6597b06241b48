// What the on-screen tests (CTest label "xvfb", run under xvfb-run) share: whether this run is one,
// and keeping what the screen showed as a PNG for a person to look at (ZELTO_SCREENSHOT=<file.png>).
// Include it after every other header: Xlib's macros (None, Bool, Status) come with it.
#pragma once
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/base/utf.h"
#include "graphics/png_object.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace zp::test
