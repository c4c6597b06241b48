// The waveform scrubber's view: the time axis, following playback, the eased zoom, the meter release
// and the painting of the lane, the waveform, the rulers, the markers, the play-head and the bloom.
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/wave_scrubber.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/objects/orderly_init.h"
#include "gui/audio_widgets/crossover_eq.h"
#include "gui/audio_widgets/fader.h"
#include "gui/audio_widgets/meter_ramp.h"
#include "gui/controls/form_io.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Pads on the left, so 7 becomes "07" and 42 stays as it is. The sole caller passes a remainder of
// 60, so the result has two digits there.
UnicodeString TwoDigits(LongInt v) {
  UnicodeString s = IntToStr(v);
  return s.size() < 2 ? u"0" + s : s;
}

}  // namespace

// Works on the magnitude and puts the sign in front at the end, so truncation goes towards zero on
// both sides. With tenths, -75.48 splits into 75 whole seconds and 0.48, giving "-1:15.4". Minutes
// don't roll over into hours: 3600 gives "60:00".
UnicodeString FormatClock(Double t, bool tenths) {
  const Double a = std::abs(t);
  const Int64 s = Int64(std::trunc(a));
  UnicodeString text = IntToStr(s / 60) + u":" + TwoDigits(LongInt(s % 60));
  if (tenths) text += u"." + IntToStr(Int64(std::trunc((a - std::trunc(a)) * 10)));
  return t < 0 ? u"-" + text : text;
}

// ---- set-up ----

void TZDWaveScrubber::Init() {
  inherited::Init();
  TabStop = true;
  FMarkers = New<TZDWaveMarkers>();
  FMarkers->FOwner = this;
  FFrameRate = 50;
  // Both zoom values start equal, because Animate treats any difference between them as a zoom
  // still under way.
  FVisibleNow = FVisibleSeconds = 12;
  FNowAnchor = 0.5f;
  FLaneColor = 0xFF2FBF4F;
  FBandColors[0] = 0xFF1E5BFF;
  FBandColors[1] = 0xFFFF9A2E;
  FBandColors[2] = 0xFFE6F2FF;
  PlayedTint = 0xFF6E6E78;
  AutoMeter = true;
  Bloom = 1;
  MeterRelease = 0.25f;
  FShowRuler = FShowRemaining = true;
  // Levels count from 0, so -1 marks that PaintWave has not picked one yet.
  FLevelInUse = -1;
  // A negative value means no hover line; PaintNow draws one only from 0 upwards.
  FHoverX = -1;
  Rate = 1;
  Width = 600;
  Height = 80;
}

TZDWaveScrubber::~TZDWaveScrubber() {
  FreeMeshes();
  if (FMarkers) {
    // The back-pointer is cleared first, so nothing the list does while being freed can reach this
    // object through it.
    FMarkers->FOwner = nullptr;
    FreeAndNil(FMarkers);
  }
}

void TZDWaveScrubber::Fire(const TZDNotifyEvent& event) {
  if (event) {
    // The handler runs from a local copy, so it may reassign or clear the event while it is
    // running. Nothing here touches the object after the call, as the handler may also have freed
    // it.
    const TZDNotifyEvent handler = event;
    handler(this);
  }
}

// ---- geometry and view state ----

TZDRect TZDWaveScrubber::BottomRulerRect() const {
  if (FShowRuler && FShowRemaining) return ZDRect(0, Height - 14, Width, Height);
  // A hidden ruler becomes a zero-height strip on the lower edge. InnerRect can then use its Top
  // unconditionally, and PaintRulerBar skips it because it has no height.
  return ZDRect(0, Height, Width, Height);
}

TZDRect TZDWaveScrubber::InnerRect() const {
  const Single top = RulerRect().Bottom;
  // The max keeps the height from going negative when the control is too low to hold both rulers.
  return ZDRect(0, top, Width, std::max(top, BottomRulerRect().Top));
}

Single TZDWaveScrubber::LightRowY() const {
  const TZDRect i = InnerRect();
  return i.Top + i.Height() * 2 / 3;
}

void TZDWaveScrubber::SetPosition(Double value) {
  // Only the end is limited, and only once frames are loaded. Negative positions pass, which is
  // why FormatClock and the lane shading deal with time before zero.
  if (FFrameCount > 0 && value > Duration()) value = Duration();
  if (value == FPosition) return;
  FPosition = value;
  UpdateAutoMeter();
  InvalidatePaint();
}

// Takes the time from an outside clock. During playback a drift of up to half a second is only
// noted, and Animate works it off smoothly; a larger jump, or any time given while stopped, is
// applied at once. At position 10.0 a call with 10.2 leaves FPending at 0.2. The value replaces
// the old one, since it is measured from the current position.
void TZDWaveScrubber::Follow(Double time) {
  if (FScrubbing) return;
  if (FPlaying && std::abs(time - FPosition) <= 0.5) {
    FPending = time - FPosition;
  } else {
    FPending = 0;
    SetPosition(time);
  }
}

void TZDWaveScrubber::SetPlaying(bool value) {
  if (value == FPlaying) return;
  FPlaying = value;
  // A correction left from the previous state must not carry over. Stopping needs no StopAnimation
  // call: Animate ends by itself once the zoom and the meters have settled.
  FPending = 0;
  if (value && !IsLoading() && !HasState(csDesigning)) StartAnimation();
}

