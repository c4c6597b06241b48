/*
 * Paints and edits numbers that lie in a range. In the slider, knob and scroll bar, mouse, wheel
 * and key handlers only work out a candidate number; the control's setter limits it, drops it if
 * nothing changed, stores it and calls ValueChanged. Painting turns the stored number back into
 * geometry with the same helpers that slider and scroll bar hit-testing uses, so both agree. The
 * progress bar handles no input and limits only the fraction it draws. Loading uses the setters
 * too, so the order in which properties are written matters.
 */
#include "gui/controls/value_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"

namespace zp {

namespace {

constexpr Single kPi = std::numbers::pi_v<Single>;

// Keeps the theme's focus colour but takes nine tenths of its alpha, so an alpha of 200 becomes
// 180.
TZDColor FocusColor(const TZDTheme* t) {
  const TZDColor c = t->Colors[ztcBorderFocus];
  return ZDColorSetAlpha(c, Byte(ZDRound(Single(ZDColorA(c)) * 0.9f)));
}

// The tail of a value setter once the value has changed: repaint, then OnChange unless loading.
void ValueChanged(TZDControl* c, const TZDNotifyEvent& onChange) {
  c->Invalidate();
  // The setters store the new number before they come here, so a handler reads the current value.
  // A handler that sets the same value again is stopped by the setter's equality test and does not
  // recurse.
  if (!c->IsLoading() && onChange) onChange(c);
}

// The one event the value controls add to their inherited ones.
constexpr const char16_t* kOnChange = u"OnChange";

// A false result leaves slot untouched, which lets the EventSlot overrides go on to the inherited
// lookup.
bool OnChangeSlot(UnicodeStringView name, TZDNotifyEvent& onChange, TZDEventSlot& slot) {
  if (name != kOnChange) return false;
  slot = ZDEventSlot(onChange);
  return true;
}

// The value a key moves a value control to: Home and End go to min and max, the arrows one step down
// (Left, Down) or up (Right, Up), and with pages PageDown and PageUp ten steps. False for other keys.
bool KeyTarget(Word key, Single value, Single min, Single max, Single step, bool pages, Single& target) {
  // No limit is applied here: with value 95, step 1 and max 100, PageUp yields 105 and the
  // caller's SetValue brings it back to 100.
  switch (key) {
    case ZDKeyPageUp:
      // The target is written even when pages is false; the false result tells the caller to
      // ignore it and pass the key on.
      target = value + 10 * step;
      return pages;
    case ZDKeyPageDown:
      target = value - 10 * step;
      return pages;
    case ZDKeyEnd:
      target = max;
      return true;
    case ZDKeyHome:
      target = min;
      return true;
    case ZDKeyLeft:
    case ZDKeyDown:
      target = value - step;
      return true;
    case ZDKeyUp:
    case ZDKeyRight:
      target = value + step;
      return true;
    default:
      return false;
  }
}

// Indexed by TZDOrientation, so the order must follow the enum. The same strings are written to
// and read from the stream, so renaming one makes data already saved with it unreadable.
const char16_t* const kOrientationNames[2] = {u"zoHorizontal", u"zoVertical"};

void WriteOrientationProp(TBinaryObjectWriter& w, TZDOrientation o) {
  w.WritePropName(u"Orientation");
  w.WriteIdent(kOrientationNames[o]);
}

TZDOrientation ReadOrientation(TBinaryObjectReader& r) {
  const UnicodeString s = r.ReadIdent();
  if (s == kOrientationNames[0]) return zoHorizontal;
  if (s == kOrientationNames[1]) return zoVertical;
  // Thrown before the caller assigns anything, so an unknown identifier leaves the control's
  // orientation as it was.
  throw EReadError(u"Invalid property value: " + s);
}

}  // namespace

// ---- slider ----

void TZDSlider::Init() {
  inherited::Init();
  TabStop = true;
  // Set as fields, so no OnChange is raised. These defaults are also the values WriteOwnProperties
  // leaves out, so a change here needs the same change there, or omitted properties load
  // differently.
  FMin = 0;
  FMax = 100;
  FValue = 0;
  Decimals = 0;
  Width = 200;
  Height = 24;
}

void TZDSlider::SetValue(Single x) {
  // Steps are counted from FMin, not from zero: with Min 5 and Step 10, 17 lies 1.2 steps up,
  // rounds to 1 and becomes 15.
  if (Step > 0) x = FMin + Single(std::nearbyint(Double(x - FMin) / Step)) * Step;
  // Clamping follows snapping because rounding can overshoot: with Min 0, Max 11 and Step 4, 11
  // snaps to 12 and is cut back to 11. Ordering the bounds first lets Min exceed Max, as
  // std::clamp needs low before high.
  x = std::clamp(x, std::min(FMin, FMax), std::max(FMin, FMax));
  if (x == FValue) return;
  FValue = x;
  ValueChanged(this, OnChange);
}

void TZDSlider::SetMin(Single x) {
  FMin = x;
  // Puts the stored value through the new limits and the new step grid; OnChange follows only if
  // the value itself moves.
  SetValue(FValue);
}

void TZDSlider::SetMax(Single x) {
  FMax = x;
  SetValue(FValue);
}

TZDRect TZDSlider::TrackRect() const {
  // The inset of 8 at both ends leaves room for the thumb, whose radius is 7, when it stands at
  // Min or Max.
  if (Orientation == zoHorizontal) return ZDRect(8, Height / 2 - 2, Width - 8, Height / 2 + 2);
  return ZDRect(Width / 2 - 2, 8, Width / 2 + 2, Height - 8);
}

TZDPoint TZDSlider::ThumbCenter() const {
  // An empty range would divide by zero, so the thumb rests at the start. A reversed range works,
  // since both differences change sign.
  const Single f = FMax == FMin ? 0.0f : (FValue - FMin) / (FMax - FMin);
  const TZDRect t = TrackRect();
  if (Orientation == zoHorizontal) return {t.Left + f * t.Width(), (t.Top + t.Bottom) / 2};
  // Measured up from the bottom because y grows downward: with a track from 8 to 108, a fraction
  // of 0.25 gives y = 83.
  return {(t.Left + t.Right) / 2, t.Bottom - f * t.Height()};
}

void TZDSlider::SetValueFromPos(Single x, Single y) {
  const TZDRect tr = TrackRect();
  // The inverse of ThumbCenter. With Width 216 the track runs from 8 to 208, so x = 58 gives 0.25,
  // or 25 in a range of 0 to 100. The lower limit of 1 avoids dividing by zero or a negative
  // length when the control is tiny.
  Single t = Orientation == zoHorizontal ? (x - tr.Left) / std::max(tr.Width(), 1.0f)
                                         : (tr.Bottom - y) / std::max(tr.Height(), 1.0f);
  // A pointer dragged beyond the track holds the value at that end.
  t = std::clamp(t, 0.0f, 1.0f);
  SetValue(FMin + t * (FMax - FMin));
}

void TZDSlider::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button == zmbLeft) SetValueFromPos(x, y);
}

