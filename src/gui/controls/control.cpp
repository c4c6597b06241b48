/*
 * Does the basic work of the control tree: linking parents and children, converting coordinates,
 * finding the control under a point, changing state and running clicks. AddChild and RemoveChild
 * keep Parent, Children and Surface in step, and InternalSetSurface passes a surface change down
 * the subtree. The order of Children matters, since HitTest asks the last child first. Changes end
 * in requests to the parent (RequestLayout) or the surface (Invalidate), not in direct painting.
 * Handlers can free the control they run for, so several methods check IsLiveObject before
 * touching it again.
 */
#include "gui/controls/control.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

bool SameNameIgnoringCase(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ZDUpCaseChar(a[i]) != ZDUpCaseChar(b[i])) return false;
  return true;
}

}  // namespace

Single EdgeOf(const TZDEdges& edges, LongInt index) {
  switch (index) {
    case 0:
      return edges.Left;
    case 1:
      return edges.Top;
    case 2:
      return edges.Right;
    default:
      return edges.Bottom;
  }
}

void TZDControl::Init() {
  inherited::Init();
  Children.clear();
  Left = Top = 0;
  Width = 100;
  Height = 24;
  Visible = Enabled = HitTestVisible = ClipChildren = true;
  TabStop = false;
  Anchors = {zaLeft, zaTop};
  Align = zalNone;
  Cursor = zcDefault;
  Color = 0;
  Alpha = 1.0f;
  LastParentWidth = LastParentHeight = -1;
  Style = New<TZDStyle>(this);
  ThemeDirty = true;
}

// Starts while the tree is still linked: the surface is dropped first, so that InternalSetSurface
// reaches the whole subtree, and then the control leaves its parent. Owned components go last, in
// the inherited call, which also frees the children this control both parents and owns.
void TZDControl::BeginDetach() {
  SetState(csDestroying, true);
  InternalSetSurface(nullptr);
  if (Parent) Parent->RemoveChild(this);
  while (!Children.empty()) {
    TZDControl* child = Children.back();
    Children.pop_back();
    // Unlinked before the free, so that the child's own BeginDetach finds no Parent and does not
    // call RemoveChild here.
    child->Parent = nullptr;
    child->Surface = nullptr;
    // An owned child belongs to its owner; one already dying is being freed by someone else.
    if (child->GetOwner() || child->HasState(csDestroying)) continue;
    FreeObject(child);
  }
  SetPopupMenu(nullptr);
  if (Style) Style->ClearOwner();
  FreeAndNil(Style);
  FreeAndNil(ResolvedTheme);
  inherited::BeginDetach();
}

void TZDControl::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == PopupMenu) PopupMenu = nullptr;
}

// With the Color 0 that Init sets, the alpha is zero and nothing is filled.
void TZDControl::Paint(TZDCanvas* canvas) {
  if (canvas && ZDColorA(Color) != 0) canvas->FillRect(0, 0, Width, Height, Color);
}

// Tree ---------------------------------------------------------------------------------------------

void TZDControl::SetParent(TZDControl* aParent) {
  if (aParent == Parent) return;
  if (Parent) Parent->RemoveChild(this);
  // A null aParent only detaches: the control is not freed and stays with the caller.
  if (aParent) aParent->AddChild(this);
}

void TZDControl::AddChild(TZDControl* child) {
  if (!child || child->Parent == this || child == this) return;
  // A child sits in one Children list at a time, so it leaves the old parent first. That step goes
  // through a null surface: moving a child between two parents on a surface runs its
  // SurfaceChanged twice.
  if (child->Parent) child->Parent->RemoveChild(child);
  child->Parent = this;
  Children.push_back(child);
  child->InternalSetSurface(Surface);
  if (Surface && (child->StyledChain() || StyledChain())) child->Surface_ThemeChanged();
  ChildAdded(child);
  RequestLayout();
  Invalidate();
}

