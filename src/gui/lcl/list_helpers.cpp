/*
 * Sizes list views, trees and list boxes to a wanted count, reads and writes list view cells by
 * column number or caption, and picks monitors. ListViewGetXY reads through Cell, and the caption
 * forms first turn the caption into a column number, with -1 standing for no such column. The Sync
 * helpers add and remove at the end, so rows that stay keep their text and callers fill the cells
 * afterwards. Several ZD forms delegate to their plain counterparts.
 */
#include "gui/lcl/list_helpers.h"

#include <cstdlib>

#include "foundation/base/sysutils.h"
#include "foundation/threads/gui_queue.h"
#include "gui/lcl/update_batch.h"

namespace zp::lcl {

namespace {
using TItemsBatch = TUpdateBatch<TZDListItems>;

// Only appends: with columns = 3 and one sub-item present, two fills are added, while a longer row
// or a count of zero or less changes nothing.
void PadSubItems(TZDListItem* item, LongInt columns, const char16_t* fill) {
  TZDStrings* s = item->SubItems();
  while (s->GetCount() < columns) s->Add(fill);
}

// Cell text of row y: caption for x = 0, sub-item x-1 otherwise; empty when out of range.
UnicodeString Cell(TZDListView* lv, LongInt x, Int64 y) {
  // y is 64 bits wide so that a selected index plus a row offset is range-checked before it is
  // narrowed below. A failed caption lookup arrives as x = -1 and ends here as empty text.
  if (!lv || x < 0 || y < 0 || y >= lv->Items->GetCount()) return u"";
  TZDListItem* it = lv->Items->GetItem(LongInt(y));
  if (x == 0) return it->GetCaption();
  TZDStrings* s = it->SubItems();
  // A row may hold fewer sub-items than the list has columns: column 3 of a row with two sub-items
  // asks for index 2 and gives empty text.
  return x - 1 < s->GetCount() ? s->GetItem(x - 1) : UnicodeString();
}
}  // namespace

// ---- monitors ----

TRect GetTaskbarDimensions() {
  return {0, 0, 0, 0};
}

LongInt ScreenFromCoordinate(NativeInt x, NativeInt y) {
  const std::vector<TMonitor> ms = Screen().Monitors();
  for (size_t i = 0; i < ms.size(); ++i) {
    const TRect& b = ms[i].BoundsRect;
    // Half-open bounds give a shared edge to one monitor: with spans 0 to 1920 and 1920 to 3840, x
    // = 1920 belongs to the second.
    if (x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom) return LongInt(i);
  }
  return -1;
}

LongInt GetIdealMonitor(TMonitorIdeal kind) {
  if (!IsGUIThread()) throw Exception(u"GetIdealMonitor must run on the GUI thread");
  const std::vector<TMonitor> ms = Screen().Monitors();
  if (ms.empty()) return -1;
  auto area = [&](size_t i) { return Int64(ms[i].BoundsRect.Width()) * Int64(ms[i].BoundsRect.Height()); };
  auto ratio = [&](size_t i, bool wide) {
    // Doubles keep the fraction: 1920 by 1080 gives about 1.78 wide and 0.56 tall, where integer
    // division would give 1 and 0.
    const Double w = ms[i].BoundsRect.Width(), h = ms[i].BoundsRect.Height();
    return wide ? w / h : h / w;
  };
  size_t best = 0;
  // Monitor 0 is the starting best, so it is also the answer for a kind that matches no case.
  for (size_t i = 1; i < ms.size(); ++i) {
    bool better = false;
    switch (kind) {
      case miLargest:
        better = area(i) > area(best);
        break;
      case miSmallest:
        better = area(i) < area(best);
        break;
      case miWidest:
        better = ratio(i, true) > ratio(best, true);
        break;
      case miTallest:
        better = ratio(i, false) > ratio(best, false);
        break;
    }
    if (better) best = i;
  }
  return LongInt(best);
}

// ---- cells ----

LongInt IndexOfListColumn(TZDListView* lv, UnicodeStringView caption) {
  if (!lv) return -1;
  for (LongInt i = 0; i < lv->Columns->GetCount(); ++i)
    if (CompareText(lv->Columns->GetItem(i)->GetCaption(), caption) == 0) return i;
  return -1;
}

UnicodeString ListViewGetXY(TZDListView* lv, LongInt x, LongInt y) {
  return Cell(lv, x, y);
}

UnicodeString ListViewGetXY(TZDListView* lv, UnicodeStringView caption, LongInt y) {
  // A null list needs no check here: the lookup answers -1 for it and Cell then returns before
  // touching the list.
  return Cell(lv, IndexOfListColumn(lv, caption), y);
}

void ListViewSetXY(TZDListView* lv, LongInt x, LongInt y, const UnicodeString& value) {
  // x is not compared with the column count, so a write past the last column still stores a
  // sub-item.
  if (!lv || x < 0 || y < 0 || y >= lv->Items->GetCount()) return;
  TZDListItem* it = lv->Items->GetItem(y);
  if (x == 0) {
    it->SetCaption(value);
    return;
  }
  // Index x - 1 must exist before it is set: for x = 3 on a row with one sub-item, two empty ones
  // are added and index 2 is written.
  PadSubItems(it, x, u"");
  it->SubItems()->SetItem(x - 1, value);
}

void ListViewSetXY(TZDListView* lv, UnicodeStringView caption, LongInt y, const UnicodeString& value) {
  const LongInt x = IndexOfListColumn(lv, caption);
  if (x >= 0) ListViewSetXY(lv, x, y, value);
}

UnicodeString ListViewGetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption, Int64 rowOffset) {
  if (!lv || !lv->GetSelected()) return u"";
  // An offset of 0 reads the selected row and -1 the row above it; a sum outside the list gives
  // empty text.
  return Cell(lv, IndexOfListColumn(lv, caption), Int64(lv->GetItemIndex()) + rowOffset);
}

void ListViewSetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption, const UnicodeString& value) {
  if (!lv) return;
  LongInt col = -1;
  // The scan does not stop at a match: with captions "A", "B", "a" the write goes to column 2,
  // while IndexOfListColumn finds column 0.
  for (LongInt i = 0; i < lv->Columns->GetCount(); ++i)
    if (CompareText(lv->Columns->GetItem(i)->GetCaption(), caption) == 0) col = i;
  if (col < 0 || lv->GetItemIndex() < 0) return;
  ListViewSetXY(lv, col, lv->GetItemIndex(), value);
}

LongInt ListView_IndexOfValue(TZDListView* lv, UnicodeStringView value, NativeInt column) {
  if (!lv) return -1;
  for (LongInt r = 0; r < lv->Items->GetCount(); ++r) {
    TZDListItem* it = lv->Items->GetItem(r);
    if (column < 0) {
      if (CompareText(it->GetCaption(), value) == 0) return r;
    } else if (column < it->SubItems()->GetCount() &&
               CompareText(it->SubItems()->GetItem(LongInt(column)), value) == 0) {
      return r;
    }
  }
  return -1;
}

void ListView_SelectByColumn(TZDListView* lv, UnicodeStringView caption, UnicodeStringView value) {
  const LongInt col = IndexOfListColumn(lv, caption);
  if (col < 0) return;
  // Changes list numbering to sub-item numbering: column 0 becomes -1 for the caption, and column
  // 3 becomes sub-item 2.
  const LongInt row = ListView_IndexOfValue(lv, value, col == 0 ? -1 : col - 1);
  if (row < 0) return;
  // Each row is set, so earlier selections are cleared. With no match the method has already
  // returned and the old selection stays.
  for (LongInt r = 0; r < lv->Items->GetCount(); ++r) lv->Items->GetItem(r)->SetSelected(r == row);
  lv->SetItemIndex(row);
}

// ---- sizing ----

bool SyncListView(TZDListView* lv, LongInt rows, LongInt columns) {
  TItemsBatch batch(lv->Items);
  // columns counts sub-items, so 3 keeps four list columns and -1 removes them all. The max with 0
  // ends the removal at an empty collection for lower values.
  const LongInt n = std::abs(rows);
  while (lv->Columns->GetCount() < columns + 1) lv->Columns->Add()->SetWidth(100);
  while (lv->Columns->GetCount() > std::max(columns + 1, 0)) lv->Columns->Delete(lv->Columns->GetCount() - 1);
  while (lv->Items->GetCount() > n) lv->Items->Delete(lv->Items->GetCount() - 1);
  while (lv->Items->GetCount() < n) PadSubItems(lv->Items->Add(), columns, u"---");
  // Covers rows that were there before the call; rows just added are already full.
  for (TZDListItem* it : lv->Items->List()) PadSubItems(it, columns, u"---");
  return true;
}

