#include "gui/render/glow_layer.h"

#include <cmath>

#include "gui/render/renderer_soft.h"

namespace zp {

void TZDGlowLayer::DropTexture() {
  if (FTexture) FTexture->Free();
  FTexture = nullptr;
}

bool TZDGlowLayer::Ready(TZDCanvas* canvas, Single rx, Single ry, TZDColor color) {
  TZDRenderer* target = canvas->Renderer;
  const Single scale = canvas->Scale;
  if (FTexture && (FTexture->RendererSerial != target->Serial || !FTexture->IsValid())) DropTexture();
  if (FTexture && rx == FRx && ry == FRy && color == FColor && scale == FScale) return true;
  DropTexture();
  FRx = rx;
  FRy = ry;
  FColor = color;
  FScale = scale;
  // The glow reaches rx * scale device pixels from its centre; one more pixel on each side holds the
  // pixels whose centres its edge passes.
  const Double hw = std::ceil(Double(rx) * scale) + 1, hh = std::ceil(Double(ry) * scale) + 1;
  const Double most = Double(target->GetMaxTextureSize()) / 2;
  if (!(hw <= most) || !(hh <= most)) return false;
  FHalfW = LongInt(hw);
  FHalfH = LongInt(hh);
  const LongInt w = 2 * FHalfW, h = 2 * FHalfH;
  // Drawn additively on black by a software renderer of its own: each pixel holds what the glow adds
  // there, at full alpha, so that adding the picture adds exactly that.
  TOwned<TZDRendererSoft> soft = NewOwned<TZDRendererSoft>(w, h);
  soft->ParallelDraw = false;
  TOwned<TZDDrawList> list = NewOwned<TZDDrawList>();
  list->Scale = scale;
  TOwned<TZDCanvas> layer = NewOwned<TZDCanvas>();
  layer->Begin(list.get(), nullptr, soft.get(), ZDRect(0, 0, Single(w) / scale, Single(h) / scale));
  layer->Blend = zbAdditive;
  layer->FillGlow(Single(FHalfW) / scale, Single(FHalfH) / scale, rx, ry, color);
  soft->BeginFrame(0xFF000000u);
  soft->DrawList(list.get());
  soft->EndFrame();
  FTexture = target->CreateTexture(w, h);
  FTexture->Upload(soft->PixelPtr(), soft->StrideBytes());
  ++FBuilds;
  return true;
}

void TZDGlowLayer::Draw(TZDCanvas* canvas, Single cx, Single cy, Single rx, Single ry, TZDColor color) {
  const Single s = canvas->Scale;
  const Single dcx = std::nearbyint((cx + canvas->OriginX) * s),
               dcy = std::nearbyint((cy + canvas->OriginY) * s);
  const Single lx = dcx / s - canvas->OriginX, ly = dcy / s - canvas->OriginY;
  if (canvas->Blend != zbAdditive || !canvas->Renderer || ZDColorA(color) == 0 || !(rx > 0) || !(ry > 0) ||
      !std::isfinite(dcx) || !std::isfinite(dcy) || !Ready(canvas, rx, ry, color)) {
    canvas->FillGlow(lx, ly, rx, ry, color);
    return;
  }
  canvas->DrawTexture(
      FTexture,
      ZDRect((dcx - Single(FHalfW)) / s - canvas->OriginX, (dcy - Single(FHalfH)) / s - canvas->OriginY,
             (dcx + Single(FHalfW)) / s - canvas->OriginX, (dcy + Single(FHalfH)) / s - canvas->OriginY),
      0xFFFFFFFFu);
}

}  // namespace zp
