// A glow drawn once into a picture of its own and added to the frame from there: FillGlow's rings of
// shaded triangles cost every pixel an interpolation, the picture one saturating add. For glows that
// keep their size and colour while they move.
#pragma once

#include "gui/render/canvas.h"

namespace zp {

class TZDGlowLayer {
 public:
  TZDGlowLayer() = default;
  ~TZDGlowLayer() { DropTexture(); }
  TZDGlowLayer(const TZDGlowLayer&) = delete;
  TZDGlowLayer& operator=(const TZDGlowLayer&) = delete;

  // Draws canvas->FillGlow(cx, cy, rx, ry, color) with its centre moved to the nearest whole device
  // pixel. In the additive blend the glow comes from the picture, made again when the size, colour,
  // scale or renderer changed; at a scale of 1 its pixels are those FillGlow gives at that centre.
  // In any other blend (the glow's pixels then depend on what lies under them), or when the picture
  // would be larger than the renderer's textures, FillGlow itself draws.
  void Draw(TZDCanvas* canvas, Single cx, Single cy, Single rx, Single ry, TZDColor color);
  // Frees the picture (before the renderer that made it goes, or to make it again).
  void DropTexture();
  // The picture drawn from, or nil.
  TZDTexture* Texture() const { return FTexture; }
  // How many times the picture was made.
  LongInt Builds() const { return FBuilds; }

 private:
  bool Ready(TZDCanvas* canvas, Single rx, Single ry, TZDColor color);

  TZDTexture* FTexture = nullptr;
  Single FRx = 0, FRy = 0, FScale = 0;
  TZDColor FColor = 0;
  // Half the picture's size in device pixels; its centre pixel corner is (FHalfW, FHalfH).
  LongInt FHalfW = 0, FHalfH = 0;
  LongInt FBuilds = 0;
};

}  // namespace zp