// Keeps at least 0.25 s in view and, with frames loaded, at most four durations or 30 s, whichever
// is larger: a 5 s track may reach 30 s, a 60 s track 240 s. The shown zoom jumps straight to the
// target when loading, designing or without a surface; otherwise Animate eases it there.
void TZDWaveScrubber::SetVisibleSeconds(Double value) {
  Single v = Single(std::max(0.25, value));
  if (FFrameCount > 0) v = std::min(v, std::max(30.0f, 4 * Single(Duration())));
  FVisibleSeconds = v;
  if (IsLoading() || HasState(csDesigning) || !Surface)
    FVisibleNow = v;
  else
    StartAnimation();
  Invalidate();
}

void TZDWaveScrubber::ZoomToFit() {
  if (FFrameCount <= 0) return;
  // The narrower side of the play-head decides, since it must hold the full duration with 2 % to
  // spare. With the anchor at 0.5, a 60 s track asks for 60 / 0.5 * 1.02 = 122.4 s. The floor of
  // 0.05 avoids a division by zero when the anchor sits on an edge; SetVisibleSeconds then applies
  // its own limit.
  const Double side = std::max(0.05, Double(std::min(FNowAnchor, 1 - FNowAnchor)));
  SetVisibleSeconds(Duration() / side * 1.02);
}

void TZDWaveScrubber::SetNowAnchor(Single value) {
  // Clamping comes before the comparison, so asking for 1.5 when the anchor is already 1 causes no
  // repaint.
  value = std::clamp(value, 0.0f, 1.0f);
  if (value == FNowAnchor) return;
  FNowAnchor = value;
  Invalidate();
}

void TZDWaveScrubber::SetShowRuler(bool value) {
  if (value == FShowRuler) return;
  FShowRuler = value;
  Invalidate();
}

void TZDWaveScrubber::SetShowRemaining(bool value) {
  if (value == FShowRemaining) return;
  FShowRemaining = value;
  Invalidate();
}

void TZDWaveScrubber::SetCaption(const UnicodeString& value) {
  if (value == FCaption) return;
  FCaption = value;
  Invalidate();
}

void TZDWaveScrubber::SetLaneColor(TZDColor value) {
  if (value == FLaneColor) return;
  FLaneColor = value;
  Invalidate();
}

void TZDWaveScrubber::SetBandColor(LongInt index, TZDColor value) {
  if (index < 0 || index > 2 || FBandColors[index] == value) return;
  FBandColors[index] = value;
  // A band colour change needs new meshes, because DrawMesh is given just one tint for all bands.
  // PlayedTint is that tint, so it takes effect without a rebuild.
  if (FFrameCount > 0) BuildMeshes();
  Invalidate();
}

void TZDWaveScrubber::SetMarkers(TZDWaveMarkers* value) {
  // The view keeps its own list object and fills it through Assign, so FMarkers stays the pointer
  // that the destructor frees.
  FMarkers->Assign(value);
}

void TZDWaveScrubber::MarkersChanged() {
  // FHovered and FDragged are plain pointers into the list. They are dropped as soon as the list
  // no longer contains them, before a repaint or a handler could use them. The event comes last
  // for the same reason as in Fire, and stays silent during loading.
  if (FHovered && FMarkers->IndexOf(FHovered) < 0) FHovered = nullptr;
  if (FDragged && FMarkers->IndexOf(FDragged) < 0) FDragged = nullptr;
  Invalidate();
  if (!IsLoading()) Fire(OnMarkersChanged);
}

// Rises show at once and falls are left to Animate. With a meter at 0.8 and a new input of 0.3,
// the input is stored, the meter stays at 0.8 and the animation starts. When loading or designing,
// or with no release time, the meter drops immediately.
void TZDWaveScrubber::FeedMeter(Single low, Single mid, Single high) {
  const Single in[3] = {low, mid, high};
  bool falling = false;
  for (LongInt i = 0; i < 3; ++i) {
    // NaN is the one value that differs from itself, so this test turns it into 0 before it can
    // stick in the meter.
    const Single v = in[i] == in[i] ? std::clamp(in[i], 0.0f, 1.0f) : 0.0f;
    FMeterInput[i] = v;
    if (v >= FMeter[i] || MeterRelease <= 0 || IsLoading() || HasState(csDesigning))
      FMeter[i] = v;
    else
      falling = true;
  }
  if (falling) StartAnimation();
  InvalidatePaint();
}

void TZDWaveScrubber::UpdateAutoMeter() {
  if (!AutoMeter) return;
  // A single-band waveform feeds band 0 to all three meters; otherwise they read bands 0, 1 and 2.
  const LongInt m = FBandCount == 1 ? 0 : 1, h = FBandCount == 1 ? 0 : 2;
  FeedMeter(BandAt(0, FPosition), BandAt(m, FPosition), BandAt(h, FPosition));
}

void TZDWaveScrubber::SetMeter(Single low, Single mid, Single high) {
  // Automatic metering goes off first, or the next position change would overwrite the caller's
  // levels.
  AutoMeter = false;
  FeedMeter(low, mid, high);
}

