/*
 * Shows the items of a virtual list model in a frame list view and carries the user's actions back
 * to the model. The selection is kept in the items' own flags, and VisibleMap translates list rows
 * to items, leaving hidden ones out, so a row number is not a model index. A click or a move of
 * the current row changes those flags, calls OnSelectItem and then runs SyncFromVirtual, which
 * rebuilds the map, the row count and the current row before the rows are bound again. The row
 * class compares its hover and selection amounts with the list's state at each paint and fades
 * towards it.
 */
#include "player/ui/list_binder.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/render/canvas.h"
#include "player/ui/row_painters.h"

namespace zp {

namespace {

// Detaches a list's OnSelectRow while the binder moves the list's current row, and attaches it again
// however the block is left, so the change is not taken for a user's selection.
class TSelectRowOff {
 public:
  explicit TSelectRowOff(TZDFrameListView* list) : FList(list), FSaved(std::move(list->OnSelectRow)) {
    // A handler that was moved from need not be empty, so it is cleared explicitly.
    list->OnSelectRow = nullptr;
  }
  ~TSelectRowOff() { FList->OnSelectRow = std::move(FSaved); }
  TSelectRowOff(const TSelectRowOff&) = delete;
  TSelectRowOff& operator=(const TSelectRowOff&) = delete;

 private:
  TZDFrameListView* FList;
  TZDNotifyEvent FSaved;
};

// Puts back the earlier value and not false, so a nested use leaves the flag set until the
// outermost block ends.
class TFlag {
 public:
  explicit TFlag(bool& f) : F(f), Was(f) { f = true; }
  ~TFlag() { F = Was; }
  TFlag(const TFlag&) = delete;
  TFlag& operator=(const TFlag&) = delete;

