/*
 * Edits a bounded number through a text field with step buttons, and shows a scaled picture or
 * texture. In the spin edit, keys, buttons and wheel go through StepBy, which first takes over the
 * typed text and then calls SetValue; SetValue clamps, notifies and rewrites the text. OnChange
 * may free the control, so code that continues after it checks IsLiveObject. In the image,
 * CurrentTexture picks what to show, ImageRect places it according to Mode, and Paint joins the
 * two.
 */
#include "gui/controls/spin_image.h"

#include <algorithm>

#include "foundation/base/sysutils.h"

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

// Indexed by the TZDImageMode value for both writing and reading, so the order must follow the
// enumeration; the search in ReadOwnProperty uses the same length of 4.
const char16_t* const ZDImageModeNames[4] = {u"zimStretch", u"zimFit", u"zimFill", u"zimCenter"};

// ---- spin edit ----

void TZDSpinEdit::Init() {
  inherited::Init();
  Min = 0;
  Max = 100;
  Step = 1;
  FDecimals = 0;
  FButtonWidth = 18;
  Width = 100;
  Height = 26;
  FEdit = NewControl<TZDEdit>(this);
  FEdit->HAlign = zhaRight;
  FEdit->OnEnterKey = [this](TZDControl* sender) { EditEnter(sender); };
  FEdit->OnKeyDown = [this](TZDControl* sender, Word& key, TZDShiftState shift) {
    EditKey(sender, key, shift);
  };
  FEdit->OnFocusChanged = [this](TZDControl* sender) { EditFocus(sender); };
  // Resized places the edit field, so it has to run after the field exists.
  Resized();
  UpdateEditText();
}

void TZDSpinEdit::Loaded() {
  inherited::Loaded();
  // Min is applied last and so wins if the range is reversed: with Min 10 and Max 5, a value of 7
  // becomes 5 and then 10. OnChange is not called for this correction.
  if (FValue > Max) FValue = Max;
  if (FValue < Min) FValue = Min;
  UpdateEditText();
}

void TZDSpinEdit::SetValue(Double value) {
  // A stored form may hold Value before Min and Max: while loading the value is kept as read and
  // Loaded clamps it once the range is known.
  if (!IsLoading()) {
    if (value > Max) value = Max;
    if (value < Min) value = Min;
  }
  if (value != FValue) {
    // The handler already sees the new value through GetValue, while the edit text is rewritten
    // after it returns.
    FValue = value;
    if (OnChange && !IsLoading()) {
      const TZDNotifyEvent handler = OnChange;
      handler(this);
      // The handler may have freed the spin edit (closing its dialog, say).
      if (!IsLiveObject(this)) return;
    }
  }
  // Runs for an unchanged value too: with Max 100 and the value at 100, typing 150 clamps to 100
  // again and the text must go back to it.
  UpdateEditText();
  Invalidate();
}

void TZDSpinEdit::SetDecimals(LongInt value) {
  if (value == FDecimals) return;
  FDecimals = value;
  UpdateEditText();
}

void TZDSpinEdit::UpdateEditText() {
  if (FEdit) FEdit->SetText(ZDFormatFloat(FValue, FDecimals));
}

// Each comma becomes a full stop before parsing, so 3,5 is read as 3.5. Text that is not a number
// is replaced by the current value.
void TZDSpinEdit::ApplyEditText() {
  if (!FEdit) return;
  UnicodeString s = FEdit->GetText();
  std::replace(s.begin(), s.end(), u',', u'.');
  Double v = 0;
  if (TryStrToFloat(s, v))
    SetValue(v);
  else
    UpdateEditText();
}

// Starts from what the user sees: with a value of 5, 20 typed and a step of 1, stepping up gives
// 21. OnChange can therefore fire twice, and the first call may free the control, hence the check
// in between.
void TZDSpinEdit::StepBy(Double delta) {
  ApplyEditText();
  if (!IsLiveObject(this)) return;
  SetValue(FValue + delta);
}

