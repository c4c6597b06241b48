#include "display/vis_host_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "display/vis_offscreen_window.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"
#include "gui/host/host_control.h"

namespace zp {

TVisHostWindow::TVisHostWindow() {
  if (!ZDVideoStart()) return;
  FForm = New<TZDHostForm>(u"ZeltoPlayer Visualizer");
  if (!FForm->Window()) return;
  FHost = NewComponent<TZDHostControl>(FForm);
  FHost->SetParent(FForm);
  FHost->SetAlign(alClient);
  // The program body ticks and renders from its own loop; the host's frame timer stays off.
  FHost->SetAutoRender(false);
  // Its screen fills the window and draws all of it in every picture: straight into the window.
  FHost->DrawToWindow = true;
  FHost->SetHintsEnabled(false);
  FHost->ZoomShortcuts = false;
  FHost->OnSurfaceReady = [this](TObject*) {
    if (OnSurfaceReady) OnSurfaceReady();
  };
  auto keys = [this](TObject*, Word& key, TShiftState) {
    if (OnKeyDown && key != 0) OnKeyDown(key);
  };
  FForm->OnKeyDown = keys;
  FHost->OnKeyDown = keys;
}

TVisHostWindow::~TVisHostWindow() {
  if (FForm) {
    ZDShowCursor(true);
    FForm->Free();  // frees the host it owns
  }
}

bool TVisHostWindow::Ready() const {
  return FForm && FForm->Window() && FHost;
}

LongWord TVisHostWindow::WindowID() const {
  return FForm ? FForm->WindowID() : 0;
}

bool TVisHostWindow::Shown() const {
  return FForm && FForm->Shown();
}

LongInt TVisHostWindow::ClientWidth() const {
  return FHost ? FHost->Width() : 0;
}

LongInt TVisHostWindow::ClientHeight() const {
  return FHost ? FHost->Height() : 0;
}

std::vector<LongWord> TVisHostWindow::ReadPixels(LongInt& width, LongInt& height) {
  width = FHost ? FHost->DeviceWidth() : 0;
  height = FHost ? FHost->DeviceHeight() : 0;
  return FHost ? FHost->ReadPixels() : std::vector<LongWord>{};
}

UnicodeString TVisHostWindow::Kind() {
  return u"SDL2 window (video driver " + UTF8ToString(ZDVideoDriverName()) + u")";
}

LongInt TVisHostWindow::MonitorCount() {
  return ZDMonitorCount();
}

bool TVisHostWindow::MonitorBounds(LongInt index, TZDRect& bounds, UnicodeString& name, LongInt& refreshHz) {
  const LongInt n = ZDMonitorCount();
  if (n <= 0) return false;
  // Out of range (0, too high) means the last monitor, as the option reader does.
  if (index <= 0 || index > n) index = n;
  LongInt x = 0, y = 0, w = 0, h = 0;
  std::string utf8;
  if (!ZDMonitorInfo(index - 1, x, y, w, h, utf8, refreshHz)) return false;
  bounds = ZDRect(Single(x), Single(y), Single(x + w), Single(y + h));
  name = UTF8ToString(utf8);
  return true;
}

void TVisHostWindow::Place(const TZDRect& bounds, bool fullScreen) {
  if (!Ready()) return;
  const LongInt x = LongInt(std::lround(bounds.Left)), y = LongInt(std::lround(bounds.Top));
  const LongInt w = std::max<LongInt>(1, LongInt(std::lround(bounds.Width())));
  const LongInt h = std::max<LongInt>(1, LongInt(std::lround(bounds.Height())));
  ZDSetWindowFullScreenFrame(FForm->Window(), fullScreen);
  FForm->SetBounds(0, 0, w, h);
  FForm->Show();
  FForm->MoveTo(x, y);
  ZDShowCursor(!fullScreen);
  FPlaced = true;
  FCloseSent = false;
  Log(u"ZeltoVis: window " + IntToStr(w) + u"x" + IntToStr(h) + u" at " + IntToStr(x) + u"," + IntToStr(y) +
      (fullScreen ? u" (full screen)" : u" (windowed)"));
  // The host made its renderer when it was put on the form (before the body listened); a renderer that
  // could not be made then is tried again by a frame. The body hears once it can draw.
  if (!FHost->GetSurface()->Renderer) FHost->RenderNow();
  if (FHost->GetSurface()->Renderer && OnSurfaceReady) OnSurfaceReady();
}

void TVisHostWindow::ChooseRenderer(bool soft, bool openGL) {
  // OpenGL is the only hardware renderer here ("dx9" keeps the default); the automatic choice takes the
  // software renderer where OpenGL draws on the CPU, unless OpenGL is asked for.
  ZDSetRendererChoice(soft ? zrcSoftware : openGL ? zrcOpenGL : zrcAuto);
  if (FHost) FHost->SetRendererKind(soft ? zrkSoftware : zrkAuto);
}

TZDSurface* TVisHostWindow::Surface() {
  return FHost && FHost->GetSurface()->Renderer ? FHost->GetSurface() : nullptr;
}

bool TVisHostWindow::CanDraw() {
  return Ready() && FPlaced && FHost->HandleAllocated() && FHost->GetSurface()->Renderer != nullptr;
}

UnicodeString TVisHostWindow::RendererName() {
  return FHost ? FHost->GetRendererName() : UnicodeString(u"(none)");
}

void TVisHostWindow::RenderNow() {
  if (!CanDraw()) return;
  FHost->RenderNow();
  FForm->PresentNow();
}

void TVisHostWindow::PumpEvents() {
  if (!Ready()) return;
  ZDPumpEvents(0);
  // A renderer that could not be made at placing is tried again here.
  if (FPlaced && !FHost->GetSurface()->Renderer) FHost->RenderNow();
  // The form hides itself when the window is closed.
  const bool closed = FPlaced && !FForm->Shown();
  if ((closed || ZDQuitRequested()) && !FCloseSent) {
    FCloseSent = true;
    if (OnCloseRequest) OnCloseRequest();
  }
}

namespace {

// The event type a wake-up pushes into SDL's queue (registered once; no window handles it), and
// whether one is in the queue already: the link and the decoders may wake the loop faster than it runs.
std::atomic<Uint32> gWakeType{0};
std::atomic<bool> gWakePending{false};

}  // namespace

void TVisHostWindow::WaitEvents(Double seconds) {
  if (seconds <= 0) return;
  // Whole milliseconds, rounded up: a wait for a frame that is due ends after its moment, not before.
  const Int64 ms = std::max<Int64>(1, Int64(std::ceil(std::min(seconds, 3600.0) * 1000)));
  if (!Ready()) {
    Sleep(ms);
    return;
  }
  ZDPumpEvents(ms);
  // A wake-up from here on pushes again; one that came before this is seen by the caller's next look.
  gWakePending = false;
}

void TVisHostWindow::Wake() {
  if (gWakePending.exchange(true)) return;
  Uint32 type = gWakeType.load();
  if (type == 0) {
    // Registered the first time on whichever thread wakes first; SDL hands out numbers under a lock.
    const Uint32 mine = SDL_RegisterEvents(1);
    if (mine == Uint32(-1)) {
      gWakePending = false;
      return;
    }
    if (gWakeType.compare_exchange_strong(type, mine)) type = mine;
  }
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

std::unique_ptr<IVisWindow> MakeVisWindow() {
  const bool asked = EnvSet("SDL_VIDEODRIVER");
  if (!asked && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY"))
    return std::make_unique<TVisOffscreenWindow>();
  auto w = std::make_unique<TVisHostWindow>();
  const std::string driver = ZDVideoDriverName();
  if (!w->Ready() || (!asked && (driver == "offscreen" || driver == "dummy")))
    return std::make_unique<TVisOffscreenWindow>();
  return w;
}

}  // namespace zp
