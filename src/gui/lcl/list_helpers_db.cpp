/*
 * Copies a row set into a list view or a combo box as text. The list fills wait out a running
 * progressive fill, size the rows through the list helpers, then write row numbers as captions and
 * field values into cells by field and row index. Unless columns are matched by name, field f goes
 * to sub-item f, which is list column f + 1. The combo box fill walks the row set's cursor
 * instead.
 */
#include "gui/lcl/list_helpers_db.h"

#include "foundation/base/sysutils.h"
#include "foundation/objects/small_types.h"
#include "foundation/objects/variant.h"
#include "gui/lcl/list_helpers.h"
#include "gui/lcl/update_batch.h"

namespace zp::lcl {

namespace {
// Grows the row as needed: index 2 on a row without sub-items adds three empty ones and sets the
// last.
void SetSubItem(TZDListItem* item, LongInt index, const UnicodeString& text) {
  TZDStrings* s = item->SubItems();
  while (s->GetCount() <= index) s->Add(u"");
  s->SetItem(index, text);
}

// While a fill still runs, the rows received so far are shown and the fill is given 200 ms at a time.
void FollowFill(TSERowSet* rs, TZDListView* lv) {
  while (rs->GetProgressiveFilling()) {
    // Passing the column count less one leaves the columns as they are; new rows show "---" until
    // their values are written.
    SyncListView(lv, LongInt(rs->GetRowsAvailable()), lv->Columns->GetCount() - 1);
    rs->WaitForProgressiveFinish(200);
  }
}
}  // namespace

void ZDSyncRowSetToListView(TSERowSet* rs, TZDListView* lv) {
  if (!rs || !lv) return;
  while (rs->GetProgressiveFilling()) rs->WaitForProgressiveFinish(200);
  TUpdateBatch<TZDListItems> batch(lv->Items);
  // Both counts are read after the wait, so they describe the finished fill.
  const LongInt rows = LongInt(rs->GetRowCount());
  const LongInt fields = LongInt(rs->GetFieldCount());
  // This sizes rows only, so missing columns are added next; surplus columns stay.
  ZDSyncListView(lv, rows, fields);
  while (lv->Columns->GetCount() < fields + 1) lv->Columns->Add();
  for (LongInt f = 0; f < fields; ++f) lv->Columns->GetItem(f + 1)->SetCaption(rs->GetFieldDef(f)->Name);
  for (LongInt r = 0; r < rows; ++r) {
    TZDListItem* item = lv->Items->GetItem(r);
    item->SetCaption(IntToStr(r));
    for (LongInt f = 0; f < fields; ++f) SetSubItem(item, f, VarToStr(rs->GetValues(f, r)));
  }
}

void SyncRowSetToListView(TSERowSet* rs, TZDListView* lv) {
  if (!rs || !lv) return;
  const LongInt rows = LongInt(rs->GetRowCount());
  TUpdateBatch<TZDListItems> batch(lv->Items);
  FollowFill(rs, lv);
  const LongInt fields = LongInt(rs->GetFieldCount());
  SyncListView(lv, rows, fields);
  for (LongInt r = 0; r < rows; ++r) {
    TZDListItem* item = lv->Items->GetItem(r);
    item->SetCaption(IntToStr(r));
    for (LongInt f = 0; f < fields; ++f) {
      SetSubItem(item, f, VartoStrEx(rs->GetValues(f, r)));
      if (r == 0) lv->Columns->GetItem(f + 1)->SetCaption(rs->GetFieldDef(f)->Name);
    }
  }
}

void SyncRowSetToListViewFilterColumns(TSERowSet* rs, TZDListView* lv,
                                       const std::function<void(TZDListItem* item)>& onRow) {
  if (!rs || !lv) return;
  const LongInt rows = LongInt(rs->GetRowCount());
  TUpdateBatch<TZDListItems> batch(lv->Items);
  FollowFill(rs, lv);
  SyncListView(lv, rows, lv->Columns->GetCount() - 1);
  const LongInt fields = LongInt(rs->GetFieldCount());
  std::vector<LongInt> columnOf(size_t(std::max(fields, 0)));
  // Looked up once per field, not per cell. With columns "Id", "Name" and fields Name, Age, Id the
  // result is 1, -1, 0.
  for (LongInt f = 0; f < fields; ++f) columnOf[size_t(f)] = IndexOfListColumn(lv, rs->GetFieldDef(f)->Name);
  for (LongInt r = 0; r < rows; ++r) {
    rs->Cursor = r;
    TZDListItem* item = lv->Items->GetItem(r);
    // The row number is a default that a field mapped to column 0 overwrites below.
    item->SetCaption(IntToStr(r));
    for (LongInt f = 0; f < fields; ++f) {
      const LongInt c = columnOf[size_t(f)];
      if (c < 0) continue;
      const UnicodeString text = VartoStrEx(rs->GetValues(f, r));
      if (c == 0)
        item->SetCaption(text);
      else
        SetSubItem(item, c - 1, text);
    }
    // Runs after the row's cells are written, so text the callback sets is not overwritten by this
    // row's fill.
    if (onRow) onRow(item);
  }
}

void SyncRowSetToComboBox(TSERowSet* rs, TZDComboBox* cb, UnicodeStringView fieldName) {
  if (!rs || !cb) return;
  TZDStrings* items = cb->GetItems();
  TUpdateBatch<TZDStrings> batch(items);
  items->Clear();
  // Rewinds first, so every row is listed wherever the cursor stood.
  rs->First();
  while (!rs->GetEOF()) {
    items->Add(VarToStr(rs->GetCurRecordFields(fieldName)));
    rs->Next();
  }
}

}  // namespace zp::lcl
