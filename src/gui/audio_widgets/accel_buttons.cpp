/*
 * Turns pointer, key and frame events into state, and that state into drawing, for three kinds of
 * button. In the touch button MouseDown resets the press, Animate adds up the held time, and a
 * long press that fires leaves a mark for Click to consume. In the glow button Animate moves a
 * hover level and a pulse clock, which Paint turns into opacities. In the graphic button a down
 * flag and a hover flag choose the art through StateTexture and Art, and Paint makes up for
 * missing art with tints and washes. Form loading goes through ReadOwnProperty, which uses the
 * setters where a change has side effects.
 */
#include "gui/audio_widgets/accel_buttons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/objects/orderly_init.h"
#include "gui/controls/form_io.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

constexpr Word kKeyReturn = 13;
constexpr Word kKeySpace = 32;

// Indexed like FPics and the gbUp to gbDownOver constants, so the order must match. The names also
// prefix the stored picture properties, so renaming one stops existing forms from loading that
// picture.
constexpr const char16_t* kPicNames[] = {u"PictureUp", u"PictureOver", u"PictureDown", u"PictureDownOver"};

}  // namespace

// ---- touch button ----

void TZDTouchButton::Init() {
  inherited::Init();
  Height = 44;
}

void TZDTouchButton::StopPressAnimation() {
  if (!GetHazard() && !GetBusy()) StopAnimation();
}

void TZDTouchButton::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft || !IsEnabledEffective()) return;
  // A new press starts from zero. Clearing FSwallow here keeps a mark left by a long press that
  // ended without a click from eating the click of this press.
  FHeld = 0;
  FFired = FLeft = FSwallow = false;
  StartAnimation();
  if (OnTouchPress) {
    // The handler runs from a local copy, so code inside it can reassign or clear the event
    // without destroying the callable being run. The other events here are called the same way.
    const TZDNotifyEvent handler = OnTouchPress;
    handler(this);
  }
}

void TZDTouchButton::Animate(Double elapsed) {
  inherited::Animate(elapsed);
  // Time counts only while the press is held, has not left the button and has not fired yet, so a
  // long press fires at most once per press. The base animation above still runs for the button's
  // other looks.
  if (FFired || FLeft || !LongPressEnabled || !Pressed) return;
  FHeld += elapsed;
  Invalidate();
  // With LongPressMs at 600 and frames of 16 ms, FHeld is 592 after 37 frames and the press fires
  // on the 38th at 608. A LongPressMs of 0 fires on the first frame counted.
  if (FHeld < LongPressMs) return;
  FFired = true;
  // Kept apart from FFired because MouseUp clears FFired. Click consumes this mark itself, so it
  // works whether the click comes before or after that reset. All state is settled before
  // OnLongPress runs, so the handler sees the finished press.
  FSwallow = LongPressCancelsClick;
  StopPressAnimation();
  Invalidate();
  if (OnLongPress) {
    const TZDNotifyEvent handler = OnLongPress;
    handler(this);
  }
}

void TZDTouchButton::LeavePress() {
  // FLeft stays set until the next left press, so moving back onto the button while still holding
  // does not resume the count. That press can no longer start a long press.
  FLeft = true;
  StopPressAnimation();
  FHeld = 0;
  Invalidate();
}

void TZDTouchButton::MouseLeave() {
  inherited::MouseLeave();
  LeavePress();
}

void TZDTouchButton::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  // The FLeft test makes this run once per press, not on each move outside the button.
  if (Pressed && !FLeft && !ContainsPoint(x, y)) LeavePress();
}

void TZDTouchButton::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button != zmbLeft) return;
  StopPressAnimation();
  FFired = false;
  if (OnTouchRelease) {
    const TZDNotifyEvent handler = OnTouchRelease;
    handler(this);
  }
}

void TZDTouchButton::Click() {
  FFired = false;
  // The click that ends a fired long press is dropped once. Clearing the mark lets the next click
  // through.
  if (FSwallow) {
    FSwallow = false;
    return;
  }
  inherited::Click();
}

bool TZDTouchButton::RingShown() const {
  return Pressed && LongPressEnabled && !FFired && IsEnabledEffective();
}

