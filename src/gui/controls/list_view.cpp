/*
 * Lays out, paints and drives a scrolling table of rows under a header. The item and column
 * collections hold the data and report changes here; the reports correct the stored row indexes,
 * refit the scroll bars and repaint. Geometry is worked out on each call from bar positions,
 * column widths and item height, so hit tests and painting share the same numbers. Input ends in
 * selection changes that run OnSelectItem, and a handler may delete rows or free the view. Hence
 * the IsLiveObject and TZDItemWatch checks that follow such calls.
 */
#include "gui/controls/list_view.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Scales only the alpha and leaves the colour channels alone: alpha 255 at f = 0.6 becomes 153.
TZDColor Faded(TZDColor c, Single f) {
  return ZDColorSetAlpha(c, Byte(ZDRound(Single(ZDColorA(c)) * f)));
}

}  // namespace

void TZDListView::Init() {
  inherited::Init();
  TabStop = true;
  // -1 means "none" for all five: focused row, range anchor, hovered row, column being resized and
  // header being pressed.
  FItemIndex = FAnchor = FHotRow = FResizing = FPressedHeader = -1;
  ShowColumnHeaders = true;
  Columns = New<TZDListColumns>(this);
  Items = New<TZDListItems>(this);
  ZDMakeViewScrollBars(this, FVBar, FHBar, [this](TZDControl* s) { BarChanged(s); });
  Width = 300;
  Height = 200;
}

void TZDListView::BeginDetach() {
  // Set first, so that SetImageListRef skips its scroll bar and repaint work while the image lists
  // are let go.
  SetState(csDestroying, true);
  SetSmallImages(nullptr);
  SetStateImages(nullptr);
  FreeAndNil(Items);
  FreeAndNil(Columns);
  inherited::BeginDetach();
}

void TZDListView::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  // Two separate tests, because one list may serve both roles. The list is already going away, so
  // the pointer is just dropped.
  if (component == FSmallImages) FSmallImages = nullptr;
  if (component == FStateImages) FStateImages = nullptr;
}

// ref is one of the two image list fields, so assigning it also changes what the comparison with
// the fields below sees.
void TZDListView::SetImageListRef(TZDImageList*& ref, TZDImageList* value) {
  if (ref == value) return;
  TZDImageList* old = ref;
  ref = value;
  // A list still used in the other role keeps its registration. With one list in both fields,
  // clearing the first leaves the second equal to old, and nothing is unregistered.
  if (old && old != FSmallImages && old != FStateImages) {
    old->UnregisterClient(this);
    old->RemoveFreeNotification(this);
  }
  if (value) {
    value->RegisterClient(this);
    value->FreeNotification(this);
  }
  if (!HasState(csDestroying)) {
    UpdateScrollbars();
    Invalidate();
  }
}

bool TZDListView::SetReference(UnicodeStringView name, TComponent* target) {
  if (name == u"SmallImages" || name == u"StateImages") {
    auto* list = dynamic_cast<TZDImageList*>(target);
    // A null target is accepted and clears the reference; an object of another type is refused.
    if (target && !list) return false;
    if (name == u"SmallImages")
      SetSmallImages(list);
    else
      SetStateImages(list);
    return true;
  }
  return inherited::SetReference(name, target);
}

void TZDListView::BarChanged(TZDControl*) {
  Invalidate();
}

// ---- geometry ----

Single TZDListView::GetItemHeight() {
  // A positive ItemHeight wins over everything. Otherwise the font decides and the image lists can
  // only raise the result: a line height of 15 gives 21, and images 24 high make it 26.
  if (ItemHeight > 0) return ItemHeight;
  TZDFont* f = GetFont();
  Single h = f ? f->LineHeight + 6 : 22.0f;
  if (FSmallImages) h = std::max(h, Single(FSmallImages->GetHeight() + 2));
  if (FStateImages) h = std::max(h, Single(FStateImages->GetHeight() + 2));
  return h;
}

Single TZDListView::HeaderH() {
  if (!ShowColumnHeaders) return 0;
  TZDFont* f = GetFont();
  return f ? f->LineHeight + 8 : 24.0f;
}

Single TZDListView::ContentWidth() const {
  Single w = 0;
  for (LongInt i = 0; i < Columns->GetCount(); ++i)
    if (Columns->GetItem(i)->GetVisible()) w += Columns->GetItem(i)->GetWidth();
  return w;
}

