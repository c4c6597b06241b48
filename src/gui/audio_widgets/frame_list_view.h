// The virtualised row list: TZDFrameListView shows RowCount rows of one height, but only the rows that
// can be seen exist as controls, a pool of TZDListRow objects bound to data indexes as the list
// scrolls. The data lives with the owner, which answers OnBindRow, OnRowText and OnRowSelected. The
// list adds an embedded scroll bar with a smooth wheel glide, single selection with keys, a hover row,
// and drag-to-reorder and drag-onto-row. A row looks like its row class or like a copy of a template
// control placed inside the list.
#pragma once

#include <functional>
#include <vector>

#include "gui/controls/control.h"
#include "gui/controls/value_controls.h"

namespace zp {

class TZDListRow;
class TZDFrameListView;

using TZDBindRowEvent = std::function<void(TZDListRow* sender, LongInt index)>;
using TZDRowTextEvent = std::function<UnicodeString(TZDFrameListView* sender, LongInt index)>;
using TZDRowMouseEvent = std::function<void(TZDFrameListView* sender, LongInt index, TZDMouseButton button,
                                            Single x, Single y, TZDShiftState shift)>;
using TZDRowSelectedEvent = std::function<bool(TZDFrameListView* sender, LongInt index)>;
using TZDRowReorderEvent = std::function<void(TZDFrameListView* sender, LongInt fromIndex, LongInt toIndex)>;
using TZDRowDropOntoEvent =
    std::function<void(TZDFrameListView* sender, LongInt fromIndex, LongInt ontoIndex)>;
// TZDListRow or a descendant.
using TZDListRowClass = const TClass*;

// The control itself or its nearest parent that is a list row; nullptr when there is none.
TZDListRow* ZDListRowOf(TZDControl* control);

class TZDListRow : public TZDControl {
  ZP_CLASS(TZDListRow, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void PaintForeground(TZDCanvas* canvas) override;
  void Init() override;
  TZDControl* HitTest(Single x, Single y) override;
  virtual void DoBind(LongInt index);
  virtual void DoUnbind() {}
  virtual void DoPaint(TZDCanvas* canvas);

  // Shows data row index; runs DoBind and OnBindRow only when it differs from the last bound one.
  void Bind(LongInt index);
  void Unbind();

  TZDFrameListView* ListView = nullptr;
  LongInt Index = -1;
  LongInt BoundIndex = -1;
  UnicodeString Text;
  bool Binding = false;
};

class TZDFrameListView : public TZDControl {
  ZP_CLASS(TZDFrameListView, TZDControl)
 public:
  static constexpr Single DefaultRowHeight = 28;
  static constexpr Single Inset = 1;

  // Frees the row pool before the inherited tear-down frees the other children.
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;
  void Paint(TZDCanvas* canvas) override;
  void PaintForeground(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void EnabledChanged() override { Invalidate(); }
  void Resized() override;
  void ChildAdded(TZDControl* child) override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool AcceptsDesignChildren() override { return true; }
  bool ScrollByPixels(Single dx, Single dy) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetRowClass(TZDListRowClass rowClass);
  TZDListRowClass GetRowClass() const { return FRowClass; }
  void SetRowCount(LongInt count);
  LongInt GetRowCount() const { return FRowCount; }
  void SetItemIndex(LongInt index);
  LongInt GetItemIndex() const { return FItemIndex; }
  void RebindRows() { RebindAll(); }
  bool IsRowSelected(LongInt index);
  void SetOnBindRow(TZDBindRowEvent event);
  void SetOnRowText(TZDRowTextEvent event);
  void SetRowHeight(Single height);
  Single GetRowHeight() const { return FRowHeight > 0 ? FRowHeight : DefaultRowHeight; }
  void ClearRows();
  UnicodeString RowTextAt(LongInt index);
  TZDListRow* SlotRow(LongInt slot) const;
  LongInt PoolCount() const { return LongInt(FPool.size()); }
  LongInt ItemAt(Single y) const;
  TZDRect ItemRect(LongInt index) const;
  void EnsureVisible(LongInt index);
  LongInt TopIndex() const;
  LongInt VisibleRows() const;
  Single ContentHeight() const;
  Single ScrollFrac() const;
  void StopSmoothScroll();
  bool Gliding() const { return FGliding; }
  Double GlideTarget() const { return FGlideTarget; }
  void Relayout();
  void UpdateScrollBar();
  // The template control found among the list's children (nullptr without one).
  TZDControl* FindTemplateChild();
  // Fills the row with a streamed copy of the template, owned by the row.
  void CloneTemplateInto(TZDListRow* row);
  LongInt DragSource() const { return FDragSource; }
  LongInt DropGap() const { return FDropGap; }
  LongInt DropOnto() const { return FDropOnto; }
  bool Dragging() const { return FDragging; }

  LongInt HotIndex = -1;
  TZDScrollBar* ScrollBar = nullptr;
  TZDNotifyEvent OnSelectRow;
  TZDRowMouseEvent OnRowMouseDown;
  TZDRowSelectedEvent OnRowSelected;
  TZDRowReorderEvent OnReorder;
  TZDRowDropOntoEvent OnDropOnto;
  bool AllowReorder = false;
  bool AllowDropOnto = false;
  Single ReorderHandleWidth = 0;
  bool MouseSelecting = false;
  LongInt SmoothScrollMs = 60;

 private:
  void BarChanged();
  void RebindAll();
  void UpdateDropIndex(Single y);
  void KeepBoundRows(LongInt top, LongInt need);

  TZDListRowClass FRowClass = nullptr;
  LongInt FRowCount = 0;
  Single FRowHeight = 0;
  LongInt FItemIndex = -1;
  std::vector<TZDListRow*> FPool;
  std::vector<LongInt> FSlotMap;
  std::vector<TZDListRow*> FScratchRows;
  std::vector<LongInt> FScratchMap;
  TZDControl* FTemplate = nullptr;
  TZDBindRowEvent FOnBindRow;
  TZDRowTextEvent FOnRowText;
  LongInt FDragSource = -1, FDropGap = -1, FDropOnto = -1;
  Single FDragStartY = 0;
  bool FDragging = false;
  Double FGlideCurrent = 0, FGlideTarget = 0, FGlideLast = 0;
  bool FGliding = false;
  friend class TZDListRow;
};

}  // namespace zp
