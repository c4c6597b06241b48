// The crossover equaliser's painting (grid, band plateaus, crossover handles, response and salt
// curves, salt slider) and its two spectra: the live one the deck screen feeds from its analyser and
// the bin spectrum with peak decay.
#include <algorithm>
#include <cmath>

#include "gui/audio_widgets/crossover_eq.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// The order is significant: Role uses these values as direct indices into kFixed.
enum : LongInt {
  rolePanel,
  roleBorder,
  rolePlotTop,
  rolePlotBottom,
  roleAxisText,
  rolePlotFrame,
  roleSpectrum,
  roleSaltCurve,
  roleSaltPositive,
  roleSaltNegative,
  roleKnobLight
};

// One entry per role, in enum order. A role added to the enum needs its colour inserted at the
// same position.
constexpr TZDColor kFixed[] = {0xFF0E1117, 0xFF262B36, 0xFF121722, 0xFF0A0D13, 0xFF7D8699, 0xFF2A303C,
                               0xFF6FE4FF, 0xB0F3E3B5, 0xFFF3E3B5, 0xFF9FB3D9, 0xFF3CFF46};

}  // namespace

TZDColor TZDCrossoverEQ::Role(LongInt role) {
  const TZDTheme* t = ThemeColors ? GetTheme() : nullptr;
  // Without theme colours, or before a theme is available, the fixed palette applies. The index is
  // not checked, so callers must pass one of the role constants.
  if (!ThemeColors || !t) return kFixed[role];
  const TZDColor* c = t->Colors;
  switch (role) {
    case rolePanel:
      return c[ztcPanel];
    case roleBorder:
    case rolePlotFrame:
      return c[ztcBorder];
    case rolePlotTop:
      return ZDColorLerp(c[ztcInput], c[ztcFace], 0.35f);
    case rolePlotBottom:
      return ZDColorLerp(c[ztcInput], 0xFF000000, 0.35f);
    case roleAxisText:
    case roleSaltNegative:
      return c[ztcTextDim];
    case roleSpectrum:
      return ZDColorLerp(c[ztcAccent], 0xFFFFFFFF, 0.25f);
    case roleSaltCurve:
      return ZDColorAlpha(c[ztcAccentHover], 0.69f);
    case roleSaltPositive:
      return c[ztcAccentHover];
    default:
      return c[ztcAccent];
  }
}

// ---- spectra ----

void TZDCrossoverEQ::SetSpectrum(std::span<const Single> bins, Double lowHz, Double highHz) {
  // The comparisons are written negated so that NaN limits are rejected too. A positive lowHz is
  // required because PaintLiveSpectrum divides by it.
  if (bins.empty() || !(lowHz > 0) || !(lowHz < highHz)) {
    ClearSpectrum();
    return;
  }
  // Bins already on show keep their heights and new ones start at 0, so a fresh spectrum glides in
  // from the current picture. Both vectors must stay the same length, since Animate indexes them
  // together.
  FShown.resize(bins.size(), 0.0f);
  FTarget.resize(bins.size());
  FLowHz = lowHz;
  FHighHz = highHz;
  // Restarts the hold time after which Animate lets the spectrum sink.
  FAge = 0;
  for (size_t i = 0; i < bins.size(); ++i) {
    // Maps -72..0 dB onto 0..1: an amplitude of 1 gives 1, 0.5 (about -6 dB) gives 0.92 and 0.001
    // (-60 dB) gives 0.17. Non-finite and non-positive input counts as silence.
    const Single v = bins[i];
    FTarget[i] =
        std::isfinite(v) && v > 0
            ? std::clamp(Single((20 * std::log10(std::max(Double(v), 0.000001)) + 72) / 72), 0.0f, 1.0f)
            : 0.0f;
  }
  StartAnimation();
  InvalidatePaint();
}

void TZDCrossoverEQ::ClearSpectrum() {
  // Repeated clears return here without stopping the animation or repainting again.
  if (FShown.empty() && FTarget.empty()) return;
  FShown.clear();
  FTarget.clear();
  StopAnimation();
  InvalidatePaint();
}

