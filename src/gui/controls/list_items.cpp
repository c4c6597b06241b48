/*
 * Holds the data behind a list view: a collection of columns and a collection of items with
 * sub-item texts and images. Setters ignore a value that is already stored; otherwise the change
 * travels through the owning collection to the list view, and an update count holds such notices
 * back during a batch. Items leave the collection through their own Free, which lets the owner
 * drop its references before the memory goes. TZDItemWatch objects registered with the items
 * record which ones have gone, so code holding item pointers can check them.
 */
#include "gui/controls/list_items.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/tree_nodes.h"

namespace zp {

// ---- column ----

void TZDListColumn::Changed() {
  if (FCollection) FCollection->Update(this);
}

// Copies the fields directly and notifies once, instead of once for each setter. The column stays
// in its own collection.
void TZDListColumn::Assign(TPersistent* source) {
  auto* c = dynamic_cast<TZDListColumn*>(source);
  if (!c) {
    inherited::Assign(source);
    return;
  }
  FCaption = c->FCaption;
  FWidth = c->FWidth;
  FAlignment = c->FAlignment;
  FVisible = c->FVisible;
  FImageIndex = c->FImageIndex;
  Changed();
}

void TZDListColumn::SetCaption(const UnicodeString& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TZDListColumn::SetWidth(Single value) {
  // Clamping comes before the comparison, so a negative width on a column already at 0 causes no
  // notice.
  if (value < 0) value = 0;
  if (value == FWidth) return;
  FWidth = value;
  Changed();
}

void TZDListColumn::SetAlignment(TZDHAlign value) {
  if (value == FAlignment) return;
  FAlignment = value;
  Changed();
}

void TZDListColumn::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  Changed();
}

void TZDListColumn::SetImageIndex(LongInt value) {
  value = std::max(value, -1);
  if (value == FImageIndex) return;
  FImageIndex = value;
  Changed();
}

LongInt TZDListColumn::GetIndex() const {
  return FCollection ? FCollection->IndexOf(this) : -1;
}

// ---- columns ----

void TZDListColumns::BeginDetach() {
  // Clearing the owner first keeps the list view from being called while its columns are being
  // freed.
  FOwner = nullptr;
  for (TZDListColumn* c : FItems) FreeObject(c);
  FItems.clear();
  inherited::BeginDetach();
}

TZDListColumn* TZDListColumns::GetItem(LongInt index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FItems[size_t(index)];
}

TZDListColumn* TZDListColumns::Add() {
  auto* c = New<TZDListColumn>(this);
  FItems.push_back(c);
  Update(nullptr);
  return c;
}

void TZDListColumns::Delete(LongInt index) {
  // GetItem throws for a bad index before anything has changed. The column then leaves the list
  // before it is freed, so the list holds no dangling pointer when Update runs.
  TZDListColumn* c = GetItem(index);
  FItems.erase(FItems.begin() + index);
  FreeObject(c);
  Update(nullptr);
}

// The batch reduces the removal to one notice; inside an outer batch that notice waits for the
// outermost EndUpdate.
void TZDListColumns::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  for (TZDListColumn* c : FItems) FreeObject(c);
  FItems.clear();
  FPending = true;
  EndUpdate();
}

LongInt TZDListColumns::IndexOf(const TZDListColumn* column) const {
  const auto it = std::find(FItems.begin(), FItems.end(), column);
  return it == FItems.end() ? -1 : LongInt(it - FItems.begin());
}

LongInt TZDListColumns::IndexOfCaption(UnicodeStringView caption) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (ZDSameTextAscii(FItems[i]->FCaption, caption)) return LongInt(i);
  return -1;
}

void TZDListColumns::EndUpdate() {
  // An unmatched call cannot push the count below 0. The pending mark is cleared before Update, so
  // changes made in response can start a fresh one.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && FPending) {
    FPending = false;
    Update(nullptr);
  }
}

// The column argument is ignored: a change to one column is reported in the same way as a change
// to the whole set.
void TZDListColumns::Update(TZDListColumn*) {
  if (FUpdateCount > 0) {
    FPending = true;
    return;
  }
  if (FOwner) FOwner->ColumnsChanged();
}

void TZDListColumns::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TZDListColumns*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  // Without this test, assigning a collection to itself would clear the source before copying it.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TZDListColumn* c : other->FItems) Add()->Assign(c);
  } catch (...) {
    // The count must be lowered on failure as well, or the list view would hear of no further
    // column change. Columns copied so far remain.
    EndUpdate();
    throw;
  }
  // Marks a change even when both collections were empty, so a completed assignment is always
  // reported to the owner once batches end.
  FPending = true;
  EndUpdate();
}

