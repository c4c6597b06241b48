// TZDCollapsiblePanel: a panel with a header strip (chevron and caption) on one of its four sides and
// a content area that folds into the header when the panel collapses. The fold animates the panel's
// size along the fold axis so that aligned neighbours move with it.
#pragma once

#include "gui/controls/control.h"

namespace zp {

enum TZDCollapseDirection : Byte { zcdUp, zcdDown, zcdLeft, zcdRight };

class TZDCollapsiblePanel : public TZDControl {
  ZP_CLASS(TZDCollapsiblePanel, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  void Click() override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Animate(Double elapsed) override;
  void Init() override;
  void SetBounds(Single aLeft, Single aTop, Single aWidth, Single aHeight) override;
  TZDControl* StreamingChildParent() override { return FContent ? FContent : this; }
  bool AcceptsDesignChildren() override { return true; }
  bool DesignMouseDown(Single x, Single y) override;
  void DesignRevealChild(TZDControl* child) override;
  void LayoutChildren() override;
  bool TabIntoChildren() override { return FExpanded; }
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetExpanded(bool value);
  bool GetExpanded() const { return FExpanded; }
  void Toggle() { SetExpanded(!FExpanded); }
  void SetExpandedHeight(Single value);
  Single GetExpandedSize() const { return FExpandedSize; }
  void SetHeaderHeight(Single value);
  Single GetHeaderHeight() const { return FHeaderHeight; }
  void SetDirection(TZDCollapseDirection value);
  TZDCollapseDirection GetDirection() const { return FDirection; }
  void SetCaption(const UnicodeString& value);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetBorderVisible(bool value);
  bool GetBorderVisible() const { return FBorderVisible; }

  bool IsVerticalFold() const { return FDirection == zcdUp || FDirection == zcdDown; }
  Single FoldSize() const { return IsVerticalFold() ? Height : Width; }
  bool InFoldAligns() const;
  TZDRect HeaderRect() const;
  bool InHeader(Single x, Single y) const;
  TZDRect ChevronRect() const;
  bool SideFoldsLeft() const;
  Single Openness() const;
  bool CanAnimate() const;
  bool Animating() const { return FAnimating; }
  TZDControl* Content() const { return FContent; }

  bool Animated = true;
  TZDNotifyEvent OnChange;

 private:
  void ApplyHeaderPadding(TZDCollapseDirection previous);
  void ApplyHeight(Single size);
  void FinishAnimation();
  void MoveFocusOutOfContent();
  TZDControl* FContent = nullptr;
  UnicodeString FCaption;
  bool FExpanded = true;
  TZDCollapseDirection FDirection = zcdUp;
  Single FHeaderHeight = 28;
  Single FExpandedSize = 160;
  bool FBorderVisible = true;
  Single FAnimStart = 0, FAnimTarget = 0, FProgress = 0;
  bool FAnimating = false;
  bool FApplying = false;
  bool FHeaderPress = false, FHeaderHover = false;
};

}  // namespace zp
