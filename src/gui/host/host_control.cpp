/*
 * Ties a control surface to a native window: owns the surface, gives it a renderer, passes mouse,
 * key and timer events to it and gets its frames onto the window. TimerTick or Paint leads to
 * RenderNow, where MakeCurrent picks the target (the window's back buffer or the host's own
 * framebuffer) and EnsureRenderer makes a missing renderer. PrepareWindowFrame,
 * GatherWindowDamage, Composite and WindowSwapped then serve a present through OpenGL, and the
 * software calls serve a form that presents the pixels itself. FToWindow, FWindowFrame,
 * FPresenterStale and the damage fields link drawing to presenting. OpenGL objects are made and
 * freed with the form's context current.
 */
#include "foundation/base/sysutils.h"
#include "gui/host/host_control.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <cfenv>
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/host/host_design.h"
#include "gui/host/native_slot.h"
#include "gui/render/renderer_soft.h"

namespace zp {

namespace {

// Hosts in the order of their Init; BeginDetach takes each out again. The pointers are not owning.
std::vector<TZDHostControl*> gHosts;

// Masks every floating-point exception for a scope, then clears what was raised and restores the
// previous environment, so driver or geometry arithmetic never traps into the loop.
class TFPMask {
 public:
  TFPMask() { feholdexcept(&FEnv); }
  ~TFPMask() {
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&FEnv);
  }
  // A copy would restore the saved environment a second time, at the end of another scope.
  TFPMask(const TFPMask&) = delete;
  TFPMask& operator=(const TFPMask&) = delete;

 private:
  fenv_t FEnv;
};

// Surface cursors without a native counterpart here fall back to crDefault.
TCursor CursorOf(TZDCursor c) {
  switch (c) {
    case zcIBeam:
      return crIBeam;
    case zcHand:
      return crHandPoint;
    case zcSizeWE:
      return crHSplit;
    case zcSizeNS:
      return crVSplit;
    case zcSizeAll:
      return crSizeAll;
    case zcWait:
      return crHourGlass;
    case zcNo:
      return crNo;
    default:
      return crDefault;
  }
}

// The current context's driver name (GL_RENDERER), read once: every window shares the one context.
UnicodeString DriverRendererName() {
  // The hook is asked each time and its answer is not kept, so it can change between calls.
  if (ZDGLRendererNameHook) return ZDGLRendererNameHook();
  static UnicodeString known;
  // An empty name is not taken as known: a call made before the driver can answer leaves the next
  // one free to ask again.
  if (!known.empty()) return known;
  using TGetString = const GLubyte* (*)(GLenum);
  auto get = reinterpret_cast<TGetString>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* name = get ? get(GL_RENDERER) : nullptr;
  if (name) known = UTF8ToString(reinterpret_cast<const char*>(name));
  return known;
}

// Logs the renderer choice when it differs from the last one logged (every host makes its renderer
// through here, and a window of many hosts would say the same thing each time).
void LogChoice(const UnicodeString& line) {
  static UnicodeString last;
  if (line == last) return;
  last = line;
  Log(line);
}

TZDRenderer* MakeSoftware(LongInt w, LongInt h, TZDRendererKind& actual) {
  actual = zrkSoftware;
  return New<TZDRendererSoft>(w, h);
}

// Chooses and makes a renderer. A host's own zrkSoftware wins over the global choice, the global
// software choice comes next, and zrcAuto turns to software when the driver rasterises on the CPU.
// A driver with an empty name counts as no CPU rasteriser, so OpenGL is still tried. The result is
// null, with actual set to zrkNone, when the OpenGL renderer does not become ready; there is no
// fall back to software here.
TZDRenderer* ZDCreateRenderer(TZDRendererKind kind, LongInt w, LongInt h, TZDRendererKind& actual) {
  if (kind == zrkSoftware) return MakeSoftware(w, h, actual);
  if (ZDRendererChoice == zrcSoftware) {
    LogChoice(u"Renderer: the software renderer, as set");
    return MakeSoftware(w, h, actual);
  }
  // The driver's name is read before any OpenGL renderer is made: where the choice is the software
  // renderer, none is made (and freed again) for nothing.
  const UnicodeString driver = DriverRendererName();
  if (ZDIsCPURasteriser(driver)) {
    if (ZDRendererChoice == zrcAuto) {
      LogChoice(u"Renderer: the OpenGL driver \"" + driver +
                u"\" rasterises on the CPU; using the software renderer");
      return MakeSoftware(w, h, actual);
    }
    LogChoice(u"Renderer: OpenGL on the CPU rasteriser \"" + driver + u"\", as set");
  } else if (!driver.empty()) {
    LogChoice(u"Renderer: OpenGL on \"" + driver + u"\"");
  }
  // Creation does not report failure by itself, so IsReady decides whether the object is handed
  // out or freed at once.
  TZDRendererGL* gl = New<TZDRendererGL>(w, h);
  if (gl->IsReady()) {
    actual = zrkAuto;
    return gl;
  }
  gl->Free();
  actual = zrkNone;
  return nullptr;
}

}  // namespace

TZDRendererChoice ZDRendererChoice = zrcAuto;
UnicodeString (*ZDGLRendererNameHook)() = nullptr;

// Looks for known names anywhere in the string, since drivers add details around them. Only A to Z
// are lowered, which is enough for the ASCII names: "Software Rasterizer" becomes "software
// rasterizer" and matches.
bool ZDIsCPURasteriser(UnicodeStringView glRenderer) {
  UnicodeString lower(glRenderer);
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (const char16_t* name : {u"llvmpipe", u"softpipe", u"swrast", u"software rasterizer"})
    if (lower.find(name) != UnicodeString::npos) return true;
  return false;
}

