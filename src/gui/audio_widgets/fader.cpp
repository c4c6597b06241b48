/*
 * Turns mouse, wheel, keyboard and owner input into one clamped, optionally stepped value, and
 * paints it as a cap on a vertical slot beside a level meter. Input handlers change the value only
 * through SetValue, which repaints and raises OnChange. Meter data takes a separate path: SetLevel
 * stores the level, and Animate lets the held peak fall towards it. Painting and hit testing share
 * geometry that is recomputed from Width, Height, caption and font on each call, so nothing needs
 * refreshing after a resize. That geometry builds up from LabelRect to CapHeight, then to the
 * travel limits, and then to the cap and meter rectangles.
 */
#include "gui/audio_widgets/fader.h"

#include <algorithm>
#include <cmath>

#include "gui/audio_widgets/meter_ramp.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

// The two mixes run in sequence, so the second also dilutes the first: the result is about 60%
// colour, 20% face and 20% accent (0.75 * 0.8 = 0.6). A null theme returns the colour unchanged.
TZDColor MetalTint(bool themed, const TZDTheme* theme, TZDColor colour) {
  if (!themed || !theme) return colour;
  return ZDColorLerp(ZDColorLerp(colour, theme->Colors[ztcFace], 0.25f), theme->Colors[ztcAccent], 0.2f);
}

// Writes the fields directly, so no OnChange is raised. The numbers repeat the initialisers in the
// class, and WriteOwnProperties compares against several of them (0.75, 1.5, 0.7), so a changed
// default has to be changed in all three places.
void TZDFader::Init() {
  // Lies outside the default 0..1 range, which keeps the unity mark hidden and SnapToUnity idle.
  UnityValue = -1;
  UnitySnap = 0.02f;
  inherited::Init();
  TabStop = true;
  FMin = 0;
  FMax = 1;
  FValue = 0.75f;
  Default = 0.75f;
  PeakHold = true;
  PeakHalfLife = 1.5f;
  ShowMeter = ShowTicks = ShowBackground = Glow = true;
  GlowIntensity = 0.7f;
  LedColor = DefaultLedColor;
  Width = 64;
  Height = 280;
}

// ---- value ----

void TZDFader::SetValue(Single v) {
  // The step grid starts at FMin, not at zero. Rounding comes before clamping because the nearest
  // grid point can lie outside the range: with 0..1 and Step 0.35, an input of 1 rounds to 1.05
  // and is then clamped to 1.
  if (Step > 0) v = FMin + Single(ZDRound((v - FMin) / Step)) * Step;
  // Ordering the bounds here allows Min to be above Max; std::clamp requires its low bound not to
  // exceed its high one.
  v = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax));
  if (v == FValue) return;
  FValue = v;
  Invalidate();
  if (OnChange && !IsLoading()) {
    // Calls a copy, so a handler that reassigns OnChange does not replace the callable while it is
    // running.
    const TZDNotifyEvent handler = OnChange;
    handler(this);
  }
}

// Passing the current value through SetValue again clamps it to the new range and re-rounds it to
// the grid, which moves with FMin; this can raise OnChange. The repaint is unconditional because
// the cap moves even when the value stays: 0.5 sits halfway in 0..1 but a quarter of the way up in
// 0..2.
void TZDFader::SetMin(Single v) {
  FMin = v;
  SetValue(FValue);
  Invalidate();
}

void TZDFader::SetMax(Single v) {
  FMax = v;
  SetValue(FValue);
  Invalidate();
}

Single TZDFader::Fraction() const {
  if (FMax == FMin) return 0;
  return std::clamp((FValue - FMin) / (FMax - FMin), 0.0f, 1.0f);
}

void TZDFader::SetFraction(Single f) {
  f = std::clamp(f, 0.0f, 1.0f);
  SetValue(FMin + f * (FMax - FMin));
}

// A falling level leaves the peak where it was and starts the decay: going from 0.9 to 0.4 keeps
// the peak at 0.9 for Animate to lower. While loading or designing, or with PeakHold off, the peak
// simply follows the level. A level that rises past the peak does not stop a running animation;
// the next Animate call settles it.
void TZDFader::SetLevel(Single v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == FLevel) return;
  FLevel = v;
  if (IsLoading() || HasState(csDesigning) || v >= FPeak || !PeakHold)
    FPeak = v;
  else
    StartAnimation();
  InvalidatePaint();
}

void TZDFader::ResetPeak() {
  FPeak = FLevel;
  StopAnimation();
  Invalidate();
}

