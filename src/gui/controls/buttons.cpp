/*
 * Implements a push button with optional toggle, busy and hazard states, and a check box and radio
 * button that share one base class. Space and caption accelerators lead to PerformClick, and the
 * Click overrides flip the state of toggle buttons and check boxes. State setters ignore an
 * unchanged value, store the new one, ask for a repaint and, for down and checked states, raise
 * OnChange unless the control is loading. Painting derives colours from the theme and the current
 * state, and draws nothing without a theme. Properties are stored by name only when they differ
 * from their defaults, so a reader must start from a freshly initialised control.
 */
#include "gui/controls/buttons.h"

#include <algorithm>
#include <numbers>

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

constexpr Word kKeyReturn = 13;
constexpr Word kKeySpace = 32;

}  // namespace

// ---- button ----

void TZDButton::Init() {
  inherited::Init();
  // The button owns this picture and frees it in its destructor. Painting and property storage use
  // FGlyph without a null test, so it has to exist from here on.
  FGlyph = New<TZDPicture>();
  FGlyph->OnChange = [this](TObject* sender) { GlyphChanged(sender); };
  TabStop = true;
  Cursor = zcHand;
  Width = 100;
  Height = 26;
}

TZDButton::~TZDButton() {
  FreeAndNil(FGlyph);
}

void TZDButton::SetCaption(const UnicodeString& text) {
  if (text == FCaption) return;
  FCaption = text;
  // The caption is drawn inside the button.
  InvalidatePaint();
}

// The new state is stored before OnChange runs, so a handler reads the current value. Reading a
// stored form sets the state without raising the event.
void TZDButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  Invalidate();
  if (!IsLoading() && OnChange) OnChange(this);
}

void TZDButton::SetBusy(bool value) {
  if (value == FBusy) return;
  FBusy = value;
  // Ending the busy state during a press leaves the animation running; it is stopped here only
  // when the button is not pressed.
  if (value)
    StartAnimation();
  else if (!Pressed)
    StopAnimation();
  Invalidate();
}

void TZDButton::SetHazard(bool value) {
  if (value == FHazard) return;
  FHazard = value;
  Invalidate();
}

// The inherited click runs before the toggle, so whatever it triggers still sees the old down
// state; OnChange follows with the new one.
void TZDButton::Click() {
  inherited::Click();
  if (Toggle) SetDown(!FDown);
}

void TZDButton::KeyDown(Word& key, TZDShiftState shift) {
  if (key == kKeySpace || key == kKeyReturn) {
    // Zeroing the key marks it as handled, and is done before the click runs any handler.
    key = 0;
    PerformClick();
    return;
  }
  inherited::KeyDown(key, shift);
}

// Claims the character only when it is the caption's accelerator and the button can take focus.
// Unlike the check controls, it clicks without moving the focus.
bool TZDButton::DialogChar(WideChar ch) {
  if (!ZDIsAccel(ch, FCaption) || !CanFocus()) return false;
  PerformClick();
  return true;
}

void TZDButton::SurfaceChanged() {
  inherited::SurfaceChanged();
  // A button may have been made busy before it was placed on this surface, so the animation is
  // started again here.
  if (FBusy) StartAnimation();
}

void TZDButton::Animate(Double elapsed) {
  if (!FBusy) return;
  // Elapsed time keeps adding up across busy periods and is what Paint hands to the vortex; it is
  // not reset, so a new busy period continues where the last one stopped.
  FBusyMs += elapsed;
  // The vortex is drawn by Paint inside the button: the rest of the window stays as it is.
  InvalidatePaint();
}

