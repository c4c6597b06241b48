// The host window: the native control that shows one toolkit surface. It turns the window's mouse,
// wheel and key input into surface input in logical units (client points divided by the zoom), runs
// a frame timer on the GUI thread that draws only when the surface asks for a frame, chooses and makes
// the renderer (OpenGL, or the software renderer shown through a small OpenGL presenter), keeps the
// surface's pixel size and scale in step with its size, the window's backing scale and the zoom, and
// serves the surface's cursor, clipboard and oversized hints. Each host draws into a framebuffer
// object of its own; its form copies the frames to the screen (window_system.h).
//
// Usage: make a form (TZDHostForm), a host owned and parented by it, set its bounds, add toolkit
// controls under GetSurface()->Root, Show() the form and run ZDPumpEvents from the program's loop.
// ReadPixels() gives the host's last frame.
#pragma once

#include <memory>

#include "gui/controls/hint_layer.h"
#include "gui/controls/surface.h"
#include "gui/controls/theme_settings.h"
#include "gui/gl/renderer_gl.h"
#include "gui/host/native_control.h"
#include "graphics/lcl_picture.h"

namespace zp {

enum TZDRendererKind : Byte { zrkAuto, zrkDX11, zrkDX9, zrkNone, zrkSoftware };

// What the automatic renderer (zrkAuto) is: OpenGL, except on a driver that rasterises on the CPU
// (llvmpipe, softpipe, swrast), where the software renderer draws the same frames for a fraction of the
// CPU (zrcAuto); or always the software renderer, or always OpenGL. Each choice is logged once.
enum TZDRendererChoice : Byte { zrcAuto, zrcSoftware, zrcOpenGL };
extern TZDRendererChoice ZDRendererChoice;
// Sets the choice and makes the renderer again of every host that has an automatic one.
void ZDSetRendererChoice(TZDRendererChoice choice);
// "auto", "software" or "opengl" (any case); known is false for anything else (then zrcAuto).
TZDRendererChoice ZDRendererChoiceFromName(UnicodeStringView name, bool& known);
const char16_t* ZDRendererChoiceName(TZDRendererChoice choice);
// The driver's renderer name (GL_RENDERER) as the automatic choice reads it; when set, called instead
// of asking the driver (tests fake the name through it).
extern UnicodeString (*ZDGLRendererNameHook)();
// True for the GL_RENDERER names of drivers that rasterise on the CPU.
bool ZDIsCPURasteriser(UnicodeStringView glRenderer);

class TZDHintWindow;
class TZDHostDesigner;

// A pop-up menu the host shows for the element under a right click (the program's own menu class
// implements it).
class IZDPopupMenu {
 public:
  virtual ~IZDPopupMenu() = default;
  virtual void SetPopupComponent(TComponent* component) = 0;
  virtual void Popup(LongInt screenX, LongInt screenY) = 0;
};

class TZDHostControl : public TZDNativeControl, public IZDRootProvider {
  ZP_CLASS(TZDHostControl, TZDNativeControl)
 public:
  void Init() override;
  void BeginDetach() override;
  void Loaded() override;
  TZDControl* ZDStreamingRoot() override { return FSurface ? FSurface->Root : nullptr; }

  TZDSurface* GetSurface() const { return FSurface; }
  TZDHintLayer* GetHintLayer() const { return FHintLayer; }

  // Renders and presents one frame at once, when a window exists and no render is running.
  void RenderNow();
  // While the host fills its form, it draws straight into the window's back buffer instead of into
  // its framebuffer, which the form would then copy into the window: one full-window pass less. Each
  // such frame is drawn whole (a back buffer is undefined after a swap), and a present or a
  // ReadPixels after a swap draws it again. For a host that draws its whole window in every frame
  // anyway (a full-window video).
  bool DrawToWindow = false;
  // The renderer's provider name, or "(none)".
  UnicodeString GetRendererName() const;
  // One tick of the frame timer (the timer calls it; tests may too).
  void TimerTick();
  // Frames drawn so far (each RenderNow that reached the renderer).
  LongInt FramesRendered() const { return FFrames; }
  // The host's last frame as 0xAARRGGBB pixels, rows from the top (empty without one).
  std::vector<LongWord> ReadPixels();
  // True while the window's back buffer holds the host's last frame (DrawToWindow).
  bool FrameInWindow() const { return FWindowFrame; }
  LongInt DeviceWidth() const { return FSurface ? FSurface->DeviceWidth() : 0; }
  LongInt DeviceHeight() const { return FSurface ? FSurface->DeviceHeight() : 0; }