// Must be called explicitly; neither SetValue nor dragging applies it. The tolerance is a share of
// the range, so UnitySnap 0.02 over 0..2 catches values within 0.04. A UnityValue outside the
// range turns it off.
void TZDFader::SnapToUnity() {
  if (UnityValue < FMin || UnityValue > FMax || FValue == UnityValue) return;
  if (std::abs(FValue - UnityValue) <= UnitySnap * (FMax - FMin)) SetValue(UnityValue);
}

void TZDFader::SetCaption(const UnicodeString& text) {
  if (text == FCaption) return;
  FCaption = text;
  Invalidate();
}

// Returns early when nothing changes because MouseMove calls this on every move, and each real
// change costs a repaint.
void TZDFader::SetOverCap(bool value) {
  if (value == FOverCap) return;
  FOverCap = value;
  Invalidate();
}

// The theme accent replaces only an LedColor still equal to the default; any other LedColor wins
// over the theme.
TZDColor TZDFader::LedC() {
  TZDTheme* t = GetTheme();
  if (ThemeColors && LedColor == DefaultLedColor && t) return t->Colors[ztcAccent];
  return LedColor;
}

// Virtual so that a subclass can swap the ramp; the meter and its glow both take their colours
// from here and so stay matched.
TZDColor TZDFader::MeterColor(Single position) {
  return VURamp(position);
}

// ---- geometry ----

TZDRect TZDFader::LabelRect() {
  // Without a caption this is an empty rectangle on the bottom edge, so its Top equals Height and
  // the cap travel extends into the plate's space.
  if (FCaption.empty()) return ZDRect(0, Height, Width, Height);
  TZDFont* font = GetFont();
  const Single L = font ? font->LineHeight : 0.0f;
  return ZDRect(4, Height - L - 10, Width - 4, Height - 4);
}

Single TZDFader::CapWidth() const {
  return std::max(12.0f, Width * 0.4f);
}

// Measures from LabelRect and not from the travel limits, because those are computed from this
// height and the calls would recurse. At the default 64 by 280 without a caption, the width is
// 25.6 and the height is min(46.08, 58.96) = 46.08.
Single TZDFader::CapHeight() {
  return std::min(CapWidth() * 1.8f, std::max(10.0f, (LabelRect().Top - 12) * 0.22f));
}

// Limits the centre of the cap, so half its height plus a 6 pixel margin stays clear. The default
// size without a caption gives 23.04 + 6 = 29.04.
Single TZDFader::TravelTop() {
  return CapHeight() * 0.5f + 6;
}

// Stays at least one pixel below TravelTop, so a very short control still has a positive span. The
// default size without a caption gives 280 - 23.04 - 6 = 250.96.
Single TZDFader::TravelBottom() {
  return std::max(TravelTop() + 1, LabelRect().Top - CapHeight() * 0.5f - 6);
}

// Y grows downwards, so the maximum maps to the top. With travel from 29.04 to 250.96, a value of
// 0.75 in 0..1 lands at 250.96 - 0.75 * 221.92 = 84.52.
Single TZDFader::ValueToY(Single v) {
  const Single f = FMax == FMin ? 0.0f : std::clamp((v - FMin) / (FMax - FMin), 0.0f, 1.0f);
  const Single top = TravelTop(), bottom = TravelBottom();
  return bottom - f * (bottom - top);
}

// Inverse of ValueToY, with positions beyond the travel clamped to the range ends. Step is not
// applied here; SetValue does that.
Single TZDFader::YToValue(Single y) {
  const Single top = TravelTop(), bottom = TravelBottom();
  const Single f = std::clamp((bottom - y) / std::max(1.0f, bottom - top), 0.0f, 1.0f);
  return FMin + f * (FMax - FMin);
}

TZDRect TZDFader::CapRect() {
  const Single cw = CapWidth(), ch = CapHeight();
  const Single cy = ValueToY(FValue);
  return ZDRect(Width / 2 - cw / 2, cy - ch / 2, Width / 2 + cw / 2, cy + ch / 2);
}

// Uses the same vertical limits as the cap centre, so a full meter ends level with the cap at its
// maximum.
TZDRect TZDFader::MeterRect() {
  return ZDRect(Width * 0.72f, TravelTop(), Width * 0.72f + std::max(4.0f, Width * 0.13f), TravelBottom());
}

// A positive Segments wins. Otherwise there is one segment per 3 pixels and at least 8: the
// default span of 221.92 gives 73.
LongInt TZDFader::SegmentCount() {
  if (Segments > 0) return Segments;
  return std::max(8, LongInt(std::trunc(MeterRect().Height() / 3)));
}

