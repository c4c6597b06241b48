#include "gui/host/native_control.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"

namespace zp {

// ---- native controls ----

void TZDNativeControl::BeginDetach() {
  SetState(csDestroying, true);
  if (TZDHostForm* f = Form(); f && f != this) f->ForgetControl(this);
  if (HandleAllocated()) NotifyHandleDestroying();
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(FChildren)) c->SetParent(nullptr);
  SetParent(nullptr);
  inherited::BeginDetach();
}

void TZDNativeControl::SetParent(TZDNativeControl* parent) {
  if (parent == FParent || parent == this) return;
  // The window it leaves and the one it joins show other pixels where it was or is now.
  if (TZDHostForm* f = Form(); f && f != this) f->RequestWholePresent();
  const bool had = HandleAllocated();
  if (had) NotifyHandleDestroying();
  if (FParent) std::erase(FParent->FChildren, this);
  if (TZDHostForm* f = Form(); f && f != this) f->ForgetControl(this);
  FParent = parent;
  if (parent) parent->FChildren.push_back(this);
  if (HandleAllocated()) NotifyHandleCreated();
  if (TZDHostForm* f = Form(); f && f != this) f->RequestWholePresent();
  if (parent && FAlign == alClient) SetBounds(0, 0, parent->FWidth, parent->FHeight);
}

void TZDNativeControl::SetAlign(TAlign value) {
  FAlign = value;
  if (value == alClient && FParent) SetBounds(0, 0, FParent->FWidth, FParent->FHeight);
}

void TZDNativeControl::AlignChildren() {
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(FChildren))
    if (c->FAlign == alClient) c->SetBounds(0, 0, FWidth, FHeight);
}

void TZDNativeControl::NotifyHandleCreated() {
  CreateWnd();
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(FChildren)) c->NotifyHandleCreated();
}

void TZDNativeControl::NotifyHandleDestroying() {
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(FChildren)) c->NotifyHandleDestroying();
  DestroyWnd();
}

TZDHostForm* TZDNativeControl::Form() {
  TZDNativeControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TZDHostForm*>(c);
}

bool TZDNativeControl::HandleAllocated() {
  TZDHostForm* f = Form();
  return f && f != this && f->HandleAllocated();
}

void TZDNativeControl::SetBounds(LongInt left, LongInt top, LongInt width, LongInt height) {
  width = std::max<LongInt>(width, 0);
  height = std::max<LongInt>(height, 0);
  const bool sized = width != FWidth || height != FHeight;
  const bool moved = left != FLeft || top != FTop;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (sized) Resize();
  if (TZDHostForm* f = Form()) {
    if (sized || moved)
      f->RequestWholePresent();
    else
      f->RequestPresent();
  }
}

void TZDNativeControl::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  if (TZDHostForm* f = Form()) f->RequestWholePresent();
}

bool TZDNativeControl::IsVisible() {
  return FVisible && FParent && FParent->IsVisible();
}

void TZDNativeControl::SetEnabled(bool value) {
  FEnabled = value;
}

