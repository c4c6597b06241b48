// A retained mesh's triangles as they are drawn, shared by the canvas (which writes them into a draw
// list) and the software renderer (which makes a mesh batch's triangles itself), so both make the very
// same vertices.
#pragma once

#include <algorithm>

#include "gui/core/colors_geometry.h"
#include "gui/core/draw_list.h"

namespace zp {

// A mesh's tint applied to each vertex colour: every channel times the tint's channel over 255
// (integer division), looked up in a table made once per mesh (a waveform's neighbouring corners
// seldom share a colour, so a one-colour cache would miss).
struct TZDMeshTint {
  explicit TZDMeshTint(TZDColor tint) : Tinting(tint != 0xFFFFFFFFu) {
    if (!Tinting) return;
    for (int ch = 0; ch < 4; ++ch) {
      const LongWord t = (tint >> (8 * ch)) & 0xFFu;
      for (LongWord c = 0; c < 256; ++c) Table[ch][c] = Byte(c * t / 255);
    }
  }
  TZDColor operator()(TZDColor c) const {
    if (!Tinting) return c;
    return TZDColor(Table[0][c & 0xFFu]) | TZDColor(Table[1][(c >> 8) & 0xFFu]) << 8 |
           TZDColor(Table[2][(c >> 16) & 0xFFu]) << 16 | TZDColor(Table[3][c >> 24]) << 24;
  }
  bool Tinting;
  Byte Table[4][256];
};

// A mesh's triangles placed for drawing: scaled and moved (mesh units to list units), tinted, given
// the (u, v) of the atlas's white texel, and tested against the clip.
struct TZDMeshPlacer {
  TZDMeshPlacer(const TZDMeshXform& xf, TZDColor tint, const TZDRect& clip, Single u, Single v)
      : Xf(xf), TintOf(tint), Clip(clip), U(u), V(v) {}
  // Writes the triangle from m to t; whether all three corners lie inside the clip.
  bool Place(const TZDVertex* m, TZDVertex* t) const {
    for (int k = 0; k < 3; ++k)
      t[k] = {m[k].X * Xf.ScaleX + Xf.OffsetX, m[k].Y * Xf.ScaleY + Xf.OffsetY, 0, TintOf(m[k].Color), U, V};
    return Inside(t[0]) && Inside(t[1]) && Inside(t[2]);
  }
  // Whether the placed triangle's extent lies wholly beyond the clip (nothing of it is drawn).
  bool Beyond(const TZDVertex* t) const {
    const Single minX = std::min({t[0].X, t[1].X, t[2].X}), maxX = std::max({t[0].X, t[1].X, t[2].X});
    const Single minY = std::min({t[0].Y, t[1].Y, t[2].Y}), maxY = std::max({t[0].Y, t[1].Y, t[2].Y});
    return maxX < Clip.Left || minX > Clip.Right || maxY < Clip.Top || minY > Clip.Bottom;
  }
  bool Inside(const TZDVertex& p) const {
    return p.X >= Clip.Left && p.X <= Clip.Right && p.Y >= Clip.Top && p.Y <= Clip.Bottom;
  }

  TZDMeshXform Xf;
  TZDMeshTint TintOf;
  TZDRect Clip;
  Single U, V;
};

}  // namespace zp