void TZDTouchButton::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  TZDTheme* t = GetTheme();
  if (!t) return;
  constexpr Single pi = std::numbers::pi_v<Single>;
  if (RingShown()) {
    // The 3 units of inset keep the 2 wide stroke inside the button: at a height of 44 on a wider
    // button the radius is 19.
    const Single r = std::min(Width, Height) / 2 - 3;
    // Share of the ring to draw: 300 ms of 600 gives 0.5, half a turn. It is capped at 1, and a
    // LongPressMs of 0 or less draws a full ring instead of dividing by it.
    const Single f = LongPressMs > 0 ? Single(std::min(1.0, FHeld / LongPressMs)) : 1.0f;
    canvas->Arc(Width / 2, Height / 2, r, pi / 2, pi / 2 + 2 * pi * f,
                ZDColorAlpha(t->Colors[ztcAccent], 0.8f), 2);
  } else if (FFired && Pressed) {
    canvas->FillRoundRect(LocalRect(), t->Radius, ZDColorAlpha(t->Colors[ztcAccent], 0.15f));
  }
}

void TZDTouchButton::WriteOwnProperties(TBinaryObjectWriter& w) {
  inherited::WriteOwnProperties(w);
  // Only values that differ from the defaults are stored, so these tests must agree with the
  // initialisers in the class. Changing a default in one place alone would make forms that omit
  // the property load with another value.
  if (!LongPressEnabled) w.WriteBoolProp(u"LongPressEnabled", false);
  if (LongPressMs != 600) w.WriteDoubleProp(u"LongPressMs", LongPressMs);
  if (!LongPressCancelsClick) w.WriteBoolProp(u"LongPressCancelsClick", false);
}

bool TZDTouchButton::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"LongPressEnabled")
    LongPressEnabled = r.ReadBoolean();
  else if (name == u"LongPressMs")
    LongPressMs = r.ReadDouble();
  else if (name == u"LongPressCancelsClick")
    LongPressCancelsClick = r.ReadBoolean();
  else
    return inherited::ReadOwnProperty(r, name);
  return true;
}

void TZDTouchButton::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.insert(names.end(), {u"OnTouchPress", u"OnTouchRelease", u"OnLongPress"});
}

bool TZDTouchButton::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  // The comma expression fills the slot and then returns true. Names not matched here go on to the
  // base class.
  if (name == u"OnTouchPress") return slot = ZDEventSlot(OnTouchPress), true;
  if (name == u"OnTouchRelease") return slot = ZDEventSlot(OnTouchRelease), true;
  if (name == u"OnLongPress") return slot = ZDEventSlot(OnLongPress), true;
  return inherited::EventSlot(name, slot);
}

// ---- glow button ----

void TZDGlowButton::Init() {
  inherited::Init();
  Width = 220;
  Height = 52;
  FPrimary = true;
  Pulse = true;
  TabStop = true;
  Cursor = zcHand;
  StartAnimation();
}

void TZDGlowButton::SurfaceChanged() {
  inherited::SurfaceChanged();
  StartAnimation();
}

void TZDGlowButton::SetCaption(const UnicodeString& text) {
  if (text == FCaption) return;
  FCaption = text;
  Invalidate();
}

void TZDGlowButton::SetPrimary(bool value) {
  if (value == FPrimary) return;
  FPrimary = value;
  // Animate may have taken the button off the animation list, and a primary button needs frames
  // for its pulse. A secondary one leaves the list again once its hover has settled.
  StartAnimation();
  Invalidate();
}

void TZDGlowButton::MouseEnter() {
  inherited::MouseEnter();
  // A settled button without a pulse gets no frames, so the fade has to be started again here and
  // in MouseLeave.
  StartAnimation();
}

void TZDGlowButton::MouseLeave() {
  inherited::MouseLeave();
  StartAnimation();
}