bool TZDNativeControl::IsEnabled() const {
  for (const TZDNativeControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

TPoint TZDNativeControl::FormOrigin() const {
  TPoint p;
  for (const TZDNativeControl* c = this; c && c->FParent; c = c->FParent) {
    p.X += c->FLeft;
    p.Y += c->FTop;
  }
  return p;
}

TPoint TZDNativeControl::ClientToScreen(TPoint p) {
  const TPoint o = FormOrigin();
  TPoint s = Form() ? Form()->ScreenOrigin() : TPoint{};
  return {s.X + o.X + p.X, s.Y + o.Y + p.Y};
}

TZDNativeControl* TZDNativeControl::ControlAtPos(LongInt x, LongInt y) {
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) {
    TZDNativeControl* c = *it;
    if (!c->FVisible) continue;
    if (x >= c->FLeft && y >= c->FTop && x < c->FLeft + c->FWidth && y < c->FTop + c->FHeight)
      return c->ControlAtPos(x - c->FLeft, y - c->FTop);
  }
  return this;
}

void TZDNativeControl::SetCursor(TCursor cursor) {
  FCursor = cursor;
  if (!ZDVideoStarted()) return;
  static SDL_Cursor* cache[crSizeNS + 1] = {};
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (cursor) {
    case crIBeam:
      id = SDL_SYSTEM_CURSOR_IBEAM;
      break;
    case crHandPoint:
      id = SDL_SYSTEM_CURSOR_HAND;
      break;
    case crHSplit:
    case crSizeWE:
      id = SDL_SYSTEM_CURSOR_SIZEWE;
      break;
    case crVSplit:
    case crSizeNS:
      id = SDL_SYSTEM_CURSOR_SIZENS;
      break;
    case crSizeAll:
      id = SDL_SYSTEM_CURSOR_SIZEALL;
      break;
    case crHourGlass:
      id = SDL_SYSTEM_CURSOR_WAIT;
      break;
    case crNo:
      id = SDL_SYSTEM_CURSOR_NO;
      break;
    case crSizeNWSE:
      id = SDL_SYSTEM_CURSOR_SIZENWSE;
      break;
    case crSizeNESW:
      id = SDL_SYSTEM_CURSOR_SIZENESW;
      break;
    default:
      break;
  }
  if (!cache[cursor]) cache[cursor] = SDL_CreateSystemCursor(id);
  // Drivers without cursors (offscreen) give none; the control keeps its value all the same.
  if (cache[cursor]) SDL_SetCursor(cache[cursor]);
}

bool TZDNativeControl::Focused() {
  TZDHostForm* f = Form();
  return f && f->ActiveControl() == this;
}

bool TZDNativeControl::CanFocus() {
  return TabStop && IsEnabled() && Form() != nullptr;
}

void TZDNativeControl::SetFocus() {
  if (TZDHostForm* f = Form()) f->SetActiveControl(this);
}

void TZDNativeControl::BringToFront() {
  if (!FParent) return;
  std::erase(FParent->FChildren, this);
  FParent->FChildren.push_back(this);
  if (TZDHostForm* f = Form()) f->RequestWholePresent();
}

void TZDNativeControl::MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TZDNativeControl::MouseUp(TMouseButton button, TShiftState shift, LongInt x, LongInt y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TZDNativeControl::MouseMove(TShiftState shift, LongInt x, LongInt y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TZDNativeControl::MouseLeave() {}
bool TZDNativeControl::DoMouseWheel(TShiftState shift, LongInt wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}
void TZDNativeControl::KeyDown(Word& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TZDNativeControl::KeyUp(Word& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TZDNativeControl::UTF8KeyPress(std::string& utf8Key) {
  if (OnUTF8KeyPress) OnUTF8KeyPress(this, utf8Key);
}
void TZDNativeControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TZDNativeControl::DoExit() {
  if (OnExit) OnExit(this);
}
void TZDNativeControl::Resize() {
  AlignChildren();
  if (OnResize) OnResize(this);
}

void TZDNativeControl::Composite(LongInt drawableWidth, LongInt drawableHeight, double scale) {
  for (TZDNativeControl* c : FChildren)
    if (c->FVisible) c->Composite(drawableWidth, drawableHeight, scale);
}

bool TZDNativeControl::PrepareWindowFrame() {
  bool held = false;
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(FChildren))
    if (c->FVisible && c->PrepareWindowFrame()) held = true;
  return held;
}

void TZDNativeControl::WindowSwapped() {
  for (TZDNativeControl* c : FChildren) c->WindowSwapped();
}

bool TZDNativeControl::GatherWindowDamage(LongInt drawableWidth, LongInt drawableHeight, double scale,
                                          std::vector<TRect>& damage) {
  bool known = true;
  for (TZDNativeControl* c : FChildren)
    if (c->FVisible && !c->GatherWindowDamage(drawableWidth, drawableHeight, scale, damage)) known = false;
  return known;
}

bool TZDNativeControl::HasSoftwareFrame() {
  for (TZDNativeControl* c : FChildren)
    if (c->FVisible && !c->HasSoftwareFrame()) return false;
  return true;
}

void TZDNativeControl::TakeSoftwareDamage(bool whole, std::vector<TRect>& damage) {
  for (TZDNativeControl* c : FChildren)
    if (c->FVisible) c->TakeSoftwareDamage(whole, damage);
}

void TZDNativeControl::CopySoftwareFrame(void* pixels, LongInt pitch, const TRect& area) {
  for (TZDNativeControl* c : FChildren)
    if (c->FVisible) c->CopySoftwareFrame(pixels, pitch, area);
}

TRect ZDRectUnion(const TRect& a, const TRect& b) {
  if (a.Right <= a.Left || a.Bottom <= a.Top) return b;
  if (b.Right <= b.Left || b.Bottom <= b.Top) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

TShiftState ZDShiftFromSDLMod(LongWord mod) {
  TShiftState s;
  if (mod & KMOD_SHIFT) s.Include(ssShift);
  if (mod & KMOD_CTRL) {
    s.Include(ssCtrl);
    s.Include(ssMeta);
  }
  if (mod & KMOD_ALT) s.Include(ssAlt);
  if (mod & KMOD_GUI) s.Include(ssMeta);
  return s;
}

// ---- the form ----

namespace {
// The form that has a mouse button down in it (nullptr when none).
TZDHostForm* gPressedForm = nullptr;
// The shown forms, the one shown last at the end.
std::vector<TZDHostForm*> gShownForms;

// A window that had the keyboard went away: the form shown last of those still shown takes it, as a
// window manager gives it back; without one (a bare X server) the keyboard would go nowhere.
void HandOverKeyboard(TZDHostForm* leaving, bool hadKeyboard) {
  std::erase(gShownForms, leaving);
  if (!hadKeyboard) return;
  for (auto it = gShownForms.rbegin(); it != gShownForms.rend(); ++it)
    if (auto* w = static_cast<SDL_Window*>((*it)->Window())) {
      SDL_RaiseWindow(w);
      SDL_SetWindowInputFocus(w);
      return;
    }
}

// Whether the form's window has the keyboard, or nothing has it.
bool HasKeyboard(void* window) {
  SDL_Window* focus = SDL_GetKeyboardFocus();
  return window && (focus == nullptr || focus == static_cast<SDL_Window*>(window));
}
}  // namespace

void TZDHostForm::Init() {
  inherited::Init();
  SetBounds(0, 0, 640, 480);
  if (!ZDVideoStart()) return;
  FWindow = SDL_CreateWindow(
      U8(FCaption).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!FWindow) {
    Log(u"Window layer: no window: " + UTF8ToString(SDL_GetError()));
    return;
  }
  ZDSharedGLContext(FWindow);
  ZDAddEventSink(this);
}

void TZDHostForm::BeginDetach() {
  ZDRemoveEventSink(this);
  ReleaseMouse();
  SetState(csDestroying, true);
  NotifyHandleDestroying();
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(Children())) c->SetParent(nullptr);
  const bool keyboard = FShown && HasKeyboard(FWindow);
  if (FWindow) SDL_DestroyWindow(static_cast<SDL_Window*>(FWindow));
  FWindow = nullptr;
  FShown = false;
  HandOverKeyboard(this, keyboard);
  inherited::BeginDetach();
}

void TZDHostForm::Show() {
  SetVisible(true);
  if (FWindow) {
    auto* w = static_cast<SDL_Window*>(FWindow);
    if (!FShown) FitIntoWorkArea();
    SDL_SetWindowSize(w, std::max<LongInt>(Width(), 1), std::max<LongInt>(Height(), 1));
    SDL_ShowWindow(w);
    SDL_RaiseWindow(w);
    // A window the user has just been shown takes the keyboard, as a window manager gives it on
    // mapping; without one (a bare X server) nothing else would.
    SDL_SetWindowInputFocus(w);
    std::erase(gShownForms, this);
    gShownForms.push_back(this);
  }
  FShown = true;
  // The keys go to the first control that takes them until the user picks another.
  if (!FActive)
    for (TZDNativeControl* c : Children())
      if (c->Visible() && c->CanFocus()) {
        SetActiveControl(c);
        break;
      }
  // Drawn and presented once the window is up (SDL_WINDOWEVENT_SHOWN, then every expose).
  RequestWholePresent();
}

void TZDHostForm::RedrawAll() {
  std::function<void(TZDNativeControl*)> paint = [&](TZDNativeControl* c) {
    for (TZDNativeControl* k : std::vector<TZDNativeControl*>(c->Children())) {
      k->Paint();
      paint(k);
    }
  };
  paint(this);
  RequestWholePresent();
}

void TZDHostForm::Resize() {
  if (FWindow) {
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(FWindow), &w, &h);
    if (w != Width() || h != Height())
      SDL_SetWindowSize(static_cast<SDL_Window*>(FWindow), std::max<LongInt>(Width(), 1),
                        std::max<LongInt>(Height(), 1));
  }
  inherited::Resize();
}

void TZDHostForm::MoveTo(LongInt screenX, LongInt screenY) {
  FPlaced = true;
  if (FWindow) SDL_SetWindowPosition(static_cast<SDL_Window*>(FWindow), screenX, screenY);
}

void TZDHostForm::FitIntoWorkArea() {
  if (!FWindow) return;
  // SDL's offscreen driver has no screen to fit (its one display is a made-up 1024 × 768): a window
  // there keeps its size and place, unless a work area is given.
  if (WorkAreaOverride.Width() <= 0 && ZDVideoDriverName() == "offscreen") return;
  auto* w = static_cast<SDL_Window*>(FWindow);
  TPoint at;
  SDL_GetWindowPosition(w, &at.X, &at.Y);
  // The monitor the window is on: the one nearest its centre (SDL opened a window never moved on the
  // first monitor).
  const TRect area = WorkAreaAt({at.X + Width() / 2, at.Y + Height() / 2});
  const TRect fit = ZDFitWindowRect({at.X, at.Y, at.X + Width(), at.Y + Height()}, area, !FPlaced);
  if (fit.Width() != Width() || fit.Height() != Height())
    Log(u"Window layer: \"" + UTF8ToString(SDL_GetWindowTitle(w)) + u"\" " + IntToStr(Width()) + u"x" +
        IntToStr(Height()) + u" is larger than the work area " + IntToStr(area.Width()) + u"x" +
        IntToStr(area.Height()) + u"; opened at " + IntToStr(fit.Width()) + u"x" + IntToStr(fit.Height()));
  SetBounds(fit.Left, fit.Top, fit.Width(), fit.Height());
  SDL_SetWindowPosition(w, fit.Left, fit.Top);
  // Shown again later, the window keeps its place (brought inside again).
  FPlaced = true;
}

TRect ZDFitWindowRect(const TRect& window, const TRect& workArea, bool centre) {
  const LongInt aw = std::max<LongInt>(workArea.Width(), 1), ah = std::max<LongInt>(workArea.Height(), 1);
  const LongInt w = std::clamp<LongInt>(window.Width(), 1, aw),
                h = std::clamp<LongInt>(window.Height(), 1, ah);
  LongInt left = workArea.Left + (aw - w) / 2, top = workArea.Top + (ah - h) / 2;
  if (!centre) {
    left = std::clamp<LongInt>(window.Left, workArea.Left, workArea.Left + aw - w);
    top = std::clamp<LongInt>(window.Top, workArea.Top, workArea.Top + ah - h);
  }
  return {left, top, left + w, top + h};
}

void TZDHostForm::Hide() {
  ReleaseMouse();
  const bool keyboard = FShown && HasKeyboard(FWindow);
  if (FWindow) SDL_HideWindow(static_cast<SDL_Window*>(FWindow));
  FShown = false;
  HandOverKeyboard(this, keyboard);
}

void TZDHostForm::ReleaseMouse() {
  if (gPressedForm == this) gPressedForm = nullptr;
  if (!FMouseCaptured) return;
  FMouseCaptured = false;
  SDL_CaptureMouse(SDL_FALSE);
}

LongWord TZDHostForm::WindowID() const {
  return FWindow ? SDL_GetWindowID(static_cast<SDL_Window*>(FWindow)) : 0;
}

TPoint TZDHostForm::ScreenOrigin() const {
  TPoint p;
  if (FWindow) SDL_GetWindowPosition(static_cast<SDL_Window*>(FWindow), &p.X, &p.Y);
  return p;
}

double TZDHostForm::BackingScale() const {
  if (BackingScaleOverride > 0) return BackingScaleOverride;
  if (!FWindow) return 1.0;
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(FWindow), &w, &h);
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(FWindow), &dw, &dh);
  return w > 0 && dw > 0 ? double(dw) / double(w) : 1.0;
}

TRect TZDHostForm::WorkAreaAt(TPoint p) const {
  if (WorkAreaOverride.Width() > 0) return WorkAreaOverride;
  TRect r{0, 0, 1920, 1080};
  if (!ZDVideoStarted()) return r;
  const int n = SDL_GetNumVideoDisplays();
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < n; ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    const long dx = p.X < b.x ? b.x - p.X : p.X >= b.x + b.w ? p.X - (b.x + b.w - 1) : 0;
    const long dy = p.Y < b.y ? b.y - p.Y : p.Y >= b.y + b.h ? p.Y - (b.y + b.h - 1) : 0;
    const long d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  SDL_Rect u;
  if (n > 0 && SDL_GetDisplayUsableBounds(best, &u) == 0) r = {u.x, u.y, u.x + u.w, u.y + u.h};
  return r;
}

void TZDHostForm::Track(TZDNativeControl* c) {
  if (c && c != this) c->FreeNotification(this);
}

void TZDHostForm::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FActive) FActive = nullptr;
  if (component == FCapture) FCapture = nullptr;
  if (component == FHover) FHover = nullptr;
}

