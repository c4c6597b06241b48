// The software renderer's vertex positions, shared by its files.
#pragma once

#include <algorithm>
#include <cmath>

#include "gui/core/draw_list.h"

namespace zp::softcoords {

// Vertices snap to 1/256 pixel, the precision GPU rasterisers use, so edges and their pixels match
// the OpenGL renderer's. Positions beyond 2^21 pixels are held to it before integer maths, so snapped
// products (2^30 squared) stay inside 64 bits whatever the canvas hands over.
constexpr Int64 kSub = 256;
constexpr Single kMaxCoord = 2097152.0f;

inline bool Finite(const TZDVertex& v) {
  return std::isfinite(v.X) && std::isfinite(v.Y);
}
inline Single HoldCoord(Single v) {
  return std::clamp(v, -kMaxCoord, kMaxCoord);
}
// A position in steps of 1/256 pixel, rounded to the nearest step, ties to even (std::nearbyint's
// rounding) without the library call: the held position times 256 lies within 2^30, so adding and
// taking away 1.5 * 2^52 rounds it exactly.
inline Int64 Snap(Single v) {
  constexpr double kRound = 6755399441055744.0;
  return Int64((double(HoldCoord(v)) * double(kSub) + kRound) - kRound);
}
inline Int64 FloorDivSub(Int64 v) {
  return v >= 0 ? v / kSub : -((-v + kSub - 1) / kSub);
}
inline Int64 CeilDivSub(Int64 v) {
  return v >= 0 ? (v + kSub - 1) / kSub : -((-v) / kSub);
}
// The first and the last pixel (column or row) whose centre lies within snapped positions lo..hi: a
// triangle covers no pixel outside them, whatever its edges.
inline Int64 FirstCentreFrom(Int64 lo) {
  return CeilDivSub(lo - kSub / 2);
}
inline Int64 LastCentreTo(Int64 hi) {
  return FloorDivSub(hi - kSub / 2);
}

}  // namespace zp::softcoords