 private:
  bool& F;
  bool Was;
};

}  // namespace

// ---- rows ----------------------------------------------------------------------------------------------

void TDeckListRow::Targets(double& hover, double& select) {
  // Both targets are either 0 or 1, and a row without a list or a disabled row gets 0 for both, so
  // its highlight fades out. A negative Index is not hot even if HotIndex holds the same number.
  hover = select = 0;
  if (!ListView || !IsEnabledEffective()) return;
  hover = Index >= 0 && ListView->HotIndex == Index ? 1 : 0;
  select = ListView->IsRowSelected(Index) ? 1 : 0;
}

void TDeckListRow::StartFade() {
  // The flag keeps starts and stops paired, since Paint may ask for a fade on many frames in a
  // row.
  if (FAnimating) return;
  FAnimating = true;
  StartAnimation();
}

void TDeckListRow::StopFade() {
  if (!FAnimating) return;
  FAnimating = false;
  StopAnimation();
}

// Rows are reused while scrolling. A row given another item jumps straight to that item's state,
// or it would fade out of the previous item's highlight; a row bound again to the same item keeps
// its amounts, so a new selection still fades in. Index must be set before this call, as the
// targets and the face colour depend on it.
void TDeckListRow::Prepare(TVirtualListItem* item) {
  if (item != Item) {
    StopFade();
    Item = item;
    Targets(HoverAmount, SelectAmount);
  }
  FaceColor = Index % 2 != 0 ? ROW_FACE_ODD() : ROW_FACE();
}

void TDeckListRow::Paint(TZDCanvas* canvas) {
  double hover, select;
  Targets(hover, select);
  // Painting only notices the difference and starts the fade, so a change of state needs no more
  // than a repaint to be animated.
  if (std::abs(hover - HoverAmount) > 0.001 || std::abs(select - SelectAmount) > 0.001) StartFade();
  // Hover is mixed in first and at most to 65%, then the selection goes over it, so a fully
  // selected row shows no hover.
  const TZDColor back = Blend(Blend(FaceColor, ROW_HOVER(), HoverAmount * 0.65), ROW_SELECT(), SelectAmount);
  if (GetChildCount() > 0) GetChild(0)->Color = back;
  inherited::Paint(canvas);
}

void TDeckListRow::PaintForeground(TZDCanvas* canvas) {
  if (SelectAmount > 0.001) {
    const TZDColor accent = ROW_ACCENT();
    // The accent's own alpha is scaled by the fade: 255 at an amount of 0.5 gives 128. The clamp
    // keeps the result within the top byte.
    const double a = double(accent >> 24) * std::clamp(SelectAmount, 0.0, 1.0);
    const TZDColor bar = (TZDColor(Round(a)) << 24) | (accent & 0x00FFFFFFu);
    canvas->FillRoundRect(ZDRect(1, 7, 4, Height - 7), 1.5f, bar);
  }
  canvas->Line(8, Height - 1, Width - 8, Height - 1, ROW_LINE(), 1);
}

void TDeckListRow::Animate(Double elapsed) {
  // The amounts stay where they are, and the next paint starts the fade again if they are still
  // off target.
  if (!IsShowing()) {
    StopFade();
    return;
  }
  double hover, select;
  Targets(hover, select);
  // The share of the remaining way depends on the time passed and not on the frame rate: an
  // elapsed of 16 covers about 25%, and two such steps cover the same 44% as one of 32. A negative
  // elapsed counts as 0.
  const double k = 1 - std::exp(-std::max(elapsed, 0.0) / 55);
  HoverAmount += (hover - HoverAmount) * k;
  SelectAmount += (select - SelectAmount) * k;
  // The curve only approaches its target, so the last 0.005 is jumped; otherwise the animation
  // would hardly end. A full change from 0 to 1 gets there after about 291. The exact end values
  // also keep Paint from starting it again.
  if (std::abs(hover - HoverAmount) < 0.005 && std::abs(select - SelectAmount) < 0.005) {
    HoverAmount = hover;
    SelectAmount = select;
    StopFade();
  }
  Invalidate();
}

// Gives one entry per name in the order of the names, null where no control is found. The kept
// result is recognised by the address and length of the names array and not by its text, so
// callers pass a lasting array whose names do not change.
const std::vector<TZDControl*>& TDeckListRow::NamedControls(std::span<const UnicodeStringView> names) {
  if (FNamedFor == names.data() && FNamed.size() == names.size()) return FNamed;
  ForgetNamedControls();
  bool all = true;
  for (UnicodeStringView name : names) {
    TZDControl* c = FindByName(name);
    // A control freed later takes itself out through Notification.
    if (c && c != this) c->FreeNotification(this);
    all = all && c;
    FNamed.push_back(c);
  }
  // A row that lacks one of them is searched again on every bind, so a control added later is found.
  FNamedFor = all ? names.data() : nullptr;
  return FNamed;
}

void TDeckListRow::ForgetNamedControls() {
  for (TZDControl* c : FNamed)
    if (c && c != this) c->RemoveFreeNotification(this);
  FNamed.clear();
  FNamedFor = nullptr;
}

void TDeckListRow::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove || !component) return;
  // One of the kept controls is going: all are looked up again on the next bind (the freed one is
  // dropped from the list first, so nothing reaches it).
  if (std::find(FNamed.begin(), FNamed.end(), component) == FNamed.end()) return;
  for (TZDControl*& c : FNamed)
    if (c == component) c = nullptr;
  ForgetNamedControls();
}

void TDeckListRow::DoUnbind() {
  StopFade();
  // With no item kept, the next Prepare takes even the same item as new and sets the amounts
  // without a fade.
  Item = nullptr;
  HoverAmount = SelectAmount = 0;
  inherited::DoUnbind();
}

// ---- binder --------------------------------------------------------------------------------------------