  TZDRendererKind GetRendererKind() const { return FRendererKind; }
  void SetRendererKind(TZDRendererKind value);
  // Drops the renderer and makes one again (of the kind and the choice now set), when it has one.
  void RemakeRenderer();
  bool GetAutoRender() const { return FAutoRender; }
  void SetAutoRender(bool value);
  LongInt GetFrameInterval() const { return FFrameInterval; }
  // Stores max(value, 1) and passes it to the hosts placed directly in this one.
  void SetFrameInterval(LongInt value);
  bool GetHintsEnabled() const { return FHintsEnabled; }
  void SetHintsEnabled(bool value);
  TZDThemeSettings* GetTheme() const { return FTheme; }
  void SetThemeSettings(TZDThemeSettings* value) { FTheme->Assign(value); }
  const TZDTimer& FrameTimer() const { return FTimer; }

  // Zoom (host_zoom.cpp).
  Double GetZoom() const { return FZoom; }
  void SetZoom(Double value);
  void ZoomIn();
  void ZoomOut();
  void ZoomReset() { SetZoom(1.0); }
  void ZoomByWheel(LongInt wheelDelta);
  // The outermost host among the parents, or this host.
  TZDHostControl* ZoomTarget();
  bool StoredZoom() const;
  Double EffectiveZoom() const;
  bool ZoomShortcuts = true;
  TNotifyEvent OnZoomChange;

  // Pixel scale and coordinates.
  Double DisplayScale();
  void UpdatePixelScale();
  TZDPoint ClientToSurface(LongInt x, LongInt y) const;
  TPoint SurfaceToClient(TZDPoint p) const;

  // The hint layer's request for a hint window outside the surface.
  bool HintPopup(TZDHintLayer* sender, const UnicodeString& text, Single x, Single y);
  void HintPopupClose(TZDHintLayer* sender);
  TZDHintWindow* HintWindow() const { return FHintWindow; }
  // The design-time state (host_design.h), made on first use.
  TZDHostDesigner* Designer();

  // Textures of the surface's current renderer, owned by the caller; nullptr when there is nothing
  // to convert or no renderer (lcl_conversions.cpp). Errors of the picture reader reach the caller.
  TZDTexture* TextureFromBitmap(TBitmap* bitmap);
  TZDTexture* TextureFromGraphic(TGraphic* graphic);
  TZDTexture* LoadTexture(const UnicodeString& fileName);

  // Input from the form.
  void MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y) override;
  void MouseUp(TMouseButton button, TShiftState shift, LongInt x, LongInt y) override;
  void MouseMove(TShiftState shift, LongInt x, LongInt y) override;
  void MouseLeave() override;
  bool DoMouseWheel(TShiftState shift, LongInt wheelDelta, TPoint mousePos) override;
  void KeyDown(Word& key, TShiftState shift) override;
  void KeyUp(Word& key, TShiftState shift) override;
  void UTF8KeyPress(std::string& utf8Key) override;
  void DoEnter() override;
  void DoExit() override;
  void Resize() override;
  void Paint() override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Composite(LongInt drawableWidth, LongInt drawableHeight, double scale) override;
  bool PrepareWindowFrame() override;
  void WindowSwapped() override;
  bool GatherWindowDamage(LongInt drawableWidth, LongInt drawableHeight, double scale,
                          std::vector<TRect>& damage) override;
  bool HasSoftwareFrame() override;
  void TakeSoftwareDamage(bool whole, std::vector<TRect>& damage) override;
  void CopySoftwareFrame(void* pixels, LongInt pitch, const TRect& area) override;
  bool CanFocus() override { return IsEnabled() && Form() != nullptr; }

  TNotifyEvent OnSurfaceReady, OnBeforeRender, OnAfterRender, OnRendererFailed;
  // The clipboard the surface reads and writes (the window system's unless replaced).
  std::function<UnicodeString()> ClipboardGetText;
  std::function<void(const UnicodeString&)> ClipboardSetText;

 private:
  void SyncEnabled();
  void EnsureRenderer();
  bool MakeCurrent();
  void PresentSoft();
  void FreePresenter();
  void UpdateTimerState();
  void ThemeSettingsChanged();
  TZDShiftState ShiftOf(TShiftState s) const;

