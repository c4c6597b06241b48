// The crossover equaliser's model, axes, hit testing, input, events and stored form.
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/crossover_eq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/audio_widgets/meter_ramp.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

// The exponent runs from 0 to 1 over the n - 1 crossovers. For n = 5 the ratio is 64^(1/3) = 4,
// giving 100, 400, 1600 and 6400 Hz. Two bands return early because n - 2 would be a zero divisor.
Single DefaultCrossover(LongInt i, LongInt n) {
  if (n <= 2) return 1000;
  return Single(100.0 * std::pow(64.0, Double(i) / Double(n - 2)));
}

// The sign is decided from the formatted text, not from v, so a value that rounds to zero, such as
// -0.04 at one decimal, gets no "-".
UnicodeString SignedStr(Double v, LongInt decimals) {
  const UnicodeString text = ZDFormatFloat(std::abs(v), decimals);
  bool zero = true;
  for (const char16_t c : text)
    if (c >= u'1' && c <= u'9') zero = false;
  if (zero) return text;
  return (v < 0 ? u"-" : u"+") + text;
}

UnicodeString FreqLabel(Single f) {
  if (f < 1000) return IntToStr(ZDRound(f));
  const Double k = Double(f) / 1000;
  const Double whole = std::round(k);
  // Values within 50 Hz of a whole kilohertz drop the decimal: 1040 reads "1k", while 1234 goes on
  // to the one-decimal form.
  if (std::abs(k - whole) <= 0.05) return IntToStr(Int64(whole)) + u"k";
  return ZDFormatFloat(k, 1) + u"k";
}

TZDColor EQBandColor(LongInt i, LongInt n) {
  // Keeps the ramp position within 0.05..0.95. Five bands land on 0.05, 0.275, 0.5, 0.725 and
  // 0.95.
  if (n > 1) return ZDColorLerp(VURamp(0.05f + 0.9f * Single(i) / Single(n - 1)), 0xFFFFFFFF, 0.08f);
  return VURamp(0.3f);
}

// WriteOwnProperties omits properties equal to these values, so a default changed here has to
// change there too; otherwise a stored form loads back differently.
void TZDCrossoverEQ::Init() {
  inherited::Init();
  TabStop = true;
  MinSalt = -0.9f;
  MaxSalt = 6;
  FMaxGain = 2;
  MinFreq = 20;
  MaxFreq = 20000;
  ShowSalt = ShowResponse = true;
  FSelected = 0;
  FHotIndex = FDragIndex = -1;
  SetBandCount(5);
  Width = 520;
  Height = 220;
}

// ---- model ----

void TZDCrossoverEQ::SetBandCount(LongInt n) {
  // Existing gains and crossovers are discarded rather than redistributed, even if n equals the
  // current count; ResetFlat relies on that. No OnChange is raised from here.
  FBandCount = std::clamp(n, 2, 8);
  FGains.assign(size_t(FBandCount), 1.0f);
  FCrossovers.resize(size_t(FBandCount - 1));
  for (LongInt i = 0; i < FBandCount - 1; ++i) FCrossovers[size_t(i)] = DefaultCrossover(i, FBandCount);
  FSelected = std::clamp(FSelected, 0, FBandCount - 1);
  Invalidate();
}

void TZDCrossoverEQ::ResetFlat() {
  SetBandCount(FBandCount);
  FSalt = 0;
  // One event with zepNone and -1 stands for the whole reset, so a handler has to reread all
  // values instead of a single band.
  Changed(zepNone, -1);
}

Single TZDCrossoverEQ::GetGain(LongInt index) const {
  return index >= 0 && index < FBandCount ? FGains[size_t(index)] : 1.0f;
}

void TZDCrossoverEQ::SetGain(LongInt index, Single gain) {
  if (index < 0 || index >= FBandCount) return;
  // NaN becomes 0, which silences the band. The equality test below then keeps a drag that rests
  // at a limit from raising repeated events.
  gain = gain == gain ? std::clamp(gain, 0.0f, FMaxGain) : 0.0f;
  if (gain == FGains[size_t(index)]) return;
  FGains[size_t(index)] = gain;
  Changed(zepBand, index);
}

Single TZDCrossoverEQ::GetCrossover(LongInt index) const {
  return index >= 0 && index < FBandCount - 1 ? FCrossovers[size_t(index)] : 0.0f;
}