void TZDHostForm::ForgetControl(TZDNativeControl* c) {
  if (FActive == c) FActive = nullptr;
  if (FCapture == c) FCapture = nullptr;
  if (FHover == c) FHover = nullptr;
}

void TZDHostForm::SetActiveControl(TZDNativeControl* c) {
  if (c == FActive) return;
  TZDNativeControl* old = FActive;
  FActive = c;
  Track(c);
  if (old) old->DoExit();
  if (c && FActive == c) c->DoEnter();
}

void TZDHostForm::PresentNow() {
  FPresentPending = false;
  if (!FWindow || !FShown) return;
  if (PresentSoftware()) return;
  if (!ZDMakeCurrent(FWindow)) return;
  // OpenGL learns a window's new size only at a swap. The window's first picture would be laid into a
  // buffer of the size the window was made with, shifted by the difference, its controls shown where
  // they are not (and clicked where they are): a cleared buffer is swapped first, before any frame is
  // drawn for this present, so the first picture shown is in place.
  if (FPresentedW == 0 && FPresentedH == 0) {
    TZDHostGL& gl = ZDHostGL();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(FWindow), &w, &h);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, w, h);
    if (gl.ScissorLoaded) gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(FWindow));
  }
  if (FSoftwarePresented) {
    // The back buffer holds nothing of what the window shows now.
    FSoftwarePresented = false;
    FWholePresent = true;
  }
  bool held = false;
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(Children()))
    if (c->Visible() && c->PrepareWindowFrame()) held = true;
  // A frame drawn again just now for this present asked for another.
  FPresentPending = false;
  if (!ZDMakeCurrent(FWindow)) return;
  TZDHostGL& gl = ZDHostGL();
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(FWindow), &dw, &dh);
  const double scale = BackingScale();
  // Only the rectangles the hosts' frames changed are cleared and copied again when the back buffer
  // still shows the last present: the window keeps its pixels across a swap, it has the same size,
  // no control was placed, shown or hidden since, and no frame fills it straight.
  std::vector<TRect> damage;
  const bool part = !held && !FWholePresent && dw == FPresentedW && dh == FPresentedH && gl.ScissorLoaded &&
                    ZDWindowKeepsBackBuffer() && GatherWindowDamage(dw, dh, scale, damage);
  FWholePresent = false;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(0, 0, dw, dh);
  gl.ClearColor(0, 0, 0, 1);
  if (part) {
    PresentDamage(damage, dw, dh, scale);
  } else {
    if (gl.ScissorLoaded) gl.Disable(GL_SCISSOR_TEST);
    if (!held) gl.Clear(GL_COLOR_BUFFER_BIT);
    for (TZDNativeControl* c : Children())
      if (c->Visible()) c->Composite(dw, dh, scale);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(FWindow));
  for (TZDNativeControl* c : Children()) c->WindowSwapped();
  ++FPresents;
  // OpenGL learns a window's new size only at a swap, so the first swap after the window was
  // shown or resized puts up a buffer of the old size (on a bare X server: a black window until
  // something exposes it). A window of a new size is presented once more in the next pass.
  if (dw != FPresentedW || dh != FPresentedH) {
    FPresentedW = dw;
    FPresentedH = dh;
    RequestWholePresent();
  }
}

