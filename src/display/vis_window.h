// The window the display draws in, seen from the display's program body: monitors, placement, the
// drawing surface, rendering and the events the body handles. The SDL2 host window implements it
// (vis_host_window.h); without a display the offscreen stand-in (vis_offscreen_window.h) draws into
// memory and says so.
#pragma once

#include <functional>

#include "foundation/base/types.h"
#include "gui/core/colors_geometry.h"

namespace zp {

class TZDSurface;

class IVisWindow {
 public:
  virtual ~IVisWindow() = default;

  // What the window is, for the log ("SDL2 window (video driver x11)", "offscreen stand-in, …").
  virtual UnicodeString Kind() = 0;
  virtual LongInt MonitorCount() = 0;
  // Bounds, name and refresh rate of monitor `index` (1-based); false when no monitor is known.
  virtual bool MonitorBounds(LongInt index, TZDRect& bounds, UnicodeString& name, LongInt& refreshHz) = 0;
  // Full screen: no border, above other windows, the mouse cursor hidden; windowed: a sizeable border.
  virtual void Place(const TZDRect& bounds, bool fullScreen) = 0;
  // "soft" picks the software renderer, "openGL" OpenGL even where its driver draws on the CPU; neither
  // keeps the automatic choice.
  virtual void ChooseRenderer(bool soft, bool openGL) = 0;
  // The toolkit surface once the drawing target exists; nullptr before.
  virtual TZDSurface* Surface() = 0;
  // True once there is something to draw into (the native window, or the stand-in's memory).
  virtual bool CanDraw() = 0;
  virtual UnicodeString RendererName() = 0;
  // Draws the surface and presents the frame.
  virtual void RenderNow() = 0;
  // Delivers waiting events through the handlers below.
  virtual void PumpEvents() = 0;
  // Sleeps up to `seconds` (nothing for 0 or less) until an event of the window system arrives, which
  // it delivers, or Wake is called.
  virtual void WaitEvents(Double seconds) = 0;
  // Ends a WaitEvents in progress, or the next one, at once; callable from any thread.
  virtual void Wake() = 0;

  // Set by the program body.
  std::function<void()> OnSurfaceReady;
  std::function<void(Word key)> OnKeyDown;  // key codes: Escape 27, "D" 68, F11 122
  std::function<void()> OnCloseRequest;
};

}  // namespace zp
