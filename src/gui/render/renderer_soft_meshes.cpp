// The software renderer's mesh batches. A waveform is a retained mesh the canvas records as one batch
// (its transform, tint and clip) instead of writing every transformed vertex into the list on the
// calling thread; the thread that sorts a part of the list makes the part's share of the mesh into
// triangles itself, with the canvas's arithmetic step for step (the same transform and tint, the same
// clip test, the same polygon clipping), so the frame's pixels are the same as if the canvas had.
#include <algorithm>

#include "gui/render/glyph_atlas.h"
#include "gui/render/mesh_tint.h"
#include "gui/render/renderer_soft.h"
#include "gui/render/renderer_soft_coords.h"
#include "gui/render/triangle_clip.h"

namespace zp {

namespace {

// What a mesh batch's vertices are drawn with: the transform, the clip, the tint (per channel, the
// channel times the tint's over 255) and the white texel the canvas's triangles sample.
struct TMeshSource {
  explicit TMeshSource(const TZDBatch& batch)
      : Mesh(batch.Mesh->Vertices.data() + std::max(0, batch.MeshFirst)),
        Xf(batch.Xform),
        Clip(batch.Clip),
        Tint(batch.Tint),
        // The canvas samples its atlas's white texel, which the batch's texture (the atlas) gives.
        U(batch.Texture && batch.Texture->Width > 0 ? TZDGlyphAtlas::WhiteUOf(batch.Texture->Width) : 0.0f),
        V(batch.Texture && batch.Texture->Height > 0 ? TZDGlyphAtlas::WhiteVOf(batch.Texture->Height)
                                                     : 0.0f) {}

  TZDVertex At(LongInt i, TZDColor color) const {
    const TZDVertex& m = Mesh[i];
    return {m.X * Xf.ScaleX + Xf.OffsetX, m.Y * Xf.ScaleY + Xf.OffsetY, 0, color, U, V};
  }
  bool Inside(const TZDVertex& p) const {
    return p.X >= Clip.Left && p.X <= Clip.Right && p.Y >= Clip.Top && p.Y <= Clip.Bottom;
  }

  const TZDVertex* Mesh;
  TZDMeshXform Xf;
  TZDRect Clip;
  TZDColor Tint;
  Single U, V;
};

}  // namespace

LongInt TZDRendererSoft::MeshVertices(const TZDBatch& batch) {
  if (!batch.Mesh) return 0;
  const LongInt held = std::min<LongInt>(batch.Mesh->VertexCount, LongInt(batch.Mesh->Vertices.size()));
  const LongInt n = std::min(batch.MeshCount, held - std::max(0, batch.MeshFirst));
  return n < 3 ? 0 : n / 3 * 3;
}

bool TZDRendererSoft::TransformMesh(const TZDBatch& batch, LongInt first, LongInt count, TZDVertex* out) {
  const TMeshSource src(batch);
  bool inside = true;
  for (LongInt k = 0; k < count; ++k) {
    out[k] = src.At(first + k, TZDMeshTint::Apply(src.Mesh[first + k].Color, src.Tint));
    inside = inside && src.Inside(out[k]);
  }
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
    const TMeshSource src(batch);
    // The tinted channels are looked up, as the canvas looks them up.
    const TZDMeshTint tintOf(src.Tint);
    const TZDVertex* m = src.Mesh;
    const Single sx = src.Xf.ScaleX, sy = src.Xf.ScaleY, ox = src.Xf.OffsetX, oy = src.Xf.OffsetY;
    const Single u = src.U, v = src.V;
    const Single left = src.Clip.Left, top = src.Clip.Top, right = src.Clip.Right, bottom = src.Clip.Bottom;
    auto inside = [=](const TZDVertex& p) {
      return p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom;
    };
    // Room for the triangles wholly inside, nearly all of a waveform's; a cut one makes more room.
    TZDVertex* out = room(size_t(to - from));
    for (LongInt i = from; i < to; i += 3) {
      TZDVertex* t = out;
      for (int k = 0; k < 3; ++k) {
        const TZDVertex& mk = m[i + k];
        t[k] = {mk.X * sx + ox, mk.Y * sy + oy, 0, tintOf(mk.Color), u, v};
      }
      if (inside(t[0]) && inside(t[1]) && inside(t[2])) {
        out += 3;
        continue;
      }
      const Single minX = std::min({t[0].X, t[1].X, t[2].X}), maxX = std::max({t[0].X, t[1].X, t[2].X});
      const Single minY = std::min({t[0].Y, t[1].Y, t[2].Y}), maxY = std::max({t[0].Y, t[1].Y, t[2].Y});
      if (maxX < left || minX > right || maxY < top || minY > bottom) continue;
      // Cut by the clip (or not a number): clipped as the canvas clips a triangle.
      const TZDVertex a = t[0], b = t[1], c = t[2];
      if (!softcoords::Finite(a) || !softcoords::Finite(b) || !softcoords::Finite(c)) {
        ++meshes.Culled;
        continue;
      }
      if ((a.X < left && b.X < left && c.X < left) || (a.X > right && b.X > right && c.X > right) ||
          (a.Y < top && b.Y < top && c.Y < top) || (a.Y > bottom && b.Y > bottom && c.Y > bottom)) {
        ++meshes.Culled;
        continue;
      }
      TZDVertex poly[triclip::kMaxPoly];
      const int pieces = triclip::ClipTriangle(a, b, c, src.Clip, poly) - 2;
      if (pieces < 1) {
        ++meshes.Culled;
        continue;
      }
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
