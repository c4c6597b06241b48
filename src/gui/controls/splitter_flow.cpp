/*
 * Resizes a neighbouring control by dragging, and arranges children in wrapping rows. The splitter
 * picks its target on the first press if none was set, remembers the press point and starting
 * size, and derives each new size from those two. It registers for the target's free notification
 * so that it does not keep a dangling pointer. The flow panel replaces the normal child layout
 * with a single pass that tolerates handlers changing the children meanwhile.
 */
#include "gui/controls/splitter_flow.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

// ---- splitter ----

void TZDSplitter::Init() {
  inherited::Init();
  MinSize = 20;
  Width = 6;
  Height = 6;
}

void TZDSplitter::SetTarget(TZDControl* target) {
  if (target == FTarget) return;
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = target;
  // The target may be freed before the splitter: forget it then.
  if (FTarget) FTarget->FreeNotification(this);
}

void TZDSplitter::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FTarget) FTarget = nullptr;
}

void TZDSplitter::BeginDetach() {
  // Withdraws the free notification, so the target does not keep a reference to a splitter that is
  // going away.
  SetTarget(nullptr);
  inherited::BeginDetach();
}

// Finds the nearest visible sibling with the same alignment on the side the splitter is docked
// towards. For a left-aligned splitter at 150, a panel from 0 to 150 has gap 0, while one from 156
// to 256 has gap -106 and is skipped.
TZDControl* TZDSplitter::FindTarget() const {
  if (!Parent || Align == zalNone || Align == zalClient) return nullptr;
  TZDControl* best = nullptr;
  Single bestGap = 0;
  for (TZDControl* c : Parent->Children) {
    if (c == this || !c->Visible || c->Align != Align) continue;
    Single gap;
    switch (Align) {
      case zalTop:
        gap = Top - (c->Top + c->Height);
        break;
      case zalLeft:
        gap = Left - (c->Left + c->Width);
        break;
      case zalRight:
        gap = c->Left - (Left + Width);
        break;
      default:
        gap = c->Top - (Top + Height);
        break;
    }
    // Tolerates an overlap of up to 1 unit, such as rounded positions can cause.
    if (gap < -1) continue;
    if (!best || gap < bestGap) {
      best = c;
      bestGap = gap;
    }
  }
  return best;
}

void TZDSplitter::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  // Absolute coordinates are needed because the splitter can move along with the target it
  // resizes, which would shift local ones during the drag.
  FPress = LocalToAbsolute(x, y);
  if (!FTarget) SetTarget(FindTarget());
  if (FTarget) FStartSize = IsVertical() ? FTarget->Width : FTarget->Height;
}

void TZDSplitter::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (!Pressed || !FTarget) return;
  const TZDPoint p = LocalToAbsolute(x, y);
  if (IsVertical()) {
    // The size is computed from the start of the drag, not from the last move, so movement beyond
    // MinSize does not add up. For right or bottom alignment the sign flips: dragging a 100 wide
    // right-hand target 30 to the left gives 130.
    Single delta = p.X - FPress.X;
    if (Align == zalRight) delta = -delta;
    FTarget->SetWidth(std::max(MinSize, FStartSize + delta));
  } else {
    Single delta = p.Y - FPress.Y;
    if (Align == zalBottom) delta = -delta;
    FTarget->SetHeight(std::max(MinSize, FStartSize + delta));
  }
}

void TZDSplitter::MouseEnter() {
  // Chosen on each entry, so it follows the splitter's current direction.
  Cursor = IsVertical() ? zcSizeWE : zcSizeNS;
  inherited::MouseEnter();
}

void TZDSplitter::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDColor* c = t->Colors;
  canvas->FillRect(0, 0, Width, Height,
                   Pressed          ? c[ztcAccent]
                   : GetMouseOver() ? c[ztcFaceHover]
                                    : c[ztcPanelBorder]);
  const Single cx = Width * 0.5f, cy = Height * 0.5f;
  // Draws three grip dots, 5 apart, along the length of the bar.
  for (LongInt k = -1; k <= 1; ++k) {
    if (IsVertical())
      canvas->FillCircle(cx, cy + 5.0f * Single(k), 1.2f, c[ztcTextDim]);
    else
      canvas->FillCircle(cx + 5.0f * Single(k), cy, 1.2f, c[ztcTextDim]);
  }
}

void TZDSplitter::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (MinSize != 20) {
    w.WritePropName(u"MinSize");
    w.WriteDouble(MinSize);
  }
}

bool TZDSplitter::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"MinSize") return false;
  MinSize = Single(r.ReadDouble());
  return true;
}

// ---- flow panel ----

void TZDFlowPanel::Init() {
  inherited::Init();
  Spacing = 8;
}

void TZDFlowPanel::LayoutChildren() {
  // A call that arrives while the pass is running returns at once instead of recursing.
  if (FLayoutRunning) return;
  FLayoutRunning = true;
  const bool wasLayingOut = LayingOut;
  LayingOut = true;
  try {
    const TZDRect client = ClientRect();
    const Single cw = client.Width(), ch = client.Height();
    Single x = 0, y = 0, rowH = 0;
    TZDControl* fill = nullptr;
    // A child's handlers may change the children: work on a copy, skip the ones that went.
    const std::vector<TZDControl*> children = Children;
    for (TZDControl* c : children) {
      if (!IsLiveObject(c) || c->Parent != this || !c->Visible) continue;
      if (c->Align == zalClient) {
        fill = c;
        continue;
      }
      const Single w = c->Width, h = c->Height;
      // The test for x > 0 lets a child wider than the panel stay at the start of a row instead of
      // leaving an empty one. With a width of 200 and spacing 8, three children of 90 start at 0,
      // 98 and then 0 on the next row, as 196 + 90 exceeds 200.
      if (x > 0 && x + w > cw) {
        x = 0;
        y += rowH + Spacing;
        rowH = 0;
      }
      c->SetBounds(x, y, w, h);
      x += w + Spacing;
      rowH = std::max(rowH, h);
    }
    // Placed last because it gets the height the rows leave over: one row of 26 in a panel 200
    // high leaves 200 - 34 = 166. It is checked again since handlers of later children may have
    // freed or moved it.
    if (fill && IsLiveObject(fill) && fill->Parent == this) {
      if (rowH > 0) y += rowH + Spacing;
      fill->SetBounds(0, y, cw, std::max(0.0f, ch - y));
    }
  } catch (...) {
    // The flags must be reset on failure too; a FLayoutRunning left set would block every later
    // layout.
    LayingOut = wasLayingOut;
    LayoutPending = false;
    FLayoutRunning = false;
    throw;
  }
  LayingOut = wasLayingOut;
  LayoutPending = false;
  FLayoutRunning = false;
}

void TZDFlowPanel::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Inherited properties are written here and read back through the last line of ReadOwnProperty;
  // the two calls belong together.
  inherited::WriteOwnProperties(w);
  if (Spacing != 8) {
    w.WritePropName(u"Spacing");
    w.WriteDouble(Spacing);
  }
}

bool TZDFlowPanel::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Spacing") {
    Spacing = Single(r.ReadDouble());
    return true;
  }
  return inherited::ReadOwnProperty(r, name);
}

}  // namespace zp
