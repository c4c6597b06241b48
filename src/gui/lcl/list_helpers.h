// Free helpers that keep list-like controls in step with their data, on the toolkit's list view,
// tree view and list box, plus three monitor helpers. All run on the GUI thread, keep no state and
// change the control in place. Helpers ending in RE are step-work forms: they take the step's GUI
// time budget and answer true when their work is done (these all finish in one call).
//
// Column numbering: column 0 is the item caption, column k (k >= 1) is sub-item k-1.
#pragma once
#include "gui/controls/list_box.h"
#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "gui/lcl/application.h"

namespace zp::lcl {

enum TMonitorIdeal : Byte { miLargest, miSmallest, miWidest, miTallest };

// ---- monitors ----
// Always the empty rectangle on this platform.
TRect GetTaskbarDimensions();
// The first monitor whose bounds hold the point (left and top inclusive, right and bottom exclusive);
// -1 when none holds it or there are no monitors.
LongInt ScreenFromCoordinate(NativeInt x, NativeInt y);
// The largest, smallest, widest (width/height) or tallest (height/width) monitor; ties keep the
// earlier one; -1 without monitors.
LongInt GetIdealMonitor(TMonitorIdeal kind);

// ---- cells of a list view ----
// First column whose caption matches, ignoring case; -1 when none.
LongInt IndexOfListColumn(TZDListView* lv, UnicodeStringView caption);
UnicodeString ListViewGetXY(TZDListView* lv, LongInt x, LongInt y);
UnicodeString ListViewGetXY(TZDListView* lv, UnicodeStringView caption, LongInt y);
// Sets a cell of an existing row (a row outside the list is left alone), adding empty sub-items as
// needed.
void ListViewSetXY(TZDListView* lv, LongInt x, LongInt y, const UnicodeString& value);
void ListViewSetXY(TZDListView* lv, UnicodeStringView caption, LongInt y, const UnicodeString& value);
UnicodeString ListViewGetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption, Int64 rowOffset = 0);
// Writes into the last column whose caption matches, in the selected row.
void ListViewSetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption, const UnicodeString& value);
// First row whose caption (column < 0) or sub-item `column` matches, ignoring case; -1 when none.
LongInt ListView_IndexOfValue(TZDListView* lv, UnicodeStringView value, NativeInt column);
void ListView_SelectByColumn(TZDListView* lv, UnicodeStringView caption, UnicodeStringView value);

// ---- sizing and clearing ----
// Exactly columns + 1 columns (new ones 100 wide) and |rows| rows; every row gets "---" sub-items up
// to `columns` (longer rows keep theirs). True.
bool SyncListView(TZDListView* lv, LongInt rows, LongInt columns);
// Rows added or removed from the end, every row padded with empty sub-items; no column changes. True.
bool SyncListViewRE(TZDListView* lv, LongInt rows, LongInt columns, Int64 budget);
bool ListView_ClearRE(TZDListView* lv, Int64 budget);
bool TreeView_ClearRE(TZDTreeView* tv, Int64 budget);
// Adds empty top-level nodes (no node) or children until there are `count`; never removes. True.
bool SyncTreeNode(TZDTreeView* tv, TZDTreeNode* node, LongInt count, Int64 budget);
TZDTreeNode* TreeView_FindRootIndex(TZDTreeView* tv, LongInt index);
TZDTreeNode* TreeNode_GetChild(TZDTreeView* tv, TZDTreeNode* node, LongInt index);
// A negative count does nothing; else lines are appended empty or removed from the end.
void SyncListBox(TZDListBox* lb, LongInt count);
void StringListToListBox(TZDListBox* lb, const std::vector<UnicodeString>& lines);

// ---- the toolkit forms ----
// Items added or removed from the end inside a batch update, then sub-items padded with empty
// strings; true only when items were added or removed.
bool ZDSyncListView(TZDListView* lv, LongInt rows, LongInt columns);
bool ZDSyncListViewRE(TZDListView* lv, LongInt rows, LongInt columns, Int64 budget);
bool ZDListView_ClearRE(TZDListView* lv, Int64 budget);
bool ZDTreeView_ClearRE(TZDTreeView* tv, Int64 budget);
UnicodeString ZDListViewGetSelectedColumnValue(TZDListView* lv, UnicodeStringView caption,
                                               Int64 rowOffset = 0);
bool ZDSyncTreeNode(TZDTreeView* tv, TZDTreeNode* node, LongInt count, Int64 budget);
TZDTreeNode* ZDTreeView_FindRootIndex(TZDTreeView* tv, LongInt index);
TZDTreeNode* ZDTreeNode_GetChild(TZDTreeView* tv, TZDTreeNode* node, LongInt index);

}  // namespace zp::lcl
