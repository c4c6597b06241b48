// TZDComboBox, the drop-down list: a button-like box showing the selected item of a TZDStrings list
// and, when clicked, the list opened below or above it as a surface overlay, with hot tracking,
// keyboard navigation and a scroll track of its own when the list is longer than DropDownCount.
// There is no text entry.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/models.h"

namespace zp {

class TZDComboBox : public TZDControl {
  ZP_CLASS(TZDComboBox, TZDControl)
 public:
  ~TZDComboBox() override;
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void PaintOverlay(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void Click() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void FocusChanged() override;
  TZDControl* OverlayHitTest(Single x, Single y) override;
  void OverlayClosed() override;
  void Init() override;
  bool ContainsPoint(Single x, Single y) override;
  bool WantsChars() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDStrings* GetItems() const { return FItems; }
  void SetItems(TZDStrings* value) { FItems->Assign(value); }
  void ItemsChanged(TObject* sender);
  UnicodeString GetText() const;
  LongInt GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(LongInt value);
  Single RowHeight();
  LongInt VisibleRows() const;
  TZDRect DropRect();
  LongInt RowAt(Single y);
  bool ListScrolls() const { return VisibleRows() < FItems->GetCount(); }
  LongInt MaxListTop() const;
  TZDRect ScrollTrackRect();
  TZDRect ScrollThumbRect();
  void SetListTop(LongInt value);
  void OpenList();
  void CloseList();

  bool Dropped() const { return FDropped; }
  bool OpensUpward() const { return FUpward; }
  LongInt HotRow() const { return FHot; }
  LongInt ListTop() const { return FListTop; }
  bool ThumbDragging() const { return FDragging; }

  UnicodeString Placeholder;
  LongInt DropDownCount = 8;
  TZDNotifyEvent OnChange;

 private:
  TZDStrings* FItems = nullptr;
  LongInt FItemIndex = -1;
  bool FDropped = false;
  bool FUpward = false;
  LongInt FHot = -1;
  LongInt FListTop = 0;
  bool FSwallowClick = false;
  bool FDragging = false;
  Single FGrab = 0;
  bool FOverBar = false;
};

}  // namespace zp
