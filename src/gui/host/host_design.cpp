/*
 * Gives a host its design-time view and turns mouse input there into selections, moves, resizes
 * and rubber bands. PaintDesign shows one of two overlay elements, and their paint calls come back
 * to PaintMarks or PaintDesignPlaceholder. For the mouse, DesignWantsMouse decides whether a point
 * is taken, MouseDown picks one drag mode and stores the starting bounds, MouseMove works from
 * those bounds, and MouseUp ends the drag and reports through the hooks. FSelection is shared by
 * painting, grabbers and drags, and its first entry is the primary element. Pointer positions and
 * mark rectangles are compared directly, so both are in the surface's logical units.
 */
#include "gui/host/host_design.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"

namespace zp {

std::function<void(TZDControl*)> ZDDesignSelectHook;
// Takes precedence over ZDDesignSelectHook: when this one is set, the single-element hook is not
// called.
std::function<void(const TZDControlArray&, LongInt, bool)> ZDDesignSelectListHook;
// Called once for each element after a finished move or resize, and when an element handled the
// design click itself.
std::function<void(TZDControl*)> ZDDesignModifiedHook;
// Returning true makes DesignWantsMouse decline the point, so no selection or drag starts there.
// It is not asked while a drag is running.
std::function<bool(LongInt, LongInt)> ZDDesignAddModeHook;

namespace {

// Grabbers in hit-test order: the corners, then the middles of the top, bottom, left and right sides.
const TZDDesignEdges kGrabbers[] = {
    {zdeLeft, zdeTop}, {zdeRight, zdeTop}, {zdeLeft, zdeBottom}, {zdeRight, zdeBottom}, {zdeTop}, {zdeBottom},
    {zdeLeft},         {zdeRight}};

// Half-open: the left and top edges belong to the rectangle, the right and bottom do not, so two
// adjoining rectangles never both claim a point.
bool Inside(const TRect& r, LongInt x, LongInt y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// Appends the descendants depth first, each parent before its children; c itself is not added.
void Collect(TZDControl* c, std::vector<TZDControl*>& all) {
  for (TZDControl* k : c->Children) {
    all.push_back(k);
    Collect(k, all);
  }
}

// The element that draws the design marks in the surface's overlay pass; it is not owned by the
// form, so selection and streaming never see it.
class TZDDesignMarks : public TZDControl {
  ZP_CLASS(TZDDesignMarks, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    HitTestVisible = false;
  }
  void PaintOverlay(TZDCanvas* canvas) override {
    if (Designer) Designer->PaintMarks(canvas);
  }
  // Back pointer, set by PaintDesign just after the element is made; until then the overlay paints
  // nothing.
  TZDHostDesigner* Designer = nullptr;
};

// Stands in for the element tree when the host's renderer is not the software one: the design view
// cannot show a GPU frame, so it shows what the host is and how it will draw.
class TZDDesignPlaceholder : public TZDControl {
  ZP_CLASS(TZDDesignPlaceholder, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    HitTestVisible = false;
  }
  void PaintOverlay(TZDCanvas* canvas) override {
    if (Designer) Designer->PaintDesignPlaceholder(canvas);
  }
  TZDHostDesigner* Designer = nullptr;
};

// The design texts are 9 points: 12 pixels at 96 dots per inch.
constexpr LongInt kDesignTextPixels = 12;

// A rectangle's outline drawn in pieces of on pixels followed by off pixels.
void BrokenFrame(TZDCanvas* c, const TRect& r, TZDColor color, LongInt on, LongInt off) {
  // With on 4 and off 2, a side from 0 to 10 gets pieces 0 to 4 and 6 to 10; a last piece that
  // would pass the end is cut there. The sum of on and off must be positive or the loops would not
  // advance.
  for (LongInt x = r.Left; x < r.Right; x += on + off) {
    const Single x1 = Single(std::min(x + on, r.Right));
    c->FillRect(Single(x), Single(r.Top), x1, Single(r.Top + 1), color);
    c->FillRect(Single(x), Single(r.Bottom - 1), x1, Single(r.Bottom), color);
  }
  for (LongInt y = r.Top; y < r.Bottom; y += on + off) {
    const Single y1 = Single(std::min(y + on, r.Bottom));
    c->FillRect(Single(r.Left), Single(y), Single(r.Left + 1), y1, color);
    c->FillRect(Single(r.Right - 1), Single(y), Single(r.Right), y1, color);
  }
}

}  // namespace

// Returns true when the frame came from the software renderer, false when there is no surface or
// another renderer drew the placeholder. The pixel scale is updated first because a renderer made
// here takes its size from the surface's device size.
bool TZDHostDesigner::PaintDesign() {
  TZDSurface* surface = FHost->GetSurface();
  if (!surface) return false;
  FHost->UpdatePixelScale();
  if (!surface->Renderer)
    surface->SetRenderer(New<TZDRendererSoft>(surface->DeviceWidth(), surface->DeviceHeight()));
  FHost->GetTheme()->ApplyTo(surface->Theme);
  // The element hangs in the surface's tree and can be destroyed with it while this pointer stays
  // set, so a null test alone is not enough; a dead one is made again.
  if (!FMarks || !IsLiveObject(FMarks)) {
    auto* marks = NewControl<TZDDesignMarks>(surface->Root);
    marks->Designer = this;
    FMarks = marks;
  }
  if (!FPlaceholder || !IsLiveObject(FPlaceholder)) {
    auto* placeholder = NewControl<TZDDesignPlaceholder>(surface->Root);
    placeholder->Designer = this;
    FPlaceholder = placeholder;
  }
  const bool soft = surface->Renderer && surface->Renderer->GetProviderName() == u"Software";
  if (soft) {
    // The two overlays exclude each other. Both are switched on every call, so a change of
    // renderer between two paints leaves no stale overlay.
    surface->HideOverlay(FPlaceholder);
    surface->ShowOverlay(FMarks);
  } else {
    surface->HideOverlay(FMarks);
    surface->ShowOverlay(FPlaceholder);
  }
  surface->Invalidate();
  surface->Render();
  return soft;
}

UnicodeString TZDHostDesigner::DesignHintText() const {
  return FHost->GetName() + u": " + FHost->ClassName() + u" (" + FHost->GetRendererName() +
         u" preview)\nAdd a toolkit element with the designer's right-click menu.\nOr use the host's "
         u"component menu in the object inspector.";
}

void TZDHostDesigner::PaintDesignHint(TZDCanvas* canvas) {
  // The hint is for an empty host: it goes away once the form owns an element in the tree. FMarks
  // is needed because the font is looked up through it.
  if (DesignHasOwnedTree() || !FMarks) return;
  TZDFont* font = FMarks->ThemeFont(kDesignTextPixels, {});
  if (!font) return;
  const TZDSurface* surface = FHost->GetSurface();
  // Leaves a margin of 8 units on each side; a surface 16 units wide would give 8 to 8, with no
  // room for text.
  const TZDRect r = ZDRect(8, 8, Single(surface->LogicalWidth) - 8, Single(surface->LogicalHeight) - 8);
  if (r.IsEmpty()) return;
  canvas->DrawText(font, DesignHintText(), r, FHost->GetTheme()->GetColor(ztcTextDim), zhaLeft, zvaTop,
                   ZDMultiLineStyle({ztfSingleLine}));
}

UnicodeString TZDHostDesigner::DesignPlaceholderText() const {
  UnicodeString renderer;
  switch (FHost->GetRendererKind()) {
    case zrkDX11:
      renderer = u"Direct3D 11";
      break;
    case zrkDX9:
      renderer = u"Direct3D 9";
      break;
    case zrkNone:
      renderer = u"no renderer";
      break;
    default:
      renderer = u"auto (OpenGL)";
  }
  const TZDThemeSettings* theme = FHost->GetTheme();
  return FHost->GetName() + u": " + FHost->ClassName() + u"\nrenderer: " + renderer + u"\ntheme: " +
         theme->GetFontFamily() + u" " + IntToStr(theme->GetFontSize(0)) +
         u"px\nGPU surface renders at run time";
}

void TZDHostDesigner::PaintDesignPlaceholder(TZDCanvas* canvas) {
  const TZDSurface* surface = FHost->GetSurface();
  const TZDThemeSettings* theme = FHost->GetTheme();
  const LongInt w = surface->LogicalWidth, h = surface->LogicalHeight;
  if (w <= 0 || h <= 0) return;
  // The alpha bits are forced on so that the elements underneath do not show through a translucent
  // theme colour.
  canvas->FillRect(0, 0, Single(w), Single(h), theme->GetColor(ztcBackground) | 0xFF000000u);
  // The frame sits one unit inside the surface, so it needs more than 2 units each way: a width of
  // 3 leaves 1 to 2.
  if (w > 2 && h > 2) BrokenFrame(canvas, TRect{1, 1, w - 1, h - 1}, theme->GetColor(ztcAccent), 4, 2);
  TZDFont* font = FPlaceholder ? FPlaceholder->ThemeFont(kDesignTextPixels, {}) : nullptr;
  if (!font) return;
  canvas->DrawText(font, DesignPlaceholderText(), ZDRect(7, 7, Single(w) - 7, Single(h) - 7),
                   theme->GetColor(ztcTextDim), zhaLeft, zvaTop, ZDMultiLineStyle({ztfSingleLine}));
}

void TZDHostDesigner::PaintMarks(TZDCanvas* canvas) {
  PaintDesignHint(canvas);
  const TZDTheme* theme = FHost->GetSurface()->Theme;
  const TZDColor accent = theme->Colors[ztcAccent];
  // Grabbers take the accent colour only for a single selection, the one case where
  // DesignGrabberAt finds them; with several elements they are dim and only mark what is selected.
  const TZDColor grabber = FSelection.size() == 1 ? accent : theme->Colors[ztcTextDim];
  for (TZDControl* c : FSelection) {
    TRect r;
    if (!DesignControlRect(c, r)) continue;
    BrokenFrame(canvas, r, accent, 4, 2);
    for (TZDDesignEdges e : kGrabbers) {
      TRect g;
      if (DesignGrabberRect(r, e, g))
        canvas->FillRect(Single(g.Left), Single(g.Top), Single(g.Right), Single(g.Bottom), grabber);
    }
  }
  // Drawn only once the pointer has really moved, so a modified click shows no band. The far edges
  // get 1 added because they are exclusive: dragging from 10 to 14 gives 10 to 15, which includes
  // the pointer's own position.
  if (FDrag == zddRubber && FMoved) {
    const TRect band{std::min(FDownX, FCurX), std::min(FDownY, FCurY), std::max(FDownX, FCurX) + 1,
                     std::max(FDownY, FCurY) + 1};
    BrokenFrame(canvas, band, accent, 1, 1);
  }
}

TZDHostDesigner* TZDHostControl::Designer() {
  if (!FDesigner) FDesigner = new TZDHostDesigner(this);
  return FDesigner;
}

// Lives here because deleting needs the complete designer type, which the host's header only
// declares. The caller's pointer is cleared, so a later Designer() call would make a new one
// instead of using the deleted one.
void ZDReleaseDesigner(TZDHostDesigner*& designer) {
  delete designer;
  designer = nullptr;
}

TComponent* TZDHostDesigner::FormRoot() const {
  return FHost->GetOwner();
}

// The test of FormRoot() matters for a host without an owner: otherwise elements without an owner
// would compare equal to it and count as owned.
bool TZDHostDesigner::Owned(const TZDControl* c) const {
  return c && FormRoot() && c->GetOwner() == FormRoot();
}

TZDControl* TZDHostDesigner::Root() const {
  return FHost->GetSurface() ? FHost->GetSurface()->Root : nullptr;
}

TZDControl* TZDHostDesigner::DesignSelected(LongInt index) const {
  return index >= 0 && index < DesignSelectedCount() ? FSelection[size_t(index)] : nullptr;
}

// Compares addresses only and never follows the pointer.
bool TZDHostDesigner::DesignIsSelected(const TZDControl* element) const {
  return std::find(FSelection.begin(), FSelection.end(), element) != FSelection.end();
}

// Changes the selection without calling a hook, so a selection set from outside is not reported
// back; user gestures go through DesignSelectGesture. The same elements in the same order return
// early, with no reveal and no repaint.
void TZDHostDesigner::SetDesignSelected(const TZDControlArray& elements) {
  if (elements == FSelection) return;
  FSelection = elements;
  if (!FSelection.empty()) {
    TZDControl* primary = FSelection[0];
    // Walks from the primary element to the top, asking each parent to reveal the child on that
    // path, so nested containers are all covered.
    for (TZDControl* child = primary; child && child->Parent; child = child->Parent)
      child->Parent->DesignRevealChild(child);
  }
  if (FHost->GetSurface()) FHost->GetSurface()->Invalidate();
}

// Ends a running drag first; otherwise further mouse moves would go on changing elements of the
// former selection.
void TZDHostDesigner::SetDesignSelection(TZDControl* element) {
  FDrag = zddNone;
  SetDesignSelected(element ? TZDControlArray{element} : TZDControlArray{});
}

// An additive gesture toggles: with A and B selected, a gesture on B and C leaves A and C. A plain
// one replaces the selection.
void TZDHostDesigner::DesignSelectGesture(const TZDControlArray& elements, bool additive) {
  TZDControlArray next;
  if (additive) {
    next = FSelection;
    for (TZDControl* e : elements) {
      auto it = std::find(next.begin(), next.end(), e);
      if (it != next.end())
        next.erase(it);
      else
        next.push_back(e);
    }
  } else {
    next = elements;
  }
  SetDesignSelected(next);
  // The list hook gets the elements of the gesture and the additive flag, not the resulting
  // selection, so the receiver has to apply the toggle itself. The single hook can only express a
  // plain selection of one element.
  if (ZDDesignSelectListHook)
    ZDDesignSelectListHook(elements, LongInt(elements.size()), additive);
  else if (!additive && elements.size() == 1 && ZDDesignSelectHook)
    ZDDesignSelectHook(elements[0]);
}

// Removes the pointers to element from the selection, the press and the drag list. The drag has to
// end as well, since FMoving and FStartBounds are paired by index and only FMoving is shortened
// here.
void TZDHostDesigner::DesignUnselect(TZDControl* element) {
  std::erase(FSelection, element);
  FDrag = zddNone;
  if (FPressed == element) FPressed = nullptr;
  std::erase(FMoving, element);
}

TZDControl* TZDHostDesigner::DesignControlAt(LongInt x, LongInt y) const {
  TZDControl* root = Root();
  return root ? root->DesignControlAt(Single(x), Single(y), FormRoot()) : nullptr;
}

// Uses the point stored by the last DesignWantsMouse call, so that call must come first. Climbs
// from the element there to the nearest one that accepts children, and falls back to the root.
TZDControl* TZDHostDesigner::DesignDropTarget() const {
  TZDControl* c = DesignControlAt(FHitX, FHitY);
  while (c && !c->AcceptsDesignChildren()) c = c->Parent;
  return c ? c : Root();
}

// Gives the visible part of the element rounded to whole units. False means nothing to mark: not
// live, on another surface, not showing, or clipped to nothing. The liveness test precedes any
// other use of the pointer.
bool TZDHostDesigner::DesignControlRect(TZDControl* element, TRect& rect) const {
  rect = {};
  if (!element || !IsLiveObject(element) || element->Surface != FHost->GetSurface() || !element->IsShowing())
    return false;
  const TZDRect r = element->AbsoluteVisibleRect();
  rect = {LongInt(Round(r.Left)), LongInt(Round(r.Top)), LongInt(Round(r.Right)), LongInt(Round(r.Bottom))};
  return rect.Right > rect.Left && rect.Bottom > rect.Top;
}

bool TZDHostDesigner::DesignGrabberRect(const TRect& r, TZDDesignEdges e, TRect& out) const {
  // An edge set naming neither left nor right means the middle of the width; the same goes for top
  // and bottom and the height. Middles are left out at 20 units or less, where they would crowd
  // the corners.
  const bool horizontalMiddle = !e.Contains(zdeLeft) && !e.Contains(zdeRight);
  const bool verticalMiddle = !e.Contains(zdeTop) && !e.Contains(zdeBottom);
  if (horizontalMiddle && r.Width() <= 20) return false;
  if (verticalMiddle && r.Height() <= 20) return false;
  const LongInt x = e.Contains(zdeLeft)    ? r.Left
                    : e.Contains(zdeRight) ? r.Right - 1
                                           : (r.Left + r.Right) / 2;
  const LongInt y = e.Contains(zdeTop)      ? r.Top
                    : e.Contains(zdeBottom) ? r.Bottom - 1
                                            : (r.Top + r.Bottom) / 2;
  // A square of 7 units centred on the point: for the right edge of a rectangle from 10 to 50, x
  // is 49 and the square runs from 46 to 53.
  out = {x - 3, y - 3, x + 4, y + 4};
  return true;
}

// An empty set means no grabber was hit, which is also the answer unless exactly one element is
// selected.
TZDDesignEdges TZDHostDesigner::DesignGrabberAt(LongInt x, LongInt y) const {
  TRect r;
  if (FSelection.size() != 1 || !DesignControlRect(FSelection[0], r)) return {};
  for (TZDDesignEdges e : kGrabbers) {
    TRect g;
    if (!DesignGrabberRect(r, e, g)) continue;
    // The hit area is 2 units larger on each side than the drawn square, 11 units instead of 7.
    // Neighbouring areas can then overlap, and the corners win because kGrabbers lists them first.
    if (Inside({g.Left - 2, g.Top - 2, g.Right + 2, g.Bottom + 2}, x, y)) return e;
  }
  return {};
}

bool TZDHostDesigner::DesignHasOwnedTree() const {
  std::vector<TZDControl*> all;
  if (Root()) Collect(Root(), all);
  return std::any_of(all.begin(), all.end(), [this](TZDControl* c) { return Owned(c); });
}

void TZDHostDesigner::DesignStartMove(TZDControl* element) {
  FMoving.clear();
  FStartBounds.clear();
  if (FSelection.size() > 1) {
    for (TZDControl* c : FSelection) {
      // In a group, only showing elements without alignment are moved.
      if (c->Surface != FHost->GetSurface() || c->Align != zalNone || !c->IsShowing()) continue;
      bool ancestorSelected = false;
      for (TZDControl* p = c->Parent; p; p = p->Parent)
        if (DesignIsSelected(p)) ancestorSelected = true;
      // An element inside another selected one already travels with it; moving both would shift it
      // twice.
      if (!ancestorSelected) FMoving.push_back(c);
    }
  } else if (element && element->Align != zalClient) {
    FMoving.push_back(element);
  }
  // These rectangles hold left, top, width and height, not four edges; MouseMove passes Right and
  // Bottom on as the size.
  for (TZDControl* c : FMoving) FStartBounds.push_back(ZDRect(c->Left, c->Top, c->Width, c->Height));
  if (!FMoving.empty()) FDrag = zddMove;
}

bool TZDHostDesigner::DesignWantsMouse(LongInt x, LongInt y, TShiftState shift) {
  if (!FHost->HasState(csDesigning)) return false;
  FHitX = x;
  FHitY = y;
  // Both this test and the next are skipped during a drag, so its moves and release still arrive
  // when the pointer is over empty space.
  if (FDrag == zddNone && ZDDesignAddModeHook && ZDDesignAddModeHook(x, y)) return false;
  // On empty space only Ctrl is taken, to start a rubber band, and only when there are owned
  // elements to catch.
  if (FDrag == zddNone && DesignGrabberAt(x, y).IsEmpty() && !DesignControlAt(x, y))
    return shift.Contains(ssCtrl) && DesignHasOwnedTree();
  return true;
}

void TZDHostDesigner::MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y) {
  FDownX = FCurX = x;
  FDownY = FCurY = y;
  FDrag = zddNone;
  FMoved = false;
  FPressed = nullptr;
  TZDControl* at = DesignControlAt(x, y);
  if (button != mbLeft) {
    // Another button selects an unselected element but keeps an existing selection that includes
    // it, so a group survives a right click. No drag starts.
    if (at && !DesignIsSelected(at)) DesignSelectGesture({at}, false);
    return;
  }
  // Grabbers are tested before elements because they stick out past the selected element and may
  // lie over a neighbour.
  const TZDDesignEdges grabber = DesignGrabberAt(x, y);
  if (!grabber.IsEmpty()) {
    FDrag = zddResize;
    FGrabber = grabber;
    TZDControl* c = FSelection[0];
    FMoving = {c};
    // Unlike FStartBounds, this holds real edges, because a resize moves single edges.
    FResizeStart = ZDRect(c->Left, c->Top, c->Left + c->Width, c->Top + c->Height);
  } else if (shift.Contains(ssShift) || shift.Contains(ssCtrl)) {
    FDrag = zddRubber;
    FPressed = at;
    FAdditive = shift.Contains(ssShift);
    FRubberContainer = nullptr;
    // Ctrl fixes the container to the nearest owned element that accepts children, or the root.
    // With Shift alone it stays null, and DesignRubberControls finds one from the finished band.
    if (shift.Contains(ssCtrl)) {
      for (TZDControl* c = at; c; c = c->Parent)
        if (Owned(c) && c->AcceptsDesignChildren()) {
          FRubberContainer = c;
          break;
        }
      if (!FRubberContainer) FRubberContainer = Root();
    }
  } else if (at) {
    FPressed = at;
    // A press on one of several selected elements keeps the group so that it can be dragged;
    // MouseUp narrows the selection to that element if nothing moved.
    if (DesignIsSelected(at) && FSelection.size() > 1) {
      DesignStartMove(at);
    } else {
      DesignSelectGesture({at}, false);
      const TZDRect r = at->AbsoluteRect();
      // The element gets the press in its own coordinates. True means it used the click itself,
      // which counts as a modification and starts no move.
      if (at->DesignMouseDown(Single(x) - r.Left, Single(y) - r.Top)) {
        if (FHost->GetSurface()) FHost->GetSurface()->Invalidate();
        if (ZDDesignModifiedHook) ZDDesignModifiedHook(at);
      } else {
        DesignStartMove(at);
      }
    }
  }
  FCursor = CursorFor(FDrag == zddResize ? FGrabber : TZDDesignEdges{});
}

TCursor TZDHostDesigner::CursorFor(TZDDesignEdges e) const {
  const bool l = e.Contains(zdeLeft), t = e.Contains(zdeTop), r = e.Contains(zdeRight),
             b = e.Contains(zdeBottom);
  // Corners are tested before sides, since a corner set also contains its two sides. Opposite
  // corners share a cursor, and an empty set gives the default one.
  if ((l && t) || (r && b)) return crSizeNWSE;
  if ((r && t) || (l && b)) return crSizeNESW;
  if (l || r) return crSizeWE;
  if (t || b) return crSizeNS;
  return crDefault;
}

void TZDHostDesigner::MouseMove(TShiftState shift, LongInt x, LongInt y) {
  if (FDrag == zddNone || !shift.Contains(ssLeft)) {
    if (FDrag == zddNone) FCursor = CursorFor(DesignGrabberAt(x, y));
    return;
  }
  const LongInt dx = x - FDownX, dy = y - FDownY;
  // Ignores moves that go nowhere before the drag has begun. Once it has, returning to the start
  // must still pass, to put the original bounds back.
  if (!FMoved && dx == 0 && dy == 0) return;
  switch (FDrag) {
    case zddMove:
      for (size_t i = 0; i < FMoving.size(); ++i) {
        const TZDRect& s = FStartBounds[i];
        // Adds the whole distance to the starting bounds rather than a step to the current ones,
        // so nothing accumulates from move to move.
        FMoving[i]->SetBounds(s.Left + Single(dx), s.Top + Single(dy), s.Right, s.Bottom);
      }
      break;
    case zddResize: {
      TZDRect r = FResizeStart;
      // The opposite edge stays fixed and 4 units of size remain: with edges 10 and 50, dragging
      // the left edge by 60 gives min(70, 46) = 46.
      if (FGrabber.Contains(zdeLeft)) r.Left = std::min(r.Left + Single(dx), r.Right - 4);
      if (FGrabber.Contains(zdeRight)) r.Right = std::max(r.Right + Single(dx), r.Left + 4);
      if (FGrabber.Contains(zdeTop)) r.Top = std::min(r.Top + Single(dy), r.Bottom - 4);
      if (FGrabber.Contains(zdeBottom)) r.Bottom = std::max(r.Bottom + Single(dy), r.Top + 4);
      FMoving[0]->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
      break;
    }
    case zddRubber:
      FCurX = x;
      FCurY = y;
      // Until the pointer is more than 2 units away in some direction, FMoved stays unset and
      // MouseUp treats the gesture as a click.
      if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return;
      break;
    default:
      break;
  }
  FMoved = true;
  FCursor = CursorFor(FDrag == zddResize ? FGrabber : TZDDesignEdges{});
  if (FHost->GetSurface()) FHost->GetSurface()->Invalidate();
}

void TZDHostDesigner::MouseUp(TMouseButton, TShiftState, LongInt, LongInt) {
  if (FDrag == zddNone) return;
  const TZDDesignDrag mode = FDrag;
  // Cleared before the hooks run, so a hook that calls back into the designer finds no drag in
  // progress.
  FDrag = zddNone;
  switch (mode) {
    case zddMove:
      if (FMoved) {
        if (ZDDesignModifiedHook)
          for (TZDControl* c : FMoving) ZDDesignModifiedHook(c);
      } else if (FSelection.size() > 1 && FPressed) {
        DesignSelectGesture({FPressed}, false);
      }
      break;
    case zddResize:
      if (FMoved && ZDDesignModifiedHook) ZDDesignModifiedHook(FMoving[0]);
      break;
    case zddRubber:
      if (FMoved) {
        TZDControlArray found = DesignRubberControls();
        // A band without Shift that caught nothing selects its Ctrl container, if the form owns
        // it; failing that, the selection is emptied.
        if (found.empty() && !FAdditive && FRubberContainer && Owned(FRubberContainer))
          found = {FRubberContainer};
        if (!found.empty())
          DesignSelectGesture(found, FAdditive);
        else if (!FAdditive)
          SetDesignSelected({});
      } else if (FPressed) {
        DesignSelectGesture({FPressed}, FAdditive);
      }
      break;
    default:
      break;
  }
  FMoving.clear();
  FStartBounds.clear();
  if (FHost->GetSurface()) FHost->GetSurface()->Invalidate();
}

TZDControlArray TZDHostDesigner::DesignRubberControls() const {
  const TZDRect band = ZDRect(Single(std::min(FDownX, FCurX)), Single(std::min(FDownY, FCurY)),
                              Single(std::max(FDownX, FCurX)), Single(std::max(FDownY, FCurY)));
  TZDControl* container = FRubberContainer;
  if (!container) {
    container = Root();
    // Goes down one level at a time, as long as a showing child that accepts children encloses the
    // whole band, so the band picks among the elements of the innermost container around it.
    for (bool deeper = true; deeper && container;) {
      deeper = false;
      for (TZDControl* c : container->Children) {
        if (!c->IsShowing() || !c->AcceptsDesignChildren()) continue;
        const TZDRect r = c->AbsoluteVisibleRect();
        if (r.Left <= band.Left && r.Top <= band.Top && r.Right >= band.Right && r.Bottom >= band.Bottom) {
          container = c;
          deeper = true;
          break;
        }
      }
    }
  }
  TZDControlArray result;
  if (!container) return result;
  std::function<void(TZDControl*)> walk = [&](TZDControl* parent) {
    for (TZDControl* c : parent->Children) {
      if (!c->IsShowing()) continue;
      if (!Owned(c)) {
        walk(c);  // looks through elements the form does not own
        continue;
      }
      const TZDRect r = c->AbsoluteVisibleRect();
      // Any overlap is enough, but touching is not: a band ending at 20 misses an element starting
      // at 20. The walk does not enter owned elements, so a caught container is selected without
      // its children.
      if (r.Left < band.Right && r.Right > band.Left && r.Top < band.Bottom && r.Bottom > band.Top)
        result.push_back(c);
    }
  };
  walk(container);
  return result;
}

}  // namespace zp
