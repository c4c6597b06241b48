/*
 * Draws shapes, pasted pictures and text into the rows of the bitmap set as Owner. Drawing ends in
 * SetPixels and reading goes through GetPixels; these two add Translation, clip to the bitmap and
 * know the byte order of a pixel, so the other methods need no bounds checks of their own. Text
 * needs a font loaded first: the process-wide cache reads the glyph picture from disk once, and
 * the canvas keeps a private copy. Pen and text positions are state that lasts between calls.
 */
#include "graphics/fast_canvas.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/multi_queue.h"
#include "graphics/color_blending.h"
#include "graphics/curves.h"
#include "graphics/fast_bitmap.h"

namespace zp {

TFastCanvas::~TFastCanvas() {
  // TFontinfo has no destructor, so its picture has to be freed here.
  Font.Cleanup();
}

TColor TFastCanvas::GetPixels(LongInt x, LongInt y) const {
  x += Translation.x;
  y += Translation.y;
  // Width and Height can be set without allocating rows, so the row is also checked against
  // AllocatedRows.
  if (!Owner || x < 0 || y < 0 || x >= Owner->Width || y >= Owner->Height || Owner->AllocatedRows <= y)
    return TColor(0);
  const Byte* p = Owner->GetScanline(y) + static_cast<size_t>(x) * static_cast<size_t>(Owner->BytesPerPixel);
  // Byte 3 is the low byte of the colour: stored bytes 0x40, 0x10, 0x20, 0x30 read back as
  // 0x40102030.
  return TColor(LongWord(p[3]) | (LongWord(p[2]) << 8) | (LongWord(p[1]) << 16) | (LongWord(p[0]) << 24));
}

void TFastCanvas::SetPixels(LongInt x, LongInt y, TColor c) {
  x += Translation.x;
  y += Translation.y;
  if (!Owner || x < 0 || y < 0 || x >= Owner->Width || y >= Owner->Height || Owner->AllocatedRows <= y)
    return;
  Byte* p = Owner->GetScanline(y) + static_cast<size_t>(x) * static_cast<size_t>(Owner->BytesPerPixel);
  p[0] = Owner->HasAlpha ? FourthByte(c) : 0;
  p[1] = Blue(c);
  p[2] = Green(c);
  p[3] = Red(c);
}

THSLnativefloatColor TFastCanvas::GetHSLPixels(LongInt x, LongInt y) const {
  THSLnativefloatColor hsl;
  hsl.FromColor(GetPixels(x, y));
  return hsl;
}

void TFastCanvas::SetHSLPixels(LongInt x, LongInt y, const THSLnativefloatColor& hsl) {
  SetPixels(x, y, hsl.ToColor());
}

void TFastCanvas::Clear(TColor c) {
  if (!Owner) return;
  for (LongInt y = 0; y < Owner->Height; ++y)
    for (LongInt x = 0; x < Owner->Width; ++x) SetPixels(x, y, c);
}

void TFastCanvas::Rectangle(LongInt x1, LongInt y1, LongInt x2, LongInt y2) {
  if (x1 > x2) std::swap(x1, x2);
  for (LongInt y = y1; y < y2; ++y)
    for (LongInt x = x1; x < x2; ++x) SetPixels(x, y, PenColor);
}

void TFastCanvas::EmptyRectangle(LongInt x1, LongInt y1, LongInt x2, LongInt y2) {
  if (x1 > x2) std::swap(x1, x2);
  for (LongInt x = x1; x <= x2; ++x) {
    SetPixels(x, y1, PenColor);
    SetPixels(x, y2, PenColor);
  }
  for (LongInt y = y1; y <= y2; ++y) {
    SetPixels(x1, y, PenColor);
    SetPixels(x2, y, PenColor);
  }
}

void TFastCanvas::LineTo(LongInt x, LongInt y, TColor c) {
  const LongInt px = PenPos.x, py = PenPos.y;
  // Both spans are zero here, so neither branch below would have a range to interpolate over.
  if (px == x && py == y) {
    SetPixels(x, y, c);
    return;
  }
  // Steps along the longer axis, one pixel per step, so that steep and flat lines have no gaps.
  // From (0,0) to (4,2), column 2 gets row 1. Equal spans take the branch that steps by rows.
  if (std::abs(y - py) < std::abs(x - px)) {
    const LongInt a = std::min(x, px), b = std::max(x, px);
    for (LongInt i = a; i <= b; ++i) {
      const Single v = Interpolate(static_cast<Single>(i), static_cast<Single>(py), static_cast<Single>(y),
                                   static_cast<Single>(px), static_cast<Single>(x));
      SetPixels(i, static_cast<LongInt>(Round(v)), c);
    }
  } else {
    const LongInt a = std::min(y, py), b = std::max(y, py);
    for (LongInt j = a; j <= b; ++j) {
      const Single v = Interpolate(static_cast<Single>(j), static_cast<Single>(px), static_cast<Single>(x),
                                   static_cast<Single>(py), static_cast<Single>(y));
      SetPixels(static_cast<LongInt>(Round(v)), j, c);
    }
  }
}

void TFastCanvas::Arc() {
  throw Exception(u"unimplemented");
}

void TFastCanvas::Paste(TFastBitmap* source, LongInt x, LongInt y, bool blend) {
  for (LongInt j = 0; j < source->Height; ++j)
    for (LongInt i = 0; i < source->Width; ++i) {
      // Read through the source's own canvas, so its Translation counts too. With blend, the
      // result mixes source and existing pixel half and half.
      TColor c = source->Canvas->GetPixels(i, j);
      if (blend) c = ColorBlend(c, GetPixels(x + i, y + j), 0.5f);
      SetPixels(x + i, y + j, c);
    }
}

TColor TFastCanvas::GetAveragePixel(LongInt x, LongInt y, LongInt rx, LongInt ry) const {
  if (!Owner) return TColor(0);
  TGiantColor sum(0, 0, 0, 0);
  LongInt count = 0;
  // The window is cut at the bitmap's edges and just the pixels left are counted: radius 1 around
  // (0,0) averages four pixels, not nine. A window wholly outside leaves count at 0, which must
  // not reach the division.
  for (LongInt py = std::max(0, y - ry); py <= std::min(Owner->Height - 1, y + ry); ++py)
    for (LongInt px = std::max(0, x - rx); px <= std::min(Owner->Width - 1, x + rx); ++px) {
      sum = sum + GetPixels(px, py);
      ++count;
    }
  if (count == 0) return TColor(0);
  TGiantColor avg = sum / count;
  avg.a = 1;
  return avg.ToColorWithAlpha(1);
}

void TFastCanvas::Iterate(const TPixelProc& proc) {
  if (!Owner) return;
  for (LongInt y = 0; y < Owner->Height; ++y)
    for (LongInt x = 0; x < Owner->Width; ++x) proc(x, y);
}

void TFastCanvas::IterateMT(const TPixelProc& proc) {
  // The end of the range below is inclusive, so a height of 0 would ask for rows 0 to -1.
  if (!Owner || Owner->Height <= 0) return;
  const LongInt w = Owner->Width;
  ForX_QI(
      0, Owner->Height - 1, 32,
      [&proc, w](Int64 row) {
        for (LongInt x = 0; x < w; ++x) proc(x, static_cast<LongInt>(row));
      },
      TForXOptions{fxEndInclusive, fxNoCPUExpense});
}

void TFastCanvas::DrawChar_2X(WideChar ch, LongInt x, LongInt y) {
  if (!Font.Picture) return;
  Int64 left = 0, top = 0, right = 0, bottom = 0;
  Font.GetSourceRect(ch, left, top, right, bottom);
  TFastCanvas* fc = Font.Picture->Canvas;
  // The edges are inclusive, hence <=. Each glyph pixel fills a 2 x 2 block: pixel (3,5) lands on
  // columns x+6 and x+7, rows y+10 and y+11.
  for (Int64 j = 0; j <= bottom - top; ++j)
    for (Int64 i = 0; i <= right - left; ++i) {
      const TColor fp = fc->GetPixels(static_cast<LongInt>(left + i), static_cast<LongInt>(top + j));
      for (LongInt k = 0; k < 2; ++k)
        for (LongInt l = 0; l < 2; ++l) {
          const LongInt dx = x + 2 * static_cast<LongInt>(i) + k, dy = y + 2 * static_cast<LongInt>(j) + l;
          SetPixels(dx, dy, ColorBlend_ForegroundSourceAlpha(GetPixels(dx, dy), fp, 1));
        }
    }
}

void TFastCanvas::DrawChar_NativeRes(WideChar ch, LongInt x, LongInt y) {
  if (!Font.Picture) return;
  Int64 left = 0, top = 0, right = 0, bottom = 0;
  Font.GetSourceRect(ch, left, top, right, bottom);
  TFastCanvas* fc = Font.Picture->Canvas;
  auto pass = [&](LongInt ox, LongInt oy, TColor colour, Single opacity) {
    for (Int64 j = 0; j <= bottom - top; ++j)
      for (Int64 i = 0; i <= right - left; ++i) {
        const TColor fp = fc->GetPixels(static_cast<LongInt>(left + i), static_cast<LongInt>(top + j));
        const LongInt dx = x + static_cast<LongInt>(i) + ox, dy = y + static_cast<LongInt>(j) + oy;
        // The mask tints the glyph: a white pixel 0xFFFFFFFF takes the colour, a black one stays
        // black. The 0xFF000000 added to the colour by the callers keeps the glyph's own alpha
        // byte.
        SetPixels(dx, dy, ColorBlend_ForegroundSourceAlpha(GetPixels(dx, dy), TColor(fp & colour), opacity));
      }
  };
  // Nine half-opaque passes in PenColor, shifted by up to one pixel, form the outline. The
  // TextColor pass must come last or the outline would cover it.
  for (LongInt k = -1; k <= 1; ++k)
    for (LongInt l = -1; l <= 1; ++l) pass(k, l, TColor(PenColor | 0xFF000000u), 0.5f);
  pass(0, 0, TColor(TextColor | 0xFF000000u), 1);
}

void TFastCanvas::DrawText(UnicodeStringView text) {
  for (const WideChar ch : text) {
    // Code 10 keeps the column and 13 keeps the row, so a full line break needs both. TextPos
    // carries on into the next call until it is reset.
    if (ch == 10) {
      TextPos.y += static_cast<LongInt>(2 * Font.GlyphHeight);
    } else if (ch == 13) {
      TextPos.x = 0;
    } else {
      DrawChar_2X(ch, TextOrigin.x + TextPos.x, TextOrigin.y + TextPos.y);
      TextPos.x += static_cast<LongInt>(2 * Font.GlyphWidth);
    }
  }
}

void TFontinfo::LoadFont(const UnicodeString& fileName) {
  // The name alone is not enough: Cleanup drops the picture but leaves FontName.
  if (Picture && LowerCase(fileName) == LowerCase(FontName)) return;
  // Fetched before Cleanup, so a load that raises leaves the old font in use.
  TFastBitmap* pic = FC()->LoadFont(fileName);
  if (!pic) return;
  Cleanup();
  Picture = pic;
  GlyphColumns = 16;
  GlyphRows = 16;
  // The sheet holds 16 x 16 cells: a picture of 128 x 256 gives glyphs of 8 x 16.
  GlyphWidth = Picture->Width / 16;
  GlyphHeight = Picture->Height / 16;
  FontName = fileName;
}

void TFontinfo::GetSourceRect(WideChar ch, Int64& left, Int64& top, Int64& right, Int64& bottom) const {
  // With 8 x 16 glyphs, code 65 is column 1, row 4: left 8, top 64, right 15, bottom 79.
  const Int64 c = ch & 0xFF;
  left = GlyphWidth * (c % GlyphColumns);
  top = GlyphHeight * (c / GlyphColumns);
  right = left + GlyphWidth - 1;
  bottom = top + GlyphHeight - 1;
}

void TFontinfo::Cleanup() {
  FreeObject(Picture);
  Picture = nullptr;
}

TFontCache::~TFontCache() {
  for (auto& [name, pic] : FFonts) FreeObject(pic);
}

void TFontCache::CacheFont(const UnicodeString& fileName) {
  const UnicodeString key = LowerCase(fileName);
  if (FFonts.count(key)) return;
  // The holder frees the picture if the load raises, and the map gets its entry after the load.
  TOwned<TFastBitmap> pic(New<TFastBitmap>());
  pic->LoadFromFile(fileName);
  FFonts[key] = pic.release();
}

TFastBitmap* TFontCache::LoadFont(const UnicodeString& fileName) {
  Lock();
  // Releases the lock on every way out, also when the load raises. The copy is made before that,
  // still under the lock.
  struct TUnlock {
    TFontCache* c;
    ~TUnlock() { c->Unlock(); }
  } unlock{this};
  CacheFont(fileName);
  const auto it = FFonts.find(LowerCase(fileName));
  if (it == FFonts.end()) return nullptr;
  return TFastBitmap::CopyCreate(it->second);
}

size_t TFontCache::Count() {
  Lock();
  const size_t n = FFonts.size();
  Unlock();
  return n;
}

TFontCache* FC() {
  // A function-local static is initialised once even if several threads make the first call
  // together.
  static const TOwned<TFontCache> cache(New<TFontCache>());
  return cache.get();
}

}  // namespace zp