void TZDSlider::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (Pressed) SetValueFromPos(x, y);
}

bool TZDSlider::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  // Without a Step, the wheel moves a fiftieth of the range and an arrow key a hundredth: 2 and 1
  // for 0 to 100. In a reversed range this is negative, so wheeling up still moves towards Max.
  const Single s = Step > 0 ? Step : (FMax - FMin) / 50;
  SetValue(delta > 0 ? FValue + s : FValue - s);
  return true;
}

void TZDSlider::KeyDown(Word& key, TZDShiftState shift) {
  Single target = 0;
  if (!KeyTarget(key, FValue, FMin, FMax, Step > 0 ? Step : (FMax - FMin) / 100, true, target)) {
    inherited::KeyDown(key, shift);
    return;
  }
  SetValue(target);
  // Clearing the key through the reference shows the caller that it was used; keys KeyTarget
  // refuses reach inherited unchanged.
  key = 0;
}

void TZDSlider::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDRect tr = TrackRect();
  const TZDPoint c = ThumbCenter();
  canvas->FillRoundRect(tr, 2, t->Colors[ztcTrack]);
  const TZDRect part = Orientation == zoHorizontal ? ZDRect(tr.Left, tr.Top, c.X, tr.Bottom)
                                                   : ZDRect(tr.Left, c.Y, tr.Right, tr.Bottom);
  // At Min the filled part has no length, and nothing is drawn for it.
  if (!part.IsEmpty()) canvas->FillRoundRect(part, 2, t->Colors[ztcAccent]);
  // The order of the tests sets the precedence: disabled wins over pressed, and pressed over
  // hover.
  const TZDColor thumb = !IsEnabledEffective() ? t->Colors[ztcFaceDisabled]
                         : Pressed             ? t->Colors[ztcAccentHover]
                         : GetMouseOver()      ? t->Colors[ztcThumbHover]
                                               : t->Colors[ztcText];
  canvas->FillCircle(c.X, c.Y, 7, thumb);
  if (GetFocused()) canvas->Arc(c.X, c.Y, 9, 0, 2 * kPi, FocusColor(t), 1.5f);
  if (ShowValue)
    canvas->DrawText(GetFont(), ZDFormatFloat(FValue, Decimals), ZDRect(Width - 48, 0, Width, Height),
                     t->Colors[ztcTextDim], zhaRight, zvaCenter, {ztfSingleLine});
}

