/*
 * Colours buttons and makes a picture act as a button by swapping what its own picture holds. The
 * graphic button copies its picture on loading; the first paint or pointer entry decodes that
 * copy, flattens it over the parent's colour, transforms it and stores the results as state
 * pictures. Mouse, pointer and enabled changes then go through RefreshState, which picks a state
 * picture and assigns it over the button's own. That overwriting is why the copy must be taken
 * early, and no state picture is swapped in before generation has run.
 */
#include "gui/extra_controls/picture_buttons.h"

#include "graphics/color_blending.h"
#include "graphics/png_object.h"
#include "gui/controls/theme.h"

namespace zp {

// ---- touch and colour buttons ----

void TTouchButton::RealSetText(const UnicodeString& text) {
  SetCaption(text);
  Invalidate();
}

void TColorButton::Init() {
  inherited::Init();
  SetBackColor(clBtnFace);
  SetForeColor(clBtnText);
  // The last step overrides the hover colour the face colour derived.
  SetHoverColor(clBtnFace);
}

// Setting the same face colour again returns at once and leaves a custom hover colour alone; a
// different one replaces it, so a custom hover colour has to be set after the face colour.
void TColorButton::SetBackColor(LongWord c) {
  if (c == FBackColor) return;
  FBackColor = c;
  // FBackColor keeps the word as given, so BackColor() still returns a system colour; only the
  // drawn values are resolved.
  Color = ZDColorFromTColor(ZDResolveColor(c));
  FHoverColor = ColorBlend(ZDResolveColor(c), TColor(0xFFFFFF), 0.5f);
  Invalidate();
}

void TColorButton::SetForeColor(LongWord c) {
  if (c == FForeColor) return;
  FForeColor = c;
  FontColor = c;
  // The button draws its caption in its style's text colour; a system colour leaves it to the theme.
  Style->SetColor(ztcText, (c & ZDSystemColorFlag) ? TZDColor(0) : ZDColorFromTColor(c));
  Invalidate();
}

void TColorButton::SetHoverColor(LongWord c) {
  if (c == FHoverColor) return;
  FHoverColor = c;
  Invalidate();
}

// ---- pixel transforms and state pictures ----

namespace {

constexpr Byte A(TBGRAPixel p) {
  return Byte(p >> 24);
}
constexpr Byte R(TBGRAPixel p) {
  return Byte(p >> 16);
}
constexpr Byte G(TBGRAPixel p) {
  return Byte(p >> 8);
}
constexpr Byte B(TBGRAPixel p) {
  return Byte(p);
}
// Each byte is widened before its shift: a plain Byte promotes to int, where an alpha of 128 or
// more shifted by 24 would reach the sign bit.
constexpr TBGRAPixel Pixel(Byte r, Byte g, Byte b, Byte a) {
  return (TBGRAPixel(a) << 24) | (TBGRAPixel(r) << 16) | (TBGRAPixel(g) << 8) | TBGRAPixel(b);
}
// The result lies between 127 and 255: 0 gives 127, 100 gives 355 >> 1 = 177, and 255 stays 255.
constexpr Byte HalfToWhite(Byte c) {
  return Byte((LongWord(c) + 255) >> 1);
}

}  // namespace

TBGRAPixel PixelIdentity(TBGRAPixel p) {
  return p;
}

TBGRAPixel PixelBlendWhite50(TBGRAPixel p) {
  return Pixel(HalfToWhite(R(p)), HalfToWhite(G(p)), HalfToWhite(B(p)), A(p));
}

TBGRAPixel PixelInvert(TBGRAPixel p) {
  return Pixel(Byte(255 - R(p)), Byte(255 - G(p)), Byte(255 - B(p)), A(p));
}

// The order matters: 100 inverts to 155 and then blends to 205, while blending first would give
// 177 and then 78.
TBGRAPixel PixelInvertBlendWhite50(TBGRAPixel p) {
  return PixelBlendWhite50(PixelInvert(p));
}

bool HasPicture(TZDPicture* p) {
  return p && !p->Empty() && p->GetWidth() > 0 && p->GetHeight() > 0;
}

TBGRAImage DecodeAlphaPNGToBGRA(TZDPicture* graphic) {
  TBGRAImage img;
  if (!HasPicture(graphic)) return img;
  img.Width = graphic->GetWidth();
  img.Height = graphic->GetHeight();
  img.Pixels = graphic->Pixels();
  return img;
}

TBGRAImage BuildStateBitmap(const TBGRAImage& source, TZDColor background, TBGRAPixelXForm transform) {
  TBGRAImage out;
  if (source.Empty()) return out;
  const TBGRAPixel bg = (background & 0x00FFFFFFu) | 0xFF000000u;
  out.Width = source.Width;
  out.Height = source.Height;
  out.Pixels.assign(source.Pixels.size(), bg);
  for (size_t i = 0; i < source.Pixels.size(); ++i) {
    const TBGRAPixel s = source.Pixels[i];
    const LongWord a = A(s);
    TBGRAPixel p = bg;
    if (a == 255) {
      p = s | 0xFF000000u;
    } else if (a > 0) {
      // The weights add up to 255, so the result never exceeds a byte; the division truncates.
      // With a = 128, a source of 200 over 100 gives (25600 + 12700) / 255 = 150.
      const auto mix = [a](Byte sc, Byte bc) {
        return Byte((LongWord(sc) * a + LongWord(bc) * (255 - a)) / 255);
      };
      p = Pixel(mix(R(s), R(bg)), mix(G(s), G(bg)), mix(B(s), B(bg)), 255);
    }
    // The transform sees the flattened colour, not the source's, and the alpha is forced again
    // whatever the transform returns.
    out.Pixels[i] = transform(p) | 0xFF000000u;
  }
  return out;
}

// An empty image clears the target. Otherwise Pixels must hold Width * Height entries, row by row
// from the top, as the index is not checked.
void AssignImage(TZDPicture* target, const TBGRAImage& image) {
  if (!target) return;
  if (image.Empty()) {
    target->Clear();
    return;
  }
  TOwned<TPngObject> png(TPngObject::CreateBlank(6, 8, image.Width, image.Height));
  for (LongInt y = 0; y < image.Height; ++y)
    for (LongInt x = 0; x < image.Width; ++x) {
      const TBGRAPixel p = image.Pixels[size_t(y) * size_t(image.Width) + size_t(x)];
      png->SetPixel(x, y, RGBToColor(R(p), G(p), B(p)));
    }
  // The picture takes encoded bytes, so each call costs a full PNG encode; state pictures are
  // therefore built once and swapped afterwards.
  const std::string bytes = png->SaveToBytes();
  target->SetBytes(TBytes(bytes.begin(), bytes.end()));
}

void ApplyOpaqueTransform(TZDPicture* graphic, TZDPicture* target, TBGRAPixelXForm transform) {
  if (!target || !HasPicture(graphic)) return;
  TBGRAImage img = DecodeAlphaPNGToBGRA(graphic);
  // The pixels are a copy, so graphic and target may be the same picture. Alpha is replaced here,
  // not blended with a background.
  for (TBGRAPixel& p : img.Pixels) p = transform(p) | 0xFF000000u;
  AssignImage(target, img);
}

// ---- picture button ----

void TGraphicButton::Init() {
  inherited::Init();
  // The picture setters use these objects without a null check, so they must exist from Init on.
  // An empty one marks a state that generation has to fill.
  FUp.reset(New<TZDPicture>());
  FDownPic.reset(New<TZDPicture>());
  FDownOver.reset(New<TZDPicture>());
  FOverPic.reset(New<TZDPicture>());
  OnMouseEnter = [this](TZDControl* c) { PointerEnter(c); };
  OnMouseLeave = [this](TZDControl* c) { PointerLeave(c); };
  DoOver = true;
}

void TGraphicButton::Loaded() {
  inherited::Loaded();
  // Without the copy Paint generates nothing, so painting in the designer leaves the picture as it
  // was placed.
  if (HasState(csDesigning) || !HasPicture(GetPicture())) return;
  // Every picture of the toolkit is a PNG picture: keep a private copy as the source of the states,
  // which are made at the first paint or pointer entry. A failed copy only leaves the states opaque.
  try {
    FPngCopy.reset(New<TZDPicture>());
    FPngCopy->Assign(GetPicture());
  } catch (...) {
    FPngCopy.reset();
  }
}

void TGraphicButton::Paint(TZDCanvas* canvas) {
  if (HasPicture(FPngCopy.get())) {
    const TZDColor bg = ResolveBGColor();
    if (!FGenerated || !FHaveLastBG || bg != FLastBG) {
      FGenerated = false;
      // Runs before the inherited paint, because it replaces the picture which that paint draws.
      GenerateAlphaAwareStates();
    }
  }
  inherited::Paint(canvas);
}

void TGraphicButton::Click() {
  FUserAction = true;
  if (StickDown) {
    SetDown(!FDown);
  } else if (OnClick) {
    // The handler is called through a local copy, since it may reassign OnClick or free the
    // button; hence also the liveness check before the flag is touched.
    const TZDNotifyEvent handler = OnClick;
    handler(this);
  }
  if (IsLiveObject(this)) FUserAction = false;
}

void TGraphicButton::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  // A latching button ignores press and release and toggles in Click; a plain one is down only
  // while the mouse button is held.
  if (StickDown) return;
  FUserAction = true;
  SetDown(true);
  FUserAction = false;
}

