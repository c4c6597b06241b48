/*
 * Turns text into cached glyphs. NextTextCodepoint splits UTF-16 into code points;
 * GetCodepointGlyph looks each one up and, on a miss, rasterises it into a scratch bitmap, copies
 * the coverage into the shared atlas and stores the metrics. TZDFontCache creates fonts on first
 * request and passes its pixel scale to them. Glyph records hold atlas rectangles, so emptying the
 * atlas and dropping the records of every font must go together, which RescaleAll does.
 */
#include "gui/render/fonts.h"

#include <algorithm>

#include "foundation/base/sysutils.h"

namespace zp {

const TClass* TZDFontCache::DefaultFontClass = nullptr;

// Needs 1 <= i <= s.size(). The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600 and
// moves i by two.
LongWord NextTextCodepoint(UnicodeStringView s, LongInt& i) {
  const LongWord u = s[size_t(i - 1)];
  ++i;
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (size_t(i) <= s.size()) {
      const LongWord low = s[size_t(i - 1)];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00);
      }
    }
    return 0xFFFD;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

bool RasterizeBraille(WideChar ch, LongInt pixelSize, TZDGlyphBitmap& bmp) {
  if (ch < 0x2800 || ch > 0x28FF) return false;
  bmp.Height = std::max(8, pixelSize);
  bmp.Width = std::max(6, ZDRound(Single(bmp.Height) * 0.6f));
  bmp.Advance = Single(bmp.Width + 1);
  bmp.Left = 0;
  bmp.Top = ZDRound(Single(bmp.Height) * 0.8f);
  bmp.Pixels.assign(size_t(bmp.Width) * size_t(bmp.Height), 0);
  const LongInt r = std::max(1, bmp.Height / 12);
  // Bit number of each dot, two per row from the top: the code points number the left column's
  // upper three dots first, then the right column's, then the bottom row. U+2808 has only bit 3
  // set and so draws the top right dot.
  static constexpr int kBit[8] = {0, 3, 1, 4, 2, 5, 6, 7};
  const LongWord bits = LongWord(ch - 0x2800);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (!((bits >> kBit[i * 2 + j]) & 1u)) continue;
      const LongInt cx = ZDRound((Single(j) + 0.5f) * Single(bmp.Width) * 0.5f);
      const LongInt cy = ZDRound((Single(i) + 0.5f) * Single(bmp.Height) * 0.25f);
      for (LongInt y = std::max(0, cy - r); y <= std::min(bmp.Height - 1, cy + r); ++y)
        for (LongInt x = std::max(0, cx - r); x <= std::min(bmp.Width - 1, cx + r); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            bmp.Pixels[size_t(y) * size_t(bmp.Width) + size_t(x)] = 255;
    }
  }
  return true;
}

void TZDFont::Init() {
  inherited::Init();
  FGlyphMap.clear();
  FGlyphs.assign(128, TZDGlyph{});
  FGlyphCount = 0;
}

bool TZDFont::RasterizeCodepoint(LongWord cp, TZDGlyphBitmap& bmp) {
  // A WideChar holds one UTF-16 unit, so a higher code point would be cut down to a different
  // character.
  if (cp > 0xFFFF) return false;
  return RasterizeGlyph(WideChar(cp), bmp);
}

void TZDFont::Setup(TZDFontCache* cache, const UnicodeString& family, LongInt size, TZDFontStyles styles) {
  Cache = cache;
  Family = family;
  Size = size;
  Styles = styles;
  Rescale(cache ? cache->PixelScale : 1.0f);
}

void TZDFont::Rescale(Single scale) {
  if (!(scale > 0)) scale = 1.0f;
  Scale = scale;
  PixelSize = std::max(1, ZDRound(Single(Size) * scale));
  // The cached glyphs were made for the previous pixel size. FGlyphs keeps its storage and is
  // overwritten from index 0; the atlas space is not released here.
  FGlyphMap.clear();
  FGlyphCount = 0;
  LoadMetrics();
  // LoadMetrics works in device pixels, layout in logical units: the built-in font at size 12 and
  // scale 1.5 has PixelSize 18 and a line height of 18, which becomes 12.
  if (Scale != 1.0f) {
    Ascent /= Scale;
    Descent /= Scale;
    LineHeight /= Scale;
  }
}

PZDGlyph TZDFont::GetCodepointGlyph(LongWord cp) {
  if (auto it = FGlyphMap.find(cp); it != FGlyphMap.end()) return &FGlyphs[size_t(it->second)];
  TZDGlyph g;
  // One bitmap for every glyph the font rasterises: its buffer is reused.
  TZDGlyphBitmap& bmp = FScratch;
  bmp.Width = bmp.Height = bmp.Left = bmp.Top = 0;
  bmp.Advance = 0;
  bmp.Pixels.clear();
  bool ok = cp <= 0xFFFF && RasterizeBraille(WideChar(cp), PixelSize, bmp);
  if (!ok) ok = RasterizeCodepoint(cp, bmp);
  if (ok) {
    g.Valid = true;
    g.Advance = bmp.Advance / Scale;
    g.Left = bmp.Left;
    g.Top = bmp.Top;
    g.Width = bmp.Width;
    g.Height = bmp.Height;
    // A bitmap shorter than its stated size is never read past its end.
    if (g.Width > 0 && g.Height > 0 && Cache && Cache->Atlas &&
        bmp.Pixels.size() >= size_t(g.Width) * size_t(g.Height)) {
      TZDAtlasRect rect;
      // Without room the glyph is still cached with its advance, so text keeps its layout, but
      // InAtlas stays false until a rescale clears the record.
      if (Cache->Atlas->Allocate(g.Width, g.Height, rect)) {
        Cache->Atlas->WriteAlpha(rect, bmp.Pixels.data(), g.Width);
        g.AtlasRect = rect;
        g.InAtlas = true;
      }
    }
  } else if (cp != u'?') {
    // Copied by value, because the call may add '?' to FGlyphs and move the array. The copy shares
    // the atlas rectangle of '?'; a font that lacks '?' too caches an invalid glyph of zero width.
    g = *GetGlyph(u'?');
  }
  if (FGlyphCount >= LongInt(FGlyphs.size())) FGlyphs.resize(std::max<size_t>(FGlyphs.size() * 2, 1));
  FGlyphs[size_t(FGlyphCount)] = g;
  FGlyphMap[cp] = FGlyphCount;
  return &FGlyphs[size_t(FGlyphCount++)];
}