void TZDGlowButton::Animate(Double elapsed) {
  FPulseMs += elapsed;
  const Double target = GetMouseOver() && Enabled ? 1.0 : 0.0;
  // Exponential approach with a time constant of 70 ms, so the fade does not depend on frame rate:
  // two 35 ms frames cover the same 63% of the distance as one of 70 ms.
  const Double k = std::exp(-elapsed / 70.0);
  // The curve never quite reaches its target, so a gap of 0.002 or less snaps to it. A full fade
  // gets that close after about 435 ms. The test uses the value before this step, so the snap and
  // the stop come one frame later.
  const bool settled = std::abs(target - FHover) <= 0.002;
  if (!settled)
    FHover += (target - FHover) * (1 - k);
  else
    FHover = target;
  if (!(FPrimary && Pulse) && settled) StopAnimation();
  Invalidate();
}

void TZDGlowButton::KeyDown(Word& key, TZDShiftState shift) {
  if (Enabled && (key == kKeyReturn || key == kKeySpace)) {
    // Zeroing the key marks it as handled. A disabled button leaves the key to the base class.
    key = 0;
    PerformClick();
    return;
  }
  inherited::KeyDown(key, shift);
}

LongInt TZDGlowButton::EffectiveFontSize() const {
  if (FontSize > 0) return FontSize;
  // At the default height of 52 a primary button gets 19 (19.24 rounded), while a secondary one
  // works out at 16.64 and is held to 16. At a height of 20 both give 11, the lower limit.
  if (FPrimary) return ZDClampInt(ZDRound(0.37f * Height), 11, 19);
  return ZDClampInt(ZDRound(0.32f * Height), 11, 16);
}

TZDColor TZDGlowButton::EffectiveFill() {
  TZDTheme* t = GetTheme();
  // A colour property of 0 means not set, here and in the methods below, so 0 itself cannot be
  // chosen as a colour. The order is own colour, then theme, then a fallback that works without a
  // theme.
  return FillColor != 0 ? FillColor : t ? t->Colors[ztcAccent] : 0xFF3C82F0;
}

TZDColor TZDGlowButton::EffectiveHighlight() {
  TZDTheme* t = GetTheme();
  return HighlightColor != 0 ? HighlightColor : t ? t->Colors[ztcAccentHover] : EffectiveFill();
}

TZDColor TZDGlowButton::EffectiveDown() {
  // Follows a custom FillColor too: the fill goes 30% of the way to black, so a channel of 200
  // becomes 140.
  return DownColor != 0 ? DownColor : ZDColorLerp(EffectiveFill(), 0xFF000000, 0.3f);
}

TZDColor TZDGlowButton::EffectiveLine() {
  TZDTheme* t = GetTheme();
  return LineColor != 0 ? LineColor : t ? t->Colors[ztcAccent] : EffectiveFill();
}

TZDColor TZDGlowButton::EffectiveText() {
  if (TextColor != 0) return TextColor;
  TZDTheme* t = GetTheme();
  if (FPrimary) return t ? t->Colors[ztcAccentText] : 0xFFFFFFFF;
  return EffectiveLine();
}