void TZDControl::RemoveChild(TZDControl* child) {
  if (!child || child->Parent != this) return;
  const auto it = std::find(Children.begin(), Children.end(), child);
  if (it == Children.end()) return;
  Children.erase(it);
  child->Parent = nullptr;
  child->InternalSetSurface(nullptr);
  ChildRemoved(child);
  RequestLayout();
  Invalidate();
}

// Each child takes itself out of Children in its own BeginDetach, through RemoveChild, and that is
// what ends the loop. Unlike in BeginDetach, children that have an owner are freed too.
void TZDControl::ClearChildren() {
  while (!Children.empty()) FreeObject(Children.back());
  Invalidate();
}

// Moves the control to the end of the list, where HitTest looks first. The list cannot be empty
// here, because a control with a Parent is in that parent's Children.
void TZDControl::BringToFront() {
  if (!Parent || Parent->Children.back() == this) return;
  auto& list = Parent->Children;
  list.erase(std::find(list.begin(), list.end(), this));
  list.push_back(this);
  Parent->RequestLayout();
  Invalidate();
}

void TZDControl::SendToBack() {
  if (!Parent || Parent->Children.front() == this) return;
  auto& list = Parent->Children;
  list.erase(std::find(list.begin(), list.end(), this));
  list.insert(list.begin(), this);
  Parent->RequestLayout();
  Invalidate();
}

TZDControl* TZDControl::GetChild(LongInt index) const {
  if (index < 0 || index >= GetChildCount())
    throw EListError(u"List index (" + IntToStr(index) + u") out of bounds");
  return Children[size_t(index)];
}

LongInt TZDControl::IndexOfChild(const TZDControl* child) const {
  const auto it = std::find(Children.begin(), Children.end(), child);
  return it == Children.end() ? -1 : LongInt(it - Children.begin());
}

bool TZDControl::IsChildOf(const TZDControl* ancestor) const {
  if (!ancestor) return false;
  for (const TZDControl* p = Parent; p; p = p->Parent)
    if (p == ancestor) return true;
  return false;
}

// Depth first: the control itself, then each child with its whole subtree, so the first match in
// that order wins when names repeat.
TZDControl* TZDControl::FindByName(UnicodeStringView name) {
  if (SameNameIgnoringCase(GetName(), name)) return this;
  for (TZDControl* c : Children)
    if (TZDControl* found = c->FindByName(name)) return found;
  return nullptr;
}

// A control that already has this surface ends the descent, so a subtree must share one surface.
// The old surface is told while Surface still points to it, and the children are switched before
// this control's SurfaceChanged runs.
void TZDControl::InternalSetSurface(TZDSurface* surface) {
  if (Surface == surface) return;
  if (Surface) Surface->ControlDestroying(this);
  Surface = surface;
  for (TZDControl* c : Children) c->InternalSetSurface(surface);
  SurfaceChanged();
}

// Geometry ------------------------------------------------------------------------------------------

void TZDControl::SetBounds(Single aLeft, Single aTop, Single aWidth, Single aHeight) {
  // The negated test turns NaN into 0 as well as negative sizes. A width of -5 becomes 0 here, so
  // the comparisons below see the clamped value and a control already 0 wide does not count as
  // resized.
  if (!(aWidth >= 0)) aWidth = 0;
  if (!(aHeight >= 0)) aHeight = 0;
  const bool moved = aLeft != Left || aTop != Top;
  const bool sized = aWidth != Width || aHeight != Height;
  if (!moved && !sized) return;
  Left = aLeft;
  Top = aTop;
  Width = aWidth;
  Height = aHeight;
  Invalidate();
  if (sized) {
    Resized();
    LayoutChildren();
    if (OnResize) {
      // The handler may free this control: keep the handler alive and stop when it did.
      const TZDNotifyEvent handler = OnResize;
      handler(this);
      if (!IsLiveObject(this)) return;
    }
  }
  // Moves made during the parent's layout pass come from the layout itself and must not reorder
  // the docked children.
  if (moved && Parent && !Parent->LayingOut) DesignPlaceAligned();
  if (Parent) Parent->RequestLayout();
}

