// The data behind a list view: its columns (a small streamable collection) and its rows (an owned
// list of item objects). Every change is reported to the owning list view; batches fold item changes
// into one report. GUI thread only.
#pragma once

#include <unordered_set>
#include <vector>

#include "gui/controls/models.h"
#include "gui/core/colors_geometry.h"
#include "gui/render/canvas.h"

namespace zp {

class TZDListView;
class TZDListColumns;
class TZDListItems;

class TZDListColumn : public TPersistent {
  ZP_CLASS(TZDListColumn, TPersistent)
 public:
  TZDListColumn() = default;
  explicit TZDListColumn(TZDListColumns* collection) : FCollection(collection) {}
  void Assign(TPersistent* source) override;

  const UnicodeString& GetCaption() const { return FCaption; }
  void SetCaption(const UnicodeString& value);
  Single GetWidth() const { return FWidth; }
  // Negative widths become 0.
  void SetWidth(Single value);
  TZDHAlign GetAlignment() const { return FAlignment; }
  void SetAlignment(TZDHAlign value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool value);
  LongInt GetImageIndex() const { return FImageIndex; }
  // Values below -1 become -1.
  void SetImageIndex(LongInt value);
  LongInt GetIndex() const;
  TZDListColumns* Collection() const { return FCollection; }

 private:
  friend class TZDListColumns;
  void Changed();
  TZDListColumns* FCollection = nullptr;
  UnicodeString FCaption;
  Single FWidth = 50;
  TZDHAlign FAlignment = zhaLeft;
  bool FVisible = true;
  LongInt FImageIndex = -1;
};

class TZDListColumns : public TPersistent {
  ZP_CLASS(TZDListColumns, TPersistent)
 public:
  TZDListColumns() = default;
  explicit TZDListColumns(TZDListView* owner) : FOwner(owner) {}
  void BeginDetach() override;
  void Assign(TPersistent* source) override;

  LongInt GetCount() const { return LongInt(FItems.size()); }
  // Raises EListError outside 0..Count-1.
  TZDListColumn* GetItem(LongInt index) const;
  TZDListColumn* Add();
  void Delete(LongInt index);
  void Clear();
  LongInt IndexOf(const TZDListColumn* column) const;
  LongInt IndexOfCaption(UnicodeStringView caption) const;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // A column changed (nullptr: the collection changed): tells the list view unless a batch is open.
  void Update(TZDListColumn* item);

  // The stored property "Columns": a collection of the columns' values that differ from the defaults.
  void WriteProperties(TBinaryObjectWriter& w) const;
  bool ReadProperty(TBinaryObjectReader& r, UnicodeStringView name);

  TZDListView* Owner() const { return FOwner; }

 private:
  TZDListView* FOwner = nullptr;
  std::vector<TZDListColumn*> FItems;
  LongInt FUpdateCount = 0;
  bool FPending = false;
};

class TZDListItem : public TObject {
  ZP_CLASS(TZDListItem, TObject)
 public:
  explicit TZDListItem(TZDListItems* owner) : FOwner(owner) {}
  ~TZDListItem() override;
  // Leaves the collection (reported) and frees the item.
  void Free() override;

  void Delete() { Free(); }
  void Changed();
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetCaption(const UnicodeString& value);
  LongInt GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(LongInt value);
  LongInt GetStateIndex() const { return FStateIndex; }
  void SetStateIndex(LongInt value);
  LongInt GetSubItemImage(LongInt index) const;
  void SetSubItemImage(LongInt index, LongInt value);
  LongInt ColumnImage(LongInt column) const;
  TZDColor GetTextColor() const { return FTextColor; }
  void SetTextColor(TZDColor value);
  TZDFontStyles GetFontStyle() const { return FFontStyle; }
  void SetFontStyle(TZDFontStyles value);
  bool GetSelected() const { return FSelected; }
  void SetSelected(bool value);
  LongInt GetIndex() const;
  TZDListView* GetListView() const;
  UnicodeString ColumnText(LongInt column) const;
  void MakeVisible();
  // Made on first use: a million plain rows cost no string lists.
  TZDStrings* SubItems();

  void* Data = nullptr;

 private:
  friend class TZDListItems;
  friend class TZDListView;
  TZDListItems* FOwner;
  UnicodeString FCaption;
  TZDStrings* FSubItems = nullptr;
  bool FSelected = false;
  TZDColor FTextColor = 0;
  TZDFontStyles FFontStyle;
  LongInt FImageIndex = -1, FStateIndex = -1;
  std::vector<LongInt> FSubImages;
};

// Records the items freed while it lives, so that a loop over items that runs event handlers can skip
// the ones a handler deleted (and stop when the whole list went).
class TZDItemWatch {
 public:
  explicit TZDItemWatch(TZDListItems* items);
  ~TZDItemWatch();
  TZDItemWatch(const TZDItemWatch&) = delete;
  TZDItemWatch& operator=(const TZDItemWatch&) = delete;
  bool Dead(const TZDListItem* item) const { return FAll || FDead.count(item) > 0; }

 private:
  friend class TZDListItems;
  TZDListItems* FItems;
  std::unordered_set<const TZDListItem*> FDead;
  bool FAll = false;
};

class TZDListItems : public TObject {
  ZP_CLASS(TZDListItems, TObject)
 public:
  explicit TZDListItems(TZDListView* view) : FListView(view) {}
  ~TZDListItems() override;

  LongInt GetCount() const { return LongInt(FList.size()); }
  // Raises EListError outside 0..Count-1.
  TZDListItem* GetItem(LongInt index) const;
  TZDListItem* Add();
  TZDListItem* Insert(LongInt index);
  // Raises EListError outside 0..Count-1.
  void Delete(LongInt index);
  void ItemDestroying(TZDListItem* item);
  void Clear();
  LongInt IndexOf(const TZDListItem* item) const;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Changed();
  TZDListView* ListView() const { return FListView; }
  const std::vector<TZDListItem*>& List() const { return FList; }

 private:
  friend class TZDItemWatch;
  void CheckIndex(LongInt index) const;
  TZDListView* FListView;
  std::vector<TZDListItem*> FList;
  LongInt FUpdateCount = 0;
  std::vector<TZDItemWatch*> FWatches;
};

}  // namespace zp
