// The list models the main window fills and its lists show: a model belongs to no control. It holds
// rows (TVirtualListItem) with a caption and text sub-items, addresses cells through named columns
// (column 0 is the caption, column k is sub-item k - 1; names compared ignoring ASCII case, the first
// match winning), and keeps per-row hidden, highlighted and selected flags together with a changed
// mark that whatever shows the row clears when it binds it. The model never sorts: rows keep the order
// they were added in and the moves a subclass makes.
//
// Everything here runs on the GUI thread, without locks.
#pragma once

#include <initializer_list>
#include <vector>

#include "foundation/objects/better_list.h"
#include "foundation/objects/better_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TVirtualListItem;
class TVirtualListItems;
class TVirtualListView;

// An item's sub-items: a string list that marks its item changed on every change.
class TVirtualListSubItems : public TStringList {
  ZP_CLASS(TVirtualListSubItems, TStringList)
 public:
  void SetStrings(NativeInt index, const UnicodeString& s) override;
  void SetObjects(NativeInt index, TObject* obj) override;
  void Clear() override;
  void Delete(NativeInt index) override;
  void InsertObject(NativeInt index, UnicodeString s, TObject* obj) override;
  NativeInt AddObject(UnicodeString s, TObject* obj) override;
  // The whole run appended, then one change mark.
  void AddMoved(std::span<UnicodeString> strings) override;
  void Assign(const TStrings* source) override;
  void Exchange(NativeInt index1, NativeInt index2) override;
  void Sort() override;

  TVirtualListItem* OwnerItem = nullptr;

 private:
  void Changed();
};

class TVirtualListItem : public TBetterObject {
  ZP_CLASS(TVirtualListItem, TBetterObject)
 public:
  void Init() override;
  // Leaves its list (marking the rows from DisplayIndex on changed) and stops being the view's
  // selected item.
  ~TVirtualListItem() override;

  const UnicodeString& GetCaption() const { return Caption; }
  void SetCaption(const UnicodeString& s);
  TStringList* GetSubItems() const { return SubItems; }
  bool GetVisible() const { return !Hidden; }
  void SetVisible(bool b);
  void SetHidden(bool b);
  void SetHighlighted(bool b);
  void SetDisplayIndex(NativeInt i);
  // Selecting makes this item the owning view's Selected; deselecting leaves the view's pointer.
  void SetSelected(bool b);
  // Caption, sub-items, selection and visibility of source.
  void Assign(const TVirtualListItem* source);
  // Caption and the sub-items replaced by values, in order; returns the item.
  TVirtualListItem* SetVal(const UnicodeString& caption, std::initializer_list<UnicodeString> values);
  TVirtualListItem* SetVal(const UnicodeString& caption, const std::vector<UnicodeString>& values);
  void SubItemChanged(TObject* sender);
  // The view that holds the item (nullptr when it is in none).
  TVirtualListView* View() const;

  // The flags a list reads of every item on each sync sit together, in one cache line.
  bool Hidden = false;
  bool Selected = false;
  bool Changed = true;
  bool Highlighted = false;
  NativeInt DisplayIndex = 0;
  UnicodeString Caption;
  // The item's own sub-items (below): a row is one object, not an item and a list made apart.
  TVirtualListSubItems* SubItems = &OwnSubItems;
  TVirtualListItems* Owner = nullptr;
  // The GUI object that shows the item now; the model never dereferences it.
  void* GUIItem = nullptr;

 private:
  TVirtualListSubItems OwnSubItems;
};

// The items of a view; the list owns them: Delete and Clear free them.
class TVirtualListItems : public TBetterObjectList<TVirtualListItem*> {
  ZP_CLASS(TVirtualListItems, TBetterObjectList<TVirtualListItem*>)
 public:
  void Init() override;
  // A new item, marked changed, appended.
  TVirtualListItem* Add();
  // Appends an item made elsewhere; the list takes it over.
  NativeInt Add(TVirtualListItem* const& item) override;
  // Removes item index and frees it.
  void Delete(NativeInt index);
  // Frees every item; each is detached from the list first, so no item touches it while it empties.
  void Clear() override;
  void BeginUpdate() { Updating = true; }
  void EndUpdate() { Updating = false; }
  NativeInt IndexOfGUIItem(const void* p) const;
  // The list entry is dropped without freeing the item (the item's own destruction uses it).
  void Detach(TVirtualListItem* item);

