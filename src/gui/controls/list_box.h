// TZDListBox, the single-column, single-selection list of strings: a TZDStrings model, the selected
// row, a hover row, keyboard and wheel navigation, pixel-smooth scrolling (the scroll bar's position
// is in rows and may hold a fraction), one vertical scroll bar and a hook that paints rows instead of
// the list box. Only the rows in view (plus the partly visible one) are painted.
#pragma once

#include "gui/controls/models.h"
#include "gui/controls/value_controls.h"

namespace zp {

using TZDDrawItemEvent = std::function<void(TZDControl* sender, TZDCanvas* canvas, LongInt index,
                                            const TZDRect& r, bool selected, bool hover)>;

class TZDListBox : public TZDControl {
  ZP_CLASS(TZDListBox, TZDControl)
 public:
  ~TZDListBox() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Resized() override;
  void SurfaceChanged() override;
  void Init() override;
  bool WantsChars() override { return true; }
  bool ScrollByPixels(Single dx, Single dy) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDStrings* GetItems() const { return FItems; }
  void SetItems(TZDStrings* value) { FItems->Assign(value); }
  LongInt GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(LongInt value);
  // The stored height when above 0, else the theme's control height - 4 (22 without a theme) plus
  // the font growth.
  Single GetItemHeight();
  void SetItemHeight(Single value) { FItemHeight = value; }
  LongInt VisibleRows();
  LongInt TopIndex() const { return LongInt(FBar->GetPosition()); }
  TZDRect ItemRect(LongInt index);
  LongInt ItemAt(Single y);
  void EnsureVisible(LongInt index);
  void UpdateScrollBar();
  void ItemsChanged(TObject* sender);
  void BarChanged(TZDControl*) { Invalidate(); }
  LongInt HotRow() const { return FHot; }
  TZDScrollBar* Bar() const { return FBar; }

  TZDNotifyEvent OnSelect;
  TZDDrawItemEvent OnDrawItem;

 private:
  TZDStrings* FItems = nullptr;
  LongInt FItemIndex = -1;
  Single FItemHeight = 0;
  TZDScrollBar* FBar = nullptr;
  LongInt FHot = -1;
  Single FMargin = 2;
};

}  // namespace zp