// Measuring rasterises glyphs not yet cached, so it can fill the atlas just as drawing does.
Single TZDFont::TextWidth(UnicodeStringView s) {
  Single w = 0;
  LongInt i = 1;
  while (size_t(i) <= s.size()) w += GetCodepointGlyph(NextTextCodepoint(s, i))->Advance;
  return w;
}

void TZDBuiltinFont::LoadMetrics() {
  const LongInt s = std::max(1, PixelSize / 8);
  Ascent = Single(7 * s);
  Descent = Single(s);
  LineHeight = Single(9 * s);
}

bool TZDBuiltinFont::RasterizeGlyph(WideChar ch, TZDGlyphBitmap& bmp) {
  const LongWord c = ch >= 0x100 ? 63u : LongWord(ch);
  const LongInt s = std::max(1, PixelSize / 8);
  bmp.Left = 0;
  bmp.Top = 7 * s;
  bmp.Advance = Single(8 * s);
  if (c == 32) {
    bmp.Width = bmp.Height = 0;
    bmp.Pixels.clear();
    return true;
  }
  bmp.Width = bmp.Height = 8 * s;
  const size_t w = size_t(bmp.Width);
  bmp.Pixels.assign(w * w, 0);
  const bool bold = Styles.Contains(zfsBold);
  for (LongInt r = 0; r < 8; ++r) {
    // For 'A' (65) row 0 is at 1 + 4 * 128 = 513 and row 1 at 529. Bit 0 is the leftmost pixel.
    const Byte row = ZDBuiltinFont8x8[size_t(r) * 16 + c % 16 + (c / 16) * 128];
    for (LongInt b = 0; b < 8; ++b) {
      if (!((row >> b) & 1)) continue;
      for (LongInt y = r * s; y < (r + 1) * s; ++y) {
        for (LongInt x = b * s; x < (b + 1) * s; ++x) {
          bmp.Pixels[size_t(y) * w + size_t(x)] = 255;
          // Bold widens by one device pixel; the bound keeps the extra pixel from wrapping into
          // the next row.
          if (bold && size_t(x + 1) < w) bmp.Pixels[size_t(y) * w + size_t(x + 1)] = 255;
        }
      }
    }
  }
  return true;
}

TZDFontCache::~TZDFontCache() {
  for (auto& [key, font] : FFonts) FreeObject(font);
  FFonts.clear();
  FreeAndNil(Atlas);
}

void TZDFontCache::Init() {
  inherited::Init();
  Atlas = New<TZDGlyphAtlas>();
  PixelScale = 1.0f;
}

UnicodeString TZDFontCache::FontKey(const UnicodeString& family, LongInt size, TZDFontStyles styles) {
  UnicodeString key = family;
  for (char16_t& ch : key)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  key += u"|" + IntToStr(size) + u"|";
  if (styles.Contains(zfsBold)) key += u'B';
  if (styles.Contains(zfsItalic)) key += u'I';
  if (styles.Contains(zfsUnderline)) key += u'U';
  return key;
}

TZDFont* TZDFontCache::Get(const UnicodeString& family, LongInt size, TZDFontStyles styles) {
  const UnicodeString key = FontKey(family, size, styles);
  if (auto it = FFonts.find(key); it != FFonts.end()) return it->second;
  TOwned<TZDFont> font;
  if (DefaultFontClass) {
    TObject* obj = DefaultFontClass->Create();
    font.reset(dynamic_cast<TZDFont*>(obj));
    if (!font) FreeObject(obj);
  }
  if (!font) font.reset(New<TZDBuiltinFont>());
  font->Setup(this, family, size, styles);
  TZDFont* f = font.release();
  FFonts[key] = f;
  return f;
}

void TZDFontCache::RescaleAll(Single scale) {
  Atlas->Reset();
  for (auto& [key, font] : FFonts) font->Rescale(scale);
}

void TZDFontCache::SetPixelScale(Single scale) {
  if (!(scale > 0) || scale == PixelScale) return;
  PixelScale = scale;
  RescaleAll(scale);
}

bool TZDFontCache::ReclaimAtlasIfFull() {
  if (!Atlas->Full) return false;
  // The scale is unchanged; the call is made to drop all glyphs. TZDFont pointers stay valid,
  // glyph records do not.
  RescaleAll(PixelScale);
  return true;
}

}  // namespace zp