void TZDSpinEdit::EditFocus(TZDControl*) {
  // The event comes for gaining and losing focus; typed text is taken over on losing it.
  if (FEdit && !FEdit->GetFocused()) ApplyEditText();
}

void TZDSpinEdit::EditKey(TZDControl*, Word& key, TZDShiftState) {
  if (key == ZDKeyUp) {
    // Cleared before stepping, so the key counts as handled whatever the OnChange handler does.
    key = 0;
    StepBy(Step);
  } else if (key == ZDKeyDown) {
    key = 0;
    StepBy(-Step);
  }
}

void TZDSpinEdit::Resized() {
  inherited::Resized();
  // The button strip is 18 wide. Mouse handling and painting use the same number, so all of them
  // must change together.
  if (FEdit) FEdit->SetBounds(0, 0, std::max(Width - 18, 10.0f), Height);
}

void TZDSpinEdit::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft || x < Width - 18) return;
  StepBy(y < Height * 0.5f ? Step : -Step);
}

void TZDSpinEdit::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  // 0 means no button, 1 the upper one and 2 the lower one; PaintForeground reads these values.
  // The exact middle belongs to the lower button, as in MouseDown.
  const Byte hot = x >= Width - 18 ? (y < Height * 0.5f ? 1 : 2) : 0;
  if (hot != FHot) {
    FHot = hot;
    Invalidate();
  }
}

void TZDSpinEdit::MouseLeave() {
  inherited::MouseLeave();
  FHot = 0;
}

// Reports the wheel as used even when the value is already at its limit.
bool TZDSpinEdit::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  StepBy(delta <= 0 ? -Step : Step);
  return true;
}

void TZDSpinEdit::PaintForeground(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single W = Width, H = Height, bx = W - 18, hy = H * 0.5f;
  canvas->FillRect(bx, 1, W, hy - 1, FHot == 1 ? t->Colors[ztcFaceHover] : t->Colors[ztcFace]);
  canvas->FillRect(bx, hy + 1, W, H - 1, FHot == 2 ? t->Colors[ztcFaceHover] : t->Colors[ztcFace]);
  canvas->FrameRect(ZDRect(bx, 0, W, H), t->Colors[ztcBorder], 1);
  const Single cx = bx + 9;
  const TZDColor c = t->Colors[ztcText];
  // The arrows sit at the centres of the two halves: for a height of 26 these are 6.5 and 19.5.
  canvas->FillTriangle(cx, hy * 0.5f - 2, cx - 4, hy * 0.5f + 2, cx + 4, hy * 0.5f + 2, c);
  canvas->FillTriangle(cx - 4, hy * 1.5f - 2, cx + 4, hy * 1.5f - 2, cx, hy * 1.5f + 2, c);
}

void TZDSpinEdit::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Value is stored ahead of Min and Max, so reading it back relies on SetValue not clamping
  // during loading.
  if (FValue != 0) w.WriteDoubleProp(u"Value", FValue);
  if (Min != 0) w.WriteDoubleProp(u"Min", Min);
  if (Max != 100) w.WriteDoubleProp(u"Max", Max);
  if (Step != 1) w.WriteDoubleProp(u"Step", Step);
  if (FDecimals != 0) {
    w.WritePropName(u"Decimals");
    w.WriteInteger(FDecimals);
  }
}

bool TZDSpinEdit::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Value")
    SetValue(r.ReadDouble());
  else if (name == u"Min")
    Min = r.ReadDouble();
  else if (name == u"Max")
    Max = r.ReadDouble();
  else if (name == u"Step")
    Step = r.ReadDouble();
  else if (name == u"Decimals")
    SetDecimals(LongInt(r.ReadInteger()));
  else
    return false;
  return true;
}

void TZDSpinEdit::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDSpinEdit::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnChange);
  return true;
}

// ---- image ----