void TZDGlowButton::Paint(TZDCanvas* canvas) {
  const TZDRect R = LocalRect();
  const Single rad = Height / 2;
  const Single m = Enabled ? 1.0f : 0.4f;
  const Single p = Pressed ? 1.0f : 0.0f;
  const Single h = Single(FHover);
  const TZDColor fill = EffectiveFill(), highlight = EffectiveHighlight();
  if (FPrimary) {
    // Swings between 0 and 1 about every 4.1 seconds (2 pi times 650 ms). With Pulse off it rests
    // at the midpoint, so the glow keeps its average strength.
    const Single pulse = Pulse ? 0.5f + 0.5f * Single(std::sin(FPulseMs / 650.0)) : 0.5f;
    const TZDBlend old = canvas->Blend;
    canvas->Blend = zbAdditive;
    // The glow opacity runs from 0.16 to 0.26 with the pulse, and hover adds up to 0.14. It is
    // drawn first so that the body covers its centre, and the blend mode must be restored before
    // the body or that would be added as light too.
    canvas->FillGlow(Width / 2, Height / 2, 0.7f * Width, 1.25f * Height,
                     ZDColorAlpha(fill, m * (0.16f + 0.1f * pulse + 0.14f * h)));
    canvas->Blend = old;
    // A press goes only 60% of the way to the down colour: with the derived one, a channel of 200
    // is drawn as 164.
    canvas->FillRoundRect(R, rad, ZDColorAlpha(ZDColorLerp(fill, EffectiveDown(), 0.6f * p), m));
    canvas->FillRoundRect(ZDRect(0.3f * Height, 3, Width - 0.3f * Height, 0.5f * Height), 0.22f * Height,
                          ZDColorAlpha(ZDColorLerp(highlight, 0xFFFFFFFF, 0.25f * h), 0.16f * m));
    canvas->FrameRoundRect(R, rad, ZDColorAlpha(highlight, 0.8f * m), 1.2f);
  } else {
    const TZDColor line = EffectiveLine();
    canvas->FillRoundRect(R, rad, ZDColorAlpha(line, m * (0.04f + 0.12f * h + 0.08f * p)));
    canvas->FrameRoundRect(R, rad, ZDColorAlpha(line, m * (0.55f + 0.35f * h)), 1.5f);
  }
  TZDFont* font = ThemeFont(EffectiveFontSize(), {zfsBold});
  if (font && !FCaption.empty())
    canvas->DrawText(font, FCaption, R, ZDColorAlpha(EffectiveText(), m), zhaCenter, zvaCenter,
                     {ztfSingleLine});
}

void TZDGlowButton::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
  if (!FPrimary) w.WriteBoolProp(u"Primary", false);
  if (!Pulse) w.WriteBoolProp(u"Pulse", false);
  const std::pair<const char16_t*, TZDColor> colors[] = {{u"FillColor", FillColor},
                                                         {u"HighlightColor", HighlightColor},
                                                         {u"DownColor", DownColor},
                                                         {u"TextColor", TextColor},
                                                         {u"LineColor", LineColor}};
  for (const auto& [name, c] : colors)
    if (c != 0) w.WriteIntProp(name, Int64(c));
  if (FontSize != 0) w.WriteIntProp(u"FontSize", FontSize);
}

bool TZDGlowButton::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption")
    SetCaption(r.ReadString());
  else if (name == u"Primary")
    SetPrimary(r.ReadBoolean());
  else if (name == u"Pulse")
    Pulse = r.ReadBoolean();
  else if (name == u"FillColor")
    FillColor = TZDColor(r.ReadInteger());
  else if (name == u"HighlightColor")
    HighlightColor = TZDColor(r.ReadInteger());
  else if (name == u"DownColor")
    DownColor = TZDColor(r.ReadInteger());
  else if (name == u"TextColor")
    TextColor = TZDColor(r.ReadInteger());
  else if (name == u"LineColor")
    LineColor = TZDColor(r.ReadInteger());
  else if (name == u"FontSize")
    FontSize = LongInt(r.ReadInteger());
  else
    return false;
  return true;
}

// ---- graphic button ----

void TZDGraphicButton::Init() {
  inherited::Init();
  // The loop takes references so that the array itself is filled. The button owns these pictures
  // and frees them in its destructor; SetPic, Art and the property methods use them without a null
  // test, so Init must have run before them.
  for (TZDPicture*& pic : FPics) {
    pic = New<TZDPicture>();
    pic->OnChange = [this](TObject*) { Invalidate(); };
  }
  Width = 64;
  Height = 64;
  TabStop = true;
  Cursor = zcHand;
  DoOver = true;
  Tint = 0xFFFFFFFF;
  DownTint = 0xFF8C8C8C;
  Mode = zimStretch;
}

TZDGraphicButton::~TZDGraphicButton() {
  for (TZDPicture*& pic : FPics) FreeAndNil(pic);
}

void TZDGraphicButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  Invalidate();
  // A stored Down value arrives through this setter, so loading a form must not look like a user's
  // change. OnChange runs last, when the new state is already in place.
  if (!IsLoading() && OnChange) {
    const TZDNotifyEvent handler = OnChange;
    handler(this);
  }
}

TZDPicture* TZDGraphicButton::GetPic(LongInt index) const {
  return index >= 0 && index < 4 ? FPics[index] : nullptr;
}

