// TZDListView: the toolkit's multi-column report list: a header of columns, one row per item with
// optional state and small images, single or multiple selection, grid lines, two embedded scroll bars,
// keyboard navigation and header-divider resizing. Painting, hit tests and scrolling touch only the
// rows in view.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/image_list.h"
#include "gui/controls/list_items.h"
#include "gui/controls/value_controls.h"

namespace zp {

using TZDListItemEvent = std::function<void(TZDControl* sender, TZDListItem* item, bool selected)>;
using TZDListColumnEvent = std::function<void(TZDControl* sender, TZDListColumn* column)>;
using TZDListItemColorsEvent = std::function<void(TZDControl* sender, TZDListItem* item, TZDColor& textColor,
                                                  TZDColor& backColor, TZDFontStyles& fontStyle)>;

class TZDListView : public TZDControl {
  ZP_CLASS(TZDListView, TZDControl)
 public:
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Resized() override;
  void SurfaceChanged() override;
  void Init() override;
  bool WantsChars() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  bool IsReferenceProperty(UnicodeStringView name) const override {
    return name == u"SmallImages" || name == u"StateImages" || inherited::IsReferenceProperty(name);
  }
  bool SetReference(UnicodeStringView name, TComponent* target) override;

  // Geometry (local logical units).
  Single GetItemHeight();
  Single HeaderH();
  Single ContentWidth() const;
  TZDRect ViewRect();
  LongInt VisibleRows();
  LongInt TopIndex() const;
  Single ColumnX(LongInt index) const;
  LongInt ColumnAt(Single x) const;
  LongInt DividerAt(Single x) const;
  TZDRect ItemRect(LongInt index);
  LongInt ItemAt(Single x, Single y);
  // 0 no image, 1 state image, 2 small image.
  LongInt ItemImageAt(Single x, Single y, LongInt& index);
  // Where a paint puts the text of a cell: the column's cell less its insets and the room its images
  // take (the first column reserves room for each assigned image list even without a valid index).
  TZDRect CellTextBox(LongInt index, LongInt column);

  // Selection and scrolling.
  LongInt GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(LongInt value);
  TZDListItem* GetSelected() const;
  void SetSelected(TZDListItem* item);
  LongInt GetSelCount() const;
  void ClearSelection();
  void SelectAll();
  void SelectRange(LongInt a, LongInt b);
  void EnsureVisible(LongInt index);
  void BeginUpdate() { Items->BeginUpdate(); }
  void EndUpdate() { Items->EndUpdate(); }
  void SetSmallImages(TZDImageList* value) { SetImageListRef(FSmallImages, value); }
  void SetStateImages(TZDImageList* value) { SetImageListRef(FStateImages, value); }
  TZDImageList* GetSmallImages() const { return FSmallImages; }
  TZDImageList* GetStateImages() const { return FStateImages; }
  void ClickRow(LongInt index, TZDShiftState shift);
  void UpdateScrollbars();
  void BarChanged(TZDControl* sender);
  void MoveTo(LongInt target, TZDShiftState shift);

  // Call-backs from the columns and items.
  void ItemsChanged();
  void ColumnsChanged();
  void ItemDestroying(TZDListItem* item);
  void ItemSelectedChanged(TZDListItem* item);
  void ItemsCleared();

  TZDScrollBar* VBar() const { return FVBar; }
  TZDScrollBar* HBar() const { return FHBar; }
  LongInt Anchor() const { return FAnchor; }
  LongInt HotRow() const { return FHotRow; }
  // Rows the last paint drew (for tests of painting cost).
  LongInt LastPaintedRows() const { return FLastPaintedRows; }
  // How often the item and column changes were reported (batches count once).
  LongInt ItemReports() const { return FItemReports; }
  LongInt ColumnReports() const { return FColumnReports; }

  TZDListColumns* Columns = nullptr;
  TZDListItems* Items = nullptr;
  bool MultiSelect = false, ShowColumnHeaders = true, GridLines = false;
  // 0 or less: automatic.
  Single ItemHeight = 0;
  TZDListItemEvent OnSelectItem;
  TZDListColumnEvent OnColumnClick;
  TZDListItemColorsEvent OnItemColors;

 private:
  void SetImageListRef(TZDImageList*& ref, TZDImageList* value);
  // Runs OnSelectItem; false when the handler freed the list view.
  bool FireSelectItem(TZDListItem* item, bool selected);
  LongInt FItemIndex = -1, FAnchor = -1, FHotRow = -1;
  TZDScrollBar* FVBar = nullptr;
  TZDScrollBar* FHBar = nullptr;
  TZDImageList* FSmallImages = nullptr;
  TZDImageList* FStateImages = nullptr;
  LongInt FResizing = -1, FPressedHeader = -1;
  Single FDragStartX = 0, FStartWidth = 0;
  LongInt FLastPaintedRows = 0;
  LongInt FItemReports = 0, FColumnReports = 0;
};

}  // namespace zp
