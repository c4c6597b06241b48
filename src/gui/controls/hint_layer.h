// The hint layer: shows the Hint text of the control under the pointer as a small tooltip box drawn
// above everything else on the surface, once the pointer has rested on that control for DelayMs. A
// hint too large for the surface is handed to the host, which may show it in a window of its own.
#pragma once

#include "gui/controls/control.h"

namespace zp {

class TZDHintLayer;

// Asks the host to show the hint outside the surface at (x, y) in surface units; true when it did.
using TZDHintPopupEvent =
    std::function<bool(TZDHintLayer* sender, const UnicodeString& text, Single x, Single y)>;

class TZDHintLayer : public TZDControl {
  ZP_CLASS(TZDHintLayer, TZDControl)
 public:
  void Init() override;
  void PaintOverlay(TZDCanvas* canvas) override;
  // On a surface the layer watches the pointer on every frame for as long as it lives.
  void SurfaceChanged() override;
  // A press outside the overlays closed the hint; it shows again on the next frame.
  void OverlayClosed() override;
  void Animate(Double elapsed) override;
  // Watching the pointer alone never asks for a frame.
  bool AnimationRenders() override { return false; }

  // DelayMs is published: stored when it differs from 600.
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  void Hide();
  void ClosePopup();

  bool IsShown() const { return FShown; }
  bool IsPopupOpen() const { return FPopupOpen; }
  const UnicodeString& Text() const { return FText; }
  // The box of the last paint, in surface units (empty before one).
  TZDRect LastBox() const { return FLastBox; }

  Double DelayMs = 600;
  TZDHintPopupEvent OnHintPopup;
  TZDNotifyEvent OnHintPopupClose;

 private:
  // Compared only, never used: the control under the pointer in the previous frame.
  const TZDControl* FLastHover = nullptr;
  Double FElapsed = 0;
  UnicodeString FText;
  Single FX = 0, FY = 0;
  bool FShown = false;
  bool FWantsPopup = false;
  bool FPopupAsked = false;
  bool FPopupOpen = false;
  TZDRect FLastBox;
};

}  // namespace zp
