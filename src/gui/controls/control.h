// TZDControl, the element of the toolkit: a node of the control tree with its rectangle in logical
// units, layout settings (docking, anchors, margins, padding), visibility, enabled state, event
// handlers and the virtual operations painting and input dispatch call. The parent tree is separate
// from component ownership: a parent frees the children nobody owns; an owner frees its own.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <vector>

#include "gui/controls/component.h"
#include "gui/controls/theme.h"
#include "gui/render/canvas.h"

namespace zp {

class TZDSurface;
class TZDControl;
class TBinaryObjectWriter;
class TBinaryObjectReader;

// Implemented by a host window: the control that receives the host's streamed child controls.
class IZDRootProvider {
 public:
  virtual TZDControl* ZDStreamingRoot() = 0;

 protected:
  ~IZDRootProvider() = default;
};

using TGetChildProc = std::function<void(TComponent* child)>;
// Asked at design time when controls are pasted: the parent a control gets under a proposed one.
using TZDDesignPasteParentHookFunc = TZDControl* (*)(TZDControl* control, TComponent* proposedParent);
extern TZDDesignPasteParentHookFunc ZDDesignPasteParentHook;
// Frees every class's prototype (program end).
void ZDFreePrototypes();

enum TZDAlign : Byte { zalNone, zalTop, zalBottom, zalLeft, zalRight, zalClient };
enum TZDAnchor : Byte { zaLeft, zaTop, zaRight, zaBottom };
using TZDAnchors = TZDSet<TZDAnchor>;
enum TZDCursor : Byte { zcDefault, zcArrow, zcIBeam, zcHand, zcSizeWE, zcSizeNS, zcSizeAll, zcWait, zcNo };
enum TZDMouseButton : Byte { zmbLeft, zmbRight, zmbMiddle };

using TZDNotifyEvent = std::function<void(TZDControl* sender)>;
using TZDMouseEvent =
    std::function<void(TZDControl* sender, TZDMouseButton button, Single x, Single y, TZDShiftState shift)>;
using TZDMouseMoveEvent = std::function<void(TZDControl* sender, Single x, Single y, TZDShiftState shift)>;
using TZDMouseWheelEvent = std::function<void(TZDControl* sender, LongInt delta, Single x, Single y,
                                              TZDShiftState shift, bool& handled)>;
using TZDKeyEvent = std::function<void(TZDControl* sender, Word& key, TZDShiftState shift)>;
using TZDKeyPressEvent = std::function<void(TZDControl* sender, WideChar& ch)>;
using TZDPaintEvent = std::function<void(TZDControl* sender, TZDCanvas* canvas)>;

// One event property of a control as the form stream sees it: whether a handler is set, and reading
// and writing the handler as a std::any holding the event's own function type.
struct TZDEventSlot {
  std::function<bool()> IsSet;
  std::function<std::any()> Get;
  // Raises EReadError when the value holds another function type than the event's.
  std::function<void(const std::any&)> Set;
};

template <class F>
TZDEventSlot ZDEventSlot(F& field) {
  return {[&field] { return bool(field); }, [&field] { return std::any(field); },
          [&field](const std::any& v) {
            const F* f = std::any_cast<F>(&v);
            if (!f) throw EReadError(u"The handler has the wrong kind for this event");
            field = *f;
          }};
}

// One edge of a set of edges: 0 left, 1 top, 2 right, any other index bottom.
Single EdgeOf(const TZDEdges& edges, LongInt index);

class TZDControl : public TComponent {
  ZP_CLASS(TZDControl, TComponent)
 public:
  void Init() override;
  // Tear-down: leaves the parent, frees the children nobody owns (owned ones are only detached).
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;

