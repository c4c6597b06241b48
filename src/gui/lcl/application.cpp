/*
 * Runs the GUI thread's loop: each pass runs queued calls, pumps window events and timers, then
 * runs the calls those left behind. Calls from other threads go into a locked list and push an SDL
 * event that ends the pump's wait. Exceptions from queued calls, form timers and the pump go to
 * HandleException, which feeds the hooks and OnException. The form list and the hooks have no lock
 * and belong to the GUI thread.
 */
#include "gui/lcl/application.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/threads/gui_queue.h"
#include "gui/lcl/forms.h"

namespace zp::lcl {

namespace {
// The wake event that a call queued from another thread pushes (an async call here, or a call handed
// to the GUI queue with Synchronize or Queue), so a loop waiting in SDL runs it at once.
std::atomic<Uint32> gWakeEvent{0};
// The longest sleep of the main loop when no timer is due sooner.
constexpr Int64 kMaxLoopWait = 250;

// The GUI thread needs no wake, since HandleMessage checks the pending counts before it waits.
// Type 0 means no pass has registered the event yet, and Uint32(-1) is SDL's answer when no user
// events are left; a call queued then runs once the current wait ends.
void PushWake() {
  const Uint32 type = gWakeEvent.load();
  if (IsGUIThread() || !ZDVideoStarted() || type == 0 || type == Uint32(-1)) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}
}  // namespace

TApplication& Application() {
  static TApplication app;
  return app;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

void TApplication::AddForm(TForm* f) {
  FForms.push_back(f);
}

void TApplication::RemoveForm(TForm* f) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), f), FForms.end());
  if (FMainForm == f) FMainForm = nullptr;
}

void TApplication::QueueAsyncCall(std::function<void()> proc) {
  {
    std::lock_guard g(FAsyncLock);
    FAsync.push_back(std::move(proc));
  }
  PushWake();
}

Int64 TApplication::PendingAsyncCalls() {
  std::lock_guard g(FAsyncLock);
  return Int64(FAsync.size());
}

bool TApplication::RunAsyncCalls() {
  // Swapping the list out lets the calls run without the lock, so a call may queue another. That
  // one lands in FAsync for the next RunAsyncCalls, so a call that requeues itself cannot loop
  // here forever.
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard g(FAsyncLock);
    calls.swap(FAsync);
  }
  for (auto& c : calls) {
    try {
      c();
    } catch (const std::exception& e) {
      HandleException(nullptr, e);
    }
  }
  return !calls.empty();
}

bool TApplication::CheckSynchronize(Int64 timeoutMs) {
  return zp::CheckSynchronize(timeoutMs);
}

void TApplication::HandleMessage(Int64 waitMs) {
  if (ZDVideoStarted() && gWakeEvent.load() == 0) {
    gWakeEvent = SDL_RegisterEvents(1);
    SetGUIWakeHook(&PushWake);
  }
  bool busy = RunAsyncCalls();
  busy = zp::CheckSynchronize(0) || busy;
  Int64 wait = waitMs;
  // Calls run above may have queued more from this thread, which pushes no wake event, so the pass
  // must not sleep on them. Otherwise a waitMs of 1000 is cut to 250.
  if (busy || PendingAsyncCalls() > 0 || PendingGUICalls() > 0) wait = 0;
  wait = std::min(wait, kMaxLoopWait);
  try {
    ZDPumpEvents(wait);
  } catch (const std::exception& e) {
    HandleException(nullptr, e);
  }
  RunAsyncCalls();
  zp::CheckSynchronize(0);
}

void TApplication::Run() {
  while (!Terminated()) HandleMessage(kMaxLoopWait);
}

Int64 TApplication::AddExceptionHook(TExceptionEvent hook) {
  FHooks.emplace_back(FNextHookId, std::move(hook));
  return FNextHookId++;
}

Int64 TApplication::AddExceptionHookFirst(TExceptionEvent hook) {
  FHooks.emplace(FHooks.begin(), FNextHookId, std::move(hook));
  return FNextHookId++;
}

void TApplication::RemoveExceptionHook(Int64 id) {
  std::erase_if(FHooks, [id](const auto& h) { return h.first == id; });
}

void TApplication::HandleException(TObject* sender, const std::exception& e) {
  // Copied because a hook may add or remove hooks while they run; one removed meanwhile is still
  // called this time.
  const auto hooks = FHooks;
  for (const auto& h : hooks) h.second(sender, e);
  if (OnException) {
    OnException(sender, e);
  } else if (hooks.empty()) {
    Log(u"Application: unhandled exception: " + UTF8ToString(e.what()));
  }
}

void TTimer::Init() {
  inherited::Init();
  FTimer.SetInterval(1000);
  FTimer.OnTimer = [this] {
    if (!OnTimer) return;
    try {
      OnTimer(this);
    } catch (const std::exception& e) {
      Application().HandleException(this, e);
    }
  };
}

void TTimer::BeginDetach() {
  FTimer.SetEnabled(false);
  FTimer.OnTimer = nullptr;
  inherited::BeginDetach();
}

std::vector<TMonitor> TScreen::Monitors() {
  if (FUseOverride) return FOverride;
  std::vector<TMonitor> out;
  if (!ZDVideoStarted()) return out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect b{}, u{};
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
    TMonitor m;
    // SDL gives a size, the rectangle wants edges: a display 1920 wide at x 1920 spans 1920 to
    // 3840.
    m.BoundsRect = {b.x, b.y, b.x + b.w, b.y + b.h};
    m.WorkareaRect = {u.x, u.y, u.x + u.w, u.y + u.h};
    m.Primary = i == 0;
    out.push_back(m);
  }
  return out;
}

bool TScreen::PrimaryMonitor(TMonitor& out) {
  for (const TMonitor& m : Monitors())
    if (m.Primary) {
      out = m;
      return true;
    }
  return false;
}

}  // namespace zp::lcl