// Advances playback, zoom and meter release by the elapsed milliseconds, and keeps running only
// while at least one of them still has something to do.
void TZDWaveScrubber::Animate(Double elapsed) {
  bool alive = false;
  if (FPlaying) {
    Fire(OnFrame);
    // The OnFrame handler may have destroyed this object, so this check must come before any
    // member is read. FPlaying is then tested again, as the handler may also have stopped
    // playback.
    if (!IsLiveObject(this)) return;
    if (FPlaying && !FScrubbing) {
      // The drift decays with a time constant of 500 ms. After 16.667 ms a is about 0.967, so some
      // 3.3 % of FPending is added to the normal advance and the rest is kept. Using the
      // exponential makes the outcome independent of the frame rate.
      const Double a = std::exp(-elapsed / 500.0);
      const Double advance = elapsed / 1000.0 * Rate + FPending * (1 - a);
      FPending *= a;
      // Playback never steps backwards here: a negative drift only slows it. At rate 1, a drift of
      // -0.5 s over 16.667 ms takes 0.0164 s off an advance of 0.0167 s, leaving it just above
      // zero.
      if (advance > 0) SetPosition(FPosition + advance);
    }
    alive = FPlaying;
  }
  if (FVisibleNow != FVisibleSeconds) {
    // Closes 4 % of the remaining gap per 16.667 ms: going from 12 s to 6 s, the first such frame
    // reaches 11.76 s. The gap shrinks without ever reaching zero, so the test below snaps to the
    // target within 0.1 % and lets the animation end.
    FVisibleNow += (FVisibleSeconds - FVisibleNow) * (1 - std::pow(0.96, elapsed / 16.667));
    if (std::abs(FVisibleNow - FVisibleSeconds) < FVisibleSeconds * 0.001)
      FVisibleNow = FVisibleSeconds;
    else
      alive = true;
  }
  // MeterRelease is a half-life in seconds. At 0.25, a meter at 0.8 over an input of 0.2 stands at
  // 0.5 after 250 ms. Zero or less gives a factor of 0, so the fall finishes in one step, without
  // dividing by zero.
  const Double factor = MeterRelease <= 0 ? 0.0 : std::pow(0.5, elapsed / (Double(MeterRelease) * 1000.0));
  for (LongInt i = 0; i < 3; ++i) {
    if (FMeter[i] <= FMeterInput[i]) continue;
    FMeter[i] = Single(FMeterInput[i] + (FMeter[i] - FMeterInput[i]) * factor);
    if (FMeter[i] - FMeterInput[i] < 0.002f)
      FMeter[i] = FMeterInput[i];
    else
      alive = true;
  }
  if (!alive) StopAnimation();
  InvalidatePaint();
}

Single TZDWaveScrubber::RulerMajorStep() const {
  // The steps must stay in ascending order, as the loop takes the first one at least 72 px wide,
  // leaving room for a label. At 50 px per second 1 s is too narrow with 50 px, so 2 s with 100 px
  // is chosen.
  static constexpr Single kSteps[] = {0.1f, 0.25f, 0.5f, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200};
  const Single pps = PxPerSec();
  for (const Single s : kSteps)
    if (s * pps >= 72) return s;
  return 1200;
}

// ---- painting ----

void TZDWaveScrubber::Paint(TZDCanvas* canvas) {
  // The order is the stacking: each call paints over the ones before it. The play-head follows the
  // rulers because its clock pills sit on top of them.
  PaintLane(canvas);
  PaintCueRegions(canvas);
  PaintWave(canvas);
  PaintMarkers(canvas);
  PaintRuler(canvas);
  PaintNow(canvas);
  PaintInfo(canvas);
}

void TZDWaveScrubber::PaintLane(TZDCanvas* canvas) {
  const TZDRect L = LaneRect();
  // A Color of 0 stands for unset and falls back to the theme's background.
  canvas->FillRect(L, Color != 0 ? Color : StyleColor(ztcBackground, 0xFF0A0B0F));
  const TZDColor lc = ZDColorAlpha(FLaneColor, GetMouseOver() || GetFocused() ? 0.42f : 0.26f);
  const TZDColor clear = ZDColorSetAlpha(lc, 0);
  const Single h40 = L.Height() * 0.4f;
  canvas->FillRectVGradient(ZDRect(L.Left, L.Top, L.Right, L.Top + h40), lc, clear);
  canvas->FillRectVGradient(ZDRect(L.Left, L.Bottom - h40, L.Right, L.Bottom), clear, lc);
  const Single mid = L.CenterY();
  canvas->Line(L.Left, mid, L.Right, mid, 0x22FFFFFF, 1);
  canvas->Line(L.Left, mid - 0.26f * Height, L.Right, mid - 0.26f * Height, 0x1CFF8C1A, 1);
  canvas->Line(L.Left, mid + 0.26f * Height, L.Right, mid + 0.26f * Height, 0x1CFF8C1A, 1);
  if (FFrameCount > 0) {
    // Darkens the lane before the start and after the end of the audio. The min and max keep the
    // shade inside the lane when the whole view lies outside the track.
    const Single x0 = TimeToX(0), x1 = TimeToX(Duration());
    if (x0 > L.Left) canvas->FillRect(L.Left, L.Top, std::min(x0, L.Right), L.Bottom, 0xB0000000);
    if (x1 < L.Right) canvas->FillRect(std::max(x1, L.Left), L.Top, L.Right, L.Bottom, 0xB0000000);
  }
}

