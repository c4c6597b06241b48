/*
 * Records triangles and mesh references as batches for a renderer. Adding triangles to a list
 * first grows the vertex array, then picks a batch, writes at VertexCount and advances both
 * counts; a new batch takes its First from VertexCount, so it must be picked before the advance.
 * The array sizes are capacity, while VertexCount and BatchCount mark the used part. Meshes grow
 * the same way but have no batches, and hold a renderer's cached copy until it is dropped.
 */
#include "gui/core/draw_list.h"

#include <algorithm>

namespace zp {

LongInt ZDGrownLength(LongInt count, LongInt n, LongInt length) {
  // An unchanged length tells the caller not to resize. With 4095 used, 3 more wanted and length
  // 4096, 4098 does not fit, so the result is max(5122, 8192) = 8192.
  if (Int64(count) + n <= length) return length;
  return std::max(count + n + 1024, 2 * length);
}

void TZDDrawList::Init() {
  inherited::Init();
  Vertices.resize(4096);
  Batches.resize(64);
  VertexCount = 0;
  BatchCount = 0;
  Scale = 1.0f;
}

void TZDDrawList::Grow(LongInt n) {
  LongInt len = ZDGrownLength(VertexCount, n, LongInt(Vertices.size()));
  if (len != LongInt(Vertices.size())) Vertices.resize(size_t(len));
}

TZDBatch* TZDDrawList::NewBatch() {
  if (BatchCount >= LongInt(Batches.size())) Batches.resize(std::max<size_t>(Batches.size() * 2, 1));
  // Slots are reused after Clear, so the old mesh, clip and counts must be reset. The pointer
  // holds only until the array next grows.
  TZDBatch* b = &Batches[size_t(BatchCount++)];
  *b = TZDBatch{};
  return b;
}

TZDBatch* TZDDrawList::CurrentBatch(TZDTexture* texture, TZDBlend blend) {
  if (BatchCount > 0) {
    TZDBatch* last = &Batches[size_t(BatchCount - 1)];
    // Only the last batch is extended, which keeps the drawing order. A mesh batch is not
    // extended, so triangles added after a mesh start a new batch.
    if (last->Texture == texture && last->Blend == blend && last->Mesh == nullptr) return last;
  }
  TZDBatch* b = NewBatch();
  b->Texture = texture;
  b->Blend = blend;
  b->First = VertexCount;
  return b;
}

void TZDDrawList::AddTriangle(TZDTexture* texture, TZDBlend blend, const TZDVertex& va, const TZDVertex& vb,
                              const TZDVertex& vc) {
  Grow(3);
  TZDBatch* b = CurrentBatch(texture, blend);
  TZDVertex* v = &Vertices[size_t(VertexCount)];
  v[0] = va;
  v[1] = vb;
  v[2] = vc;
  if (Scale != 1.0f) {
    for (int k = 0; k < 3; ++k) {
      v[k].X *= Scale;
      v[k].Y *= Scale;
    }
  }
  VertexCount += 3;
  b->Count += 3;
}

void TZDDrawList::AddTriangles(TZDTexture* texture, TZDBlend blend, std::span<const TZDVertex> verts,
                               LongInt count) {
  count = LongInt(std::min<Int64>(count, Int64(verts.size())));
  // Returning before CurrentBatch keeps an empty call from leaving an empty batch behind.
  if (count < 1) return;
  Grow(count);
  TZDBatch* b = CurrentBatch(texture, blend);
  std::copy_n(verts.data(), count, Vertices.data() + VertexCount);
  LongInt first = VertexCount;
  VertexCount += count;
  b->Count += count;
  if (Scale != 1.0f) ScaleVerts(first, count);
}

void TZDDrawList::AddQuad(TZDTexture* texture, TZDBlend blend, Single x0, Single y0, Single x1, Single y1,
                          Single uLeft, Single vTop, Single uRight, Single vBottom, TZDColor c0, TZDColor c1,
                          TZDColor c2, TZDColor c3) {
  Grow(6);
  TZDBatch* b = CurrentBatch(texture, blend);
  if (Scale != 1.0f) {
    x0 *= Scale;
    y0 *= Scale;
    x1 *= Scale;
    y1 *= Scale;
  }
  TZDVertex* v = &Vertices[size_t(VertexCount)];
  // Colours run top-left, top-right, bottom-left, bottom-right; the two triangles share the
  // diagonal from top-right to bottom-left.
  v[0] = {x0, y0, 0, c0, uLeft, vTop};
  v[1] = {x1, y0, 0, c1, uRight, vTop};
  v[2] = {x0, y1, 0, c2, uLeft, vBottom};
  v[3] = {x1, y0, 0, c1, uRight, vTop};
  v[4] = {x1, y1, 0, c3, uRight, vBottom};
  v[5] = {x0, y1, 0, c2, uLeft, vBottom};
  VertexCount += 6;
  b->Count += 6;
}

void TZDDrawList::AddMesh(TZDMesh* mesh, TZDBlend blend, LongInt first, LongInt count,
                          const TZDMeshXform& xform, const TZDRect& clip, TZDColor tint) {
  TZDBatch* b = NewBatch();
  b->Texture = nullptr;
  b->Blend = blend;
  b->First = VertexCount;
  b->Count = 0;
  b->Mesh = mesh;
  b->MeshFirst = first;
  b->MeshCount = count;
  b->Xform = xform;
  b->Clip = clip;
  // Mesh vertices are not copied into the list, so the scale goes into the transform and clip
  // instead. The batch keeps a bare pointer, so the mesh must live until the list is drawn.
  if (Scale != 1.0f) {
    b->Xform.ScaleX *= Scale;
    b->Xform.ScaleY *= Scale;
    b->Xform.OffsetX *= Scale;
    b->Xform.OffsetY *= Scale;
    b->Clip.Left *= Scale;
    b->Clip.Top *= Scale;
    b->Clip.Right *= Scale;
    b->Clip.Bottom *= Scale;
  }
  b->Tint = tint;
}

void TZDDrawList::ScaleVerts(LongInt first, LongInt count) {
  for (LongInt i = first; i < first + count; ++i) {
    Vertices[size_t(i)].X *= Scale;
    Vertices[size_t(i)].Y *= Scale;
  }
}

void TZDMesh::Grow(LongInt n) {
  LongInt len = ZDGrownLength(VertexCount, n, LongInt(Vertices.size()));
  if (len != LongInt(Vertices.size())) Vertices.resize(size_t(len));
}

void TZDMesh::AddVertex(Single x, Single y, TZDColor color) {
  Grow(1);
  Vertices[size_t(VertexCount++)] = {x, y, 0, color, 0, 0};
}

void TZDMesh::AddTriangle(TZDPoint p0, TZDPoint p1, TZDPoint p2, TZDColor c0, TZDColor c1, TZDColor c2) {
  Grow(3);
  TZDVertex* v = &Vertices[size_t(VertexCount)];
  v[0] = {p0.X, p0.Y, 0, c0, 0, 0};
  v[1] = {p1.X, p1.Y, 0, c1, 0, 0};
  v[2] = {p2.X, p2.Y, 0, c2, 0, 0};
  VertexCount += 3;
}

void TZDMesh::AddQuad(Single x0, Single y0, Single x1, Single y1, TZDColor c0, TZDColor c1, TZDColor c2,
                      TZDColor c3) {
  Grow(6);
  TZDVertex* v = &Vertices[size_t(VertexCount)];
  v[0] = {x0, y0, 0, c0, 0, 0};
  v[1] = {x1, y0, 0, c1, 0, 0};
  v[2] = {x0, y1, 0, c2, 0, 0};
  v[3] = {x1, y0, 0, c1, 0, 0};
  v[4] = {x1, y1, 0, c3, 0, 0};
  v[5] = {x0, y1, 0, c2, 0, 0};
  VertexCount += 6;
}

void TZDMesh::AddQuad4(TZDPoint p0, TZDPoint p1, TZDPoint p2, TZDPoint p3, TZDColor c0, TZDColor c1,
                       TZDColor c2, TZDColor c3) {
  // Corners go round the outline, unlike the row order of AddQuad; the shared edge runs from p1 to
  // p3.
  AddTriangle(p0, p1, p3, c0, c1, c3);
  AddTriangle(p1, p2, p3, c1, c2, c3);
}

// Clear calls this but the add methods do not, so call it after adding to a mesh that a renderer
// has cached.
void TZDMesh::Changed() {
  NativeObject = nullptr;
  NativeData = nullptr;
  NativeValue = 0;
}

void TZDMesh::SetNative(IPtr<IUnknown> obj, void* ptr, LongInt n) {
  NativeObject = std::move(obj);
  NativeData = ptr;
  NativeValue = n;
}

}  // namespace zp