bool TZDHostForm::SoftwarePresentsItself() {
  // A window on the X server takes pixels straight from the program; an OpenGL swap on a CPU
  // rasteriser would copy and scale the whole window through it, on every present.
  if (!ZDSoftwarePresentAvailable() || BackingScale() != 1.0 || !HasSoftwareFrame()) return false;
  for (TZDNativeControl* c : Children())
    if (c->Visible()) return true;
  return false;
}

bool TZDHostForm::PresentSoftware() {
  if (!SoftwarePresentsItself()) return false;
  auto* window = static_cast<SDL_Window*>(FWindow);
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target || target->format->BytesPerPixel != 4 ||
      (target->format->format != SDL_PIXELFORMAT_RGB888 &&
       target->format->format != SDL_PIXELFORMAT_ARGB8888))
    return false;
  // The window's pixels hold the last software present unless a swap, a new size or a change of
  // controls came between.
  const bool whole =
      !FSoftwarePresented || FWholePresent || target->w != FPresentedW || target->h != FPresentedH;
  std::vector<TRect> damage;
  TakeSoftwareDamage(whole, damage);
  std::erase_if(damage, [target](TRect& r) {
    r = {std::max<LongInt>(r.Left, 0), std::max<LongInt>(r.Top, 0), std::min<LongInt>(r.Right, target->w),
         std::min<LongInt>(r.Bottom, target->h)};
    return r.Right <= r.Left || r.Bottom <= r.Top;
  });
  if (whole) damage = {TRect{0, 0, target->w, target->h}};
  if (damage.size() > 8) {
    TRect u;
    for (const TRect& r : damage) u = ZDRectUnion(u, r);
    damage = {u};
  }
  FSoftwarePresented = true;
  FWholePresent = false;
  FPresentedW = target->w;
  FPresentedH = target->h;
  // The window shows every frame as it is now.
  for (TZDNativeControl* c : Children()) c->WindowSwapped();
  if (damage.empty()) return true;
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  // Where no control lies the window is black, as a composited present clears it.
  if (whole) std::memset(target->pixels, 0, size_t(target->pitch) * size_t(target->h));
  std::vector<SDL_Rect> rects;
  for (const TRect& r : damage) {
    CopySoftwareFrame(target->pixels, target->pitch, r);
    rects.push_back({int(r.Left), int(r.Top), int(r.Width()), int(r.Height())});
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
  ++FPresents;
  if (!whole) ++FPartialPresents;
  return true;
}