void TZDCrossoverEQ::SetSpectrum(std::span<const Single> bins, Single binHz) {
  // A new bin width means the same index stands for another frequency, so the held peaks no longer
  // apply.
  if (binHz != FBinHz) FBins.clear();
  FBinHz = binHz;
  const size_t old = FBins.size();
  FBins.resize(bins.size());
  for (size_t i = 0; i < bins.size(); ++i) {
    const Single stored = i < old ? FBins[i] : 0.0f;
    const Single v = std::isfinite(bins[i]) ? bins[i] : 0.0f;
    // Peaks rise at once and fall by 15 percent per call, not per unit of time, so the decay speed
    // follows how often the owner feeds data. After a 1.0 peak, silence gives 0.85, 0.72, 0.61.
    FBins[i] = std::max(stored * 0.85f, v);
  }
  InvalidatePaint();
}

// Moves each shown level towards its target by an exponential step that depends on elapsed time,
// not on the frame count. Rising uses a time constant of 30 and falling 220, so with elapsed = 16
// a bar covers about 41 percent of the gap upwards but 7 percent downwards.
void TZDCrossoverEQ::Animate(Double elapsed) {
  if (!(elapsed > 0)) elapsed = 0;
  FAge += elapsed;
  bool any = false;
  for (size_t i = 0; i < FShown.size(); ++i) {
    // No new spectrum for more than 400 means the feed has stopped, so the bars sink to zero
    // instead of freezing.
    if (FAge > 400) FTarget[i] = 0;
    const Single target = FTarget[i];
    Single& shown = FShown[i];
    const Double tau = target > shown ? 30.0 : 220.0;
    shown += Single((target - shown) * (1 - std::exp(-elapsed / tau)));
    // An exponential approach would linger just above zero; snapping lets the levels reach it
    // exactly, so the animation can stop.
    if (std::abs(target - shown) < 0.001f) shown = target;
    if (shown > 0) any = true;
  }
  // Both conditions are needed: during a quiet passage that is still being fed, the animation
  // keeps running.
  if (!any && FAge > 400) StopAnimation();
  InvalidatePaint();
}

// ---- painting ----

std::vector<Single> TZDCrossoverEQ::GainLines() const {
  std::vector<Single> lines;
  // The small tolerance keeps the top line when the maximum equals a listed gain apart from
  // rounding. A maximum of 1.5 gives 0.5, 1 and 1.5.
  for (const Single g : {0.5f, 1.0f, 1.5f, 2.0f})
    if (g <= FMaxGain + 0.001f) lines.push_back(g);
  return lines;
}

UnicodeString TZDCrossoverEQ::SaltReadout() const {
  // The floor of 0.0001 covers strong cuts, where SaltGain is zero or negative and has no
  // logarithm; they read as -80 dB. Salt 1 comes to about +4.6 dB.
  const Double db = 20 * std::log10(std::max(0.0001, Double(SaltGain(10000, FSalt))));
  return ZDFormatFloat(FSalt, 2) + u"   " + SignedStr(db, 1) + u" dB @ 10k";
}

TZDRect TZDCrossoverEQ::CrossoverBubbleRect(LongInt i, Single textWidth) const {
  const TZDRect P = PlotRect();
  const Single t = Taper(), x = FreqToX(GetCrossover(i));
  const Single m = Single(ZDRound((P.Top + P.Bottom) / 2));
  const Single w = textWidth + 12;
  Single left = x + t + 3;
  // The bubble sits to the right of the handle and flips to the left when it would cross the plot
  // edge. With the plot ending at 510, a handle at 480 with taper 5.64 and a width of 60 would
  // reach 548.6, so it starts at 411.4 instead.
  if (left + w > P.Right) left = x - t - 3 - w;
  return ZDRect(left, m - 8, left + w, m + 8);
}

// The order is the layering: the grid fills the whole background and must come first, the spectra
// lie over the bands, and the response curves stay readable on top.
void TZDCrossoverEQ::Paint(TZDCanvas* canvas) {
  PaintGrid(canvas);
  PaintBands(canvas);
  PaintLiveSpectrum(canvas);
  PaintBinSpectrum(canvas);
  PaintCurves(canvas);
  if (ShowSalt) PaintSaltSlider(canvas);
}