// The area for rows: inside the border of 1, below the header, less the bars that are visible now.
// The result therefore depends on the bars having been placed already.
TZDRect TZDListView::ViewRect() {
  TZDRect r = ZDRect(1, 1 + HeaderH(), Width - 1, Height - 1);
  if (FVBar && FVBar->Visible) r.Right -= FVBar->Width;
  if (FHBar && FHBar->Visible) r.Bottom -= FHBar->Height;
  return r;
}

LongInt TZDListView::VisibleRows() {
  // Counts whole rows only, so a height of 100 with rows of 22 gives 4. The minimum of 1 keeps
  // paging moving in a very low view.
  return std::max(1, LongInt(std::trunc(ViewRect().Height() / GetItemHeight())));
}

LongInt TZDListView::TopIndex() const {
  // The vertical bar counts in rows, and its fraction is cut off: position 3.7 puts row 3 at the
  // top edge.
  return FVBar ? std::max(0, LongInt(std::trunc(FVBar->GetPosition()))) : 0;
}

Single TZDListView::ColumnX(LongInt index) const {
  Single x = 0;
  for (LongInt i = 0; i < index && i < Columns->GetCount(); ++i)
    if (Columns->GetItem(i)->GetVisible()) x += Columns->GetItem(i)->GetWidth();
  return x;
}

LongInt TZDListView::ColumnAt(Single x) const {
  // Turns a view coordinate into a content one. With widths 50 and 80, a scroll position of 20 and
  // x = 41, cx is 60, which lies in column 1.
  const Single cx = x - 1 + FHBar->GetPosition();
  Single left = 0;
  for (LongInt j = 0; j < Columns->GetCount(); ++j) {
    const TZDListColumn* c = Columns->GetItem(j);
    if (!c->GetVisible()) continue;
    if (left <= cx && cx < left + c->GetWidth()) return j;
    left += c->GetWidth();
  }
  return -1;
}

LongInt TZDListView::DividerAt(Single x) const {
  // Searched from the right so that a column of width 0 can be widened again. With widths 50 and 0
  // both dividers lie at 51, and column 1 is found first.
  for (LongInt j = Columns->GetCount() - 1; j >= 0; --j) {
    const TZDListColumn* c = Columns->GetItem(j);
    if (!c->GetVisible()) continue;
    const Single d = 1 + ColumnX(j) + c->GetWidth() - FHBar->GetPosition();
    if (std::fabs(d - x) <= 4) return j;
  }
  return -1;
}

// Does no range check: an index above the top row yields a rectangle above the view.
TZDRect TZDListView::ItemRect(LongInt index) {
  const TZDRect r = ViewRect();
  const Single ih = GetItemHeight();
  const Single top = r.Top + Single(index - TopIndex()) * ih;
  return ZDRect(r.Left, top, r.Right, top + ih);
}

LongInt TZDListView::ItemAt(Single x, Single y) {
  const TZDRect r = ViewRect();
  if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return -1;
  // With r.Top 25, rows of 22 and top row 10, y = 70 gives 10 + trunc(45 / 22) = 12. A partly
  // shown last row can be hit too.
  const LongInt i = TopIndex() + LongInt(std::trunc((y - r.Top) / GetItemHeight()));
  return (i >= 0 && i < Items->GetCount()) ? i : -1;
}

// Returns 1 over a valid state image, 2 over a valid small image and 0 elsewhere. index receives
// the row, or -1, in every case.
LongInt TZDListView::ItemImageAt(Single x, Single y, LongInt& index) {
  index = ItemAt(x, y);
  if (index < 0 || Columns->GetCount() == 0 || !Columns->GetItem(0)->GetVisible()) return 0;
  const TZDListItem* item = Items->GetItem(index);
  // Measured from the left edge of the first image, with the same margin of 2 that Paint uses. The
  // step past the state image below likewise matches Paint's, so the two must change together.
  Single rel = x - ViewRect().Left + FHBar->GetPosition() - ColumnX(0) - 2;
  if (FStateImages) {
    if (rel >= 0 && rel < Single(FStateImages->GetWidth()))
      return FStateImages->Valid(item->GetStateIndex()) ? 1 : 0;
    rel -= Single(FStateImages->GetWidth()) + 2;
  }
  if (FSmallImages && rel >= 0 && rel < Single(FSmallImages->GetWidth()) &&
      FSmallImages->Valid(item->GetImageIndex()))
    return 2;
  return 0;
}

