// The stand-in for the host window when there is no display to open a window on (MakeVisWindow): the
// screen is drawn by the software renderer into memory at the placed size and nothing is shown. Its kind, its
// monitor's name and its renderer's name say so in the log, so it never passes for a real window.
#pragma once

#include <condition_variable>
#include <mutex>

#include "display/vis_window.h"
#include "foundation/objects/better_object.h"

namespace zp {

class TZDRendererSoft;

class TVisOffscreenWindow : public IVisWindow {
 public:
  TVisOffscreenWindow();
  ~TVisOffscreenWindow() override;

  UnicodeString Kind() override {
    return u"offscreen stand-in, nothing is shown (no display to open a window on)";
  }
  LongInt MonitorCount() override { return 1; }
  bool MonitorBounds(LongInt index, TZDRect& bounds, UnicodeString& name, LongInt& refreshHz) override;
  void Place(const TZDRect& bounds, bool fullScreen) override;
  void ChooseRenderer(bool, bool) override {}
  TZDSurface* Surface() override { return FSurface; }
  bool CanDraw() override { return FSurface != nullptr; }
  UnicodeString RendererName() override { return u"Software (offscreen)"; }
  void RenderNow() override;
  void PumpEvents() override {}
  void WaitEvents(Double seconds) override;
  void Wake() override;

  // The last frame (for tests): 0xAARRGGBB pixels, rows of Width.
  const TZDRendererSoft* Renderer() const;
  LongInt Frames = 0;

 private:
  TZDSurface* FSurface = nullptr;
  std::mutex FWakeLock;
  std::condition_variable FWakeCond;
  bool FWoken = false;
};

}  // namespace zp
