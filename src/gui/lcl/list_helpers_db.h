// Filling list-like controls from a row set: a list view with one column per field (or only the
// fields the list has columns for), a toolkit list view, and a combo box with one field's values.
// GUI thread only; a row set filled by a worker is read after its fill has ended.
#pragma once
#include <functional>

#include "data/rowset/row_set.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/list_view.h"

namespace zp::lcl {

// Rows numbered from 0 as captions, a column per field (named after it) and the values as text.
void ZDSyncRowSetToListView(TSERowSet* rs, TZDListView* lv);
// The same for the classic list view: the field names become the headers while row 0 is filled, so
// a row set without rows leaves the headers as they were.
void SyncRowSetToListView(TSERowSet* rs, TZDListView* lv);
// Keeps the list's own columns: a field fills the column whose caption matches its name (column 0:
// the caption) and is left out when none does. onRow (may be empty) sees each filled row with the
// row set's cursor on that row.
void SyncRowSetToListViewFilterColumns(TSERowSet* rs, TZDListView* lv,
                                       const std::function<void(TZDListItem* item)>& onRow);
// The combo box's lines become the named field's value of every row; the cursor ends past the last
// row. A missing field raises (from the row set) and the box's batch update still ends.
void SyncRowSetToComboBox(TSERowSet* rs, TZDComboBox* cb, UnicodeStringView fieldName);

}  // namespace zp::lcl
