// Native controls: the window system's rectangles that the toolkit's hosts live in. A top-level
// form (TZDHostForm) is one SDL window; every other native control is a rectangle in its parent's
// client area with Visible, Enabled, a parent, children and free notification (from the component
// model), and the input entry points the form calls with its events, in the shapes of the classic
// widget sets (virtual-key codes, shift states, UTF-8 characters, cursors). A control has a window
// handle while it sits, through its parents, on a form whose window exists.
//
// The form composites: each control that draws (a host) renders into its own framebuffer object,
// asks the form to present, and once per pass of the event pump the form copies every visible
// control's frame into its back buffer in z-order and swaps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/objects/small_types.h"
#include "gui/controls/component.h"
#include "gui/controls/models.h"
#include "gui/core/colors_geometry.h"
#include "gui/host/window_system.h"

namespace zp {

enum TShiftStateMember : Byte { ssShift, ssCtrl, ssAlt, ssLeft, ssRight, ssMiddle, ssDouble, ssMeta };
using TShiftState = TZDSet<TShiftStateMember>;
enum TAlign : Byte { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton : Byte { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };
enum TCursor : Byte {
  crDefault,
  crArrow,
  crIBeam,
  crHandPoint,
  crHSplit,
  crVSplit,
  crSizeAll,
  crHourGlass,
  crNo,
  crSizeNWSE,
  crSizeNESW,
  crSizeWE,
  crSizeNS
};

class TZDHostForm;

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, LongInt x, LongInt y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, LongInt x, LongInt y)>;
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, LongInt delta, TPoint pos, bool& handled)>;
using TKeyEvent = std::function<void(TObject* sender, Word& key, TShiftState shift)>;
using TUTF8KeyPressEvent = std::function<void(TObject* sender, std::string& utf8Key)>;

class TZDNativeControl : public TComponent {
  ZP_CLASS(TZDNativeControl, TComponent)
 public:
  // Leaves the parent (dropping the window handle first) and lets the children go.
  void BeginDetach() override;

  void SetParent(TZDNativeControl* parent);
  TZDNativeControl* GetParent() const { return FParent; }
  const std::vector<TZDNativeControl*>& Children() const { return FChildren; }
  // The form at the top of the parent chain (itself for a form), or nullptr.
  TZDHostForm* Form();
  virtual bool HandleAllocated();

  void SetBounds(LongInt left, LongInt top, LongInt width, LongInt height);
  LongInt Left() const { return FLeft; }
  LongInt Top() const { return FTop; }
  LongInt Width() const { return FWidth; }
  LongInt Height() const { return FHeight; }
  LongInt ClientWidth() const { return FWidth; }
  LongInt ClientHeight() const { return FHeight; }
  TRect BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  // alClient fills the parent's client area (and follows it when the parent is resized); the other
  // values leave the bounds to the caller.
  void SetAlign(TAlign value);
  TAlign Align() const { return FAlign; }
  void SetVisible(bool value);
  bool Visible() const { return FVisible; }
  // Visible itself and through every parent, up to a shown form.
  virtual bool IsVisible();
  void SetEnabled(bool value);
  bool Enabled() const { return FEnabled; }
  // Enabled itself and through every parent.
  bool IsEnabled() const;
  // The control's client origin in its form's client coordinates.
  TPoint FormOrigin() const;
  TPoint ClientToScreen(TPoint p);
  // The control (this one or a visible descendant, front-most first) at a point of its client area.
  TZDNativeControl* ControlAtPos(LongInt x, LongInt y);

  void SetCursor(TCursor cursor);
  TCursor Cursor() const { return FCursor; }
  bool Focused();
  virtual bool CanFocus();
  void SetFocus();
  void BringToFront();

