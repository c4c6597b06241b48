// The software renderer's column shapes: a shaded, untextured triangle a few pixels wide and many
// rows tall (half of a waveform column) covers a run of each of its pixel columns. Walked row by row it
// costs three edge steps per row for a pixel or none; set up again in every band it reaches, it costs
// its edge set-up and three divisions per column in each. Here each column's rows are found from the
// three edges once, when the list is sorted into bands, and each band shades its part of the columns
// four pixels at a time down the column. The arithmetic is the row walk's, so the pixels are the same
// (each pixel is blended once by the triangle, whatever the order).
#include <algorithm>

#include "gui/render/renderer_soft.h"
#include "gui/render/renderer_soft_coords.h"
#include "gui/render/renderer_soft_shade.h"

namespace zp {

using softcoords::kSub;
using softshade::ChannelsOf;
using softshade::kColumnPathMaxColumns;
using softshade::kColumnPathRowsPerColumn;
using softshade::NarrowToStep;
using softshade::Orient;
using softshade::TopLeft;

TZDRendererSoft::TColumnsMade TZDRendererSoft::PrepareColumns(TSoftPart& part, TSoftItem& item, Int64 area,
                                                              Int64 col0, Int64 col1, LongInt& row0,
                                                              LongInt& row1) {
#ifndef __SSE2__
  (void)part;
  (void)item;
  (void)area;
  (void)col0;
  (void)col1;
  (void)row0;
  (void)row1;
  return TColumnsMade::NotColumns;
#else
  // Shaded (the corners' colours differ; a flat triangle is drawn in spans), untextured (the list
  // gives a shape whose corners share one (u, v) its texel, so a white one samples the white texel)
  // and in a blend the four-pixel shading does.
  const TZDBlend blend = item.Blend;
  if (item.Rect || item.Texel != 0xFFFFFFFFu ||
      !(blend == zbAlpha || blend == zbMultiply || blend == zbAdditive))
    return TColumnsMade::NotColumns;
  TZDColor ca = item.First[0].Color, cb = item.First[1].Color, cc = item.First[2].Color;
  if (ca == cb && ca == cc) return TColumnsMade::NotColumns;
  const LongInt* sn = item.Snapped.data();
  Int64 ax = sn[0], ay = sn[1], bx = sn[2], by = sn[3], cx = sn[4], cy = sn[5];
  if (area < 0) {
    std::swap(cb, cc);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  // Inside the triangle every edge value lies between 0 and the area: below 2^52 it converts to a
  // double exactly, as the four-pixel shading needs.
  if (area == 0 || area >= (Int64(1) << 52)) return TColumnsMade::NotColumns;
  const Int64 minX = col0, maxX = col1;
  const Int64 minY = row0, lastJ = row1 - row0;
  const Int64 columns = maxX - minX + 1;
  if (columns < 1 || columns > kColumnPathMaxColumns || columns * kColumnPathRowsPerColumn > lastJ + 1)
    return TColumnsMade::NotColumns;
  // Edge b→c weights a, c→a weights b, a→b weights c.
  const Int64 bias0 = TopLeft(bx, by, cx, cy) ? 0 : -1, bias1 = TopLeft(cx, cy, ax, ay) ? 0 : -1,
              bias2 = TopLeft(ax, ay, bx, by) ? 0 : -1;
  const Int64 sx0 = -(cy - by) * kSub, sx1 = -(ay - cy) * kSub, sx2 = -(by - ay) * kSub;
  const Int64 sy0 = (cx - bx) * kSub, sy1 = (ax - cx) * kSub, sy2 = (bx - ax) * kSub;
  const Int64 px0 = minX * kSub + kSub / 2, py0 = minY * kSub + kSub / 2;
  Int64 w0 = Orient(bx, by, cx, cy, px0, py0), w1 = Orient(cx, cy, ax, ay, px0, py0),
        w2 = Orient(ax, ay, bx, by, px0, py0);
  std::vector<TSoftColumn>& cols = part.Columns;
  const auto first = LongWord(cols.size());
  LongInt top = row1 + 1, bottom = row0 - 1;
  for (Int64 x = minX; x <= maxX; ++x, w0 += sx0, w1 += sx1, w2 += sx2) {
    Int64 jLo = 0, jHi = lastJ;
    NarrowToStep(w0 + bias0, sy0, jLo, jHi);
    NarrowToStep(w1 + bias1, sy1, jLo, jHi);
    NarrowToStep(w2 + bias2, sy2, jLo, jHi);
    if (jLo > jHi) continue;
    const auto y0 = LongInt(minY + jLo), y1 = LongInt(minY + jHi);
    cols.push_back({LongInt(x), y0, y1, {w0 + sy0 * jLo, w1 + sy1 * jLo, w2 + sy2 * jLo}});
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
  }
  const auto count = LongWord(cols.size()) - first;
  if (count == 0) return TColumnsMade::None;
  row0 = top;
  row1 = bottom;
  // Channels the three corners share come out as that value; only the others are interpolated. A
  // byte of differ that is not zero becomes 0xFF in the mask.
  LongWord differ = (ca ^ cb) | (ca ^ cc);
  differ |= differ >> 4;
  differ |= differ >> 2;
  differ |= differ >> 1;
  const LongWord varying = (differ & 0x01010101u) * 0xFFu;
  part.ColumnShapes.push_back({top,
                               bottom,
                               {sy0, sy1, sy2},
                               1.0f / Single(area),
                               {ca, cb, cc},
                               varying,
                               ca & ~varying,
                               first,
                               count});
  return TColumnsMade::Shape;
#endif
}

void TZDRendererSoft::DrawColumns(const TSoftPart& part, LongWord first, LongWord count, bool additive,
                                  LongInt rowFrom, LongInt rowTo) {
#ifdef __SSE2__
  for (LongWord si = first; si < first + count; ++si) {
    const TSoftColumnShape& s = part.ColumnShapes[si];
    if (s.Y1 < rowFrom || s.Y0 >= rowTo) continue;
    Single ca[4], cb[4], cc[4];
    ChannelsOf(s.Colors[0], ca);
    ChannelsOf(s.Colors[1], cb);
    ChannelsOf(s.Colors[2], cc);
    softshade::TQuadShade down(s.Sy[0], s.Sy[1], s.Sy[2], s.InvA, ca, cb, cc, s.VaryingMask, s.Fixed);
    for (LongWord i = s.First; i < s.First + s.Count; ++i) {
      const TSoftColumn& c = part.Columns[i];
      const LongInt from = std::max(c.Y0, rowFrom), to = std::min(c.Y1, rowTo - 1);
      if (from > to) continue;
      const Int64 j = from - c.Y0;
      down.Start(c.W[0] + s.Sy[0] * j, c.W[1] + s.Sy[1] * j, c.W[2] + s.Sy[2] * j);
      TZDColor* p = FPixels.data() + size_t(from) * size_t(Width) + size_t(c.X);
      LongInt n = to - from + 1;
      for (; n >= 4; n -= 4, p += 4 * size_t(Width)) down.BlendColumn(p, Width, 4, additive);
      if (n > 0) down.BlendColumn(p, Width, n, additive);
    }
  }
#else
  (void)part;
  (void)first;
  (void)count;
  (void)additive;
  (void)rowFrom;
  (void)rowTo;
#endif
}

}  // namespace zp