// Segment 0 is at the bottom. Each fills about two thirds of its pitch and leaves the gap above
// it, but is never thinner than one pixel. Taking the rectangle and count as arguments lets paint
// loops work them out once.
TZDRect TZDFader::SegmentRectIn(const TZDRect& r, LongInt n, LongInt i) {
  const Single pitch = (r.Bottom - r.Top) / Single(std::max(1, n));
  const Single b = r.Bottom - Single(i) * pitch;
  return ZDRect(r.Left, b - std::max(1.0f, pitch * 0.66f), r.Right, b);
}

// Widens the cap by 2 pixels on each side to make it easier to grab.
bool TZDFader::CapHit(Single x, Single y) {
  const TZDRect r = CapRect().Inflate(2, 2);
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// The 20 pixel minimum is the same limit that PaintBed uses for the tick scale.
bool TZDFader::UnityMarkShown() {
  return UnityValue >= FMin && UnityValue <= FMax && TravelBottom() - TravelTop() > 20;
}

// ---- motion and input ----

void TZDFader::Animate(Double elapsed) {
  // PeakHalfLife is in seconds and elapsed in milliseconds: with 1.5, a call with 1500 halves the
  // peak. The exponential makes the fall independent of how often frames arrive. A zero or
  // negative half-life gives factor 0, so the peak drops to the level at once.
  const Double factor = PeakHalfLife <= 0 ? 0.0 : std::pow(0.5, elapsed / (Double(PeakHalfLife) * 1000.0));
  FPeak = Single(FPeak * factor);
  // Within a thousandth of the level the peak has settled: the decay never reaches it exactly.
  if (FPeak <= FLevel + 0.001f || !PeakHold) {
    // Exact equality matters: the painters draw a peak only while FPeak is above FLevel.
    FPeak = FLevel;
    StopAnimation();
  }
  InvalidatePaint();
}

void TZDFader::SurfaceChanged() {
  inherited::SurfaceChanged();
  // A peak still above the level can fall only through Animate, so the animation is requested
  // again after a surface change.
  if (PeakHold && FPeak > FLevel) StartAnimation();
}

// A press does not move the value, even off the cap; it only records where a relative drag starts.
// A press that misses the cap leaves FCapDrag false, and MouseMove then changes nothing.
void TZDFader::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft) return;
  FCapDrag = CapHit(x, y);
  FLastY = y;
  FDragFraction = Fraction();
  Invalidate();
}

void TZDFader::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  SetOverCap((Pressed && FCapDrag) || CapHit(x, y));
  if (!Pressed || !FCapDrag) return;
  Single dy = y - FLastY;
  // Updated on every move, before Shift scales the distance, so pressing or releasing Shift in
  // mid-drag changes the speed without making the cap jump.
  FLastY = y;
  if (shift.Contains(zssShift)) dy *= 0.1f;
  // Accumulates in FDragFraction instead of rereading Fraction, because Step would round small
  // moves away: with Step 0.1 on a 222 pixel span, one pixel is about 0.0045 and would never reach
  // the next grid point. Upward motion has negative dy and raises the fraction. Clamping makes a
  // reversal past either end take effect at once.
  const Single f = std::clamp(FDragFraction - dy / std::max(1.0f, TravelBottom() - TravelTop()), 0.0f, 1.0f);
  FDragFraction = f;
  SetFraction(f);
}

void TZDFader::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button == zmbLeft) FCapDrag = false;
  SetOverCap(ContainsPoint(x, y) && CapHit(x, y));
  Invalidate();
}

void TZDFader::MouseLeave() {
  inherited::MouseLeave();
  // While the button is held the highlight stays, since a drag may run outside the control;
  // MouseUp then decides it again.
  if (!Pressed) SetOverCap(false);
}

// Uses only the sign of delta, so a large delta still moves a single step. Without a Step that is
// 1/50 of the range, or 1/500 with Shift.
bool TZDFader::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  Single s = Step > 0 ? Step : (FMax - FMin) / 50;
  if (shift.Contains(zssShift)) s *= 0.1f;
  SetValue(delta > 0 ? FValue + s : FValue - s);
  return true;
}

