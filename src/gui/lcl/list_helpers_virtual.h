// The list helpers over a virtual list model: a list model that belongs to no control (rows with a
// caption and text sub-items, named columns, hidden / highlighted / selected flags, a changed mark
// and a link to the control row that shows the row). They copy such a model into a list view and
// back, size it, and read and select its cells.
//
// The helpers are templates over the model class, so that this layer needs none of its own. The model
// offers: GetItemCount, GetItem(i), GetVisibleItemCount, GetVisibleColumnCount,
// SetVisibleColumnIndexes, ClearColumns, SelectIndex(i), IndexOfColumnValue(name, value),
// GetSelectedColumnValue(name, rowOffset); Items (Add, Delete(i), BeginUpdate, EndUpdate); Columns
// (GetCount, GetItem(i), Add, Delete(i)), each column with Name, Width, Alignment, VisibleIndex and
// SetVal(name, width, alignment); each item with GetCaption, SetCaption, GetSubItems (a TStrings),
// SetVisible, and the fields Hidden, Highlighted, Selected, Changed and GUIItem.
#pragma once
#include <cstdlib>
#include <type_traits>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "gui/lcl/list_helpers.h"
#include "gui/lcl/update_batch.h"

namespace zp::lcl {

// A model class: anything but the toolkit's list view (whose helpers are plain functions).
template <class V>
concept VirtualListModel = !std::is_base_of_v<TZDListView, V> && requires(V * v) {
  v->GetVisibleItemCount();
};

namespace vlv_detail {

template <class Item>
void PadSubItems(Item* item, LongInt columns, const char16_t* fill) {
  auto* s = item->GetSubItems();
  while (s->GetCount() < columns) s->Add(fill);
}

// The model's cell text: column 0 the caption, column k sub-item k-1.
template <class Item>
UnicodeString ModelCell(Item* item, LongInt k) {
  return k == 0 ? UnicodeString(item->GetCaption()) : item->GetSubItems()->GetStrings(k - 1);
}

inline void SetRowCell(TZDListItem* row, LongInt j, const UnicodeString& text) {
  if (j == 0) return row->SetCaption(text);
  TZDStrings* s = row->SubItems();
  while (s->GetCount() < j) s->Add(u"");
  s->SetItem(j - 1, text);
}

// Sets a row's selected state with the list view's selection handler detached, and attaches it again
// however the block is left.
class TSelectionHandlerOff {
 public:
  explicit TSelectionHandlerOff(TZDListView* lv) : FList(lv), FSaved(std::move(lv->OnSelectItem)) {
    lv->OnSelectItem = nullptr;
  }
  ~TSelectionHandlerOff() { FList->OnSelectItem = std::move(FSaved); }
  TSelectionHandlerOff(const TSelectionHandlerOff&) = delete;
  TSelectionHandlerOff& operator=(const TSelectionHandlerOff&) = delete;

