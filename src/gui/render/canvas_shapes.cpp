// Shapes on the canvas that are not axis-aligned rectangles: rounded rectangles, circles, ellipses,
// triangles, convex polygons, glows, arcs and lines. With anti-aliasing their edges get a soft fringe
// one device pixel wide made of extra triangles whose outer vertices are transparent, so the OpenGL
// and the software renderer draw the same picture. Point sets live in fixed buffers: nothing
// allocates.
#include <algorithm>
#include <cmath>

#include "gui/render/canvas.h"

namespace zp {

namespace {

constexpr Single kPi = 3.14159265358979f;
constexpr LongInt kMaxAAPoints = 96;
constexpr LongInt kMaxOutline = 80;
constexpr LongInt kMaxCirclePoints = 64;

TZDPoint Normalised(TZDPoint d) {
  const Single len = std::sqrt(d.X * d.X + d.Y * d.Y);
  if (len > 1e-6f) return {d.X / len, d.Y / len};
  return d;
}

TZDColor Transparent(TZDColor c) {
  return c & 0x00FFFFFFu;
}

}  // namespace

LongInt RoundSegments(Single radius) {
  return ZDClampInt(ZDRound(radius * 0.6f), 2, 16);
}

void BuildRoundRectOutline(const TZDRect& r, Single radius, TZDPoint* points, LongInt& count,
                           LongInt segments) {
  Single rr = std::min(radius, std::min(r.Width(), r.Height()) * 0.5f);
  if (!(rr > 0)) rr = 0;
  if (rr <= 0.5f && segments < 1) {
    points[0] = {r.Left, r.Top};
    points[1] = {r.Right, r.Top};
    points[2] = {r.Right, r.Bottom};
    points[3] = {r.Left, r.Bottom};
    count = 4;
    return;
  }
  if (segments < 1) segments = RoundSegments(rr);
  // The buffer holds 80 points: 4 × 17 is the most a corner count of 16 produces.
  segments = std::min<LongInt>(segments, 16);
  const TZDPoint centres[4] = {{r.Left + rr, r.Top + rr},
                               {r.Right - rr, r.Top + rr},
                               {r.Right - rr, r.Bottom - rr},
                               {r.Left + rr, r.Bottom - rr}};
  count = 0;
  for (int i = 0; i < 4; ++i) {
    for (LongInt j = 0; j <= segments; ++j) {
      const Single a = Single(i + 2) * kPi * 0.5f + (Single(j) / Single(segments)) * kPi * 0.5f;
      points[count++] = {centres[i].X + std::cos(a) * rr, centres[i].Y + std::sin(a) * rr};
    }
  }
}

void TZDCanvas::FillShape(const TZDPoint* points, LongInt count, TZDColor color) {
  if (Antialias)
    EmitConvexAA(AtlasTexture(), points, count, color);
  else
    EmitFan(AtlasTexture(), points, count, color);
}

namespace {

// Puts the ends of a rounded rectangle outline's sides (see EmitRoundRectFill) on exactly one line per
// side: they come from sines and cosines of different angles (and from miters pushed in from them) and
// differ in the last bits, which would make the band between them a slanted quad the software renderer
// draws as two triangles instead of one rectangle. Ends further apart than a thousandth of a pixel are
// not a rounded rectangle's and are left. The fill and its fringe are built from the same points, so
// their seams stay shared.
void SquareRoundRectSides(TZDPoint* points, LongInt count, Single pixel) {
  if (count < 8 || count % 4 != 0) return;
  const LongInt half = count / 2;
  const Single near = 1e-3f * pixel;
  auto same = [near](Single a, Single b) { return std::fabs(a - b) <= near; };
  TZDPoint& tl = points[0];
  TZDPoint& tr = points[half - 1];
  TZDPoint& br = points[half];
  TZDPoint& bl = points[count - 1];
  if (!same(tl.X, bl.X) || !same(tr.X, br.X) || !same(tl.Y, tr.Y) || !same(bl.Y, br.Y)) return;
  bl.X = tl.X;
  br.X = tr.X;
  tr.Y = tl.Y;
  bl.Y = br.Y;
}

// A filled rounded rectangle's outline of BuildRoundRectOutline (four corner arcs of s + 1 points each:
// 0 .. 2s + 1 run from the left side's top over the top to the right side's top, 2s + 2 .. 4s + 3 from
// the right side's bottom over the bottom to the left side's bottom) drawn as the band between the
// sides' ends and a fan for each cap, instead of one fan from the first point, which lays dozens of
// slivers across the whole shape. The two chords cut the convex outline on its own points, so each
// pixel centre inside it is covered exactly once, as by the fan. Any other count of points is a fan.
void EmitRoundRectFill(TZDCanvas& cv, TZDTexture* texture, const TZDPoint* points, LongInt count,
                       TZDColor color) {
  if (count < 8 || count % 4 != 0 || !points) {
    cv.EmitFan(texture, points, count, color);
    return;
  }
  const LongInt half = count / 2;
  cv.EmitFan(texture, points, half, color);
  cv.EmitFan(texture, points + half, half, color);
  const Single u = cv.WhiteU(), v = cv.WhiteV();
  auto at = [&](LongInt i) {
    return TZDCanvas::MakeVertex(points[i].X + cv.OriginX, points[i].Y + cv.OriginY, u, v, color);
  };
  // The band in a rectangle's corner order (top left, top right, bottom left; top right, bottom right,
  // bottom left), which the software renderer fills as one rectangle where its sides are straight.
  const TZDVertex tl = at(0), tr = at(half - 1), br = at(half), bl = at(count - 1);
  cv.EmitClippedTriangle(texture, tl, tr, bl);
  cv.EmitClippedTriangle(texture, tr, br, bl);
}

// EmitConvexAA; roundRect: the points are a rounded rectangle's outline (EmitRoundRectFill).
void EmitConvexAAShape(TZDCanvas& cv, TZDTexture* texture, const TZDPoint* points, LongInt count,
                       TZDColor color, bool roundRect) {
  if (count < 3 || !points) return;
  if (count > kMaxAAPoints) {
    cv.EmitFan(texture, points, count, color);
    return;
  }
  // A point on (or within a thousandth of a pixel of) the one before is left out: the edge between
  // them has no direction, and the corners beside it would be pushed in along a made-up normal, so the
  // inner outline would cross itself and its fan would blend a sliver across the shape two or three
  // times. A rounded rectangle as wide or as tall as twice its radius has such points where its arcs
  // meet.
  TZDPoint kept[kMaxAAPoints];
  LongInt n = 0;
  const Single near = 1e-3f * cv.InvScale;
  auto apart = [near](const TZDPoint& a, const TZDPoint& b) {
    return !(std::fabs(a.X - b.X) <= near && std::fabs(a.Y - b.Y) <= near);
  };
  for (LongInt i = 0; i < count; ++i)
    if (n == 0 || apart(points[i], kept[n - 1])) kept[n++] = points[i];
  while (n > 1 && !apart(kept[n - 1], kept[0])) --n;
  if (n < 3) return;
  if (n != count) roundRect = false;
  points = kept;
  count = n;
  Single area = 0;
  for (LongInt i = 0; i < count; ++i) {
    const TZDPoint& p = points[i];
    const TZDPoint& q = points[(i + 1) % count];
    area += p.X * q.Y - q.X * p.Y;
  }
  if (!(std::fabs(area) >= 1e-6f)) return;
  TZDPoint normals[kMaxAAPoints], inner[kMaxAAPoints], outer[kMaxAAPoints];
  for (LongInt i = 0; i < count; ++i) {
    const TZDPoint& p = points[i];
    const TZDPoint& q = points[(i + 1) % count];
    const TZDPoint d = Normalised({q.X - p.X, q.Y - p.Y});
    normals[i] = area > 0 ? TZDPoint{d.Y, -d.X} : TZDPoint{-d.Y, d.X};
  }
  for (LongInt i = 0; i < count; ++i) {
    const TZDPoint& a = normals[(i + count - 1) % count];
    const TZDPoint& b = normals[i];
    TZDPoint m{(a.X + b.X) * 0.5f, (a.Y + b.Y) * 0.5f};
    const Single m2 = m.X * m.X + m.Y * m.Y;
    if (m2 > 1e-6f) {
      // Half a device pixel along the miter, held to 50 device pixels at sharp corners.
      const Single k = std::min(1.0f / m2, 100.0f) * 0.5f * cv.InvScale;
      m = {m.X * k, m.Y * k};
    }
    inner[i] = {points[i].X - m.X, points[i].Y - m.Y};
    outer[i] = {points[i].X + m.X, points[i].Y + m.Y};
  }
  if (roundRect) {
    SquareRoundRectSides(inner, count, cv.InvScale);
    EmitRoundRectFill(cv, texture, inner, count, color);
  } else {
    cv.EmitFan(texture, inner, count, color);
  }
  const Single u = cv.WhiteU(), v = cv.WhiteV();
  const TZDColor clear = Transparent(color);
  for (LongInt i = 0; i < count; ++i) {
    const LongInt j = (i + 1) % count;
    const TZDVertex va = TZDCanvas::MakeVertex(inner[i].X + cv.OriginX, inner[i].Y + cv.OriginY, u, v, color);
    const TZDVertex vb = TZDCanvas::MakeVertex(inner[j].X + cv.OriginX, inner[j].Y + cv.OriginY, u, v, color);
    const TZDVertex vc = TZDCanvas::MakeVertex(outer[i].X + cv.OriginX, outer[i].Y + cv.OriginY, u, v, clear);
    const TZDVertex vd = TZDCanvas::MakeVertex(outer[j].X + cv.OriginX, outer[j].Y + cv.OriginY, u, v, clear);
    cv.EmitClippedTriangle(texture, va, vc, vd);
    cv.EmitClippedTriangle(texture, va, vd, vb);
  }
}

}  // namespace

void TZDCanvas::EmitConvexAA(TZDTexture* texture, const TZDPoint* points, LongInt count, TZDColor color) {
  EmitConvexAAShape(*this, texture, points, count, color, false);
}

void TZDCanvas::EmitPolylineAA(TZDTexture* texture, const TZDPoint* points, LongInt count, bool closed,
                               TZDColor color, Single width) {
  if (count < 2 || !points || !(width > 0)) return;
  count = std::min(count, kMaxAAPoints);
  const Single px = InvScale;
  if (width < px) {
    // Thinner than a device pixel: one pixel wide, proportionally fainter.
    color = ZDColorAlpha(color, width / px);
    width = px;
  }
  const Single s = (width - px) * 0.5f;
  const LongInt segs = closed ? count : count - 1;
  TZDPoint normals[kMaxAAPoints], joins[kMaxAAPoints];
  for (LongInt i = 0; i < segs; ++i) {
    const TZDPoint& p = points[i];
    const TZDPoint& q = points[(i + 1) % count];
    const TZDPoint d = Normalised({q.X - p.X, q.Y - p.Y});
    normals[i] = {d.Y, -d.X};
  }
  for (LongInt i = 0; i < count; ++i) {
    TZDPoint m;
    if (closed) {
      const TZDPoint& a = normals[(i + count - 1) % count];
      m = {(a.X + normals[i].X) * 0.5f, (a.Y + normals[i].Y) * 0.5f};
    } else if (i == 0) {
      m = normals[0];
    } else if (i == count - 1) {
      m = normals[count - 2];
    } else {
      m = {(normals[i - 1].X + normals[i].X) * 0.5f, (normals[i - 1].Y + normals[i].Y) * 0.5f};
    }
    const Single m2 = m.X * m.X + m.Y * m.Y;
    if (m2 > 1e-6f) {
      const Single k = std::min(1.0f / m2, 100.0f);
      m = {m.X * k, m.Y * k};
    }
    joins[i] = m;
  }
  const Single u = WhiteU(), v = WhiteV();
  const TZDColor clear = Transparent(color);
  struct TSide {
    TZDVertex OuterP, OuterM, CoreP, CoreM;
  };
  auto side = [&](LongInt i) {
    const Single x = points[i].X + OriginX, y = points[i].Y + OriginY;
    const TZDPoint m = joins[i];
    const Single o = s + px;
    return TSide{
        MakeVertex(x + m.X * o, y + m.Y * o, u, v, clear), MakeVertex(x - m.X * o, y - m.Y * o, u, v, clear),
        MakeVertex(x + m.X * s, y + m.Y * s, u, v, color), MakeVertex(x - m.X * s, y - m.Y * s, u, v, color)};
  };
  for (LongInt i = 0; i < segs; ++i) {
    const TSide a = side(i), b = side((i + 1) % count);
    EmitClippedTriangle(texture, a.OuterP, b.OuterP, b.CoreP);
    EmitClippedTriangle(texture, a.OuterP, b.CoreP, a.CoreP);
    if (s > 0) {
      EmitClippedTriangle(texture, a.CoreP, b.CoreP, b.CoreM);
      EmitClippedTriangle(texture, a.CoreP, b.CoreM, a.CoreM);
    }
    EmitClippedTriangle(texture, a.CoreM, b.CoreM, b.OuterM);
    EmitClippedTriangle(texture, a.CoreM, b.OuterM, a.OuterM);
  }
}

void TZDCanvas::FillRoundRect(const TZDRect& r, Single radius, TZDColor color) {
  if (ZDColorA(color) == 0) return;
  if (radius <= 0.5f) {
    FillRect(r, color);
    return;
  }
  TZDPoint pts[kMaxOutline];
  LongInt n = 0;
  BuildRoundRectOutline(r, radius, pts, n, 0);
  if (Antialias) {
    EmitConvexAAShape(*this, AtlasTexture(), pts, n, color, true);
  } else {
    SquareRoundRectSides(pts, n, InvScale);
    EmitRoundRectFill(*this, AtlasTexture(), pts, n, color);
  }
}

void TZDCanvas::FrameRoundRect(const TZDRect& r, Single radius, TZDColor color, Single width) {
  if (ZDColorA(color) == 0) return;
  if (radius <= 0.5f) {
    FrameRect(r, color, width);
    return;
  }
  const TZDRect in = r.Inflate(-width, -width);
  if (!(in.Width() > 0) || !(in.Height() > 0)) {
    FillRoundRect(r, radius, color);
    return;
  }
  if (Antialias) {
    TZDPoint pts[kMaxOutline];
    LongInt n = 0;
    BuildRoundRectOutline(r.Inflate(-width * 0.5f, -width * 0.5f), std::max(0.0f, radius - width * 0.5f), pts,
                          n, 0);
    EmitPolylineAA(AtlasTexture(), pts, n, true, color, width);
    return;
  }
  const LongInt segs = RoundSegments(std::min(radius, std::min(r.Width(), r.Height()) * 0.5f));
  TZDPoint outer[kMaxOutline], inner[kMaxOutline];
  LongInt no = 0, ni = 0;
  BuildRoundRectOutline(r, radius, outer, no, segs);
  BuildRoundRectOutline(in, std::max(0.0f, radius - width), inner, ni, segs);
  const LongInt n = std::min(no, ni);
  const Single u = WhiteU(), v = WhiteV();
  TZDTexture* tex = AtlasTexture();
  auto vx = [&](const TZDPoint& p) { return MakeVertex(p.X + OriginX, p.Y + OriginY, u, v, color); };
  for (LongInt i = 0; i < n; ++i) {
    const LongInt j = (i + 1) % n;
    EmitClippedTriangle(tex, vx(outer[i]), vx(outer[j]), vx(inner[j]));
    EmitClippedTriangle(tex, vx(outer[i]), vx(inner[j]), vx(inner[i]));
  }
}

void TZDCanvas::FillCircle(Single cx, Single cy, Single radius, TZDColor color) {
  FillEllipse(ZDRect(cx - radius, cy - radius, cx + radius, cy + radius), color);
}

void TZDCanvas::FillEllipse(const TZDRect& r, TZDColor color) {
  if (ZDColorA(color) == 0) return;
  const Single rx = (r.Right - r.Left) * 0.5f, ry = (r.Bottom - r.Top) * 0.5f;
  const Single cx = (r.Left + r.Right) * 0.5f, cy = (r.Top + r.Bottom) * 0.5f;
  const LongInt n = ZDClampInt(ZDRound(std::max(rx, ry) * 1.5f), 8, kMaxCirclePoints);
  TZDPoint pts[kMaxCirclePoints];
  for (LongInt i = 0; i < n; ++i) {
    const Single a = 2.0f * kPi * Single(i) / Single(n);
    pts[i] = {cx + std::cos(a) * rx, cy + std::sin(a) * ry};
  }
  FillShape(pts, n, color);
}

void TZDCanvas::FillTriangle(Single x0, Single y0, Single x1, Single y1, Single x2, Single y2,
                             TZDColor color) {
  const TZDPoint pts[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
  FillShape(pts, 3, color);
}

void TZDCanvas::FillTriangleGradient(Single x0, Single y0, TZDColor c0, Single x1, Single y1, TZDColor c1,
                                     Single x2, Single y2, TZDColor c2) {
  const Single u = WhiteU(), v = WhiteV();
  EmitClippedTriangle(AtlasTexture(), MakeVertex(x0 + OriginX, y0 + OriginY, u, v, c0),
                      MakeVertex(x1 + OriginX, y1 + OriginY, u, v, c1),
                      MakeVertex(x2 + OriginX, y2 + OriginY, u, v, c2));
}

void TZDCanvas::FillPolygon(const TZDPoint* points, LongInt count, TZDColor color) {
  FillShape(points, count, color);
}

void TZDCanvas::FillGlow(Single cx, Single cy, Single rx, Single ry, TZDColor color) {
  if (ZDColorA(color) == 0 || !(rx > 0) || !(ry > 0)) return;
  const TZDRect box = ZDRect(cx - rx + OriginX, cy - ry + OriginY, cx + rx + OriginX, cy + ry + OriginY);
  if (!box.Intersects(ClipRect)) return;
  const LongInt n = ZDClampInt(ZDRound(std::max(rx, ry) * 0.8f), 12, 48);
  static constexpr Single kProfile[6] = {1.0f, 0.82f, 0.45f, 0.165f, 0.045f, 0.0f};
  TZDColor colors[6];
  for (int k = 0; k < 6; ++k) colors[k] = ZDColorAlpha(color, kProfile[k]);
  const Single u = WhiteU(), v = WhiteV();
  TZDTexture* tex = AtlasTexture();
  // The corners lie on the renderers' 1/256-pixel grid around the centre, added to it in one exact
  // step: a glow whose centre is moved by whole pixels then covers the same pixels with the same
  // colours (a cached copy of it can be blitted instead, see TZDGlowLayer).
  const Single ox = cx + OriginX, oy = cy + OriginY;
  auto grid = [](Single d) { return std::nearbyint(d * 256.0f) / 256.0f; };
  auto point = [&](LongInt i, int k) {
    const Single a = 2.0f * kPi * Single(i % n) / Single(n), f = Single(k) / 5.0f;
    return MakeVertex(ox + grid(std::cos(a) * rx * f), oy + grid(std::sin(a) * ry * f), u, v, colors[k]);
  };
  const TZDVertex centre = MakeVertex(ox, oy, u, v, colors[0]);
  for (LongInt i = 0; i < n; ++i) EmitClippedTriangle(tex, centre, point(i, 1), point(i + 1, 1));
  for (int k = 1; k <= 4; ++k) {
    for (LongInt i = 0; i < n; ++i) {
      const TZDVertex in0 = point(i, k), in1 = point(i + 1, k), out0 = point(i, k + 1),
                      out1 = point(i + 1, k + 1);
      EmitClippedTriangle(tex, in0, in1, out1);
      EmitClippedTriangle(tex, in0, out1, out0);
    }
  }
}

void TZDCanvas::Arc(Single cx, Single cy, Single radius, Single startAngle, Single endAngle, TZDColor color,
                    Single width) {
  if (ZDColorA(color) == 0) return;
  if (endAngle < startAngle) std::swap(startAngle, endAngle);
  const Single sweep = endAngle - startAngle;
  LongInt n = std::max(2, ZDRound(std::fabs(sweep) * radius * 0.25f));
  if (Antialias) {
    n = std::min<LongInt>(n, kMaxAAPoints - 1);
    const Single rc = std::max(radius - width * 0.5f, width * 0.5f);
    TZDPoint pts[kMaxAAPoints];
    for (LongInt i = 0; i <= n; ++i) {
      const Single a = startAngle + sweep * Single(i) / Single(n);
      pts[i] = {cx + std::cos(a) * rc, cy + std::sin(a) * rc};
    }
    EmitPolylineAA(AtlasTexture(), pts, n + 1, false, color, width);
    return;
  }
  const Single ro = radius, ri = std::max(0.0f, radius - width);
  const Single u = WhiteU(), v = WhiteV();
  TZDTexture* tex = AtlasTexture();
  auto at = [&](Single a, Single rad) {
    return MakeVertex(cx + std::cos(a) * rad + OriginX, cy + std::sin(a) * rad + OriginY, u, v, color);
  };
  for (LongInt i = 0; i < n; ++i) {
    const Single a0 = startAngle + sweep * Single(i) / Single(n);
    const Single a1 = startAngle + sweep * Single(i + 1) / Single(n);
    EmitClippedTriangle(tex, at(a0, ro), at(a1, ro), at(a1, ri));
    EmitClippedTriangle(tex, at(a0, ro), at(a1, ri), at(a0, ri));
  }
}

void TZDCanvas::Line(Single x0, Single y0, Single x1, Single y1, TZDColor color, Single width) {
  if (ZDColorA(color) == 0) return;
  const Single dx = x1 - x0, dy = y1 - y0;
  const Single len = std::sqrt(dx * dx + dy * dy);
  if (!(len >= 1e-4f)) return;
  const Single hw = width * 0.5f;
  if (y1 == y0) {
    FillRect(std::min(x0, x1), y0 - hw, std::max(x0, x1), y0 + hw, color);
    return;
  }
  if (x1 == x0) {
    FillRect(x0 - hw, std::min(y0, y1), x0 + hw, std::max(y0, y1), color);
    return;
  }
  if (Antialias) {
    const TZDPoint pts[2] = {{x0, y0}, {x1, y1}};
    EmitPolylineAA(AtlasTexture(), pts, 2, false, color, width);
    return;
  }
  const Single nx = -dy / len * hw, ny = dx / len * hw;
  const TZDPoint quad[4] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
  EmitFan(AtlasTexture(), quad, 4, color);
}

}  // namespace zp