  // Input entry points (the form calls them with client coordinates of this control).
  virtual void MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, LongInt x, LongInt y);
  virtual void MouseMove(TShiftState shift, LongInt x, LongInt y);
  virtual void MouseLeave();
  virtual bool DoMouseWheel(TShiftState shift, LongInt wheelDelta, TPoint mousePos);
  virtual void KeyDown(Word& key, TShiftState shift);
  virtual void KeyUp(Word& key, TShiftState shift);
  virtual void UTF8KeyPress(std::string& utf8Key);
  virtual void DoEnter();
  virtual void DoExit();
  // The size changed.
  virtual void Resize();
  // An expose or a resize of the window: draw again.
  virtual void Paint() {}
  // The window handle was made or is about to go.
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  // Copies the control's frame into the form's back buffer (the form's context is current).
  virtual void Composite(LongInt drawableWidth, LongInt drawableHeight, double scale);
  // Before a present (the form's context is current): a control that draws straight into the
  // window draws its frame again when the last swap took it; true when such a frame fills the back
  // buffer (the form then does not clear it).
  virtual bool PrepareWindowFrame();
  // After the swap: the back buffer no longer holds any frame.
  virtual void WindowSwapped();
  // Before a present: adds the window rectangles (device pixels, rows from the top) where this
  // control's and its visible children's frames changed since the last present; false when the
  // window must be presented whole.
  virtual bool GatherWindowDamage(LongInt drawableWidth, LongInt drawableHeight, double scale,
                                  std::vector<TRect>& damage);
  // Software presenting (the form copies the hosts' software frames into the window's own pixels
  // instead of compositing through OpenGL): whether this control and its visible children all have
  // such a frame; the rectangles (window pixels, rows from the top) their frames changed since the
  // last present, or the whole of each when whole, after which nothing counts as changed; and the
  // copy of their frames' pixels within one window rectangle into the window's pixels (32-bit).
  virtual bool HasSoftwareFrame();
  virtual void TakeSoftwareDamage(bool whole, std::vector<TRect>& damage);
  virtual void CopySoftwareFrame(void* pixels, LongInt pitch, const TRect& area);

  bool TabStop = false;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown, OnKeyUp;
  TUTF8KeyPressEvent OnUTF8KeyPress;
  TNotifyEvent OnEnter, OnExit, OnResize;

 protected:
  void NotifyHandleCreated();
  void NotifyHandleDestroying();

 private:
  friend class TZDHostForm;
  TZDNativeControl* FParent = nullptr;
  std::vector<TZDNativeControl*> FChildren;
  LongInt FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  void AlignChildren();
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = alNone;
  TCursor FCursor = crDefault;
};

// One top-level SDL window with the shared OpenGL context: routes its events to the native
// controls in it and composites their frames.
class TZDHostForm : public TZDNativeControl, public IZDEventSink {
  ZP_CLASS(TZDHostForm, TZDNativeControl)
 public:
  TZDHostForm() = default;
  explicit TZDHostForm(UnicodeString caption) : FCaption(std::move(caption)) {}
  void Init() override;
  void BeginDetach() override;

  bool HandleAllocated() override { return FWindow != nullptr; }
  bool IsVisible() override { return Visible() && FWindow && FShown; }
  // Shows and raises the window, gives it the keyboard (the first control that takes the focus
  // becomes the active one when none is); the window draws and presents once it is up.
  void Show();
  // Hides the window; when it had the keyboard, the form shown last of those still shown takes it.
  void Hide();
  // Moves the window's client area to a screen position (a window that was never moved opens centred).
  void MoveTo(LongInt screenX, LongInt screenY);
  // Brings the window inside the work area of the monitor it is on: at most that area's size, and
  // centred there when it was never moved. Show does this before the window first appears (not on
  // SDL's offscreen driver, which has no screen, unless WorkAreaOverride gives one).
  void FitIntoWorkArea();
  bool Shown() const { return FShown; }
  // The SDL window (nullptr when none could be made), its id and its screen position.
  void* Window() const { return FWindow; }
  LongWord WindowID() const;
  TPoint ScreenOrigin() const;