void TZDWaveScrubber::PaintWave(TZDCanvas* canvas) {
  if (FMeshes.empty()) return;
  const TZDRect L = LaneRect();
  const Single pps = PxPerSec();
  LongInt level = 0;
  // Each level doubles the frames per column, and the coarsest one whose columns are no wider than
  // a pixel wins. At 10 px per second and 50 frames per second, a frame is 0.2 px; levels 1 and 2
  // give 0.4 and 0.8 px, level 3 would give 1.6, so level 2 is used with columns of 0.08 s.
  while (level + 1 < LongInt(FMeshes.size()) && pps * Single(1 << (level + 1)) / Single(FFrameRate) <= 1)
    ++level;
  FLevelInUse = level;
  const Double cs = Double(1 << level) / FFrameRate;
  const LongInt cols = FLevelColumns[size_t(level)];
  // One extra column on either side covers those cut by the edge of the view; the limits keep the
  // range inside the mesh.
  const LongInt first = std::max<LongInt>(0, LongInt(std::floor(XToTime(0) / cs)) - 1);
  const LongInt last = std::min<LongInt>(cols, LongInt(std::ceil(XToTime(Width) / cs)) + 1);
  if (first >= last) return;
  const LongInt p = std::clamp<LongInt>(LongInt(std::floor(FPosition / cs)), first, last);
  // Must agree with the layout BuildMeshes produces, since the draw ranges below are counted in
  // these units: 36 per column with three bands.
  const LongInt perCol = 12 * FBandCount;
  TZDMesh* mesh = FMeshes[size_t(level)];
  TZDBlendScope blend(canvas, zbAdditive);
  const Single nx = NowX();
  // The mesh is laid out in seconds, and x = t * pps + ox puts FPosition exactly on the play-head.
  // Scrolling and zooming therefore change only these numbers, not the mesh.
  const Single ox = Single(nx - FPosition * pps), oy = Height / 2;
  const Single sy = 0.86f * Height;
  {
    // The played half is clipped at the play-head. The inner block releases this clip before the
    // one for the other half is set.
    TZDClipScope clip(canvas, ZDRect(L.Left, L.Top, nx, L.Bottom));
    // Both halves include the column under the play-head, here by running past p and below by
    // starting at p - 1. The clips then cut it at the exact pixel, so no gap opens up.
    const LongInt end = std::min(last, p + 2);
    if (end > first)
      canvas->DrawMesh(mesh, first * perCol, (end - first) * perCol, pps, sy, ox, oy, PlayedTint);
  }
  TZDClipScope clip(canvas, ZDRect(nx, L.Top, L.Right, L.Bottom));
  const LongInt start = std::max(first, p - 1);
  if (last > start)
    canvas->DrawMesh(mesh, start * perCol, (last - start) * perCol, pps, sy, ox, oy, 0xFFFFFFFF);
}

// Serves both rulers. The top one counts from the start of the track, the bottom one backwards
// from its end, so the latter needs loaded frames.
void TZDWaveScrubber::PaintRulerBar(TZDCanvas* canvas, const TZDRect& R, bool bottom) {
  if (!(R.Height() > 0) || (bottom && FFrameCount <= 0)) return;
  const TZDColor base = StyleColor(ztcPanel, 0xFF14161C);
  const TZDColor strong = ZDColorAlpha(base, 0.78f), weak = ZDColorAlpha(base, 0.42f);
  // The edge is the side facing the waveform, and dir points from it into the bar, so the ticks
  // grow downwards in the bottom ruler and upwards in the top one.
  const Single edge = bottom ? R.Top : R.Bottom;
  const Single dir = bottom ? 1.0f : -1.0f;
  if (bottom)
    canvas->FillRectVGradient(R, weak, strong);
  else
    canvas->FillRectVGradient(R, strong, weak);
  canvas->Line(R.Left, edge - dir * 0.5f, R.Right, edge - dir * 0.5f, 0x50FFFFFF, 1);
  const Single major = RulerMajorStep();
  const Double minor = Double(major) / 5;
  // Counting from the end puts a major tick exactly on it. For a track of 125.3 s with 10 s steps,
  // the tick at 115.3 s is labelled "-0:10".
  const Double origin = bottom ? Duration() : 0.0;
  const Double tEnd = XToTime(Width);
  TZDFont* font = nullptr;
  if (TZDTheme* t = GetTheme()) font = ThemeFont(t->FontSizeSmall, {});
  const TZDColor textColor = StyleColor(ztcTextDim, 0xFFB4BCCB);
  // The index may be negative; k % 5 is still 0 at every fifth tick, so major ticks stay regular
  // on both sides of the origin.
  Int64 k = Int64(std::floor((XToTime(0) - origin) / minor));
  for (LongInt guard = 0; guard < 10000; ++guard, ++k) {
    // Each tick is computed from its index, not added up, so rounding errors don't build up along
    // the ruler.
    const Double t = origin + Double(k) * minor;
    if (t > tEnd) break;
    const Single x = Single(ZDRound(TimeToX(t))) + 0.5f;
    if (k % 5 != 0) {
      canvas->Line(x, edge, x, edge + dir * 3, 0x80788090, 1);
      continue;
    }
    canvas->Line(x, edge, x, edge + dir * 5, 0xC0A0A8B8, 1);
    if (!font) continue;
    Double v = bottom ? t - Duration() : t;
    // FormatClock truncates, so a value such as 1.9999999 would read "0:01". The nudge away from
    // zero makes it "0:02".
    v += v < 0 ? -0.000001 : 0.000001;
    canvas->DrawText(font, FormatClock(v, major < 1), ZDRect(x + 3, R.Top, x + 200, R.Bottom), textColor,
                     zhaLeft, zvaCenter, {ztfSingleLine});
  }
}

