#include "gui/render/canvas.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "gui/render/mesh_vertices.h"
#include "gui/render/triangle_clip.h"

namespace zp {

bool ZDAntialias = true;

namespace {

inline bool Finite(Single v) {
  return std::isfinite(v);
}

// The colour at (fx, fy) of a quad with corner colours c0 (top left) … c3 (bottom right).
inline TZDColor Bilerp(TZDColor c0, TZDColor c1, TZDColor c2, TZDColor c3, Single fx, Single fy) {
  return ZDColorLerp(ZDColorLerp(c0, c1, fx), ZDColorLerp(c2, c3, fx), fy);
}

}  // namespace

void TZDCanvas::Init() {
  inherited::Init();
  FClipStack.resize(64);
  FOriginStack.resize(64);
}

void TZDCanvas::Begin(TZDDrawList* list, TZDGlyphAtlas* atlas, TZDRenderer* renderer, const TZDRect& bounds) {
  List = list;
  Atlas = atlas;
  Renderer = renderer;
  ClipRect = bounds;
  FClipDepth = 0;
  FOriginDepth = 0;
  OriginX = OriginY = 0;
  Blend = zbAlpha;
  Antialias = ZDAntialias;
  Scale = list && list->Scale > 0 ? list->Scale : 1.0f;
  InvScale = 1.0f / Scale;
}

void TZDCanvas::PushOrigin(Single dx, Single dy) {
  if (FOriginDepth >= LongInt(FOriginStack.size())) FOriginStack.resize(FOriginStack.size() * 2);
  FOriginStack[size_t(FOriginDepth++)] = {OriginX, OriginY};
  OriginX += dx;
  OriginY += dy;
}

void TZDCanvas::PopOrigin() {
  if (FOriginDepth == 0) return;
  const TZDPoint p = FOriginStack[size_t(--FOriginDepth)];
  OriginX = p.X;
  OriginY = p.Y;
}

TZDRect TZDCanvas::PushClip(const TZDRect& r) {
  return PushClipAbsolute(r.Offset(OriginX, OriginY));
}

TZDRect TZDCanvas::PushClipAbsolute(const TZDRect& r) {
  if (FClipDepth >= LongInt(FClipStack.size())) FClipStack.resize(FClipStack.size() * 2);
  FClipStack[size_t(FClipDepth++)] = ClipRect;
  ClipRect = ClipRect.Intersect(r);
  return ClipRect;
}

void TZDCanvas::PopClip() {
  if (FClipDepth == 0) return;
  ClipRect = FClipStack[size_t(--FClipDepth)];
}

void TZDCanvas::CountCulled() {
  if (Renderer) ++Renderer->Stats.Culled;
}

void TZDCanvas::FillRect(Single left, Single top, Single right, Single bottom, TZDColor color) {
  if (ZDColorA(color) == 0) return;
  const Single u = WhiteU(), v = WhiteV();
  EmitClippedQuad(AtlasTexture(), color, color, color, color, left + OriginX, top + OriginY, right + OriginX,
                  bottom + OriginY, u, v, u, v);
}

void TZDCanvas::FillRectGradient(const TZDRect& r, TZDColor cTopLeft, TZDColor cTopRight,
                                 TZDColor cBottomLeft, TZDColor cBottomRight) {
  const Single u = WhiteU(), v = WhiteV();
  EmitClippedQuad(AtlasTexture(), cTopLeft, cTopRight, cBottomLeft, cBottomRight, r.Left + OriginX,
                  r.Top + OriginY, r.Right + OriginX, r.Bottom + OriginY, u, v, u, v);
}

void TZDCanvas::FrameRect(const TZDRect& r, TZDColor color, Single width) {
  if (!(width > 0)) return;
  const Single w = width;
  FillRect(r.Left, r.Top, r.Right, r.Top + w, color);
  FillRect(r.Left, r.Bottom - w, r.Right, r.Bottom, color);
  FillRect(r.Left, r.Top + w, r.Left + w, r.Bottom - w, color);
  FillRect(r.Right - w, r.Top + w, r.Right, r.Bottom - w, color);
}

void TZDCanvas::DrawTexture(TZDTexture* tex, const TZDRect& dest, const TZDRect& src, TZDColor color) {
  if (!tex) return;
  if (Renderer && tex->RendererSerial != Renderer->Serial) return;
  EmitClippedQuad(tex, color, color, color, color, dest.Left + OriginX, dest.Top + OriginY,
                  dest.Right + OriginX, dest.Bottom + OriginY, src.Left, src.Top, src.Right, src.Bottom);
}

void TZDCanvas::DrawMesh(TZDMesh* mesh, LongInt first, LongInt count, Single scaleX, Single scaleY, Single x,
                         Single y, TZDColor tint) {
  if (!mesh || mesh->VertexCount <= 0 || ClipRect.IsEmpty()) return;
  first = std::max(0, first / 3 * 3);
  if (first >= mesh->VertexCount) return;
  if (count < 0 || Int64(first) + count > mesh->VertexCount) count = mesh->VertexCount - first;
  count = count / 3 * 3;
  if (count < 3) return;
  const Single ox = x + OriginX, oy = y + OriginY;
  // A renderer that draws mesh batches transforms, tints and clips the mesh itself, sampling the
  // atlas's white texel as the triangles made here would. The batch holds the transform and the clip
  // scaled to device pixels, which rounds otherwise than scaling each transformed vertex: under a
  // pixel scale other than 1 the mesh is made into triangles here, so the pixels do not depend on
  // the renderer.
  if (Renderer && Renderer->SupportsMeshes() && List->Scale == 1.0f) {
    List->AddMesh(mesh, Blend, first, count, {scaleX, scaleY, ox, oy}, ClipRect, tint);
    List->Batches[size_t(List->BatchCount - 1)].Texture = AtlasTexture();
    return;
  }
  const Single u = WhiteU(), v = WhiteV();
  TZDTexture* tex = AtlasTexture();
  // Triangles wholly inside the clip (nearly all of a waveform's) are made in place at the end of the
  // list and join it in runs, as EmitClippedTriangle would add them one by one; a triangle to be
  // clipped or culled first hands over the run before it, so the list keeps the mesh's order.
  TZDDrawList* list = List;
  const LongInt end = first + count;
  list->Grow(count);
  TZDVertex* out = list->VertexPtr(list->VertexCount);
  LongInt inRun = 0;  // vertices made in place after the list's last one
  auto handOver = [&] {
    if (inRun == 0) return;
    TZDBatch* b = list->CurrentBatch(tex, Blend);
    const LongInt at = list->VertexCount;
    list->VertexCount += inRun;
    b->Count += inRun;
    if (list->Scale != 1.0f) list->ScaleVerts(at, inRun);
    inRun = 0;
  };
  const TZDMeshPlacer place({scaleX, scaleY, ox, oy}, tint, ClipRect, u, v);
  const TZDVertex* m = mesh->Vertices.data();
  for (LongInt i = first; i < end; i += 3) {
    TZDVertex* t = out + inRun;
    if (place.Place(m + i, t)) {
      inRun += 3;
      continue;
    }
    if (place.Beyond(t)) continue;
    // Copied out first: clipping adds to the list, which may move its vertices.
    const TZDVertex a = t[0], b = t[1], c = t[2];
    handOver();
    EmitClippedTriangle(tex, a, b, c);
    list->Grow(end - i - 3);
    out = list->VertexPtr(list->VertexCount);
  }
  handOver();
}

void TZDCanvas::EmitClippedQuad(TZDTexture* texture, TZDColor c0, TZDColor c1, TZDColor c2, TZDColor c3,
                                Single x0, Single y0, Single x1, Single y1, Single uLeft, Single vTop,
                                Single uRight, Single vBottom) {
  if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) {
    CountCulled();
    return;
  }
  if (x1 <= x0 || y1 <= y0) return;
  const Single cx0 = std::max(x0, ClipRect.Left), cy0 = std::max(y0, ClipRect.Top);
  const Single cx1 = std::min(x1, ClipRect.Right), cy1 = std::min(y1, ClipRect.Bottom);
  if (!(cx1 - cx0 > 0) || !(cy1 - cy0 > 0)) {
    CountCulled();
    return;
  }
  if (cx0 == x0 && cy0 == y0 && cx1 == x1 && cy1 == y1) {
    List->AddQuad(texture, Blend, x0, y0, x1, y1, uLeft, vTop, uRight, vBottom, c0, c1, c2, c3);
    return;
  }
  const Single w = x1 - x0, h = y1 - y0;
  const Single fx0 = (cx0 - x0) / w, fx1 = (cx1 - x0) / w, fy0 = (cy0 - y0) / h, fy1 = (cy1 - y0) / h;
  const Single du = uRight - uLeft, dv = vBottom - vTop;
  TZDColor n0 = c0, n1 = c1, n2 = c2, n3 = c3;
  if (!(c0 == c1 && c0 == c2 && c0 == c3)) {
    n0 = Bilerp(c0, c1, c2, c3, fx0, fy0);
    n1 = Bilerp(c0, c1, c2, c3, fx1, fy0);
    n2 = Bilerp(c0, c1, c2, c3, fx0, fy1);
    n3 = Bilerp(c0, c1, c2, c3, fx1, fy1);
  }
  List->AddQuad(texture, Blend, cx0, cy0, cx1, cy1, uLeft + du * fx0, vTop + dv * fy0, uLeft + du * fx1,
                vTop + dv * fy1, n0, n1, n2, n3);
}

