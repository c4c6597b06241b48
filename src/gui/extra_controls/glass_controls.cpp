/*
 * Paints and measures a picture control and a text label. Label setters that change the look store
 * their value, then invalidate, adjust the bounds or both. Measuring and painting both pass
 * through DoDrawText, which prepares text and flags for GlassDrawText, so size and drawing come
 * from one layout. The image paints a TZDPicture or a bitmap that GetCanvas makes on demand;
 * drawing on that bitmap sets FBitmapChanged, and the next paint uploads it to a cached texture. A
 * change of picture or placement mode has to end in PictureChanged, which renews the auto size and
 * FOpaque.
 */
#include "gui/extra_controls/glass_controls.h"

#include <algorithm>

#include "gui/controls/surface.h"
#include "gui/host/lcl_conversions.h"
#include "gui/controls/theme.h"

namespace zp {

// Entries follow the order of the enum that indexes them: taRightJustify is 1 and picks DT_RIGHT.
// Reordering an enum means reordering its table.
const LongWord GlassAlignments[3] = {0, DT_RIGHT, DT_CENTER};
const LongWord GlassWordWraps[2] = {0, DT_WORDBREAK};
const LongWord GlassEllipsis[4] = {0, DT_PATH_ELLIPSIS, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS};

namespace {

bool HighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool LowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The text as shown: accelerator marks removed ("&&" stays one "&"), tabs expanded.
UnicodeString ShownText(UnicodeStringView text, LongWord flags) {
  // "Save && E&xit" becomes "Save & Exit"; a single "&" at the very end is dropped too. A tab
  // turns into eight blanks wherever it stands, without regard to tab stops.
  UnicodeString s;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'&' && !(flags & DT_NOPREFIX)) {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        s += u'&';
        ++i;
      }
      continue;
    }
    if (c == u'\t' && (flags & DT_EXPANDTABS)) {
      s += u"        ";
      continue;
    }
    s += c;
  }
  return s;
}

// The accelerator character of a caption: the one after a single "&", or 0.
char16_t AccelOf(UnicodeStringView caption) {
  // The loop stops one short of the end, so a closing "&" marks nothing. Both halves of "&&" are
  // skipped together, otherwise the second would count as a mark: "A&&B&C" gives "C".
  for (size_t i = 0; i + 1 < caption.size(); ++i)
    if (caption[i] == u'&') {
      if (caption[i + 1] != u'&') return caption[i + 1];
      ++i;
    }
  return 0;
}

// Folds a to z only; in DialogChar any other letter has to match exactly.
char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

}  // namespace

LongInt GlassDrawText(TZDCanvas* canvas, TZDFont* font, UnicodeStringView text, TZDRect& r, LongWord flags,
                      TZDColor color) {
  if (!font) return 0;
  const UnicodeString shown = ShownText(text, flags);
  // A negative width stands for no wrapping at blanks. An inverted rectangle is raised to 0 so
  // that it is not taken for that case.
  const Single maxWidth = (flags & DT_WORDBREAK) ? std::max<Single>(r.Right - r.Left, 0) : -1;
  const std::vector<UnicodeString> lines = TZDCanvas::WrapText(font, shown, maxWidth);
  Single width = 0;
  for (const UnicodeString& l : lines) width = std::max(width, font->TextWidth(l));
  const Single height = Single(lines.size()) * font->LineHeight;
  // Measuring returns before the canvas is looked at, so callers may pass nullptr for it. Three
  // lines of height 17 put r.Bottom at r.Top + 51, while Left and Top stay.
  if (flags & DT_CALCRECT) {
    r.Right = r.Left + width;
    r.Bottom = r.Top + height;
    return LongInt(height);
  }
  if (!canvas) return LongInt(height);
  const TZDHAlign h = (flags & DT_RIGHT) ? zhaRight : (flags & DT_CENTER) ? zhaCenter : zhaLeft;
  const bool ellipsis = flags & (DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS);
  Single y = r.Top;
  for (const UnicodeString& l : lines) {
    // Each line is shortened by itself to the width of r. The height was computed before this and
    // does not change, since a shortened line still takes one line.
    const UnicodeString line = ellipsis ? canvas->FitEllipsis(font, l, r.Right - r.Left) : l;
    canvas->DrawText(font, line, ZDRect(r.Left, y, r.Right, y + font->LineHeight), color, h, zvaTop,
                     TZDTextFlags{ztfSingleLine});
    y += font->LineHeight;
  }
  return LongInt(height);
}