void TZDWaveScrubber::PaintRuler(TZDCanvas* canvas) {
  if (!FShowRuler) return;
  PaintRulerBar(canvas, RulerRect(), false);
  if (FShowRemaining) PaintRulerBar(canvas, BottomRulerRect(), true);
}

void TZDWaveScrubber::PaintCueRegions(TZDCanvas* canvas) {
  const TZDRect L = LaneRect();
  for (LongInt g = 0; g < 3; ++g) {
    TZDWaveMarker* in = FMarkers->Find(wmkIn, g);
    TZDWaveMarker* out = FMarkers->Find(wmkOut, g);
    // A region needs both ends of the same group, with the out point later than the in point.
    if (!in || !out || !(out->GetTime() > in->GetTime())) continue;
    const Single x0 = TimeToX(in->GetTime()), x1 = TimeToX(out->GetTime());
    if (x1 < 0 || x0 > Width) continue;
    const TZDColor c = in->DisplayColor();
    canvas->FillRect(x0, L.Top, x1, L.Bottom, ZDColorAlpha(c, 0.07f));
    // Each group has its own 2 px bar in a 3 px row, at offsets 2, 5 and 8, so overlapping regions
    // stay readable.
    const Single y = InnerRect().Top + 2 + 3 * Single(g);
    canvas->FillRect(x0, y, x1, y + 2, ZDColorAlpha(c, 0.75f));
  }
}

void TZDWaveScrubber::PaintMarkers(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  TZDFont* font = t ? ThemeFont(t->FontSizeSmall, {zfsBold}) : nullptr;
  const TZDRect L = LaneRect(), I = InnerRect();
  const Single base = I.Bottom - 2, ly = LightRowY();
  for (LongInt i = 0; i < FMarkers->Count(); ++i) {
    TZDWaveMarker* m = FMarkers->GetItem(i);
    const Single x = Single(ZDRound(TimeToX(m->GetTime()))) + 0.5f;
    // The margin keeps markers whose triangle, light or ring still reaches into view when their
    // own x is just outside it.
    if (x < -40 || x > Width + 40) continue;
    const TZDColor c = m->DisplayColor();
    const bool hot = m == FHovered || m == FDragged;
    switch (m->GetKind()) {
      case wmkMarker: {
        canvas->Line(x, L.Top, x, L.Bottom, ZDColorAlpha(c, 0.55f), 1);
        // Without a caption the tag shows the position in the whole list, counted from 1 and
        // including the other kinds, so it shifts when items are inserted before it.
        const UnicodeString text = m->GetCaption().empty() ? IntToStr(i + 1) : m->GetCaption();
        const Single tw = font ? font->TextWidth(text) : 0.0f;
        // Starts 11 px down, just below the last cue bar, which ends at 10.
        const TZDRect tag = ZDRect(x, I.Top + 11, x + tw + 8, I.Top + 25);
        canvas->FillRoundRect(tag.Offset(1, 1), 3, 0x80000000);
        canvas->FillRoundRect(tag, 3, c);
        if (hot) canvas->FrameRoundRect(tag, 3, 0xFFFFFFFF, 1.5f);
        if (font) canvas->DrawText(font, text, tag, 0xFF101010, zhaCenter, zvaCenter, {ztfSingleLine});
        break;
      }
      case wmkIn:
      case wmkOut: {
        if (hot)
          canvas->Line(x, L.Top, x, L.Bottom, c, 2);
        else
          canvas->Line(x, L.Top, x, L.Bottom, ZDColorAlpha(c, 0.8f), 1.5f);
        // Mirrors the triangle, so in points face right and out points face left, each towards the
        // region between them.
        const Single s = m->GetKind() == wmkIn ? 1.0f : -1.0f;
        canvas->FillTriangle(x, base - 16, x + s * 12, base - 8, x, base, 0xA0000000);
        canvas->FillTriangle(x, base - 17, x + s * 11, base - 9, x, base - 1, c);
        break;
      }
      case wmkLight: {
        constexpr Single twoPi = 2 * std::numbers::pi_v<Single>;
        canvas->FillCircle(x + 1, ly + 1.5f, 8, 0x90000000);
        canvas->FillCircle(x, ly, 8, ZDColorDarken(c, 0.55f));
        canvas->FillCircle(x, ly, 6.5f, c);
        canvas->FillCircle(x - 2, ly - 2.5f, 2.2f, 0xB0FFFFFF);
        if (m->GetFlash()) canvas->Arc(x, ly, 10.5f, 0, twoPi, 0xE0FFFFFF, 1.5f);
        if (hot) canvas->Arc(x, ly, 12.5f, 0, twoPi, 0xFFFFFFFF, 1.5f);
        if (font)
          canvas->DrawText(font, IntToStr(m->GetValue()), ZDRect(x - 8, ly - 8, x + 8, ly + 8), 0xFF101010,
                           zhaCenter, zvaCenter, {ztfSingleLine});
        break;
      }
    }
  }
}