// The subtraction is unsigned, so a clock that steps back would give a huge span: now 100 and then
// 105 yields 0 instead of a value close to 2^64.
QWord ZDElapsedMilliseconds(QWord now, QWord then) {
  return now < then ? 0 : now - then;
}

// Translates the members listed in the map, with ssMeta becoming zssCommand; other members of s
// are dropped.
TZDShiftState ZDShiftFromLCL(TShiftState s) {
  TZDShiftState r;
  const std::pair<TShiftStateMember, TZDShiftStateMember> map[] = {
      {ssShift, zssShift}, {ssCtrl, zssCtrl},     {ssAlt, zssAlt},       {ssLeft, zssLeft},
      {ssRight, zssRight}, {ssMiddle, zssMiddle}, {ssDouble, zssDouble}, {ssMeta, zssCommand}};
  for (const auto& [from, to] : map)
    if (s.Contains(from)) r.Include(to);
  return r;
}

TZDTextFlags ZDMultiLineStyle(TZDTextFlags style) {
  style.Exclude(ztfSingleLine);
  style.Include(ztfWordWrap);
  return style;
}

// Null for a null control, for a control not yet on a surface, and for a surface whose host is of
// another class.
TZDHostControl* ZDHostOf(TZDControl* control) {
  if (!control || !control->Surface) return nullptr;
  return dynamic_cast<TZDHostControl*>(control->Surface->Host);
}

LongInt ZDHostCount() {
  return LongInt(gHosts.size());
}

// An index out of range, negative ones included, gives null. Indexes shift when a host before them
// goes away.
TZDHostControl* ZDHostByIndex(LongInt index) {
  return index >= 0 && index < ZDHostCount() ? gHosts[size_t(index)] : nullptr;
}

void TZDHostControl::Init() {
  inherited::Init();
  TabStop = true;
  FSurface = New<TZDSurface>();
  FSurface->Host = this;
  // While designing, the cursor comes from the designer (see MouseMove), so the surface must not
  // override it.
  FSurface->OnCursor = [this](TZDSurface*, TZDCursor c) {
    if (!HasState(csDesigning)) SetCursor(CursorOf(c));
  };
  FSurface->OnClipboardGet = [this](TZDSurface*) -> UnicodeString {
    // A clipboard that fails reads as empty text: no exception may pass from here into the
    // surface. A ClipboardGetText handler comes first and works without SDL video.
    try {
      if (ClipboardGetText) return ClipboardGetText();
      if (!ZDVideoStarted()) return {};
      char* text = SDL_GetClipboardText();
      UnicodeString s = text ? UTF8ToString(text) : UnicodeString();
      // SDL allocated the text, so SDL frees it, after the conversion has made its own copy.
      SDL_free(text);
      return s;
    } catch (...) {
      return {};
    }
  };
  FSurface->OnClipboardSet = [this](TZDSurface*, const UnicodeString& s) {
    try {
      if (ClipboardSetText)
        ClipboardSetText(s);
      else if (ZDVideoStarted())
        SDL_SetClipboardText(U8(s).c_str());
    } catch (...) {
    }
  };
  // Nothing is drawn on invalidation itself: TimerTick asks NeedsRender and draws then, which
  // joins many changes into one frame.
  FSurface->OnInvalidate = [](TZDSurface*) {};
  FHintLayer = NewControl<TZDHintLayer>(FSurface->Root);
  FHintLayer->OnHintPopup = [this](TZDHintLayer* sender, const UnicodeString& text, Single x, Single y) {
    return HintPopup(sender, text, x, y);
  };
  FHintLayer->OnHintPopupClose = [this](TObject*) { HintPopupClose(FHintLayer); };
  gHosts.push_back(this);
  FTheme = New<TZDThemeSettings>();
  FTheme->OnChange = [this](TZDThemeSettings*) { ThemeSettingsChanged(); };
  FTimer.SetInterval(FFrameInterval);
  FTimer.OnTimer = [this] { TimerTick(); };
  FLastTick = GetTicker();
  SetBounds(0, 0, 400, 300);
  UpdateTimerState();
}

void TZDHostControl::BeginDetach() {
  // Out of the list first, so that ZDHostByIndex and ZDSetRendererChoice no longer reach a host
  // that is being taken down.
  std::erase(gHosts, this);
  SetState(csDestroying, true);
  // The state is set before the timer stops: UpdateTimerState refuses to start it again while
  // csDestroying is set. Clearing the handler drops the callback that holds this host.
  FTimer.SetEnabled(false);
  FTimer.OnTimer = nullptr;
  inherited::BeginDetach();  // drops the window handle (renderer, presenter, framebuffer) first
  FreeAndNil(FHintWindow);
  ZDReleaseDesigner(FDesigner);
  FreeAndNil(FTheme);
  // The layer was made under the surface's root, so only the pointer is dropped here. The surface
  // goes last, because DestroyWnd, the theme and the hint layer all use it.
  FHintLayer = nullptr;
  FreeAndNil(FSurface);
}

// Applies what was set during loading: ThemeSettingsChanged does nothing while csLoading is set,
// and SetHintsEnabled without a layer only keeps the flag. The timer can start from here on.
void TZDHostControl::Loaded() {
  inherited::Loaded();
  if (FSurface) {
    FTheme->ApplyTo(FSurface->Theme);
    FSurface->Root->Surface_ThemeChanged();
  }
  if (FHintLayer) FHintLayer->SetVisible(FHintsEnabled);
  UpdateTimerState();
}

