// The software renderer's mesh batches. A waveform is a retained mesh the canvas records as one batch
// (its transform, tint and clip) instead of writing every transformed vertex into the list on the
// calling thread; the thread that sorts a part of the list makes the part's share of the mesh into
// triangles itself, with the canvas's arithmetic step for step (the same transform and tint, the same
// clip test, the same polygon clipping), so the frame's pixels are the same as if the canvas had.
#include <algorithm>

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
        Tinting(batch.Tint != 0xFFFFFFFFu),
        // The canvas samples its atlas's white texel, which the batch's texture (the atlas) gives.
        U(batch.Texture && batch.Texture->Width > 0 ? 2.0f / Single(batch.Texture->Width) : 0.0f),
        V(batch.Texture && batch.Texture->Height > 0 ? 2.0f / Single(batch.Texture->Height) : 0.0f) {}

  TZDColor TintOf(TZDColor c) const {
    if (!Tinting) return c;
    TZDColor r = 0;
    for (int sh = 0; sh < 32; sh += 8) r |= (((c >> sh) & 0xFFu) * ((Tint >> sh) & 0xFFu) / 255) << sh;
    return r;
  }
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
  bool Tinting;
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
    out[k] = src.At(first + k, src.TintOf(src.Mesh[first + k].Color));
    inside = inside && src.Inside(out[k]);
  }
  return inside;
}

void TZDRendererSoft::ExpandMeshes(TSoftPart& part) {
  TSoftMeshes& meshes = part.Meshes;
  meshes.Verts.clear();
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
    const auto runFirst = LongInt(meshes.Verts.size());
    if (from >= to) {
      meshes.Runs.push_back({runFirst, 0});
      continue;
    }
    const TMeshSource src(batch);
    // The tinted channels are looked up, as the canvas looks them up.
    Byte tinted[4][256];
    if (src.Tinting)
      for (int ch = 0; ch < 4; ++ch) {
        const LongWord t = (src.Tint >> (8 * ch)) & 0xFFu;
        for (LongWord c = 0; c < 256; ++c) tinted[ch][c] = Byte(c * t / 255);
      }
    auto tintOf = [&tinted, &src](TZDColor c) -> TZDColor {
      if (!src.Tinting) return c;
      return TZDColor(tinted[0][c & 0xFFu]) | TZDColor(tinted[1][(c >> 8) & 0xFFu]) << 8 |
             TZDColor(tinted[2][(c >> 16) & 0xFFu]) << 16 | TZDColor(tinted[3][c >> 24]) << 24;
    };
    const TZDRect& clip = src.Clip;
    // Room for the triangles wholly inside, nearly all of a waveform's; a cut one may add more.
    std::vector<TZDVertex>& out = meshes.Verts;
    out.reserve(size_t(runFirst + (to - from)));
    for (LongInt i = from; i < to; i += 3) {
      TZDVertex t[3];
      for (int k = 0; k < 3; ++k) t[k] = src.At(i + k, tintOf(src.Mesh[i + k].Color));
      if (src.Inside(t[0]) && src.Inside(t[1]) && src.Inside(t[2])) {
        out.insert(out.end(), t, t + 3);
        continue;
      }
      const Single minX = std::min({t[0].X, t[1].X, t[2].X}), maxX = std::max({t[0].X, t[1].X, t[2].X});
      const Single minY = std::min({t[0].Y, t[1].Y, t[2].Y}), maxY = std::max({t[0].Y, t[1].Y, t[2].Y});
      if (maxX < clip.Left || minX > clip.Right || maxY < clip.Top || minY > clip.Bottom) continue;
      // Cut by the clip (or not a number): clipped as the canvas clips a triangle.
      if (!softcoords::Finite(t[0]) || !softcoords::Finite(t[1]) || !softcoords::Finite(t[2])) {
        ++meshes.Culled;
        continue;
      }
      const TZDVertex &a = t[0], &b = t[1], &c = t[2];
      if ((a.X < clip.Left && b.X < clip.Left && c.X < clip.Left) ||
          (a.X > clip.Right && b.X > clip.Right && c.X > clip.Right) ||
          (a.Y < clip.Top && b.Y < clip.Top && c.Y < clip.Top) ||
          (a.Y > clip.Bottom && b.Y > clip.Bottom && c.Y > clip.Bottom)) {
        ++meshes.Culled;
        continue;
      }
      TZDVertex poly[triclip::kMaxPoly];
      const int m = triclip::ClipTriangle(a, b, c, clip, poly);
      if (m < 3) {
        ++meshes.Culled;
        continue;
      }
      for (int k = 1; k + 1 < m; ++k) {
        out.push_back(poly[0]);
        out.push_back(poly[k]);
        out.push_back(poly[k + 1]);
      }
    }
    meshes.Runs.push_back({runFirst, LongInt(out.size()) - runFirst});
  }
}

void TZDRendererSoft::CountMeshCulled() {
  for (LongInt p = 0; p < FPartCount; ++p) Stats.Culled += FParts[size_t(p)].Meshes.Culled;
}

}  // namespace zp
