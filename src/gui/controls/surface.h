// The surface a control tree is shown on: it owns the root control, the theme, the font cache, the
// canvas, the renderer and the two draw lists (the tree, then the overlays), and keeps the interaction
// state of the tree: keyboard focus, pointer capture, hover, the shown overlays and the animating
// controls. Something that changes the look invalidates; the host asks NeedsRender on its frame timer
// and calls Render, which rebuilds the lists only when they are stale. Input from the host enters
// through the pointer, wheel and key entry points (surface_input.cpp).
#pragma once

#include <functional>
#include <vector>

#include "gui/controls/control.h"
#include "gui/controls/theme.h"

namespace zp {

class TZDSurface;

enum TZDAccelCues : Byte { zacAlways, zacOnAlt, zacNever };

using TZDCursorEvent = std::function<void(TZDSurface* sender, TZDCursor cursor)>;
using TZDClipboardGetEvent = std::function<UnicodeString(TZDSurface* sender)>;
using TZDClipboardSetEvent = std::function<void(TZDSurface* sender, const UnicodeString& s)>;
using TZDSurfaceNotifyEvent = std::function<void(TZDSurface* sender)>;

// Key codes the surface itself reads.
constexpr Word ZDKeyTab = 9;
constexpr Word ZDKeyEscape = 27;
constexpr Word ZDKeyAlt = 18;

// The held-button member of the shift state for a mouse button.
TZDShiftStateMember ZDButtonShift(TZDMouseButton button);

// Collects, depth-first in tree order, the visible, effectively enabled tab stops below control
// (itself included), descending only where TabIntoChildren allows.
void CollectTabStops(TZDControl* control, std::vector<TZDControl*>& list);

class TZDSurface : public TBetterObject {
  ZP_CLASS(TZDSurface, TBetterObject)
 public:
  ~TZDSurface() override;
  void Init() override;
  // Frees the control tree while the surface can still answer it.
  void BeginDetach() override;

  // Size and scale.
  void Resize(LongInt w, LongInt h);
  void SetPixelScale(Single scale);
  void SetViewport(LongInt deviceWidth, LongInt deviceHeight, Single scale);
  LongInt DeviceWidth() const;
  LongInt DeviceHeight() const;
  TZDRect BoundsRect() const { return ZDRect(0, 0, Single(LogicalWidth), Single(LogicalHeight)); }

  // Resources. The surface owns the renderer and the theme it is given.
  void SetRenderer(TZDRenderer* renderer);
  void SetTheme(TZDTheme* theme);
  // The font of the surface theme's family, size and styles.
  TZDFont* DefaultFont();
  void SetAntialias(bool value);

  // Frames.
  void Invalidate();
  // Only r (surface units, absolute) looks different, nothing else: the next frame may redraw just that
  // rectangle on a renderer that keeps its last frame. An Invalidate meanwhile makes it a whole frame.
  void InvalidateRect(const TZDRect& r);
  // Only c's own painting and that of the controls inside it changed: InvalidateRect of their
  // visible rectangles. The frame is still drawn whole when c, or a control inside it, turns out to
  // paint outside its rectangle (an unbounded paint, an overlay).
  void InvalidateControlPaint(TZDControl* c);
  // Adds r to parts (merged with those it meets; all of them one rectangle beyond kMaxDirtyParts).
  static void AddDirtyPart(std::vector<TZDRect>& parts, TZDRect r);
  // A control's Invalidate: a whole frame, or, while c lies in PaintScope, the scope's own part.
  void InvalidateControl(TZDControl* c);
  bool NeedsRender();
  bool IsAnimating() const { return !Animating.empty(); }
  // One animation step: elapsed is the milliseconds since the previous one.
  void Update(Double elapsed);
  void BuildLists();
  // Records only what can reach clip (logical units): the lists then serve a partial frame inside it
  // and no other frame (ListsWhole is false until the next whole recording).
  void BuildLists(const TZDRect& clip);
  void Render();

  // Overlays (pop-up parts drawn above the tree and asked first for pointer events).
  void ShowOverlay(TZDControl* c);
  void HideOverlay(TZDControl* c);
  bool OverlayVisible(const TZDControl* c) const;
  void CloseAllOverlays();

  void StartAnimation(TZDControl* c);
  void StopAnimation(TZDControl* c);

  // Host services.
  UnicodeString ClipboardGet();
  void ClipboardSet(const UnicodeString& text);
  void SetCursor(TZDCursor cursor);

  // Drops every reference the surface keeps to the control or its subtree (focus, capture, hover,
  // pressed control, overlay and animation entries) without telling them.
  void ControlDestroying(TZDControl* c);
  // The control is alive and on this surface. Answered from the registry of live objects, so a
  // control that a handler freed is recognised without reading its memory.
  bool IsValidControl(const TZDControl* c) const;
  // A control on this surface was disabled: it loses focus (told), hover (told) and the pointer
  // capture held by it or inside it.
  void ControlDisabled(TZDControl* c);

