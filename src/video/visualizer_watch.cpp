/*
 * Runs the thumbnail loop: a pooled thread finds the display program's processes, captures their
 * window through a library bound at run time and leaves the latest picture for other threads to
 * poll. StartWatch resets the object before the thread starts, and each DoExecute is one cycle of
 * look-up, capture, publishing and rest. Path, state and picture cross between threads under
 * FLock, with a sequence number that tells a reader whether the picture is new to it. The library
 * binding is shared by the whole process and has its own lock.
 */
#include "video/visualizer_watch.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/dynlib.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/thread_pool.h"
#include "video/visualizer_control.h"

namespace zp {

namespace {

using TZwcCapture = int32_t (*)(const int32_t*, int32_t, int32_t, int32_t, uint32_t*, int32_t*, int32_t*);
using TZwcRequest = int32_t (*)();
using TZwcLastError = int32_t (*)(char*, int32_t);

// The binding, made once per process and kept until it ends.
std::mutex ZwcLock;
// Set only after a successful Open and not deleted afterwards, because the function pointers below
// point into the library. Once it is set, LoadZWC makes no further attempt.
TDynamicLibrary* ZwcLibrary = nullptr;
// Atomic, so callers read these without ZwcLock; they are null until the library is bound.
std::atomic<TZwcCapture> ZwcCapture{nullptr};
std::atomic<TZwcRequest> ZwcRequest{nullptr};
std::atomic<TZwcLastError> ZwcError{nullptr};
// The detail CaptureWindow logged last, under ZwcLock. It keeps an unchanged detail from being
// logged again at every capture.
UnicodeString ZwcLastDetail;

// Floating-point exceptions raised inside the capture are kept from the player.
template <class F>
auto WithFPMasked(F&& f) {
  std::fenv_t env;
  // Saves the environment, clears the flags and turns trapping off, so a division by zero inside f
  // sets a flag instead of raising a signal.
  std::feholdexcept(&env);
  struct TRestore {
    std::fenv_t* Env;
    // A destructor, so the caller's environment comes back also when f throws.
    ~TRestore() {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::fesetenv(Env);
    }
  } restore{&env};
  return f();
}

}  // namespace

void LoadZWC() {
  std::lock_guard<std::mutex> g(ZwcLock);
  if (ZwcLibrary != nullptr) return;
  auto* lib = new TDynamicLibrary();
  if (!lib->Open(StringToUTF8(DLLPath() + u"libZeltoWinCap.so"))) {
    delete lib;
    Log(u"Visualizer: libZeltoWinCap.so not found next to the executable; no thumbnail");
    return;
  }
  ZwcLibrary = lib;
  ZwcCapture = reinterpret_cast<TZwcCapture>(lib->Symbol("zwc_capture"));
  ZwcRequest = reinterpret_cast<TZwcRequest>(lib->Symbol("zwc_request_access"));
  ZwcError = reinterpret_cast<TZwcLastError>(lib->Symbol("zwc_last_error"));
}

UnicodeString ZwcLastError() {
  const TZwcLastError f = ZwcError.load();
  if (f == nullptr) return u"";
  char buf[1024] = {0};
  f(buf, sizeof buf);
  // Ends the text inside the buffer whatever the library wrote, so at most 1023 bytes are read.
  buf[sizeof buf - 1] = 0;
  return UTF8ToString(buf);
}

bool VisualizerRequestCapture() {
  // Binds the library itself, so the permission can be asked for before a watcher has been
  // started.
  LoadZWC();
  const TZwcRequest f = ZwcRequest.load();
  if (f == nullptr) {
    Log(u"Visualizer: no libZeltoWinCap; cannot ask for screen capture");
    return false;
  }
  const bool granted = WithFPMasked([&] { return f() == 1; });
  Log(UnicodeString(u"Visualizer: Screen Recording ") + (granted ? u"granted" : u"not granted (asked)"));
  return granted;
}

// Does not bind the library: LoadZWC has to have run before, as StartWatch sees to. On failure
// Width and Height keep their old values, while Pixels may already have been written to.
bool CaptureWindow(const std::vector<LongInt>& pids, TVisualizerFrame& frame, UnicodeString& problem) {
  problem.clear();
  const TZwcCapture f = ZwcCapture.load();
  if (f == nullptr) {
    problem = u"Thumbnail unavailable (libZeltoWinCap.so missing)";
    return false;
  }
  const size_t need = static_cast<size_t>(VisualizerThumbWidth) * VisualizerThumbHeight;
  // The buffer only grows, so a frame used again in each cycle is allocated once, at 192 * 108 =
  // 20736 pixels. The picture itself may be smaller, which is why w and h are reported apart.
  if (frame.Pixels.size() < need) frame.Pixels.resize(need);
  std::vector<int32_t> ids(pids.begin(), pids.end());
  int32_t w = 0, h = 0;
  const int32_t r = f(ids.data(), static_cast<int32_t>(ids.size()), VisualizerThumbWidth,
                      VisualizerThumbHeight, frame.Pixels.data(), &w, &h);
  switch (r) {
    case 1:
      frame.Width = w;
      frame.Height = h;
      return true;
    case -1:
      problem =
          u"Thumbnail needs Screen Recording permission: System Settings > Privacy & Security > Screen "
          u"Recording, "
          u"turn on ZeltoPlayer, then restart ZeltoPlayer";
      return false;
    case -2:
      problem = u"Thumbnail needs macOS 14 or later";
      return false;
    case -3:
    case -4:
      problem = u"Thumbnail: " + ZwcLastError();
      return false;
    // Any other result counts as no window yet. The caller gets one steady text, and the library's
    // detail goes to the log when it changes.
    default: {
      problem = u"Waiting for its window";
      const UnicodeString detail = ZwcLastError();
      std::lock_guard<std::mutex> g(ZwcLock);
      if (detail != ZwcLastDetail) {
        ZwcLastDetail = detail;
        if (!detail.empty()) Log(u"Visualizer thumbnail: " + detail);
      }
      return false;
    }
  }
}

TVisualizerWatch* TVisualizerWatch::StartWatch(TObject* owner, TVisualizerPIDsFunc pids,
                                               TVisualizerCaptureFunc capture, const UnicodeString& path) {
  // Repeated at each start, so a library that was missing at an earlier start gets another chance.
  LoadZWC();
  auto* w = TPM()->NeedThread<TVisualizerWatch>(owner);
  w->FPids = pids ? std::move(pids) : TVisualizerPIDsFunc(&VisualizerPIDs);
  w->FCapture = capture ? std::move(capture) : TVisualizerCaptureFunc(&CaptureWindow);
  // A watcher taken from the pool starts from nothing, whatever it watched before.
  {
    std::lock_guard<std::mutex> g(w->FLock);
    w->FWantedPath = path;
    w->FRunning = false;
    w->FProblem.clear();
    w->FWidth = w->FHeight = 0;
    w->FPixels.clear();
    // Readers have to begin again at 0 as well: a higher lastSequence from an earlier watch would
    // hide the new pictures until the count had passed it.
    w->FSequence = 0;
  }
  // Set without the lock, since the thread that uses these fields runs only after Start below.
  // FLookedUp false makes the first cycle search at once.
  w->FLookedUp = false;
  w->FFound.clear();
  w->FLastFailure.clear();
  w->FStatsFrames = w->FStatsMs = 0;
  w->FCycles = 0;
  w->FStatsStart = GetTicker();
  w->Loop = true;
  w->SetName(u"Visualizer thumbnail");
  w->SetHasWork(true);
  w->Start();
  return w;
}

void TVisualizerWatch::EndWatch(TVisualizerWatch* w) {
  if (w == nullptr) return;
  w->Stop(false);
  // The thread has to be finished before it goes back to the pool, as the next StartWatch resets
  // the fields it works on.
  w->SafeWaitFor(-1);
  if (TPM()) TPM()->NoNeedThread(w);
}

void TVisualizerWatch::Watch(const UnicodeString& path) {
  std::lock_guard<std::mutex> g(FLock);
  if (path == FWantedPath) return;
  FWantedPath = path;
  // What was found running belongs to the old path: until the thread looks the new one up, nothing is
  // known to run (a status read now would otherwise name the old program's state).
  FRunning = false;
  FProblem.clear();
  // A width of 0 is enough to hide the old picture from TakeFrame. FSequence counts on, so the
  // readers' last numbers stay valid.
  FWidth = 0;
  FWake.notify_all();
}

bool TVisualizerWatch::Stop(bool onlyEndLoop) {
  const bool stopped = inherited::Stop(onlyEndLoop);
  // The stop is set before the lock is passed, so a thread about to rest sees it or is woken.
  { std::lock_guard<std::mutex> g(FLock); }
  FWake.notify_all();
  return stopped;
}

bool TVisualizerWatch::Running() {
  std::lock_guard<std::mutex> g(FLock);
  return FRunning;
}

UnicodeString TVisualizerWatch::Problem() {
  std::lock_guard<std::mutex> g(FLock);
  return FProblem;
}

UnicodeString TVisualizerWatch::WantedPath() {
  std::lock_guard<std::mutex> g(FLock);
  return FWantedPath;
}

bool TVisualizerWatch::TakeFrame(Int64& lastSequence, TVisualizerFrame& frame) {
  std::lock_guard<std::mutex> g(FLock);
  // Only the latest picture is kept: a reader at 4 when the watcher is at 7 gets picture 7 and
  // never sees 5 and 6. A false answer changes neither argument.
  if (FSequence <= lastSequence || FWidth == 0) return false;
  frame.Width = FWidth;
  frame.Height = FHeight;
  frame.Pixels = FPixels;
  lastSequence = FSequence;
  return true;
}

void TVisualizerWatch::SetRunning(const UnicodeString& path, bool running) {
  std::lock_guard<std::mutex> g(FLock);
  // A look-up of a path that is no longer the wanted one answers nothing (the next cycle looks again).
  if (path != FWantedPath) return;
  FRunning = running;
  if (!running) {
    FProblem.clear();
    FWidth = 0;
  }
}

void TVisualizerWatch::Publish(bool ok, const TVisualizerFrame& frame, const UnicodeString& problem) {
  std::lock_guard<std::mutex> g(FLock);
  // Logged only on a change, so a lasting problem gives one line and its end gives one
  // "capturing".
  if (problem != FProblem)
    Log(!problem.empty() ? u"Visualizer thumbnail: " + problem
                         : UnicodeString(u"Visualizer thumbnail: capturing"));
  FProblem = problem;
  // A failed capture leaves the last picture and its number in place.
  if (ok) {
    FWidth = frame.Width;
    FHeight = frame.Height;
    // The count is capped by the buffer's size, so reported dimensions larger than the buffer do
    // not make the copy read past its end.
    const size_t n = static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height);
    FPixels.assign(frame.Pixels.begin(),
                   frame.Pixels.begin() + static_cast<std::ptrdiff_t>(std::min(n, frame.Pixels.size())));
    ++FSequence;
  }
}