TZDVirtualListBinder* TZDVirtualListBinder::Create(TZDFrameListView* list, TZDVirtualBindProc bindRow) {
  auto* b = NewComponent<TZDVirtualListBinder>(list);
  b->List = list;
  // ListBindRow looks for this row class and prepares the fade state only on rows that have it.
  list->SetRowClass(&TDeckListRow::StaticClass());
  b->BindRow = std::move(bindRow);
  b->ScrollMarginPercent = 10;
  // The handlers hold the bare binder pointer, which is why BeginDetach has to take them off a
  // list that lives on.
  list->SetOnBindRow([b](TZDListRow* row, LongInt index) { b->ListBindRow(row, index); });
  list->OnRowMouseDown = [b](TZDFrameListView*, LongInt index, TZDMouseButton button, Single, Single,
                             TZDShiftState shift) { b->ListRowMouseDown(index, button, shift); };
  list->OnSelectRow = [b](TZDControl*) { b->ListSelectRow(); };
  list->OnRowSelected = [b](TZDFrameListView*, LongInt index) { return b->ListRowSelected(index); };
  list->OnReorder = [b](TZDFrameListView*, LongInt from, LongInt to) { b->ListReorder(from, to); };
  list->OnDropOnto = [b](TZDFrameListView*, LongInt from, LongInt onto) { b->ListDropOnto(from, onto); };
  return b;
}

void TZDVirtualListBinder::BeginDetach() {
  // Set first, so that Dying() already answers true if clearing the list leads back into the
  // binder.
  SetState(csDestroying, true);
  if (List && !List->HasState(csDestroying)) {
    // The list outlives a binder freed on its own: it forgets the binder's handlers and items.
    List->SetOnBindRow(nullptr);
    List->OnRowMouseDown = nullptr;
    List->OnSelectRow = nullptr;
    List->OnRowSelected = nullptr;
    List->OnReorder = nullptr;
    List->OnDropOnto = nullptr;
    // Comes after the handlers are gone, so the change of row count cannot call them.
    List->SetRowCount(0);
  }
  inherited::BeginDetach();
}

void TZDVirtualListBinder::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == List) List = nullptr;
}

bool TZDVirtualListBinder::Dying() const {
  return HasState(csDestroying) || !List || List->HasState(csDestroying);
}

// Setting the same model again does nothing; changes inside a model need a call of
// SyncFromVirtual. The anchor goes because it points to an item of the former model, and a null
// model empties the list.
void TZDVirtualListBinder::SetModel(TVirtualListView* model) {
  if (model == Model) return;
  Model = model;
  Anchor = nullptr;
  SyncFromVirtual();
}

NativeInt TZDVirtualListBinder::VisibleIndexOf(const TVirtualListItem* item) const {
  if (!item) return -1;
  // Only addresses are compared and the item itself is not read, so a remembered pointer such as
  // Anchor can be looked up after its item has left the model. The search is linear.
  const auto it = std::find(VisibleMap.begin(), VisibleMap.end(), item);
  return it == VisibleMap.end() ? -1 : NativeInt(it - VisibleMap.begin());
}

void TZDVirtualListBinder::SyncFromVirtual() {
  if (Dying()) return;
  const Int64 generation = ++FSyncGeneration;
  VisibleMap.clear();
  // The model's selected item (its SelectedItem) and the first selected visible row, found in the same
  // pass as the map.
  TVirtualListItem* selected = nullptr;
  LongInt firstSelectedRow = -1;
  if (Model) {
    // One pass over items that live apart in memory: each is asked for a few rows ahead, so the
    // reads of their flags overlap instead of waiting one after another.
    const size_t n = size_t(Model->GetItemCount());
    VisibleMap.resize(n);
    // The first element may be dereferenced only when there is one.
    TVirtualListItem* const* items = n ? &*Model->Items->begin() : nullptr;
    size_t shown = 0;
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&items[i + kAhead]->Hidden);
      TVirtualListItem* item = items[i];
      if (item->Selected) {
        if (!selected) selected = item;
        if (firstSelectedRow < 0 && !item->Hidden) firstSelectedRow = LongInt(shown);
      }
      // Each item is written to the next free slot, but the slot is used up only by a shown item.
      // With A, hidden B and C, B lands in slot 1 and C overwrites it, leaving two rows. The slot
      // number never passes i, so the writes stay inside the map.
      VisibleMap[shown] = item;
      shown += item->Hidden ? 0 : 1;
    }
    VisibleMap.resize(shown);
    FMapRemovals = Model->Items->Removals;
    const NativeInt remembered = Model->ItemIndex;
    // The model's remembered index wins over the first selected item, but only while it is in
    // range and its item is still selected.
    if (remembered >= 0 && size_t(remembered) < n && items[remembered]->Selected)
      selected = items[remembered];
  }
  if (Anchor && VisibleIndexOf(Anchor) < 0) Anchor = nullptr;
  // A current row past the new end moves to the last row and is reported as a selection; the
  // selection that handler makes runs a sync of its own, which then stands.
  List->SetRowCount(LongInt(VisibleMap.size()));
  // If this sync is number 7 and the handler ran number 8, the map and the current row already
  // belong to 8, and going on would overwrite them with older values.
  if (Dying() || generation != FSyncGeneration) return;
  // The visible row of the model's selected item, else the first selected visible row.
  LongInt current = LongInt(VisibleIndexOf(selected));
  // This applies when the selected item is hidden. Without a visible selected row the value stays
  // -1 and the list gets no current row.
  if (current < 0) current = firstSelectedRow;
  if (List->GetItemIndex() != current) {
    TSelectRowOff off(List);
    List->SetItemIndex(current);
  }
  // Comes last, so the rows are bound against the finished map and current row.
  List->RebindRows();
}