  TZDSurface* FSurface = nullptr;
  TZDHintLayer* FHintLayer = nullptr;
  TZDHintWindow* FHintWindow = nullptr;
  TZDThemeSettings* FTheme = nullptr;
  TZDTimer FTimer;
  TZDFramebuffer FFramebuffer;
  TZDRendererKind FRendererKind = zrkAuto;
  bool FAutoRender = true;
  LongInt FFrameInterval = 16;
  bool FHintsEnabled = true;
  Double FZoom = 1.0;
  Int64 FLastTick = 0;
  bool FRendering = false;
  LongInt FFrames = 0;
  // Drawing straight into the window (DrawToWindow while the host fills it): the target bound by
  // the last MakeCurrent, and whether the back buffer holds the last frame.
  bool FillsWindow();
  bool FToWindow = false;
  bool FWindowFrame = false;
  // What the frames drawn since the last present changed in the framebuffer (device pixels, rows
  // from the top): all of it, or FDamage (empty: nothing).
  void NoteFrameDamage();
  // The last frame's part in whole device pixels of the framebuffer (the renderer's scissor, grown
  // outwards, kept on the target).
  TRect FramePartPixels() const;
  bool FDamageWhole = true;
  TRect FDamage;
  // The software frame's pixels reach the framebuffer through the presenter: only the part a partial
  // frame drew is uploaded and drawn again (FSoftPartial), else all of them.
  bool FSoftPartial = false;
  TZDRendererGL* FPresenter = nullptr;
  TZDTexture* FPresenterTexture = nullptr;
  TZDDrawList* FPresenterList = nullptr;
  // While the form presents the software frame itself, the presenter's texture and the framebuffer
  // are not kept up to date (stale until the next whole upload); the frames' changes since the
  // form's last software present (device pixels of the frame, rows from the top).
  bool FPresenterStale = false;
  bool FSoftDamageWhole = true;
  std::vector<TRect> FSoftDamage;
  TZDHostDesigner* FDesigner = nullptr;
  // The ticker reading of the last failed renderer creation (-1: none since the handle was made).
  Int64 FRendererFailedAt = -1;
};

void ZDReleaseDesigner(TZDHostDesigner*& designer);

// The hint window of a host: a borderless tooltip window placed by the host, painted with the
// toolkit's software renderer (tooltip colour, border, text word-wrapped and inset by 4 pixels).
class TZDHintWindow : public TBetterObject {
  ZP_CLASS(TZDHintWindow, TBetterObject)
 public:
  void BeginDetach() override;
  // Shows text in rect (screen pixels).
  void ActivateHint(const TRect& rect, const UnicodeString& text);
  void Hide();
  bool Showing() const { return FShowing; }
  const TRect& ShownRect() const { return FRect; }
  const UnicodeString& Caption() const { return FCaption; }
  // Width and height of text word-wrapped within maxWidth pixels, with the 4-pixel inset.
  TRect CalcHintRect(LongInt maxWidth, const UnicodeString& text);

  TZDColor Color = 0xFF3A3D47u, BorderColor = 0xFF555A69u, FontColor = 0xFFF0F2F8u;
  UnicodeString FontName;
  LongInt FontHeight = -12;

 private:
  void PaintWindow();
  void* FWindow = nullptr;
  bool FShowing = false;
  TRect FRect;
  UnicodeString FCaption;
};

// Places a measured hint rectangle at anchor against a work area: pulled left or right to fit, and
// when it would pass the bottom, lifted to end 4 pixels above the pointer (then kept below the top).
TRect ZDPlaceHint(TRect measured, TPoint anchor, TPoint pointer, const TRect& workArea);

// The text flags of a canvas's text style made multi-line: single line off, word wrap on.
TZDTextFlags ZDMultiLineStyle(TZDTextFlags style);

// The host whose surface holds the control, or nullptr.
TZDHostControl* ZDHostOf(TZDControl* control);
// The live hosts in creation order.
LongInt ZDHostCount();
TZDHostControl* ZDHostByIndex(LongInt index);
// now − then, or 0 when the ticker went backwards.
QWord ZDElapsedMilliseconds(QWord now, QWord then);
// The toolkit shift state of a window shift state, bit by bit (Meta is Command).
TZDShiftState ZDShiftFromLCL(TShiftState s);

}  // namespace zp
