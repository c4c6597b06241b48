// Input routing of the surface: which control gets each pointer, wheel, key and character event, and
// how focus, capture, hover, the pointer shape, overlays, Tab navigation and accelerators follow.
// Handlers may free controls at any step; every step after one asks IsValidControl (the registry of
// live objects) before it touches a control again.
#include <algorithm>

#include "gui/controls/surface.h"

namespace zp {

namespace {

bool IsInsideOverlay(const std::vector<TZDControl*>& overlays, const TZDControl* t) {
  for (const TZDControl* o : overlays)
    if (t == o || t->IsChildOf(o)) return true;
  return false;
}

}  // namespace

void CollectTabStops(TZDControl* control, std::vector<TZDControl*>& list) {
  if (!control || !control->Visible) return;
  if (control->TabStop && control->IsEnabledEffective()) list.push_back(control);
  if (!control->TabIntoChildren()) return;
  for (TZDControl* c : control->Children) CollectTabStops(c, list);
}

TZDControl* TZDSurface::TargetFor(Single x, Single y) {
  if (IsValidControl(CaptureControl)) return CaptureControl;
  for (size_t i = Overlays.size(); i-- > 0;) {
    TZDControl* o = Overlays[i];
    if (!IsValidControl(o)) continue;
    if (TZDControl* hit = o->Surface_OverlayHitTest(x, y)) return hit;
  }
  return Root ? Root->HitTest(x, y) : nullptr;
}

void TZDSurface::UpdateHover(Single x, Single y, TZDShiftState) {
  TZDControl* t = TargetFor(x, y);
  if (t && !t->IsEnabledEffective()) t = nullptr;
  if (t == HoverControl) return;
  TZDControl* old = HoverControl;
  HoverControl = t;
  if (IsValidControl(old)) old->Surface_MouseLeave();
  // The leave handler may have freed the new hover control or moved the hover on.
  if (t && IsValidControl(t) && HoverControl == t) {
    t->Surface_MouseEnter();
    if (IsValidControl(t) && HoverControl == t) SetCursor(t->Cursor);
  } else if (!t) {
    SetCursor(zcDefault);
  }
}

void TZDSurface::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  if (!Enabled) return;
  LastMouseX = x;
  LastMouseY = y;
  TZDControl* t = TargetFor(x, y);
  if (!Overlays.empty()) {
    bool inside = t && IsInsideOverlay(Overlays, t);
    // A copy: an overlay's hit test must not change the list, but nothing here relies on it.
    const std::vector<TZDControl*> shown = Overlays;
    for (TZDControl* o : shown)
      if (!inside && IsValidControl(o) && o->Surface_OverlayHitTest(x, y)) inside = true;
    // A press outside every pop-up closes them and still acts on the control below.
    if (!inside) CloseAllOverlays();
  }
  if (!IsValidControl(t) || !t->IsEnabledEffective()) {
    if (button == zmbLeft) SetFocused(nullptr);
    return;
  }
  PressedControl = t;
  if (button == zmbLeft && t->TabStop) {
    SetFocused(t);
    if (!IsValidControl(t)) return;
  }
  if (!CaptureControl) Capture(t);
  const TZDPoint p = t->AbsoluteToLocal(x, y);
  t->Surface_MouseDown(button, p.X, p.Y, shift);
}

void TZDSurface::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  if (!Enabled) return;
  LastMouseX = x;
  LastMouseY = y;
  TZDControl* p = CaptureControl ? CaptureControl : PressedControl;
  if (IsValidControl(p)) {
    const TZDPoint l = p->AbsoluteToLocal(x, y);
    p->Surface_MouseUp(button, l.X, l.Y, shift);
  }
  if (button == zmbLeft) PressedControl = nullptr;
  TZDShiftState others = shift;
  others.Exclude(ZDButtonShift(button));
  if (!others.Contains(zssLeft) && !others.Contains(zssRight) && !others.Contains(zssMiddle)) {
    PressedControl = nullptr;
    CaptureControl = nullptr;
  }
  UpdateHover(x, y, shift);
}

void TZDSurface::MouseMove(Single x, Single y, TZDShiftState shift) {
  if (!Enabled) return;
  LastMouseX = x;
  LastMouseY = y;
  UpdateHover(x, y, shift);
  TZDControl* p = CaptureControl ? CaptureControl : HoverControl;
  if (!IsValidControl(p)) return;
  const TZDPoint l = p->AbsoluteToLocal(x, y);
  p->Surface_MouseMove(l.X, l.Y, shift);
}

void TZDSurface::MouseLeave() {
  if (CaptureControl) return;
  TZDControl* old = HoverControl;
  HoverControl = nullptr;
  SetCursor(zcDefault);
  if (IsValidControl(old)) old->Surface_MouseLeave();
}

bool TZDSurface::MouseWheel(LongInt wheelDelta, Single x, Single y, TZDShiftState shift) {
  if (!Enabled) return false;
  TZDControl* c = TargetFor(x, y);
  while (IsValidControl(c)) {
    TZDControl* parent = c->Parent;
    if (c->IsEnabledEffective() && (!shift.Contains(zssCtrl) || c->WantsCtrlWheel())) {
      const TZDPoint l = c->AbsoluteToLocal(x, y);
      if (c->Surface_MouseWheel(wheelDelta, l.X, l.Y, shift)) {
        // The content under the pointer moved: hover follows.
        if (!CaptureControl) MouseMove(x, y, shift);
        return true;
      }
      // The handler may have freed the control: its parent is read again only when it lives.
      if (!IsValidControl(c)) return false;
      parent = c->Parent;
    }
    c = parent;
  }
  return false;
}

