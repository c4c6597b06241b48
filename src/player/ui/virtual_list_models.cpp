/*
 * Holds rows, columns and selection as plain objects that mark themselves changed, so that a list
 * can tell which rows to show again. A view creates its item and column lists in Init; each item
 * points to its list and the list to its view, and selection and removal follow these links. An
 * edit of a sub-item travels the other way, from the string list to its item. Selection lives in
 * three places: the Selected flag of each row, the view's Selected pointer and ItemIndex, and
 * methods differ in which of them they update. An item must leave the list and the view's pointer
 * before its memory goes.
 */
#include "player/ui/virtual_list_models.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

// ---- sub-items ---------------------------------------------------------------------------------------

void TVirtualListSubItems::Changed() {
  // OwnerItem is null before the item's Init and again during its destruction, so changes at those
  // times mark nothing.
  if (OwnerItem) OwnerItem->SubItemChanged(this);
}

void TVirtualListSubItems::SetStrings(NativeInt index, const UnicodeString& s) {
  inherited::SetStrings(index, s);
  Changed();
}

void TVirtualListSubItems::SetObjects(NativeInt index, TObject* obj) {
  inherited::SetObjects(index, obj);
  Changed();
}

void TVirtualListSubItems::Clear() {
  inherited::Clear();
  Changed();
}

void TVirtualListSubItems::Delete(NativeInt index) {
  inherited::Delete(index);
  Changed();
}

void TVirtualListSubItems::InsertObject(NativeInt index, UnicodeString s, TObject* obj) {
  inherited::InsertObject(index, std::move(s), obj);
  Changed();
}

NativeInt TVirtualListSubItems::AddObject(UnicodeString s, TObject* obj) {
  const NativeInt i = inherited::AddObject(std::move(s), obj);
  Changed();
  return i;
}

void TVirtualListSubItems::AddMoved(std::span<UnicodeString> strings) {
  inherited::AddMoved(strings);
  Changed();
}

void TVirtualListSubItems::Assign(const TStrings* source) {
  inherited::Assign(source);
  Changed();
}

void TVirtualListSubItems::Exchange(NativeInt index1, NativeInt index2) {
  inherited::Exchange(index1, index2);
  Changed();
}

void TVirtualListSubItems::Sort() {
  inherited::Sort();
  Changed();
}

// ---- item ----------------------------------------------------------------------------------------------

void TVirtualListItem::Init() {
  inherited::Init();
  // Without this link, edits of the sub-items would not reach the item's changed mark.
  OwnSubItems.OwnerItem = this;
}

TVirtualListItem::~TVirtualListItem() {
  // Owner is still set when the item is freed directly or through Delete; Clear nulls it
  // beforehand, so this whole block is then skipped.
  if (TVirtualListItems* owner = Owner) {
    Owner = nullptr;
    const NativeInt n = owner->GetCount();
    // Rows after the gap move up and need showing again. With DisplayIndex 2 and five items left
    // in the list, 2, 3 and 4 are marked; a negative index marks from 0.
    for (NativeInt i = DisplayIndex < 0 ? 0 : DisplayIndex; i < n; ++i) owner->GetItem(i)->Changed = true;
    // After Delete the entry is already out of the list, so this matters for an item freed
    // directly.
    owner->Detach(this);
    if (owner->View && owner->View->Selected == this) owner->View->Selected = nullptr;
  }
  // The sub-items go with the item; they mark nothing while it is destroyed.
  OwnSubItems.OwnerItem = nullptr;
}

TVirtualListView* TVirtualListItem::View() const {
  return Owner ? Owner->View : nullptr;
}

void TVirtualListItem::SetCaption(const UnicodeString& s) {
  Caption = s;
  Changed = true;
}

void TVirtualListItem::SetVisible(bool b) {
  Hidden = !b;
  Changed = true;
}

void TVirtualListItem::SetHidden(bool b) {
  Hidden = b;
  Changed = true;
}

void TVirtualListItem::SetHighlighted(bool b) {
  Highlighted = b;
  Changed = true;
}

