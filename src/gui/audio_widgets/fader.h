// TZDFader: the vertical channel fader. A cap slides along a slot over a tick scale with an optional
// unity mark; a segmented LED meter with a decaying peak stands right of the slot; a caption plate sits
// at the bottom and an additive glow surrounds the meter and the cap. The value is any range (0..1 by
// default); the meter level is 0..1 and is fed by the owner (SetLevel) from its GUI heartbeat.
#pragma once

#include "gui/controls/control.h"

namespace zp {

// colour unchanged when themed is false; else mixed a quarter toward the theme's face and a fifth
// toward its accent.
TZDColor MetalTint(bool themed, const TZDTheme* theme, TZDColor colour);

class TZDFader : public TZDControl {
  ZP_CLASS(TZDFader, TZDControl)
 public:
  static constexpr TZDColor DefaultLedColor = 0xFF3CFF46;

  void Paint(TZDCanvas* canvas) override;
  void PaintUnboundedForeground(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void SurfaceChanged() override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual void PaintBed(TZDCanvas* canvas);
  virtual void PaintMeter(TZDCanvas* canvas);
  virtual void PaintCap(TZDCanvas* canvas);
  virtual void PaintLabel(TZDCanvas* canvas);
  virtual void PaintGlow(TZDCanvas* canvas);
  virtual TZDColor MeterColor(Single position);

  void SetValue(Single v);
  Single GetValue() const { return FValue; }
  void SetMin(Single v);
  void SetMax(Single v);
  Single GetMin() const { return FMin; }
  Single GetMax() const { return FMax; }
  Single Fraction() const;
  void SetFraction(Single f);
  void SetLevel(Single v);
  Single GetLevel() const { return FLevel; }
  Single GetPeak() const { return FPeak; }
  void ResetPeak();
  void SnapToUnity();
  void SetCaption(const UnicodeString& text);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetOverCap(bool value);
  bool GetOverCap() const { return FOverCap; }
  bool CapDrag() const { return FCapDrag; }
  TZDColor LedC();
  bool CapHit(Single x, Single y);
  // Whether the unity band, line and label are drawn.
  bool UnityMarkShown();

  // Geometry in local units.
  TZDRect LabelRect();
  Single CapWidth() const;
  Single CapHeight();
  Single TravelTop();
  Single TravelBottom();
  Single ValueToY(Single v);
  Single YToValue(Single y);
  TZDRect CapRect();
  TZDRect MeterRect();
  LongInt SegmentCount();
  static TZDRect SegmentRectIn(const TZDRect& r, LongInt n, LongInt i);
  TZDRect SegmentRect(LongInt i) { return SegmentRectIn(MeterRect(), SegmentCount(), i); }

  Single Default = 0.75f;
  Single Step = 0;
  bool PeakHold = true;
  Single PeakHalfLife = 1.5f;
  bool ShowMeter = true, ShowTicks = true, ShowBackground = true, Glow = true;
  Single GlowIntensity = 0.7f;
  LongInt Segments = 0;
  TZDColor LedColor = DefaultLedColor;
  TZDColor CaptionColor = 0, CaptionTextColor = 0;
  bool ThemeColors = false;
  Single UnityValue = -1;
  Single UnitySnap = 0.02f;
  TZDNotifyEvent OnChange;

 private:
  Single FMin = 0, FMax = 1, FValue = 0.75f;
  Single FLevel = 0, FPeak = 0;
  UnicodeString FCaption;
  bool FOverCap = false;
  bool FCapDrag = false;
  Single FLastY = 0;
  Single FDragFraction = 0;
};

}  // namespace zp