void TZDCrossoverEQ::PaintGrid(TZDCanvas* canvas) {
  const TZDRect all = LocalRect(), P = PlotRect();
  // A Color of 0 counts as unset and falls back to the style, then to the role colour.
  const TZDColor back = Color != 0 ? Color : StyleColor(ztcBackground, Role(rolePanel));
  canvas->FillRoundRect(all, 6, back);
  canvas->FrameRoundRect(all, 6, StyleColor(ztcBorder, Role(roleBorder)), 1);
  // Passing 0 as the fallback reveals whether the style defines an input colour; if not, the plot
  // uses the two role colours.
  const TZDColor input = StyleColor(ztcInput, 0);
  if (input != 0)
    canvas->FillRectVGradient(P, input, ZDColorDarken(input, 0.3f));
  else
    canvas->FillRectVGradient(P, Role(rolePlotTop), Role(rolePlotBottom));
  for (Single e = 10; e <= 100000; e *= 10)
    for (LongInt k = 2; k <= 9; ++k) {
      const Single f = Single(k) * e;
      if (!(f > MinFreq && f < MaxFreq)) continue;
      // Rounding and adding a half centres a one-unit line on a pixel, so it is not smeared over
      // two.
      const Single x = Single(ZDRound(FreqToX(f))) + 0.5f;
      canvas->Line(x, P.Top, x, P.Bottom, 0x0DFFFFFF, 1);
    }
  TZDTheme* t = GetTheme();
  TZDFont* small = t ? ThemeFont(t->FontSizeSmall, {}) : nullptr;
  const TZDColor axis = StyleColor(ztcTextDim, Role(roleAxisText));
  for (const Single f :
       {20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f}) {
    if (f < MinFreq || f > MaxFreq) continue;
    const Single x = Single(ZDRound(FreqToX(f))) + 0.5f;
    canvas->Line(x, P.Top, x, P.Bottom, 0x1FFFFFFF, 1);
    // Near the right edge both label limits are capped, so the text box shifts left but keeps its
    // width of 40. At width 520 the 20 kHz label occupies 478..518 instead of 490.5..530.5.
    if (small)
      canvas->DrawText(
          small, FreqLabel(f),
          ZDRect(std::min(x - 20, Width - 42), P.Bottom + 3, std::min(x + 20, Width - 2), P.Bottom + 17),
          axis, zhaCenter, zvaTop, {ztfSingleLine});
  }
  for (const Single g : GainLines()) {
    const Single y = Single(ZDRound(GainToY(g))) + 0.5f;
    const bool unity = g == 1.0f;
    canvas->Line(P.Left, y, P.Right, y, unity ? 0x50FFFFFF : 0x16FFFFFF, 1);
    if (small)
      canvas->DrawText(small, unity ? UnicodeString(u"0 dB") : SignedStr(20 * std::log10(Double(g)), 0),
                       ZDRect(2, y - 7, P.Left - 5, y + 7), axis, zhaRight, zvaCenter, {ztfSingleLine});
  }
  canvas->FrameRect(P, Role(rolePlotFrame), 1);
}

