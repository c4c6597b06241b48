#include "gui/controls/panel_label.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

const char16_t* const ZDHAlignNames[3] = {u"zhaLeft", u"zhaCenter", u"zhaRight"};
const char16_t* const ZDVAlignNames[3] = {u"zvaTop", u"zvaCenter", u"zvaBottom"};

namespace {

const char16_t* const kFontStyleNames[3] = {u"zfsBold", u"zfsItalic", u"zfsUnderline"};

template <size_t N>
LongInt NameIndex(const char16_t* const (&names)[N], UnicodeStringView name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return LongInt(i);
  throw EReadError(u"Invalid property value: " + UnicodeString(name));
}

}  // namespace

void ZDWriteFontStyles(TBinaryObjectWriter& w, const char16_t* name, TZDFontStyles styles) {
  std::vector<UnicodeString> members;
  for (LongInt i = 0; i < 3; ++i)
    if (styles.Contains(TZDFontStyle(i))) members.push_back(kFontStyleNames[i]);
  w.WritePropName(name);
  w.WriteSet(members);
}

TZDFontStyles ZDReadFontStyles(TBinaryObjectReader& r) {
  TZDFontStyles s;
  for (const UnicodeString& m : r.ReadSet()) s.Include(TZDFontStyle(NameIndex(kFontStyleNames, m)));
  return s;
}

// ---- panel ----

void TZDPanel::Init() {
  inherited::Init();
  BorderVisible = true;
  Radius = -1;
  Width = 200;
  Height = 150;
  PaddingLeft = PaddingTop = PaddingRight = PaddingBottom = 8;
}

void TZDPanel::Paint(TZDCanvas* canvas) {
  TZDTheme* theme = GetTheme();
  if (!canvas || !theme) return;
  const TZDColor fill = Color != 0 ? Color : theme->Colors[ztcPanel];
  const TZDColor outline = BorderColor != 0 ? BorderColor : theme->Colors[ztcPanelBorder];
  const Single radius = Radius < 0 ? theme->Radius : Radius;
  const TZDRect r = LocalRect();
  canvas->FillRoundRect(r, radius, fill);
  if (BorderVisible) canvas->FrameRoundRect(r, radius, outline, theme->BorderWidth);
}

void TZDPanel::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!BorderVisible) {
    w.WritePropName(u"BorderVisible");
    w.WriteBoolean(false);
  }
  if (Radius != -1) {
    w.WritePropName(u"Radius");
    w.WriteDouble(Radius);
  }
  if (BorderColor != 0) {
    w.WritePropName(u"BorderColor");
    w.WriteInteger(Int64(BorderColor));
  }
}

bool TZDPanel::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"BorderVisible")
    BorderVisible = r.ReadBoolean();
  else if (name == u"Radius")
    Radius = Single(r.ReadDouble());
  else if (name == u"BorderColor")
    BorderColor = TZDColor(r.ReadInteger());
  else
    return false;
  Invalidate();
  return true;
}

// ---- label ----

void TZDLabel::Init() {
  inherited::Init();
  FShowAccelChar = true;
  HitTestVisible = false;
  VAlign = zvaCenter;
  Height = 20;
}

void TZDLabel::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

void TZDLabel::SetCaption(const UnicodeString& text) {
  if (text == FCaption) return;
  FCaption = text;
  // A new size asks for a whole frame itself; the caption is drawn inside the label.
  if (FAutoSize) AdjustSize();
  InvalidatePaint();
}

void TZDLabel::SetAutoSize(bool value) {
  FAutoSize = value;
  if (value) AdjustSize();
}

void TZDLabel::SetShowAccelChar(bool value) {
  if (value == FShowAccelChar) return;
  FShowAccelChar = value;
  if (FAutoSize) AdjustSize();
  Invalidate();
}

