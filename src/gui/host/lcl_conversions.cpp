/*
 * Turns colour words, hexadecimal text and pictures into the toolkit's 0xAARRGGBB colours and
 * back, and loads such pixels into textures and image lists. Colour words are first resolved
 * against the fixed dark table, so system colours never reach the byte swapping. File loading
 * narrows step by step: a file becomes a graphic, a graphic becomes a bitmap, and a bitmap becomes
 * a pixel vector that is uploaded to the renderer of the host's surface. The texture methods
 * report failed preconditions as a null result.
 */
#include "gui/host/lcl_conversions.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "gui/host/host_control.h"

namespace zp {

namespace {

// Value holds either a plain colour word or a flagged system colour, so it has to pass through
// ZDResolveColor before its bytes mean red, green and blue.
struct TNamedColor {
  const char16_t* Name;
  LongWord Value;
};

// The basic colour names with their colour words (red in the low byte).
constexpr TNamedColor kColorNames[] = {
    {u"clBlack", 0x000000},        {u"clMaroon", 0x000080},
    {u"clGreen", 0x008000},        {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},         {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},         {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0},       {u"clRed", 0x0000FF},
    {u"clLime", 0x00FF00},         {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},         {u"clFuchsia", 0xFF00FF},
    {u"clAqua", 0xFFFF00},         {u"clWhite", 0xFFFFFF},
    {u"clMoneyGreen", 0xC0DCC0},   {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},        {u"clMedGray", 0xA4A0A0},
    {u"clNone", 0x1FFFFFFF},       {u"clDefault", 0x20000000},
    {u"clBtnFace", clBtnFace},     {u"clBtnText", clBtnText},
    {u"clWindow", clWindow},       {u"clWindowText", clWindowText},
    {u"clHighlight", clHighlight}, {u"clHighlightText", clHighlightText},
    {u"clGrayText", clGrayText},
};

// Does not check the length: empty text succeeds with 0, and beyond eight digits the top ones are
// shifted out. The caller therefore admits six or eight digits only. After a failure, value holds
// the digits read so far.
bool ParseHex(UnicodeStringView s, LongWord& value) {
  value = 0;
  for (char16_t ch : s) {
    LongWord d;
    if (ch >= u'0' && ch <= u'9')
      d = LongWord(ch - u'0');
    else if (ch >= u'a' && ch <= u'f')
      d = LongWord(ch - u'a' + 10);
    else if (ch >= u'A' && ch <= u'F')
      d = LongWord(ch - u'A' + 10);
    else
      return false;
    value = value << 4 | d;
  }
  return true;
}

}  // namespace

// One dark look for every window: panels and buttons in warm dark greys, light text, an orange
// highlight. The values are colour words (red in the low byte).
const TColor ZDSystemColorTable[ZDSystemColorCount] = {
    TColor(0x2E2A28),  // clScrollBar
    TColor(0x1A1716),  // clBackground
    TColor(0x4A3F38),  // clActiveCaption
    TColor(0x302B28),  // clInactiveCaption
    TColor(0x2E2A28),  // clMenu
    TColor(0x24201E),  // clWindow
    TColor(0x000000),  // clWindowFrame
    TColor(0xF0EAE8),  // clMenuText
    TColor(0xF0EAE8),  // clWindowText
    TColor(0xFFFFFF),  // clCaptionText
    TColor(0x4A3F38),  // clActiveBorder
    TColor(0x302B28),  // clInactiveBorder
    TColor(0x1E1B1A),  // clAppWorkspace
    TColor(0xE88D3A),  // clHighlight
    TColor(0xFFFFFF),  // clHighlightText
    TColor(0x38332E),  // clBtnFace
    TColor(0x1E1B19),  // clBtnShadow
    TColor(0x7C6F6A),  // clGrayText
    TColor(0xF0EAE8),  // clBtnText
    TColor(0xA89C96),  // clInactiveCaptionText
    TColor(0x5A524C),  // clBtnHighlight
    TColor(0x0E0C0B),  // cl3DDkShadow
    TColor(0x4A443F),  // cl3DLight
    TColor(0xF0EAE8),  // clInfoText
    TColor(0x3A3430),  // clInfoBk
    TColor(0x000000),  // (index 25 has no colour)
    TColor(0xF2A65A),  // clHotLight
    TColor(0x6A5A4E),  // clGradientActiveCaption
    TColor(0x3C3532),  // clGradientInactiveCaption
    TColor(0xE88D3A),  // clMenuHighlight
    TColor(0x2E2A28),  // clMenuBar
};

TColor ZDResolveColor(LongWord color) {
  // Special words without the flag are masked like any other: clNone (0x1FFFFFFF) comes out white,
  // clDefault (0x20000000) black.
  if (!(color & ZDSystemColorFlag)) return TColor(color & 0xFFFFFFu);
  const LongWord index = color & 0xFFu;
  // Bits 8 to 30 must be clear, otherwise 0x8000010F would pass for index 15 (clBtnFace).
  if ((color & 0x7FFFFF00u) != 0 || index >= LongWord(ZDSystemColorCount)) return TColor(0x000000);
  return ZDSystemColorTable[index];
}

TColor ZDColorToTColor(TZDColor c) {
  // Red and blue trade places while green stays: 0xFF3A8DE8 becomes 0xE88D3A.
  return TColor((c >> 16 & 0xFFu) | (c & 0xFF00u) | (c & 0xFFu) << 16);
}

TZDColor ZDColorFromTColor(LongWord color, Byte alpha) {
  const LongWord rgb = ZDResolveColor(color);
  // Alpha is widened before the shift so that it can fill the top byte; clRed (0x0000FF) with
  // alpha 255 gives 0xFFFF0000.
  return TZDColor(alpha) << 24 | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

UnicodeString ZDColorToHex(TZDColor c) {
  static const char16_t* digits = u"0123456789ABCDEF";
  UnicodeString s = u"$";
  // Starts at the top four bits and keeps leading zeros, so ZDColorFromHex can read the text back
  // with its alpha.
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(c >> shift) & 0xFu];
  return s;
}

bool ZDColorFromHex(UnicodeStringView input, TZDColor& c) {
  c = 0;
  const UnicodeString trimmed = Trim(input);
  if (trimmed.empty()) return false;
  // The view points into trimmed, which must outlive it.
  UnicodeStringView t = trimmed;
  if (t[0] == u'$' || t[0] == u'#') t.remove_prefix(1);
  LongWord v = 0;
  // Length alone does not settle the form: "clYellow" has eight characters too, fails in ParseHex
  // and goes on to the name search.
  if ((t.size() == 6 || t.size() == 8) && ParseHex(t, v)) {
    // Six digits get full alpha, so "#3A8DE8" gives 0xFF3A8DE8; eight digits keep their own, even
    // 00.
    c = t.size() == 6 ? (0xFF000000u | v) : v;
    return true;
  }
  for (const TNamedColor& n : kColorNames)
    if (SameText(trimmed, n.Name)) {
      c = ZDColorFromTColor(n.Value, 255);
      return true;
    }
  return false;
}

std::vector<TZDColor> ZDPixelsOfGraphic(TGraphic* g) {
  std::vector<TZDColor> px;
  if (!g) return px;
  // A negative size counts as 0; cast to size_t unclamped, it would ask for an enormous vector.
  const LongInt w = std::max<LongInt>(g->GetWidth(), 0), h = std::max<LongInt>(g->GetHeight(), 0);
  px.resize(size_t(w) * size_t(h));
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      px[size_t(y) * size_t(w) + size_t(x)] = ZDColorFromTColor(g->PixelColor(x, y), g->PixelAlpha(x, y));
  return px;
}

LongInt ZDImageListAddLCL(TZDImageList* list, const IZDImageListSource* source) {
  if (!list || !source || source->Count() <= 0) return -1;
  LongInt first = -1;
  list->BeginUpdate();
  try {
    for (LongInt i = 0; i < source->Count(); ++i) {
      std::vector<TZDColor> px;
      LongInt w = 0, h = 0;
      // Skipped images leave no gap, so later images' positions in list can differ from those in
      // source. The size check keeps AddPixels from being handed fewer than w * h pixels.
      if (!source->Image(i, px, w, h) || w <= 0 || h <= 0 || px.size() < size_t(w) * size_t(h)) continue;
      // Must come before the mask, which clears alpha again for transparent pixels.
      if (!source->HasAlpha())
        for (TZDColor& p : px) p |= 0xFF000000u;
      const std::vector<bool> mask = source->Mask(i);
      // A mask shorter than the pixels, including the empty one of a list without masks, is
      // ignored as a whole.
      if (mask.size() >= px.size())
        for (size_t k = 0; k < px.size(); ++k)
          if (mask[k]) px[k] &= 0x00FFFFFFu;
      // Read before adding, when the count equals the index the next image will get.
      const LongInt count = list->GetCount();
      list->AddPixels(px.data(), w, h, 0);
      if (first < 0) first = count;
    }
  } catch (...) {
    // Closes the update on failure as well; images added before the exception stay in the list.
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
  return first;
}

TZDTexture* TZDHostControl::TextureFromBitmap(TBitmap* bitmap) {
  if (!bitmap || !FSurface || !FSurface->Renderer) return nullptr;
  const std::vector<TZDColor> px = ZDPixelsOfGraphic(bitmap);
  TZDTexture* t = FSurface->Renderer->CreateTexture(bitmap->GetWidth(), bitmap->GetHeight());
  // The pitch is in bytes, four per pixel: a width of 100 gives 400. An empty bitmap skips the
  // upload, but its texture is still returned.
  if (t && !px.empty()) t->Upload(px.data(), bitmap->GetWidth() * 4);
  return t;
}

TZDTexture* TZDHostControl::TextureFromGraphic(TGraphic* graphic) {
  if (!graphic) return nullptr;
  // Bitmaps skip the redraw below, so their pixels are read directly instead of being blended onto
  // black.
  if (auto* b = dynamic_cast<TBitmap*>(graphic)) return TextureFromBitmap(b);
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetPixelFormat(pf32bit);
  b->SetSize(graphic->GetWidth(), graphic->GetHeight());
  // Gives every pixel a defined colour before drawing, since the graphic may leave some uncovered.
  b->Canvas()->Brush.Color = clBlack;
  b->Canvas()->FillRect(0, 0, b->GetWidth(), b->GetHeight());
  b->Canvas()->Draw(0, 0, graphic);
  return TextureFromBitmap(b.get());
}

TZDTexture* TZDHostControl::LoadTexture(const UnicodeString& fileName) {
  // Only a missing file is answered with null here; an exception from LoadFromFile passes to the
  // caller.
  if (!FileExistsEx(fileName)) return nullptr;
  TOwned<TPicture> picture(New<TPicture>());
  picture->LoadFromFile(fileName);
  return TextureFromGraphic(picture->Graphic());
}

}  // namespace zp