  // Input and focus (surface_input.cpp).
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift);
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift);
  void MouseMove(Single x, Single y, TZDShiftState shift);
  void MouseLeave();
  bool MouseWheel(LongInt wheelDelta, Single x, Single y, TZDShiftState shift);
  bool ScrollByPixelsAt(Single x, Single y, Single dx, Single dy);
  bool KeyDown(Word& key, TZDShiftState shift);
  void KeyUp(Word& key, TZDShiftState shift);
  void KeyPress(WideChar& ch);
  void SetEnabled(bool value);
  void SetFocused(TZDControl* c);
  void FocusNext(bool backward);
  void Capture(TZDControl* c) { CaptureControl = c; }
  void ReleaseCapture(TZDControl* c) {
    if (CaptureControl == c) CaptureControl = nullptr;
  }
  TZDControl* ControlAt(Single x, Single y) { return TargetFor(x, y); }
  void SetAccelCues(TZDAccelCues value);
  void SetAltDown(bool value);
  bool AccelCuesVisible() const;
  bool DispatchDialogChar(WideChar ch);

  TZDRenderer* Renderer = nullptr;
  TZDControl* Root = nullptr;
  TZDTheme* Theme = nullptr;
  TZDFontCache* FontCache = nullptr;
  TZDCanvas* Canvas = nullptr;
  TZDDrawList* BaseList = nullptr;
  TZDDrawList* OverlayList = nullptr;
  // What a partial frame hands the renderer: the lists' triangles that can reach its part.
  TZDDrawList* PartList = nullptr;
  TZDDrawList* PartOverlayList = nullptr;
  LongInt LogicalWidth = 0, LogicalHeight = 0;
  Single PixelScale = 1.0f;
  LongInt DeviceWidthOverride = 0, DeviceHeightOverride = 0;
  bool Dirty = true;
  bool ListsBuilt = false;
  // The lists hold the whole tree (not only what a partial frame's parts can reach).
  bool ListsWhole = true;
  // What InvalidateRect gathered since the last frame, and how many frames were drawn in part.
  bool PartDirty = false;
  TZDRect DirtyPart;
  // DirtyPart as separate rectangles (those that overlap made one), at most kMaxDirtyParts: each is
  // drawn as a partial frame of its own, so changes far apart do not redraw all that lies between.
  static constexpr size_t kMaxDirtyParts = 6;
  std::vector<TZDRect> DirtyParts;
  LongInt PartialFrames = 0;
  // What the last Render drew: only LastFramePart (device pixels, the edges' pixel included) when
  // LastFramePartial, otherwise the whole target (or nothing, when no renderer was ready). A host
  // presents only that part of its frame.
  bool LastFramePartial = false;
  TZDRect LastFramePart;
  // The parts of a partial frame one by one (LastFramePart is their union).
  std::vector<TZDRect> LastFrameParts;
  // The controls InvalidateControlPaint named since the last frame.
  std::vector<TZDControl*> PartControls;
  // While set, a whole invalidation raised by this control or one inside it is narrowed to the
  // control's rectangle: it is rearranging only its own children (a view placing its scroll bars).
  TZDControl* PaintScope = nullptr;
  // Kept by the paint walk while it draws the controls of a partial frame: how deep it is inside
  // one of them, and whether one of them drew outside its rectangle (then the frame is drawn whole).
  std::vector<TZDControl*> PartWatch;
  LongInt PartPaintDepth = 0;
  bool PartSpoiled = false;
  bool WatchesPart(const TZDControl* c) const;
  // The paint walk of BuildLists is running.
  bool Building = false;
  TZDControl* Focused = nullptr;
  TZDControl* CaptureControl = nullptr;
  TZDControl* HoverControl = nullptr;
  bool Antialias = true;
  TZDControl* PressedControl = nullptr;
  bool Enabled = true;
  TZDAccelCues AccelCues = zacAlways;
  bool AltDown = false;
  bool SuppressKeyPress = false;
  std::vector<TZDControl*> Overlays;
  std::vector<TZDControl*> Animating;
  Single LastMouseX = 0, LastMouseY = 0;
  TZDCursor CurrentCursor = zcDefault;
  TZDCursorEvent OnCursor;
  TZDClipboardGetEvent OnClipboardGet;
  TZDClipboardSetEvent OnClipboardSet;
  TZDSurfaceNotifyEvent OnInvalidate;
  // The component hosting the surface: the streaming parent of the root's children.
  TComponent* Host = nullptr;

 private:
  TZDControl* TargetFor(Single x, Single y);
  void UpdateHover(Single x, Single y, TZDShiftState shift);
  // True when the subtree held the focus, capture, hover, press or an overlay.
  bool ForgetSubtree(TZDControl* c);
  void FreeLists();
};

// Makes c the surface's PaintScope for a block (c places its own children) and restores the scope
// before it when the block ends.
class TZDPaintScope {
 public:
  explicit TZDPaintScope(TZDControl* c);
  ~TZDPaintScope();
  TZDPaintScope(const TZDPaintScope&) = delete;
  TZDPaintScope& operator=(const TZDPaintScope&) = delete;

 private:
  TZDSurface* FSurface;
  TZDControl* FPrevious = nullptr;
};

}  // namespace zp
