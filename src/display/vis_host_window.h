// The display's real window: one SDL2 form of the host window layer with one host control filling it.
// The host draws the toolkit surface into its framebuffer object with the chosen renderer and the form
// presents it. Full screen is a borderless window over the chosen monitor, above other windows, with the
// mouse cursor hidden. Keys reach the program body from the form or the host, whichever has the focus;
// closing the window or a quit request (SIGINT, SIGTERM) asks the body to close.
#pragma once

#include <memory>
#include <vector>

#include "display/vis_window.h"

namespace zp {

class TZDHostForm;
class TZDHostControl;

class TVisHostWindow : public IVisWindow {
 public:
  // Starts the video system and makes the (hidden) window; Ready() is false when either fails.
  TVisHostWindow();
  ~TVisHostWindow() override;
  bool Ready() const;

  UnicodeString Kind() override;
  LongInt MonitorCount() override;
  bool MonitorBounds(LongInt index, TZDRect& bounds, UnicodeString& name, LongInt& refreshHz) override;
  void Place(const TZDRect& bounds, bool fullScreen) override;
  void ChooseRenderer(bool soft, bool openGL) override;
  TZDSurface* Surface() override;
  bool CanDraw() override;
  UnicodeString RendererName() override;
  void RenderNow() override;
  void PumpEvents() override;
  void WaitEvents(Double seconds) override;
  void Wake() override;

  TZDHostForm* Form() const { return FForm; }
  TZDHostControl* Host() const { return FHost; }
  // For tests (without the window layer's headers): the SDL window's id, whether it is shown, its client
  // size, and the host's last frame as 0xAARRGGBB pixels with its device size.
  LongWord WindowID() const;
  bool Shown() const;
  LongInt ClientWidth() const;
  LongInt ClientHeight() const;
  std::vector<LongWord> ReadPixels(LongInt& width, LongInt& height);

 private:
  TZDHostForm* FForm = nullptr;
  TZDHostControl* FHost = nullptr;
  bool FPlaced = false;
  bool FCloseSent = false;
};

// The program's window: the SDL2 host window when a video driver starts on a display (DISPLAY or
// WAYLAND_DISPLAY set) or on the driver SDL_VIDEODRIVER names; otherwise the offscreen stand-in. Left to
// itself without a display SDL would start its own offscreen driver, which shows nothing either; the
// stand-in says so plainly instead.
std::unique_ptr<IVisWindow> MakeVisWindow();

}  // namespace zp