void FillGlassRect(TZDCanvas* canvas, const TZDRect& r, TZDColor color) {
  if (canvas) canvas->FillRect(r, color);
}

// ---- focusable control ----

void TGraphicWinControl::Init() {
  inherited::Init();
  TabStop = true;
}

void TGraphicWinControl::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (!HasState(csDesigning) && CanFocus()) SetFocus();
}

void TGraphicWinControl::FocusChanged() {
  inherited::FocusChanged();
  if (GetFocused() && OnFocusNotify) OnFocusNotify(this);
}

// ---- image ----

TGlassImage::~TGlassImage() {
  FreeBitmap();
}

void TGlassImage::Init() {
  inherited::Init();
  FPicture.reset(New<TZDPicture>());
  FPictureToDraw = FPicture.get();
  FPicture->OnChange = [this](TObject*) {
    // The picture took another picture: it no longer holds the bitmap.
    FreeBitmap();
    PictureChanged();
  };
  SetBounds(Left, Top, 105, 105);
}

// The texture is a plain pointer and has to be freed by hand. With FBitmap empty, the size methods
// and Paint fall back to FPicture.
void TGlassImage::FreeBitmap() {
  FreeAndNil(FBitmapTexture);
  FBitmapTextureSerial = 0;
  FBitmap.reset();
}

LongInt TGlassImage::PictureWidth() {
  return FBitmap ? FBitmap->GetWidth() : FPicture->GetWidth();
}

LongInt TGlassImage::PictureHeight() {
  return FBitmap ? FBitmap->GetHeight() : FPicture->GetHeight();
}

TCanvas* TGlassImage::GetCanvas() {
  if (!FBitmap) {
    if (!FPicture->Empty())
      throw EInvalidOperation(u"A bitmap must be assigned to the picture before the canvas can be used");
    // The bitmap is set up in a local owner and moved to FBitmap last, so an exception on the way
    // leaves the image without a half-made bitmap.
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf24bit);
    b->SetSize(LongInt(Width), LongInt(Height));
    b->Canvas()->OnChange = [this] {
      FBitmapChanged = true;
      if (!FDrawing) Invalidate();
    };
    FBitmap = std::move(b);
    FBitmapChanged = true;
    // Comes after the move because PictureWidth and PictureHeight take the bitmap's size only once
    // FBitmap is set.
    PictureChanged();
  }
  return FBitmap->Canvas();
}

TZDTexture* TGlassImage::BitmapTexture(TZDRenderer* renderer) {
  const LongInt w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (!renderer || w <= 0 || h <= 0) return nullptr;
  // The cached texture serves one renderer and one size. If the renderer's serial, the validity or
  // the size no longer fits, a new one is made and marked changed, because it starts without the
  // bitmap's pixels.
  if (!FBitmapTexture || FBitmapTextureSerial != renderer->Serial || !FBitmapTexture->IsValid() ||
      FBitmapTexture->Width != w || FBitmapTexture->Height != h) {
    FreeAndNil(FBitmapTexture);
    FBitmapTexture = renderer->CreateTexture(w, h);
    if (!FBitmapTexture) return nullptr;
    FBitmapTextureSerial = renderer->Serial;
    FBitmapChanged = true;
  }
  if (FBitmapChanged) {
    std::vector<TZDColor> px;
    TCanvas* c = FBitmap->Canvas();
    // The canvas stays locked while the pixels are copied, and both the normal and the failing
    // path unlock it.
    c->Lock();
    try {
      px = ZDPixelsOfGraphic(FBitmap.get());
    } catch (...) {
      c->Unlock();
      throw;
    }
    c->Unlock();
    // A row is w * 4 bytes, one TZDColor a pixel. The flag is cleared only after the upload, so a
    // failure leaves it set and the next paint tries again.
    FBitmapTexture->Upload(px.data(), w * 4);
    FBitmapChanged = false;
  }
  return FBitmapTexture;
}