bool TZDSurface::ScrollByPixelsAt(Single x, Single y, Single dx, Single dy) {
  if (!Enabled) return false;
  for (TZDControl* c = TargetFor(x, y); IsValidControl(c); c = c->Parent) {
    if (!c->IsEnabledEffective()) continue;
    if (c->ScrollByPixels(dx, dy)) return true;
    if (!IsValidControl(c)) return false;
  }
  return false;
}

bool TZDSurface::KeyDown(Word& key, TZDShiftState shift) {
  SuppressKeyPress = false;
  if (key == ZDKeyAlt)
    SetAltDown(true);
  else if (!shift.Contains(zssAlt))
    SetAltDown(false);
  if (!Enabled) return false;
  if (key == ZDKeyTab && !shift.Contains(zssCtrl)) {
    FocusNext(shift.Contains(zssShift));
    key = 0;
    return true;
  }
  if (key == ZDKeyEscape && !Overlays.empty()) {
    CloseAllOverlays();
    key = 0;
    return true;
  }
  for (TZDControl* c = Focused; key != 0 && IsValidControl(c);) {
    c->Surface_KeyDown(key, shift);
    if (!IsValidControl(c)) break;
    c = c->Parent;
  }
  if (key != 0 && shift.Contains(zssAlt) && !shift.Contains(zssCtrl) && !shift.Contains(zssCommand) &&
      ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) {
    if (DispatchDialogChar(WideChar(key))) {
      key = 0;
      SuppressKeyPress = true;
    }
  }
  return key == 0;
}

void TZDSurface::KeyUp(Word& key, TZDShiftState shift) {
  if (key == ZDKeyAlt) SetAltDown(false);
  if (!Enabled) return;
  if (IsValidControl(Focused)) Focused->Surface_KeyUp(key, shift);
}

void TZDSurface::KeyPress(WideChar& ch) {
  if (SuppressKeyPress) {
    SuppressKeyPress = false;
    ch = 0;
    return;
  }
  if (!Enabled) return;
  TZDControl* f = Focused;
  if (IsValidControl(f)) {
    f->Surface_KeyPress(ch);
    if (ch <= 32) return;
    if (IsValidControl(f) && f->WantsChars()) return;
  }
  if (ch <= 32) return;
  if (DispatchDialogChar(ch)) ch = 0;
}

void TZDSurface::SetEnabled(bool value) {
  if (value == Enabled) return;
  if (!value) {
    CloseAllOverlays();
    if (IsValidControl(PressedControl)) PressedControl->Pressed = false;
    PressedControl = nullptr;
    CaptureControl = nullptr;
  }
  Enabled = value;
}

void TZDSurface::SetFocused(TZDControl* c) {
  if (c == Focused) return;
  if (c && (!IsValidControl(c) || !c->IsEnabledEffective() || !c->IsShowing())) return;
  TZDControl* old = Focused;
  Focused = c;
  if (IsValidControl(old)) old->Surface_FocusChanged();
  // The old control's handler may have freed the new one, or moved the focus on.
  if (c && IsValidControl(c) && Focused == c) c->Surface_FocusChanged();
  Invalidate();
}

void TZDSurface::FocusNext(bool backward) {
  std::vector<TZDControl*> list;
  CollectTabStops(Root, list);
  if (list.empty()) return;
  const auto it = std::find(list.begin(), list.end(), Focused);
  const LongInt last = LongInt(list.size()) - 1;
  const LongInt i = it == list.end() ? -1 : LongInt(it - list.begin());
  LongInt next;
  if (backward)
    next = i > 0 ? i - 1 : last;
  else
    next = i == -1 ? 0 : (i < last ? i + 1 : 0);
  TZDControl* target = list[size_t(next)];
  SetFocused(target);
  if (IsValidControl(target) && Focused == target) target->ScrollIntoView();
}

void TZDSurface::SetAccelCues(TZDAccelCues value) {
  if (value == AccelCues) return;
  AccelCues = value;
  Invalidate();
}

void TZDSurface::SetAltDown(bool value) {
  if (value == AltDown) return;
  AltDown = value;
  if (AccelCues == zacOnAlt) Invalidate();
}

bool TZDSurface::AccelCuesVisible() const {
  switch (AccelCues) {
    case zacAlways:
      return true;
    case zacOnAlt:
      return AltDown;
    default:
      return false;
  }
}

bool TZDSurface::DispatchDialogChar(WideChar ch) {
  if (!Enabled || !Root || ch == 0) return false;
  // Depth-first in child order; a hidden or disabled control is skipped with its subtree. The walk
  // ends at the first control that takes the character, so no handler runs after a change.
  const auto walk = [ch](auto&& self, TZDControl* c) -> bool {
    if (!c->Visible || !c->Enabled) return false;
    if (c->DialogChar(ch)) return true;
    const std::vector<TZDControl*> children = c->Children;
    for (TZDControl* child : children)
      if (IsLiveObject(child) && child->Parent == c && self(self, child)) return true;
    return false;
  };
  return walk(walk, Root);
}

}  // namespace zp