void TZDFader::KeyDown(Word& key, TZDShiftState shift) {
  // Without a Step an arrow key moves 1/100 of the range and a page key a tenth. SetValue clamps
  // the result, so the cases below need no range checks.
  const Single s = Step > 0 ? Step : (FMax - FMin) / 100;
  Single v;
  switch (key) {
    case ZDKeyPageUp:
      v = FValue + 10 * s;
      break;
    case ZDKeyPageDown:
      v = FValue - 10 * s;
      break;
    case ZDKeyEnd:
      v = FMax;
      break;
    case ZDKeyHome:
      v = FMin;
      break;
    case ZDKeyLeft:
    case ZDKeyDown:
      v = FValue - s;
      break;
    case ZDKeyUp:
    case ZDKeyRight:
      v = FValue + s;
      break;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  SetValue(v);
  // Zero marks the key as consumed, even when the value was already at its limit. Unhandled keys
  // return earlier with the key intact for the inherited handler.
  key = 0;
}

void TZDFader::DblClick() {
  inherited::DblClick();
  SetValue(Default);
}

// ---- painting ----

void TZDFader::Paint(TZDCanvas* canvas) {
  PaintBed(canvas);
  if (ShowMeter) PaintMeter(canvas);
  PaintCap(canvas);
  PaintLabel(canvas);
}

// Kept apart from Paint because the glow reaches past the control: at width 64 the meter centre is
// 50.24 and the spread 21.76, which ends at 72. A disabled fader has no glow.
void TZDFader::PaintUnboundedForeground(TZDCanvas* canvas) {
  if (Glow && GlowIntensity > 0 && IsEnabledEffective()) PaintGlow(canvas);
}

void TZDFader::PaintBed(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  const Single W = Width, H = Height;
  // The first available source wins: an explicit Color, the style colour, a gradient from the
  // theme, then fixed greys. Zero means unset for the first two.
  if (ShowBackground) {
    const TZDColor styleBack = StyleColor(ztcBackground, 0);
    if (Color != 0) {
      canvas->FillRect(0, 0, W, H, Color);
    } else if (styleBack != 0) {
      canvas->FillRect(0, 0, W, H, styleBack);
    } else if (ThemeColors && t) {
      const TZDColor face = t->Colors[ztcFace];
      canvas->FillRectGradient(
          LocalRect(), ZDColorLerp(face, 0xFFFFFFFF, 0.04f), ZDColorLerp(face, 0xFFFFFFFF, 0.10f),
          ZDColorLerp(t->Colors[ztcPanel], 0xFF000000, 0.25f), ZDColorLerp(face, 0xFFFFFFFF, 0.14f));
    } else {
      canvas->FillRectGradient(LocalRect(), 0xFF2F2F2F, 0xFF3F3F3F, 0xFF1F1F1F, 0xFF4F4F4F);
    }
    canvas->FrameRect(LocalRect(), 0x50000000, 1);
    canvas->Line(1, 0.5f, W - 1, 0.5f, 0x18FFFFFF, 1);
  }
  const Single top = TravelTop(), bottom = TravelBottom();
  const Single span = bottom - top;
  if (ShowTicks && span > 20) {
    for (LongInt i = 0; i <= 10; ++i) {
      // Rounding and adding half a pixel centres the one-pixel line on a pixel row, which keeps it
      // sharp.
      const Single y = Single(ZDRound(bottom - span * Single(i) / 10)) + 0.5f;
      canvas->Line(W * 0.25f, y, W * 0.75f, y, 0x66000000, 1);
    }
    // Minor ticks per major interval, reduced through 10, 5, 2 and 1 until they are at least 2.5
    // pixels apart. A span of 221.92 gives 2.2 pixels at 10, so it settles on 5 with 4.4 pixels.
    // The table is indexed by the current d and holds the next one.
    LongInt d = 10;
    static constexpr LongInt kNext[] = {0, 1, 1, 0, 0, 2, 0, 0, 0, 0, 5};
    while (d > 1 && span / Single(10 * d) < 2.5f) d = kNext[d];
    for (LongInt i = 0; i <= 10 * d; ++i) {
      const Single y = Single(ZDRound(bottom - span * Single(i) / Single(10 * d))) + 0.5f;
      canvas->Line(W * 0.35f, y, W * 0.45f, y, 0xE6000000, 1);
      canvas->Line(W * 0.55f, y, W * 0.65f, y, 0xE6000000, 1);
    }
  }
  if (UnityMarkShown()) {
    const Single y = ValueToY(UnityValue);
    // The band shows the reach of SnapToUnity: UnitySnap is a share of the range, hence also of
    // the span, so 0.02 of 221.92 is about 4.4 pixels each way. Below 3 pixels the band is widened
    // to remain visible.
    const Single half = std::max(3.0f, UnitySnap * span);
    const TZDColor c = ThemeColors && t ? t->Colors[ztcAccent] : 0xFF40C8FF;
    canvas->FillRect(W * 0.12f, y - half, W * 0.88f, y + half, ZDColorAlpha(c, 0.19f));
    canvas->Line(W * 0.12f, Single(ZDRound(y)) + 0.5f, W * 0.88f, Single(ZDRound(y)) + 0.5f,
                 ZDColorAlpha(c, 0.88f), 1.5f);
    if (TZDFont* font = GetFont())
      canvas->DrawText(font, u"0", 2, y - font->LineHeight / 2, ZDColorLerp(c, 0xFFFFFFFF, 0.35f));
  }
  // The slot comes last so that it covers the major ticks and the unity line where they cross the
  // middle.
  const Single g = std::max(3.0f, W * 0.04f);
  canvas->FillRoundRect(ZDRect(W / 2 - g / 2, top, W / 2 + g / 2, bottom), g / 2, 0xF0000000);
  canvas->Line(W / 2 + g / 2, top + 1, W / 2 + g / 2, bottom - 1, 0x20FFFFFF, 1);
}

void TZDFader::PaintMeter(TZDCanvas* canvas) {
  const TZDRect M = MeterRect();
  canvas->FillRect(M.Inflate(1, 1), 0xE6000000);
  const LongInt n = SegmentCount();
  for (LongInt i = 0; i < n; ++i) {
    // Share of this segment that is lit. Level 0.5 with 73 segments gives 36.5: segments 0 to 35
    // are full, 36 is half lit and the rest are 0. Unlit segments keep a tenth of their colour so
    // the scale stays visible.
    const Single lit = std::clamp(FLevel * Single(n) - Single(i), 0.0f, 1.0f);
    const TZDColor c = ZDColorLerp(0xFF000000, MeterColor(Single(i) / Single(n)), 0.1f + 0.9f * lit);
    canvas->FillRect(SegmentRectIn(M, n, i), ZDColorAlpha(c, 0.92f));
  }
  if (PeakHold && FPeak > FLevel && FPeak > 0.001f) {
    // The peak is split between two neighbouring segments so that it glides instead of jumping:
    // 0.9 of 73 is 65.7, which draws segment 65 at 0.3 and 66 at 0.7 opacity. Staying just under n
    // keeps k on the last segment when the peak is 1.
    const Single pos = std::min(FPeak * Single(n), Single(n) - 0.001f);
    const LongInt k = LongInt(std::trunc(pos));
    const Single frac = pos - Single(k);
    canvas->FillRect(SegmentRectIn(M, n, k), ZDColorAlpha(MeterColor(Single(k) / Single(n)), 1 - frac));
    if (k + 1 < n && frac > 0)
      canvas->FillRect(SegmentRectIn(M, n, k + 1), ZDColorAlpha(MeterColor(Single(k + 1) / Single(n)), frac));
  }
}

void TZDFader::PaintCap(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  const TZDRect r = CapRect();
  const Single m = (r.Top + r.Bottom) / 2;
  const bool disabled = !IsEnabledEffective();
  // Only the metal faces take the theme tint; shadows, rim and highlights keep fixed colours.
  auto MT = [&](TZDColor c) { return MetalTint(ThemeColors, t, c); };
  canvas->FillRoundRect(ZDRect(r.Left + 0.5f, r.Top + 2, r.Right + 2.5f, r.Bottom + 4), 4, 0x38000000);
  canvas->FillRoundRect(ZDRect(r.Left + 1, r.Top + 1.5f, r.Right + 1, r.Bottom + 1.5f), 3, 0x50000000);
  canvas->FillRoundRect(r, 3, 0xFF121212);
  // The 1.5 pixel inset leaves the dark base showing as a rim, and the two faces stop 1.5 pixels
  // short of the middle to leave a seam for the indicator line.
  const TZDRect inner = r.Inflate(-1.5f, -1.5f);
  const TZDRect upper = ZDRect(inner.Left, inner.Top, inner.Right, m - 1.5f);
  const TZDRect lower = ZDRect(inner.Left, m + 1.5f, inner.Right, inner.Bottom);
  if (!disabled) {
    canvas->FillRectVGradient(upper, MT(0xFF747474), MT(0xFF3A3A3A));
    canvas->FillRectVGradient(lower, MT(0xFFBDBDBD), MT(0xFF484848));
    canvas->FillRectVGradient(ZDRect(lower.Left, lower.Top, lower.Right, lower.Top + lower.Height() * 0.32f),
                              0xB0FFFFFF, 0x00FFFFFF);
  } else {
    canvas->FillRectVGradient(upper, MT(0xFF4A4A4A), MT(0xFF303030));
    canvas->FillRectVGradient(lower, MT(0xFF5A5A5A), MT(0xFF303030));
  }
  // Grip grooves every 3 pixels, each a light line with a dark one beneath. The loop bounds keep
  // them inside the face, so a very small cap gets none.
  for (Single y = upper.Top + 3; y < upper.Bottom - 1; y += 3) {
    canvas->Line(upper.Left + 1, y, upper.Right - 1, y, 0x26FFFFFF, 1);
    canvas->Line(upper.Left + 1, y + 1, upper.Right - 1, y + 1, 0x30000000, 1);
  }
  for (Single y = lower.Bottom - 3; y > lower.Top + 0.45f * lower.Height(); y -= 3)
    canvas->Line(lower.Left + 1, y, lower.Right - 1, y, 0x30000000, 1);
  canvas->Line(inner.Left, inner.Top + 0.5f, inner.Right, inner.Top + 0.5f, 0x80FFFFFF, 1);
  const Single s = std::max(1.5f, inner.Width() * 0.12f);
  canvas->FillRect(inner.Left, inner.Top, inner.Left + s, inner.Bottom, 0x40000000);
  canvas->FillRect(inner.Right - s, inner.Top, inner.Right, inner.Bottom, 0x40000000);
  // Rivets are left out on narrow caps; the default width leaves 22.6 pixels inside the rim and
  // gets them.
  if (inner.Width() > 18) {
    const Single xl = inner.Left + s / 2 + 0.5f, xr = inner.Right - s / 2 - 0.5f;
    for (const Single y : {inner.Top + 2.5f, inner.Bottom - 2.5f}) {
      canvas->FillCircle(xl, y, 1.2f, 0xFFA8A8A8);
      canvas->FillCircle(xr, y, 1.2f, 0xFFA8A8A8);
    }
  }
  canvas->FillRect(r.Left, m - 2, r.Right, m + 2, 0xFF050505);
  // Strength of the LED, with the strongest state tested first: pressed, hovered, then focused.
  // Disabled overrides them all and leads to the plain line in the else branch.
  const Single light = disabled ? 0.0f : Pressed ? 1.0f : FOverCap ? 0.85f : GetFocused() ? 0.35f : 0.0f;
  if (light > 0) {
    const TZDColor led = LedC();
    const TZDColor bright = ZDColorLerp(0xFFE8E8E8, led, light), dim = ZDColorLerp(0xFF101010, led, light);
    canvas->FillRect(inner.Left + 2, m - 0.75f, inner.Right - 2, m + 0.75f, bright);
    canvas->FillRect(r.Left - 1, m - 1.5f, r.Left + s + 1, m + 1.5f, dim);
    canvas->FillRect(r.Right - s - 1, m - 1.5f, r.Right + 1, m + 1.5f, dim);
    const Single cx = r.CenterX(), w = inner.Width() * 0.2f;
    canvas->FillRect(cx - w, inner.Bottom - 1.5f, cx + w, inner.Bottom, dim);
  } else {
    canvas->FillRect(inner.Left + 2, m - 0.5f, inner.Right - 2, m + 0.5f, 0xFFD8D8D8);
  }
}

void TZDFader::PaintLabel(TZDCanvas* canvas) {
  if (FCaption.empty()) return;
  TZDTheme* t = GetTheme();
  const TZDRect r = LabelRect();
  canvas->FillRoundRect(r.Offset(0, 1), 2, 0x60000000);
  TZDColor plate = CaptionColor;
  // Zero means unset: the plate then takes the theme's text colour mixed with some accent, or a
  // fixed cream. The text fallback is a fixed dark colour, with or without a theme.
  if (plate == 0)
    plate = ThemeColors && t ? ZDColorLerp(t->Colors[ztcText], t->Colors[ztcAccent], 0.18f) : 0xFFE9E4D4;
  canvas->FillRoundRect(r, 2, plate);
  canvas->FillRectVGradient(ZDRect(r.Left + 1, r.Top + 1, r.Right - 1, r.CenterY()), 0x40FFFFFF, 0x00FFFFFF);
  if (TZDFont* font = GetFont())
    canvas->DrawText(font, FCaption, ZDRect(r.Left + 3, r.Top, r.Right - 3, r.Bottom),
                     CaptionTextColor != 0 ? CaptionTextColor : 0xFF1C1C1C, zhaCenter, zvaCenter,
                     {ztfSingleLine, ztfEllipsis});
}

void TZDFader::PaintGlow(TZDCanvas* canvas) {
  // Additive blending applies until this object goes out of scope, so it covers all drawing in the
  // method.
  TZDBlendScope blend(canvas, zbAdditive);
  const Single k = std::clamp(GlowIntensity, 0.0f, 1.0f);
  const Single W = Width;
  const TZDRect M = MeterRect();
  const Single cx = M.CenterX();
  const Single spread = std::max(8.0f, W * 0.34f);
  auto yOf = [&](Single p) { return M.Bottom - p * (M.Bottom - M.Top); };
  if (ShowMeter && FLevel > 0.002f) {
    // Opacity at the inner and outer edge of four side-by-side strips. Each outer value equals the
    // next inner one, so the falloff has no visible steps, and the last ends at zero.
    static constexpr Single kInner[4] = {1.0f, 0.68f, 0.34f, 0.11f};
    static constexpr Single kOuter[4] = {0.68f, 0.34f, 0.11f, 0.0f};
    for (LongInt z = 0; z < 4; ++z) {
      // The column is split at quarter levels because a gradient blends only between its end
      // colours; one gradient over the full height would miss the ramp's intermediate colours.
      // Level 0.6 draws 0 to 0.25, 0.25 to 0.5 and 0.5 to 0.6.
      const Single start = 0.25f * Single(z);
      if (start >= FLevel) break;
      const Single end = z == 3 ? FLevel : std::min(FLevel, start + 0.25f);
      const TZDColor cs = MeterColor(start), ce = MeterColor(end);
      for (LongInt i = 0; i < 4; ++i) {
        const Single a0 = std::clamp(kInner[i] * k, 0.0f, 1.0f), a1 = std::clamp(kOuter[i] * k, 0.0f, 1.0f);
        const Single xi = spread * Single(i) / 4, xo = spread * Single(i + 1) / 4;
        // Right strip: inner edge on the left; left strip: inner edge on the right.
        canvas->FillRectGradient(ZDRect(cx + xi, yOf(end), cx + xo, yOf(start)), ZDColorAlpha(ce, a0),
                                 ZDColorAlpha(ce, a1), ZDColorAlpha(cs, a0), ZDColorAlpha(cs, a1));
        canvas->FillRectGradient(ZDRect(cx - xo, yOf(end), cx - xi, yOf(start)), ZDColorAlpha(ce, a1),
                                 ZDColorAlpha(ce, a0), ZDColorAlpha(cs, a1), ZDColorAlpha(cs, a0));
      }
    }
    {
      // Rounds off the top of the column. The clip keeps only the half above the level, as the
      // lower half would add to the strips and leave a bright spot. The braces end this clip
      // before the one for the bottom begins.
      TZDClipScope clip(canvas,
                        ZDRect(cx - spread - 1, yOf(FLevel) - spread - 1, cx + spread + 1, yOf(FLevel)));
      canvas->FillGlow(cx, yOf(FLevel), spread, spread * 0.9f, ZDColorAlpha(MeterColor(FLevel), k));
    }
    TZDClipScope clip(canvas, ZDRect(cx - spread - 1, M.Bottom, cx + spread + 1, M.Bottom + spread + 1));
    canvas->FillGlow(cx, M.Bottom, spread, spread * 0.6f, ZDColorAlpha(MeterColor(0), k));
  }
  // Drawn after the clips above have ended, since the peak can lie anywhere above the level.
  if (ShowMeter && PeakHold && FPeak > FLevel && FPeak > 0.01f)
    canvas->FillGlow(cx, yOf(FPeak), std::max(5.0f, W * 0.2f), std::max(4.0f, W * 0.14f),
                     ZDColorAlpha(MeterColor(FPeak), std::clamp(0.8f * k, 0.0f, 1.0f)));
  if (Pressed || FOverCap) {
    const Single p = Pressed ? 1.0f : 0.0f;
    const TZDRect r = CapRect();
    // The cap glow has fixed strengths, 0.35 when hovered and 0.55 when pressed; GlowIntensity
    // scales only the meter and peak glow.
    canvas->FillGlow(r.CenterX(), r.CenterY(), r.Width() * (0.8f + 0.2f * p),
                     std::max(5.0f, r.Height() * (0.22f + 0.08f * p)),
                     ZDColorAlpha(LedC(), 0.35f + 0.2f * p));
  }
}

// ---- streaming ----

void TZDFader::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (FMin != 0) w.WriteDoubleProp(u"Min", FMin);
  if (FMax != 1) w.WriteDoubleProp(u"Max", FMax);
  if (FValue != 0.75f) w.WriteDoubleProp(u"Value", FValue);
  if (Default != 0.75f) w.WriteDoubleProp(u"Default", Default);
  if (Step != 0) w.WriteDoubleProp(u"Step", Step);
  if (UnityValue != 0) w.WriteDoubleProp(u"UnityValue", UnityValue);
  if (UnitySnap != 0) w.WriteDoubleProp(u"UnitySnap", UnitySnap);
  if (FLevel != 0) w.WriteDoubleProp(u"Level", FLevel);
  if (!PeakHold) w.WriteBoolProp(u"PeakHold", false);
  if (PeakHalfLife != 1.5f) w.WriteDoubleProp(u"PeakHalfLife", PeakHalfLife);
  if (!ShowMeter) w.WriteBoolProp(u"ShowMeter", false);
  if (!ShowTicks) w.WriteBoolProp(u"ShowTicks", false);
  if (!ShowBackground) w.WriteBoolProp(u"ShowBackground", false);
  if (!Glow) w.WriteBoolProp(u"Glow", false);
  // The f suffix is needed: 0.7 as a double differs from the stored Single, so the comparison
  // would always report a change.
  if (GlowIntensity != 0.7f) w.WriteDoubleProp(u"GlowIntensity", GlowIntensity);
  if (Segments != 0) w.WriteIntProp(u"Segments", Segments);
  if (LedColor != DefaultLedColor) w.WriteIntProp(u"LedColor", Int64(LedColor));
  if (CaptionColor != 0) w.WriteIntProp(u"CaptionColor", Int64(CaptionColor));
  if (CaptionTextColor != 0) w.WriteIntProp(u"CaptionTextColor", Int64(CaptionTextColor));
  if (ThemeColors) w.WriteBoolProp(u"ThemeColors", true);
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
}