void TZDLabel::SetFocusControl(TZDControl* control) {
  if (control == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = control;
  if (control) control->FreeNotification(this);
}

void TZDLabel::SetBusy(bool value) {
  if (value == FBusy) return;
  FBusy = value;
  if (value)
    StartAnimation();
  else
    StopAnimation();
  InvalidatePaint();
}

void TZDLabel::Animate(Double elapsed) {
  if (!FBusy) {
    StopAnimation();
    return;
  }
  FBusyMs += elapsed;
  // The vortex is drawn by Paint inside the label: the rest of the window stays as it is.
  InvalidatePaint();
}

void TZDLabel::SurfaceChanged() {
  inherited::SurfaceChanged();
  if (FAutoSize) AdjustSize();
  if (FBusy) StartAnimation();
}

TZDFont* TZDLabel::GetFont() {
  if (!Surface) return nullptr;
  if (FontSize == 0 && FontStyle.IsEmpty()) return inherited::GetFont();
  TZDTheme* theme = GetTheme();
  return ThemeFont(FontSize != 0 ? FontSize : (theme ? theme->FontSize : 14), FontStyle);
}

bool TZDLabel::DialogChar(WideChar ch) {
  if (!FShowAccelChar || !FFocusControl || !ZDIsAccel(ch, FCaption) || !FFocusControl->CanFocus())
    return false;
  FFocusControl->SetFocus();
  return true;
}

TZDTextFlags TZDLabel::TextFlags(bool wrap) const {
  TZDTextFlags f = wrap ? TZDTextFlags{ztfWordWrap} : TZDTextFlags{ztfEllipsis, ztfSingleLine};
  if (FShowAccelChar) f.Bits = Byte(f.Bits | AccelTextFlags().Bits);
  return f;
}

void TZDLabel::AdjustSize() {
  if (!Surface || !Surface->Canvas) return;
  TZDFont* font = GetFont();
  if (!font) return;
  TZDTextFlags flags;
  if (WordWrap) flags.Include(ztfWordWrap);
  if (FShowAccelChar) flags.Include(ztfHidePrefix);
  const TZDPoint size = Surface->Canvas->MeasureText(font, FCaption, Width, flags);
  if (WordWrap)
    SetHeight(size.Y + PaddingTop + PaddingBottom);
  else
    SetBounds(Left, Top, size.X + PaddingLeft + PaddingRight + 1, size.Y + PaddingTop + PaddingBottom);
}

void TZDLabel::PaintBusy(TZDCanvas* canvas, const TZDRect& rect) {
  ZDPaintBusyVortex(canvas, rect, FBusyMs);
}

void TZDLabel::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  if (FCaption.empty() || !canvas) return;
  TZDTheme* theme = GetTheme();
  TZDColor color = TextColor != 0 ? TextColor : (theme ? theme->Colors[ztcText] : 0xFFFFFFFF);
  if (!IsEnabledEffective() && theme) color = theme->Colors[ztcTextDisabled];
  const TZDTextFlags flags = TextFlags(WordWrap);
  TZDFont* font = GetFont();
  const TZDRect client = ClientRect();
  if (!FBusy || !font) {
    canvas->DrawText(font, FCaption, client, color, HAlign, VAlign, flags);
    return;
  }
  const Single l = client.Left, t = client.Top, r = client.Right, b = client.Bottom;
  const Single s = std::min(b - t, 30.0f);
  const Single g = 0.35f * s;
  const Single avail = std::max(0.0f, (r - l) - s - g);
  TZDTextFlags measure = AccelTextFlags();
  if (!FShowAccelChar) measure = {};
  measure.Include(ztfSingleLine);
  const Single w = std::min(canvas->MeasureText(font, FCaption, -1, measure).X, avail);
  Single x = l;
  if (HAlign == zhaCenter)
    x = l + std::max(0.0f, ((r - l) - s - g - w) / 2);
  else if (HAlign == zhaRight)
    x = std::max(l, r - s - g - w);
  FLastIcon = ZDRect(x, (t + b - s) / 2, x + s, (t + b + s) / 2);
  FLastText = ZDRect(x + s + g, t, r, b);
  PaintBusy(canvas, FLastIcon);
  canvas->DrawText(font, FCaption, FLastText, color, zhaLeft, VAlign, flags);
}

void TZDLabel::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
  if (HAlign != zhaLeft) {
    w.WritePropName(u"HAlign");
    w.WriteIdent(ZDHAlignNames[HAlign]);
  }
  if (VAlign != zvaCenter) {
    w.WritePropName(u"VAlign");
    w.WriteIdent(ZDVAlignNames[VAlign]);
  }
  if (WordWrap) {
    w.WritePropName(u"WordWrap");
    w.WriteBoolean(true);
  }
  if (FAutoSize) {
    w.WritePropName(u"AutoSize");
    w.WriteBoolean(true);
  }
  if (TextColor != 0) {
    w.WritePropName(u"TextColor");
    w.WriteInteger(Int64(TextColor));
  }
  if (FontSize != 0) {
    w.WritePropName(u"FontSize");
    w.WriteInteger(FontSize);
  }
  if (!FontStyle.IsEmpty()) ZDWriteFontStyles(w, u"FontStyle", FontStyle);
  if (!FShowAccelChar) {
    w.WritePropName(u"ShowAccelChar");
    w.WriteBoolean(false);
  }
  if (FFocusControl) {
    if (FFocusControl->GetName().empty())
      throw EWriteError(u"The focus control of " + GetName() + u" has no name and cannot be stored");
    w.WritePropName(u"FocusControl");
    w.WriteIdent(FFocusControl->GetName());
  }
}

bool TZDLabel::SetReference(UnicodeStringView name, TComponent* target) {
  if (name != u"FocusControl") return inherited::SetReference(name, target);
  auto* control = dynamic_cast<TZDControl*>(target);
  if (!control)
    throw EReadError(u"Error reading " + GetName() + u".FocusControl: \"" + target->GetName() +
                     u"\" is not a control");
  SetFocusControl(control);
  return true;
}

bool TZDLabel::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption")
    SetCaption(r.ReadString());
  else if (name == u"HAlign")
    HAlign = TZDHAlign(NameIndex(ZDHAlignNames, r.ReadIdent()));
  else if (name == u"VAlign")
    VAlign = TZDVAlign(NameIndex(ZDVAlignNames, r.ReadIdent()));
  else if (name == u"WordWrap")
    WordWrap = r.ReadBoolean();
  else if (name == u"AutoSize")
    SetAutoSize(r.ReadBoolean());
  else if (name == u"TextColor")
    TextColor = TZDColor(r.ReadInteger());
  else if (name == u"FontSize")
    FontSize = LongInt(r.ReadInteger());
  else if (name == u"FontStyle")
    FontStyle = ZDReadFontStyles(r);
  else if (name == u"ShowAccelChar")
    SetShowAccelChar(r.ReadBoolean());
  else
    return false;
  return true;
}

}  // namespace zp