// The first match wins, so the order of the tests is the priority: disabled, the button's own
// DownColor, Default, pressed, down, hover, its own Color, then the theme face. A value of 0 in
// Color or DownColor means not set. Default therefore hides Color, and plain hover does too unless
// DownColor is set.
TZDColor TZDButton::FaceColor() {
  TZDTheme* t = GetTheme();
  if (!t) return Color;
  const bool hover = GetMouseOver();
  if (!IsEnabledEffective()) return t->Colors[ztcFaceDisabled];
  if (DownColor != 0 && (Pressed || FDown)) return DownColor;
  // Hover hints at the down colour by going 35 percent of the way: a channel of 100 in Color and
  // 200 in DownColor gives 135.
  if (DownColor != 0 && hover && Color != 0) return ZDColorLerp(Color, DownColor, 0.35f);
  if (Default && (Pressed || FDown)) return ZDColorDarken(t->Colors[ztcAccent], 0.15f);
  if (Default && hover) return t->Colors[ztcAccentHover];
  if (Default) return t->Colors[ztcAccent];
  if (Pressed) return t->Colors[ztcFaceDown];
  if (FDown) return ZDColorLerp(t->Colors[ztcFaceDown], t->Colors[ztcAccent], 0.35f);
  if (hover) return t->Colors[ztcFaceHover];
  if (Color != 0) return Color;
  return t->Colors[ztcFace];
}

void TZDButton::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single W = Width, H = Height, R = t->Radius;
  const TZDRect face = ZDRect(0, 0, W, H);
  const bool enabled = IsEnabledEffective();
  canvas->FillRoundRect(face, R, FaceColor());
  // Drawn after the face and before the frame and focus ring, so the hazard pattern covers neither
  // of them.
  if (FHazard) ZDPaintHazard(canvas, face, R, enabled);
  canvas->FrameRoundRect(face, R, FDown && !Default ? t->Colors[ztcAccent] : t->Colors[ztcBorder],
                         t->BorderWidth);
  if (GetFocused()) ZDPaintFocusRing(canvas, face, t, R);
  const TZDColor textColor =
      enabled ? (Default ? t->Colors[ztcAccentText] : t->Colors[ztcText]) : t->Colors[ztcTextDisabled];
  // A font style set on the button selects the theme's font at the theme's size in that style, in
  // place of the control's own font.
  TZDFont* font = !FontStyle.IsEmpty() ? ThemeFont(t->FontSize, FontStyle) : GetFont();
  TZDRect content = ZDRect(4, 0, W - 4, H);
  TZDTexture* glyph = (!FGlyph->Empty() && Surface) ? FGlyph->Texture(Surface->Renderer) : nullptr;
  FLastIcon = TZDRect();
  const bool hasCaption = !FCaption.empty();
  // Returns the icon's rectangle, centred vertically. With a caption the icon goes left and
  // content.Left moves past it: a 20 pixel icon takes 6 to 26 and the text starts at 30. Without
  // one it is centred and content stays unchanged.
  auto place = [&](Single w, Single h) {
    TZDRect r;
    if (hasCaption) {
      r = ZDRect(content.Left + 2, H / 2 - h / 2, content.Left + 2 + w, H / 2 + h / 2);
      content.Left = r.Right + 4;
    } else {
      const Single x = content.Left + (content.Width() - w) / 2;
      r = ZDRect(x, H / 2 - h / 2, x + w, H / 2 + h / 2);
    }
    return r;
  };
  if (FBusy) {
    // The vortex replaces the glyph while busy. A button 26 high gives a side of 20; a glyph 16
    // high lowers it to 16, so the icon does not outgrow the picture it stands in for.
    Single s = std::min(H - 6, 40.0f);
    if (glyph) s = std::min(s, Single(glyph->Height));
    FLastIcon = place(s, s);
    ZDPaintBusyVortex(canvas, FLastIcon, FBusyMs);
  } else if (glyph) {
    const Single tw = Single(glyph->Width), th = Single(glyph->Height);
    // Glyphs are shrunk to fit but never enlarged, because the scale is capped at 1. In a button
    // 26 high a glyph 44 high gets 22 / 44 = 0.5. The lower bound of 1 on both sizes avoids
    // dividing by zero.
    const Single k = std::min({(H - 4) / std::max(th, 1.0f), content.Width() / std::max(tw, 1.0f), 1.0f});
    FLastIcon = place(tw * k, th * k);
    // A disabled button draws its glyph at 40 percent opacity (0x66 of 0xFF).
    canvas->DrawTexture(glyph, FLastIcon, enabled ? TZDColor(0xFFFFFFFF) : TZDColor(0x66FFFFFF));
  }
  if (!hasCaption) return;
  TZDTextFlags flags =
      WordWrap ? TZDTextFlags{ztfWordWrap, ztfEllipsis} : TZDTextFlags{ztfEllipsis, ztfSingleLine};
  flags.Bits = Byte(flags.Bits | AccelTextFlags().Bits);
  // The text is centred in the space left beside the icon, not across the whole button.
  canvas->DrawText(font, FCaption, ZDRect(content.Left, 0, W - 4, H), textColor, zhaCenter, zvaCenter, flags);
}