void TZDCrossoverEQ::PaintBands(TZDCanvas* canvas) {
  const TZDRect P = PlotRect();
  TZDClipScope clip(canvas, P);
  TZDTheme* theme = GetTheme();
  TZDFont* font = theme ? ThemeFont(theme->FontSizeSmall, {zfsBold}) : nullptr;
  const Single t = Taper(), b = P.Bottom;
  for (LongInt i = 0; i < FBandCount; ++i) {
    // The outer bands start and end one taper beyond the plot, so that after the inset below their
    // plateaus reach exactly to its edges; the clip hides the overhang.
    const Single l = i == 0 ? P.Left - t : FreqToX(FCrossovers[size_t(i - 1)]);
    const Single r = i == FBandCount - 1 ? P.Right + t : FreqToX(FCrossovers[size_t(i)]);
    const Single y = GainToY(FGains[size_t(i)]);
    // The dragged band is tested as well as the hovered one, since hover tracking pauses during a
    // drag.
    const bool hot = (FHotPart == zepBand && FHotIndex == i) || (FDragPart == zepBand && FDragIndex == i);
    TZDColor c = BandC(i);
    if (hot) c = ZDColorLerp(c, 0xFFFFFFFF, 0.35f);
    Single pl = l + t, pr = r - t;
    // A band narrower than two tapers would have its plateau ends swapped, so both collapse to the
    // middle and it is drawn as a peak. With l = 100, r = 108 and t = 5.64 both become 104.
    if (pl > pr) pl = pr = (pl + pr) / 2;
    const TZDColor top = ZDColorAlpha(c, 0.62f), bottom = ZDColorAlpha(c, 0.1f);
    // Two triangles form the trapezoid. Its foot extends one taper beyond each crossover, so the
    // slopes of neighbouring bands cross there.
    canvas->FillTriangleGradient(pl, y, top, pr, y, top, r + t, b, bottom);
    canvas->FillTriangleGradient(pl, y, top, r + t, b, bottom, l - t, b, bottom);
    {
      // The scope limits additive blending to the glow above the plateau; the outlines that follow
      // need normal blending.
      TZDBlendScope blend(canvas, zbAdditive);
      canvas->FillRectVGradient(ZDRect(pl, y - 6, pr, y), ZDColorSetAlpha(c, 0), ZDColorAlpha(c, 0.45f));
    }
    const TZDColor line = ZDColorLerp(c, 0xFFFFFFFF, 0.25f);
    canvas->Line(pl, y, pr, y, i == FSelected && GetFocused() ? 0xFFFFFFFF : line, 2);
    canvas->Line(l - t, b, pl, y, ZDColorAlpha(line, 0.5f), 1);
    canvas->Line(pr, y, r + t, b, ZDColorAlpha(line, 0.5f), 1);
    if (hot && font) {
      const UnicodeString text =
          FGains[size_t(i)] <= 0.0001f ? UnicodeString(u"off") : SignedStr(GainDB(i), 1) + u" dB";
      // The bubble floats above the plateau but is held 2 units inside the plot, so at high gains
      // it overlaps the band instead of being clipped.
      const Single w = font->TextWidth(text) + 12, cx = (pl + pr) / 2, top2 = std::max(P.Top + 2, y - 22);
      const TZDRect bubble = ZDRect(cx - w / 2, top2, cx + w / 2, top2 + 16);
      canvas->FillRoundRect(bubble, 8, 0xE0101318);
      canvas->FrameRoundRect(bubble, 8, c, 1);
      canvas->DrawText(font, text, bubble, 0xFFFFFFFF, zhaCenter, zvaCenter, {ztfSingleLine});
    }
  }
  const Single m = Single(ZDRound((P.Top + P.Bottom) / 2));
  // Handles get their own pass after all bands; drawn in the first loop, they would be partly
  // covered by the next band's fill.
  for (LongInt i = 0; i < FBandCount - 1; ++i) {
    const Single x = FreqToX(FCrossovers[size_t(i)]);
    const bool hot =
        (FHotPart == zepCrossover && FHotIndex == i) || (FDragPart == zepCrossover && FDragIndex == i);
    const Single h = hot ? 1.0f : 0.0f;
    canvas->FillRect(x - t, P.Top, x + t, P.Bottom, hot ? 0x30FFFFFF : 0x10FFFFFF);
    const Single lx = Single(ZDRound(x)) + 0.5f;
    // The colour carries no alpha of its own; ZDColorSetAlpha supplies 0.28 at rest and 0.68 when
    // hot.
    canvas->Line(lx, P.Top, lx, P.Bottom, ZDColorSetAlpha(0xFFFFFF, Byte(ZDRound(255 * (0.28f + 0.4f * h)))),
                 1);
    canvas->FillRoundRect(ZDRect(x - t, m - 7, x + t, m + 7), 2,
                          ZDColorSetAlpha(0xE8ECF4, Byte(ZDRound(255 * (0.55f + 0.4f * h)))));
    canvas->Line(x - 0.4f * t, m - 2, x + 0.4f * t, m - 2, 0xA0101010, 1);
    canvas->Line(x - 0.4f * t, m + 1, x + 0.4f * t, m + 1, 0xA0101010, 1);
    if (hot && font) {
      const UnicodeString text = FreqLabel(FCrossovers[size_t(i)]) + u" Hz";
      const TZDRect bubble = CrossoverBubbleRect(i, font->TextWidth(text));
      canvas->FillRoundRect(bubble, 8, 0xE0101318);
      canvas->FrameRoundRect(bubble, 8, 0xFFE8ECF4, 1);
      canvas->DrawText(font, text, bubble, 0xFFFFFFFF, zhaCenter, zvaCenter, {ztfSingleLine});
    }
  }
}