void TVirtualListItem::SetDisplayIndex(NativeInt i) {
  // An unchanged position leaves the mark alone, so renumbering all rows touches just those that
  // moved.
  if (i == DisplayIndex) return;
  DisplayIndex = i;
  Changed = true;
}

void TVirtualListItem::SetSelected(bool b) {
  Selected = b;
  Changed = true;
  // Deselecting does not clear the view's pointer; DeselectAll and SelectIndex do that where it is
  // needed.
  if (b)
    if (TVirtualListView* v = View()) v->Selected = this;
}

// Goes through SetSelected, so copying a selected row also makes this item its own view's
// Selected. Highlighted, DisplayIndex and GUIItem are not copied.
void TVirtualListItem::Assign(const TVirtualListItem* source) {
  Caption = source->Caption;
  SubItems->Assign(source->SubItems);
  SetSelected(source->Selected);
  SetVisible(source->GetVisible());
  Changed = true;
}

TVirtualListItem* TVirtualListItem::SetVal(const UnicodeString& caption,
                                           std::initializer_list<UnicodeString> values) {
  Changed = true;
  Caption = caption;
  SubItems->Clear();
  for (const UnicodeString& v : values) SubItems->Add(v);
  return this;
}

TVirtualListItem* TVirtualListItem::SetVal(const UnicodeString& caption,
                                           const std::vector<UnicodeString>& values) {
  Changed = true;
  Caption = caption;
  SubItems->Clear();
  for (const UnicodeString& v : values) SubItems->Add(v);
  return this;
}

void TVirtualListItem::SubItemChanged(TObject*) {
  Changed = true;
}

// ---- items -------------------------------------------------------------------------------------------

void TVirtualListItems::Init() {
  inherited::Init();
  OwnsObjects = true;
}

TVirtualListItem* TVirtualListItems::Add() {
  auto* item = New<TVirtualListItem>();
  Add(item);
  return item;
}

NativeInt TVirtualListItems::Add(TVirtualListItem* const& item) {
  // The item is not taken out of any list it was in before, so it must not belong to another one.
  item->Owner = this;
  item->Changed = true;
  return TBetterList<TVirtualListItem*>::Add(item);
}

void TVirtualListItems::Delete(NativeInt index) {
  // A bad index raises here, before Removals or the list has changed.
  TVirtualListItem* item = GetItem(index);
  // Compare Removals with an earlier value for difference only: one Delete raises it twice, here
  // and in Detach, while Clear raises it once for any number of items.
  ++Removals;
  TBetterList<TVirtualListItem*>::Delete(index);
  // Still owned: its destruction marks the remaining rows changed and leaves the view's selection.
  FreeObject(item);
}

void TVirtualListItems::Detach(TVirtualListItem* item) {
  ++Removals;
  TBetterList<TVirtualListItem*>::Remove(item);
}

void TVirtualListItems::Clear() {
  // The pointers are copied because the list is emptied before the items are freed.
  std::vector<TVirtualListItem*> items(begin(), end());
  // With no owner, each destructor skips its marking loop and Detach; otherwise clearing n rows
  // would walk the remaining list n times.
  for (TVirtualListItem* item : items) item->Owner = nullptr;
  ++Removals;
  TBetterList<TVirtualListItem*>::Clear();
  // Dropped before the items are freed, so the view does not keep a pointer to a dead row.
  if (View) View->Selected = nullptr;
  for (TVirtualListItem* item : items) FreeObject(item);
}

NativeInt TVirtualListItems::IndexOfGUIItem(const void* p) const {
  for (NativeInt i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GUIItem == p) return i;
  return -1;
}

// ---- columns -----------------------------------------------------------------------------------------

void TVirtualListColumn::Init() {
  inherited::Init();
  Visible = true;
}

void TVirtualListColumn::SetVal(const UnicodeString& name, LongInt width, LongInt alignment) {
  Name = name;
  Width = width;
  Alignment = alignment;
}

TVirtualListColumn* TVirtualListColumns::Add() {
  auto* c = New<TVirtualListColumn>();
  Add(c);
  return c;
}

void TVirtualListColumns::Delete(NativeInt index) {
  // The pointer is fetched first because the entry is gone once the list has deleted it.
  TVirtualListColumn* c = GetItem(index);
  TBetterList<TVirtualListColumn*>::Delete(index);
  FreeObject(c);
}