void TZDButton::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
  if (WordWrap) w.WriteBoolProp(u"WordWrap", true);
  // The prefix turns the picture's own property names into names such as Glyph.Data, which
  // ReadOwnProperty strips again before passing them on.
  FGlyph->WriteProperties(w, u"Glyph.");
  if (Toggle) w.WriteBoolProp(u"Toggle", true);
  if (FDown) w.WriteBoolProp(u"Down", true);
  if (Default) w.WriteBoolProp(u"Default", true);
  if (DownColor != 0) {
    w.WritePropName(u"DownColor");
    w.WriteInteger(Int64(DownColor));
  }
  if (!FontStyle.IsEmpty()) ZDWriteFontStyles(w, u"FontStyle", FontStyle);
}

// Returns false for a name it does not know, without consuming a value from the reader.
bool TZDButton::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption")
    SetCaption(r.ReadString());
  else if (name == u"WordWrap")
    WordWrap = r.ReadBoolean();
  else if (name == u"Glyph.Data")
    FGlyph->ReadProperty(r, u"Data");
  else if (name == u"Toggle")
    Toggle = r.ReadBoolean();
  else if (name == u"Down")
    SetDown(r.ReadBoolean());
  else if (name == u"Default")
    Default = r.ReadBoolean();
  else if (name == u"DownColor")
    DownColor = TZDColor(r.ReadInteger());
  else if (name == u"FontStyle")
    FontStyle = ZDReadFontStyles(r);
  else
    return false;
  return true;
}

// ---- check box and radio button ----

void TZDCheckControl::Init() {
  inherited::Init();
  TabStop = true;
  Cursor = zcHand;
  Width = 140;
  Height = 22;
}

// Only Space clicks here; Return, which a push button also accepts, goes on to the inherited
// handler.
void TZDCheckControl::KeyDown(Word& key, TZDShiftState shift) {
  if (key == kKeySpace) {
    key = 0;
    PerformClick();
    return;
  }
  inherited::KeyDown(key, shift);
}

bool TZDCheckControl::DialogChar(WideChar ch) {
  if (!ZDIsAccel(ch, Caption) || !CanFocus()) return false;
  // Focus moves to the control first, so the click's handlers find it already focused.
  SetFocus();
  PerformClick();
  return true;
}

// Callers store the new state first. The repaint is requested even while loading; only the event
// is held back.
void TZDCheckControl::FireChange() {
  Invalidate();
  if (!IsLoading() && OnChange) OnChange(this);
}

void TZDCheckControl::PaintCaption(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!t || Caption.empty()) return;
  TZDTextFlags flags{ztfEllipsis, ztfSingleLine};
  flags.Bits = Byte(flags.Bits | AccelTextFlags().Bits);
  // The text starts at 24 to clear the check box, which ends at 17, and the radio circle and its
  // focus ring.
  canvas->DrawText(GetFont(), Caption, ZDRect(24, 0, Width, Height),
                   IsEnabledEffective() ? t->Colors[ztcText] : t->Colors[ztcTextDisabled], zhaLeft, zvaCenter,
                   flags);
}

void TZDCheckControl::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!Caption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(Caption);
  }
  if (FChecked) w.WriteBoolProp(u"Checked", true);
}

bool TZDCheckControl::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption")
    Caption = r.ReadString();
  else if (name == u"Checked")
    SetChecked(r.ReadBoolean());
  else
    return false;
  return true;
}

// Setting the same value again raises no event, which also ends any loop of handlers that set each
// other's state.
void TZDCheckControl::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  FireChange();
}

