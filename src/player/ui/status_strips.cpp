// The status strips and layout helpers of the main window.
#include "player/ui/status_strips.h"

#include <cmath>

namespace zp {

TZDColor RainbowColor(double x) {
  const double f = x - std::floor(x);
  const double s = 6 * f;
  const auto sector = static_cast<int>(std::floor(s));
  const double t = s - sector;
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = 1, g = t, b = 0; break;
    case 1: r = 1 - t, g = 1, b = 0; break;
    case 2: r = 0, g = 1, b = t; break;
    case 3: r = 0, g = 1 - t, b = 1; break;
    case 4: r = t, g = 0, b = 1; break;
    default: r = 1, g = 0, b = 1 - t; break;
  }
  const auto channel = [](double v) { return static_cast<TZDColor>(std::lround((0.25 + 0.75 * v) * 255)); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace zp