void TZDSlider::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Min and Max go out before Value because reading applies each property as it arrives: a Value
  // of 150 read while Max is still 100 would be clamped to 100.
  if (FMin != 0) w.WriteDoubleProp(u"Min", FMin);
  if (FMax != 100) w.WriteDoubleProp(u"Max", FMax);
  if (FValue != 0) w.WriteDoubleProp(u"Value", FValue);
  if (Step != 0) w.WriteDoubleProp(u"Step", Step);
  if (Orientation != zoHorizontal) WriteOrientationProp(w, Orientation);
  if (ShowValue) w.WriteBoolProp(u"ShowValue", true);
  if (Decimals != 0) w.WriteIntProp(u"Decimals", Decimals);
}

bool TZDSlider::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Min")
    SetMin(Single(r.ReadDouble()));
  else if (name == u"Max")
    SetMax(Single(r.ReadDouble()));
  else if (name == u"Value")
    SetValue(Single(r.ReadDouble()));
  else if (name == u"Step")
    Step = Single(r.ReadDouble());
  else if (name == u"Orientation")
    Orientation = ReadOrientation(r);
  else if (name == u"ShowValue")
    ShowValue = r.ReadBoolean();
  else if (name == u"Decimals")
    Decimals = LongInt(r.ReadInteger());
  else
    return false;
  // Reached only after a branch has consumed its value. The false above is returned with nothing
  // read, so the property can still be handled elsewhere.
  return true;
}

// ---- knob ----

void TZDKnob::Init() {
  inherited::Init();
  TabStop = true;
  Min = 0;
  Max = 1;
  FValue = 0.5f;
  Default = 0.5f;
  Decimals = 2;
  ShowValue = true;
  Width = 64;
  Height = 80;
}

void TZDKnob::SetValue(Single x) {
  // Min and Max are plain fields here, so a change to them takes effect on the value at the next
  // SetValue, not at once.
  x = std::clamp(x, std::min(Min, Max), std::max(Min, Max));
  if (x == FValue) return;
  FValue = x;
  ValueChanged(this, OnChange);
}

Single TZDKnob::Angle() const {
  const Single range = Max - Min;
  const Single f = range == 0 ? 0.0f : (FValue - Min) / range;
  // The sweep is 270 degrees. Halfway, f = 0.5 gives 3/4 pi + 3/4 pi = 3/2 pi, which points
  // straight up because y grows downward.
  return 3 * kPi / 4 + f * 3 * kPi / 2;
}