void TGraphicButton::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (StickDown) return;
  FUserAction = true;
  SetDown(false);
  FUserAction = false;
}

void TGraphicButton::EnabledChanged() {
  inherited::EnabledChanged();
  RefreshState();
}

bool TGraphicButton::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  // A form binds "OnClick" to the button's own click event.
  if (name != u"OnClick") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnClick);
  return true;
}

void TGraphicButton::SetDown(bool v) {
  if (FDown == v) return;
  FDown = v;
  RefreshState();
  // A user action that latches the button reports the click once; a handler that changes Down again
  // does not report a second one.
  if (FDown && StickDown && OnClick && FUserAction) {
    FUserAction = false;
    const TZDNotifyEvent handler = OnClick;
    handler(this);
    if (IsLiveObject(this)) FUserAction = true;
  }
}

void TGraphicButton::SetOver(bool v) {
  FOver = v;
  RefreshState();
}

TGraphicButtonState TGraphicButton::GetState() const {
  if (FDown && FOver) return gbsDownOver;
  if (FDown) return gbsDown;
  if (FOver) return gbsOver;
  return gbsRegular;
}

TZDColor TGraphicButton::ResolveBGColor() const {
  // The search starts at the parent, so the button's own Color plays no part; a Color of 0 counts
  // as not set.
  for (const TZDControl* p = Parent; p; p = p->Parent)
    if (p->Color != 0) return p->Color | 0xFF000000u;
  return 0xFF000000u;
}