void TGlassImage::SetPictureToDraw(TZDPicture* p) {
  if (p == FPictureToDraw) return;
  // Needs no PictureChanged, as the rectangle depends on the own picture. The pointer is only
  // borrowed, so the picture must outlive its use here; nullptr paints nothing.
  FPictureToDraw = p;
  Invalidate();
}

void TGlassImage::SetCenter(bool v) {
  if (v == FCenter) return;
  FCenter = v;
  PictureChanged();
}

void TGlassImage::SetProportional(bool v) {
  if (v == FProportional) return;
  FProportional = v;
  PictureChanged();
}

void TGlassImage::SetStretch(bool v) {
  if (v == FStretch) return;
  FStretch = v;
  PictureChanged();
}

// The mode does not alter how the pixels are drawn; it only keeps PictureChanged from reporting
// the image as opaque.
void TGlassImage::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  PictureChanged();
}

TZDRect TGlassImage::DestRect() {
  LongInt w = PictureWidth(), h = PictureHeight();
  const LongInt cw = LongInt(Width), ch = LongInt(Height);
  // Without stretch, proportional only shrinks: a picture that already fits keeps its size.
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    if (FProportional && w > 0 && h > 0) {
      const double aspect = double(w) / double(h);
      // The longer side is fitted first and the other follows; if that one is too long, it leads
      // instead. A 300 x 200 picture in a 150 x 50 control first gives 150 x 100, then 75 x 50.
      if (w > h) {
        w = cw;
        h = LongInt(cw / aspect);
        if (h > ch) {
          h = ch;
          w = LongInt(ch * aspect);
        }
      } else {
        h = ch;
        w = LongInt(ch * aspect);
        if (w > cw) {
          w = cw;
          h = LongInt(cw / aspect);
        }
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TZDRect r = ZDRect(0, 0, Single(w), Single(h));
  if (FCenter) {
    // Whole-number division keeps the picture on whole pixels: 75 in 150 is moved by 37, not 37.5.
    // A picture larger than the control gets a negative offset and overhangs on both sides.
    const Single dx = Single((cw - w) / 2), dy = Single((ch - h) / 2);
    r = ZDRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
  }
  return r;
}

void TGlassImage::PictureChanged() {
  const LongInt pw = PictureWidth(), ph = PictureHeight();
  // Resizing comes first because DestRect and the opacity test below read the control's new size.
  // An empty picture leaves the bounds alone.
  if (AutoSize && pw > 0 && ph > 0) SetBounds(Left, Top, Single(pw), Single(ph));
  if (pw > 0 && ph > 0) {
    // Every picture of the toolkit may carry alpha; an image drawn over the whole control without
    // transparency covers what lies behind it.
    const TZDRect d = DestRect();
    FOpaque = !FTransparent && d.Left <= 0 && d.Top <= 0 && d.Right >= Width && d.Bottom >= Height;
  } else {
    FOpaque = false;
  }
  // A change reported while Paint runs must not ask for another paint, or painting could keep
  // triggering itself.
  if (!FDrawing) Invalidate();
}

bool TGlassImage::CanAutoSize(Single& newWidth, Single& newHeight) {
  // In the designer an empty image keeps the size it was given instead of collapsing to nothing.
  if (HasState(csDesigning) && FPicture->Empty() && !FBitmap) return true;
  if (Align == zalNone || Align == zalLeft || Align == zalRight) newWidth = Single(PictureWidth());
  if (Align == zalNone || Align == zalTop || Align == zalBottom) newHeight = Single(PictureHeight());
  return true;
}

void TGlassImage::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  if (!canvas) return;
  // Must be reset on the failing path as well; left set, it would suppress the repaint after later
  // changes.
  FDrawing = true;
  try {
    TZDTexture* tex = nullptr;
    // The bitmap stands in for the own picture only. Another picture set to be drawn uses its own
    // texture, yet is still scaled into the own picture's rectangle.
    if (Surface && FPictureToDraw == FPicture.get() && FBitmap)
      tex = BitmapTexture(Surface->Renderer);
    else if (Surface && FPictureToDraw)
      tex = FPictureToDraw->Texture(Surface->Renderer);
    if (tex) canvas->DrawTexture(tex, DestRect(), 0xFFFFFFFFu);
  } catch (...) {
    FDrawing = false;
    throw;
  }
  FDrawing = false;
}

void TGlassImage::Progress(TObject* sender, TProgressStage stage, Byte percentDone, bool redrawNow,
                           const TRect& r, const UnicodeString& message) {
  if (IncrementalDisplay && redrawNow) Invalidate();
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, message);
}