// Min, Max, Value, Level and Caption pass through their setters for clamping and repainting; the
// rest are assigned directly. An unknown name returns false before anything is read, so the reader
// has not moved past the value.
bool TZDFader::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Min")
    SetMin(Single(r.ReadDouble()));
  else if (name == u"Max")
    SetMax(Single(r.ReadDouble()));
  else if (name == u"Value")
    SetValue(Single(r.ReadDouble()));
  else if (name == u"Default")
    Default = Single(r.ReadDouble());
  else if (name == u"Step")
    Step = Single(r.ReadDouble());
  else if (name == u"UnityValue")
    UnityValue = Single(r.ReadDouble());
  else if (name == u"UnitySnap")
    UnitySnap = Single(r.ReadDouble());
  else if (name == u"Level")
    SetLevel(Single(r.ReadDouble()));
  else if (name == u"PeakHold")
    PeakHold = r.ReadBoolean();
  else if (name == u"PeakHalfLife")
    PeakHalfLife = Single(r.ReadDouble());
  else if (name == u"ShowMeter")
    ShowMeter = r.ReadBoolean();
  else if (name == u"ShowTicks")
    ShowTicks = r.ReadBoolean();
  else if (name == u"ShowBackground")
    ShowBackground = r.ReadBoolean();
  else if (name == u"Glow")
    Glow = r.ReadBoolean();
  else if (name == u"GlowIntensity")
    GlowIntensity = Single(r.ReadDouble());
  else if (name == u"Segments")
    Segments = LongInt(r.ReadInteger());
  else if (name == u"LedColor")
    LedColor = TZDColor(r.ReadInteger());
  else if (name == u"CaptionColor")
    CaptionColor = TZDColor(r.ReadInteger());
  else if (name == u"CaptionTextColor")
    CaptionTextColor = TZDColor(r.ReadInteger());
  else if (name == u"ThemeColors")
    ThemeColors = r.ReadBoolean();
  else if (name == u"Caption")
    SetCaption(r.ReadString());
  else
    return false;
  return true;
}

void TZDFader::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  // Stores only a pointer, which stays valid because a string literal lives as long as the
  // program. The name must match the one tested in EventSlot.
  names.push_back(u"OnChange");
}

bool TZDFader::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  // The comma expression fills the slot and then returns true; other names go to the base class.
  if (name == u"OnChange") return slot = ZDEventSlot(OnChange), true;
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
