/*
 * Packs glyph bitmaps left to right on shelves in a CPU image and mirrors it to a texture.
 * Allocate reserves a rectangle, a write fills it and widens the dirty box, and Flush then sends
 * either that box or the whole image. A reset, a new renderer or a new height sets FFullUpload,
 * which takes precedence over the box. Without a bound renderer the CPU side still works and Flush
 * does nothing.
 */
#include "gui/render/glyph_atlas.h"

#include <algorithm>
#include <cstring>

namespace zp {

TZDGlyphAtlas::~TZDGlyphAtlas() {
  FreeAndNil(Texture);
}

void TZDGlyphAtlas::Init() {
  inherited::Init();
  Reset();
}

void TZDGlyphAtlas::Reset() {
  Width = 1024;
  Height = 256;
  MaxHeight = 4096;
  Pixels.assign(size_t(Width) * size_t(Height), 0);
  for (LongInt y = 0; y < 4; ++y)
    for (LongInt x = 0; x < 4; ++x) Pixels[size_t(y) * size_t(Width) + size_t(x)] = 0xFFFFFFFFu;
  FShelfTop = 0;
  // The first shelf starts past the white block and a two-pixel gap: 4 + 2 = 6 both ways.
  FShelfHeight = 6;
  FCursorX = 6;
  FFullUpload = true;
  FDirty = false;
  Full = false;
}

void TZDGlyphAtlas::Bind(TZDRenderer* renderer) {
  if (renderer == FRenderer) return;
  FreeAndNil(Texture);
  FRenderer = renderer;
  FFullUpload = true;
}

bool TZDGlyphAtlas::Allocate(LongInt w, LongInt h, TZDAtlasRect& rect) {
  // The extra 2 is a margin of one pixel on each side, which keeps neighbours from bleeding in
  // when sampling falls between texels. Too wide a glyph does not set Full, since emptying the
  // atlas would not help it.
  if (w < 0 || h < 0 || Width < w + 2) return false;
  if (FCursorX + w + 2 > Width) {
    FShelfTop += FShelfHeight;
    FCursorX = 0;
    FShelfHeight = 0;
  }
  FShelfHeight = std::max(FShelfHeight, h + 2);
  if (FShelfTop + FShelfHeight > Height && !GrowHeight(FShelfTop + FShelfHeight)) {
    Full = true;
    return false;
  }
  // Right after a reset an 8 × 12 glyph lands at (7, 1), moves the cursor to 16 and raises the
  // shelf to 14.
  rect = {FCursorX + 1, FShelfTop + 1, w, h};
  FCursorX += w + 2;
  return true;
}

void TZDGlyphAtlas::WriteAlpha(const TZDAtlasRect& rect, const Byte* data, LongInt strideBytes) {
  for (LongInt r = 0; r < rect.H; ++r) {
    TZDColor* dst = &Pixels[size_t(rect.Y + r) * size_t(Width) + size_t(rect.X)];
    const Byte* src = data + Int64(r) * strideBytes;
    for (LongInt c = 0; c < rect.W; ++c) dst[c] = (TZDColor(src[c]) << 24) | 0x00FFFFFFu;
  }
  MarkDirty(rect.X, rect.Y, rect.W, rect.H);
}

void TZDGlyphAtlas::WriteARGB(const TZDAtlasRect& rect, const TZDColor* data, LongInt strideBytes) {
  const auto* bytes = reinterpret_cast<const Byte*>(data);
  for (LongInt r = 0; r < rect.H; ++r)
    std::memcpy(&Pixels[size_t(rect.Y + r) * size_t(Width) + size_t(rect.X)], bytes + Int64(r) * strideBytes,
                size_t(rect.W) * 4);
  MarkDirty(rect.X, rect.Y, rect.W, rect.H);
}

void TZDGlyphAtlas::MarkDirty(LongInt x, LongInt y, LongInt w, LongInt h) {
  // Flush clears only the flag, so the first mark after it must replace the old bounds.
  if (!FDirty) {
    FDirtyX0 = x;
    FDirtyY0 = y;
    FDirtyX1 = x + w;
    FDirtyY1 = y + h;
    FDirty = true;
    return;
  }
  FDirtyX0 = std::min(FDirtyX0, x);
  FDirtyY0 = std::min(FDirtyY0, y);
  FDirtyX1 = std::max(FDirtyX1, x + w);
  FDirtyY1 = std::max(FDirtyY1, y + h);
}

bool TZDGlyphAtlas::GrowHeight(LongInt need) {
  LongInt h = Height;
  while (h < need) h *= 2;
  if ((FRenderer && FRenderer->GetMaxTextureSize() < h) || MaxHeight < h) return false;
  // The width is fixed, so added rows leave every existing pixel at its index.
  Pixels.resize(size_t(Width) * size_t(h), 0);
  Height = h;
  FFullUpload = true;
  return true;
}

void TZDGlyphAtlas::Flush() {
  if (!FRenderer) return;
  if (Texture && !Texture->IsValid()) {
    FreeAndNil(Texture);
    FFullUpload = true;
  }
  if (FFullUpload) {
    if (Texture && (Texture->Width != Width || Texture->Height != Height)) Texture->Reallocate(Width, Height);
    if (!Texture) Texture = FRenderer->CreateTexture(Width, Height);
    if (Texture) Texture->Upload(Pixels.data(), Width * 4);
    FFullUpload = false;
  } else if (FDirty && Texture) {
    Texture->UploadRect(FDirtyX0, FDirtyY0, FDirtyX1 - FDirtyX0, FDirtyY1 - FDirtyY0,
                        &Pixels[size_t(FDirtyY0) * size_t(Width) + size_t(FDirtyX0)], Width * 4);
  } else {
    return;
  }
  FDirty = false;
}

}  // namespace zp