// ---- label ----

void TCustomGlassLabel::Init() {
  inherited::Init();
  SetBounds(Left, Top, 65, 17);
  FAutoSize = true;
  FShowAccelChar = true;
}

TZDFont* TCustomGlassLabel::TextFont() {
  return LabelFont ? LabelFont : GetFont();
}

void TCustomGlassLabel::SetCaption(const UnicodeString& text) {
  if (text == FCaption) return;
  FCaption = text;
  Invalidate();
  AdjustBounds();
}

void TCustomGlassLabel::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  Invalidate();
}

void TCustomGlassLabel::SetLayout(TTextLayout v) {
  if (v == FLayout) return;
  FLayout = v;
  Invalidate();
}

void TCustomGlassLabel::SetShowAccelChar(bool v) {
  if (v == FShowAccelChar) return;
  FShowAccelChar = v;
  Invalidate();
}

void TCustomGlassLabel::SetWordWrap(bool v) {
  FWordWrap = v;
  AdjustBounds();
  Invalidate();
}

void TCustomGlassLabel::SetEllipsisPosition(TEllipsisPosition v) {
  FEllipsis = v;
  // An ellipsis only makes sense in a fixed size: auto size goes off, the bounds stay.
  FAutoSize = false;
  Invalidate();
}

void TCustomGlassLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  // Auto size and ellipsis exclude each other, so the ellipsis is dropped here, even when auto
  // size is being turned off.
  FEllipsis = epNone;
  AdjustBounds();
}

void TCustomGlassLabel::SetTransparent(bool v) {
  if (v != FTransparent) {
    FTransparent = v;
    Invalidate();
  }
  // Set even when the value stays the same, so TransparentSet tells whether the property was ever
  // assigned.
  FTransparentSet = true;
}

void TCustomGlassLabel::SetFocusControl(TZDControl* c) {
  // The old control's notification is removed before the new one is added, so assigning the same
  // control again leaves it registered. Notification relies on this to clear the pointer when the
  // control goes.
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = c;
  if (c) c->FreeNotification(this);
}

void TCustomGlassLabel::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

void TCustomGlassLabel::Loaded() {
  inherited::Loaded();
  AdjustBounds();
}

bool TCustomGlassLabel::DialogChar(WideChar ch) {
  if (!FFocusControl || !IsEnabledEffective() || !FShowAccelChar) return false;
  const char16_t accel = AccelOf(GetLabelText());
  if (accel == 0 || Upper(accel) != Upper(ch)) return false;
  if (FFocusControl->CanFocus()) FFocusControl->SetFocus();
  // A matching key counts as handled even if the focus control cannot take the focus at that
  // moment.
  return true;
}