void TZDCrossoverEQ::SetCrossover(LongInt index, Single hz) {
  const LongInt n = FBandCount - 1;
  if (index < 0 || index >= n || hz != hz) return;
  // Each crossover keeps at least a factor of 1.08 from its neighbours or the axis ends, which
  // preserves ascending order. Between 100 and 1600 Hz the allowed range is 108 to about 1481 Hz.
  const Single lo = (index == 0 ? MinFreq : FCrossovers[size_t(index - 1)]) * 1.08f;
  Single hi = (index == n - 1 ? MaxFreq : FCrossovers[size_t(index + 1)]) / 1.08f;
  // Neighbours closer than 1.08 squared (about 1.17) leave no room and put lo above hi, which
  // std::clamp does not allow.
  if (lo > hi) hi = lo;
  hz = std::clamp(hz, lo, hi);
  if (hz == FCrossovers[size_t(index)]) return;
  FCrossovers[size_t(index)] = hz;
  Changed(zepCrossover, index);
}

void TZDCrossoverEQ::SetSalt(Single value) {
  if (value != value) return;
  // The -0.99 floor keeps 1 + salt positive for the logarithm in SaltGain. The upper bound is
  // raised to the lower one where needed, so the clamp range stays valid even if MaxSalt is below
  // MinSalt.
  value = std::clamp(value, std::max(MinSalt, -0.99f), std::max(MaxSalt, std::max(MinSalt, -0.99f)));
  if (value == FSalt) return;
  FSalt = value;
  Changed(zepSalt, 0);
}

void TZDCrossoverEQ::SetMaxGain(Single value) {
  // A ceiling above 1 keeps unity gain on the scale and the divisor in GainToY positive. A NaN
  // argument also yields 1.01, because std::max returns its first argument when the comparison
  // fails.
  FMaxGain = std::max(1.01f, value);
  Invalidate();
}

void TZDCrossoverEQ::Changed(TZDEQPart part, LongInt index) {
  Invalidate();
  if (OnChange && !IsLoading()) {
    // The call goes through a copy, so a handler that replaces or clears OnChange does not destroy
    // the function object being executed. During loading the control is repainted but the owner is
    // not told.
    const TZDEQChangeEvent handler = OnChange;
    handler(this, part, index);
  }
}

void TZDCrossoverEQ::FireChangeEnd() {
  if (OnChangeEnd) {
    const TZDNotifyEvent handler = OnChangeEnd;
    handler(this);
  }
}

Single TZDCrossoverEQ::GainDB(LongInt index) const {
  const Single g = GetGain(index);
  // The cut-off matches the formula, since 0.0001 is exactly -80 dB; it also keeps zero away from
  // log10.
  return g <= 0.0001f ? -80.0f : Single(20 * std::log10(g));
}

// Counts the crossovers at or below hz, so a frequency exactly on a crossover belongs to the upper
// band. With the five-band defaults, 1000 Hz passes 100 and 400 and lands in band 2.
LongInt TZDCrossoverEQ::BandAtFreq(Single hz) const {
  LongInt i = 0;
  for (const Single c : FCrossovers)
    if (c <= hz) ++i;
  return std::min(i, FBandCount - 1);
}

// The shelf is 1 at 0 Hz and approaches 1 + ln(1 + salt) at high frequencies, reaching half that
// change at 1000 Hz: salt 1 gives about 1.35 there. Strong cuts go below zero, about -1.3 for salt
// -0.9 at 10 kHz; GainToY and SaltReadout floor such results.
Single TZDCrossoverEQ::SaltGain(Single hz, Single salt) {
  return Single(1 + std::log(1 + std::max(Double(salt), -0.999)) * (1 - std::pow(2.0, -Double(hz) / 1000)));
}

Single TZDCrossoverEQ::ResponseAt(Single hz) const {
  const Single g = GetGain(BandAtFreq(hz));
  return ShowSalt ? g * SaltGain(hz, FSalt) : g;
}

// ---- geometry ----

TZDRect TZDCrossoverEQ::SaltRect() const {
  // When hidden, the slider becomes a zero-height strip at the bottom edge, and PlotRect, measured
  // from its top, grows into the space. At height 220 the plot ends at 168 with the slider and 198
  // without.
  return ShowSalt ? ZDRect(8, Height - 30, Width - 8, Height - 6) : ZDRect(8, Height, Width - 8, Height);
}