bool TZDVirtualListBinder::GetAllowReorder() const {
  return List && List->AllowReorder;
}

void TZDVirtualListBinder::SetAllowReorder(bool b) {
  if (!List) return;
  List->AllowReorder = b;
  // The handle width is handed over at this moment, so ReorderHandleWidth is set before this call.
  List->ReorderHandleWidth = ReorderHandleWidth;
}

bool TZDVirtualListBinder::GetAllowDropOnto() const {
  return List && List->AllowDropOnto;
}

void TZDVirtualListBinder::SetAllowDropOnto(bool b) {
  if (List) List->AllowDropOnto = b;
}

bool TZDVirtualListBinder::GetEnabled() const {
  return List && List->Enabled;
}

void TZDVirtualListBinder::SetEnabled(bool b) {
  if (!List || List->Enabled == b) return;
  List->SetEnabled(b);
  List->RebindRows();
}

void TZDVirtualListBinder::ListBindRow(TZDListRow* row, LongInt index) {
  TVirtualListItem* item = VisibleItem(index);
  if (!item) return;
  if (auto* deck = dynamic_cast<TDeckListRow*>(row)) deck->Prepare(item);
  // Cleared before BindRow runs, so a change that BindRow itself marks is not lost.
  item->Changed = false;
  if (BindRow) BindRow(row, item, this);
}

// Makes the item the only selected one; null clears the selection in both modes, because its index
// of -1 leads to the loop. OnSelectItem is called even if the item was already selected.
void TZDVirtualListBinder::SelectItem(TVirtualListItem* item) {
  if (!Model) return;
  const NativeInt index = item ? Model->Items->IndexOf(item) : -1;
  if (!MultiSelect && index >= 0) {
    Model->SelectIndex(index);
  } else {
    for (TVirtualListItem* other : *Model->Items)
      if (other != item && other->Selected) other->SetSelected(false);
    if (item) {
      item->SetSelected(true);
      Model->Selected = item;
    }
  }
  Anchor = item;
  DoSelected();
}

void TZDVirtualListBinder::DoSelected() {
  if (OnSelectItem) {
    // The copy stays alive during the call, so the handler may assign another OnSelectItem. The
    // sync follows it to pick up what the handler changed in the model.
    const TZDVirtualNotifyEvent handler = OnSelectItem;
    handler(this);
  }
  SyncFromVirtual();
}

