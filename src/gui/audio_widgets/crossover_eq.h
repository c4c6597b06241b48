// TZDCrossoverEQ: the multi-band crossover equaliser editor. The audible range, on a logarithmic
// frequency axis, is cut by movable crossover frequencies into 2 to 8 bands, each with a gain dragged
// up and down as a plateau; a salt slider adds a high-shelf lift or cut; the combined response and a
// live spectrum are drawn over it. The control only edits numbers: the owner pushes values in, reads
// them back in OnChange, and feeds the spectrum (SetSpectrum) from its analyser's snapshot.
#pragma once

#include <span>
#include <vector>

#include "gui/controls/control.h"

namespace zp {

enum TZDEQPart : Byte { zepNone, zepBand, zepCrossover, zepSalt };

using TZDEQChangeEvent = std::function<void(TZDControl* sender, TZDEQPart part, LongInt index)>;

// The n - 1 default crossovers of n bands: 100 Hz to 6400 Hz in equal ratios; 1000 Hz for two bands.
Single DefaultCrossover(LongInt i, LongInt n);
// abs(v) with the given decimals, signed "+" or "-" unless it reads as zero.
UnicodeString SignedStr(Double v, LongInt decimals);
// "950", "1k", "1.2k", "20k".
UnicodeString FreqLabel(Single f);
// The colour of band i of n: the level ramp across the bands, lightened a little.
TZDColor EQBandColor(LongInt i, LongInt n);

class TZDCrossoverEQ : public TZDControl {
  ZP_CLASS(TZDCrossoverEQ, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual void PaintGrid(TZDCanvas* canvas);
  virtual void PaintBands(TZDCanvas* canvas);
  virtual void PaintCurves(TZDCanvas* canvas);
  virtual void PaintSaltSlider(TZDCanvas* canvas);

  // Model.
  void SetBandCount(LongInt n);
  LongInt GetBandCount() const { return FBandCount; }
  void ResetFlat();
  Single GetGain(LongInt index) const;
  void SetGain(LongInt index, Single gain);
  Single GetCrossover(LongInt index) const;
  void SetCrossover(LongInt index, Single hz);
  void SetSalt(Single value);
  Single GetSalt() const { return FSalt; }
  void SetMaxGain(Single value);
  Single GetMaxGain() const { return FMaxGain; }
  void Changed(TZDEQPart part, LongInt index);
  Single GainDB(LongInt index) const;
  LongInt BandAtFreq(Single hz) const;
  static Single SaltGain(Single hz, Single salt);
  Single ResponseAt(Single hz) const;
  void HitTestPart(Single x, Single y, TZDEQPart& part, LongInt& index);
  void SetHot(TZDEQPart part, LongInt index);
  LongInt SelectedBand() const { return FSelected; }
  TZDEQPart HotPart() const { return FHotPart; }
  LongInt HotIndex() const { return FHotIndex; }
  TZDEQPart DragPart() const { return FDragPart; }
  TZDColor BandC(LongInt i) const { return EQBandColor(i, FBandCount); }
  // Whether the gains and crossovers differ from the flat defaults (so "BandData" is stored).
  bool BandDataStored() const;

  // Geometry.
  TZDRect SaltRect() const;
  TZDRect PlotRect() const;
  Single Taper() const;
  Single FreqToX(Single f) const;
  Single XToFreq(Single x) const;
  Single GainToY(Single g) const;
  Single YToGain(Single y) const;
  Single SaltToX(Single s) const;
  Single XToSalt(Single x) const;

  // Spectra (crossover_eq_paint.cpp).
  void SetSpectrum(std::span<const Single> bins, Double lowHz, Double highHz);
  void ClearSpectrum();
  void SetSpectrum(std::span<const Single> bins, Single binHz);
  const std::vector<Single>& ShownLevels() const { return FShown; }
  const std::vector<Single>& TargetLevels() const { return FTarget; }
  const std::vector<Single>& Bins() const { return FBins; }
  // The gain lines the grid draws and their labels (for the current MaxGain).
  std::vector<Single> GainLines() const;
  // The salt readout: the amount, three spaces, the shelf's gain at 10 kHz.
  UnicodeString SaltReadout() const;
  // Where the bubble of crossover i is drawn when it is highlighted.
  TZDRect CrossoverBubbleRect(LongInt i, Single textWidth) const;

  bool ThemeColors = false;
  Single MinSalt = -0.9f, MaxSalt = 6;
  Single MinFreq = 20, MaxFreq = 20000;
  bool ShowSalt = true, ShowResponse = true;
  TZDEQChangeEvent OnChange;
  TZDNotifyEvent OnChangeEnd;

 private:
  void FireChangeEnd();
  TZDColor Role(LongInt role);
  void PaintLiveSpectrum(TZDCanvas* canvas);
  void PaintBinSpectrum(TZDCanvas* canvas);
  void PaintCurve(TZDCanvas* canvas, bool salt, TZDColor color, Single width);

  std::vector<Single> FBins;
  Single FBinHz = 0;
  LongInt FBandCount = 0;
  std::vector<Single> FGains;
  std::vector<Single> FCrossovers;
  Single FSalt = 0;
  Single FMaxGain = 2;
  LongInt FSelected = 0;
  TZDEQPart FHotPart = zepNone, FDragPart = zepNone;
  LongInt FHotIndex = -1, FDragIndex = -1;
  Single FPressX = 0, FPressY = 0;
  Single FGrab = 0;
  std::vector<Single> FShown, FTarget;
  Double FLowHz = 0, FHighHz = 0;
  Double FAge = 0;
};

}  // namespace zp