  // Painting and input (the surface calls them).
  virtual void PaintUnbounded(TZDCanvas*) {}
  virtual void Paint(TZDCanvas* canvas);
  virtual void PaintForeground(TZDCanvas*) {}
  virtual void PaintUnboundedForeground(TZDCanvas*) {}
  virtual void PaintOverlay(TZDCanvas*) {}
  virtual void MouseDown(TZDMouseButton, Single, Single, TZDShiftState) {}
  virtual void MouseUp(TZDMouseButton, Single, Single, TZDShiftState) {}
  virtual void MouseMove(Single, Single, TZDShiftState) {}
  virtual void MouseEnter() { Invalidate(); }
  virtual void MouseLeave() { Invalidate(); }
  virtual bool MouseWheel(LongInt, Single, Single, TZDShiftState) { return false; }
  virtual void Click() {}
  virtual void DblClick() {}
  virtual void KeyDown(Word&, TZDShiftState) {}
  virtual void KeyUp(Word&, TZDShiftState) {}
  virtual void KeyPress(WideChar&) {}
  virtual void FocusChanged() { Invalidate(); }
  virtual void EnabledChanged() {}
  virtual void VisibleChanged() {}
  virtual void Resized() {}
  virtual void ChildAdded(TZDControl*) {}
  virtual void ChildRemoved(TZDControl*) {}
  virtual void SurfaceChanged() {}
  virtual void ThemeChanged() {}
  virtual TZDControl* OverlayHitTest(Single, Single) { return nullptr; }
  virtual void OverlayClosed() {}
  virtual void Animate(Double) {}
  virtual void SetBounds(Single aLeft, Single aTop, Single aWidth, Single aHeight);
  virtual TZDControl* StreamingChildParent() { return this; }
  virtual bool AcceptsDesignChildren() { return Parent == nullptr; }
  virtual bool DesignMouseDown(Single, Single) { return false; }
  virtual void DesignRevealChild(TZDControl*) {}
  virtual TZDControl* HitTest(Single x, Single y);
  virtual bool ContainsPoint(Single x, Single y) { return x >= 0 && x < Width && y >= 0 && y < Height; }
  virtual void LayoutChildren();
  virtual void ScrollChildIntoView(TZDControl*) {}
  // The theme font; nullptr without a surface.
  virtual TZDFont* GetFont();
  // The theme's control height; 26 without a theme.
  virtual Single GetDefaultHeight();
  virtual bool TabIntoChildren() { return true; }
  virtual bool WantsCtrlWheel() { return false; }
  virtual bool AnimationRenders() { return true; }
  virtual bool DialogChar(WideChar) { return false; }
  virtual bool WantsChars() { return false; }
  // Asks the surface for a new frame; nothing on a control without a surface.
  virtual void Invalidate();
  // Only how the control and the controls inside it paint changed (Paint is clipped to the control's
  // rectangle), as in a step of the busy animation or a new caption: the surface may redraw just
  // their rectangles. It draws a whole frame instead when one of them paints outside its rectangle.
  void InvalidatePaint();
  virtual bool WantsDirectDrag() { return false; }
  virtual bool ScrollByPixels(Single, Single) { return false; }

  // Tree.
  void SetParent(TZDControl* aParent);
  void AddChild(TZDControl* child);
  void RemoveChild(TZDControl* child);
  void ClearChildren();
  void BringToFront();
  void SendToBack();
  TZDControl* GetChild(LongInt index) const;
  LongInt GetChildCount() const { return LongInt(Children.size()); }
  LongInt IndexOfChild(const TZDControl* child) const;
  bool IsChildOf(const TZDControl* ancestor) const;
  TZDControl* FindByName(UnicodeStringView name);

  // Geometry.
  void SetLeft(Single v) { SetBounds(v, Top, Width, Height); }
  void SetTop(Single v) { SetBounds(Left, v, Width, Height); }
  void SetWidth(Single v) { SetBounds(Left, Top, v, Height); }
  void SetHeight(Single v) { SetBounds(Left, Top, Width, v); }
  Single Right() const { return Left + Width; }
  Single Bottom() const { return Top + Height; }
  TZDRect BoundsRect() const { return ZDRect(Left, Top, Right(), Bottom()); }
  TZDRect LocalRect() const { return ZDRect(0, 0, Width, Height); }
  TZDRect ClientRect() const;
  TZDPoint AbsoluteOrigin() const;
  TZDRect AbsoluteRect() const;
  TZDRect AbsoluteVisibleRect() const;
  TZDPoint LocalToAbsolute(Single x, Single y) const;
  TZDPoint AbsoluteToLocal(Single x, Single y) const;
  TZDPoint ParentToLocal(Single x, Single y) const;