UnicodeString TZDHostControl::GetRendererName() const {
  if (!FSurface || !FSurface->Renderer) return u"(none)";
  return FSurface->Renderer->GetProviderName();
}

// The one place that starts or stops the frame timer; call it after changing anything the
// condition reads. Designing, loading and dying hosts get no ticks.
void TZDHostControl::UpdateTimerState() {
  FTimer.SetInterval(std::max<LongInt>(FFrameInterval, 1));
  FTimer.SetEnabled(FAutoRender && !HasState(csDesigning) && !HasState(csLoading) && !HasState(csDestroying));
}

void TZDHostControl::SetAutoRender(bool value) {
  FAutoRender = value;
  UpdateTimerState();
}

// Takes at least 1 ms, so 0 or a negative value becomes 1. Direct children that are hosts get the
// same interval and pass it on to theirs; the child list is copied before the walk.
void TZDHostControl::SetFrameInterval(LongInt value) {
  FFrameInterval = std::max<LongInt>(value, 1);
  UpdateTimerState();
  for (TZDNativeControl* c : std::vector<TZDNativeControl*>(Children()))
    if (auto* h = dynamic_cast<TZDHostControl*>(c)) h->SetFrameInterval(FFrameInterval);
}

void TZDHostControl::SetHintsEnabled(bool value) {
  FHintsEnabled = value;
  if (!FHintLayer) return;
  FHintLayer->SetVisible(value);
  if (value)
    FHintLayer->StartAnimation();
  else
    FHintLayer->Hide();
}

void TZDHostControl::SetRendererKind(TZDRendererKind value) {
  if (value == FRendererKind) return;
  FRendererKind = value;
  RemakeRenderer();
}

// Swaps the renderer of a live host. A host that has none yet needs nothing here: its next
// RenderNow makes one of the new kind through EnsureRenderer.
void TZDHostControl::RemakeRenderer() {
  if (HasState(csDesigning) || !FSurface || !HandleAllocated() || !FSurface->Renderer) return;
  // The context is asked for before anything is freed, because an OpenGL renderer deletes its GPU
  // names as it goes.
  MakeCurrent();
  FreePresenter();
  FSurface->SetRenderer(nullptr);
  EnsureRenderer();
}

void ZDSetRendererChoice(TZDRendererChoice choice) {
  if (choice == ZDRendererChoice) return;
  ZDRendererChoice = choice;
  // Works on a copy, since EnsureRenderer runs event handlers, and a host made in one of them
  // would grow gHosts during the loop. Hosts with a fixed kind keep their renderer.
  for (TZDHostControl* h : std::vector<TZDHostControl*>(gHosts))
    if (h->GetRendererKind() == zrkAuto) h->RemakeRenderer();
}

// Unknown names give zrcAuto with known false, so a caller can tell "auto" from a misspelling:
// "opengll" returns the same value as "auto" but leaves known false.
TZDRendererChoice ZDRendererChoiceFromName(UnicodeStringView name, bool& known) {
  known = true;
  if (SameText(name, u"software")) return zrcSoftware;
  if (SameText(name, u"opengl")) return zrcOpenGL;
  known = SameText(name, u"auto");
  return zrcAuto;
}

const char16_t* ZDRendererChoiceName(TZDRendererChoice choice) {
  return choice == zrcSoftware ? u"software" : choice == zrcOpenGL ? u"opengl" : u"auto";
}

// The theme goes into the surface before the controls are told, and the layout runs after that,
// because new theme values can change sizes.
void TZDHostControl::ThemeSettingsChanged() {
  if (HasState(csLoading) || !FSurface) return;
  FTheme->ApplyTo(FSurface->Theme);
  FSurface->Root->Surface_ThemeChanged();
  FSurface->Root->LayoutChildren();
  FSurface->Invalidate();
}

void TZDHostControl::SyncEnabled() {
  if (FSurface) FSurface->SetEnabled(IsEnabled());
}

