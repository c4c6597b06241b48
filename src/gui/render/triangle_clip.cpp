/*
 * Cuts a triangle by the four sides of a rectangle in turn, left, right, top, bottom, so that each
 * side works on the polygon the last one left. CutTriangle is the front door: it settles the cases
 * that need no cutting and hands the rest to ClipTriangle, which runs ClipPass for a side only if
 * a corner lies beyond it. No state outlives a call.
 */
#include "gui/render/triangle_clip.h"

#include <algorithm>
#include <cmath>

namespace zp::triclip {

namespace {

// The point where the segment p→q crosses an edge, t along the way.
inline TZDVertex Cross(const TZDVertex& p, const TZDVertex& q, Single t) {
  TZDVertex r;
  r.X = p.X + (q.X - p.X) * t;
  r.Y = p.Y + (q.Y - p.Y) * t;
  r.Z = 0;
  r.U = p.U + (q.U - p.U) * t;
  r.V = p.V + (q.V - p.V) * t;
  // Equal colours skip the blend, so a flat triangle's new corners keep exactly its colour.
  r.Color = p.Color == q.Color ? p.Color : ZDColorLerp(p.Color, q.Color, t);
  return r;
}

}  // namespace

int ClipPass(const TZDVertex* in, int n, TZDVertex* out, int axis, Single edge, bool keepGreater) {
  auto coord = [axis](const TZDVertex& v) { return axis == 0 ? v.X : v.Y; };
  auto inside = [&](const TZDVertex& v) { return keepGreater ? coord(v) >= edge : coord(v) <= edge; };
  int m = 0;
  // Starting from the last corner makes the closing edge the first one tested, so n must be at
  // least 1.
  const TZDVertex* prev = &in[n - 1];
  for (int i = 0; i < n; ++i) {
    const TZDVertex& cur = in[i];
    const bool curIn = inside(cur), prevIn = inside(*prev);
    if (curIn) {
      // One end is inside and the other is not, so the divisor is never zero: from x = 6 to x = 14
      // against edge 10, t = 4 / 8 = 0.5.
      if (!prevIn && m < kMaxPoly)
        m = (out[m] = Cross(*prev, cur, (edge - coord(*prev)) / (coord(cur) - coord(*prev))), m + 1);
      if (m < kMaxPoly) out[m++] = cur;
    } else if (prevIn && m < kMaxPoly) {
      out[m++] = Cross(*prev, cur, (edge - coord(*prev)) / (coord(cur) - coord(*prev)));
    }
    prev = &cur;
  }
  return m;
}

int ClipTriangle(const TZDVertex& va, const TZDVertex& vb, const TZDVertex& vc, const TZDRect& clip,
                 TZDVertex* poly) {
  TZDVertex spareStore[kMaxPoly];
  TZDVertex* cur = poly;
  TZDVertex* spare = spareStore;
  cur[0] = va;
  cur[1] = vb;
  cur[2] = vc;
  int n = 3;
  auto pass = [&](int axis, Single edge, bool keepGreater) {
    if (n <= 0) return;
    bool allIn = true;
    for (int k = 0; k < n && allIn; ++k) {
      const Single v = axis == 0 ? cur[k].X : cur[k].Y;
      allIn = keepGreater ? v >= edge : v <= edge;
    }
    if (allIn) return;
    n = ClipPass(cur, n, spare, axis, edge, keepGreater);
    std::swap(cur, spare);
  };
  pass(0, clip.Left, true);
  pass(0, clip.Right, false);
  pass(1, clip.Top, true);
  pass(1, clip.Bottom, false);
  // After an odd number of passes the result sits in spareStore and must be copied before it goes
  // out of scope.
  if (cur != poly) std::copy_n(cur, std::max(n, 0), poly);
  return n;
}

int CutTriangle(const TZDVertex& a, const TZDVertex& b, const TZDVertex& c, const TZDRect& clip,
                TZDVertex* poly) {
  auto finite = [](const TZDVertex& v) { return std::isfinite(v.X) && std::isfinite(v.Y); };
  if (!finite(a) || !finite(b) || !finite(c)) return 0;
  auto in = [&clip](const TZDVertex& v) {
    return v.X >= clip.Left && v.X <= clip.Right && v.Y >= clip.Top && v.Y <= clip.Bottom;
  };
  if (in(a) && in(b) && in(c)) return kWhole;
  // Only a side shared by all three corners rejects here; a triangle outside across two sides goes
  // on and may be clipped to nothing.
  if ((a.X < clip.Left && b.X < clip.Left && c.X < clip.Left) ||
      (a.X > clip.Right && b.X > clip.Right && c.X > clip.Right) ||
      (a.Y < clip.Top && b.Y < clip.Top && c.Y < clip.Top) ||
      (a.Y > clip.Bottom && b.Y > clip.Bottom && c.Y > clip.Bottom))
    return 0;
  const int n = ClipTriangle(a, b, c, clip, poly);
  return n < 3 ? 0 : n;
}

}  // namespace zp::triclip