void TZDKnob::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  // The drag origin stays fixed until the next press. Moves are measured from it, not added up, so
  // rounding does not build up.
  FDragY = y;
  FDragValue = FValue;
}

void TZDKnob::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (!Pressed) return;
  const Single d = shift.Contains(zssCtrl) ? 1500.0f : 150.0f;
  // Dragging up makes y smaller and so raises the value. From 0.5 in a range of 0 to 1, 30 units
  // up adds 30 / 150 and gives 0.7; with Ctrl it adds 30 / 1500 and gives 0.52.
  SetValue(FDragValue + (FDragY - y) / d * (Max - Min));
}

bool TZDKnob::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  Single step = (Max - Min) / 50;
  if (shift.Contains(zssCtrl)) step /= 10;
  SetValue(delta > 0 ? FValue + step : FValue - step);
  return true;
}

void TZDKnob::DblClick() {
  inherited::DblClick();
  // Going through SetValue keeps a Default outside Min..Max from being stored as it stands.
  SetValue(Default);
}

void TZDKnob::KeyDown(Word& key, TZDShiftState shift) {
  Single target = 0;
  // The false for pages sends PageUp and PageDown on to inherited, unlike in the slider.
  if (!KeyTarget(key, FValue, Min, Max, (Max - Min) / 100, false, target)) {
    inherited::KeyDown(key, shift);
    return;
  }
  SetValue(target);
  key = 0;
}

void TZDKnob::Paint(TZDCanvas* canvas) {
  // Cleared before the early returns, so LastRadius reports 0 whenever this paint draws no knob.
  FLastR = 0;
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  TZDFont* font = GetFont();
  // Height is reserved for text only if there is a font and something to write. At 64 by 80 with a
  // line height of 16, R is 64 / 2 - 4 = 28.
  const Single h = (font && (ShowValue || !Caption.empty())) ? font->LineHeight : 0.0f;
  const Single R = std::min(Width, Height - h) / 2 - 4;
  if (R < 4) return;
  const Single cx = Width / 2, cy = R + 4;
  FLastR = R;
  FLastCenter = {cx, cy};
  const Single a = Angle();
  canvas->Arc(cx, cy, R, 3 * kPi / 4, 9 * kPi / 4, t->Colors[ztcTrack], 4);
  canvas->Arc(cx, cy, R, 3 * kPi / 4, a, t->Colors[ztcAccent], 4);
  const TZDColor body = !IsEnabledEffective() ? t->Colors[ztcFaceDisabled]
                        : Pressed             ? t->Colors[ztcFaceDown]
                        : GetMouseOver()      ? t->Colors[ztcFaceHover]
                                              : t->Colors[ztcFace];
  canvas->FillCircle(cx, cy, R - 6, body);
  canvas->Arc(cx, cy, R - 6, 0, 2 * kPi, t->Colors[ztcBorder], 1);
  // The pointer is a short line along the value angle, from 14 to 7 units inside the arc radius,
  // which keeps it within the body of radius R - 6.
  canvas->Line(cx + std::cos(a) * (R - 14), cy + std::sin(a) * (R - 14), cx + std::cos(a) * (R - 7),
               cy + std::sin(a) * (R - 7), t->Colors[ztcText], 2.5f);
  if (GetFocused()) canvas->Arc(cx, cy, R + 3, 0, 2 * kPi, FocusColor(t), 1.5f);
  // The number takes precedence: Caption is shown only while ShowValue is off.
  const UnicodeString text = ShowValue ? ZDFormatFloat(FValue, Decimals) : Caption;
  if (!text.empty())
    canvas->DrawText(font, text, ZDRect(0, Height - h, Width, Height), t->Colors[ztcTextDim], zhaCenter,
                     zvaCenter, {ztfSingleLine});
}