void TZDCanvas::EmitClippedTriangle(TZDTexture* texture, const TZDVertex& va, const TZDVertex& vb,
                                    const TZDVertex& vc) {
  TZDVertex poly[triclip::kMaxPoly];
  const int n = triclip::CutTriangle(va, vb, vc, ClipRect, poly);
  if (n == triclip::kWhole) {
    List->AddTriangle(texture, Blend, va, vb, vc);
    return;
  }
  if (n == 0) {
    CountCulled();
    return;
  }
  for (int k = 1; k + 1 < n; ++k) List->AddTriangle(texture, Blend, poly[0], poly[k], poly[k + 1]);
}

void TZDCanvas::EmitFan(TZDTexture* texture, const TZDPoint* points, LongInt count, TZDColor color) {
  if (count <= 2 || !points) return;
  const Single u = WhiteU(), v = WhiteV();
  const TZDVertex p0 = MakeVertex(points[0].X + OriginX, points[0].Y + OriginY, u, v, color);
  for (LongInt k = 1; k + 1 < count; ++k) {
    EmitClippedTriangle(texture, p0, MakeVertex(points[k].X + OriginX, points[k].Y + OriginY, u, v, color),
                        MakeVertex(points[k + 1].X + OriginX, points[k + 1].Y + OriginY, u, v, color));
  }
}

}  // namespace zp