void TZDWaveScrubber::PaintClockPill(TZDCanvas* canvas, const TZDRect& R, const UnicodeString& text) {
  TZDTheme* t = GetTheme();
  TZDFont* font = t ? ThemeFont(t->FontSizeSmall, {zfsBold}) : nullptr;
  if (!font) return;
  const Single w = font->TextWidth(text) + 10, n = NowX();
  const TZDRect pill = ZDRect(n - w / 2, R.Top + 1, n + w / 2, R.Bottom - 1);
  canvas->FillRoundRect(pill, pill.Height() / 2, 0xE6F2F4F8);
  canvas->DrawText(font, text, pill, 0xFF0E1016, zhaCenter, zvaCenter, {ztfSingleLine});
}

void TZDWaveScrubber::PaintNow(TZDCanvas* canvas) {
  const TZDRect L = LaneRect(), I = InnerRect();
  const Single n = NowX(), m = (L.Top + L.Bottom) / 2;
  if (FHoverX >= 0 && FDragMode == 0) {
    const Single hx = Single(ZDRound(FHoverX)) + 0.5f;
    canvas->Line(hx, L.Top, hx, L.Bottom, 0x30FFFFFF, 1);
  }
  const Single v = std::max({FMeter[0], FMeter[1], FMeter[2]});
  // Segments per half, 3 px each, filling 90 % of the shorter distance from the centre to a ruler:
  // 26 px gives 7.8, so 7. At least three are drawn.
  const LongInt k = std::max(3, LongInt(std::trunc(std::min(I.Bottom - m, m - I.Top) * 0.9f / 3)));
  canvas->FillRoundRect(ZDRect(n - 5.5f, m - 3 * Single(k) - 1.5f, n + 5.5f, m + 3 * Single(k) + 1.5f), 2,
                        0x78000000);
  for (LongInt i = 0; i < k; ++i) {
    // The last segment may be partly lit. With k = 8 and v = 0.55 the product is 4.4: segments 0
    // to 3 are full, segment 4 is at 0.4 and the rest are dark.
    const Single lit = std::clamp(Single(k) * v - Single(i), 0.0f, 1.0f);
    const TZDColor rgb = ZDColorLerp(0xFF000000, VURamp(Single(i) / Single(k)), 0.18f + 0.82f * lit);
    const TZDColor c = ZDColorSetAlpha(rgb, Byte(ZDRound(90 + 165 * lit)));
    const Single fi = Single(i);
    canvas->FillRect(n - 4, m - 3 * (fi + 1) + 1, n + 4, m - 3 * (fi + 1) + 3, c);
    canvas->FillRect(n - 4, m + 3 * fi, n + 4, m + 3 * fi + 2, c);
  }
  canvas->Line(n + 0.5f, L.Top, n + 0.5f, L.Bottom, 0xF0FFFFFF, 1);
  canvas->FillTriangle(n - 5, I.Top, n + 6, I.Top, n + 0.5f, I.Top + 6, 0xFFFFFFFF);
  canvas->FillTriangle(n - 5, I.Bottom, n + 6, I.Bottom, n + 0.5f, I.Bottom - 6, 0xFFFFFFFF);
  if (FShowRuler) {
    PaintClockPill(canvas, RulerRect(), FormatClock(FPosition, true));
    if (FShowRemaining && FFrameCount > 0)
      PaintClockPill(canvas, BottomRulerRect(), FormatClock(FPosition - Duration(), true));
  }
}

void TZDWaveScrubber::PaintInfo(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!t) return;
  const TZDRect I = InnerRect();
  if (!FCaption.empty())
    if (TZDFont* font = ThemeFont(t->FontSize, {zfsBold})) {
      canvas->DrawText(font, FCaption, I.Left + 9, I.Top + 5, 0xC0000000);
      canvas->DrawText(font, FCaption, I.Left + 8, I.Top + 4, StyleColor(ztcText, 0xFFF2F4F8));
    }
  TZDFont* small = ThemeFont(t->FontSizeSmall, {zfsBold});
  if (!small) return;
  Single y = I.Top + 4;
  // The blink follows the position, not a timer: on in the first half of each second, and frozen
  // when playback stops.
  const bool blinkOn = FPosition - std::floor(FPosition) < 0.5;
  for (LongInt g = 0; g < 3; ++g) {
    TZDWaveMarker* out = FMarkers->Find(wmkOut, g);
    if (!out) continue;
    const Double d = out->GetTime() - FPosition;
    // Out points already passed or too far away take up no row.
    if (!(d > 0.0001 && d <= 10000)) continue;
    if (d > 60 || blinkOn)
      canvas->DrawText(small, u"-" + FormatClock(d, false),
                       ZDRect(I.Right - 80, y, I.Right - 8, y + small->LineHeight), out->DisplayColor(),
                       zhaRight, zvaTop, {ztfSingleLine});
    // The row advances even while the text is blinked off, so the lines below don't jump.
    y += small->LineHeight;
  }
}

