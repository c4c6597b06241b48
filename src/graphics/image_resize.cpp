/*
 * Resizes a picture by collecting a colour sum and a count for each destination cell and dividing
 * at the end. ResizeImage spreads blended colours between neighbouring source pixels over spans of
 * cells; FasterResizeImage drops each source pixel it reads into one cell, and hands over to
 * ResizeImage as soon as either side grows. Both read through TSourcePixels, write to a separate
 * picture and copy that into the caller's picture as the last step. CanvasResample stands apart
 * and takes a single blended sample from a canvas.
 */
#include "graphics/image_resize.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "graphics/color_blending.h"
#include "graphics/fast_bitmap.h"

namespace zp {

namespace {

// Running total for one destination cell. Overlapping spans and merged pixels hit a cell several
// times, so the count is kept beside the sum.
struct TFilterInfo {
  TGiantColor Sum{0, 0, 0, 0};
  LongInt Count = 0;
};

inline Double D(Single v) {
  return static_cast<Double>(v);
}
// Narrows a double result back to Single after each addition, so that rounding happens at every
// step and not just at the end.
inline Single S(Double v) {
  return static_cast<Single>(v);
}

// byte / 255 as TGiantColor(c) stores it: Single(1 x byte / 255.0).
const auto kByteUnit = [] {
  std::array<Single, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = S(1.0 * b / 255.0);
  return t;
}();

// ColorBlendRGBA, which gives a itself at t = 0 and b itself at t = 1: the span ends need no blend.
inline TColor Blend(TColor a, TColor b, Single t) {
  // The exact comparisons are sound because callers divide an offset by its span length, which
  // gives exactly 0 at the first cell and exactly 1 at the last.
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  return ColorBlendRGBA(a, b, t);
}

void CheckSizes(const TFastBitmap* fb, LongInt w, LongInt h) {
  if (fb->Width <= 0 || fb->Height <= 0) throw ECritical(u"cannot resize an empty picture");
  if (w <= 0 || h <= 0) throw ECritical(u"cannot resize to " + IntToStr(w) + u" x " + IntToStr(h));
}

// Source rows that give the destination's aspect at the source's width (at least 1).
LongInt AspectRows(LongInt sW, LongInt dW, LongInt dH) {
  // A 400 pixel wide source going to 100 x 50 gives 0.5 x 400 = 200 rows. A very flat destination
  // can truncate to 0, and the callers divide by this number, hence the minimum of 1.
  const auto r = static_cast<LongInt>(static_cast<double>(dH) / dW * sW);
  return std::max(r, 1);
}

// The source's pixels as the canvas of a copy made with Assign reads them (alpha kept only when the
// picture has alpha), read straight from the rows when nothing else differs: no translation and every
// row allocated. Otherwise a copy is made and read through its canvas, as before.
class TSourcePixels {
 public:
  // In direct mode only the pointer is kept, so the picture must stay alive and unchanged while
  // this reader is in use. In the other mode the reader owns the copy and frees it.
  explicit TSourcePixels(TFastBitmap* fb) {
    const auto& t = fb->Canvas->Translation;
    // Four bytes a pixel is required because Get and the direct loop in FasterResizeImage step
    // through a row in fours.
    FDirect = t.x == 0 && t.y == 0 && fb->AllocatedRows >= fb->Height && fb->BytesPerPixel == 4;
    if (FDirect) {
      FBitmap = fb;
      FAlphaMask = fb->HasAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    } else {
      FCopy.reset(New<TFastBitmap>());
      FCopy->Assign(fb);
      FBitmap = FCopy.get();
    }
  }
  // The row's bytes (direct reading only).
  const Byte* Row(LongInt y) const { return FBitmap->GetScanline(y); }
  bool Direct() const { return FDirect; }
  TColor Get(LongInt x, LongInt y) const {
    if (!FDirect) return FBitmap->Canvas->GetPixels(x, y);
    const Byte* p = Row(y) + static_cast<size_t>(x) * 4;
    // In memory the fourth byte comes first and red last: the bytes 80 30 20 10 (hex) become
    // 0x80302010, or 0x00302010 when the picture has no alpha. Coordinates are not checked here.
    return TColor((LongWord(p[3]) | (LongWord(p[2]) << 8) | (LongWord(p[1]) << 16) | (LongWord(p[0]) << 24)) &
                  FAlphaMask);
  }