TZDRect TZDListView::CellTextBox(LongInt index, LongInt column) {
  if (column < 0 || column >= Columns->GetCount() || !Columns->GetItem(column)->GetVisible())
    return TZDRect::Empty();
  const TZDRect IR = ItemRect(index);
  const Single x = ViewRect().Left - FHBar->GetPosition() + ColumnX(column);
  TZDRect tb = ZDRect(x + 6, IR.Top, x + Columns->GetItem(column)->GetWidth() - 6, IR.Bottom);
  // Column 0 reserves room for each assigned list even if this row has no valid image, so captions
  // line up. Two lists 16 wide start the text at x + 40. Other columns make room only for a valid
  // image.
  if (column == 0 && (FStateImages || FSmallImages)) {
    tb.Left = x + 2;
    if (FStateImages) tb.Left += Single(FStateImages->GetWidth()) + 2;
    if (FSmallImages) tb.Left += Single(FSmallImages->GetWidth()) + 2;
    tb.Left += 2;
  } else if (column > 0 && FSmallImages && index >= 0 && index < Items->GetCount() &&
             FSmallImages->Valid(Items->GetItem(index)->ColumnImage(column))) {
    tb.Left = x + 2 + Single(FSmallImages->GetWidth()) + 4;
  }
  return tb;
}

// ---- scroll bars ----

void TZDListView::UpdateScrollbars() {
  // The bars lie inside the view: showing, hiding and placing them changes only the view's part.
  TZDPaintScope scope(this);
  TZDTheme* t = GetTheme();
  // Can be reached before the bars and collections exist, or after the collections have been
  // freed.
  if (!t || !FVBar || !FHBar || !Items || !Columns) return;
  const Single sb = t->ScrollBarSize, cw = ContentWidth(), hh = HeaderH(), ih = GetItemHeight();
  const LongInt n = Items->GetCount();
  LongInt rows = std::max(1, LongInt(std::trunc((Height - 2 - hh) / ih)));
  bool vert = rows < n;
  const bool horz = cw > Width - 2 - (vert ? sb : 0);
  // A horizontal bar takes height and may force a vertical one. With 174 left for rows of 24, 7
  // rows fit; a bar of 12 leaves 162 and only 6. horz needs no second test, since a narrower view
  // cannot undo it.
  if (horz && !vert) {
    rows = std::max(1, LongInt(std::trunc((Height - 2 - hh - sb) / ih)));
    vert = rows < n;
  }
  // Must come before the page sizes below, because VisibleRows and ViewRect subtract the bars that
  // are visible.
  ZDPlaceViewScrollBars(this, FVBar, FHBar, vert, horz, sb, hh);
  FVBar->Min = 0;
  FVBar->SetMax(Single(n));
  FVBar->SetPageSize(Single(VisibleRows()));
  // A hidden bar's position still counts in TopIndex, so it has to return to 0 or the first rows
  // would stay out of reach.
  if (!vert) FVBar->SetPosition(0);
  FHBar->Min = 0;
  FHBar->SetMax(cw);
  FHBar->SetPageSize(std::max(1.0f, ViewRect().Width()));
  if (!horz) FHBar->SetPosition(0);
}

void TZDListView::Resized() {
  inherited::Resized();
  UpdateScrollbars();
}

void TZDListView::SurfaceChanged() {
  inherited::SurfaceChanged();
  UpdateScrollbars();
}

// ---- call-backs ----

void TZDListView::ItemsChanged() {
  ++FItemReports;
  const LongInt n = Items->GetCount();
  // Pulls the focused row back to the last one, or to -1 when the list is empty. An anchor past
  // the end is dropped instead of moved.
  if (FItemIndex >= n) FItemIndex = n - 1;
  if (FAnchor >= n) FAnchor = -1;
  UpdateScrollbars();
  // Rows added, changed or gone show only in the view's own painting.
  InvalidatePaint();
}

void TZDListView::ColumnsChanged() {
  ++FColumnReports;
  UpdateScrollbars();
  Invalidate();
}