  // Layout settings.
  void SetAlign(TZDAlign value);
  void SetAnchors(TZDAnchors value) { Anchors = value; }
  void SetMargins(const TZDEdges& e);
  void SetMarginEdge(LongInt index, Single value);
  void SetPadding(const TZDEdges& e);
  void SetPaddingEdge(LongInt index, Single value);
  TZDEdges GetMargins() const { return {MarginLeft, MarginTop, MarginRight, MarginBottom}; }
  TZDEdges GetPadding() const { return {PaddingLeft, PaddingTop, PaddingRight, PaddingBottom}; }
  void RequestLayout();
  // Keeps docked children in the order they were dropped in at design time.
  void DesignPlaceAligned();

  // State.
  void SetVisible(bool value);
  void SetEnabled(bool value);
  bool IsShowing() const;
  bool IsEnabledEffective() const;
  bool CanFocus() const { return Surface && IsEnabledEffective() && IsShowing(); }
  bool IsLoading() const { return HasState(csLoading); }
  void SetFocus();
  bool SelectFirst();
  void ScrollIntoView();
  // Click, OnClick and a new frame; stops early when a handler destroyed the control.
  void PerformClick();
  void SetPopupMenu(TComponent* menu);
  TComponent* GetPopupMenu() const { return PopupMenu; }
  TComponent* PopupMenuFor() const;
  // [ztfPrefix] without a surface or while the surface shows accelerator cues, else [ztfHidePrefix].
  TZDTextFlags AccelTextFlags() const;
  // The control is its surface's focused control / hover control.
  bool GetFocused() const;
  bool GetMouseOver() const;
  // Puts the control into, or takes it out of, its surface's animation list.
  void StartAnimation();
  void StopAnimation();