// One step of the frame timer: measures the time since the last tick, lets the surface advance by
// it and draws if the surface asks for a frame. Update runs for hidden windows too, so only the
// drawing waits.
void TZDHostControl::TimerTick() {
  const Int64 now = GetTicker();
  const QWord elapsed = ZDElapsedMilliseconds(QWord(now), QWord(FLastTick));
  // Stored before the early return, so that time spent designing does not arrive later as one
  // large step.
  FLastTick = now;
  if (!FSurface || HasState(csDesigning)) return;
  SyncEnabled();
  FSurface->Update(Double(elapsed));
  if (!FSurface->NeedsRender()) return;
  // Nothing of a hidden or minimised window is seen: its frames wait (still asked for) until it shows.
  if (TZDHostForm* f = Form(); f && f->Window() &&
                               (SDL_GetWindowFlags(static_cast<SDL_Window*>(f->Window())) &
                                (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0)
    return;
  if (HandleAllocated() && IsVisible()) RenderNow();
}

// Tells whether the host may draw straight into the back buffer, which saves the copy from its
// framebuffer. It must cover the drawable exactly: at origin 0,0 a device size of 1600x1200 fits a
// 1600x1200 drawable, while 1599x1200 goes through the framebuffer.
bool TZDHostControl::FillsWindow() {
  TZDHostForm* f = Form();
  if (!DrawToWindow || !f || !f->Window() || !FSurface || HasState(csDesigning)) return false;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(f->Window()), &dw, &dh);
  const TPoint o = FormOrigin();
  return o.X == 0 && o.Y == 0 && DeviceWidth() == dw && DeviceHeight() == dh;
}

// Makes the form's context current and binds the target of the next drawing, noting the choice in
// FToWindow. The choice is made anew on each call, as a resize or move can change it. After false,
// nothing may be drawn.
bool TZDHostControl::MakeCurrent() {
  TZDHostForm* f = Form();
  if (!f || !ZDMakeCurrent(f->Window())) return false;
  FToWindow = FillsWindow();
  if (FToWindow) {
    ZDHostGL().BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }
  // A framebuffer needs at least one pixel each way, so a host with a zero side gets 1.
  if (!FFramebuffer.Ensure(std::max<LongInt>(DeviceWidth(), 1), std::max<LongInt>(DeviceHeight(), 1)))
    return false;
  FFramebuffer.Bind();
  return true;
}

// Makes the renderer if there is none; a renderer that exists is kept. A designing host gets a
// software renderer, which needs neither a window nor a context.
void TZDHostControl::EnsureRenderer() {
  if (!FSurface) return;
  if (HasState(csDesigning)) {
    if (!FSurface->Renderer) {
      UpdatePixelScale();
      FSurface->SetRenderer(New<TZDRendererSoft>(FSurface->DeviceWidth(), FSurface->DeviceHeight()));
    }
    return;
  }
  if (!HandleAllocated() || FSurface->Renderer || FRendererKind == zrkNone) return;
  // A renderer that could not be made is tried again at most once a second, so a frame timer on a
  // machine without usable OpenGL does not log a failure on every tick; the event still fires.
  if (FRendererFailedAt >= 0 && GetTicker() - FRendererFailedAt < 1000) {
    if (OnRendererFailed) OnRendererFailed(this);
    return;
  }
  if (!MakeCurrent()) return;
  // The size must be fresh before the renderer is made from DeviceWidth and DeviceHeight.
  UpdatePixelScale();
  TZDRendererKind actual = zrkNone;
  TZDRenderer* r = ZDCreateRenderer(FRendererKind, FSurface->DeviceWidth(), FSurface->DeviceHeight(), actual);
  FSurface->SetRenderer(r);
  // Minus one means no failure is pending. After a failure at tick 5000, calls up to 5999 just
  // fire the event, and the one at 6000 tries again.
  FRendererFailedAt = r ? -1 : GetTicker();
  if (r) {
    if (OnSurfaceReady) OnSurfaceReady(this);
  } else if (OnRendererFailed) {
    OnRendererFailed(this);
  }
}

// Draws one frame now, whether or not the surface asked for it. The order matters: the target, the
// renderer, the handler, the target again, the drawing, then the damage and the present request.
// FRendering stops a handler that calls back into here from starting a second frame inside the
// first.
void TZDHostControl::RenderNow() {
  if (FRendering || HasState(csDesigning) || !FSurface || !HandleAllocated() || !MakeCurrent()) return;
  FRendering = true;
  // Resets the flag on each way out, exceptions included; a flag left set would stop all later
  // frames.
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{FRendering};
  {
    // The mask ends before OnBeforeRender, so that the handler runs under the caller's own
    // floating-point settings.
    TFPMask mask;
    EnsureRenderer();
  }
  if (OnBeforeRender) OnBeforeRender(this);
  {
    TFPMask mask;
    // The handler may have bound another target, switched the context or resized the host, so the
    // target is chosen again.
    if (!MakeCurrent()) return;
    if (FToWindow) {
      // The back buffer holds nothing of the last frame: this one is drawn whole.
      if (auto* gl = dynamic_cast<TZDRendererGL*>(FSurface->Renderer)) gl->ForgetFrame();
      FSurface->Invalidate();
    }
    FSurface->Render();
    if (auto* soft = dynamic_cast<TZDRendererSoft*>(FSurface->Renderer)) {
      // What the frame changed, for the form's software present.
      if (FSurface->LastFramePartial && !FSoftDamageWhole) {
        for (const TZDRect& p : FSurface->LastFrameParts) {
          // Edges round outwards and are held inside the picture, so partly touched pixels count:
          // 10.3 to 20.1 becomes 10 to 21. The far edge is clamped from x0 up, so a width is never
          // negative.
          const LongInt x0 = std::clamp<LongInt>(LongInt(std::floor(p.Left)), 0, soft->Width);
          const LongInt y0 = std::clamp<LongInt>(LongInt(std::floor(p.Top)), 0, soft->Height);
          FSoftDamage.push_back({x0, y0, std::clamp<LongInt>(LongInt(std::ceil(p.Right)), x0, soft->Width),
                                 std::clamp<LongInt>(LongInt(std::ceil(p.Bottom)), y0, soft->Height)});
        }
        // Many small changes are presented as the one rectangle around them.
        if (FSoftDamage.size() > 8) {
          TRect all;
          for (const TRect& r : FSoftDamage) all = ZDRectUnion(all, r);
          FSoftDamage = {all};
        }
      } else if (!FSurface->LastFramePartial) {
        // Stays set until TakeSoftwareDamage, and parts are not collected meanwhile, since the
        // whole picture covers them.
        FSoftDamageWhole = true;
      }
      // When the form presents the pixels itself, the upload to the GPU is skipped and marked as
      // owed; PrepareWindowFrame makes up for it if the window is drawn with OpenGL after all.
      TZDHostForm* f = Form();
      if (f && f->SoftwarePresentsItself())
        FPresenterStale = true;
      else
        PresentSoft();
    }
  }
  if (FSurface->Renderer) {
    // Counted only when a renderer drew, as the presenting methods take FFrames above 0 to mean
    // that there is a picture.
    ++FFrames;
    FWindowFrame = FToWindow;
    NoteFrameDamage();
  }
  if (TZDHostForm* f = Form()) f->RequestPresent();
  SyncNativeSlots(this);
  if (OnAfterRender) OnAfterRender(this);
}

// The changed part of the last frame in whole framebuffer pixels, rounded outwards and clipped. In
// a framebuffer 10 wide, -2.5 to 12.2 becomes 0 to 10; a part wholly outside comes out empty.
TRect TZDHostControl::FramePartPixels() const {
  const TZDRect& p = FSurface->LastFramePart;
  const LongInt w = FFramebuffer.Width(), h = FFramebuffer.Height();
  const LongInt x0 = std::clamp<LongInt>(LongInt(std::floor(p.Left)), 0, w);
  const LongInt y0 = std::clamp<LongInt>(LongInt(std::floor(p.Top)), 0, h);
  return TRect{x0, y0, std::clamp<LongInt>(LongInt(std::ceil(p.Right)), x0, w),
               std::clamp<LongInt>(LongInt(std::ceil(p.Bottom)), y0, h)};
}

// Adds the last frame to what the window has not shown yet. Frames can pile up between two swaps,
// so the rectangles are joined, not replaced. A software frame that was not uploaded in part
// rewrote the whole framebuffer and counts as whole.
void TZDHostControl::NoteFrameDamage() {
  if (FToWindow || !FSurface->LastFramePartial ||
      (dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) && !FSoftPartial)) {
    FDamageWhole = true;
    return;
  }
  FDamage = ZDRectUnion(FDamage, FramePartPixels());
}

