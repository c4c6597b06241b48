// Clipping a triangle to an axis-aligned rectangle, shared by the canvas (which records the pieces
// into a draw list) and the software renderer (which clips the triangles of mesh batches itself), so
// both make the very same pieces.
#pragma once

#include "gui/core/colors_geometry.h"
#include "gui/core/draw_list.h"

namespace zp::triclip {

// The most corners a clipped polygon keeps (a triangle cut by four edges has at most seven).
constexpr int kMaxPoly = 12;

// One Sutherland–Hodgman pass against an edge: axis 0 is x, 1 is y; keepGreater keeps coord >= edge.
// Returns the corners written to out (at most kMaxPoly).
int ClipPass(const TZDVertex* in, int n, TZDVertex* out, int axis, Single edge, bool keepGreater);

// Clips the triangle a, b, c (finite corners) to clip: the polygon's corners go to poly (kMaxPoly of
// room), and their count is returned (below 3: nothing is left). A pass against an edge the whole
// polygon lies inside is left out, so a triangle reaching past one edge is clipped once.
int ClipTriangle(const TZDVertex& a, const TZDVertex& b, const TZDVertex& c, const TZDRect& clip,
                 TZDVertex* poly);

// What the canvas makes of a triangle against clip: kWhole when all three corners lie inside (drawn as
// it is, poly untouched); 0 when nothing of it is drawn (a corner not finite, all three beyond one
// edge, or clipped to nothing); otherwise the corner count (3 or more) of the clipped polygon in poly
// (kMaxPoly of room), drawn as the fan poly[0], poly[k], poly[k + 1].
constexpr int kWhole = -1;
int CutTriangle(const TZDVertex& a, const TZDVertex& b, const TZDVertex& c, const TZDRect& clip,
                TZDVertex* poly);

}  // namespace zp::triclip