void TVisualizerWatch::DoExecute() {
  if (StopRequested()) return;
  const Int64 start = GetTicker();
  Int64 interval = IntervalMs;
  try {
    const UnicodeString wanted = WantedPath();
    // Searching the process list is kept rare: at 66 ms a cycle the same path is looked up again
    // about every sixteenth cycle.
    if (!FLookedUp || wanted != FLookedUpPath || start - FLastLookup >= LookupMs) {
      FFound = FPids(wanted);
      FLookedUpPath = wanted;
      FLastLookup = start;
      FLookedUp = true;
      SetRunning(wanted, !FFound.empty());
    }
    if (!FFound.empty()) {
      const Int64 t0 = GetTicker();
      UnicodeString problem;
      const bool ok = WithFPMasked([&] { return FCapture(FFound, FFrame, problem); });
      const Int64 took = GetTicker() - t0;
      Publish(ok, FFrame, problem);
      if (ok) {
        ++FStatsFrames;
        FStatsMs += took;
      }
      // A capture of 20 ms leaves the interval at 66; one of 50 ms stretches it to 100.
      if (2 * took > interval) interval = 2 * took;
    }
    const Int64 elapsed = GetTicker() - FStatsStart;
    if (elapsed >= StatisticsMs) {
      // Also guards the division below. 900 captures that took 4500 ms in 60000 ms are logged as
      // 15.0 frames/s, 5 ms a capture.
      if (FStatsFrames > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Visualizer thumbnail: %.1f frames/s, %d ms a capture",
                      static_cast<double>(FStatsFrames) * 1000.0 / static_cast<double>(elapsed),
                      static_cast<int>(FStatsMs / FStatsFrames));
        Log(UTF8ToString(text));
      }
      FStatsStart = GetTicker();
      FStatsFrames = 0;
      FStatsMs = 0;
    }
    // A cycle that got through forgets the last failure, so the same failure is published anew if
    // it returns.
    FLastFailure.clear();
  } catch (const Exception& e) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const UnicodeString text = u"Thumbnail stopped by " + e.ClassName() + u": " + e.Message();
    // Published once while the same failure repeats.
    if (text != FLastFailure) Publish(false, FFrame, text);
    FLastFailure = text;
    // The processes found before the failure are not trusted again; the next cycle searches
    // afresh.
    FLookedUp = false;
    interval = 1000;
  } catch (const std::exception& e) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const UnicodeString text = u"Thumbnail stopped by std::exception: " + UTF8ToString(e.what());
    if (text != FLastFailure) Publish(false, FFrame, text);
    FLastFailure = text;
    FLookedUp = false;
    interval = 1000;
  }
  ++FCycles;
  // The rest of the interval, asleep until it ends; a newly watched program (looked up at once rather
  // than at the next cycle) or a stop ends it early. A stop that does not wake the thread (the pool's
  // shutdown sets the signal alone) is seen within 100 ms.
  std::unique_lock<std::mutex> g(FLock);
  // Measured from the start of the cycle, so the work is taken off: 20 ms of work in a 66 ms
  // interval leaves 46 ms of sleep. The conditions are tested again after each wake-up, which also
  // covers one without a cause.
  for (Int64 rest = interval - (GetTicker() - start);
       rest > 0 && !StopRequested() && FWantedPath == FLookedUpPath; rest = interval - (GetTicker() - start))
    FWake.wait_for(g, std::chrono::milliseconds(std::min<Int64>(rest, 100)));
}

}  // namespace zp