void TZDGraphicButton::SetPic(LongInt index, TZDPicture* picture) {
  if (index >= 0 && index < 4) FPics[index]->Assign(picture);
}

void TZDGraphicButton::MouseEnter() {
  inherited::MouseEnter();
  FOver = true;
  StateChanged();
}

void TZDGraphicButton::MouseLeave() {
  inherited::MouseLeave();
  FOver = false;
  StateChanged();
}

void TZDGraphicButton::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  // A held mouse button leaves FDown alone. That flag changes only in SetDown, reached from Click
  // when StickDown is set, from loading or from a direct call.
  StateChanged();
}

void TZDGraphicButton::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  StateChanged();
}

void TZDGraphicButton::Click() {
  inherited::Click();
  // The toggle follows the base click, so whatever that click calls still reads the old GetDown
  // value.
  if (StickDown) SetDown(!FDown);
}

void TZDGraphicButton::KeyDown(Word& key, TZDShiftState shift) {
  if (key == kKeySpace || key == kKeyReturn) {
    key = 0;
    PerformClick();
    return;
  }
  inherited::KeyDown(key, shift);
}

TZDTexture* TZDGraphicButton::Art(LongInt index) {
  if (index < 0 || index >= 4) return nullptr;
  if (StateTextures[index]) return StateTextures[index];
  // Pictures need a surface with a renderer to become textures. Until then only textures handed in
  // through StateTextures can be found.
  if (!Surface || !Surface->Renderer || FPics[index]->Empty()) return nullptr;
  return FPics[index]->Texture(Surface->Renderer);
}

TZDTexture* TZDGraphicButton::StateTexture() {
  // Falls from the most specific state to the plainest. With only up and over pictures, a button
  // that is down and hovered finds neither down picture and uses the over one; Paint then shows
  // the down state by tint and frame.
  if (FDown && FOver)
    if (TZDTexture* t = Art(gbDownOver)) return t;
  if (FDown)
    if (TZDTexture* t = Art(gbDown)) return t;
  if (FOver)
    if (TZDTexture* t = Art(gbOver)) return t;
  return Art(gbUp);
}

TZDRect TZDGraphicButton::ArtRect(const TZDTexture* texture) const {
  const TZDRect R = LocalRect();
  // The size test also keeps the divisions below from dividing by zero.
  if (Mode == zimStretch || !texture || texture->Width <= 0 || texture->Height <= 0) return R;
  const Single sx = R.Width() / Single(texture->Width), sy = R.Height() / Single(texture->Height);
  // For a 128 by 64 texture on a 64 by 64 button the scales are 0.5 and 1. Fit takes 0.5 and draws
  // 64 by 32 centred; fill takes 1 and draws 128 by 64, reaching 32 past each side. The remaining
  // mode keeps the texture's own size.
  const Single s = Mode == zimFit ? std::min(sx, sy) : Mode == zimFill ? std::max(sx, sy) : 1.0f;
  const Single w = Single(texture->Width) * s, h = Single(texture->Height) * s;
  return ZDRectXYWH(R.CenterX() - w / 2, R.CenterY() - h / 2, w, h);
}

void TZDGraphicButton::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  TZDTheme* t = GetTheme();
  const TZDRect R = LocalRect();
  const Single radius = t ? t->Radius : 4.0f;
  const bool enabled = IsEnabledEffective();
  TZDTexture* tex = StateTexture();
  FLastTint = 0;
  if (tex && tex->IsValid()) {
    // StateTexture may have returned another state's picture, so these flags tell which states
    // lack their own art and need a tint, wash or frame to be visible.
    const bool downArt = Art(gbDown) != nullptr;
    const bool overArt = Art(gbOver) != nullptr;
    const bool downOverArt = Art(gbDownOver) != nullptr;
    const TZDColor tint = !enabled ? 0x80808080 : (FDown && !downArt) ? DownTint : Tint;
    FLastTint = tint;
    canvas->DrawTexture(tex, ArtRect(tex), tint);
    if (FOver && DoOver && !FDown && !overArt) canvas->FillRect(R, 0x59FFFFFF);
    if (FDown && !downArt && enabled && t)
      canvas->FrameRoundRect(ZDRect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1), t->Radius,
                             t->Colors[ztcAccent], 2);
    if (FDown && FOver && !downOverArt && enabled) canvas->FillRect(R, 0x1AFFFFFF);
  } else if (t) {
    const TZDColor face = !enabled            ? t->Colors[ztcFaceDisabled]
                          : FDown             ? t->Colors[ztcFaceDown]
                          : (FOver && DoOver) ? t->Colors[ztcFaceHover]
                                              : t->Colors[ztcFace];
    canvas->FillRoundRect(R, radius, face);
    canvas->FrameRoundRect(R, radius, t->Colors[ztcBorder], t->BorderWidth);
  }
  if (t && GetFocused()) ZDPaintFocusRing(canvas, R, t, radius);
}

