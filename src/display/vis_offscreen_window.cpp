#include "display/vis_offscreen_window.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"

namespace zp {

TVisOffscreenWindow::TVisOffscreenWindow() = default;

TVisOffscreenWindow::~TVisOffscreenWindow() {
  if (FSurface) FSurface->Free();
}

bool TVisOffscreenWindow::MonitorBounds(LongInt, TZDRect& bounds, UnicodeString& name, LongInt& refreshHz) {
  // One stand-in monitor of full HD: the windowed size is then 1280 × 720.
  bounds = ZDRect(0, 0, 1920, 1080);
  name = u"no monitor: offscreen";
  refreshHz = 0;
  return true;
}

void TVisOffscreenWindow::Place(const TZDRect& bounds, bool fullScreen) {
  const bool first = FSurface == nullptr;
  if (first) {
    FSurface = New<TZDSurface>();
    FSurface->SetRenderer(New<TZDRendererSoft>(1, 1));
  }
  FSurface->Resize(LongInt(bounds.Width()), LongInt(bounds.Height()));
  Log(u"ZeltoVis: offscreen frame " + IntToStr(LongInt(bounds.Width())) + u"x" +
      IntToStr(LongInt(bounds.Height())) + (fullScreen ? u" (full screen)" : u" (windowed)"));
  if (first && OnSurfaceReady) OnSurfaceReady();
}

void TVisOffscreenWindow::RenderNow() {
  if (!FSurface) return;
  FSurface->Render();
  ++Frames;
}

const TZDRendererSoft* TVisOffscreenWindow::Renderer() const {
  return FSurface ? static_cast<const TZDRendererSoft*>(FSurface->Renderer) : nullptr;
}

}  // namespace zp