void TZDCheckBox::Click() {
  inherited::Click();
  SetChecked(!FChecked);
}

void TZDCheckBox::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single cy = Height / 2;
  // A square of 16 pixels, centred vertically whatever the control's height.
  const TZDRect box = ZDRect(1, cy - 8, 17, cy + 8);
  TZDColor fill;
  if (!IsEnabledEffective())
    fill = t->Colors[ztcFaceDisabled];
  else if (GetMouseOver())
    fill = FChecked ? t->Colors[ztcAccentHover] : t->Colors[ztcFaceHover];
  else
    fill = FChecked ? t->Colors[ztcAccent] : t->Colors[ztcInput];
  canvas->FillRoundRect(box, 3, fill);
  canvas->FrameRoundRect(box, 3, t->Colors[ztcBorder], 1);
  if (FChecked) {
    // The tick is two strokes that meet at (8, cy + 3.5), so that point has to change in both
    // lines together.
    canvas->Line(5, cy, 8, cy + 3.5f, t->Colors[ztcAccentText], 2);
    canvas->Line(8, cy + 3.5f, 13.5f, cy - 4, t->Colors[ztcAccentText], 2);
  }
  if (GetFocused()) ZDPaintFocusRing(canvas, box, t, 3);
  PaintCaption(canvas);
}

// Checking a button unchecks its siblings: direct children of the same parent with the same
// GroupIndex. FChecked is set before they are told, so their handlers already see this one as
// checked, and their OnChange comes before its own. The recursion stops at once, as unchecking
// touches no siblings. Unchecking directly may leave a group with nothing checked.
void TZDRadioButton::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  if (value && Parent) {
    // A copy: a sibling's handler may change the parent's children.
    const std::vector<TZDControl*> siblings = Parent->Children;
    for (TZDControl* c : siblings) {
      auto* rb = dynamic_cast<TZDRadioButton*>(c);
      if (rb && rb != this && rb->GroupIndex == GroupIndex && IsLiveObject(rb)) rb->SetChecked(false);
    }
  }
  FireChange();
}

void TZDRadioButton::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single cx = 9, cy = Height / 2;
  canvas->FillCircle(cx, cy, 8,
                     !IsEnabledEffective() ? t->Colors[ztcFaceDisabled]
                     : GetMouseOver()      ? t->Colors[ztcFaceHover]
                                           : t->Colors[ztcInput]);
  canvas->Arc(cx, cy, 8, 0, Single(2 * std::numbers::pi), t->Colors[ztcBorder], 1);
  if (FChecked) canvas->FillCircle(cx, cy, 4, t->Colors[ztcAccent]);
  // The focus ring is a circle just outside the button, at 90 percent of the theme colour's own
  // opacity: an alpha of 200 becomes 180.
  if (GetFocused())
    canvas->Arc(cx, cy, 9.5f, 0, Single(2 * std::numbers::pi),
                ZDColorSetAlpha(t->Colors[ztcBorderFocus],
                                Byte(ZDRound(Single(ZDColorA(t->Colors[ztcBorderFocus])) * 0.9f))),
                1.5f);
  PaintCaption(canvas);
}

void TZDRadioButton::WriteOwnProperties(TBinaryObjectWriter& w) {
  inherited::WriteOwnProperties(w);
  // Group 0 is the default and is left out, so a stored form without the entry belongs to group 0.
  if (GroupIndex != 0) {
    w.WritePropName(u"GroupIndex");
    w.WriteInteger(GroupIndex);
  }
}

bool TZDRadioButton::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"GroupIndex") {
    GroupIndex = LongInt(r.ReadInteger());
    return true;
  }
  return inherited::ReadOwnProperty(r, name);
}

void TZDButton::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

// Gives access to the handler by the name EventNames lists, so the two must use the same spelling;
// other names go to the base class.
bool TZDButton::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnChange);
  return true;
}

void TZDCheckControl::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

// Check boxes and radio buttons both get their OnChange slot from here.
bool TZDCheckControl::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnChange);
  return true;
}

}  // namespace zp