void TZDCrossoverEQ::PaintLiveSpectrum(TZDCanvas* canvas) {
  const size_t n = FShown.size();
  // Segments join neighbouring bins, so fewer than two give nothing to draw.
  if (n < 2) return;
  const TZDRect P = PlotRect();
  TZDClipScope clip(canvas, P);
  const TZDColor c = Role(roleSpectrum);
  const TZDColor curve = ZDColorAlpha(c, 0.22f), floor = ZDColorAlpha(c, 0.03f),
                 line = ZDColorAlpha(c, 0.82f);
  Single px = 0, py = 0;
  for (size_t i = 0; i < n; ++i) {
    // These bins divide lowHz..highHz into equal ratios, and the half places each point at its
    // bin's centre. With 4 bins over 20..20000 Hz the first lies at about 47 Hz.
    const Double f = FLowHz * std::pow(FHighHz / FLowHz, (Double(i) + 0.5) / Double(n));
    const Single x = FreqToX(Single(f)), y = P.Bottom - FShown[i] * P.Height();
    if (i > 0) {
      // The area between two points is filled as two triangles fading towards the bottom, followed
      // by the outline.
      canvas->FillTriangleGradient(px, py, curve, x, y, curve, x, P.Bottom, floor);
      canvas->FillTriangleGradient(px, py, curve, x, P.Bottom, floor, px, P.Bottom, floor);
      canvas->Line(px, py, x, y, line, 1.5f);
    }
    px = x;
    py = y;
  }
  if (TZDTheme* t = GetTheme(); t && Surface)
    if (TZDFont* font = Surface->FontCache->Get(t->FontFamily, 9, {}))
      canvas->DrawText(font, u"FFT  -72..0 dBFS", ZDRect(P.Left + 3, P.Top + 3, P.Right - 3, P.Top + 15),
                       ZDColorLerp(c, 0xFFFFFFFF, 0.3f), zhaLeft, zvaCenter, {ztfSingleLine});
}

void TZDCrossoverEQ::PaintBinSpectrum(TZDCanvas* canvas) {
  if (FBins.size() < 2 || !(FBinHz > 0)) return;
  const TZDRect P = PlotRect();
  TZDClipScope clip(canvas, P);
  bool have = false;
  Single px = 0, py = 0;
  // These bins are evenly spaced in Hz, unlike the live spectrum's. Bin 0 is 0 Hz, which has no
  // place on a logarithmic axis.
  for (size_t i = 1; i < FBins.size(); ++i) {
    const Single f = Single(i) * FBinHz;
    if (f < MinFreq) continue;
    if (f > MaxFreq) break;
    // This spectrum uses an 80 dB scale, not the live one's 72: 0.1 is -20 dB and reaches 75
    // percent of the height, while 0.0001 and below sit on the floor.
    const Double db = 20 * std::log10(std::max(Double(FBins[i]), 0.0001));
    const Single y = P.Bottom - std::clamp(Single((db + 80) / 80), 0.0f, 1.0f) * P.Height();
    const Single x = FreqToX(f);
    if (have) canvas->Line(px, py, x, y, 0xFF30E8D0, 1.5f);
    px = x;
    py = y;
    have = true;
  }
}

// Samples the curve every 3 units and joins the points, so the steps of ResponseAt at the
// crossovers appear as steep slants. The loop runs up to 3 units past the right edge to leave no
// gap there; PaintCurves sets the clip that trims it.
void TZDCrossoverEQ::PaintCurve(TZDCanvas* canvas, bool salt, TZDColor color, Single width) {
  const TZDRect P = PlotRect();
  Single px = P.Left;
  auto gainAt = [&](Single x) {
    const Single f = XToFreq(x);
    return salt ? SaltGain(f, FSalt) : ResponseAt(f);
  };
  Single py = GainToY(gainAt(px));
  for (Single x = P.Left + 3; x <= P.Right + 3; x += 3) {
    const Single y = GainToY(gainAt(x));
    canvas->Line(px, py, x, y, color, width);
    px = x;
    py = y;
  }
}