// Brings the software renderer's pixels to the current target: uploads them to a texture and draws
// that as one quad with a second, OpenGL renderer. The caller must have run MakeCurrent. Without
// pixels or a ready presenter it returns and leaves the target as it was.
void TZDHostControl::PresentSoft() {
  auto* soft = dynamic_cast<TZDRendererSoft*>(FSurface->Renderer);
  if (!soft || !HandleAllocated() || !soft->PixelPtr() || soft->Width < 1 || soft->Height < 1) return;
  const LongInt w = soft->Width, h = soft->Height;
  if (!FPresenter) FPresenter = New<TZDRendererGL>(w, h);
  if (!FPresenter->IsReady()) return;
  if (!FPresenterList) FPresenterList = New<TZDDrawList>();
  if (FPresenter->Width != w || FPresenter->Height != h) FPresenter->Resize(w, h);
  FSoftPartial = false;
  bool fresh = false;
  // The texture missed the frames since it was marked stale, so the changed part of the latest one
  // would not be enough; fresh forces a full upload. A new or resized texture needs the same.
  if (FPresenterStale) {
    FPresenterStale = false;
    fresh = true;
  }
  if (!FPresenterTexture) {
    FPresenterTexture = FPresenter->CreateTexture(w, h);
    fresh = true;
  } else if (FPresenterTexture->Width != w || FPresenterTexture->Height != h) {
    FPresenterTexture->Reallocate(w, h);
    fresh = true;
  }
  if (!FPresenterTexture) return;
  // A partial software frame changed its part alone: the texture and the framebuffer, which hold the
  // frame before it, take that part only.
  const TRect part = FramePartPixels();
  // All of this must hold for a partial update: texture and framebuffer have the frame before this
  // one at the same size, and the part is not empty. The back buffer is ruled out because it does
  // not keep the last frame.
  const bool partial = FSurface->LastFramePartial && !fresh && !FToWindow &&
                       FPresenter->CanDrawPartialFrames() && FFramebuffer.Width() == w &&
                       FFramebuffer.Height() == h && part.Right > part.Left && part.Bottom > part.Top;
  if (partial) {
    const LongInt stride = soft->StrideBytes();
    // The source pointer moves to the part's first pixel, at 4 bytes a pixel: with a stride of
    // 400, Top 2 and Left 5 start at byte 820. The full stride still leads from row to row.
    FPresenterTexture->UploadRect(part.Left, part.Top, part.Right - part.Left, part.Bottom - part.Top,
                                  reinterpret_cast<const Byte*>(soft->PixelPtr()) +
                                      size_t(part.Top) * size_t(stride) + size_t(part.Left) * 4,
                                  stride);
  } else {
    FPresenterTexture->Upload(soft->PixelPtr(), soft->StrideBytes());
  }
  FPresenterList->Clear();
  // The quad spans the whole picture even for a partial frame; the rectangle given to
  // BeginPartialFrame limits what is drawn.
  FPresenterList->AddQuad(FPresenterTexture, zbNone, 0, 0, Single(w), Single(h), 0, 0, 1, 1, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  if (partial)
    FPresenter->BeginPartialFrame(soft->ClearColor(), ZDRect(Single(part.Left), Single(part.Top),
                                                             Single(part.Right), Single(part.Bottom)));
  else
    FPresenter->BeginFrame(soft->ClearColor());
  // Kept for NoteFrameDamage, which RenderNow calls after this.
  FSoftPartial = partial;
  FPresenter->DrawList(FPresenterList);
  FPresenter->EndFrame();
}

// The texture goes before its renderer, since a dying texture hands its name to the renderer for
// deletion. The context should be current.
void TZDHostControl::FreePresenter() {
  FreeAndNil(FPresenterTexture);
  FreeAndNil(FPresenterList);
  FreeAndNil(FPresenter);
}

// Returns the last frame's pixels from wherever they are: the software renderer, the back buffer
// or the framebuffer. An empty vector means that there is no frame or no context. It may draw a
// frame, and so run the render handlers.
std::vector<LongWord> TZDHostControl::ReadPixels() {
  TZDHostForm* f = Form();
  // A frame the form presents by software is in the renderer's pixels alone (drawn again, as a frame
  // drawn into the window is, when the window has taken it).
  if (f && FSurface && dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) && f->SoftwarePresentsItself()) {
    if (FillsWindow() && !FWindowFrame) RenderNow();
    auto* soft = dynamic_cast<TZDRendererSoft*>(FSurface->Renderer);
    if (!soft || !soft->PixelPtr() || FFrames == 0) return {};
    return std::vector<LongWord>(soft->PixelPtr(),
                                 soft->PixelPtr() + size_t(soft->Width) * size_t(soft->Height));
  }
  if (!f || !ZDMakeCurrent(f->Window())) return {};
  if (FillsWindow()) {
    // A swap took the frame from the back buffer: it is drawn there again.
    if (!FWindowFrame) RenderNow();
    // RenderNow can return without drawing, and its handlers can switch contexts, so both are
    // checked before reading.
    if (!FWindowFrame || !ZDMakeCurrent(f->Window())) return {};
    return ZDReadWindowPixels(DeviceWidth(), DeviceHeight());
  }
  if (!FFramebuffer.Valid()) return {};
  return FFramebuffer.ReadPixels();
}

