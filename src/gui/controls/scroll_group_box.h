// TZDScrollBox, the scrolling container (its children live on an inner content control moved under a
// fixed viewport by two scroll bars that show only when needed), and TZDGroupBox, a captioned frame
// whose caption's accelerator focuses the first control inside it.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/value_controls.h"

namespace zp {

class TZDScrollBox : public TZDControl {
  ZP_CLASS(TZDScrollBox, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void Resized() override;
  void Init() override;
  TZDControl* StreamingChildParent() override { return FContent ? FContent : this; }
  bool AcceptsDesignChildren() override { return true; }
  void ScrollChildIntoView(TZDControl* child) override;
  bool ScrollByPixels(Single dx, Single dy) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  // Turns AutoContentSize off.
  void SetContentSize(Single width, Single height);
  void ScrollTo(Single x, Single y);
  void UpdateContentSizeFromChildren();
  void UpdateLayout();
  void BarChanged(TZDControl* sender);

  TZDControl* Content() const { return FContent; }
  TZDScrollBar* VBar() const { return FVBar; }
  TZDScrollBar* HBar() const { return FHBar; }

  bool AutoContentSize = true;
  Single WheelStep = 40;

 private:
  TZDControl* FContent = nullptr;
  TZDScrollBar* FVBar = nullptr;
  TZDScrollBar* FHBar = nullptr;
};

class TZDGroupBox : public TZDControl {
  ZP_CLASS(TZDGroupBox, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void SurfaceChanged() override;
  void Init() override;
  bool AcceptsDesignChildren() override { return true; }
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  UnicodeString Caption;
};

}  // namespace zp
