// TZDRadioGroup: mutually exclusive choices from a string list, shown as round marks with labels in
// one or more columns inside a framed box with an optional caption.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/models.h"

namespace zp {

class TZDRadioGroup : public TZDControl {
  ZP_CLASS(TZDRadioGroup, TZDControl)
 public:
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Init() override;
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDStrings* GetItems() const { return FItems; }
  // Copies the lines.
  void SetItems(TZDStrings* value) { FItems->Assign(value); }
  LongInt GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(LongInt index);
  LongInt GetColumns() const { return FColumns; }
  void SetColumns(LongInt count);
  void ItemsChanged();
  TZDRect ItemsRect();
  TZDRect ItemRect(LongInt index);
  LongInt ItemAt(Single x, Single y);
  // The label rectangle of an item as the last paint laid it out.
  TZDRect LabelRect(LongInt index);
  LongInt HoverIndex() const { return FHover; }

  UnicodeString Caption;
  TZDNotifyEvent OnChange;

 private:
  Single FontHeight();
  TZDStrings* FItems = nullptr;
  LongInt FItemIndex = -1;
  LongInt FColumns = 1;
  LongInt FHover = -1;
};

}  // namespace zp