  TVirtualListView* View = nullptr;
  bool Updating = false;
  // Counts the items freed or taken out of the list, so that whatever keeps item pointers of this
  // list can tell that some of them may be gone.
  Int64 Removals = 0;
};

class TVirtualListColumn : public TBetterObject {
  ZP_CLASS(TVirtualListColumn, TBetterObject)
 public:
  void Init() override;
  void SetVal(const UnicodeString& name, LongInt width, LongInt alignment);
  void SetVisibleIndex(LongInt i) { VisibleIndex = i; }

  UnicodeString Name;
  LongInt Width = 0;
  LongInt Alignment = 0;
  bool Visible = false;
  LongInt VisibleIndex = 0;
};

// The columns of a view; the view owns them (Delete frees the column).
class TVirtualListColumns : public TBetterList<TVirtualListColumn*> {
  ZP_CLASS(TVirtualListColumns, TBetterList<TVirtualListColumn*>)
 public:
  TVirtualListColumn* Add();
  // Appends a column made elsewhere; the view takes it over.
  NativeInt Add(TVirtualListColumn* const& column) override { return inherited::Add(column); }
  void Delete(NativeInt index);
  // The first column named name (ASCII case ignored), or -1.
  NativeInt IndexOfName(UnicodeStringView name) const;
};

class TVirtualListView : public TBetterObject {
  ZP_CLASS(TVirtualListView, TBetterObject)
 public:
  void Init() override;
  ~TVirtualListView() override;

  NativeInt GetItemCount() const { return Items->GetCount(); }
  // Raises EArgumentOutOfRangeException for a bad index.
  TVirtualListItem* GetItem(NativeInt i) const { return Items->GetItem(i); }
  NativeInt GetVisibleItemCount() const;
  NativeInt GetVisibleColumnCount() const { return VisibleColumnCount; }
  void SetMultiSelect(bool b) { MultiSelect = b; }
  // Stores the pointer only.
  void SetSelected(TVirtualListItem* item) { Selected = item; }
  // ItemIndex when that row is selected, else the first selected row, else -1.
  NativeInt SelectedIndex() const;
  TVirtualListItem* SelectedItem() const;
  // ItemIndex := i, every item deselected, then item i selected when i >= 0.
  void SetItemIndex(NativeInt i);
  // SetItemIndex(i) within the rows; outside them nothing is selected, ItemIndex -1, Selected nullptr.
  void SelectIndex(NativeInt i);
  void ClearSelection();
  void DeselectAll();
  void SelectByGUIItem(const void* p, bool select);
  NativeInt FindCaption(UnicodeStringView text) const;
  NativeInt IndexOfColumnValue(UnicodeStringView column, UnicodeStringView text) const;
  // Raises ECritical for an unknown column or a row at or past the end.
  UnicodeString GetColumnValue(UnicodeStringView column, NativeInt row) const;
  UnicodeString GetSelectedColumnValue(UnicodeStringView column, Int64 rowOffset = 0) const;
  // Raises ECritical for an unknown column; the sub-item must exist.
  void SetColumnValue(UnicodeStringView column, NativeInt row, const UnicodeString& text);
  TVirtualListItem* FindByGUIItem(const void* p) const;
  void DeleteByGUIItem(const void* p);
  void Clear();
  void ClearColumns();
  void SetVisibleColumnIndexes();

  TVirtualListItems* Items = nullptr;
  TVirtualListColumns* Columns = nullptr;
  NativeInt VisibleColumnCount = 0;
  bool MultiSelect = false;
  // The item most recently selected (not owned); never an item that has been freed.
  TVirtualListItem* Selected = nullptr;
  NativeInt ItemIndex = 0;
};

}  // namespace zp