  // Dispatch (control_dispatch.cpp): the surface runs a control's virtual operation and its handler
  // in a fixed order through these. Each stops as soon as a step freed the control.
  void Surface_Paint(TZDCanvas* canvas, const TZDRect& clip);
  void Surface_PaintOverlay(TZDCanvas* canvas);
  void Surface_MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift);
  void Surface_MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift);
  void Surface_MouseMove(Single x, Single y, TZDShiftState shift);
  void Surface_MouseEnter();
  void Surface_MouseLeave();
  bool Surface_MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift);
  void Surface_KeyDown(Word& key, TZDShiftState shift);
  void Surface_KeyUp(Word& key, TZDShiftState shift);
  void Surface_KeyPress(WideChar& ch);
  void Surface_FocusChanged();
  void Surface_Animate(Double elapsed) { Animate(elapsed); }
  TZDControl* Surface_OverlayHitTest(Single x, Single y) { return OverlayHitTest(x, y); }
  void Surface_OverlayClosed() { OverlayClosed(); }

  // Published properties a descendant adds: written after the inherited ones (only those that differ
  // from the class's default); reading answers true for a name the class knows.
  virtual void WriteOwnProperties(TBinaryObjectWriter&) {}
  virtual bool ReadOwnProperty(TBinaryObjectReader&, UnicodeStringView) { return false; }
  // The event properties by name ("OnClick" ...): descendants add their own after the inherited ones.
  virtual void EventNames(std::vector<const char16_t*>& names);
  virtual bool EventSlot(UnicodeStringView name, TZDEventSlot& slot);
  // Component reference properties ("PopupMenu", a label's "FocusControl"): stored as the component's
  // name and set again, through the reading root, once the whole form is read.
  virtual bool IsReferenceProperty(UnicodeStringView name) const { return name == u"PopupMenu"; }
  virtual bool SetReference(UnicodeStringView name, TComponent* target);
  // The method names the event handlers were bound under (event name -> method name), so that a
  // stored form names them again.
  std::map<UnicodeString, UnicodeString> HandlerNames;

  // Streaming (streaming.cpp): which component is the parent while a form is read or written, which
  // children are written with the control, and which values differ from the class's defaults.
  bool HasParent() const { return true; }
  TComponent* GetParentComponent() const;
  virtual void SetParentComponent(TComponent* value);
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  TComponent* GetChildOwner() const { return GetOwner(); }
  // One instance of this control's class holding only its Init defaults.
  TZDControl* Prototype() const;
  // True when the control is its prototype or the named float property differs from it; raises
  // EPropertyError for a name that is not a float property.
  bool StoredFloat(UnicodeStringView propName) const;
  bool StoredLeft() const { return Align == zalNone && Left != 0; }
  bool StoredTop() const { return Align == zalNone && Top != 0; }
  bool StoredWidth() const;
  bool StoredHeight() const;
  bool StoredAlpha() const { return Alpha != 1.0f; }
  bool StoredMargin(LongInt index) const;
  bool StoredPadding(LongInt index) const;
  TZDControl* DesignControlAt(Single x, Single y, TComponent* root);

  // Theme access (theme_access.cpp).
  TZDTheme* GetTheme();
  TZDTheme* ResolvedStyleTheme();
  bool StyledChain() const;
  TZDColor StyleColor(LongInt index, TZDColor def) const;
  TZDFont* ThemeFont(LongInt size, TZDFontStyles styles);
  TZDStyle* GetStyle() const { return Style; }
  void SetStyle(TZDStyle* value) { Style->Assign(value); }
  void StyleChanged();
  // Marks the subtree's themes dirty and tells each control, parents before children.
  void Surface_ThemeChanged();

  TZDControl* Parent = nullptr;
  TZDSurface* Surface = nullptr;
  std::vector<TZDControl*> Children;
  Single Left = 0, Top = 0, Width = 100, Height = 24;
  bool Visible = true;
  bool Enabled = true;
  bool HitTestVisible = true;
  bool ClipChildren = true;
  bool TabStop = false;
  TZDAnchors Anchors{zaLeft, zaTop};
  TZDAlign Align = zalNone;
  Single MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  Single PaddingLeft = 0, PaddingTop = 0, PaddingRight = 0, PaddingBottom = 0;
  UnicodeString Hint;
  TZDCursor Cursor = zcDefault;
  TZDColor Color = 0;
  Single Alpha = 1.0f;
  bool LayingOut = false, LayoutPending = false;
  TZDNotifyEvent OnClick, OnDblClick;
  TZDMouseEvent OnMouseDown, OnMouseUp;
  TZDMouseMoveEvent OnMouseMove;
  TZDNotifyEvent OnMouseEnter, OnMouseLeave;
  TZDMouseWheelEvent OnMouseWheel;
  TZDKeyEvent OnKeyDown, OnKeyUp;
  TZDKeyPressEvent OnKeyPress;
  TZDNotifyEvent OnResize;
  TZDPaintEvent OnPaint;
  TZDNotifyEvent OnFocusChanged;
  TZDStyle* Style = nullptr;
  TZDTheme* ResolvedTheme = nullptr;
  bool ThemeDirty = true;
  Single LastParentWidth = -1, LastParentHeight = -1;
  bool Pressed = false;

 private:
  friend class TZDSurface;
  void InternalSetSurface(TZDSurface* surface);
  // Runs PaintUnbounded or PaintUnboundedForeground; what it draws inside a control of a partial
  // frame gives that frame up.
  void PaintUnboundedStep(TZDCanvas* canvas, void (TZDControl::*step)(TZDCanvas*));
  // Runs a click hook (Click, DblClick) and then its event; false when either freed this control.
  bool RunClickHook(void (TZDControl::*hook)(), const TZDNotifyEvent& event);
  TComponent* PopupMenu = nullptr;
};

// Creates a control as the child of parent (nullptr: detached); the parent frees it.
template <class T>
T* NewControl(TZDControl* parent) {
  T* c = New<T>();
  c->SetParent(parent);
  return c;
}

}  // namespace zp