// Has to run while the item is still in the list, since its index is looked up here. An item that
// is not found changes nothing.
void TZDListView::ItemDestroying(TZDListItem* item) {
  const LongInt i = Items->IndexOf(item);
  if (i < 0) return;
  if (FItemIndex == i)
    FItemIndex = -1;
  else if (FItemIndex > i)
    --FItemIndex;
  FAnchor = FHotRow = -1;
}

void TZDListView::ItemsCleared() {
  FItemIndex = FAnchor = FHotRow = -1;
}

bool TZDListView::FireSelectItem(TZDListItem* item, bool selected) {
  if (!OnSelectItem) return true;
  // The handler is called through a local copy, so it may replace the event or free the view while
  // it runs. A false result means the view is gone and the caller must touch no member.
  const TZDListItemEvent h = OnSelectItem;
  h(this, item, selected);
  return IsLiveObject(this);
}

// Runs after item's own flag has changed. In single selection the other rows are switched off and
// reported first, then the item itself.
void TZDListView::ItemSelectedChanged(TZDListItem* item) {
  TZDItemWatch watch(Items);
  if (item->FSelected && !MultiSelect) {
    // Only the selected rows are collected: a click in a long list copies no item list.
    std::vector<TZDListItem*> others;
    for (TZDListItem* o : Items->List())
      if (o != item && o->FSelected) others.push_back(o);
    for (TZDListItem* o : others) {
      // An earlier handler may have deleted this row or already deselected it.
      if (watch.Dead(o) || !o->FSelected) continue;
      // Sets the field directly; SetSelected would report the change back to this view.
      o->FSelected = false;
      if (!FireSelectItem(o, false)) return;
    }
    if (watch.Dead(item)) return;
    // Looked up only now, because handlers may have deleted rows and shifted the index.
    FItemIndex = item->GetIndex();
  }
  Invalidate();
  // Stays last, as the handler may free the view.
  FireSelectItem(item, item->FSelected);
}

// ---- selection ----

void TZDListView::SetItemIndex(LongInt value) {
  // Too large a value selects the last row; in an empty list this gives -1.
  LongInt v = std::min(value, Items->GetCount() - 1);
  if (v < -1) v = -1;
  // The same index is no reason to stop if its row has lost the selection: it is then selected
  // again.
  if (v == FItemIndex && (v < 0 || Items->GetItem(v)->GetSelected())) return;
  if (v == -1) {
    ClearSelection();
    if (IsLiveObject(this)) FItemIndex = -1;
    return;
  }
  // ItemSelectedChanged clears the other rows only in single selection, so here it must be done by
  // hand. Handlers run meanwhile, hence the new range check on v.
  if (MultiSelect) {
    ClearSelection();
    if (!IsLiveObject(this) || v >= Items->GetCount()) return;
  }
  FItemIndex = v;
  FAnchor = v;
  TZDListItem* item = Items->GetItem(v);
  TZDItemWatch watch(Items);
  item->SetSelected(true);
  if (!IsLiveObject(this) || watch.Dead(item)) return;
  // The index is looked up again because a handler may have added or removed rows above the item.
  EnsureVisible(Items->IndexOf(item));
}

TZDListItem* TZDListView::GetSelected() const {
  // The focused row is preferred, but it can be unselected, for instance after a Ctrl click. Then
  // the first selected row in list order is returned.
  if (FItemIndex >= 0 && FItemIndex < Items->GetCount() && Items->GetItem(FItemIndex)->GetSelected())
    return Items->GetItem(FItemIndex);
  for (TZDListItem* i : Items->List())
    if (i->GetSelected()) return i;
  return nullptr;
}

void TZDListView::SetSelected(TZDListItem* item) {
  // Clears directly, since SetItemIndex(-1) returns at once when FItemIndex is already -1, even if
  // rows are selected.
  if (!item) {
    ClearSelection();
    if (IsLiveObject(this)) FItemIndex = -1;
    return;
  }
  SetItemIndex(Items->IndexOf(item));
}

LongInt TZDListView::GetSelCount() const {
  LongInt n = 0;
  for (const TZDListItem* i : Items->List())
    if (i->GetSelected()) ++n;
  return n;
}

