// TFastCanvas: the drawing surface of a TFastBitmap. Every pixel of the bitmap layer is read and
// written through it: translation, rectangles, lines, pasting, averaging, iteration (sequential or
// row-parallel on the global multi-queue) and text drawn from a 16 x 16 glyph picture. TFontCache keeps
// the glyph pictures of the process.
#pragma once

#include <functional>
#include <map>

#include "foundation/objects/shared_object.h"
#include "graphics/color_conversion.h"

namespace zp {

class TFastBitmap;

struct TIntPoint {
  LongInt x = 0, y = 0;
};

struct TFontinfo {
  Int64 GlyphWidth = 0;
  Int64 GlyphHeight = 0;
  Int64 GlyphColumns = 16;
  Int64 GlyphRows = 16;
  TFastBitmap* Picture = nullptr;  // owned
  UnicodeString FontName;

  // Nothing when the name equals the loaded one (ignoring case). Otherwise the picture is replaced by
  // the cache's copy of the new font, so a second font takes effect; the glyph size follows it.
  void LoadFont(const UnicodeString& fileName);
  // Inclusive edges of the glyph cell of the low byte of ch.
  void GetSourceRect(WideChar ch, Int64& left, Int64& top, Int64& right, Int64& bottom) const;
  void Cleanup();
};

using TPixelProc = std::function<void(LongInt x, LongInt y)>;

class TFastCanvas : public TSharedObject {
  ZP_CLASS(TFastCanvas, TSharedObject)
 public:
  TFastBitmap* Owner = nullptr;
  TFontinfo Font;
  TColor PenColor = TColor(0);
  TColor TextColor = TColor(0);
  TIntPoint PenPos;
  TIntPoint TextOrigin;
  TIntPoint TextPos;
  TIntPoint Translation;

  ~TFastCanvas() override;

  void SetOwner(TFastBitmap* bitmap) { Owner = bitmap; }
  void ClearTranslation() { Translation = {}; }
  void ResetTextPos() { TextPos = {}; }

  // Translation added; 0 outside the bitmap.
  TColor GetPixels(LongInt x, LongInt y) const;
  // Translation added; nothing outside. The alpha byte is stored only when the bitmap has HasAlpha.
  void SetPixels(LongInt x, LongInt y, TColor c);
  THSLnativefloatColor GetHSLPixels(LongInt x, LongInt y) const;
  void SetHSLPixels(LongInt x, LongInt y, const THSLnativefloatColor& hsl);
  void Clear(TColor c);

  // Fills x1 <= x < x2, y1 <= y < y2 (x ordered, y not).
  void Rectangle(LongInt x1, LongInt y1, LongInt x2, LongInt y2);
  // The outline, all ends included.
  void EmptyRectangle(LongInt x1, LongInt y1, LongInt x2, LongInt y2);
  // From PenPos to (x, y); PenPos unchanged. A zero-length line sets the pen point.
  void LineTo(LongInt x, LongInt y, TColor c);
  [[noreturn]] void Arc();

  void Paste(TFastBitmap* source, LongInt x, LongInt y, bool blend);
  TColor GetAveragePixel(LongInt x, LongInt y, LongInt rx, LongInt ry) const;

  void Iterate(const TPixelProc& proc);
  // Rows in parallel on the global multi-queue; returns when every row is done.
  void IterateMT(const TPixelProc& proc);

  void LoadFont(const UnicodeString& fileName) { Font.LoadFont(fileName); }
  void DrawChar_2X(WideChar ch, LongInt x, LongInt y);
  void DrawChar_NativeRes(WideChar ch, LongInt x, LongInt y);
  // LF moves down two glyph heights, CR back to column 0; other code units are drawn at double size.
  void DrawText(UnicodeStringView text);
};

class TFontCache : public TSharedObject {
  ZP_CLASS(TFontCache, TSharedObject)
 public:
  ~TFontCache() override;
  // Loads the file under its lower-case name unless present. The caller holds the lock. A load that
  // raises leaves the cache unchanged.
  void CacheFont(const UnicodeString& fileName);
  // A copy of the cached picture (the caller owns it), loading it first when needed.
  TFastBitmap* LoadFont(const UnicodeString& fileName);
  // Number of pictures loaded (for tests and diagnostics).
  size_t Count();

 private:
  std::map<UnicodeString, TFastBitmap*> FFonts;
};

// The process's font cache, made on first use and freed at exit.
TFontCache* FC();

}  // namespace zp