// Values equal to the defaults tested here are left out. They must match what a new column starts
// with, because reading sets only the properties it finds.
void TZDListColumns::WriteProperties(TBinaryObjectWriter& w) const {
  if (FItems.empty()) return;
  w.WritePropName(u"Columns");
  w.BeginCollection();
  for (const TZDListColumn* c : FItems) {
    w.BeginList();
    if (!c->FCaption.empty()) {
      w.WritePropName(u"Caption");
      w.WriteString(c->FCaption);
    }
    if (c->FWidth != 50) {
      w.WritePropName(u"Width");
      w.WriteDouble(c->FWidth);
    }
    if (c->FAlignment != zhaLeft) {
      w.WritePropName(u"Alignment");
      w.WriteIdent(ZDHAlignNames[c->FAlignment]);
    }
    if (!c->FVisible) {
      w.WritePropName(u"Visible");
      w.WriteBoolean(false);
    }
    if (c->FImageIndex != -1) {
      w.WritePropName(u"ImageIndex");
      w.WriteInteger(c->FImageIndex);
    }
    w.WriteListEnd();
  }
  w.WriteListEnd();
}

bool TZDListColumns::ReadProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"Columns") return false;
  BeginUpdate();
  try {
    // Loaded columns replace the present ones. If reading fails partway, those already added stay
    // and the exception passes on after the batch is closed.
    Clear();
    r.ReadCollectionBegin();
    while (!r.EndOfList()) {
      r.ReadListBegin();
      TZDListColumn* c = Add();
      while (!r.EndOfList()) {
        const UnicodeString prop = r.ReadPropName();
        if (prop == u"Caption") {
          c->SetCaption(r.ReadString());
        } else if (prop == u"Width") {
          c->SetWidth(Single(r.ReadDouble()));
        } else if (prop == u"Alignment") {
          const UnicodeString v = r.ReadIdent();
          LongInt a = -1;
          for (LongInt i = 0; i < 3; ++i)
            if (v == ZDHAlignNames[i]) a = i;
          // An alignment name outside the three known ones stops the load instead of falling back
          // to a default.
          if (a < 0) throw EReadError(u"Invalid property value: " + v);
          c->SetAlignment(TZDHAlign(a));
        } else if (prop == u"Visible") {
          c->SetVisible(r.ReadBoolean());
        } else if (prop == u"ImageIndex") {
          c->SetImageIndex(LongInt(r.ReadInteger()));
        } else {
          throw EReadError(u"Unknown column property: " + prop);
        }
      }
      r.ReadListEnd();
    }
    r.ReadListEnd();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return true;
}

// ---- item ----

TZDStrings* TZDListItem::SubItems() {
  // The list is created on first request, so an item without further columns needs none.
  // ColumnText tests the pointer itself and therefore does not create one.
  if (!FSubItems) {
    FSubItems = New<TZDStrings>();
    FSubItems->OnChange = [this](TObject*) { Changed(); };
  }
  return FSubItems;
}

TZDListItem::~TZDListItem() {
  FreeAndNil(FSubItems);
}

// The owner is told while the item is still intact, so the list view can look at it before
// deletion. An item without an owner is simply deleted.
void TZDListItem::Free() {
  if (FOwner) FOwner->ItemDestroying(this);
  delete this;
}

void TZDListItem::Changed() {
  if (FOwner) FOwner->Changed();
}