// Leaves FItemIndex alone, so callers set it themselves. Handlers run here, and callers that go on
// must first check that the view is still alive.
void TZDListView::ClearSelection() {
  TZDItemWatch watch(Items);
  std::vector<TZDListItem*> selected;
  for (TZDListItem* i : Items->List())
    if (i->FSelected) selected.push_back(i);
  for (TZDListItem* i : selected) {
    if (watch.Dead(i) || !i->FSelected) continue;
    i->FSelected = false;
    if (!FireSelectItem(i, false)) return;
  }
  Invalidate();
}

void TZDListView::SelectAll() {
  if (!MultiSelect) return;
  TZDItemWatch watch(Items);
  // Iterates over a copy, because handlers may change the list during the loop.
  const std::vector<TZDListItem*> all = Items->List();
  for (TZDListItem* i : all) {
    if (watch.Dead(i) || i->FSelected) continue;
    i->SetSelected(true);
    if (!IsLiveObject(this)) return;
  }
}

// Makes the selection exactly this range, with the bounds in either order: 5 and 2 select rows 2
// to 5 and deselect the rest. Positions are those of the copied list, so a deletion by a handler
// does not shift the range.
void TZDListView::SelectRange(LongInt a, LongInt b) {
  const LongInt lo = std::min(a, b), hi = std::max(a, b);
  TZDItemWatch watch(Items);
  const std::vector<TZDListItem*> all = Items->List();
  for (size_t k = 0; k < all.size(); ++k) {
    TZDListItem* i = all[k];
    if (watch.Dead(i)) continue;
    const bool inside = LongInt(k) >= lo && LongInt(k) <= hi;
    if (inside != i->FSelected) {
      i->SetSelected(inside);
      if (!IsLiveObject(this)) return;
    }
  }
}

void TZDListView::EnsureVisible(LongInt index) {
  if (index < 0 || index >= Items->GetCount()) return;
  const LongInt top = TopIndex(), vis = VisibleRows();
  if (index < top)
    FVBar->SetPosition(Single(index));
  else if (index >= top + vis)
    FVBar->SetPosition(Single(index - vis + 1));
}

void TZDListView::ClickRow(LongInt index, TZDShiftState shift) {
  if (index < 0 || index >= Items->GetCount()) return;
  TZDListItem* item = Items->GetItem(index);
  if (MultiSelect && shift.Contains(zssCtrl)) {
    item->SetSelected(!item->GetSelected());
    if (!IsLiveObject(this)) return;
    FItemIndex = FAnchor = index;
  } else if (MultiSelect && shift.Contains(zssShift) && FAnchor >= 0) {
    // The anchor stays where it is, so the next Shift click spans from the same row. Without an
    // anchor, a Shift click falls through to the plain case.
    SelectRange(FAnchor, index);
    if (!IsLiveObject(this)) return;
    FItemIndex = index;
  } else {
    TZDItemWatch watch(Items);
    if (!MultiSelect)
      item->SetSelected(true);
    else if (!(item->GetSelected() && shift.Contains(zssRight)))
      SelectRange(index, index);
    if (!IsLiveObject(this)) return;
    // With the item deleted, index would name another row, so focus and anchor are not set.
    if (watch.Dead(item)) {
      Invalidate();
      return;
    }
    FItemIndex = FAnchor = index;
  }
  EnsureVisible(index);
  Invalidate();
}

void TZDListView::MoveTo(LongInt target, TZDShiftState shift) {
  const LongInt n = Items->GetCount();
  if (n == 0) return;
  const LongInt t = std::clamp(target, 0, n - 1);
  if (MultiSelect && shift.Contains(zssShift)) {
    // The first Shift move fixes the anchor at the focused row, or at row 0 without one. Later
    // moves grow or shrink the range from there.
    if (FAnchor == -1) FAnchor = FItemIndex == -1 ? 0 : FItemIndex;
    SelectRange(FAnchor, t);
    if (!IsLiveObject(this)) return;
    // Handlers may have deleted rows; when none are left this is -1, which EnsureVisible ignores.
    FItemIndex = std::min(t, Items->GetCount() - 1);
    EnsureVisible(FItemIndex);
    Invalidate();
  } else {
    SetItemIndex(t);
  }
}

// ---- input ----