NativeInt TVirtualListColumns::IndexOfName(UnicodeStringView name) const {
  for (NativeInt i = 0; i < GetCount(); ++i)
    if (SameText(GetItem(i)->Name, name)) return i;
  return -1;
}

// ---- view ----------------------------------------------------------------------------------------------

void TVirtualListView::Init() {
  inherited::Init();
  Items = New<TVirtualListItems>();
  // Items reach their view through this link, for instance when SetSelected updates the view's
  // pointer.
  Items->View = this;
  Columns = New<TVirtualListColumns>();
}

TVirtualListView::~TVirtualListView() {
  // The rows go while the view and its lists still exist; the null tests cover a view whose Init
  // did not create them.
  if (Items) Clear();
  if (Columns) ClearColumns();
  FreeAndNil(Items);
  FreeAndNil(Columns);
}

NativeInt TVirtualListView::GetVisibleItemCount() const {
  NativeInt n = 0;
  for (TVirtualListItem* item : *Items) n += item->Hidden ? 0 : 1;
  return n;
}

NativeInt TVirtualListView::SelectedIndex() const {
  const NativeInt n = GetItemCount();
  // ItemIndex can be out of date after rows were removed or deselected, so both its range and the
  // row's flag are checked before it is used.
  if (ItemIndex >= 0 && ItemIndex < n && GetItem(ItemIndex)->Selected) return ItemIndex;
  // Items live apart in memory: each is asked for a few rows ahead so the reads overlap.
  TVirtualListItem* const* items = n ? &*Items->begin() : nullptr;
  constexpr NativeInt kAhead = 16;
  for (NativeInt i = 0; i < n; ++i) {
    // The bound keeps the read of items[i + 16] inside the array: with 20 rows, only rows 0 to 3
    // prefetch.
    if (i + kAhead < n) __builtin_prefetch(&items[i + kAhead]->Selected);
    if (items[i]->Selected) return i;
  }
  return -1;
}

TVirtualListItem* TVirtualListView::SelectedItem() const {
  const NativeInt i = SelectedIndex();
  return i < 0 ? nullptr : GetItem(i);
}

void TVirtualListView::ClearSelection() {
  // Only the selected rows change: the others keep their changed marks, so a list shows no more rows
  // again than the selection touched.
  for (TVirtualListItem* item : *Items)
    if (item->Selected) item->SetSelected(false);
}

void TVirtualListView::SetItemIndex(NativeInt i) {
  TVirtualListItem* target = i >= 0 ? GetItem(i) : nullptr;  // a bad row raises before any change
  // A negative i clears the rows' flags but leaves the view's Selected pointer; use SelectIndex
  // when that should be dropped as well.
  ItemIndex = i;
  ClearSelection();
  if (target) target->SetSelected(true);
}

void TVirtualListView::SelectIndex(NativeInt i) {
  if (i >= 0 && i < GetItemCount()) {
    SetItemIndex(i);
    return;
  }
  ClearSelection();
  ItemIndex = -1;
  Selected = nullptr;
}

// ItemIndex keeps its value, which does no harm to SelectedIndex because that also asks for the
// row's flag.
void TVirtualListView::DeselectAll() {
  ClearSelection();
  Selected = nullptr;
}

// Looks at all rows without stopping at the first match. Rows without a GUI object hold nullptr,
// so p should not be null.
void TVirtualListView::SelectByGUIItem(const void* p, bool select) {
  for (NativeInt i = 0; i < GetItemCount(); ++i) {
    TVirtualListItem* item = GetItem(i);
    if (item->GUIItem != p) continue;
    // In single selection this happens for select = false too, so the other rows lose their
    // selection either way.
    if (!MultiSelect) DeselectAll();
    item->SetSelected(select);
    if (select) {
      Selected = item;
      ItemIndex = i;
    } else if (Selected == item) {
      Selected = nullptr;
    }
  }
}

NativeInt TVirtualListView::FindCaption(UnicodeStringView text) const {
  for (NativeInt i = 0; i < GetItemCount(); ++i)
    if (GetItem(i)->Caption == text) return i;
  return -1;
}

