// Draw lists and meshes: the recorded vertex format that the canvas writes and the renderers draw.
// A draw list is a flat vertex array plus batches (texture, blend, vertex range); a mesh is a retained
// vertex set that a control builds once and draws many times.
#pragma once

#include <span>
#include <vector>

#include "foundation/objects/better_object.h"
#include "gui/core/colors_geometry.h"

namespace zp {

class TZDTexture;
class TZDMesh;

// Position in device pixels once in a list, Z always 0, straight-alpha colour, normalised U/V.
// The layout (24 bytes) is handed to the GPU as it is.
struct TZDVertex {
  Single X = 0, Y = 0, Z = 0;
  TZDColor Color = 0;
  Single U = 0, V = 0;
};
static_assert(sizeof(TZDVertex) == 24);

using TZDVertexArray = std::vector<TZDVertex>;

struct TZDMeshXform {
  Single ScaleX = 1, ScaleY = 1, OffsetX = 0, OffsetY = 0;
};

enum TZDBlend : Byte { zbAlpha, zbNone, zbAdditive, zbMultiply };
enum TZDLayer : Byte { zlBase, zlOverlay };

struct TZDBatch {
  TZDTexture* Texture = nullptr;
  TZDBlend Blend = zbAlpha;
  LongInt First = 0;
  LongInt Count = 0;
  TZDMesh* Mesh = nullptr;
  LongInt MeshFirst = 0;
  LongInt MeshCount = 0;
  TZDMeshXform Xform;
  TZDRect Clip;
  TZDColor Tint = 0xFFFFFFFFu;
};

// New array length for room for n more entries beyond count: the larger of count + n + 1024 and
// twice the old length. The arrays are never shrunk, so steady-state frames allocate nothing.
LongInt ZDGrownLength(LongInt count, LongInt n, LongInt length);

class TZDDrawList : public TBetterObject {
  ZP_CLASS(TZDDrawList, TBetterObject)
 public:
  void Init() override;

  void Clear() {
    VertexCount = 0;
    BatchCount = 0;
  }
  void Grow(LongInt n);
  TZDBatch* CurrentBatch(TZDTexture* texture, TZDBlend blend);
  void AddTriangle(TZDTexture* texture, TZDBlend blend, const TZDVertex& va, const TZDVertex& vb,
                   const TZDVertex& vc);
  // Appends the first count vertices of verts; count is held to the array's length.
  void AddTriangles(TZDTexture* texture, TZDBlend blend, std::span<const TZDVertex> verts, LongInt count);
  void AddQuad(TZDTexture* texture, TZDBlend blend, Single x0, Single y0, Single x1, Single y1, Single uLeft,
               Single vTop, Single uRight, Single vBottom, TZDColor c0, TZDColor c1, TZDColor c2,
               TZDColor c3);
  void AddMesh(TZDMesh* mesh, TZDBlend blend, LongInt first, LongInt count, const TZDMeshXform& xform,
               const TZDRect& clip, TZDColor tint);
  void ScaleVerts(LongInt first, LongInt count);
  TZDVertex* VertexPtr(LongInt i) { return Vertices.data() + i; }
  TZDBatch* BatchPtr(LongInt i) { return Batches.data() + i; }
  LongInt TriangleCount() const { return VertexCount / 3; }

  TZDVertexArray Vertices;
  LongInt VertexCount = 0;
  std::vector<TZDBatch> Batches;
  LongInt BatchCount = 0;
  Single Scale = 1.0f;

 private:
  TZDBatch* NewBatch();
};

class TZDMesh : public TBetterObject {
  ZP_CLASS(TZDMesh, TBetterObject)
 public:
  void Grow(LongInt n);
  void AddVertex(Single x, Single y, TZDColor color);
  void AddTriangle(TZDPoint p0, TZDPoint p1, TZDPoint p2, TZDColor c0, TZDColor c1, TZDColor c2);
  void AddQuad(Single x0, Single y0, Single x1, Single y1, TZDColor c0, TZDColor c1, TZDColor c2,
               TZDColor c3);
  void AddQuad4(TZDPoint p0, TZDPoint p1, TZDPoint p2, TZDPoint p3, TZDColor c0, TZDColor c1, TZDColor c2,
                TZDColor c3);
  void Clear() {
    VertexCount = 0;
    Changed();
  }
  // Drops a renderer's cached copy of the vertices.
  void Changed();
  void SetNative(IPtr<IUnknown> obj, void* ptr, LongInt n);
  TZDVertex* VertexPtr(LongInt i) { return Vertices.data() + i; }

  TZDVertexArray Vertices;
  LongInt VertexCount = 0;
  // Cache slot of a renderer that keeps meshes on the GPU; the mesh only stores and releases them.
  IPtr<IUnknown> NativeObject;
  void* NativeData = nullptr;
  LongInt NativeValue = 0;
};

}  // namespace zp
