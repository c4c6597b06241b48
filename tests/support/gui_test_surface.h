// A surface with the software renderer drawing into memory, for tests of the toolkit's surface,
// input routing and controls: a logical size, one call to render a frame, pixel probes and the
// animation pump. Header-only: the suites that include it link the GUI layers themselves.
#pragma once

#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"

namespace zp {

// The software renderer counting the frames it drew.
class TCountingSoftRenderer : public TZDRendererSoft {
  ZP_CLASS(TCountingSoftRenderer, TZDRendererSoft)
 public:
  using TZDRendererSoft::TZDRendererSoft;
  void BeginFrame(TZDColor clearColor) override {
    ++Frames;
    inherited::BeginFrame(clearColor);
  }
  // A partial frame the renderer cannot draw begins as a whole one (counted there).
  void BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) override {
    if (CanDrawPartialFrames()) ++Frames;
    inherited::BeginPartialFrame(clearColor, deviceRect);
  }
  LongInt Frames = 0;
};

class TGuiSurfaceFixture {
 public:
  explicit TGuiSurfaceFixture(LongInt w = 300, LongInt h = 200, bool withRenderer = true)
      : Surface(NewOwned<TZDSurface>()) {
    Surface->Resize(w, h);
    if (withRenderer) Surface->SetRenderer(New<TCountingSoftRenderer>(1, 1));
  }

  TZDControl* Root() const { return Surface->Root; }
  TCountingSoftRenderer* Renderer() const { return static_cast<TCountingSoftRenderer*>(Surface->Renderer); }
  // One host tick: the animation step, then a frame when one is due.
  void Tick(Double ms) {
    Surface->Update(ms);
    if (Surface->NeedsRender()) Surface->Render();
  }
  TZDColor PixelAt(LongInt x, LongInt y) const { return Renderer()->PixelAt(x, y); }

  // Pointer helpers in surface coordinates.
  void Click(Single x, Single y, TZDShiftState extra = {}) {
    TZDShiftState down = extra;
    down.Include(zssLeft);
    Surface->MouseDown(zmbLeft, x, y, down);
    Surface->MouseUp(zmbLeft, x, y, extra);
  }
  bool Key(Word key, TZDShiftState shift = {}) { return Surface->KeyDown(key, shift); }
  WideChar Char(WideChar ch) {
    Surface->KeyPress(ch);
    return ch;
  }

  TOwned<TZDSurface> Surface;
};

}  // namespace zp