LongInt TCustomGlassLabel::DoDrawText(TZDCanvas* canvas, TZDRect& r, LongWord flags) {
  UnicodeString text = GetLabelText();
  // A blank gives an empty caption the height of one line when measured. A lone "&" would be
  // removed as an accelerator mark, so it gets a blank for the same reason.
  if (((flags & DT_CALCRECT) && text.empty()) || (FShowAccelChar && text == u"&")) text += u" ";
  if (!FShowAccelChar) flags |= DT_NOPREFIX;
  TZDFont* font = TextFont();
  if (FEllipsis != epNone && !FAutoSize) {
    UnicodeString shown = text;
    flags = (flags & ~DT_EXPANDTABS) | GlassEllipsis[FEllipsis];
    // Wrapped text is shortened as a whole until it fits the label's height: "one two three"
    // becomes "one two...", then "one...", then "on...". The loop ends when the text fits, is down
    // to one line or is used up.
    if (FWordWrap && (FEllipsis == epEndEllipsis || FEllipsis == epWordEllipsis) && font) {
      const Single dots = font->TextWidth(u"...");
      while (true) {
        // Rebuilt on each pass, since measuring overwrites the rectangle. The width of the dots is
        // held back on the right.
        TZDRect m = ZDRect(r.Left, r.Top, r.Right - dots, r.Bottom);
        GlassDrawText(nullptr, font, shown, m, flags | DT_CALCRECT, TextColor);
        const Single h = m.Bottom - m.Top;
        if (h <= Height || h <= font->LineHeight) break;
        // Cut before the last blank or tab; without one, drop the last character (a two-unit
        // character as a whole).
        const size_t blank = text.find_last_of(u" \t");
        if (blank != UnicodeString::npos) {
          text.resize(blank);
        } else {
          size_t n = 1;
          if (text.size() >= 2 && LowSurrogate(text.back()) && HighSurrogate(text[text.size() - 2])) n = 2;
          text.resize(text.size() - std::min(n, text.size()));
        }
        shown = text + u"...";
        if (text.empty()) break;
      }
    }
    // If everything was cut away, the text stays empty and no lone dots are drawn.
    if (!text.empty()) text = shown;
  }
  LastText = text;
  if (IsEnabledEffective() || !canvas || (flags & DT_CALCRECT))
    return GlassDrawText(canvas, font, text, r, flags, TextColor);
  // Disabled: a highlight copy one pixel down and right, then the text in the shadow colour.
  TZDTheme* t = GetTheme();
  // The theme may be absent; a fixed grey then serves as the shadow colour. The highlight is drawn
  // first so that the shadow text lies over it.
  const TZDColor highlight = 0xFFFFFFFFu, shadow = t ? t->Colors[ztcTextDisabled] : 0xFF808080u;
  TZDRect moved = ZDRect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
  GlassDrawText(canvas, font, text, moved, flags, highlight);
  return GlassDrawText(canvas, font, text, r, flags, shadow);
}

void TCustomGlassLabel::Paint(TZDCanvas* canvas) {
  if (!canvas) return;
  TZDRect r = LocalRect();
  if (!FTransparent) FillGlassRect(canvas, r, Color);
  const LongWord flags = DT_EXPANDTABS | GlassWordWraps[FWordWrap] | GlassAlignments[FAlignment];
  if (FLayout != tlTop) {
    TZDRect m = r;
    DoDrawText(nullptr, m, flags | DT_CALCRECT);
    // With a height of 40 and text 17 high, 23 are left: bottom layout moves the text down by 23,
    // centre by 11, cut to a whole pixel. Text taller than the label gives a negative value and
    // moves up.
    const Single room = Height - m.Bottom;
    const Single dy = FLayout == tlBottom ? room : Single(LongInt(room) / 2);
    r = ZDRect(r.Left, r.Top + dy, r.Right, r.Bottom + dy);
  }
  DoDrawText(canvas, r, flags);
}

void TCustomGlassLabel::AdjustBounds() {
  // While a form is being read the properties are still incomplete, so sizing waits for Loaded,
  // which calls this again.
  if (HasState(csReading) || HasState(csLoading) || !FAutoSize) return;
  TZDRect r = LocalRect();
  DoDrawText(nullptr, r, DT_EXPANDTABS | DT_CALCRECT | GlassWordWraps[FWordWrap]);
  TAlignment a = FAlignment;
  if (RightToLeft) a = a == taLeftJustify ? taRightJustify : a == taRightJustify ? taLeftJustify : a;
  Single left = Left;
  // Keeps the right edge in place: a label 65 wide whose text needs 40 moves right by 25. Left and
  // centred labels keep their left edge.
  if (a == taRightJustify) left += Width - r.Right;
  SetBounds(left, Top, r.Right, r.Bottom);
}

}  // namespace zp
