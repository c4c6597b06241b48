// The display program's body: reads the options into the process-wide settings, starts the link,
// creates the screen once the window's drawing surface exists, and ticks from the idle loop, drawing a
// picture only when the screen's changed (at most one per refresh of the monitor) and otherwise sleeping
// until the next change is due or the window, the link or a decoder wakes it. Keys toggle full screen (F11)
// and the debug overlay (D); Escape closes a window that is not full screen.
#pragma once

#include <memory>
#include <vector>

#include "display/vis_link.h"
#include "display/vis_settings.h"
#include "display/vis_window.h"

namespace zp {

class TVisScreen;

// Sleeps the value in whole milliseconds (rounded, at least 1); nothing for 0 or less.
void PreciseSleep(Double seconds);

class TVisForm {
 public:
  // Reads the options, logs the start-up line, starts the link and places the window.
  TVisForm(std::vector<UnicodeString> args, IVisWindow* window);
  ~TVisForm();

  void Place();
  void SurfaceReady();
  // One pass of the idle loop: a tick, a picture when one is wanted, then the wait for the next.
  void AppIdle();
  void HostKeyDown(Word key);
  // Frees the screen and the link; the loop ends.
  void FormClosed();
  bool Closed() const { return FClosed; }

  // Where Place put the window (the rectangle handed to the window).
  TZDRect PlacedBounds() const { return FPlaced; }
  bool FullScreen = false;
  LongInt Monitor = 0;
  LongInt MonitorRefresh = 0;
  // How long a pass takes from its tick to its present, smoothed (seconds, at most 0.1).
  Double PresentLead = 0;
  bool Debug = false;
  TVisOptions Options;
  TVisScreen* Screen = nullptr;
  std::unique_ptr<TVisLink> Link;

  // Frame statistics, seconds.
  Double WindowStart = 0, PrevIdleStart = 0, TickSum = 0, RenderSum = 0, LongestTick = 0, LongestRender = 0,
         LongestGap = 0;
  LongInt FrameCount = 0;

 private:
  IVisWindow* FWindow;
  TZDRect FPlaced{};
  bool FClosed = false;
  // The earliest moment of the next picture (one refresh after the last one's pass began).
  Double FNextPicture = 0;
};

// Window width and height when windowed: monitor width − 80, at most 1280, 16:9.
TZDRect WindowedBounds(const TZDRect& monitor);

}  // namespace zp