void TZDKnob::WriteOwnProperties(TBinaryObjectWriter& w) {
  // The limits must precede Value here as well: a Value of 5 read before a Max of 10 would be
  // clamped to the default Max of 1.
  if (Min != 0) w.WriteDoubleProp(u"Min", Min);
  if (Max != 1) w.WriteDoubleProp(u"Max", Max);
  if (FValue != 0.5f) w.WriteDoubleProp(u"Value", FValue);
  if (Default != 0.5f) w.WriteDoubleProp(u"Default", Default);
  if (!Caption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(Caption);
  }
  if (Decimals != 2) w.WriteIntProp(u"Decimals", Decimals);
  if (!ShowValue) w.WriteBoolProp(u"ShowValue", false);
}

bool TZDKnob::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Min")
    Min = Single(r.ReadDouble());
  else if (name == u"Max")
    Max = Single(r.ReadDouble());
  else if (name == u"Value")
    SetValue(Single(r.ReadDouble()));
  else if (name == u"Default")
    Default = Single(r.ReadDouble());
  else if (name == u"Caption")
    Caption = r.ReadString();
  else if (name == u"Decimals")
    Decimals = LongInt(r.ReadInteger());
  else if (name == u"ShowValue")
    ShowValue = r.ReadBoolean();
  else
    return false;
  return true;
}

// ---- progress bar ----

void TZDProgressBar::Init() {
  inherited::Init();
  HitTestVisible = false;
  Min = 0;
  Max = 100;
  Width = 200;
  Height = 14;
}

void TZDProgressBar::SetPosition(Single value) {
  if (value == FPosition) return;
  // Kept as given, so Position may be loaded before or after its limits, and a later change of Max
  // measures the real number.
  FPosition = value;
  Invalidate();
}

Single TZDProgressBar::Fraction() const {
  // An empty range counts as no progress, not as complete.
  if (Max == Min) return 0;
  return std::clamp((FPosition - Min) / (Max - Min), 0.0f, 1.0f);
}

UnicodeString TZDProgressBar::PercentText() const {
  const std::string s = std::to_string(ZDRound(Fraction() * 100)) + "%";
  // The text holds only digits and a percent sign, so widening it character by character is
  // enough.
  return UnicodeString(s.begin(), s.end());
}

void TZDProgressBar::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single R = t->Radius;
  canvas->FillRoundRect(LocalRect(), R, t->Colors[ztcTrack]);
  const Single f = Fraction();
  if (f > 0) canvas->FillRoundRect(ZDRect(0, 0, Width * f, Height), R, t->Colors[ztcAccent]);
  // The frame is drawn after the fill so that its outline stays on top of the coloured part.
  canvas->FrameRoundRect(LocalRect(), R, t->Colors[ztcBorder], 1);
  if (ShowText && Height >= 14)
    canvas->DrawText(ThemeFont(t->FontSizeSmall, {}), PercentText(), LocalRect(), t->Colors[ztcText],
                     zhaCenter, zvaCenter, {ztfSingleLine});
}

void TZDProgressBar::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (Min != 0) w.WriteDoubleProp(u"Min", Min);
  if (Max != 100) w.WriteDoubleProp(u"Max", Max);
  if (FPosition != 0) w.WriteDoubleProp(u"Position", FPosition);
  if (ShowText) w.WriteBoolProp(u"ShowText", true);
}

bool TZDProgressBar::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Min")
    Min = Single(r.ReadDouble());
  else if (name == u"Max")
    Max = Single(r.ReadDouble());
  else if (name == u"Position")
    SetPosition(Single(r.ReadDouble()));
  else if (name == u"ShowText")
    ShowText = r.ReadBoolean();
  else
    return false;
  return true;
}

// ---- scroll bar ----

void TZDScrollBar::Init() {
  inherited::Init();
  Min = 0;
  FMax = 100;
  FPageSize = 10;
  SmallStep = 1;
  FOrientation = zoVertical;
  Width = 12;
  Height = 100;
}