void TZDHostForm::PresentDamage(std::vector<TRect> damage, int dw, int dh, double scale) {
  // On the window, and a few rectangles at most (each one composites every control again).
  std::erase_if(damage, [dw, dh](TRect& r) {
    r = {std::max<LongInt>(r.Left, 0), std::max<LongInt>(r.Top, 0), std::min<LongInt>(r.Right, dw),
         std::min<LongInt>(r.Bottom, dh)};
    return r.Right <= r.Left || r.Bottom <= r.Top;
  });
  if (damage.size() > 4) {
    TRect u;
    for (const TRect& r : damage) u = ZDRectUnion(u, r);
    damage = {u};
  }
  // Within each rectangle the window is cleared and every control's frame copied in z-order, as a
  // whole present does there; the scissor counts rows from the bottom.
  TZDHostGL& gl = ZDHostGL();
  for (const TRect& r : damage) {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(int(r.Left), dh - int(r.Bottom), int(r.Width()), int(r.Height()));
    gl.Clear(GL_COLOR_BUFFER_BIT);
    for (TZDNativeControl* c : Children())
      if (c->Visible()) c->Composite(dw, dh, scale);
  }
  gl.Disable(GL_SCISSOR_TEST);
  ++FPartialPresents;
}

void TZDHostForm::AfterPass() {
  if (FPresentPending) PresentNow();
}

