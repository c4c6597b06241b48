/*
 * Waits until the pointer has rested on one control, then shows that control's Hint text in a box
 * on the surface or through the host. Animate keeps the time and decides when to show;
 * PaintOverlay measures the text and, when it does not fit, sets FWantsPopup, which the next
 * Animate turns into an OnHintPopup call. FShown holds for both forms, and while FPopupOpen is set
 * nothing is painted here.
 */
#include "gui/controls/hint_layer.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

void TZDHintLayer::Init() {
  inherited::Init();
  HitTestVisible = false;
  DelayMs = 600;
  SetBounds(0, 0, 0, 0);
}

void TZDHintLayer::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Init sets the same 600, so a stored form without the property still reads back right; the two
  // values must change together.
  if (DelayMs == 600) return;
  w.WritePropName(u"DelayMs");
  w.WriteDouble(DelayMs);
}

bool TZDHintLayer::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"DelayMs") return false;
  DelayMs = r.ReadDouble();
  return true;
}

void TZDHintLayer::SurfaceChanged() {
  inherited::SurfaceChanged();
  if (Surface) StartAnimation();
}

void TZDHintLayer::Hide() {
  if (FShown && Surface) Surface->HideOverlay(this);
  FShown = false;
  ClosePopup();
}

// Withdraws a request still waiting for the next frame too. FPopupOpen is cleared before the
// handler runs, so a handler that calls Hide or ClosePopup is not notified a second time.
void TZDHintLayer::ClosePopup() {
  FWantsPopup = false;
  if (!FPopupOpen) return;
  FPopupOpen = false;
  if (OnHintPopupClose) {
    const TZDNotifyEvent handler = OnHintPopupClose;
    handler(this);
  }
}

void TZDHintLayer::OverlayClosed() {
  inherited::OverlayClosed();
  // FElapsed stays at or past DelayMs, which is what lets the next Animate show the hint again
  // over the same control.
  FShown = false;
  ClosePopup();
}

void TZDHintLayer::Animate(Double elapsed) {
  if (!Surface) return;
  const TZDControl* h = Surface->HoverControl;
  if (h != FLastHover) {
    FLastHover = h;
    FElapsed = 0;
    Hide();
    return;
  }
  if (FShown) {
    if (FWantsPopup && !FPopupAsked) {
      FPopupAsked = true;
      FPopupOpen = false;
      if (OnHintPopup) {
        const TZDHintPopupEvent handler = OnHintPopup;
        FPopupOpen = handler(this, FText, FX, FY);
        if (!IsLiveObject(this)) return;
      }
      Invalidate();
    }
    return;
  }
  if (!h || h->Hint.empty()) return;
  FElapsed += elapsed;
  if (FElapsed < DelayMs) return;
  FText = h->Hint;
  // Taken once per showing, so the box does not follow the pointer while it moves within the
  // control.
  FX = Surface->LastMouseX + 12;
  FY = Surface->LastMouseY + 20;
  FShown = true;
  FWantsPopup = false;
  FPopupAsked = false;
  Surface->ShowOverlay(this);
}

void TZDHintLayer::PaintOverlay(TZDCanvas* canvas) {
  if (!FShown || FPopupOpen || !Surface) return;
  TZDTheme* theme = GetTheme();
  if (!theme) return;
  TZDFont* font = ThemeFont(theme->FontSizeSmall, {});
  if (!font) return;
  const Single sw = Single(Surface->LogicalWidth), sh = Single(Surface->LogicalHeight);
  TZDPoint size = canvas->MeasureText(font, FText, 320, {ztfWordWrap});
  if (size.X + 16 > sw || size.Y + 12 > sh) {
    // The host is asked once per showing; after it declines, FPopupAsked sends the next paint on
    // to the narrower wrapping below.
    if (!FPopupAsked && OnHintPopup) {
      // The next frame asks the host to show it in its own window.
      FWantsPopup = true;
      return;
    }
    size = canvas->MeasureText(font, FText, std::clamp(sw - 16, 1.0f, 320.0f), {ztfWordWrap});
  }
  TZDRect box = ZDRect(FX, FY, FX + size.X + 16, FY + size.Y + 10);
  if (box.Right > sw) box = box.Offset(sw - box.Right, 0);
  if (box.Left < 0) box = box.Offset(-box.Left, 0);
  if (box.Bottom + 2 > sh) {
    // With the pointer at y = 500 the box starts at 520; a height of 30 gives up = 54, so it moves
    // to 466..496 and ends 4 units above the pointer.
    const Single up = box.Height() + 24;  // above the pointer
    box = box.Top - up >= 0 ? box.Offset(0, -up) : box.Offset(0, sh - 2 - box.Bottom);
  }
  if (box.Top < 0) box = box.Offset(0, -box.Top);
  // PaintOverlay draws from the layer's origin, which is the surface's (0, 0) for a child of the root.
  const TZDPoint o = AbsoluteOrigin();
  const TZDRect local = box.Offset(-o.X, -o.Y);
  FLastBox = box;
  canvas->FillRoundRect(local.Offset(0, 2), 4, theme->Colors[ztcShadow]);
  canvas->FillRoundRect(local, 4, theme->Colors[ztcTooltip]);
  canvas->FrameRoundRect(local, 4, theme->Colors[ztcBorder], 1);
  canvas->DrawText(font, FText, ZDRect(local.Left + 8, local.Top + 5, local.Right - 8, local.Bottom - 5),
                   theme->Colors[ztcTooltipText], zhaLeft, zvaTop, {ztfWordWrap});
}

}  // namespace zp