void TZDGraphicButton::WriteOwnProperties(TBinaryObjectWriter& w) {
  for (LongInt i = 0; i < 4; ++i) FPics[i]->WriteProperties(w, UnicodeString(kPicNames[i]) + u".");
  if (Mode != zimStretch) {
    w.WritePropName(u"Mode");
    w.WriteIdent(ZDImageModeNames[Mode]);
  }
  if (StickDown) w.WriteBoolProp(u"StickDown", true);
  if (FDown) w.WriteBoolProp(u"Down", true);
  if (FOver) w.WriteBoolProp(u"Over", true);
  if (!DoOver) w.WriteBoolProp(u"DoOver", false);
  if (Tint != 0xFFFFFFFF) w.WriteIntProp(u"Tint", Int64(Tint));
  if (DownTint != 0xFF8C8C8C) w.WriteIntProp(u"DownTint", Int64(DownTint));
}

bool TZDGraphicButton::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  for (LongInt i = 0; i < 4; ++i) {
    const UnicodeString prefix = UnicodeString(kPicNames[i]) + u".";
    // The prefix includes the dot, without which names starting with PictureDownOver would match
    // PictureDown first. The picture gets the rest of the name and decides whether it is known.
    if (name.substr(0, prefix.size()) == prefix) return FPics[i]->ReadProperty(r, name.substr(prefix.size()));
  }
  if (name == u"Mode") {
    // The identifier is read before it is compared, so an unknown mode name is still consumed from
    // the stream and leaves Mode as it was.
    const UnicodeString ident = r.ReadIdent();
    for (LongInt i = 0; i < 4; ++i)
      if (ident == ZDImageModeNames[i]) Mode = TZDImageMode(i);
  } else if (name == u"StickDown") {
    StickDown = r.ReadBoolean();
  } else if (name == u"Down") {
    SetDown(r.ReadBoolean());
  } else if (name == u"Over") {
    FOver = r.ReadBoolean();
  } else if (name == u"DoOver") {
    DoOver = r.ReadBoolean();
  } else if (name == u"Tint") {
    Tint = TZDColor(r.ReadInteger());
  } else if (name == u"DownTint") {
    DownTint = TZDColor(r.ReadInteger());
  } else {
    return false;
  }
  return true;
}

void TZDGraphicButton::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDGraphicButton::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnChange") return slot = ZDEventSlot(OnChange), true;
  return inherited::EventSlot(name, slot);
}

// ---- registration ----

void ZDRegisterAccelControlClasses() {
  RegisterClasses({&TZDTouchButton::StaticClass(), &TZDGraphicButton::StaticClass(),
                   &TZDFrameListView::StaticClass(), &TZDListRow::StaticClass()});
}

namespace {

void AccelControlsStart() {
  ZDRegisterAccelControlClasses();
}

void AccelControlsStop() {}

}  // namespace

void RegisterUnit_ZDAccelControls() {
  // Init() here is the free function that gives access to the start-up registry, not a button's
  // Init method. The classes are registered when that registry runs AccelControlsStart, not by
  // this call itself.
  Init().RegisterProcs(u"ZDAccelControls", &AccelControlsStart, &AccelControlsStop, u"");
}

}  // namespace zp