  // Device pixels per client unit (drawable ÷ window size); BackingScaleOverride > 0 replaces it.
  double BackingScale() const;
  double BackingScaleOverride = 0;
  // Content scale: 1 (the user's zoom covers high-density screens); ContentScaleOverride > 0 replaces it.
  double ContentScale() const { return ContentScaleOverride > 0 ? ContentScaleOverride : 1.0; }
  double ContentScaleOverride = 0;
  // The usable area of the monitor nearest the point (screen coordinates).
  TRect WorkAreaAt(TPoint screenPoint) const;
  // Replaces the monitor's usable area (tests).
  TRect WorkAreaOverride;

  void SetActiveControl(TZDNativeControl* c);
  TZDNativeControl* ActiveControl() const { return FActive; }
  // The control leaves the form: it is no longer the active, capturing or hovered one.
  void ForgetControl(TZDNativeControl* c);
  // A control drew a frame: present at the end of this pass.
  void RequestPresent() { FPresentPending = true; }
  // A control was placed, shown, hidden or restacked, or the window lost its pixels: the next
  // present copies every frame whole.
  void RequestWholePresent() { FPresentPending = FWholePresent = true; }
  // Composites every visible control's frame and swaps (the pump does this once a pass).
  void PresentNow();
  LongInt Presents() const { return FPresents; }
  // Whether the form presents its hosts' software frames by copying them into the window's own
  // pixels (an X11 window whose visible controls all draw in software, at one device pixel per unit).
  bool SoftwarePresentsItself();
  // Presents that copied only the rectangles the hosts' frames changed: the window keeps its pixels
  // across a swap, no control moved since the last present and nothing draws straight into it.
  LongInt PartialPresents() const { return FPartialPresents; }
  void Notification(TComponent* component, TOperation operation) override;

  bool HandleEvent(const void* sdlEvent) override;
  void AfterPass() override;
  // The window follows the form's size.
  void Resize() override;

 private:
  TShiftState KeyShift() const;
  void Track(TZDNativeControl* c);
  // Every control paints again and the form presents at the end of the pass.
  void RedrawAll();
  // Clears and composites only the damaged rectangles (window device pixels, rows from the top).
  void PresentDamage(std::vector<TRect> damage, int dw, int dh, double scale);
  // Presents by copying the hosts' software frames into the window's own pixels, the changed
  // rectangles alone where the window still shows the last such present; false when the window
  // cannot take them (then the form composites through OpenGL).
  bool PresentSoftware();
  bool FSoftwarePresented = false;
  void ReleaseMouse();
  // Whether a mouse event SDL reports for windowID is this form's: its own window's, or any while
  // the press it belongs to began here (at becomes the pointer's place in this window).
  bool PressedHere(LongWord windowID, TPoint& at);
  bool FMouseCaptured = false;
  // The drawable size of the last present (0 × 0 before the first).
  int FPresentedW = 0, FPresentedH = 0;
  UnicodeString FCaption = u"Zelto.Player";
  void* FWindow = nullptr;
  bool FShown = false;
  // MoveTo gave the window a place.
  bool FPlaced = false;
  bool FPresentPending = false;
  bool FWholePresent = true;
  LongInt FPresents = 0;
  LongInt FPartialPresents = 0;
  TZDNativeControl* FActive = nullptr;
  TZDNativeControl* FCapture = nullptr;
  TZDNativeControl* FHover = nullptr;
  TShiftState FButtons;
  LongInt FMouseX = 0, FMouseY = 0;
};

// The shift state of SDL's modifier bits: Ctrl gives both Ctrl and Meta (so the Command shortcuts
// of the toolkit are Linux's Ctrl shortcuts), the Super key gives Meta.
TShiftState ZDShiftFromSDLMod(LongWord mod);

// A window's rectangle brought inside a work area: its size held to the area's, then its place held
// inside the area, or (centre) centred on the area.
TRect ZDFitWindowRect(const TRect& window, const TRect& workArea, bool centre);

// The smallest rectangle holding both; an empty one (no width or no height) adds nothing.
TRect ZDRectUnion(const TRect& a, const TRect& b);

}  // namespace zp