void TZDHostControl::CreateWnd() {
  inherited::CreateWnd();
  // A new window gets its first attempt at once, without waiting out a failure of the old one.
  FRendererFailedAt = -1;
  EnsureRenderer();
}

// Frees what belongs to the context while the form's window can still make it current, hence
// before the inherited call.
void TZDHostControl::DestroyWnd() {
  if (FSurface) {
    TZDHostForm* f = Form();
    const bool current = f && ZDMakeCurrent(f->Window());
    FSurface->SetRenderer(nullptr);
    if (FHintLayer) FHintLayer->Hide();
    FreePresenter();
    // The framebuffer's names can be deleted only in their own context.
    if (current) FFramebuffer.Release();
    // A back buffer that is going away holds no frame; a value left true would make Composite skip
    // the next window's copy.
    FWindowFrame = FToWindow = false;
  }
  if (FHintWindow) FHintWindow->Hide();
  inherited::DestroyWnd();
}

// Copies the host's framebuffer to its place in the back buffer. A frame drawn straight into the
// window is already there and is skipped.
void TZDHostControl::Composite(LongInt drawableWidth, LongInt drawableHeight, double scale) {
  if (FFramebuffer.Valid() && FFrames > 0 && !FWindowFrame) {
    const TPoint o = FormOrigin();
    const int x0 = int(std::lround(o.X * scale));
    // OpenGL counts rows from the bottom, so the top edge is turned over: in a drawable 600 high,
    // a host at Y 50 has its top at 550, and a framebuffer 200 high is copied to start at row 350.
    const int y1 = int(drawableHeight) - int(std::lround(o.Y * scale));
    ZDHostGL().BindFramebuffer(GL_FRAMEBUFFER, 0);
    FFramebuffer.CopyTo(x0, y1 - int(FFramebuffer.Height()), int(drawableWidth), int(drawableHeight));
  }
  inherited::Composite(drawableWidth, drawableHeight, scale);
}

// Readies the back buffer before a present and returns true when a host's frame is already in it.
// A frame lost to the last swap is drawn again.
bool TZDHostControl::PrepareWindowFrame() {
  // Frames the form presented by software reached neither the presenter nor the framebuffer.
  if (FPresenterStale && FSurface && dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) && MakeCurrent()) {
    TFPMask mask;
    PresentSoft();
    FWindowFrame = FToWindow;
    FDamageWhole = true;
  }
  bool held = false;
  if (FFrames > 0 && IsVisible() && FillsWindow()) {
    if (!FWindowFrame) RenderNow();
    held = FWindowFrame;
  }
  // The inherited call stands first so that it runs even when held is true; the other order would
  // skip it.
  return inherited::PrepareWindowFrame() || held;
}

// After a swap the back buffer no longer counts as holding a frame, and the collected damage has
// been shown, so both records start afresh.
void TZDHostControl::WindowSwapped() {
  FWindowFrame = false;
  // The window now shows the framebuffer as it is.
  FDamageWhole = false;
  FDamage = {};
  inherited::WindowSwapped();
}

// Adds the drawable rectangles that changed since the last swap. False means that the window must
// be presented whole, and the caller cannot rely on the list then.
bool TZDHostControl::GatherWindowDamage(LongInt drawableWidth, LongInt drawableHeight, double scale,
                                        std::vector<TRect>& damage) {
  // A frame drawn straight into the window is presented whole.
  if (FToWindow || FWindowFrame) return false;
  // What Composite copies: the framebuffer at the control's place.
  if (FFramebuffer.Valid() && FFrames > 0) {
    // The origin is scaled to device pixels, while framebuffer sizes and FDamage already are:
    // origin 10 at scale 1.5 gives 15, so damage starting at 4 lands at 19.
    const TPoint o = FormOrigin();
    const LongInt x0 = LongInt(std::lround(o.X * scale)), y0 = LongInt(std::lround(o.Y * scale));
    if (FDamageWhole)
      damage.push_back({x0, y0, x0 + FFramebuffer.Width(), y0 + FFramebuffer.Height()});
    else if (FDamage.Right > FDamage.Left && FDamage.Bottom > FDamage.Top)
      damage.push_back({x0 + FDamage.Left, y0 + FDamage.Top, x0 + FDamage.Right, y0 + FDamage.Bottom});
  }
  return inherited::GatherWindowDamage(drawableWidth, drawableHeight, scale, damage);
}