// Adds light around the play-head, one glow per band whose size and strength follow its meter,
// then a white core driven by the loudest band. Additive blending lets the band colours mix where
// they overlap. Levels under 0.02 are skipped, because the minimum sizes would otherwise leave a
// glow at silence.
void TZDWaveScrubber::PaintUnboundedForeground(TZDCanvas* canvas) {
  if (!(Bloom > 0)) return;
  TZDBlendScope blend(canvas, zbAdditive);
  const TZDRect L = LaneRect();
  const Single n = NowX(), m = L.CenterY(), LH = L.Height();
  Single p = 0;
  for (LongInt i = 0; i < 3; ++i) {
    const Single v = FMeter[i];
    if (v < 0.02f) continue;
    p = std::max(p, v);
    canvas->FillGlow(n, m, std::max(8.0f, v * std::min(Width * 0.3f, 320.0f) * Bloom),
                     std::max(6.0f, v * LH * 0.75f * Bloom),
                     ZDColorAlpha(FBandColors[i], std::clamp(0.7f * v, 0.0f, 1.0f)));
  }
  if (p >= 0.02f)
    canvas->FillGlow(n, m, std::max(6.0f, 60 * p * Bloom), std::max(6.0f, LH * 0.42f * p * Bloom),
                     ZDColorSetAlpha(0xFFFFFF, Byte(ZDRound(255 * std::clamp(0.85f * p, 0.0f, 1.0f)))));
  for (LongInt i = 0; i < FMarkers->Count(); ++i) {
    TZDWaveMarker* mk = FMarkers->GetItem(i);
    if (mk->GetKind() != wmkLight) continue;
    const Single x = TimeToX(mk->GetTime());
    if (x < -30 || x > Width + 30) continue;
    // A light within 12 px of the play-head flares up: its glow goes from about 21 to 30 px and
    // its opacity from 0.175 to 0.5.
    const Single k = std::abs(x - n) < 12 ? 1.0f : 0.35f;
    canvas->FillGlow(x, LightRowY(), 16 + 14 * k, 16 + 14 * k,
                     ZDColorAlpha(mk->DisplayColor(), std::clamp(0.5f * k, 0.0f, 1.0f)));
  }
}

// ---- streaming ----

namespace {

// Indexed by the marker kind when writing and cast back to it when reading, so the order must
// match the enumeration. The names themselves are stored in streams.
constexpr const char16_t* kKindNames[] = {u"wmkMarker", u"wmkIn", u"wmkOut", u"wmkLight"};
constexpr const char16_t* kBandNames[] = {u"LowColor", u"MidColor", u"HighColor"};

}  // namespace

// Leaves out values equal to their defaults. The numbers compared here must match those set in
// Init, or a property left out would come back with a different value.
void TZDWaveScrubber::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (FPosition != 0) w.WriteDoubleProp(u"Position", FPosition);
  if (FVisibleSeconds != 12) w.WriteDoubleProp(u"VisibleSeconds", FVisibleSeconds);
  if (FNowAnchor != 0.5f) w.WriteDoubleProp(u"NowAnchor", FNowAnchor);
  // Written even when the list is empty, so that reading replaces the markers already present.
  w.WritePropName(u"Markers");
  w.BeginCollection();
  for (LongInt i = 0; i < FMarkers->Count(); ++i) {
    const TZDWaveMarker* m = FMarkers->GetItem(i);
    w.BeginList();
    if (m->GetTime() != 0) w.WriteDoubleProp(u"Time", m->GetTime());
    if (m->GetKind() != wmkMarker) {
      w.WritePropName(u"Kind");
      w.WriteIdent(kKindNames[m->GetKind()]);
    }
    if (m->GetGroup() != 0) w.WriteIntProp(u"Group", m->GetGroup());
    if (m->GetValue() != 0) w.WriteIntProp(u"Value", m->GetValue());
    if (m->GetFlash()) w.WriteBoolProp(u"Flash", true);
    if (!m->GetCaption().empty()) {
      w.WritePropName(u"Caption");
      w.WriteString(m->GetCaption());
    }
    if (m->GetColor() != 0) w.WriteIntProp(u"Color", Int64(m->GetColor()));
    // Ends one marker; the call after the loop ends the collection.
    w.WriteListEnd();
  }
  w.WriteListEnd();
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
  if (FLaneColor != 0xFF2FBF4F) w.WriteIntProp(u"LaneColor", Int64(FLaneColor));
  static constexpr TZDColor kBandDefaults[3] = {0xFF1E5BFF, 0xFFFF9A2E, 0xFFE6F2FF};
  for (LongInt i = 0; i < 3; ++i)
    if (FBandColors[i] != kBandDefaults[i]) w.WriteIntProp(kBandNames[i], Int64(FBandColors[i]));
  if (PlayedTint != 0xFF6E6E78) w.WriteIntProp(u"PlayedTint", Int64(PlayedTint));
  if (!AutoMeter) w.WriteBoolProp(u"AutoMeter", false);
  if (Bloom != 1) w.WriteDoubleProp(u"Bloom", Bloom);
  if (MeterRelease != 0.25f) w.WriteDoubleProp(u"MeterRelease", MeterRelease);
  if (!FShowRuler) w.WriteBoolProp(u"ShowRuler", false);
  if (!FShowRemaining) w.WriteBoolProp(u"ShowRemaining", false);
  if (ActiveCueGroup != 0) w.WriteIntProp(u"ActiveCueGroup", ActiveCueGroup);
}

