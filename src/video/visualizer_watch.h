// The thumbnail of the display program's window: a thread that finds the running display program's
// processes, has the capture library (libZeltoWinCap.so, loaded at run time from the executable's folder)
// take a 192 x 108 picture of its window about 15 times a second, and publishes the latest picture with a
// sequence number that the main window polls. Captures never take more than about half the thread's time:
// the interval between cycles is 66 ms or twice the last capture time.
//
// The watcher thread and the GUI thread meet here; every field is read and written under the watcher's
// lock, and TakeFrame hands out a copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/threads/managed_thread.h"

namespace zp {

struct TVisualizerFrame {
  LongInt Width = 0;
  LongInt Height = 0;
  std::vector<LongWord> Pixels;  // 0xAARRGGBB, rows from the top
};

inline constexpr LongInt VisualizerThumbWidth = 192;
inline constexpr LongInt VisualizerThumbHeight = 108;

// ---- the capture library ----
// Binds libZeltoWinCap.so once (tried again on the next call while it is missing).
void LoadZWC();
UnicodeString ZwcLastError();
// Asks for the permission to capture other windows (always granted on X11).
bool VisualizerRequestCapture();
// One capture of the best window of the processes into frame; false with the problem in words.
bool CaptureWindow(const std::vector<LongInt>& pids, TVisualizerFrame& frame, UnicodeString& problem);

using TVisualizerPIDsFunc = std::function<std::vector<LongInt>(const UnicodeString& path)>;
using TVisualizerCaptureFunc =
    std::function<bool(const std::vector<LongInt>& pids, TVisualizerFrame& frame, UnicodeString& problem)>;

class TVisualizerWatch : public TManagedThread {
  ZP_CLASS(TVisualizerWatch, TManagedThread)
 public:
  static constexpr Int64 IntervalMs = 66;
  static constexpr Int64 LookupMs = 1000;
  static constexpr Int64 StatisticsMs = 60000;

  // Takes a watcher from the master pool and starts it on path (its first cycle already looks it up);
  // the process look-up and the capture are the display-program control's and the capture library's
  // unless given.
  static TVisualizerWatch* StartWatch(TObject* owner, TVisualizerPIDsFunc pids = {},
                                      TVisualizerCaptureFunc capture = {},
                                      const UnicodeString& path = UnicodeString());
  // Ends the thread and gives it back to the pool.
  static void EndWatch(TVisualizerWatch* watch);

  // Watches another program: nothing counts as running until the thread, woken at once, has looked it up.
  void Watch(const UnicodeString& path);
  bool Running();
  UnicodeString Problem();
  UnicodeString WantedPath();
  // True and a copy of the latest picture when the watcher has published one since lastSequence.
  bool TakeFrame(Int64& lastSequence, TVisualizerFrame& frame);
  // What the look-up of path found; ignored when path is no longer the wanted one.
  void SetRunning(const UnicodeString& path, bool running);
  void Publish(bool ok, const TVisualizerFrame& frame, const UnicodeString& problem);
  // Completed cycles (for tests).
  Int64 Cycles() const { return FCycles.load(); }
  // Also wakes the thread from its rest between cycles.
  bool Stop(bool onlyEndLoop) override;

 protected:
  void DoExecute() override;

 private:
  std::mutex FLock;
  // Woken by a new wanted path and by a stop: the thread rests on it between cycles.
  std::condition_variable FWake;
  UnicodeString FWantedPath;
  bool FRunning = false;
  UnicodeString FProblem;
  LongInt FWidth = 0, FHeight = 0;
  std::vector<LongWord> FPixels;
  Int64 FSequence = 0;

  // The thread's own state.
  TVisualizerPIDsFunc FPids;
  TVisualizerCaptureFunc FCapture;
  TVisualizerFrame FFrame;
  UnicodeString FLookedUpPath;
  bool FLookedUp = false;
  Int64 FLastLookup = 0;
  std::vector<LongInt> FFound;
  Int64 FStatsStart = 0;
  Int64 FStatsFrames = 0;
  Int64 FStatsMs = 0;
  UnicodeString FLastFailure;
  std::atomic<Int64> FCycles{0};
};

}  // namespace zp
