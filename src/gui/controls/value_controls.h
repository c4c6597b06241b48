// The value controls: TZDSlider (a straight track with a round thumb, optional step snapping and
// value text), TZDKnob (a 270-degree rotary control dragged up and down, with a default a double click
// restores), and the bars: TZDProgressBar (a filled fraction with an optional percentage) and
// TZDScrollBar (a range of which a page is visible, the scrolling part of every scrolling control).
#pragma once

#include "gui/controls/control.h"

namespace zp {

enum TZDOrientation : Byte { zoHorizontal, zoVertical };

// Key codes the value controls handle.
enum : Word {
  ZDKeyPageUp = 33,
  ZDKeyPageDown = 34,
  ZDKeyEnd = 35,
  ZDKeyHome = 36,
  ZDKeyLeft = 37,
  ZDKeyUp = 38,
  ZDKeyRight = 39,
  ZDKeyDown = 40
};

class TZDSlider : public TZDControl {
  ZP_CLASS(TZDSlider, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Init() override;
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  // Snaps to Min + n x Step (ties to even) when Step > 0, clamps to the range in either order.
  void SetValue(Single x);
  void SetMin(Single x);
  void SetMax(Single x);
  Single GetValue() const { return FValue; }
  Single GetMin() const { return FMin; }
  Single GetMax() const { return FMax; }
  TZDRect TrackRect() const;
  TZDPoint ThumbCenter() const;
  void SetValueFromPos(Single x, Single y);

  Single Step = 0;
  TZDOrientation Orientation = zoHorizontal;
  bool ShowValue = false;
  LongInt Decimals = 0;
  TZDNotifyEvent OnChange;

 private:
  Single FMin = 0, FMax = 100, FValue = 0;
};

class TZDKnob : public TZDControl {
  ZP_CLASS(TZDKnob, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Init() override;
  bool WantsCtrlWheel() override { return true; }
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetValue(Single x);
  Single GetValue() const { return FValue; }
  // The pointer angle in radians, clockwise from the positive x axis: 3/4 pi at Min, 9/4 pi at Max.
  Single Angle() const;
  // The arc radius and centre of the last paint (0 when the knob was too small to paint).
  Single LastRadius() const { return FLastR; }
  TZDPoint LastCenter() const { return FLastCenter; }

  Single Min = 0, Max = 1, Default = 0.5f;
  UnicodeString Caption;
  LongInt Decimals = 2;
  bool ShowValue = true;
  TZDNotifyEvent OnChange;

 private:
  Single FValue = 0.5f;
  Single FDragY = 0, FDragValue = 0;
  Single FLastR = 0;
  TZDPoint FLastCenter{0, 0};
};

class TZDProgressBar : public TZDControl {
  ZP_CLASS(TZDProgressBar, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  // Not clamped; no event.
  void SetPosition(Single value);
  Single GetPosition() const { return FPosition; }
  // The filled fraction, 0..1.
  Single Fraction() const;
  // The percentage text a paint shows.
  UnicodeString PercentText() const;

  Single Min = 0, Max = 100;
  bool ShowText = false;

 private:
  Single FPosition = 0;
};

class TZDScrollBar : public TZDControl {
  ZP_CLASS(TZDScrollBar, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void Init() override;
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetPosition(Single value);
  void SetMax(Single value);
  void SetPageSize(Single value);
  void SetOrientation(TZDOrientation value);
  Single GetPosition() const { return FPosition; }
  Single GetMax() const { return FMax; }
  Single GetPageSize() const { return FPageSize; }
  TZDOrientation GetOrientation() const { return FOrientation; }
  bool CanScroll() const { return FMax - Min > FPageSize; }
  void Scroll(Single delta) { SetPosition(FPosition + delta); }
  Single TrackLength() const;
  Single ThumbLength() const;
  Single ThumbStart() const;
  TZDRect ThumbRect() const;
  bool Dragging() const { return FDragging; }
  // Whether the last paint drew a thumb.
  bool ThumbPainted() const { return FThumbPainted; }

  Single Min = 0;
  Single SmallStep = 1;
  TZDNotifyEvent OnChange;

 private:
  Single FMax = 100, FPageSize = 10, FPosition = 0;
  TZDOrientation FOrientation = zoVertical;
  bool FDragging = false;
  Single FGrab = 0;
  bool FThumbPainted = false;
};

// The two scroll bars of a scrolling view (list, tree): made hidden as children of owner, the vertical
// one stepping by 1, the horizontal one by 20 pixels; both report to onChange.
void ZDMakeViewScrollBars(TZDControl* owner, TZDScrollBar*& vbar, TZDScrollBar*& hbar,
                          const TZDNotifyEvent& onChange);
// Shows or hides them and places them along the owner's right and bottom edges (bar thickness size); the
// vertical one starts top pixels below the owner's inner edge (under a header).
void ZDPlaceViewScrollBars(TZDControl* owner, TZDScrollBar* vbar, TZDScrollBar* hbar, bool vert, bool horz,
                           Single size, Single top);

}  // namespace zp
