/*
 * Renders into a memory surface and lets other threads cut the loop's wait short. Place creates
 * the surface on its first call; before that RenderNow does nothing and Renderer returns null.
 * Wake and WaitEvents meet in one flag under FWakeLock.
 */
#include "display/vis_offscreen_window.h"

#include <algorithm>
#include <chrono>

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
  // Runs on the first placement only, when the surface already has its renderer and its size.
  if (first && OnSurfaceReady) OnSurfaceReady();
}

void TVisOffscreenWindow::RenderNow() {
  if (!FSurface) return;
  FSurface->Render();
  ++Frames;
}

void TVisOffscreenWindow::WaitEvents(Double seconds) {
  std::unique_lock<std::mutex> g(FWakeLock);
  // A wake that came before the wait is kept in the flag, so the wait is skipped. The cap of 3600
  // s keeps an infinite or huge value within the Int64 conversion.
  if (seconds > 0 && !FWoken)
    FWakeCond.wait_for(g, std::chrono::microseconds(Int64(std::min(seconds, 3600.0) * 1e6)),
                       [this] { return FWoken; });
  FWoken = false;
}

void TVisOffscreenWindow::Wake() {
  {
    std::lock_guard<std::mutex> g(FWakeLock);
    FWoken = true;
  }
  FWakeCond.notify_all();
}

const TZDRendererSoft* TVisOffscreenWindow::Renderer() const {
  return FSurface ? static_cast<const TZDRendererSoft*>(FSurface->Renderer) : nullptr;
}

}  // namespace zp