// A negative row count empties the list here, whereas SyncListView takes its absolute value.
bool SyncListViewRE(TZDListView* lv, LongInt rows, LongInt columns, Int64) {
  while (lv->Items->GetCount() < rows) PadSubItems(lv->Items->Add(), columns, u"");
  while (lv->Items->GetCount() > std::max(rows, 0)) lv->Items->Delete(lv->Items->GetCount() - 1);
  for (TZDListItem* it : lv->Items->List()) PadSubItems(it, columns, u"");
  return true;
}

bool ListView_ClearRE(TZDListView* lv, Int64) {
  lv->Items->Clear();
  return true;
}

bool TreeView_ClearRE(TZDTreeView* tv, Int64) {
  tv->Items->Clear();
  return true;
}

bool SyncTreeNode(TZDTreeView* tv, TZDTreeNode* node, LongInt count, Int64) {
  if (!node) {
    while (tv->Items->GetCount() < count) tv->Items->Add(u"");
  } else {
    while (node->GetCount() < count) tv->Items->AddChild(node, u"");
  }
  return true;
}

TZDTreeNode* TreeView_FindRootIndex(TZDTreeView* tv, LongInt index) {
  if (!tv || index < 0 || index >= tv->Items->GetCount()) return nullptr;
  return tv->Items->GetItem(index);
}

TZDTreeNode* TreeNode_GetChild(TZDTreeView*, TZDTreeNode* node, LongInt index) {
  if (!node || index < 0 || index >= node->GetCount()) return nullptr;
  return node->GetItem(index);
}

void SyncListBox(TZDListBox* lb, LongInt count) {
  if (count < 0) return;
  TZDStrings* s = lb->GetItems();
  while (s->GetCount() < count) s->Add(u"");
  while (s->GetCount() > count) s->Delete(s->GetCount() - 1);
}

void StringListToListBox(TZDListBox* lb, const std::vector<UnicodeString>& lines) {
  // Sizing first makes every index valid for SetItem; an empty vector leaves an empty box.
  SyncListBox(lb, LongInt(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) lb->GetItems()->SetItem(LongInt(i), lines[i]);
}

// ---- toolkit forms ----

bool ZDSyncListView(TZDListView* lv, LongInt rows, LongInt columns) {
  TItemsBatch batch(lv->Items);
  bool changed = false;
  // Without the max, a negative count would keep the loop going on an empty list and delete index
  // -1.
  while (lv->Items->GetCount() > std::max(rows, 0)) {
    lv->Items->Delete(lv->Items->GetCount() - 1);
    changed = true;
  }
  while (lv->Items->GetCount() < rows) {
    lv->Items->Add();
    changed = true;
  }
  // Padding does not set changed, so a call that only lengthens rows returns false.
  for (TZDListItem* it : lv->Items->List()) PadSubItems(it, columns, u"");
  return changed;
}

bool ZDSyncListViewRE(TZDListView* lv, LongInt rows, LongInt columns, Int64) {
  // The changed answer is dropped, because true from this form means the step is done, even if no
  // row was added or removed.
  ZDSyncListView(lv, rows, columns);
  return true;
}

bool ZDListView_ClearRE(TZDListView* lv, Int64 budget) {
  return ListView_ClearRE(lv, budget);
}

bool ZDTreeView_ClearRE(TZDTreeView* tv, Int64 budget) {
  return TreeView_ClearRE(tv, budget);
}

UnicodeString ZDListViewGetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption, Int64 rowOffset) {
  if (!lv || !lv->GetSelected()) return u"";
  // Added in 64 bits and checked before the narrowing to LongInt.
  const Int64 row = Int64(lv->GetItemIndex()) + rowOffset;
  const LongInt col = lv->Columns->IndexOfCaption(caption);
  if (row < 0 || row >= lv->Items->GetCount() || col < 0) return u"";
  return lv->Items->GetItem(LongInt(row))->ColumnText(col);
}

bool ZDSyncTreeNode(TZDTreeView* tv, TZDTreeNode* node, LongInt count, Int64 budget) {
  // The update is closed by hand on both paths, so an exception while adding nodes does not leave
  // the tree inside an open update.
  tv->Items->BeginUpdate();
  try {
    SyncTreeNode(tv, node, count, budget);
  } catch (...) {
    tv->Items->EndUpdate();
    throw;
  }
  tv->Items->EndUpdate();
  return true;
}

TZDTreeNode* ZDTreeView_FindRootIndex(TZDTreeView* tv, LongInt index) {
  return TreeView_FindRootIndex(tv, index);
}

TZDTreeNode* ZDTreeNode_GetChild(TZDTreeView* tv, TZDTreeNode* node, LongInt index) {
  return TreeNode_GetChild(tv, node, index);
}

}  // namespace zp::lcl