void TZDImage::Init() {
  inherited::Init();
  FPicture = New<TZDPicture>();
  FPicture->OnChange = [this](TObject* sender) { PictureChanged(sender); };
  HitTestVisible = false;
  Mode = zimFit;
  Tint = 0xFFFFFFFF;
  Width = 128;
  Height = 128;
}

// The picture belongs to the image, while a texture handed in is freed here if OwnsTexture is set.
TZDImage::~TZDImage() {
  if (OwnsTexture) FreeAndNil(FTexture);
  FreeAndNil(FPicture);
}

void TZDImage::SetTexture(TZDTexture* texture) {
  if (texture == FTexture) return;
  // OwnsTexture describes the texture held so far. A caller that wants a different setting for the
  // new one sets it after this call.
  if (OwnsTexture) FreeAndNil(FTexture);
  FTexture = texture;
  Invalidate();
}

// A texture handed in takes precedence over the picture. The picture needs a renderer to make its
// texture, so without a surface the result is null.
TZDTexture* TZDImage::CurrentTexture() {
  if (FTexture) return FTexture;
  if (Surface) return FPicture->Texture(Surface->Renderer);
  return nullptr;
}

TZDRect TZDImage::ImageRect() {
  TZDTexture* tex = CurrentTexture();
  // Also keeps textures without a size away from the divisions below.
  if (!tex || tex->Width <= 0 || tex->Height <= 0 || Mode == zimStretch) return LocalRect();
  const Single tw = Single(tex->Width), th = Single(tex->Height);
  Single s = 1;
  // Fit takes the smaller ratio and fill the larger. A 200 by 100 texture in a 128 by 128 control
  // has ratios 0.64 and 1.28: fit gives 128 by 64 with 32 free above and below, fill gives 256 by
  // 128, reaching 64 beyond each side. Centre keeps a scale of 1.
  if (Mode == zimFit)
    s = std::min(Height / th, Width / tw);
  else if (Mode == zimFill)
    s = std::max(Height / th, Width / tw);
  const Single w = tw * s, h = th * s;
  return ZDRect((Width - w) * 0.5f, (Height - h) * 0.5f, (Width + w) * 0.5f, (Height + h) * 0.5f);
}

void TZDImage::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  if (!canvas) return;
  TZDTexture* tex = CurrentTexture();
  // A texture that exists but is not valid gets the placeholder too.
  if (tex && tex->IsValid()) {
    canvas->DrawTexture(tex, ImageRect(), Tint);
    return;
  }
  TZDTheme* t = GetTheme();
  if (!t) return;
  const TZDColor c = t->Colors[ztcBorder];
  canvas->FrameRect(LocalRect(), c, 1);
  canvas->Line(0, 0, Width, Height, c, 1);
  canvas->Line(Width, 0, 0, Height, c, 1);
}

void TZDImage::WriteOwnProperties(TBinaryObjectWriter& w) {
  FPicture->WriteProperties(w, u"Picture.");
  if (Mode != zimFit) {
    w.WritePropName(u"Mode");
    w.WriteIdent(ZDImageModeNames[Mode]);
  }
  if (Tint != 0xFFFFFFFF) {
    w.WritePropName(u"Tint");
    w.WriteInteger(Int64(Tint));
  }
}

bool TZDImage::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Picture.Data") {
    // The picture writes its properties under a prefix; the bare name is passed back to it here.
    FPicture->ReadProperty(r, u"Data");
  } else if (name == u"Mode") {
    const UnicodeString v = r.ReadIdent();
    LongInt i = 0;
    while (i < 4 && v != ZDImageModeNames[i]) ++i;
    // An unknown mode name stops the reading with an error instead of falling back to a default.
    if (i == 4) throw EReadError(u"Invalid property value: " + v);
    Mode = TZDImageMode(i);
  } else if (name == u"Tint") {
    Tint = TZDColor(r.ReadInteger());
  } else {
    return false;
  }
  return true;
}

}  // namespace zp
