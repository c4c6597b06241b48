// The waveform scrubber's pointer and keyboard: scrubbing by dragging the lane, seeking on the
// rulers, picking, dragging and deleting markers, zooming, and the keys that drop cue points, in and
// out points and light cues at the play-head.
#include <algorithm>
#include <cmath>

#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

namespace {

constexpr Word kKeyDelete = 46;

}  // namespace

// Picks only lights when y is within 12 pixels of the light row, and only the other kinds
// elsewhere, so the two never compete for a press. Reach is 6 pixels; 6.01 lets a distance of
// exactly 6 count. A light gets 4 pixels more: at 9 pixels off it scores 5 and is hit. On equal
// scores the earlier marker stays.
TZDWaveMarker* TZDWaveScrubber::MarkerAt(Single x, Single y) {
  const bool lightRow = std::abs(y - LightRowY()) <= 12;
  TZDWaveMarker* best = nullptr;
  Single bestD = 6.01f;
  for (LongInt i = 0; i < FMarkers->Count(); ++i) {
    TZDWaveMarker* m = FMarkers->GetItem(i);
    const bool light = m->GetKind() == wmkLight;
    if (light != lightRow) continue;
    Single d = std::abs(TimeToX(m->GetTime()) - x);
    if (light) d -= 4;
    if (d < bestD) {
      best = m;
      bestD = d;
    }
  }
  return best;
}

void TZDWaveScrubber::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft) return;
  // With markers locked nothing is picked, so a press on a marker seeks or scrubs instead.
  FDragged = MarkersLocked ? nullptr : MarkerAt(x, y);
  if (FDragged) {
    FDragMode = 2;
  } else if (y < RulerRect().Bottom || y >= BottomRulerRect().Top) {
    FDragMode = 3;
    FScrubbing = true;
    SetPosition(XToTime(x));
    Fire(OnScrub);
    // The handler may have freed the lane, so no member is touched before this check.
    if (!IsLiveObject(this)) return;
  } else {
    FDragMode = 1;
    FScrubbing = true;
    FGrabX = x;
    FGrabPosition = FPosition;
  }
  Invalidate();
}

void TZDWaveScrubber::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  FHoverX = x;
  if (!Pressed) {
    FHovered = MarkersLocked ? nullptr : MarkerAt(x, y);
    Invalidate();
    return;
  }
  switch (FDragMode) {
    case 1:
      // Measured from the grab point, not from the last move, so rounding does not add up.
      // Dragging right goes back in time: at 100 pixels a second, moving from x 300 to 350 gives
      // the grab position minus 0.5 s.
      SetPosition(FGrabPosition + Double(FGrabX - x) / PxPerSec());
      Fire(OnScrub);
      break;
    case 2:
      if (FDragged) {
        Double t = XToTime(x);
        // Without a waveform Duration() is 0 and would pin every marker to the start, so the limit
        // applies only when frames exist.
        if (FFrameCount > 0) t = std::min(t, Duration());
        TZDWaveMarker* m = FDragged;
        m->SetTime(t);
        if (OnMarkerChanged && IsLiveObject(m)) {
          // Called through a copy, so a handler that replaces OnMarkerChanged does not destroy the
          // function it is running in.
          const TZDWaveMarkerEvent handler = OnMarkerChanged;
          handler(this, m);
        }
      }
      break;
    case 3:
      SetPosition(XToTime(x));
      Fire(OnScrub);
      break;
    default:
      break;
  }
  if (IsLiveObject(this)) Invalidate();
}

void TZDWaveScrubber::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button != zmbLeft) return;
  // Read before the reset below. The drag state is cleared first, so an OnScrubEnd handler already
  // sees Scrubbing() as false.
  const bool scrubbed = FDragMode == 1 || FDragMode == 3;
  FDragMode = 0;
  FDragged = nullptr;
  FScrubbing = false;
  if (scrubbed) {
    Fire(OnScrubEnd);
    if (!IsLiveObject(this)) return;
  }
  Invalidate();
}

void TZDWaveScrubber::MouseLeave() {
  inherited::MouseLeave();
  FHoverX = -1;
  FHovered = nullptr;
  Invalidate();
}

bool TZDWaveScrubber::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  if (shift.Contains(zssShift)) {
    // One wheel notch is 120: with 12 s visible it moves the position by 1.2 s, backwards for a
    // positive delta.
    SetPosition(FPosition - FVisibleSeconds * 0.1 * Double(delta) / 120);
    Fire(OnScrub);
  } else {
    // A power keeps notches symmetric: one up turns 12 s into about 11.43 s, one down multiplies
    // by 1.05 again.
    ZoomBy(std::pow(1.05, -Double(delta) / 120));
  }
  return true;
}

void TZDWaveScrubber::KeyDown(Word& key, TZDShiftState shift) {
  const Double step = shift.Contains(zssShift) ? 1.0 : 0.1;
  switch (key) {
    case ZDKeyEnd:
      SetPosition(Duration());
      break;
    case ZDKeyHome:
      SetPosition(0);
      break;
    case ZDKeyLeft:
      SetPosition(FPosition - step);
      break;
    case ZDKeyRight:
      SetPosition(FPosition + step);
      break;
    case kKeyDelete: {
      key = 0;
      // The hovered marker goes first, whatever its kind; otherwise the light nearest the now
      // line, at most half the visible span away.
      TZDWaveMarker* m =
          FHovered ? FHovered : FMarkers->Nearest(FPosition, wmkLight, VisibleSecondsNow() / 2);
      if (m) {
        // Both pointers must let go of the marker before it is freed, or later mouse moves would
        // use a dead object.
        if (m == FHovered) FHovered = nullptr;
        if (m == FDragged) FDragged = nullptr;
        FreeObject(m);
      }
      return;
    }
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  // Only the four navigation keys get here; Delete and unhandled keys have returned above.
  key = 0;
  Fire(OnScrub);
}

void TZDWaveScrubber::KeyPress(WideChar& ch) {
  const WideChar c = ch;
  if (c == u'+' || c == u'=') {
    ZoomBy(Single(2.0 / 3.0));
  } else if (c == u'-' || c == u'_') {
    ZoomBy(1.5);
  } else if (c >= u'0' && c <= u'9') {
    // Digits 1 to 9 give that value, and 0 stands for 10.
    FMarkers->Add(FPosition, wmkLight, 0, c == u'0' ? 10 : LongInt(c - u'0'));
  } else if (c == u'i' || c == u'I' || c == u'o' || c == u'O') {
    const TZDWaveMarkerKind kind = (c == u'i' || c == u'I') ? wmkIn : wmkOut;
    // An existing in or out point of the active group is moved, so repeated presses do not pile up
    // duplicates.
    if (TZDWaveMarker* m = FMarkers->Find(kind, ActiveCueGroup))
      m->SetTime(FPosition);
    else
      FMarkers->Add(FPosition, kind, ActiveCueGroup, 0);
  } else if (c == u'm' || c == u'M') {
    // The group cycles through 0, 1 and 2 by the count of markers of all kinds: with four present
    // the new one gets group 1.
    FMarkers->Add(FPosition, wmkMarker, FMarkers->Count() % 3, 0);
  } else {
    inherited::KeyPress(ch);
    return;
  }
  ch = 0;
}

}  // namespace zp
