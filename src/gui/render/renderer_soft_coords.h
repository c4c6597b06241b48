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

}  // namespace zp::softcoords
