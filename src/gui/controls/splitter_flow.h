// Two layout controls: TZDSplitter, a thin bar aligned to a side of its parent that the user drags to
// resize its nearest neighbour of the same alignment, and TZDFlowPanel, a panel that lays its children
// out in rows, left to right, wrapping when the width is used up.
#pragma once

#include "gui/controls/panel_label.h"

namespace zp {

class TZDSplitter : public TZDControl {
  ZP_CLASS(TZDSplitter, TZDControl)
 public:
  void Notification(TComponent* component, TOperation operation) override;
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseEnter() override;
  void Init() override;
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  // The neighbour a drag resizes, or nullptr.
  TZDControl* FindTarget() const;
  // True for zalLeft, zalRight and zalNone: the bar changes widths.
  bool IsVertical() const { return Align == zalLeft || Align == zalRight || Align == zalNone; }
  TZDControl* Target() const { return FTarget; }

  Single MinSize = 20;

 private:
  void SetTarget(TZDControl* target);
  TZDControl* FTarget = nullptr;
  TZDPoint FPress{0, 0};
  Single FStartSize = 0;
};

class TZDFlowPanel : public TZDPanel {
  ZP_CLASS(TZDFlowPanel, TZDPanel)
 public:
  void Init() override;
  void LayoutChildren() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  Single Spacing = 8;

 private:
  bool FLayoutRunning = false;
};

}  // namespace zp