// Returns false for a name it doesn't know, without reading anything from the stream. An unknown
// property inside a marker raises an error instead.
bool TZDWaveScrubber::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Position") {
    SetPosition(r.ReadDouble());
  } else if (name == u"VisibleSeconds") {
    SetVisibleSeconds(r.ReadDouble());
  } else if (name == u"NowAnchor") {
    SetNowAnchor(Single(r.ReadDouble()));
  } else if (name == u"Markers") {
    // Groups the changes into one update. Every way out must pass EndUpdate, including a read
    // error, so the catch block calls it before rethrowing.
    FMarkers->BeginUpdate();
    try {
      FMarkers->Clear();
      r.ReadCollectionBegin();
      while (!r.EndOfList()) {
        r.ReadListBegin();
        TZDWaveMarker* m = FMarkers->AddItem();
        while (!r.EndOfList()) {
          const UnicodeString prop = r.ReadPropName();
          if (prop == u"Time") {
            m->SetTime(r.ReadDouble());
          } else if (prop == u"Kind") {
            const UnicodeString k = r.ReadIdent();
            // An identifier missing from the table leaves the marker's kind unchanged.
            for (LongInt i = 0; i < 4; ++i)
              if (k == kKindNames[i]) m->SetKind(TZDWaveMarkerKind(i));
          } else if (prop == u"Group") {
            m->SetGroup(LongInt(r.ReadInteger()));
          } else if (prop == u"Value") {
            m->SetValue(LongInt(r.ReadInteger()));
          } else if (prop == u"Flash") {
            m->SetFlash(r.ReadBoolean());
          } else if (prop == u"Caption") {
            m->SetCaption(r.ReadString());
          } else if (prop == u"Color") {
            m->SetColor(TZDColor(r.ReadInteger()));
          } else {
            throw EReadError(u"Error reading TZDWaveMarker." + prop + u": Unknown property: \"" + prop +
                             u"\"");
          }
        }
        r.ReadListEnd();
      }
      r.ReadListEnd();
    } catch (...) {
      FMarkers->EndUpdate();
      throw;
    }
    FMarkers->EndUpdate();
  } else if (name == u"Caption") {
    SetCaption(r.ReadString());
  } else if (name == u"LaneColor") {
    SetLaneColor(TZDColor(r.ReadInteger()));
  } else if (name == u"LowColor" || name == u"MidColor" || name == u"HighColor") {
    SetBandColor(name == u"LowColor" ? 0 : name == u"MidColor" ? 1 : 2, TZDColor(r.ReadInteger()));
  } else if (name == u"PlayedTint") {
    PlayedTint = TZDColor(r.ReadInteger());
  } else if (name == u"AutoMeter") {
    AutoMeter = r.ReadBoolean();
  } else if (name == u"Bloom") {
    Bloom = Single(r.ReadDouble());
  } else if (name == u"MeterRelease") {
    MeterRelease = Single(r.ReadDouble());
  } else if (name == u"ShowRuler") {
    SetShowRuler(r.ReadBoolean());
  } else if (name == u"ShowRemaining") {
    SetShowRemaining(r.ReadBoolean());
  } else if (name == u"ActiveCueGroup") {
    ActiveCueGroup = LongInt(r.ReadInteger());
  } else {
    return false;
  }
  return true;
}

// Adds this class's events after the inherited ones. Each name listed here needs a matching branch
// in EventSlot.
void TZDWaveScrubber::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.insert(names.end(), {u"OnScrub", u"OnScrubEnd", u"OnMarkerChanged", u"OnMarkersChanged"});
}

bool TZDWaveScrubber::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  // The comma operator fills slot first and then returns true.
  if (name == u"OnScrub") return slot = ZDEventSlot(OnScrub), true;
  if (name == u"OnScrubEnd") return slot = ZDEventSlot(OnScrubEnd), true;
  if (name == u"OnMarkerChanged") return slot = ZDEventSlot(OnMarkerChanged), true;
  if (name == u"OnMarkersChanged") return slot = ZDEventSlot(OnMarkersChanged), true;
  return inherited::EventSlot(name, slot);
}

// ---- registration ----

void ZDRegisterAudioWidgetClasses() {
  RegisterClasses(
      {&TZDFader::StaticClass(), &TZDWaveScrubber::StaticClass(), &TZDCrossoverEQ::StaticClass()});
}

namespace {

void AudioWidgetsStart() {
  ZDRegisterAudioWidgetClasses();
}

void AudioWidgetsStop() {}

}  // namespace

void RegisterUnit_ZDAudioWidgets() {
  // Hands over the two procedures by address; the classes are registered when AudioWidgetsStart is
  // called.
  Init().RegisterProcs(u"ZDAudioWidgets", &AudioWidgetsStart, &AudioWidgetsStop, u"");
}

}  // namespace zp
