// The accelerated buttons: TZDTouchButton (a button for touch screens that reports press, release and
// long press and fills a ring while a long press builds up), TZDGlowButton (a pill-shaped primary or
// secondary call-to-action button with a fading hover and a slow pulse) and TZDGraphicButton (a
// button drawn from up to four pictures, optionally sticky, falling back to a theme face).
#pragma once

#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/buttons.h"
#include "gui/controls/image_mode.h"
#include "gui/controls/models.h"

namespace zp {

class TZDTouchButton : public TZDButton {
  ZP_CLASS(TZDTouchButton, TZDButton)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  // The surface keeps the pointer captured by a pressed control, so no MouseLeave arrives while the
  // button is held: a move outside it while pressed counts as leaving.
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void Click() override;
  void Animate(Double elapsed) override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  // Milliseconds the current press has been held (reset when the pointer left the button).
  Double HeldMs() const { return FHeld; }
  bool LongPressFired() const { return FFired; }
  // Whether the paint shows the filling ring now.
  bool RingShown() const;

  Double LongPressMs = 600;
  bool LongPressEnabled = true;
  bool LongPressCancelsClick = true;
  TZDNotifyEvent OnTouchPress, OnTouchRelease, OnLongPress;

 private:
  // Leaves the animation list unless the busy or hazard look still needs frames.
  void StopPressAnimation();
  void LeavePress();
  Double FHeld = 0;
  bool FFired = false;
  bool FLeft = false;
  bool FSwallow = false;
};

class TZDGlowButton : public TZDControl {
  ZP_CLASS(TZDGlowButton, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Animate(Double elapsed) override;
  void Init() override;
  // The button animates from creation: it joins the animation list of the surface it is put on.
  void SurfaceChanged() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  void SetCaption(const UnicodeString& text);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetPrimary(bool value);
  bool GetPrimary() const { return FPrimary; }
  // The caption's font size: FontSize when above 0, else derived from the height.
  LongInt EffectiveFontSize() const;
  TZDColor EffectiveFill();
  TZDColor EffectiveHighlight();
  TZDColor EffectiveDown();
  TZDColor EffectiveLine();
  TZDColor EffectiveText();
  Double HoverAmount() const { return FHover; }
  Double PulseClock() const { return FPulseMs; }

  bool Pulse = true;
  TZDColor FillColor = 0, HighlightColor = 0, DownColor = 0, TextColor = 0, LineColor = 0;
  LongInt FontSize = 0;

 private:
  UnicodeString FCaption;
  bool FPrimary = true;
  Double FHover = 0;
  Double FPulseMs = 0;
};

class TZDGraphicButton : public TZDControl {
  ZP_CLASS(TZDGraphicButton, TZDControl)
 public:
  enum : LongInt { gbUp, gbOver, gbDown, gbDownOver };

  ~TZDGraphicButton() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Click() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual void StateChanged() { Invalidate(); }
  virtual TZDTexture* StateTexture();

  void SetDown(bool value);
  bool GetDown() const { return FDown; }
  bool GetOver() const { return FOver; }
  TZDPicture* GetPic(LongInt index) const;
  // Copies the picture's bytes into the button's own picture of that state.
  void SetPic(LongInt index, TZDPicture* picture);
  // The art of a state: its state texture, else its picture's texture on this surface's renderer.
  TZDTexture* Art(LongInt index);
  // Where a texture of that size is drawn for the current Mode.
  TZDRect ArtRect(const TZDTexture* texture) const;
  // The tint the last paint drew the state texture with (0 when it drew the face fallback).
  TZDColor LastTint() const { return FLastTint; }

  // Textures the owner hands in per state; each replaces that state's picture while set (not owned).
  TZDTexture* StateTextures[4] = {};
  bool StickDown = false;
  bool DoOver = true;
  TZDColor Tint = 0xFFFFFFFF;
  TZDColor DownTint = 0xFF8C8C8C;
  TZDImageMode Mode = zimStretch;
  TZDNotifyEvent OnChange;

 private:
  bool FDown = false;
  bool FOver = false;
  TZDPicture* FPics[4] = {};
  TZDColor FLastTint = 0;
};

// Registers the touch and graphic buttons, the frame list view and the list row for stored forms (the
// glow button is created in code only); RegisterUnit_ZDAccelControls runs it at start-up.
void ZDRegisterAccelControlClasses();
void RegisterUnit_ZDAccelControls();

}  // namespace zp
