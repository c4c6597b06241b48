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
  // The lerp from black (ZDColorLerp's arithmetic on the three colour channels; its alpha is replaced).
  // Black's channels are 0, so a channel is cb * t, which lies in 0..255: adding and taking away 2^23
  // rounds it to the nearest integer, ties to even, exactly as ZDRound does, without a library call for
  // each channel (the waveform takes a colour for every frame of every band).
  Single t = ZDClamp(0.4f + 0.6f * shade, 0.0f, 1.0f);
  if (!(t == t)) t = 0.0f;
  constexpr Single kRound = 8388608.0f;
  TZDColor c = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const Single v = Single((colour >> shift) & 0xFF) * t + kRound;
    c |= (TZDColor(LongInt(v - kRound)) & 0xFF) << shift;
  }
  return ZDColorSetAlpha(c, Byte(ZDRound(std::clamp(alpha, 0.0f, 1.0f) * 255)));
}

}  // namespace zp