// True only if the inherited check agrees too, so one answer of no there is enough to rule out a
// software present.
bool TZDHostControl::HasSoftwareFrame() {
  auto* soft = FSurface ? dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) : nullptr;
  return soft && soft->PixelPtr() && !HasState(csDesigning) && inherited::HasSoftwareFrame();
}

// Hands over the changed rectangles, moved to the host's place in the form, and forgets them. Each
// change is reported once, so a caller that drops the list must ask with whole set next time.
void TZDHostControl::TakeSoftwareDamage(bool whole, std::vector<TRect>& damage) {
  auto* soft = FSurface ? dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) : nullptr;
  if (soft && FFrames > 0) {
    const TPoint o = FormOrigin();
    const std::vector<TRect> all{TRect{0, 0, soft->Width, soft->Height}};
    // The condition groups as (whole or FSoftDamageWhole), then picks the list; empty rectangles
    // are left out.
    for (const TRect& r : whole || FSoftDamageWhole ? all : FSoftDamage)
      if (r.Right > r.Left && r.Bottom > r.Top)
        damage.push_back({o.X + r.Left, o.Y + r.Top, o.X + r.Right, o.Y + r.Bottom});
  }
  FSoftDamageWhole = false;
  FSoftDamage.clear();
  inherited::TakeSoftwareDamage(whole, damage);
}

// Copies the overlap of area and the host into pixels, which starts at the form's top left corner,
// not at the area's. For a host at X 100 and 50 wide, an area from 120 to 200 copies columns 120
// to 149: 120 bytes a row, from source column 20.
void TZDHostControl::CopySoftwareFrame(void* pixels, LongInt pitch, const TRect& area) {
  auto* soft = FSurface ? dynamic_cast<TZDRendererSoft*>(FSurface->Renderer) : nullptr;
  if (soft && soft->PixelPtr() && FFrames > 0) {
    const TPoint o = FormOrigin();
    const LongInt x0 = std::max(area.Left, o.X), y0 = std::max(area.Top, o.Y);
    const LongInt x1 = std::min(area.Right, o.X + soft->Width),
                  y1 = std::min(area.Bottom, o.Y + soft->Height);
    const LongInt stride = soft->StrideBytes();
    const auto* src = reinterpret_cast<const Byte*>(soft->PixelPtr());
    // The test of x1 against x0 keeps a host beside the area from turning a negative width into a
    // huge byte count.
    for (LongInt y = y0; x1 > x0 && y < y1; ++y)
      std::memcpy(static_cast<Byte*>(pixels) + size_t(y) * size_t(pitch) + size_t(x0) * 4,
                  src + size_t(y - o.Y) * size_t(stride) + size_t(x0 - o.X) * 4, size_t(x1 - x0) * 4);
  }
  inherited::CopySoftwareFrame(pixels, pitch, area);
}

Double TZDHostControl::DisplayScale() {
  if (!FSurface || !HandleAllocated()) return 1.0;
  TZDHostForm* f = Form();
  Double s = f->BackingScale();
  if (s < 1 || s > 8) s = 1;
  const Double c = f->ContentScale();
  if (c > 0.05 && c < 20) s *= c;
  return s;
}

// Sizes the surface in device pixels, at least 1 each way. Zoom changes the scale but not the
// size: a client width of 200 at display scale 1.5 and zoom 2 gives 300 pixels drawn at scale 3.
void TZDHostControl::UpdatePixelScale() {
  if (!FSurface) return;
  const Double ds = DisplayScale();
  const LongInt dw = std::max<LongInt>(1, LongInt(Round(std::max<LongInt>(ClientWidth(), 1) * ds)));
  const LongInt dh = std::max<LongInt>(1, LongInt(Round(std::max<LongInt>(ClientHeight(), 1) * ds)));
  FSurface->SetViewport(dw, dh, Single(ds * EffectiveZoom()));
}

// Takes out the zoom alone, as the mouse position is in client units and not in device pixels: x
// 30 at zoom 1.5 is 20 on the surface.
TZDPoint TZDHostControl::ClientToSurface(LongInt x, LongInt y) const {
  const Double z = EffectiveZoom();
  return ZDPoint(Single(x / z), Single(y / z));
}

// The inverse, rounded to whole client units, so a trip there and back can shift a point slightly.
TPoint TZDHostControl::SurfaceToClient(TZDPoint p) const {
  const Double z = EffectiveZoom();
  return {LongInt(Round(p.X * z)), LongInt(Round(p.Y * z))};
}

TZDShiftState TZDHostControl::ShiftOf(TShiftState s) const {
  return ZDShiftFromLCL(s);
}

void TZDHostControl::MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y) {
  if (HasState(csDesigning)) {
    Designer()->MouseDown(button, shift, x, y);
    return;
  }
  SyncEnabled();
  if (!IsEnabled()) return;
  // Focus moves before the surface sees the press, so its controls handle the press with the host
  // already focused.
  if (CanFocus()) SetFocus();
  const TZDPoint p = ClientToSurface(x, y);
  const TZDMouseButton b = button == mbRight ? zmbRight : button == mbMiddle ? zmbMiddle : zmbLeft;
  if (FSurface) FSurface->MouseDown(b, p.X, p.Y, ShiftOf(shift));
  inherited::MouseDown(button, shift, x, y);
}