 private:
  TZDListView* FList;
  TZDListItemEvent FSaved;
};

// Writes one model item into list row `row`: caption, the columns whose captions name model columns,
// the highlight as state image 1, the selection; clears the item's changed mark.
template <class V, class Item>
void FillRow(TZDListView* lv, V* v, Item* item, TZDListItem* row) {
  row->SetCaption(item->GetCaption());
  for (LongInt j = 0; j < lv->Columns->GetCount(); ++j) {
    const UnicodeString& caption = lv->Columns->GetItem(j)->GetCaption();
    LongInt k = -1;
    for (LongInt c = 0; c < LongInt(v->Columns->GetCount()); ++c)
      if (CompareText(v->Columns->GetItem(c)->Name, caption) == 0) {
        k = c;
        break;
      }
    if (k < 0 || item->GetSubItems()->GetCount() < k) continue;
    // A column naming the model's caption column shows the caption.
    SetRowCell(row, j, ModelCell(item, k));
  }
  row->SetStateIndex(item->Highlighted ? 1 : 0);
  {
    TSelectionHandlerOff off(lv);
    row->SetSelected(item->Selected);
  }
  item->Changed = false;
}

}  // namespace vlv_detail

template <VirtualListModel V>
UnicodeString ListViewGetSelectedColumnValue(V* v, UnicodeStringView name, Int64 rowOffset = 0) {
  return v ? UnicodeString(v->GetSelectedColumnValue(name, rowOffset)) : UnicodeString();
}

// First item (hidden ones included) whose caption (column < 0) or sub-item `column` equals value
// exactly; -1 when none.
template <VirtualListModel V>
LongInt ListView_IndexOfValue(V* v, UnicodeStringView value, NativeInt column) {
  if (!v) return -1;
  for (LongInt i = 0; i < LongInt(v->GetItemCount()); ++i) {
    auto* item = v->GetItem(i);
    if (column < 0) {
      if (item->GetCaption() == value) return i;
    } else if (column < item->GetSubItems()->GetCount() && item->GetSubItems()->GetStrings(column) == value) {
      return i;
    }
  }
  return -1;
}

template <VirtualListModel V>
void ListView_SelectByColumn(V* v, UnicodeStringView name, UnicodeStringView value) {
  if (!v) return;
  const auto i = v->IndexOfColumnValue(name, value);
  if (i >= 0) v->SelectIndex(i);
}

// Exactly columns + 1 columns (new ones 100 wide) and |rows| items, surplus ones removed from the end;
// every item padded with "---" sub-items up to `columns`. True.
template <VirtualListModel V>
bool SyncListView(V* v, LongInt rows, LongInt columns) {
  TUpdateBatch<std::remove_pointer_t<decltype(v->Items)>> batch(v->Items);
  const LongInt n = std::abs(rows);
  while (LongInt(v->Columns->GetCount()) < columns + 1) v->Columns->Add()->Width = 100;
  while (LongInt(v->Columns->GetCount()) > std::max(columns + 1, 0))
    v->Columns->Delete(v->Columns->GetCount() - 1);
  while (LongInt(v->GetItemCount()) > n) v->Items->Delete(v->GetItemCount() - 1);
  while (LongInt(v->GetItemCount()) < n) vlv_detail::PadSubItems(v->Items->Add(), columns, u"---");
  for (LongInt i = 0; i < LongInt(v->GetItemCount()); ++i)
    vlv_detail::PadSubItems(v->GetItem(i), columns, u"---");
  return true;
}

// The model becomes a copy of the list view: its columns (caption, width, alignment), rows, cells and
// selected row. Nothing happens when either is missing.
template <VirtualListModel V>
void SyncVirtualFromListView(TZDListView* lv, V* v) {
  if (!lv || !v) return;
  v->ClearColumns();
  for (LongInt c = 0; c < lv->Columns->GetCount(); ++c) {
    TZDListColumn* col = lv->Columns->GetItem(c);
    v->Columns->Add()->SetVal(col->GetCaption(), LongInt(col->GetWidth()), LongInt(col->GetAlignment()));
  }
  SyncListView(v, lv->Items->GetCount(), std::max(0, lv->Columns->GetCount() - 1));
  for (LongInt j = 0; j < lv->Items->GetCount(); ++j) {
    TZDListItem* row = lv->Items->GetItem(j);
    auto* item = v->GetItem(j);
    item->SetCaption(row->GetCaption());
    auto* subs = item->GetSubItems();
    for (LongInt i = 0; i < LongInt(subs->GetCount()); ++i)
      subs->SetStrings(i, i < row->SubItems()->GetCount() ? row->SubItems()->GetItem(i) : UnicodeString());
    item->SetVisible(true);
  }
  v->SelectIndex(lv->GetItemIndex());
}

// The list view's columns become the model's visible columns, captioned with their names.
template <VirtualListModel V>
void SyncListViewColumnsFromVirtual(TZDListView* lv, V* v) {
  const LongInt n = LongInt(v->GetVisibleColumnCount());
  while (lv->Columns->GetCount() < n) lv->Columns->Add();
  while (lv->Columns->GetCount() > std::max(n, 0)) lv->Columns->Delete(lv->Columns->GetCount() - 1);
  for (LongInt c = 0; c < LongInt(v->Columns->GetCount()); ++c) {
    auto* col = v->Columns->GetItem(c);
    if (col->VisibleIndex >= 0 && col->VisibleIndex < lv->Columns->GetCount())
      lv->Columns->GetItem(LongInt(col->VisibleIndex))->SetCaption(col->Name);
  }
}

// Copies the model's visible items into the list view, rewriting only rows whose item is marked
// changed; every visible item is linked to its row. Stops at a missing item.
template <VirtualListModel V>
void SyncListViewFromVirtual(TZDListView* lv, V* v, bool keepColumns) {
  v->SetVisibleColumnIndexes();
  if (!keepColumns) SyncListViewColumnsFromVirtual(lv, v);
  TUpdateBatch<TZDListItems> batch(lv->Items);
  SyncListView(lv, LongInt(v->GetVisibleItemCount()), LongInt(v->GetVisibleColumnCount()) - 1);
  LongInt row = 0;
  for (LongInt i = 0; i < LongInt(v->GetItemCount()); ++i) {
    auto* item = v->GetItem(i);
    if (!item) break;
    item->GUIItem = nullptr;
    if (item->Hidden) continue;
    TZDListItem* r = lv->Items->GetItem(row++);
    item->GUIItem = r;
    if (item->Changed) vlv_detail::FillRow(lv, v, item, r);
  }
}

// The same in slices for the step work: rewrites every visible row, stops once more than `budget` ms
// have passed (the list view is then disabled and false returned, with resumeIndex on the last item
// written, which the next call writes again), and enables the list view when the pass is complete.
// The caller passes 0 to start a pass and resets it to 0 before the next one.
template <VirtualListModel V>
bool SyncListViewFromVirtualRE(Int64& resumeIndex, Int64 budget, TZDListView* lv, V* v, bool keepColumns) {
  v->SetVisibleColumnIndexes();
  if (!keepColumns) SyncListViewColumnsFromVirtual(lv, v);
  const LongInt visibleColumns = LongInt(v->GetVisibleColumnCount());
  if (resumeIndex == 0) SyncListViewRE(lv, LongInt(v->GetVisibleItemCount()), visibleColumns - 1, budget);
  // The items an earlier slice of this pass wrote keep the link to their row (clearing it would leave
  // those rows, once the pass is complete, without an item to select or find).
  LongInt row = 0;
  for (Int64 i = 0; i < resumeIndex && i < Int64(v->GetItemCount()); ++i) {
    auto* item = v->GetItem(LongInt(i));
    item->GUIItem = nullptr;
    if (item->Hidden) continue;
    if (row < lv->Items->GetCount()) item->GUIItem = lv->Items->GetItem(row);
    ++row;
  }
  const Int64 start = GetTicker();
  TUpdateBatch<TZDListItems> batch(lv->Items);
  for (Int64 i = resumeIndex; i < Int64(v->GetItemCount()); ++i) {
    auto* item = v->GetItem(LongInt(i));
    if (!item) break;
    item->GUIItem = nullptr;
    if (item->Hidden) continue;
    // Rows are sized when a pass starts; an item shown since then waits for the next pass.
    if (row >= lv->Items->GetCount()) break;
    TZDListItem* r = lv->Items->GetItem(row++);
    vlv_detail::FillRow(lv, v, item, r);
    item->GUIItem = r;
    resumeIndex = i;
    if (GetTicker() - start > budget) {
      lv->SetEnabled(false);
      return false;
    }
  }
  lv->SetEnabled(true);
  return true;
}

}  // namespace zp::lcl