TZDRect TZDControl::ClientRect() const {
  // In local coordinates. Padding larger than the control gives an empty rectangle, not an
  // inverted one: Width 10 with paddings 8 and 6 yields Left 8 and Right 4, and Right is then
  // raised to 8.
  TZDRect r = ZDRect(PaddingLeft, PaddingTop, Width - PaddingRight, Height - PaddingBottom);
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Left and Top count from the parent's padded area, so each step up adds that padding too: a root
// at 10 with PaddingLeft 4 and a child at 20 give 34.
TZDPoint TZDControl::AbsoluteOrigin() const {
  TZDPoint p{0, 0};
  for (const TZDControl* c = this; c; c = c->Parent) {
    p.X += c->Left;
    p.Y += c->Top;
    if (c->Parent) {
      p.X += c->Parent->PaddingLeft;
      p.Y += c->Parent->PaddingTop;
    }
  }
  return p;
}

TZDRect TZDControl::AbsoluteRect() const {
  const TZDPoint o = AbsoluteOrigin();
  return ZDRect(o.X, o.Y, o.X + Width, o.Y + Height);
}

TZDRect TZDControl::AbsoluteVisibleRect() const {
  TZDRect r = AbsoluteRect();
  for (const TZDControl* a = Parent; a && !r.IsEmpty(); a = a->Parent) {
    // An ancestor that does not clip is passed over, but those above it still cut the result.
    if (!a->ClipChildren) continue;
    const TZDRect ar = a->AbsoluteRect();
    const TZDRect cr = a->ClientRect();
    r = r.Intersect(ar).Intersect(
        ZDRectXYWH(ar.Left + a->PaddingLeft, ar.Top + a->PaddingTop, cr.Width(), cr.Height()));
  }
  return r;
}

TZDPoint TZDControl::LocalToAbsolute(Single x, Single y) const {
  const TZDPoint o = AbsoluteOrigin();
  return {o.X + x, o.Y + y};
}

TZDPoint TZDControl::AbsoluteToLocal(Single x, Single y) const {
  const TZDPoint o = AbsoluteOrigin();
  return {x - o.X, y - o.Y};
}

TZDPoint TZDControl::ParentToLocal(Single x, Single y) const {
  TZDPoint p{x - Left, y - Top};
  if (Parent) {
    p.X -= Parent->PaddingLeft;
    p.Y -= Parent->PaddingTop;
  }
  return p;
}

TZDControl* TZDControl::HitTest(Single x, Single y) {
  // A point outside this control ends the search, so the parts of children that stick out of it
  // cannot be hit. Enabled plays no part.
  if (!Visible || !ContainsPoint(x, y)) return nullptr;
  // Runs from the last child to the first, so the later of two overlapping children gets the
  // point. The point is moved into the child's coordinates: x 50 with PaddingLeft 4 and a child at
  // Left 20 becomes 26.
  for (size_t i = Children.size(); i-- > 0;) {
    TZDControl* c = Children[i];
    if (!c->Visible) continue;
    if (TZDControl* hit = c->HitTest(x - c->Left - PaddingLeft, y - c->Top - PaddingTop)) return hit;
  }
  // With HitTestVisible off the control itself lets the point through, though its children have
  // had their chance to take it.
  return HitTestVisible ? this : nullptr;
}

// State ---------------------------------------------------------------------------------------------

void TZDControl::Invalidate() {
  if (Surface) Surface->InvalidateControl(this);
}

void TZDControl::InvalidatePaint() {
  if (Surface) Surface->InvalidateControlPaint(this);
}

void TZDControl::SetVisible(bool value) {
  if (Visible == value) return;
  Visible = value;
  // Hiding makes the same call as leaving the surface, although the control stays in the tree and
  // keeps its Surface.
  if (!value && Surface) Surface->ControlDestroying(this);
  VisibleChanged();
  // A handler run by VisibleChanged (a page's OnShow) may have freed the control.
  if (!IsLiveObject(this)) return;
  if (Parent) Parent->RequestLayout();
  Invalidate();
}

void TZDControl::SetEnabled(bool value) {
  if (Enabled == value) return;
  Enabled = value;
  // A disabled control loses the focus (told), the hover (told) and a capture held inside it.
  if (!value && Surface) {
    Surface->ControlDisabled(this);
    if (!IsLiveObject(this)) return;
  }
  EnabledChanged();
  // The state shows in the painting of the control and the controls inside it alone; what else it
  // moves (the focus, the hover) asks for its own frame.
  InvalidatePaint();
}

bool TZDControl::IsShowing() const {
  if (!Surface) return false;
  for (const TZDControl* c = this; c; c = c->Parent)
    if (!c->Visible) return false;
  return true;
}

// One disabled ancestor is enough to disable the control; Enabled alone tells only its own
// setting.
bool TZDControl::IsEnabledEffective() const {
  for (const TZDControl* c = this; c; c = c->Parent)
    if (!c->Enabled) return false;
  return true;
}

void TZDControl::SetFocus() {
  if (CanFocus()) Surface->SetFocused(this);
}

bool TZDControl::GetFocused() const {
  return Surface && Surface->Focused == this;
}

bool TZDControl::GetMouseOver() const {
  return Surface && Surface->HoverControl == this;
}

TZDTextFlags TZDControl::AccelTextFlags() const {
  if (!Surface || Surface->AccelCuesVisible()) return {ztfPrefix};
  return {ztfHidePrefix};
}

void TZDControl::StartAnimation() {
  if (Surface) Surface->StartAnimation(this);
}

void TZDControl::StopAnimation() {
  if (Surface) Surface->StopAnimation(this);
}

// Depth first in Children order: a hidden or disabled control shuts out its whole subtree, and a
// tab stop is taken before its own children. The control itself is never chosen. The search does
// not look above it, so CanFocus checks the ancestors afterwards.
bool TZDControl::SelectFirst() {
  std::function<TZDControl*(TZDControl*)> search = [&](TZDControl* c) -> TZDControl* {
    if (!c->Visible || !c->Enabled) return nullptr;
    if (c != this && c->TabStop) return c;
    if (!c->TabIntoChildren()) return nullptr;
    for (TZDControl* child : c->Children)
      if (TZDControl* found = search(child)) return found;
    return nullptr;
  };
  TZDControl* target = search(this);
  if (!target || !target->CanFocus()) return false;
  target->SetFocus();
  // True only when the focus really moved there (a FocusChanged handler may have moved it on).
  return IsLiveObject(target) && target->GetFocused();
}

void TZDControl::ScrollIntoView() {
  // Goes from the nearest ancestor outwards, and each one is handed this control, not the ancestor
  // below it.
  for (TZDControl* a = Parent; a; a = a->Parent) a->ScrollChildIntoView(this);
}

void TZDControl::PerformClick() {
  if (!IsEnabledEffective()) return;
  if (!RunClickHook(&TZDControl::Click, OnClick)) return;
  Invalidate();
}

bool TZDControl::RunClickHook(void (TZDControl::*hook)(), const TZDNotifyEvent& event) {
  (this->*hook)();
  // event refers to a member of this control, so it may be read only after this check. A handler
  // that the hook has just set or cleared is already taken into account.
  if (!IsLiveObject(this)) return false;
  if (!event) return true;
  // The handler may free this control: keep the handler alive and check before going on.
  const TZDNotifyEvent handler = event;
  handler(this);
  return IsLiveObject(this);
}

void TZDControl::SetPopupMenu(TComponent* menu) {
  if (menu == PopupMenu) return;
  // The registration moves with the pointer: it is what makes Notification clear PopupMenu when
  // the menu is freed first.
  if (PopupMenu) PopupMenu->RemoveFreeNotification(this);
  PopupMenu = menu;
  if (menu) menu->FreeNotification(this);
}

// The nearest menu up the tree wins, starting with the control's own.
TComponent* TZDControl::PopupMenuFor() const {
  for (const TZDControl* c = this; c; c = c->Parent)
    if (c->PopupMenu) return c->PopupMenu;
  return nullptr;
}

}  // namespace zp
