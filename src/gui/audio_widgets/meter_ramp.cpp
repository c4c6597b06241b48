#include "gui/audio_widgets/meter_ramp.h"

#include <algorithm>
#include <cmath>

namespace zp {

TZDColor VURamp(Single position) {
  static constexpr TZDColor kRamp[5] = {0xFF0000FF, 0xFF00FF00, 0xFFFFFF00, 0xFFFF8000, 0xFFFF0000};
  const Single p = std::clamp(position, 0.0f, 1.0f);
  const LongInt k = std::min(LongInt(std::trunc(4 * p)), 3);
  return ZDColorLerp(kRamp[k], kRamp[k + 1], 4 * p - Single(k));
}

TZDColor WaveColor(TZDColor colour, Single shade, Single alpha) {
  const TZDColor c = ZDColorLerp(0xFF000000, colour, 0.4f + 0.6f * shade);
  return ZDColorSetAlpha(c, Byte(ZDRound(std::clamp(alpha, 0.0f, 1.0f) * 255)));
}

}  // namespace zp