void TGraphicButton::PointerEnter(TZDControl*) {
  // Must come before SetOver: until generation the over picture may be empty and SetPictureToDraw
  // refuses every change.
  GenerateMissingImages();
  if (DoOver && HasPicture(FOverPic.get())) SetOver(true);
}

void TGraphicButton::RefreshState() {
  if (!IsEnabledEffective()) {
    // A disabled button shows its down picture whatever its flags say; without one it keeps the
    // current picture.
    if (HasPicture(FDownPic.get())) SetPictureToDraw(FDownPic.get());
    Invalidate();
    return;
  }
  TZDPicture* p = nullptr;
  switch (GetState()) {
    case gbsRegular:
      if (HasPicture(GetPicture())) p = FUp.get();
      break;
    case gbsOver:
      if (!DoOver) return;
      p = FOverPic.get();
      break;
    case gbsDown:
      p = FDownPic.get();
      break;
    case gbsDownOver:
      p = FDownOver.get();
      break;
  }
  // A state without a picture leaves the last one on show.
  if (!p || !HasPicture(p)) return;
  SetPictureToDraw(p);
  Invalidate();
}

void TGraphicButton::SetPictureToDraw(TZDPicture* p) {
  // Compares which picture object is shown, not its contents.
  if (!FGenerated || p == FShown) return;
  FShown = p;
  GetPicture()->Assign(p);
}

void TGraphicButton::GenerateAlphaAwareStates() {
  // Falls back to the button's own picture when no copy was made. The early returns below leave
  // FGenerated false, so a later paint or pointer entry tries again.
  TZDPicture* source = HasPicture(FPngCopy.get()) ? FPngCopy.get() : GetPicture();
  if (!HasPicture(source)) return;
  const TZDColor bg = ResolveBGColor();
  const TBGRAImage decoded = DecodeAlphaPNGToBGRA(source);
  if (decoded.Empty()) return;
  struct {
    TZDPicture* Target;
    TBGRAPixelXForm Transform;
  } states[] = {{FUp.get(), PixelIdentity},
                {FOverPic.get(), PixelBlendWhite50},
                {FDownPic.get(), PixelInvert},
                {FDownOver.get(), PixelInvertBlendWhite50}};
  // State pictures that already hold an image (given on the form or made before) are kept.
  for (const auto& s : states)
    if (!HasPicture(s.Target)) AssignImage(s.Target, BuildStateBitmap(decoded, bg, s.Transform));
  if (HasPicture(FUp.get())) {
    GetPicture()->Assign(FUp.get());
    Mode = zimFit;
  }
  FGenerated = true;
  FLastBG = bg;
  FHaveLastBG = true;
  // The up picture was just assigned directly, so FShown is set to match; otherwise the next
  // switch would compare against a stale picture.
  FShown = FUp.get();
}

void TGraphicButton::GenerateMissingImages() {
  if (FGenerated) return;
  if (!HasPicture(GetPicture())) {
    // There is nothing to derive states from, but setting the flag lets state pictures supplied
    // separately be shown.
    FGenerated = true;
    return;
  }
  // Every picture the toolkit decodes is a PNG picture, so the states are always the alpha-aware ones.
  GenerateAlphaAwareStates();
}

}  // namespace zp
