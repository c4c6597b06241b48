// The glyph atlas: one 1024-wide texture holding every rasterised glyph of a surface's fonts plus a
// 4×4 block of opaque white that untextured shapes sample, so text and solid shapes share batches.
// Glyphs are packed on shelves; a CPU copy of all pixels allows incremental or full uploads.
#pragma once

#include <vector>

#include "gui/core/renderer.h"

namespace zp {

struct TZDAtlasRect {
  LongInt X = 0, Y = 0, W = 0, H = 0;
};

class TZDGlyphAtlas : public TBetterObject {
  ZP_CLASS(TZDGlyphAtlas, TBetterObject)
 public:
  ~TZDGlyphAtlas() override;
  void Init() override;

  // Empties the atlas (white block only) and asks for a full upload; texture and renderer are kept.
  void Reset();
  void Bind(TZDRenderer* renderer);
  // Reserves w × h pixels one pixel apart from every neighbour; false when it cannot fit. When the
  // atlas is at its height limit, Full is set so the owner can reclaim the space at the next frame.
  bool Allocate(LongInt w, LongInt h, TZDAtlasRect& rect);
  void WriteAlpha(const TZDAtlasRect& rect, const Byte* data, LongInt strideBytes);
  void WriteARGB(const TZDAtlasRect& rect, const TZDColor* data, LongInt strideBytes);
  void MarkDirty(LongInt x, LongInt y, LongInt w, LongInt h);
  bool GrowHeight(LongInt need);
  void Flush();

  Single WhiteU() const { return WhiteUOf(Width); }
  Single WhiteV() const { return WhiteVOf(Height); }
  // The white block's (u, v) in an atlas texture of that size (a renderer that has only the texture).
  static Single WhiteUOf(LongInt width) { return 2.0f / Single(width); }
  static Single WhiteVOf(LongInt height) { return 2.0f / Single(height); }
  Single U(Single x) const { return x / Single(Width); }
  Single V(Single y) const { return y / Single(Height); }

  TZDColor PixelAt(LongInt x, LongInt y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
  TZDTexture* GetTexture() const { return Texture; }
  TZDRenderer* GetRenderer() const { return FRenderer; }
  bool IsDirty() const { return FDirty; }
  bool NeedsFullUpload() const { return FFullUpload; }
  // The dirty rectangle (x1, y1 exclusive).
  LongInt DirtyX0() const { return FDirtyX0; }
  LongInt DirtyY0() const { return FDirtyY0; }
  LongInt DirtyX1() const { return FDirtyX1; }
  LongInt DirtyY1() const { return FDirtyY1; }
  LongInt ShelfTop() const { return FShelfTop; }
  LongInt ShelfHeight() const { return FShelfHeight; }
  LongInt CursorX() const { return FCursorX; }

  std::vector<TZDColor> Pixels;
  LongInt Width = 1024;
  LongInt Height = 256;
  LongInt MaxHeight = 4096;
  TZDTexture* Texture = nullptr;
  // Set when a glyph did not fit at the height limit; cleared by Reset.
  bool Full = false;

 private:
  TZDRenderer* FRenderer = nullptr;
  LongInt FShelfTop = 0;
  LongInt FShelfHeight = 6;
  LongInt FCursorX = 6;
  bool FFullUpload = true;
  bool FDirty = false;
  LongInt FDirtyX0 = 0, FDirtyY0 = 0, FDirtyX1 = 0, FDirtyY1 = 0;
};

}  // namespace zp