TZDRect TZDCrossoverEQ::PlotRect() const {
  return ZDRect(40, 10, Width - 10, SaltRect().Top - 22);
}

Single TZDCrossoverEQ::Taper() const {
  return std::clamp(PlotRect().Width() * 0.012f, 3.0f, 8.0f);
}

// Equal frequency ratios take equal widths. With the default size and range the plot spans
// 40..510, and 632 Hz, the geometric middle of 20 and 20000, falls at x = 275. Frequencies outside
// the range are pinned to the edges.
Single TZDCrossoverEQ::FreqToX(Single f) const {
  const TZDRect p = PlotRect();
  f = std::clamp(f, MinFreq, MaxFreq);
  return p.Left +
         Single((std::log(f) - std::log(MinFreq)) / (std::log(MaxFreq) - std::log(MinFreq))) * p.Width();
}

// Inverse of FreqToX. The minimum width of 1 avoids dividing by zero when the control is too small
// to leave a plot.
Single TZDCrossoverEQ::XToFreq(Single x) const {
  const TZDRect p = PlotRect();
  const Single t = std::clamp((x - p.Left) / std::max(1.0f, p.Width()), 0.0f, 1.0f);
  return Single(
      std::exp(std::log(Double(MinFreq)) + t * (std::log(Double(MaxFreq)) - std::log(Double(MinFreq)))));
}

Single TZDCrossoverEQ::GainToY(Single g) const {
  const TZDRect p = PlotRect();
  // The 1.03 limit lets a gain above the maximum show slightly over the plot's top edge instead of
  // running far out of it.
  const Single t = std::clamp(g / FMaxGain, 0.0f, 1.03f);
  return p.Bottom - t * p.Height();
}

Single TZDCrossoverEQ::YToGain(Single y) const {
  const TZDRect p = PlotRect();
  const Single t = std::clamp((p.Bottom - y) / std::max(1.0f, p.Height()), 0.0f, 1.0f);
  return t * FMaxGain;
}

Single TZDCrossoverEQ::SaltToX(Single s) const {
  const TZDRect r = SaltRect();
  // The track leaves 46 units for the caption on the left and 150 for the readout on the right,
  // hence 196. XToSalt must use the same numbers or the knob drifts from the pointer.
  return r.Left + 46 + (s - MinSalt) / std::max(0.001f, MaxSalt - MinSalt) * (r.Width() - 196);
}

Single TZDCrossoverEQ::XToSalt(Single x) const {
  const TZDRect r = SaltRect();
  const Single t = std::clamp((x - r.Left - 46) / std::max(1.0f, r.Width() - 196), 0.0f, 1.0f);
  return MinSalt + t * (MaxSalt - MinSalt);
}

// ---- hit testing and input ----

void TZDCrossoverEQ::HitTestPart(Single x, Single y, TZDEQPart& part, LongInt& index) {
  part = zepNone;
  index = -1;
  const TZDRect s = SaltRect();
  if (ShowSalt && y >= s.Top - 4 && y <= s.Bottom + 4 && x >= s.Left && x <= s.Right) {
    part = zepSalt;
    index = 0;
    return;
  }
  const TZDRect p = PlotRect();
  const Single t = Taper();
  if (x < p.Left - t || x > p.Right + t || y < p.Top || y > p.Bottom) return;
  // Crossovers are tried before bands, with a reach slightly wider than the drawn handle; the
  // nearest wins, and a tie goes to the lower index. Testing bands first would make the handles
  // unreachable, since bands cover the whole plot.
  Single best = t + 2.5f;
  for (LongInt i = 0; i < FBandCount - 1; ++i) {
    const Single d = std::abs(FreqToX(FCrossovers[size_t(i)]) - x);
    if (d < best) {
      best = d;
      part = zepCrossover;
      index = i;
    }
  }
  if (part == zepCrossover) return;
  part = zepBand;
  index = BandAtFreq(XToFreq(x));
}

void TZDCrossoverEQ::SetHot(TZDEQPart part, LongInt index) {
  if (part == FHotPart && index == FHotIndex) return;
  FHotPart = part;
  FHotIndex = index;
  Invalidate();
}

