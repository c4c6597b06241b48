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

using softcoords::FirstCentreFrom;
using softcoords::kSub;
using softcoords::LastCentreTo;
using softshade::ChannelsOf;
using softshade::kColumnPathMaxColumns;
using softshade::kColumnPathRowsPerColumn;
using softshade::NarrowToStep;
using softshade::Orient;
using softshade::TopLeft;

bool TZDRendererSoft::PrepareColumns(TSoftItem& item, LongInt& row0, LongInt& row1) {
#ifndef __SSE2__
  (void)item;
  (void)row0;
  (void)row1;
  return false;
#else
  // Shaded (the corners' colours differ; a flat triangle is drawn in spans), untextured (all corners
  // sample the white texel) and in a blend the four-pixel shading does.
  const TZDBlend blend = item.Blend;
  if (item.Rect || item.Texel != 0xFFFFFFFFu ||
      !(blend == zbAlpha || blend == zbMultiply || blend == zbAdditive))
    return false;
  const TZDVertex* pa = item.First;
  const TZDVertex* pb = item.First + 1;
  const TZDVertex* pc = item.First + 2;
  if (pa->Color == pb->Color && pa->Color == pc->Color) return false;
  if (!(pa->U == pb->U && pa->U == pc->U && pa->V == pb->V && pa->V == pc->V)) return false;
  const LongInt* sn = item.Snapped.data();
  Int64 ax = sn[0], ay = sn[1], bx = sn[2], by = sn[3], cx = sn[4], cy = sn[5];
  Int64 area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(pb, pc);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  // Inside the triangle every edge value lies between 0 and the area: below 2^52 it converts to a
  // double exactly, as the four-pixel shading needs.
  if (area >= (Int64(1) << 52)) return false;
  const Int64 minX = std::max<Int64>(0, FirstCentreFrom(std::min({ax, bx, cx})));
  const Int64 maxX = std::min<Int64>(Width - 1, LastCentreTo(std::max({ax, bx, cx})));
  const Int64 minY = row0, maxY = row1;
  const Int64 columns = maxX - minX + 1;
  if (columns < 1 || columns > kColumnPathMaxColumns || columns * kColumnPathRowsPerColumn > maxY - minY + 1)
    return false;
  // Edge b→c weights a, c→a weights b, a→b weights c.
  const Int64 bias[3] = {TopLeft(bx, by, cx, cy) ? 0 : -1, TopLeft(cx, cy, ax, ay) ? 0 : -1,
                         TopLeft(ax, ay, bx, by) ? 0 : -1};
  const Int64 sx[3] = {-(cy - by) * kSub, -(ay - cy) * kSub, -(by - ay) * kSub};
  const Int64 sy[3] = {(cx - bx) * kSub, (ax - cx) * kSub, (bx - ax) * kSub};
  const Int64 px0 = minX * kSub + kSub / 2, py0 = minY * kSub + kSub / 2;
  const Int64 w00[3] = {Orient(bx, by, cx, cy, px0, py0), Orient(cx, cy, ax, ay, px0, py0),
                        Orient(ax, ay, bx, by, px0, py0)};
  TSoftColumnShape shape{};
  shape.First = LongWord(FColumns.size());
  LongInt top = LongInt(maxY) + 1, bottom = LongInt(minY) - 1;
  for (Int64 k = 0; k < columns; ++k) {
    Int64 w[3], jLo = 0, jHi = maxY - minY;
    for (int e = 0; e < 3; ++e) {
      w[e] = w00[e] + sx[e] * k;
      NarrowToStep(w[e] + bias[e], sy[e], jLo, jHi);
    }
    if (jLo > jHi) continue;
    TSoftColumn col{LongInt(minX + k), LongInt(minY + jLo), LongInt(minY + jHi), {}};
    for (int e = 0; e < 3; ++e) col.W[e] = w[e] + sy[e] * jLo;
    FColumns.push_back(col);
    top = std::min(top, col.Y0);
    bottom = std::max(bottom, col.Y1);
  }
  row0 = top;
  row1 = bottom;
  shape.Count = LongWord(FColumns.size()) - shape.First;
  if (shape.Count == 0) return true;
  for (int e = 0; e < 3; ++e) shape.Sy[e] = sy[e];
  shape.InvA = 1.0f / Single(area);
  shape.Colors[0] = pa->Color;
  shape.Colors[1] = pb->Color;
  shape.Colors[2] = pc->Color;
  // Channels the three corners share come out as that value; only the others are interpolated.
  const TZDColor differ = (pa->Color ^ pb->Color) | (pa->Color ^ pc->Color);
  for (int k = 0; k < 4; ++k)
    if ((differ >> (k * 8)) & 0xFFu) shape.VaryingMask |= 0xFFu << (k * 8);
  shape.Fixed = pa->Color & ~shape.VaryingMask;
  item.Columns = true;
  item.Snapped[0] = LongInt(FColumnShapes.size());
  FColumnShapes.push_back(shape);
  return true;
#endif
}

void TZDRendererSoft::DrawColumns(LongWord shapeIndex, bool additive, LongInt rowFrom, LongInt rowTo) {
#ifdef __SSE2__
  const TSoftColumnShape& s = FColumnShapes[shapeIndex];
  Single ca[4], cb[4], cc[4];
  ChannelsOf(s.Colors[0], ca);
  ChannelsOf(s.Colors[1], cb);
  ChannelsOf(s.Colors[2], cc);
  softshade::TQuadShade down(s.Sy[0], s.Sy[1], s.Sy[2], s.InvA, ca, cb, cc, s.VaryingMask, s.Fixed);
  for (LongWord i = s.First; i < s.First + s.Count; ++i) {
    const TSoftColumn& c = FColumns[i];
    const LongInt from = std::max(c.Y0, rowFrom), to = std::min(c.Y1, rowTo - 1);
    if (from > to) continue;
    const Int64 j = from - c.Y0;
    down.Start(c.W[0] + s.Sy[0] * j, c.W[1] + s.Sy[1] * j, c.W[2] + s.Sy[2] * j);
    TZDColor* p = FPixels.data() + size_t(from) * size_t(Width) + size_t(c.X);
    LongInt n = to - from + 1;
    for (; n >= 4; n -= 4, p += 4 * size_t(Width)) down.BlendColumn(p, Width, 4, additive);
    if (n > 0) down.BlendColumn(p, Width, n, additive);
  }
#else
  (void)shapeIndex;
  (void)additive;
  (void)rowFrom;
  (void)rowTo;
#endif
}

}  // namespace zp