void TZDScrollBar::SetPosition(Single value) {
  // The position marks the start of the visible page, so it stops one page short of Max: 100 - 10
  // = 90 by default. If the page exceeds the range, the only position left is Min.
  const Single hi = std::max(Min, FMax - FPageSize);
  if (value < Min) value = Min;
  if (value > hi) value = hi;
  if (value == FPosition) return;
  FPosition = value;
  ValueChanged(this, OnChange);
}

void TZDScrollBar::SetMax(Single value) {
  if (value == FMax) return;
  FMax = value;
  // A smaller Max can strand the position: at 90 with a page of 10, lowering Max to 50 moves it to
  // 40 and raises OnChange.
  SetPosition(FPosition);
  // Needed even when the position stays put, because the thumb's length depends on Max.
  Invalidate();
}

void TZDScrollBar::SetPageSize(Single value) {
  if (value < 0) value = 0;
  if (value == FPageSize) return;
  FPageSize = value;
  SetPosition(FPosition);
  Invalidate();
}

void TZDScrollBar::SetOrientation(TZDOrientation value) {
  if (value == FOrientation) return;
  // Width and Height are not swapped; the caller has to set bounds that suit the new direction.
  FOrientation = value;
  Invalidate();
}

Single TZDScrollBar::TrackLength() const {
  return FOrientation == zoVertical ? Height - 4 : Width - 4;
}

Single TZDScrollBar::ThumbLength() const {
  const Single T = TrackLength(), range = FMax - Min;
  if (range <= 0 || FPageSize >= range) return T;
  // The thumb's share of the track equals the page's share of the range, but at least 18 units so
  // it can still be grabbed. A track of 100, range 1000 and page 100 would give 10, so 18 is used.
  return std::max(T * FPageSize / range, 18.0f);
}

Single TZDScrollBar::ThumbStart() const {
  const Single scrollable = FMax - Min - FPageSize;
  const Single free = TrackLength() - ThumbLength();
  if (scrollable <= 0 || free <= 0) return 2;
  // Travel is the track less the real thumb length, so the raised minimum still lets the thumb end
  // exactly at the track's end. With 100 - 18 = 82 free, position 450 of 900 starts at 2 + 41 =
  // 43.
  return 2 + (FPosition - Min) / scrollable * free;
}

TZDRect TZDScrollBar::ThumbRect() const {
  const Single s = ThumbStart(), l = ThumbLength();
  if (FOrientation == zoVertical) return ZDRect(2, s, Width - 2, s + l);
  return ZDRect(s, 2, s + l, Height - 2);
}

void TZDScrollBar::Paint(TZDCanvas* canvas) {
  // Reset first, so the flag stays false if the paint stops early or there is nothing to scroll.
  FThumbPainted = false;
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  canvas->FillRoundRect(LocalRect(), 3, t->Colors[ztcTrack]);
  if (!CanScroll()) return;
  canvas->FillRoundRect(ThumbRect(), 3,
                        FDragging        ? t->Colors[ztcAccent]
                        : GetMouseOver() ? t->Colors[ztcThumbHover]
                                         : t->Colors[ztcThumb]);
  FThumbPainted = true;
}

void TZDScrollBar::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft || !CanScroll()) return;
  const Single p = FOrientation == zoVertical ? y : x;
  const TZDRect th = ThumbRect();
  if (th.Contains(x, y)) {
    FDragging = true;
    // Remembers where inside the thumb the press fell, so that it does not jump to the pointer on
    // the first move. A press at 50 on a thumb starting at 43 stores 7.
    FGrab = p - (FOrientation == zoVertical ? th.Top : th.Left);
  } else if (p < ThumbStart()) {
    SetPosition(FPosition - FPageSize);
  } else {
    SetPosition(FPosition + FPageSize);
  }
  Invalidate();
}

void TZDScrollBar::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (!FDragging) return;
  const Single free = TrackLength() - ThumbLength();
  // On a very short track the 18-unit minimum can leave no travel, and the division below needs a
  // positive length.
  if (free <= 0) return;
  const Single p = FOrientation == zoVertical ? y : x;
  // The inverse of ThumbStart: grab offset and margin are taken off before scaling. With a grab of
  // 7 and 82 free, a pointer at 91 gives 82 / 82 = 1, the last position.
  const Single t = std::clamp((p - FGrab - 2) / free, 0.0f, 1.0f);
  SetPosition(Min + t * (FMax - Min - FPageSize));
}