void TZDCrossoverEQ::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft) return;
  // FGrab, set below, is where the part is drawn at the moment of the press. MouseMove adds the
  // pointer's travel to it, so a part grabbed off-centre does not jump. A plateau at y = 89
  // pressed at 95 and dragged to 85 moves to 79.
  HitTestPart(x, y, FDragPart, FDragIndex);
  FPressX = x;
  FPressY = y;
  switch (FDragPart) {
    case zepBand:
      FSelected = FDragIndex;
      FGrab = GainToY(GetGain(FDragIndex));
      break;
    case zepCrossover:
      FGrab = FreqToX(GetCrossover(FDragIndex));
      break;
    case zepSalt:
      FGrab = SaltToX(FSalt);
      break;
    default:
      break;
  }
  Invalidate();
}

void TZDCrossoverEQ::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (Pressed && FDragPart != zepNone) {
    switch (FDragPart) {
      case zepBand:
        SetGain(FDragIndex, YToGain(FGrab + y - FPressY));
        break;
      case zepCrossover:
        SetCrossover(FDragIndex, XToFreq(FGrab + x - FPressX));
        break;
      case zepSalt:
        SetSalt(XToSalt(FGrab + x - FPressX));
        break;
      default:
        break;
    }
    // Hover is not updated during a drag, so the highlight does not hop to parts the pointer
    // crosses.
    return;
  }
  TZDEQPart part;
  LongInt index;
  HitTestPart(x, y, part, index);
  SetHot(part, index);
}

void TZDCrossoverEQ::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button != zmbLeft) return;
  const bool dragged = FDragPart != zepNone;
  // The drag state is cleared before OnChangeEnd fires, so a handler sees the control at rest. A
  // plain click on a part also fires it, even if no value changed.
  FDragPart = zepNone;
  FDragIndex = -1;
  TZDEQPart part = zepNone;
  LongInt index = -1;
  if (ContainsPoint(x, y)) HitTestPart(x, y, part, index);
  SetHot(part, index);
  Invalidate();
  if (dragged) FireChangeEnd();
}

void TZDCrossoverEQ::MouseLeave() {
  inherited::MouseLeave();
  // A drag may leave the control; its highlight stays until the button is released.
  if (!Pressed) SetHot(zepNone, -1);
}

bool TZDCrossoverEQ::MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) {
  TZDEQPart part;
  LongInt i;
  HitTestPart(x, y, part, i);
  // Just the direction of delta counts, not its size. One notch moves a gain by a fortieth of the
  // maximum (0.05 at 2), a crossover by 6 percent and salt by 0.1; Shift reduces each to a fifth,
  // applied to the exponent for crossovers.
  Single s = delta >= 1 ? 1.0f : -1.0f;
  if (shift.Contains(zssShift)) s *= 0.2f;
  switch (part) {
    case zepBand:
      SetGain(i, GetGain(i) + s * FMaxGain / 40);
      break;
    case zepCrossover:
      SetCrossover(i, GetCrossover(i) * Single(std::pow(1.06, Double(s))));
      break;
    case zepSalt:
      SetSalt(FSalt + 0.1f * s);
      break;
    default:
      return false;
  }
  FireChangeEnd();
  return true;
}

void TZDCrossoverEQ::DblClick() {
  inherited::DblClick();
  switch (FHotPart) {
    case zepBand:
      SetGain(FHotIndex, 1);
      break;
    case zepCrossover:
      // The neighbour limits still apply: a default of 400 Hz above a crossover moved to 500 Hz
      // ends up at 540 Hz.
      SetCrossover(FHotIndex, DefaultCrossover(FHotIndex, FBandCount));
      break;
    case zepSalt:
      SetSalt(0);
      break;
    default:
      return;
  }
  FireChangeEnd();
}

void TZDCrossoverEQ::KeyDown(Word& key, TZDShiftState shift) {
  const Single step = shift.Contains(zssShift) ? FMaxGain / 200 : FMaxGain / 40;
  switch (key) {
    case ZDKeyHome:
      // Zeroing key marks it as handled.
      key = 0;
      SetGain(FSelected, 1);
      FireChangeEnd();
      return;
    case ZDKeyUp:
      key = 0;
      SetGain(FSelected, GetGain(FSelected) + step);
      FireChangeEnd();
      return;
    case ZDKeyDown:
      key = 0;
      SetGain(FSelected, GetGain(FSelected) - step);
      FireChangeEnd();
      return;
    case ZDKeyLeft:
    case ZDKeyRight:
      // The direction is read from key before the next line clears it. Moving the selection
      // changes no value, so no change event follows.
      FSelected = std::clamp(FSelected + (key == ZDKeyLeft ? -1 : 1), 0, FBandCount - 1);
      key = 0;
      Invalidate();
      return;
    default:
      inherited::KeyDown(key, shift);
  }
}

