// Test surface for the GUI toolkit: a software renderer drawing into memory, the draw list, font
// cache (with its glyph atlas) and canvas a surface would own, one call to record and render a frame,
// and pixel probes. Header-only: the support library links only the foundation.
#pragma once

#include <functional>
#include <vector>

#include "gui/render/canvas.h"
#include "gui/render/fonts.h"
#include "gui/render/renderer_soft.h"

namespace zp {

struct TRecordedUpload {
  LongInt X = 0, Y = 0, W = 0, H = 0, Stride = 0;
};

class TRecordingSoftRenderer;

// A software texture that reports every upload to its renderer.
class TRecordingSoftTexture : public TZDTextureSoft {
  ZP_CLASS(TRecordingSoftTexture, TZDTextureSoft)
 public:
  std::vector<TRecordedUpload>* Log = nullptr;
  void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data,
                  LongInt strideBytes) override {
    if (Log) Log->push_back({x, y, w, h, strideBytes});
    inherited::UploadRect(x, y, w, h, data, strideBytes);
  }
};

// The software renderer, keeping a log of the uploads into the textures it made.
class TRecordingSoftRenderer : public TZDRendererSoft {
  ZP_CLASS(TRecordingSoftRenderer, TZDRendererSoft)
 public:
  using TZDRendererSoft::TZDRendererSoft;
  TZDTexture* CreateTexture(LongInt w, LongInt h) override {
    auto* t = New<TRecordingSoftTexture>();
    t->Renderer = this;
    t->RendererSerial = Serial;
    t->Log = &Uploads;
    t->Reallocate(w, h);
    return t;
  }
  Int64 UploadedBytes() const {
    Int64 n = 0;
    for (const TRecordedUpload& u : Uploads) n += Int64(u.W) * u.H * 4;
    return n;
  }
  std::vector<TRecordedUpload> Uploads;
};

// What a surface owns, without a window: renders one frame from a paint callback.
class TGuiTestSurface {
 public:
  explicit TGuiTestSurface(LongInt w, LongInt h, Single scale = 1.0f)
      : Renderer(NewOwned<TRecordingSoftRenderer>(w, h)),
        List(NewOwned<TZDDrawList>()),
        Fonts(NewOwned<TZDFontCache>()),
        Canvas(NewOwned<TZDCanvas>()),
        Scale(scale) {
    Fonts->SetPixelScale(scale);
    Fonts->Atlas->Bind(Renderer.get());
  }
  ~TGuiTestSurface() { Fonts->Atlas->Bind(nullptr); }

  // Records the paint callback into the list (the canvas bounds are the logical surface size) and
  // draws it, flushing the atlas before and after recording as the surface does.
  void Render(const std::function<void(TZDCanvas&)>& paint, TZDColor clear = 0xFF000000u) {
    Fonts->ReclaimAtlasIfFull();
    Renderer->StatsBegin();
    Fonts->Atlas->Flush();
    List->Clear();
    List->Scale = Scale;
    Canvas->Begin(List.get(), Fonts->Atlas, Renderer.get(),
                  ZDRect(0, 0, Single(Renderer->Width) / Scale, Single(Renderer->Height) / Scale));
    paint(*Canvas);
    Fonts->Atlas->Flush();
    Renderer->BeginFrame(clear);
    Renderer->DrawList(List.get());
    Renderer->EndFrame();
    Renderer->StatsEnd();
  }

  TZDColor PixelAt(LongInt x, LongInt y) const { return Renderer->PixelAt(x, y); }
  LongInt CountPixels(TZDColor c) const {
    LongInt n = 0;
    for (LongInt y = 0; y < Renderer->Height; ++y)
      for (LongInt x = 0; x < Renderer->Width; ++x) n += Renderer->PixelAt(x, y) == c;
    return n;
  }

  TOwned<TRecordingSoftRenderer> Renderer;
  TOwned<TZDDrawList> List;
  TOwned<TZDFontCache> Fonts;
  TOwned<TZDCanvas> Canvas;
  Single Scale;
};

}  // namespace zp
