// The frame that travels through the audio graph: two single-precision channels, full scale ±1.0. Every
// operator works in double and rounds the result to single; nothing saturates except Clip.
#pragma once

#include <cmath>

#include "foundation/base/types.h"

namespace zp {

struct TStereoSoundSample {
  Single Left = 0.0f;
  Single Right = 0.0f;

  void Init() {
    Left = 0.0f;
    Right = 0.0f;
  }
  // Limits each channel to -1..1 on its own; NaN stays NaN.
  void Clip() {
    const double l = Left, r = Right;
    if (l < -1.0)
      Left = -1.0f;
    else if (l > 1.0)
      Left = 1.0f;
    if (r < -1.0)
      Right = -1.0f;
    else if (r > 1.0)
      Right = 1.0f;
  }

  friend TStereoSoundSample operator+(const TStereoSoundSample& a, const TStereoSoundSample& b) {
    return {static_cast<Single>(double(a.Left) + double(b.Left)),
            static_cast<Single>(double(a.Right) + double(b.Right))};
  }
  // Per-channel gain; a uniform gain g is the sample (g, g).
  friend TStereoSoundSample operator*(const TStereoSoundSample& a, const TStereoSoundSample& b) {
    return {static_cast<Single>(double(a.Left) * double(b.Left)),
            static_cast<Single>(double(a.Right) * double(b.Right))};
  }
  friend TStereoSoundSample operator*(const TStereoSoundSample& a, double f) {
    return {static_cast<Single>(double(a.Left) * f), static_cast<Single>(double(a.Right) * f)};
  }
  friend bool operator==(const TStereoSoundSample& a, const TStereoSoundSample& b) {
    return a.Left == b.Left && a.Right == b.Right;
  }
};

struct T16BitStereoSoundSample {
  SmallInt Left = 0;
  SmallInt Right = 0;
};

inline TStereoSoundSample Silence() {
  return {};
}

// A test tone: sin(t / rate x 6.28 x a x b) at sample time t (6.28, not 2 pi, as every caller expects).
inline Single SineSynth(Int64 t, double a, double b, LongInt rate) {
  return static_cast<Single>(std::sin(static_cast<double>(t) / static_cast<double>(rate) * 6.28 * a * b));
}

}  // namespace zp