// ---- stored form ----

bool TZDCrossoverEQ::BandDataStored() const {
  for (const Single g : FGains)
    if (g != 1.0f) return true;
  for (LongInt i = 0; i < FBandCount - 1; ++i)
    if (std::abs(FCrossovers[size_t(i)] - DefaultCrossover(i, FBandCount)) > 0.01f) return true;
  return false;
}

void TZDCrossoverEQ::WriteOwnProperties(TBinaryObjectWriter& w) {
  // BandCount has to precede BandData, because reading it resets the bands and fixes where the
  // list splits into gains and crossovers.
  if (FBandCount != 5) {
    w.WritePropName(u"BandCount");
    w.WriteInteger(FBandCount);
  }
  if (FSalt != 0) w.WriteDoubleProp(u"Salt", FSalt);
  if (MinSalt != -0.9f) w.WriteDoubleProp(u"MinSalt", MinSalt);
  if (MaxSalt != 6) w.WriteDoubleProp(u"MaxSalt", MaxSalt);
  if (FMaxGain != 2) w.WriteDoubleProp(u"MaxGain", FMaxGain);
  if (MinFreq != 20) w.WriteDoubleProp(u"MinFreq", MinFreq);
  if (MaxFreq != 20000) w.WriteDoubleProp(u"MaxFreq", MaxFreq);
  if (!ShowSalt) w.WriteBoolProp(u"ShowSalt", false);
  if (!ShowResponse) w.WriteBoolProp(u"ShowResponse", false);
  if (ThemeColors) w.WriteBoolProp(u"ThemeColors", true);
  if (BandDataStored()) {
    w.WritePropName(u"BandData");
    w.BeginList();
    for (const Single g : FGains) w.WriteDouble(g);
    for (const Single c : FCrossovers) w.WriteDouble(c);
    w.WriteListEnd();
  }
}

bool TZDCrossoverEQ::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"BandCount") {
    SetBandCount(LongInt(r.ReadInteger()));
  } else if (name == u"Salt") {
    SetSalt(Single(r.ReadDouble()));
  } else if (name == u"MinSalt") {
    MinSalt = Single(r.ReadDouble());
  } else if (name == u"MaxSalt") {
    MaxSalt = Single(r.ReadDouble());
  } else if (name == u"MaxGain") {
    SetMaxGain(Single(r.ReadDouble()));
  } else if (name == u"MinFreq") {
    MinFreq = Single(r.ReadDouble());
  } else if (name == u"MaxFreq") {
    MaxFreq = Single(r.ReadDouble());
  } else if (name == u"ShowSalt") {
    ShowSalt = r.ReadBoolean();
  } else if (name == u"ShowResponse") {
    ShowResponse = r.ReadBoolean();
  } else if (name == u"ThemeColors") {
    ThemeColors = r.ReadBoolean();
  } else if (name == u"BandData") {
    std::vector<Single> values;
    r.ReadListBegin();
    while (!r.EndOfList()) {
      // A control holds at most 8 gains and 7 crossovers, so the cap of 64 is generous yet stops a
      // damaged stream from growing the vector without end.
      if (values.size() >= 64) throw EReadError(u"Error reading TZDCrossoverEQ.BandData: too many values");
      values.push_back(Single(r.ReadDouble()));
    }
    r.ReadListEnd();
    const size_t n = size_t(FBandCount);
    // The first n values are gains and the next n - 1 crossovers: with five bands, 0..4 and 5..8.
    // A short list leaves the remaining entries as they were, and surplus values are ignored.
    for (size_t i = 0; i < std::min(n, values.size()); ++i) FGains[i] = values[i];
    for (size_t i = 0; i + 1 < n && n + i < values.size(); ++i) FCrossovers[i] = values[n + i];
    Invalidate();
  } else {
    return false;
  }
  return true;
}

void TZDCrossoverEQ::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.insert(names.end(), {u"OnChange", u"OnChangeEnd"});
}

bool TZDCrossoverEQ::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  // The comma expression fills the slot and then returns true. Names handled here have to match
  // those listed by EventNames.
  if (name == u"OnChange") return slot = ZDEventSlot(OnChange), true;
  if (name == u"OnChangeEnd") return slot = ZDEventSlot(OnChangeEnd), true;
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