// Ctrl is tested before Shift, so with both held the row is toggled. Shift without an anchor acts
// as a plain click.
void TZDVirtualListBinder::ListRowMouseDown(LongInt row, TZDMouseButton button, TZDShiftState shift) {
  TVirtualListItem* item = VisibleItem(row);
  if (!item || !Model) return;
  TFlag inside(FInMouseDown);
  if (!MultiSelect) {
    SelectItem(item);
  } else if (shift.Contains(zssCtrl)) {
    item->SetSelected(!item->Selected);
    if (item->Selected) Model->Selected = item;
    Anchor = item;
    DoSelected();
  } else if (shift.Contains(zssShift) && Anchor) {
    // With the anchor at row 5 and a click on row 2, rows 2 to 5 are selected and the other
    // visible rows are cleared; hidden items are not touched. The anchor stays, so the next Shift
    // click spans from row 5 again.
    const NativeInt a = VisibleIndexOf(Anchor);
    const NativeInt lo = std::min<NativeInt>(row, a), hi = std::max<NativeInt>(row, a);
    for (NativeInt r = 0; r < VisibleCount(); ++r) {
      TVirtualListItem* v = VisibleMap[size_t(r)];
      const bool in = r >= lo && r <= hi;
      if (v->Selected != in) v->SetSelected(in);
    }
    Model->Selected = item;
    DoSelected();
  } else if (button == zmbRight && item->Selected) {
    // A context menu acts on the whole selection.
  } else {
    SelectItem(item);
  }
}

void TZDVirtualListBinder::ListSelectRow() {
  // While the mouse is selecting, ListRowMouseDown decides; going on here would reduce a Ctrl or
  // Shift selection to one item.
  if (!List || List->MouseSelecting) return;
  SelectItem(VisibleItem(List->GetItemIndex()));
}

bool TZDVirtualListBinder::ListRowSelected(LongInt row) const {
  const TVirtualListItem* item = VisibleItem(row);
  return item && item->Selected;
}

void TZDVirtualListBinder::ListReorder(LongInt fromIndex, LongInt toIndex) {
  TVirtualListItem* item = VisibleItem(fromIndex);
  if (!item || !OnReorder) return;
  const TZDVirtualReorderEvent handler = OnReorder;
  // The binder moves nothing itself, so the handler changes the model. The target can be null if
  // toIndex has no item, unlike in ListDropOnto, which needs both.
  handler(this, item, VisibleItem(toIndex));
}

void TZDVirtualListBinder::ListDropOnto(LongInt fromIndex, LongInt ontoIndex) {
  TVirtualListItem* item = VisibleItem(fromIndex);
  TVirtualListItem* onto = VisibleItem(ontoIndex);
  if (!item || !onto || !OnDropOnto) return;
  const TZDVirtualDropOntoEvent handler = OnDropOnto;
  handler(this, item, onto);
}

void TZDVirtualListBinder::ScrollToVisibleRow(NativeInt row) {
  if (!List || row < 0 || row >= VisibleCount()) return;
  const double h = List->GetRowHeight();
  TZDScrollBar* bar = List->ScrollBar;
  const double page = bar->GetPageSize();
  // Without a row height or page size there is nothing to work out, and the division below needs a
  // height above zero.
  if (h <= 0 || page <= 0) return;
  const double top = double(row) * h, bottom = double(row + 1) * h, pos = bar->GetPosition();
  if (top >= pos && bottom <= pos + page) return;
  // A page of 650 with rows of 30 holds 21 whole rows, and 10% of that gives a margin of 2 rows;
  // small pages still get 1.
  const NativeInt rowsPerPage = std::max<NativeInt>(1, NativeInt(std::trunc(page / h)));
  const NativeInt margin = std::max<NativeInt>(1, NativeInt(ScrollMarginPercent) * rowsPerPage / 100);
  // Scrolling up leaves the margin above the row: row 50 goes to 48 * 30 = 1440. Scrolling down
  // puts the row's lower edge at the page's end, 51 * 30 - 650 = 880, without a margin.
  const double target = top < pos ? std::max(0.0, double(row - margin) * h) : bottom - page;
  // A smooth scroll still running could otherwise move the bar away from the new position.
  List->StopSmoothScroll();
  bar->SetPosition(Single(target));
}

}  // namespace zp
