// Fonts and the font cache. A font is a family, a size in logical units and styles realised at the
// surface's pixel scale; it rasterises glyphs on demand into the glyph atlas and caches them by code
// point. The font cache hands out fonts by family, size and styles, owns them and the atlas.
#pragma once

#include <map>
#include <unordered_map>
#include <vector>

#include "gui/render/glyph_atlas.h"

namespace zp {

enum TZDFontStyle : Byte { zfsBold, zfsItalic, zfsUnderline };
using TZDFontStyles = TZDSet<TZDFontStyle>;

struct TZDGlyphBitmap {
  LongInt Width = 0, Height = 0;
  LongInt Left = 0;          // pen position to the left column
  LongInt Top = 0;           // baseline up to the top row
  Single Advance = 0;        // device pixels
  std::vector<Byte> Pixels;  // Width × Height coverage values, top row first
};

struct TZDGlyph {
  bool Valid = false;
  bool InAtlas = false;
  TZDAtlasRect AtlasRect;
  LongInt Left = 0, Top = 0, Width = 0, Height = 0;
  Single Advance = 0;  // logical units
};
using PZDGlyph = TZDGlyph*;

class TZDFontCache;

class TZDFont : public TBetterObject {
  ZP_CLASS(TZDFont, TBetterObject)
 public:
  void Init() override;

  virtual bool RasterizeGlyph(WideChar ch, TZDGlyphBitmap& bmp) = 0;
  virtual bool RasterizeCodepoint(LongWord cp, TZDGlyphBitmap& bmp);
  // Sets Ascent, Descent and LineHeight in device pixels for PixelSize.
  virtual void LoadMetrics() = 0;

  void Setup(TZDFontCache* cache, const UnicodeString& family, LongInt size, TZDFontStyles styles);
  void Rescale(Single scale);
  // The returned pointer is valid until the next new glyph is added to this font.
  PZDGlyph GetGlyph(WideChar ch) { return GetCodepointGlyph(ch); }
  PZDGlyph GetCodepointGlyph(LongWord cp);
  Single CharWidth(WideChar ch) { return GetGlyph(ch)->Advance; }
  Single TextWidth(UnicodeStringView s);
  LongInt GlyphCount() const { return FGlyphCount; }

  UnicodeString Family;
  LongInt Size = 0;
  TZDFontStyles Styles;
  Single Scale = 1.0f;
  LongInt PixelSize = 1;
  Single Ascent = 0, Descent = 0, LineHeight = 0;
  TZDFontCache* Cache = nullptr;

 private:
  std::unordered_map<LongWord, LongInt> FGlyphMap;
  std::vector<TZDGlyph> FGlyphs;
  LongInt FGlyphCount = 0;
  TZDGlyphBitmap FScratch;
};

// The 8×8 IBM PC character set (code page 437), scaled by whole pixels.
class TZDBuiltinFont : public TZDFont {
  ZP_CLASS(TZDBuiltinFont, TZDFont)
 public:
  bool RasterizeGlyph(WideChar ch, TZDGlyphBitmap& bmp) override;
  void LoadMetrics() override;
};

// Reads the UTF-16 unit at the 1-based index i and advances i past it; a proper surrogate pair gives
// its code point, any other surrogate U+FFFD.
LongWord NextTextCodepoint(UnicodeStringView s, LongInt& i);
// Draws the braille patterns U+2800..U+28FF; false for every other character.
bool RasterizeBraille(WideChar ch, LongInt pixelSize, TZDGlyphBitmap& bmp);
// The built-in character sheet: the row byte of character c, row r is at r*16 + c%16 + (c/16)*128.
extern const Byte ZDBuiltinFont8x8[2048];

class TZDFontCache : public TBetterObject {
  ZP_CLASS(TZDFontCache, TBetterObject)
 public:
  ~TZDFontCache() override;
  void Init() override;

  TZDFont* Get(const UnicodeString& family, LongInt size, TZDFontStyles styles);
  void SetPixelScale(Single scale);
  // When the atlas ran full, empties it and every font's glyphs so the next frame re-rasterises only
  // what it draws; true when that happened (the caller then rebuilds its lists). Call between
  // frames only: recorded texture coordinates become stale.
  bool ReclaimAtlasIfFull();
  static UnicodeString FontKey(const UnicodeString& family, LongInt size, TZDFontStyles styles);
  size_t FontCount() const { return FFonts.size(); }

  TZDGlyphAtlas* Atlas = nullptr;
  Single PixelScale = 1.0f;
  // The class Get makes; nullptr means TZDBuiltinFont.
  static const TClass* DefaultFontClass;

 private:
  void RescaleAll(Single scale);
  std::map<UnicodeString, TZDFont*> FFonts;
};

}  // namespace zp