void TZDListItem::SetCaption(const UnicodeString& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TZDListItem::SetImageIndex(LongInt value) {
  value = std::max(value, -1);
  if (value == FImageIndex) return;
  FImageIndex = value;
  Changed();
}

void TZDListItem::SetStateIndex(LongInt value) {
  value = std::max(value, -1);
  if (value == FStateIndex) return;
  FStateIndex = value;
  Changed();
}

LongInt TZDListItem::GetSubItemImage(LongInt index) const {
  if (index < 0 || index >= LongInt(FSubImages.size())) return -1;
  return FSubImages[size_t(index)];
}

void TZDListItem::SetSubItemImage(LongInt index, LongInt value) {
  if (index < 0) return;
  value = std::max(value, -1);
  // A slot beyond the end already reads as -1, so setting -1 there does not enlarge the vector.
  if (value == GetSubItemImage(index)) return;
  // New slots start without an image: setting index 2 on an empty vector gives -1, -1 and then the
  // value.
  if (LongInt(FSubImages.size()) < index + 1) FSubImages.resize(size_t(index) + 1, -1);
  FSubImages[size_t(index)] = value;
  Changed();
}

LongInt TZDListItem::ColumnImage(LongInt column) const {
  return column <= 0 ? FImageIndex : GetSubItemImage(column - 1);
}

void TZDListItem::SetTextColor(TZDColor value) {
  if (value == FTextColor) return;
  FTextColor = value;
  Changed();
}

void TZDListItem::SetFontStyle(TZDFontStyles value) {
  if (value == FFontStyle) return;
  FFontStyle = value;
  Changed();
}

void TZDListItem::SetSelected(bool value) {
  if (value == FSelected) return;
  FSelected = value;
  // Selection goes straight to the list view rather than through Changed, so a batch update does
  // not delay it.
  if (FOwner && FOwner->ListView()) FOwner->ListView()->ItemSelectedChanged(this);
}

LongInt TZDListItem::GetIndex() const {
  return FOwner ? FOwner->IndexOf(this) : -1;
}

TZDListView* TZDListItem::GetListView() const {
  return FOwner ? FOwner->ListView() : nullptr;
}

// Column 0 is the caption and column 2 reads sub-item 1; a missing sub-item gives an empty string.
UnicodeString TZDListItem::ColumnText(LongInt column) const {
  if (column <= 0) return FCaption;
  if (FSubItems && column - 1 < FSubItems->GetCount()) return FSubItems->GetItem(column - 1);
  return UnicodeString();
}

void TZDListItem::MakeVisible() {
  if (TZDListView* v = GetListView()) v->EnsureVisible(GetIndex());
}

// ---- watch ----

TZDItemWatch::TZDItemWatch(TZDListItems* items) : FItems(items) {
  FItems->FWatches.push_back(this);
}

TZDItemWatch::~TZDItemWatch() {
  // FItems is null when the collection was destroyed before the watch, and there is then no list
  // to leave.
  if (!FItems) return;
  auto& w = FItems->FWatches;
  if (auto it = std::find(w.begin(), w.end(), this); it != w.end()) w.erase(it);
}

// ---- items ----

TZDListItems::~TZDListItems() {
  // Dropping the list view first makes Clear run without calling it. Watches that outlive the
  // collection are then told that all items are gone and are cut loose from it.
  FListView = nullptr;
  Clear();
  for (TZDItemWatch* w : FWatches) {
    w->FAll = true;
    w->FItems = nullptr;
  }
}

void TZDListItems::CheckIndex(LongInt index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

TZDListItem* TZDListItems::GetItem(LongInt index) const {
  CheckIndex(index);
  return FList[size_t(index)];
}

TZDListItem* TZDListItems::Add() {
  return Insert(GetCount());
}

TZDListItem* TZDListItems::Insert(LongInt index) {
  auto* item = New<TZDListItem>(this);
  // An index out of range is moved to the nearest end: 99 in a list of 3 appends at 3.
  index = std::clamp(index, 0, GetCount());
  FList.insert(FList.begin() + index, item);
  Changed();
  return item;
}

void TZDListItems::Delete(LongInt index) {
  CheckIndex(index);
  // Free removes the entry from FList by way of ItemDestroying, so nothing is erased here.
  FList[size_t(index)]->Free();
}

void TZDListItems::ItemDestroying(TZDListItem* item) {
  const LongInt i = IndexOf(item);
  if (i < 0) return;
  // The list view is called while the item still has its index. The erase follows, and Changed
  // comes last so that it reports the shortened list.
  if (FListView) FListView->ItemDestroying(item);
  for (TZDItemWatch* w : FWatches) w->FDead.insert(item);
  FList.erase(FList.begin() + i);
  Changed();
}

void TZDListItems::Clear() {
  if (FList.empty()) return;
  ++FUpdateCount;
  // One flag on each watch stands for the loss of all items, in place of recording them one by
  // one.
  for (TZDItemWatch* w : FWatches) w->FAll = true;
  try {
    while (!FList.empty()) {
      TZDListItem* item = FList.back();
      FList.pop_back();
      // Without an owner, Free skips ItemDestroying, so the list view gets one ItemsCleared call
      // instead of a call for each item.
      item->FOwner = nullptr;
      item->Free();
    }
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  if (FListView) {
    FListView->ItemsCleared();
    Changed();
  }
}

LongInt TZDListItems::IndexOf(const TZDListItem* item) const {
  const auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : LongInt(it - FList.begin());
}

void TZDListItems::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  // Unlike the columns, this reports even when nothing changed in the batch. In a nested batch,
  // Changed returns early until the outermost call brings the count to 0.
  Changed();
}

void TZDListItems::Changed() {
  if (FUpdateCount > 0) return;
  if (FListView) FListView->ItemsChanged();
}

}  // namespace zp