// Column 0 is compared with the caption and column 3 with sub-item 2. Rows too short to have that
// sub-item are passed over, and an unknown column gives -1.
NativeInt TVirtualListView::IndexOfColumnValue(UnicodeStringView column, UnicodeStringView text) const {
  const NativeInt k = Columns->IndexOfName(column);
  if (k < 0) return -1;
  for (NativeInt i = 0; i < GetItemCount(); ++i) {
    TVirtualListItem* item = GetItem(i);
    if (k == 0) {
      if (item->Caption == text) return i;
    } else if (k - 1 < item->SubItems->GetCount() && item->SubItems->Item(k - 1) == text) {
      return i;
    }
  }
  return -1;
}

UnicodeString TVirtualListView::GetColumnValue(UnicodeStringView column, NativeInt row) const {
  const NativeInt k = Columns->IndexOfName(column);
  if (k < 0) throw ECritical(u"column " + UnicodeString(column) + u" not found in VirtualListView");
  // A negative row passes this test and is raised by GetItem instead, as a different exception.
  if (row >= GetItemCount()) throw ECritical(u"row " + IntToStr(row) + u" out of range in VirtualListView");
  TVirtualListItem* item = GetItem(row);
  return k == 0 ? item->Caption : item->SubItems->Item(k - 1);
}

// Unlike GetColumnValue it does not raise for an unknown column, a missing selection or a row
// outside the list, but returns an empty string.
UnicodeString TVirtualListView::GetSelectedColumnValue(UnicodeStringView column, Int64 rowOffset) const {
  const NativeInt k = Columns->IndexOfName(column);
  if (k < 0) return {};
  const NativeInt sel = SelectedIndex();
  if (sel < 0) return {};
  // With row 4 selected an offset of -1 reads row 3; with row 0 selected it gives -1 and the
  // result is empty.
  const Int64 row = Int64(sel) + rowOffset;
  if (row < 0 || row >= Int64(GetItemCount())) return {};
  TVirtualListItem* item = GetItem(NativeInt(row));
  if (k == 0) return item->Caption;
  return k - 1 < item->SubItems->GetCount() ? item->SubItems->Item(k - 1) : UnicodeString();
}

void TVirtualListView::SetColumnValue(UnicodeStringView column, NativeInt row, const UnicodeString& text) {
  const NativeInt k = Columns->IndexOfName(column);
  if (k < 0) throw ECritical(u"column " + UnicodeString(column) + u" not found in VirtualListView");
  // The text is written through the setters below, which mark the row changed; assigning the
  // fields directly would not.
  TVirtualListItem* item = GetItem(row);
  if (k == 0)
    item->SetCaption(text);
  else
    item->SubItems->SetStrings(k - 1, text);
}

TVirtualListItem* TVirtualListView::FindByGUIItem(const void* p) const {
  for (TVirtualListItem* item : *Items)
    if (item->GUIItem == p) return item;
  return nullptr;
}

void TVirtualListView::DeleteByGUIItem(const void* p) {
  // Runs from the end because Delete shifts the later rows down, and a forward loop would skip the
  // one after each match. A null p would match every row that has no GUI object.
  for (NativeInt i = GetItemCount() - 1; i >= 0; --i)
    if (GetItem(i)->GUIItem == p) Items->Delete(i);
}

// ItemIndex is left as it was; SelectedIndex checks it against the new row count.
void TVirtualListView::Clear() {
  Items->Clear();
  Selected = nullptr;
}

// Deletes from the end, so no remaining column has to shift; each Delete also frees its column.
void TVirtualListView::ClearColumns() {
  while (Columns->GetCount() > 0) Columns->Delete(Columns->GetCount() - 1);
}

void TVirtualListView::SetVisibleColumnIndexes() {
  for (NativeInt i = 0; i < Columns->GetCount(); ++i) {
    TVirtualListColumn* c = Columns->GetItem(i);
    c->VisibleIndex = c->Visible ? LongInt(i) : -1;
  }
  VisibleColumnCount = Columns->GetCount();
}

}  // namespace zp
