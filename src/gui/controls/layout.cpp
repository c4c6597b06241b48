// Layout of a control's children inside its client area: anchored children keep their distances to
// the parent's edges as its client size changes; docked children take an edge of the space still
// free, in child order; client-aligned children take what remains.
#include <algorithm>

#include "gui/controls/control.h"

namespace zp {

// Lays out children in three passes: unaligned ones move or stretch by their anchors, docked ones
// cut strips off a shrinking rectangle f, and client-aligned ones get what f still holds. The
// setters request the layout from the parent for alignment and margins, and from the control
// itself for padding. A request made during a pass sets LayoutPending, and the running call
// repeats the layout when it ends. At design time a control may also change its place in the
// parent's child list, because that list decides the docking order.
void TZDControl::SetAlign(TZDAlign value) {
  if (Align == value) return;
  Align = value;
  // The child order has to be settled before the layout request, because docking follows that
  // order.
  DesignPlaceAligned();
  if (Parent) Parent->RequestLayout();
}

void TZDControl::SetMargins(const TZDEdges& e) {
  MarginLeft = e.Left;
  MarginTop = e.Top;
  MarginRight = e.Right;
  MarginBottom = e.Bottom;
  if (Parent) Parent->RequestLayout();
}

// Indices 0 to 3 mean left, top, right and bottom; another index changes no margin but still
// requests a layout.
void TZDControl::SetMarginEdge(LongInt index, Single value) {
  switch (index) {
    case 0:
      MarginLeft = value;
      break;
    case 1:
      MarginTop = value;
      break;
    case 2:
      MarginRight = value;
      break;
    case 3:
      MarginBottom = value;
      break;
    default:
      break;
  }
  if (Parent) Parent->RequestLayout();
}

void TZDControl::SetPadding(const TZDEdges& e) {
  PaddingLeft = e.Left;
  PaddingTop = e.Top;
  PaddingRight = e.Right;
  PaddingBottom = e.Bottom;
  RequestLayout();
}

void TZDControl::SetPaddingEdge(LongInt index, Single value) {
  switch (index) {
    case 0:
      PaddingLeft = value;
      break;
    case 1:
      PaddingTop = value;
      break;
    case 2:
      PaddingRight = value;
      break;
    case 3:
      PaddingBottom = value;
      break;
    default:
      break;
  }
  RequestLayout();
}

void TZDControl::RequestLayout() {
  if (LayingOut)
    LayoutPending = true;
  else
    LayoutChildren();
}

void TZDControl::LayoutChildren() {
  if (LayingOut) {
    LayoutPending = true;
    return;
  }
  LayingOut = true;
  try {
    const TZDRect client = ClientRect();
    const Single w = client.Width(), h = client.Height();
    TZDRect f = ZDRect(0, 0, w, h);
    // Work on a copy: a child's handlers may add, remove or free children. A child that died or
    // left during the pass is skipped.
    const std::vector<TZDControl*> children = Children;
    auto gone = [this](TZDControl* c) { return !IsLiveObject(c) || c->Parent != this; };
    for (TZDControl* c : children) {
      if (gone(c) || !c->Visible || c->Align != zalNone) continue;
      // A negative stored size means there is no earlier parent size to compare with, so this pass
      // merely records the current one. A hidden child is skipped above and keeps its old record,
      // so the whole size change reaches it in one step once it is visible.
      if (c->LastParentWidth >= 0 && c->LastParentHeight >= 0) {
        const Single dw = w - c->LastParentWidth, dh = h - c->LastParentHeight;
        Single l = c->Left, t = c->Top, cw = c->Width, ch = c->Height;
        const bool al = c->Anchors.Contains(zaLeft), ar = c->Anchors.Contains(zaRight);
        const bool at = c->Anchors.Contains(zaTop), ab = c->Anchors.Contains(zaBottom);
        // If the client width grows from 200 to 260, dw is 60: left and right anchors together
        // widen the child by 60, right alone moves it by 60, neither moves it by 30, and left
        // alone changes nothing.
        if (dw != 0) {
          if (al && ar)
            cw += dw;
          else if (ar)
            l += dw;
          else if (!al)
            l += dw * 0.5f;
        }
        if (dh != 0) {
          if (at && ab)
            ch += dh;
          else if (ab)
            t += dh;
          else if (!at)
            t += dh * 0.5f;
        }
        c->SetBounds(l, t, cw, ch);
        if (gone(c)) continue;
      }
      c->LastParentWidth = w;
      c->LastParentHeight = h;
    }
    for (TZDControl* c : children) {
      if (gone(c) || !c->Visible) continue;
      const Single ml = c->MarginLeft, mt = c->MarginTop, mr = c->MarginRight, mb = c->MarginBottom;
      switch (c->Align) {
        case zalTop:
          c->SetBounds(f.Left + ml, f.Top + mt, (f.Right - f.Left) - ml - mr, c->Height);
          // The height is read after SetBounds, so a size the child adjusted itself is what
          // counts. A child 30 high with margins 2 and 3 moves f.Top from 0 to 35.
          if (!gone(c)) f.Top += c->Height + mt + mb;
          break;
        case zalBottom:
          c->SetBounds(f.Left + ml, f.Bottom - c->Height - mb, (f.Right - f.Left) - ml - mr, c->Height);
          if (!gone(c)) f.Bottom -= c->Height + mt + mb;
          break;
        case zalLeft:
          c->SetBounds(f.Left + ml, f.Top + mt, c->Width, (f.Bottom - f.Top) - mt - mb);
          if (!gone(c)) f.Left += c->Width + ml + mr;
          break;
        case zalRight:
          c->SetBounds(f.Right - c->Width - mr, f.Top + mt, c->Width, (f.Bottom - f.Top) - mt - mb);
          if (!gone(c)) f.Right -= c->Width + ml + mr;
          break;
        default:
          break;
      }
      // A child freed by its own handlers takes no space and is not touched again.
      if (gone(c)) continue;
      c->LastParentWidth = w;
      c->LastParentHeight = h;
    }
    for (TZDControl* c : children) {
      if (gone(c) || !c->Visible || c->Align != zalClient) continue;
      c->SetBounds(f.Left + c->MarginLeft, f.Top + c->MarginTop,
                   std::max(0.0f, (f.Right - f.Left) - c->MarginLeft - c->MarginRight),
                   std::max(0.0f, (f.Bottom - f.Top) - c->MarginTop - c->MarginBottom));
    }
  } catch (...) {
    // If the flag stayed set, later requests would be marked pending and no pass would run.
    LayingOut = false;
    throw;
  }
  LayingOut = false;
  if (LayoutPending) {
    LayoutPending = false;
    LayoutChildren();
  }
}

// Places the control before the first visible sibling of the same alignment whose middle it has
// passed, or after the last such sibling. Bottom and right docking fill inwards from the far edge,
// so their comparisons run the other way.
void TZDControl::DesignPlaceAligned() {
  if (!Parent || !HasState(csDesigning) || HasState(csLoading)) return;
  if (Align != zalTop && Align != zalBottom && Align != zalLeft && Align != zalRight) return;
  auto& list = Parent->Children;
  LongInt target = -1, lastSame = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    TZDControl* s = list[i];
    if (s == this || !s->Visible || s->Align != Align) continue;
    lastSame = LongInt(i);
    bool before = false;
    switch (Align) {
      case zalTop:
        before = Top <= s->Top + s->Height * 0.5f;
        break;
      case zalBottom:
        before = s->Top + s->Height * 0.5f <= Top + Height;
        break;
      case zalLeft:
        before = s->Left + s->Width * 0.5f >= Left;
        break;
      default:
        before = s->Left + s->Width * 0.5f <= Left + Width;
        break;
    }
    if (before) {
      target = LongInt(i);
      break;
    }
  }
  if (lastSame < 0) return;
  if (target < 0) target = lastSame + 1;
  const LongInt current = Parent->IndexOfChild(this);
  // Erasing the control shifts later entries down by one. With the control at 0 and siblings at 1
  // and 2, a place after both gives target 3, which becomes 2.
  if (current < target) --target;
  if (target == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + target, this);
  Invalidate();
}

}  // namespace zp
