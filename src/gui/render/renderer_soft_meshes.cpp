// The software renderer's mesh batches. A waveform is a retained mesh the canvas records as one batch
// (its transform, tint and clip) instead of writing every transformed vertex into the list on the
// calling thread; the thread that sorts a part of the list makes the part's share of the mesh into
// triangles itself, with the canvas's arithmetic step for step (the same transform and tint, the same
// clip test, the same polygon clipping), so the frame's pixels are the same as if the canvas had.
#include <algorithm>

#include "gui/render/glyph_atlas.h"
#include "gui/render/mesh_vertices.h"
#include "gui/render/renderer_soft.h"
#include "gui/render/renderer_soft_coords.h"
#include "gui/render/triangle_clip.h"

namespace zp {

namespace {

// The first of a mesh batch's vertices, and how they are placed: the batch's transform, tint and
// clip, and the white texel of the batch's texture (the atlas), which the canvas's triangles sample.
const TZDVertex* MeshStart(const TZDBatch& batch) {
  return batch.Mesh->Vertices.data() + std::max(0, batch.MeshFirst);
}
TZDMeshPlacer PlacerOf(const TZDBatch& batch, TZDColor tint) {
  const TZDTexture* t = batch.Texture;
  return TZDMeshPlacer(batch.Xform, tint, batch.Clip,
                       t && t->Width > 0 ? TZDGlyphAtlas::WhiteUOf(t->Width) : 0.0f,
                       t && t->Height > 0 ? TZDGlyphAtlas::WhiteVOf(t->Height) : 0.0f);
}

}  // namespace

LongInt TZDRendererSoft::MeshVertices(const TZDBatch& batch) {
  if (!batch.Mesh) return 0;
  const LongInt held = std::min<LongInt>(batch.Mesh->VertexCount, LongInt(batch.Mesh->Vertices.size()));
  const LongInt n = std::min(batch.MeshCount, held - std::max(0, batch.MeshFirst));
  return n < 3 ? 0 : n / 3 * 3;
}

bool TZDRendererSoft::TransformMesh(const TZDBatch& batch, LongInt first, LongInt count, TZDVertex* out) {
  // Untinted (no table to make): the callers read the positions alone.
  const TZDMeshPlacer place = PlacerOf(batch, 0xFFFFFFFFu);
  const TZDVertex* m = MeshStart(batch);
  bool inside = true;
  for (LongInt k = 0; k + 3 <= count; k += 3) inside = place.Place(m + first + k, out + k) && inside;
  return inside;
}

void TZDRendererSoft::ExpandMeshes(TSoftPart& part) {
  TSoftMeshes& meshes = part.Meshes;
  // The vertices are written in place: the array keeps its length between frames (it only grows),
  // and used counts the ones made this frame.
  std::vector<TZDVertex>& store = meshes.Verts;
  size_t used = 0;
  auto room = [&store, &used](size_t n) {
    if (store.size() < used + n) store.resize(std::max(used + n, store.size() * 2));
    return store.data() + used;
  };
  meshes.Runs.clear();
  meshes.Culled = 0;
  const TZDDrawList* list = FList;
  const LongInt lastBatch = std::min(part.ToBatch, list->BatchCount - 1);
  for (LongInt bi = part.FromBatch; bi <= lastBatch; ++bi) {
    const TZDBatch& batch = list->Batches[size_t(bi)];
    if (!batch.Mesh) continue;
    const LongInt n = MeshVertices(batch);
    const LongInt from = bi == part.FromBatch ? part.FromVertex : 0;
    const LongInt to = bi == part.ToBatch ? std::min(part.ToVertex, n) : n;
    const auto runFirst = LongInt(used);
    if (from >= to) {
      meshes.Runs.push_back({runFirst, 0});
      continue;
    }
    const TZDMeshPlacer place = PlacerOf(batch, batch.Tint);
    const TZDVertex* m = MeshStart(batch);
    // Room for the triangles wholly inside, nearly all of a waveform's; a cut one makes more room.
    TZDVertex* out = room(size_t(to - from));
    for (LongInt i = from; i < to; i += 3) {
      TZDVertex* t = out;
      if (place.Place(m + i, t)) {
        out += 3;
        continue;
      }
      if (place.Beyond(t)) continue;
      // Cut by the clip (or not a number): clipped as the canvas clips a triangle.
      const TZDVertex a = t[0], b = t[1], c = t[2];
      TZDVertex poly[triclip::kMaxPoly];
      const int corners = triclip::CutTriangle(a, b, c, place.Clip, poly);  // not kWhole: Place said so
      if (corners < 3) {
        ++meshes.Culled;
        continue;
      }
      const int pieces = corners - 2;
      // The pieces and the triangles after this one may need more room than the triangle had.
      used = size_t(out - store.data());
      out = room(size_t(3 * pieces) + size_t(to - i - 3));
      for (int k = 1; k <= pieces; ++k) {
        out[0] = poly[0];
        out[1] = poly[k];
        out[2] = poly[k + 1];
        out += 3;
      }
    }
    used = size_t(out - store.data());
    meshes.Runs.push_back({runFirst, LongInt(used) - runFirst});
  }
}

void TZDRendererSoft::CountMeshCulled() {
  for (LongInt p = 0; p < FPartCount; ++p) Stats.Culled += FParts[size_t(p)].Meshes.Culled;
}

}  // namespace zp