void TZDListView::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (TabStop) SetFocus();
  if (!IsLiveObject(this)) return;
  if (ShowColumnHeaders && y < 1 + HeaderH()) {
    if (button != zmbLeft) return;
    // The divider is tried before the column, so a press close to an edge resizes and does not
    // count as a header click.
    FResizing = DividerAt(x);
    if (FResizing >= 0) {
      // Start position and width are kept so that each move computes the width from the start and
      // rounding does not add up.
      FDragStartX = x;
      FStartWidth = Columns->GetItem(FResizing)->GetWidth();
    } else {
      FPressedHeader = ColumnAt(x);
    }
    Invalidate();
    return;
  }
  if (button == zmbMiddle) return;
  // Tells ClickRow about the right button, so that a right click on one of several selected rows
  // keeps them all selected.
  if (button == zmbRight) shift.Include(zssRight);
  const LongInt row = ItemAt(x, y);
  if (row >= 0)
    ClickRow(row, shift);
  else if (button == zmbLeft && !shift.Contains(zssCtrl))
    ClearSelection();
}

void TZDListView::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button != zmbLeft) return;
  // The end of a resize is never a column click.
  if (FResizing >= 0) {
    FResizing = -1;
    return;
  }
  const LongInt c = FPressedHeader;
  // Reset before the handler runs, as it may free the view. A click counts only if the button is
  // released over the same column and still in the header.
  FPressedHeader = -1;
  if (c < 0) return;
  Invalidate();
  if (ColumnAt(x) == c && y < 1 + HeaderH() && OnColumnClick && c < Columns->GetCount()) {
    const TZDListColumnEvent h = OnColumnClick;
    h(this, Columns->GetItem(c));
  }
}

void TZDListView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (FResizing >= 0 && Pressed) {
    // The column may have been deleted during the drag. Width stops at 8: a start width of 120
    // dragged from 200 to 60 would give -20.
    if (FResizing < Columns->GetCount())
      Columns->GetItem(FResizing)->SetWidth(std::max(8.0f, FStartWidth + x - FDragStartX));
    return;
  }
  Cursor = (ShowColumnHeaders && y < 1 + HeaderH() && DividerAt(x) >= 0) ? zcSizeWE : zcDefault;
  const LongInt hot = ItemAt(x, y);
  if (hot != FHotRow) {
    FHotRow = hot;
    Invalidate();
  }
}

void TZDListView::MouseLeave() {
  inherited::MouseLeave();
  if (FHotRow != -1) {
    FHotRow = -1;
    Invalidate();
  }
}

bool TZDListView::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  // If the horizontal bar cannot scroll, Shift is ignored and the wheel moves the rows, 3 at a
  // time.
  if (shift.Contains(zssShift) && FHBar->CanScroll()) {
    FHBar->Scroll(delta > 0 ? -60.0f : 60.0f);
    return true;
  }
  if (FVBar->CanScroll()) {
    FVBar->Scroll(delta > 0 ? -3.0f : 3.0f);
    return true;
  }
  return false;
}

