// The renderer and texture interface: a renderer owns a render target, makes textures, clears the
// target, draws draw lists and presents the frame. Textures hold 0xAARRGGBB pixels (bytes B, G, R, A in
// memory), straight alpha, rows top to bottom.
#pragma once

#include <vector>

#include "foundation/objects/better_object.h"
#include "gui/core/colors_geometry.h"
#include "gui/core/draw_list.h"

namespace zp {

class TZDRenderer;

class TZDTexture : public TBetterObject {
  ZP_CLASS(TZDTexture, TBetterObject)
 public:
  // Replaces the pixels of (x, y, w, h) with w × h pixels read from data, rows strideBytes apart.
  virtual void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data,
                          LongInt strideBytes) = 0;
  // New size; the old content is lost.
  virtual void Reallocate(LongInt w, LongInt h) = 0;
  // False once the backing store is gone; the owner then frees the texture and makes a new one.
  virtual bool IsValid() = 0;

  void Upload(const void* data, LongInt strideBytes) { UploadRect(0, 0, Width, Height, data, strideBytes); }
  // Takes pixels (Width × Height words, rows packed) as the whole content without copying them and
  // hands the old content back in pixels. False, and nothing changes, where the texture keeps its
  // pixels elsewhere or the size differs: the caller then uploads.
  virtual bool ExchangePixels(std::vector<TZDColor>& /*pixels*/) { return false; }

  LongInt Width = 0;
  LongInt Height = 0;
  // The renderer that made the texture (not owned) and its serial, which stays readable after the
  // renderer is gone, so a texture of another renderer is recognised without touching it.
  TZDRenderer* Renderer = nullptr;
  LongInt RendererSerial = 0;
};

class IZDRenderer : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x7B0F2C61, 0x5B2D, 0x4E0A, {0x9D, 0x8A, 0x2B, 0x1C, 0x3D, 0x4E, 0x5F, 0x60}};
  virtual TZDTexture* CreateTexture(LongInt w, LongInt h) = 0;
  virtual void Resize(LongInt w, LongInt h) = 0;
  virtual void BeginFrame(TZDColor clearColor) = 0;
  virtual void DrawList(TZDDrawList* list) = 0;
  virtual void EndFrame() = 0;
  virtual bool IsReady() = 0;
  virtual LongInt GetWidth() = 0;
  virtual LongInt GetHeight() = 0;
  virtual UnicodeString GetProviderName() = 0;
  virtual LongInt GetMaxTextureSize() = 0;
};

class TZDRenderer : public TBetterObject, public IZDRenderer {
  ZP_CLASS(TZDRenderer, TBetterObject)
 public:
  // Takes the next process-wide serial (the first renderer gets 1; serials are never reused).
  void Init() override;

  virtual bool SupportsMeshes() { return false; }
  LongInt GetMaxTextureSize() override { return 2048; }
  UnicodeString GetProviderName() override = 0;
  TZDTexture* CreateTexture(LongInt w, LongInt h) override = 0;
  void Resize(LongInt w, LongInt h) override = 0;
  void BeginFrame(TZDColor clearColor) override = 0;
  void DrawList(TZDDrawList* list) override = 0;
  void EndFrame() override = 0;
  bool IsReady() override = 0;

  // Partial frames: a frame that clears and draws only deviceRect (device pixels, top-left origin) and
  // keeps every other pixel of the target from the frame before. Only a renderer whose target is known
  // to hold its last whole frame answers true; the others draw every frame whole.
  virtual bool CanDrawPartialFrames() { return false; }
  virtual void BeginPartialFrame(TZDColor clearColor, const TZDRect& /*deviceRect*/) {
    BeginFrame(clearColor);
  }

  LongInt GetWidth() override { return Width; }
  LongInt GetHeight() override { return Height; }

  void StatsBegin() { Stats.Reset(); }
  void StatsEnd() { LastStats = Stats; }
  void StatsCountBatch(LongInt vertexCount, bool textureChanged);

  LongInt Width = 1;
  LongInt Height = 1;
  // The frame in progress and the last finished frame.
  TZDFrameStats Stats;
  TZDFrameStats LastStats;
  LongInt Serial = 0;
};

}  // namespace zp