void TZDHostControl::MouseUp(TMouseButton button, TShiftState shift, LongInt x, LongInt y) {
  if (HasState(csDesigning)) {
    Designer()->MouseUp(button, shift, x, y);
    return;
  }
  SyncEnabled();
  if (!IsEnabled()) return;
  const TZDPoint p = ClientToSurface(x, y);
  const TZDMouseButton b = button == mbRight ? zmbRight : button == mbMiddle ? zmbMiddle : zmbLeft;
  if (FSurface) FSurface->MouseUp(b, p.X, p.Y, ShiftOf(shift));
  inherited::MouseUp(button, shift, x, y);
  if (button != mbRight || !FSurface || !IsLiveObject(this)) return;
  // The popup menu opens on release, for the control under the same surface point. The cast of a
  // null menu gives null, so a click on nothing, or on a control without a menu, ends here.
  TZDControl* c = FSurface->Root->HitTest(p.X, p.Y);
  if (auto* menu = dynamic_cast<IZDPopupMenu*>(c ? c->PopupMenuFor() : nullptr)) {
    menu->SetPopupComponent(this);
    const TPoint s = ClientToScreen({x, y});
    menu->Popup(s.X, s.Y);
  }
}

void TZDHostControl::MouseMove(TShiftState shift, LongInt x, LongInt y) {
  if (HasState(csDesigning)) {
    Designer()->MouseMove(shift, x, y);
    SetCursor(Designer()->DesignCursor());
    return;
  }
  SyncEnabled();
  if (!IsEnabled()) return;
  const TZDPoint p = ClientToSurface(x, y);
  if (FSurface) FSurface->MouseMove(p.X, p.Y, ShiftOf(shift));
  inherited::MouseMove(shift, x, y);
}

void TZDHostControl::MouseLeave() {
  inherited::MouseLeave();
  if (FSurface && !HasState(csDesigning)) FSurface->MouseLeave();
}

// The surface gets the wheel first, then Ctrl without Alt zooms, then the inherited handling
// follows. A disabled host returns true, which ends the event here.
bool TZDHostControl::DoMouseWheel(TShiftState shift, LongInt wheelDelta, TPoint mousePos) {
  SyncEnabled();
  if (!IsEnabled()) return true;
  const TZDPoint p = ClientToSurface(mousePos.X, mousePos.Y);
  bool handled = FSurface && FSurface->MouseWheel(wheelDelta, p.X, p.Y, ShiftOf(shift));
  if (!handled && ZoomShortcuts && shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    ZoomTarget()->ZoomByWheel(wheelDelta);
    handled = true;
  }
  if (!handled) handled = inherited::DoMouseWheel(shift, wheelDelta, mousePos);
  return handled;
}

// A key set to 0 is used up, and each later step runs only while it is not 0: first the surface,
// then the zoom shortcuts, then the inherited handler. A control can thus take a zoom key for
// itself.
void TZDHostControl::KeyDown(Word& key, TShiftState shift) {
  SyncEnabled();
  if (!IsEnabled()) return;
  if (FSurface && FSurface->KeyDown(key, ShiftOf(shift))) key = 0;
  if (key != 0 && ZoomShortcuts && shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    if (key == 48 || key == 96) {
      ZoomTarget()->ZoomReset();
      key = 0;
    } else if (key == 107 || key == 187) {
      ZoomTarget()->ZoomIn();
      key = 0;
    } else if (key == 109 || key == 189) {
      ZoomTarget()->ZoomOut();
      key = 0;
    }
  }
  if (key != 0) inherited::KeyDown(key, shift);
}

void TZDHostControl::KeyUp(Word& key, TShiftState shift) {
  SyncEnabled();
  if (!IsEnabled()) return;
  if (FSurface) FSurface->KeyUp(key, ShiftOf(shift));
  if (key != 0) inherited::KeyUp(key, shift);
}

void TZDHostControl::UTF8KeyPress(std::string& utf8Key) {
  SyncEnabled();
  if (!IsEnabled()) {
    // A disabled host swallows the character, whereas KeyDown leaves the key as it is.
    utf8Key.clear();
    return;
  }
  // The inherited handler comes first here, unlike in KeyDown, and can empty the key to keep it
  // from the surface.
  inherited::UTF8KeyPress(utf8Key);
  if (utf8Key.empty() || !FSurface) return;
  // Every UTF-16 unit goes to the surface in order, so a character outside the basic plane arrives
  // as its whole surrogate pair; the character is consumed only when the surface took every unit.
  const UnicodeString text = UTF8ToString(utf8Key);
  bool allConsumed = !text.empty();
  // The surface takes a unit by setting ch to 0. U+1F600 comes as four UTF-8 bytes and makes two
  // calls, with D83D and DE00; if one of them is refused, utf8Key stays whole.
  for (WideChar unit : text) {
    WideChar ch = unit;
    FSurface->KeyPress(ch);
    if (ch != 0) allConsumed = false;
  }
  if (allConsumed) utf8Key.clear();
}

void TZDHostControl::DoEnter() {
  inherited::DoEnter();
  if (FSurface) FSurface->Invalidate();
}

void TZDHostControl::DoExit() {
  inherited::DoExit();
  if (FSurface) FSurface->Invalidate();
}

// The surface gets its new size before the inherited call, so resize handlers run there find it up
// to date.
void TZDHostControl::Resize() {
  {
    TFPMask mask;
    UpdatePixelScale();
  }
  inherited::Resize();
}

// Draws at once and does not wait for the timer, so a host with AutoRender off still answers a
// paint request. Invalidate comes first so that the surface does not take its last frame as still
// good.
void TZDHostControl::Paint() {
  if (!FSurface) return;
  if (HasState(csDesigning)) {
    Designer()->PaintDesign();
    return;
  }
  SyncEnabled();
  UpdatePixelScale();
  FSurface->Invalidate();
  RenderNow();
}

}  // namespace zp