TShiftState TZDHostForm::KeyShift() const {
  TShiftState s = ZDShiftFromSDLMod(ZDEventModState());
  s.Bits = Byte(s.Bits | FButtons.Bits);
  return s;
}

namespace {

TMouseButton ButtonOf(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_RIGHT:
      return mbRight;
    case SDL_BUTTON_MIDDLE:
      return mbMiddle;
    case SDL_BUTTON_X1:
      return mbExtra1;
    case SDL_BUTTON_X2:
      return mbExtra2;
    default:
      return mbLeft;
  }
}

TShiftStateMember HeldOf(TMouseButton b) {
  return b == mbRight ? ssRight : b == mbMiddle ? ssMiddle : ssLeft;
}

}  // namespace

bool TZDHostForm::PressedHere(LongWord windowID, TPoint& at) {
  // Another form holds a press: the event is its own, whichever window SDL names.
  if (gPressedForm && gPressedForm != this) return false;
  if (windowID == WindowID()) return true;
  if (gPressedForm != this) return false;
  // Reported for no window or another one: the pointer's place in this window's coordinates.
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  const TPoint o = ScreenOrigin();
  at = {x - o.X, y - o.Y};
  return true;
}

bool TZDHostForm::HandleEvent(const void* ev) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  const LongWord id = WindowID();
  auto local = [](TZDNativeControl* c, LongInt x, LongInt y) {
    const TPoint o = c->FormOrigin();
    return TPoint{x - o.X, y - o.Y};
  };
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      if (e.window.windowID != id) return false;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
        SetBounds(Left(), Top(), e.window.data1, e.window.data2);
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
        // Shown (mapped at last) or exposed: what the window showed is gone, so draw and present.
        RedrawAll();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        // The keyboard a press asked for arrived: the mouse can be captured now.
        if (gPressedForm == this && !FMouseCaptured) FMouseCaptured = SDL_CaptureMouse(SDL_TRUE) == 0;
      } else if (e.window.event == SDL_WINDOWEVENT_LEAVE && FHover) {
        TZDNativeControl* h = FHover;
        FHover = nullptr;
        h->MouseLeave();
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        Hide();
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.windowID != id) return false;
      FMouseX = e.button.x;
      FMouseY = e.button.y;
      const TMouseButton b = ButtonOf(e.button.button);
      FButtons.Include(HeldOf(b));
      TZDNativeControl* t = FCapture ? FCapture : ControlAtPos(e.button.x, e.button.y);
      FCapture = t;
      Track(t);
      // While a button is down the mouse belongs to this window, so the release reaches the control
      // that was pressed however far the pointer went. SDL captures only for the window that has the
      // keyboard: a click gives it the keyboard first, as a window manager would, and waits briefly
      // for the window system to confirm it. Should that come later, the capture follows with the
      // focus, and until then the motion and the release SDL reports for no window or another one
      // come here all the same (gPressedForm).
      gPressedForm = this;
      if (FWindow && !FMouseCaptured) {
        auto* w = static_cast<SDL_Window*>(FWindow);
        if (SDL_GetKeyboardFocus() != w) {
          SDL_SetWindowInputFocus(w);
          const Int64 asked = GetTicker();
          while (SDL_GetKeyboardFocus() != w && GetTicker() - asked < 100) {
            SDL_PumpEvents();
            if (SDL_GetKeyboardFocus() != w) SDL_Delay(1);
          }
        }
        FMouseCaptured = SDL_GetKeyboardFocus() == w && SDL_CaptureMouse(SDL_TRUE) == 0;
      }
      TShiftState s = KeyShift();
      if (e.button.clicks == 2) s.Include(ssDouble);
      const TPoint p = local(t, e.button.x, e.button.y);
      t->MouseDown(b, s, p.X, p.Y);
      return true;
    }
    case SDL_MOUSEBUTTONUP: {
      TPoint at{e.button.x, e.button.y};
      if (!PressedHere(e.button.windowID, at)) return false;
      FMouseX = at.X;
      FMouseY = at.Y;
      const TMouseButton b = ButtonOf(e.button.button);
      FButtons.Exclude(HeldOf(b));
      TZDNativeControl* t = FCapture ? FCapture : ControlAtPos(at.X, at.Y);
      if (FButtons.IsEmpty()) {
        FCapture = nullptr;
        ReleaseMouse();
      }
      // The release's shift state holds the buttons still down.
      TShiftState s = KeyShift();
      if (e.button.clicks == 2) s.Include(ssDouble);
      const TPoint p = local(t, at.X, at.Y);
      t->MouseUp(b, s, p.X, p.Y);
      return true;
    }
    case SDL_MOUSEMOTION: {
      TPoint at{e.motion.x, e.motion.y};
      if (!PressedHere(e.motion.windowID, at)) return false;
      FMouseX = at.X;
      FMouseY = at.Y;
      TZDNativeControl* t = FCapture ? FCapture : ControlAtPos(at.X, at.Y);
      if (t != FHover) {
        TZDNativeControl* old = FHover;
        FHover = t;
        Track(t);
        if (old) old->MouseLeave();
      }
      const TPoint p = local(t, at.X, at.Y);
      t->MouseMove(KeyShift(), p.X, p.Y);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.windowID != id) return false;
      TZDNativeControl* t = ControlAtPos(FMouseX, FMouseY);
      const TPoint p = local(t, FMouseX, FMouseY);
      // One notch is 120, away from the user positive.
      const LongInt dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (dy != 0) t->DoMouseWheel(KeyShift(), dy * 120, p);
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.windowID != id) return false;
      TZDNativeControl* t = FActive ? FActive : this;
      Word key = ZDVirtualKeyFromSDL(e.key.keysym.sym);
      if (key == 0) return true;
      TShiftState s = ZDShiftFromSDLMod(e.key.keysym.mod);
      s.Bits = Byte(s.Bits | FButtons.Bits);
      if (e.type == SDL_KEYDOWN)
        t->KeyDown(key, s);
      else
        t->KeyUp(key, s);
      return true;
    }
    case SDL_TEXTINPUT: {
      if (e.text.windowID != id) return false;
      TZDNativeControl* t = FActive ? FActive : this;
      std::string text = e.text.text;
      t->UTF8KeyPress(text);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zp