void TZDListView::KeyDown(Word& key, TZDShiftState shift) {
  const LongInt n = Items->GetCount();
  switch (key) {
    case ZDKeyPageUp:
      // Out of range targets are fine, since MoveTo clamps them. With no focused row, Up and Down
      // both lead to row 0.
      MoveTo(FItemIndex - VisibleRows(), shift);
      break;
    case ZDKeyPageDown:
      MoveTo(FItemIndex + VisibleRows(), shift);
      break;
    case ZDKeyEnd:
      MoveTo(n - 1, shift);
      break;
    case ZDKeyHome:
      MoveTo(0, shift);
      break;
    case ZDKeyUp:
      MoveTo(FItemIndex - 1, shift);
      break;
    case ZDKeyDown:
      MoveTo(FItemIndex + 1, shift);
      break;
    case 65:
      // With Ctrl the key is used up even in single selection, where SelectAll does nothing.
      if (shift.Contains(zssCtrl)) {
        SelectAll();
        break;
      }
      inherited::KeyDown(key, shift);
      return;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  // Marks the key as handled. It belongs to the caller, so this touches no member of a view that a
  // handler may have freed.
  key = 0;
}

// ---- painting ----

void TZDListView::Paint(TZDCanvas* canvas) {
  FLastPaintedRows = 0;
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDColor* c = t->Colors;
  canvas->FillRoundRect(LocalRect(), t->Radius, c[ztcInput]);
  const TZDRect R = ViewRect();
  const Single ih = GetItemHeight();
  const Single hpos = FHBar->GetPosition();
  const bool enabled = IsEnabledEffective();
  const bool focused = GetFocused();
  const bool over = GetMouseOver();
  const LongInt n = Items->GetCount();
  const LongInt top = TopIndex();
  // One row more than the whole ones, so that the cut-off row at the bottom is painted too; the
  // clip trims it.
  const LongInt last = std::min(top + VisibleRows(), n - 1);
  canvas->PushClip(R);
  for (LongInt i = top; i <= last; ++i) {
    if (i >= Items->GetCount()) break;  // a colour hook deleted rows
    TZDListItem* item = Items->GetItem(i);
    const Single y0 = R.Top + Single(i - top) * ih;
    const TZDRect IR = ZDRect(R.Left, y0, R.Right, y0 + ih);
    // 0 means no background of its own, which lets the hover colour through; a text colour of 0
    // likewise means the theme's.
    TZDColor back = 0, text;
    if (item->GetSelected()) {
      back = c[ztcAccent];
      text = c[ztcAccentText];
    } else {
      text = item->GetTextColor() ? item->GetTextColor() : c[ztcText];
    }
    TZDFontStyles style = item->GetFontStyle();
    if (OnItemColors) {
      const TZDListItemColorsEvent h = OnItemColors;
      h(this, item, text, back, style);
      if (!IsLiveObject(this)) {
        // The view is gone, so only the caller's canvas is touched, to balance the clip pushed
        // before the loop.
        canvas->PopClip();
        return;
      }
      // The hook may have changed the items: paint whatever row i now holds.
      if (i >= Items->GetCount()) break;
      item = Items->GetItem(i);
    }
    // Applied after the hook, so a disabled view shows the disabled text colour whatever the hook
    // chose.
    if (!enabled) text = c[ztcTextDisabled];
    if (back != 0)
      canvas->FillRect(IR, back);
    else if (i == FHotRow && over)
      canvas->FillRect(IR, Faded(c[ztcFaceHover], 0.6f));
    if (i == FItemIndex && focused) canvas->FrameRect(IR.Inflate(-1, -1), Faded(c[ztcBorderFocus], 0.8f), 1);
    TZDFont* font = style.IsEmpty() ? GetFont() : ThemeFont(t->FontSize, style);
    Single x = R.Left - hpos;
    for (LongInt j = 0; j < Columns->GetCount(); ++j) {
      const TZDListColumn* col = Columns->GetItem(j);
      if (!col->GetVisible()) continue;
      const Single w = col->GetWidth();
      // Skips a column whose text area lies outside the view, but x must still advance or the
      // following columns would shift left.
      if (x + w - 6 < R.Left || x + 6 > R.Right) {
        x += w;
        continue;
      }
      const TZDRect tb = CellTextBox(i, j);
      const TZDRect cell = ZDRect(x, IR.Top, x + w, IR.Bottom);
      if (j == 0 && (FStateImages || FSmallImages)) {
        Single ix = x + 2;
        // Keeps images wider than the column from spilling into the next one.
        canvas->PushClip(cell);
        if (FStateImages) {
          FStateImages->Draw(canvas, ix, IR.Top + (ih - Single(FStateImages->GetHeight())) / 2,
                             item->GetStateIndex(), enabled);
          ix += Single(FStateImages->GetWidth()) + 2;
        }
        if (FSmallImages)
          FSmallImages->Draw(canvas, ix, IR.Top + (ih - Single(FSmallImages->GetHeight())) / 2,
                             item->GetImageIndex(), enabled);
        canvas->PopClip();
      } else if (j > 0 && FSmallImages && FSmallImages->Valid(item->ColumnImage(j))) {
        canvas->PushClip(cell);
        FSmallImages->Draw(canvas, x + 2, IR.Top + (ih - Single(FSmallImages->GetHeight())) / 2,
                           item->ColumnImage(j), enabled);
        canvas->PopClip();
      }
      if (font)
        canvas->DrawText(font, item->ColumnText(j), tb, text, col->GetAlignment(), zvaCenter,
                         {ztfEllipsis, ztfSingleLine});
      x += w;
    }
    if (GridLines)
      canvas->Line(R.Left, IR.Bottom - 0.5f, R.Right, IR.Bottom - 0.5f, Faded(c[ztcBorder], 0.5f), 1);
    ++FLastPaintedRows;
  }
  canvas->PopClip();
  if (ShowColumnHeaders) {
    const TZDRect H = ZDRect(1, 1, R.Right, 1 + HeaderH());
    canvas->FillRect(H, c[ztcFace]);
    canvas->PushClip(H);
    // The same start as for the rows, whose R.Left is 1, so headers stay above their columns when
    // scrolled sideways.
    Single x = 1 - hpos;
    TZDFont* font = GetFont();
    for (LongInt j = 0; j < Columns->GetCount(); ++j) {
      const TZDListColumn* col = Columns->GetItem(j);
      if (!col->GetVisible()) continue;
      const Single xr = x + col->GetWidth();
      if (j == FPressedHeader) canvas->FillRect(ZDRect(x, H.Top, xr, H.Bottom), c[ztcFaceDown]);
      TZDRect cb = ZDRect(x + 6, H.Top, xr - 6, H.Bottom);
      if (FSmallImages && FSmallImages->Valid(col->GetImageIndex())) {
        canvas->PushClip(ZDRect(x, H.Top, xr, H.Bottom));
        FSmallImages->Draw(canvas, x + 4, H.Top + (H.Height() - Single(FSmallImages->GetHeight())) / 2,
                           col->GetImageIndex(), enabled);
        canvas->PopClip();
        cb.Left = x + 4 + Single(FSmallImages->GetWidth()) + 4;
      }
      if (font)
        canvas->DrawText(font, col->GetCaption(), cb, c[ztcText], col->GetAlignment(), zvaCenter,
                         {ztfEllipsis, ztfSingleLine});
      canvas->Line(xr - 0.5f, H.Top + 3, xr - 0.5f, H.Bottom - 3, c[ztcBorder], 1);
      x = xr;
    }
    canvas->PopClip();
    canvas->Line(1, H.Bottom - 0.5f, R.Right, H.Bottom - 0.5f, c[ztcBorder], 1);
  }
  // Drawn last, so that rows and header do not cover the border.
  canvas->FrameRoundRect(LocalRect(), t->Radius, focused ? c[ztcBorderFocus] : c[ztcInputBorder], 1);
}

// ---- streaming ----

void TZDListView::WriteOwnProperties(TBinaryObjectWriter& w) {
  Columns->WriteProperties(w);
  // Only values that differ from the defaults are stored, so the defaults here must match those a
  // new view starts with.
  for (auto [name, value, def] : {std::tuple{u"MultiSelect", MultiSelect, false},
                                  std::tuple{u"ShowColumnHeaders", ShowColumnHeaders, true},
                                  std::tuple{u"GridLines", GridLines, false}})
    if (value != def) {
      w.WritePropName(name);
      w.WriteBoolean(value);
    }
  // 0 stands for the automatic height and is not stored.
  if (ItemHeight > 0) {
    w.WritePropName(u"ItemHeight");
    w.WriteDouble(ItemHeight);
  }
}

bool TZDListView::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  // The columns get the first chance to claim the name. False at the end tells the caller that the
  // property is unknown here.
  if (Columns->ReadProperty(r, name)) return true;
  if (name == u"MultiSelect")
    MultiSelect = r.ReadBoolean();
  else if (name == u"ShowColumnHeaders")
    ShowColumnHeaders = r.ReadBoolean();
  else if (name == u"GridLines")
    GridLines = r.ReadBoolean();
  else if (name == u"ItemHeight")
    ItemHeight = Single(r.ReadDouble());
  else
    return false;
  return true;
}

void TZDListView::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  // Each name listed here needs its branch in EventSlot, so a new event has to be added in both.
  names.push_back(u"OnSelectItem");
  names.push_back(u"OnColumnClick");
  names.push_back(u"OnItemColors");
}

bool TZDListView::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnSelectItem")
    slot = ZDEventSlot(OnSelectItem);
  else if (name == u"OnColumnClick")
    slot = ZDEventSlot(OnColumnClick);
  else if (name == u"OnItemColors")
    slot = ZDEventSlot(OnItemColors);
  else
    return inherited::EventSlot(name, slot);
  return true;
}

}  // namespace zp