void TZDCrossoverEQ::PaintCurves(TZDCanvas* canvas) {
  TZDClipScope clip(canvas, PlotRect());
  // At zero salt the shelf would be a flat line at unity, so it is skipped.
  if (ShowSalt && std::abs(FSalt) > 0.0001f) PaintCurve(canvas, true, Role(roleSaltCurve), 1.5f);
  if (!ShowResponse) return;
  {
    // Two wide, faint passes build a glow under the final thin line, which is drawn with normal
    // blending so it stays crisp.
    TZDBlendScope blend(canvas, zbAdditive);
    PaintCurve(canvas, false, 0x30FFFFFF, 6);
    PaintCurve(canvas, false, 0x40FFFFFF, 3);
  }
  PaintCurve(canvas, false, 0xF0FFFFFF, 1.5f);
}

void TZDCrossoverEQ::PaintSaltSlider(TZDCanvas* canvas) {
  TZDTheme* theme = GetTheme();
  TZDFont* font = theme ? ThemeFont(theme->FontSizeSmall, {zfsBold}) : nullptr;
  const TZDRect S = SaltRect();
  const Single m = S.CenterY();
  const bool active = FHotPart == zepSalt || FDragPart == zepSalt;
  if (font)
    canvas->DrawText(font, u"SALT", ZDRect(S.Left + 2, S.Top, S.Left + 44, S.Bottom), Role(roleSaltPositive),
                     zhaLeft, zvaCenter, {ztfSingleLine});
  const TZDRect track = ZDRect(SaltToX(MinSalt), m - 3, SaltToX(MaxSalt), m + 3);
  canvas->FillRoundRect(track.Inflate(1, 1), 4, 0xFF05070A);
  // The fill runs between the zero mark and the knob, whichever side the knob is on; at zero there
  // is none. At the default size zero lies at x = 94.2 and salt 1 at 138.8.
  const Single z = SaltToX(0), k = SaltToX(FSalt);
  if (k > z) {
    const TZDColor pos = Role(roleSaltPositive);
    canvas->FillRectGradient(ZDRect(z, track.Top, k, track.Bottom), ZDColorAlpha(pos, 0.5f), pos,
                             ZDColorAlpha(pos, 0.5f), pos);
  } else if (k < z) {
    const TZDColor neg = Role(roleSaltNegative);
    canvas->FillRectGradient(ZDRect(k, track.Top, z, track.Bottom), neg, ZDColorAlpha(neg, 0.5f), neg,
                             ZDColorAlpha(neg, 0.5f));
  }
  const Single zx = Single(ZDRound(z)) + 0.5f;
  canvas->Line(zx, track.Top - 4, zx, track.Bottom + 4, 0x80FFFFFF, 1);
  const TZDRect knob = ZDRect(k - 7, S.Top + 1, k + 7, S.Bottom - 1);
  // The offset shadow has to be painted before the knob that covers most of it.
  canvas->FillRoundRect(knob.Offset(1, 1.5f), 3, 0x70000000);
  canvas->FillRoundRect(knob, 3, 0xFF141414);
  canvas->FillRectGradient(knob.Inflate(-1.5f, -1.5f), 0xFF9A9A9A, 0xFF5A5A5A, 0xFF7A7A7A, 0xFF3A3A3A);
  if (active)
    canvas->FillRect(k - 0.75f, knob.Top + 2, k + 0.75f, knob.Bottom - 2, Role(roleKnobLight));
  else
    canvas->FillRect(k - 0.5f, knob.Top + 2, k + 0.5f, knob.Bottom - 2, 0xFF101010);
  if (font)
    canvas->DrawText(font, SaltReadout(), ZDRect(S.Right - 146, S.Top, S.Right, S.Bottom),
                     StyleColor(ztcText, 0xFFC9CFDB), zhaRight, zvaCenter, {ztfSingleLine});
}

}  // namespace zp
