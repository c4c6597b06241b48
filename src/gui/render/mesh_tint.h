// A mesh's tint as the canvas and the software renderer apply it to each vertex colour: every channel
// times the tint's channel over 255 (integer division), looked up in a table made once per mesh (a
// waveform's neighbouring corners seldom share a colour, so a one-colour cache would miss).
#pragma once

#include "gui/core/colors_geometry.h"

namespace zp {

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
  // The same for one colour, without a table.
  static TZDColor Apply(TZDColor c, TZDColor tint) {
    if (tint == 0xFFFFFFFFu) return c;
    TZDColor r = 0;
    for (int sh = 0; sh < 32; sh += 8) r |= (((c >> sh) & 0xFFu) * ((tint >> sh) & 0xFFu) / 255) << sh;
    return r;
  }

  bool Tinting;
  Byte Table[4][256];
};

}  // namespace zp