void TZDScrollBar::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  FDragging = false;
  Invalidate();
}

bool TZDScrollBar::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  // False tells the caller that the wheel did nothing here, as when the whole range already fits
  // on the page.
  if (!CanScroll()) return false;
  // One wheel event moves three small steps whatever the size of delta, and a positive delta moves
  // towards Min.
  SetPosition(delta <= 0 ? FPosition + 3 * SmallStep : FPosition - 3 * SmallStep);
  return true;
}

void TZDScrollBar::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Position depends on Min, Max and PageSize, so it follows them: 500 read against the default
  // limits would be cut to 90.
  if (Min != 0) w.WriteDoubleProp(u"Min", Min);
  if (FMax != 100) w.WriteDoubleProp(u"Max", FMax);
  if (FPageSize != 10) w.WriteDoubleProp(u"PageSize", FPageSize);
  if (FPosition != 0) w.WriteDoubleProp(u"Position", FPosition);
  if (SmallStep != 1) w.WriteDoubleProp(u"SmallStep", SmallStep);
  if (FOrientation != zoVertical) WriteOrientationProp(w, FOrientation);
}

bool TZDScrollBar::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Min")
    Min = Single(r.ReadDouble());
  else if (name == u"Max")
    SetMax(Single(r.ReadDouble()));
  else if (name == u"PageSize")
    SetPageSize(Single(r.ReadDouble()));
  else if (name == u"Position")
    SetPosition(Single(r.ReadDouble()));
  else if (name == u"SmallStep")
    SmallStep = Single(r.ReadDouble());
  else if (name == u"Orientation")
    SetOrientation(ReadOrientation(r));
  else
    return false;
  return true;
}

void TZDSlider::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(kOnChange);
}

bool TZDSlider::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  return OnChangeSlot(name, OnChange, slot) || inherited::EventSlot(name, slot);
}

void TZDKnob::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(kOnChange);
}

bool TZDKnob::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  return OnChangeSlot(name, OnChange, slot) || inherited::EventSlot(name, slot);
}

void TZDScrollBar::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(kOnChange);
}

bool TZDScrollBar::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  return OnChangeSlot(name, OnChange, slot) || inherited::EventSlot(name, slot);
}

void ZDMakeViewScrollBars(TZDControl* owner, TZDScrollBar*& vbar, TZDScrollBar*& hbar,
                          const TZDNotifyEvent& onChange) {
  vbar = NewControl<TZDScrollBar>(owner);
  vbar->SetVisible(false);
  vbar->SmallStep = 1;
  // Both bars get the same handler, and ValueChanged passes the bar itself as the argument, so the
  // handler can tell which one moved.
  vbar->OnChange = onChange;
  hbar = NewControl<TZDScrollBar>(owner);
  hbar->SetOrientation(zoHorizontal);
  hbar->SetVisible(false);
  hbar->SmallStep = 20;
  hbar->OnChange = onChange;
}

void ZDPlaceViewScrollBars(TZDControl* owner, TZDScrollBar* vbar, TZDScrollBar* hbar, bool vert, bool horz,
                           Single size, Single top) {
  const Single w = owner->Width, h = owner->Height;
  vbar->SetVisible(vert);
  hbar->SetVisible(horz);
  // The two bars meet without overlapping, one unit inside the owner's edge. For an owner of 200
  // by 100, size 12, top 20 and both shown, the vertical bar is at 187, 21 with height 66 and ends
  // at 87, where the horizontal one begins, 186 wide.
  vbar->SetBounds(w - size - 1, 1 + top, size, h - 2 - top - (horz ? size : 0));
  hbar->SetBounds(1, h - size - 1, w - 2 - (vert ? size : 0), size);
}

}  // namespace zp