 private:
  TFastBitmap* FBitmap = nullptr;
  TOwned<TFastBitmap> FCopy;
  bool FDirect = false;
  LongWord FAlphaMask = 0xFFFFFFFFu;
};

}  // namespace

void ResizeImage(TFastBitmap* fb, LongInt w, LongInt h, bool aspectRows, bool noBlend) {
  // Tested ahead of CheckSizes because the next line divides by the width.
  if (fb->Width <= 0) throw ECritical(u"cannot resize an empty picture");
  // A 400 x 200 picture with w = 100 gets h = 50. A 1000 x 1 picture with w = 100 truncates to h =
  // 0, which CheckSizes then turns into an error.
  if (h < 1) h = static_cast<LongInt>(static_cast<double>(fb->Height) / fb->Width * w);
  if (w == fb->Width && h == fb->Height) return;
  CheckSizes(fb, w, h);
  const LongInt sW = fb->Width, sH = fb->Height, dW = w, dH = h;
  const TSourcePixels src(fb);
  TOwned<TFastBitmap> dest(New<TFastBitmap>());
  dest->Allocate(dW, dH);
  dest->HasAlpha = fb->HasAlpha;
  std::vector<TFilterInfo> cells(static_cast<size_t>(dW) * static_cast<size_t>(dH));
  const LongInt R = aspectRows ? AspectRows(sW, dW, dH) : sH;
  // R sets the scale of the row positions, but it can exceed the source height, so only rows that
  // exist are read. When R is smaller, the source rows from R down are not used.
  const LongInt rows = std::min(R, sH);
  LongInt yCur = 0;
  for (LongInt sy = 0; sy < rows; ++sy) {
    const LongInt yPrev = yCur;
    // Each span starts on the cell where the previous one ended and the last is forced to the
    // edge, so no cell is missed. Four rows going to eight end at 0, 2, 4 and 7; row 2 belongs to
    // two spans and is averaged over both.
    yCur = sy == rows - 1 ? dH - 1 : static_cast<LongInt>(static_cast<double>(sy) / R * dH);
    LongInt xCur = 0;
    // The first row and column have no neighbour before them and use themselves instead.
    const LongInt y0 = std::max(sy - 1, 0);
    for (LongInt sx = 0; sx < sW; ++sx) {
      const LongInt xPrev = xCur;
      xCur = sx == sW - 1 ? dW - 1 : static_cast<LongInt>(static_cast<double>(sx) / sW * dW);
      const LongInt x0 = std::max(sx - 1, 0);
      // A, B, C and D are the upper left, upper right, lower left and lower right corners of the
      // patch being filled.
      const TColor A = src.Get(x0, y0);
      const TColor B = noBlend ? A : src.Get(sx, y0);
      const TColor C = noBlend ? A : src.Get(x0, sy);
      const TColor D = noBlend ? A : src.Get(sx, sy);
      for (LongInt dy = yPrev; dy <= yCur; ++dy) {
        TColor left = A, right = B;
        // When shrinking, a span can be a single cell; its length of 0 must not reach the
        // division. The test on xPrev below does the same for columns.
        if (yPrev != yCur) {
          const auto t = static_cast<Single>(static_cast<double>(dy - yPrev) / (yCur - yPrev));
          left = Blend(A, C, t);
          right = Blend(B, D, t);
        }
        for (LongInt dx = xPrev; dx <= xCur; ++dx) {
          TColor c = left;
          if (xPrev != xCur)
            c = Blend(left, right, static_cast<Single>(static_cast<double>(dx - xPrev) / (xCur - xPrev)));
          TFilterInfo& cell =
              cells[static_cast<size_t>(dy) * static_cast<size_t>(dW) + static_cast<size_t>(dx)];
          // Sums here are in bytes, 0..255, which is why the average is converted with 255 below.
          // FasterResizeImage sums in 0..1 and converts with 1.
          cell.Sum.r += Red(c);
          cell.Sum.g += Green(c);
          cell.Sum.b += Blue(c);
          if (dest->HasAlpha) cell.Sum.a += FourthByte(c);
          ++cell.Count;
        }
      }
    }
  }
  for (LongInt dy = 0; dy < dH; ++dy)
    for (LongInt dx = 0; dx < dW; ++dx) {
      const TFilterInfo& cell =
          cells[static_cast<size_t>(dy) * static_cast<size_t>(dW) + static_cast<size_t>(dx)];
      TGiantColor avg(0, 0, 0, 0);
      if (cell.Count > 0) {
        avg = cell.Sum / cell.Count;
        // Alpha was not summed for such a picture, so it is set to the full byte value on the same
        // 0..255 scale.
        if (!dest->HasAlpha) avg.a = 255;
      }
      dest->Canvas->SetPixels(dx, dy, avg.ToColorWithAlpha(255));
    }
  // The source may still be read straight from fb's own rows until the loops are done, so fb must
  // not take the result any earlier.
  fb->FromFastBitmap(dest.get());
}

void FasterResizeImage(TFastBitmap* fb, LongInt w, LongInt h) {
  CheckSizes(fb, w, h);
  const LongInt sW = fb->Width, sH = fb->Height, dW = w, dH = h;
  // Growing would leave gaps in a box average: two columns going to four would land in cells 0 and
  // 2 only.
  if (sH < dH || sW < dW) {
    ResizeImage(fb, w, h, true, false);
    return;
  }
  const TSourcePixels src(fb);
  TOwned<TFastBitmap> dest(New<TFastBitmap>());
  dest->Allocate(dW, dH);
  std::vector<TFilterInfo> cells(static_cast<size_t>(dW) * static_cast<size_t>(dH));
  std::vector<LongInt> column(static_cast<size_t>(sW));
  for (LongInt sx = 0; sx < sW; ++sx)
    column[static_cast<size_t>(sx)] = static_cast<LongInt>(static_cast<double>(sx) / sW * dW);
  const LongInt R = AspectRows(sW, dW, dH);
  const LongInt rows = std::min(R, sH);
  for (LongInt sy = 0; sy < rows; ++sy) {
    const auto dy = static_cast<LongInt>(static_cast<double>(sy) / R * dH);
    TFilterInfo* line = cells.data() + static_cast<size_t>(dy) * static_cast<size_t>(dW);
    // This branch must give the same sums as the slower loop below, so a change to one needs the
    // same change in the other.
    if (src.Direct()) {
      // cell.Sum + pixel, step for step: each channel adds byte / 255 as a Single, alpha adds 1.
      const Byte* p = src.Row(sy);
      for (LongInt sx = 0; sx < sW; ++sx, p += 4) {
        TFilterInfo& cell = line[column[static_cast<size_t>(sx)]];
        cell.Sum.r = S(D(cell.Sum.r) + D(kByteUnit[p[3]]));
        cell.Sum.g = S(D(cell.Sum.g) + D(kByteUnit[p[2]]));
        cell.Sum.b = S(D(cell.Sum.b) + D(kByteUnit[p[1]]));
        // The pixel's own fourth byte is not read; adding 1 per pixel makes the average alpha 1 in
        // each cell that was hit.
        cell.Sum.a = S(D(cell.Sum.a) + 1.0);
        ++cell.Count;
      }
      continue;
    }
    for (LongInt sx = 0; sx < sW; ++sx) {
      TFilterInfo& cell = line[column[static_cast<size_t>(sx)]];
      cell.Sum = cell.Sum + src.Get(sx, sy);
      ++cell.Count;
    }
  }
  for (LongInt dy = 0; dy < dH; ++dy)
    for (LongInt dx = 0; dx < dW; ++dx) {
      const TFilterInfo& cell =
          cells[static_cast<size_t>(dy) * static_cast<size_t>(dW) + static_cast<size_t>(dx)];
      TGiantColor avg = cell.Sum;
      // A cell can stay empty when R exceeds the source height. Going from 100 x 50 to 50 x 50
      // gives R = 100, the 50 existing rows land in rows 0 to 24, and rows 25 to 49 come out as 0
      // in all channels.
      if (cell.Count == 0)
        avg.r = avg.g = avg.b = 0;
      else
        avg = avg / cell.Count;
      dest->Canvas->SetPixels(dx, dy, avg.ToColorWithAlpha(1));
    }
  fb->FromFastBitmap(dest.get());
}

TColor CanvasResample(TFastCanvas* canvas, Single x, Single y) {
  const auto ix = static_cast<LongInt>(x);
  const auto iy = static_cast<LongInt>(y);
  // At x = 2.25 the sample lies between columns 2 and 3 with weight 0.25 on column 3. The cast
  // truncates toward 0, so x and y must not be negative if the weights are to stay within 0..1.
  const Single fx = x - static_cast<Single>(ix), fy = y - static_cast<Single>(iy);
  // Blends along x in both rows first, then along y between the two results. The column and row
  // after the position are read even when the fraction is 0.
  const TColor top = ColorBlend(canvas->GetPixels(ix, iy), canvas->GetPixels(ix + 1, iy), fx);
  const TColor bottom = ColorBlend(canvas->GetPixels(ix, iy + 1), canvas->GetPixels(ix + 1, iy + 1), fx);
  return TColor(ColorBlend(top, bottom, fy) & 0xFFFFFFu);
}

}  // namespace zp
