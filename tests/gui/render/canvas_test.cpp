#include "gui/render/canvas.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/gui_surface.h"

namespace zp {
namespace {

constexpr TZDColor kRed = 0xFFFF0000u;
constexpr TZDColor kBlue = 0xFF0000FFu;

// The software renderer, answering whether it draws mesh batches as a test sets: the canvas makes a
// mesh's triangles itself for a renderer that does not.
class TMeshOptionSoftRenderer : public TZDRendererSoft {
  ZP_CLASS(TMeshOptionSoftRenderer, TZDRendererSoft)
 public:
  using TZDRendererSoft::TZDRendererSoft;
  bool SupportsMeshes() override { return Meshes; }
  bool Meshes = true;
};

struct CanvasTest : ::testing::Test {
  TOwned<TMeshOptionSoftRenderer> R = NewOwned<TMeshOptionSoftRenderer>(100, 100);
  TOwned<TZDGlyphAtlas> Atlas = NewOwned<TZDGlyphAtlas>();
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();
  TOwned<TZDCanvas> C = NewOwned<TZDCanvas>();
  void SetUp() override {
    Atlas->Bind(R.get());
    Atlas->Flush();
    C->Begin(L.get(), Atlas.get(), R.get(), ZDRect(0, 0, 100, 100));
    R->StatsBegin();
  }
  void TearDown() override { Atlas->Bind(nullptr); }
  const TZDVertex& Vx(LongInt i) { return L->Vertices[size_t(i)]; }
  static TZDVertex V(Single x, Single y, TZDColor c = kRed) { return {x, y, 0, c, 0, 0}; }
};

TEST_F(CanvasTest, AlphaZeroFillAppendsNothingButGradientsDo) {
  C->FillRect(ZDRect(1, 1, 5, 5), 0x00FFFFFFu);
  EXPECT_EQ(L->VertexCount, 0);
  C->FillRectGradient(ZDRect(1, 1, 5, 5), 0, 0, 0, 0);
  EXPECT_EQ(L->VertexCount, 6);
  C->FillRect(ZDRect(1, 1, 5, 5), kRed);
  EXPECT_EQ(L->BatchCount, 1);  // solid shapes share the atlas texture
  EXPECT_EQ(L->Batches[0].Texture, Atlas->GetTexture());
  EXPECT_EQ(Vx(6).U, Atlas->WhiteU());
  EXPECT_EQ(Vx(6).V, Atlas->WhiteV());
  C->FrameRect(ZDRect(0, 0, 10, 10), kRed, 0);
  EXPECT_EQ(L->VertexCount, 12);
  C->FrameRect(ZDRect(0, 0, 10, 10), kRed, 2);
  EXPECT_EQ(L->VertexCount, 36);
  EXPECT_EQ(Vx(30).X, 8.0f);  // the right strip
  EXPECT_EQ(Vx(30).Y, 2.0f);
}

TEST_F(CanvasTest, ClippedGradientLerpsColoursAndTextureCoordinates) {
  C->PushClip(ZDRect(5, 0, 20, 20));
  C->EmitClippedQuad(nullptr, kRed, kBlue, kRed, kBlue, 0, 0, 10, 10, 0, 0, 1, 1);
  ASSERT_EQ(L->VertexCount, 6);
  const TZDColor mid = ZDColorLerp(kRed, kBlue, 0.5f);
  EXPECT_EQ(Vx(0).X, 5.0f);
  EXPECT_EQ(Vx(0).Color, mid);
  EXPECT_EQ(Vx(2).Color, mid);
  EXPECT_EQ(Vx(1).Color, kBlue);
  EXPECT_EQ(Vx(0).U, 0.5f);
  EXPECT_EQ(Vx(1).U, 1.0f);
  EXPECT_EQ(Vx(0).V, 0.0f);
  EXPECT_EQ(Vx(4).V, 1.0f);
}

TEST_F(CanvasTest, TrianglesInsideTouchingOutsideAndCrossing) {
  C->PushClipAbsolute(ZDRect(10, 10, 50, 50));
  C->EmitClippedTriangle(nullptr, V(10, 10), V(50, 10), V(10, 50));  // touches the edges: as it is
  ASSERT_EQ(L->VertexCount, 3);
  EXPECT_EQ(Vx(1).X, 50.0f);
  C->EmitClippedTriangle(nullptr, V(0, 20), V(5, 20), V(2, 30));  // wholly left
  EXPECT_EQ(L->VertexCount, 3);
  EXPECT_EQ(R->Stats.Culled, 1);

  // Crossing the left edge: a quadrilateral, fanned into two triangles, all inside, colours lerped.
  C->EmitClippedTriangle(nullptr, V(0, 20, kRed), V(30, 20, kBlue), V(30, 40, kBlue));
  ASSERT_EQ(L->VertexCount, 9);
  for (LongInt i = 3; i < 9; ++i) {
    EXPECT_GE(Vx(i).X, 10.0f);
    EXPECT_LE(Vx(i).X, 50.0f);
  }
  bool sawLerp = false;
  for (LongInt i = 3; i < 9; ++i)
    sawLerp |= Vx(i).X == 10.0f && Vx(i).Color == ZDColorLerp(kRed, kBlue, 1.0f / 3);
  EXPECT_TRUE(sawLerp);

  // Corner-to-corner clipping keeps the polygon within its buffers.
  C->EmitClippedTriangle(nullptr, V(-100, 30), V(30, -100), V(200, 200));
  for (LongInt i = 9; i < L->VertexCount; ++i) {
    EXPECT_GE(Vx(i).X, 10.0f - 1e-3f);
    EXPECT_LE(Vx(i).Y, 50.0f + 1e-3f);
  }
  EXPECT_EQ(L->VertexCount % 3, 0);

  // Reaching a quarter pixel past one edge of the clip (each edge in turn): cut at that edge into a
  // quadrilateral of two triangles, every corner inside.
  struct TCase {
    TZDVertex A, B, C;
  };
  const TCase past[] = {{V(9.75f, 20), V(30, 20), V(30, 40)},
                        {V(50.25f, 20), V(30, 20), V(30, 40)},
                        {V(20, 9.75f), V(20, 30), V(40, 30)},
                        {V(20, 50.25f), V(20, 30), V(40, 30)}};
  for (const TCase& c : past) {
    L->Clear();
    C->EmitClippedTriangle(nullptr, c.A, c.B, c.C);
    ASSERT_EQ(L->VertexCount, 6) << c.A.X << "," << c.A.Y;
    for (LongInt i = 0; i < 6; ++i) {
      EXPECT_TRUE(Vx(i).X >= 10 && Vx(i).X <= 50 && Vx(i).Y >= 10 && Vx(i).Y <= 50)
          << c.A.X << "," << c.A.Y << ": " << Vx(i).X << "," << Vx(i).Y;
    }
  }
}

TEST_F(CanvasTest, NonFiniteShapesAreDroppedAndCounted) {
  const Single nan = std::numeric_limits<float>::quiet_NaN();
  const Single inf = std::numeric_limits<float>::infinity();
  C->FillRect(nan, 0, 10, 10, kRed);
  C->FillRect(0, 0, inf, 10, kRed);
  C->EmitClippedTriangle(nullptr, V(nan, 1), V(5, 5), V(1, 9));
  TZDPoint fan[4] = {{0, 0}, {10, 0}, {10, 10}, {0, inf}};
  C->EmitFan(nullptr, fan, 4, kRed);
  EXPECT_EQ(L->VertexCount, 3);  // only the fan's finite triangle
  EXPECT_EQ(R->Stats.Culled, 4);
}

TEST_F(CanvasTest, ClipAndOriginStacks) {
  C->PopClip();
  C->PopOrigin();
  EXPECT_TRUE(C->ClipRect.Equals(ZDRect(0, 0, 100, 100)));
  EXPECT_EQ(C->OriginX, 0.0f);

  for (int i = 0; i < 65; ++i) C->PushClip(ZDRect(Single(i) * 0.5f, 0, 100, 100));
  EXPECT_EQ(C->ClipDepth(), 65);
  EXPECT_EQ(C->ClipRect.Left, 32.0f);
  for (int i = 0; i < 64; ++i) C->PopClip();
  EXPECT_EQ(C->ClipRect.Left, 0.0f);
  C->PopClip();
  EXPECT_TRUE(C->ClipRect.Equals(ZDRect(0, 0, 100, 100)));

  C->PushOrigin(10, 20);
  C->PushOrigin(5, 5);
  EXPECT_TRUE(C->PushClip(ZDRect(0, 0, 10, 10)).Equals(ZDRect(15, 25, 25, 35)));
  EXPECT_TRUE(C->LocalClipRect().Equals(ZDRect(0, 0, 10, 10)));
  C->FillRect(0, 0, 20, 20, kRed);  // clipped to the pushed clip
  EXPECT_EQ(Vx(0).X, 15.0f);
  EXPECT_EQ(Vx(4).Y, 35.0f);
  C->PopClip();
  C->PopOrigin();
  C->PopOrigin();
  EXPECT_EQ(C->OriginX, 0.0f);
  EXPECT_EQ(C->OriginY, 0.0f);

  // Disjoint clips leave an empty clip in which everything is culled.
  C->PushClip(ZDRect(0, 0, 10, 10));
  C->PushClip(ZDRect(20, 20, 30, 30));
  EXPECT_TRUE(C->ClipRect.IsEmpty());
  C->FillRect(0, 0, 100, 100, kRed);
  EXPECT_EQ(L->VertexCount, 6);
  EXPECT_EQ(R->Stats.Culled, 1);
}

TEST_F(CanvasTest, DrawMeshRangesAndTint) {
  R->Meshes = false;
  auto mesh = NewOwned<TZDMesh>();
  for (LongWord i = 0; i < 12; ++i) mesh->AddVertex(Single(i), Single(i % 3), 0xFF000000u | i);
  C->DrawMesh(mesh.get(), 4, 7, 1, 1, 0, 0, 0xFFFFFFFFu);
  ASSERT_EQ(L->VertexCount, 6);
  for (LongInt i = 0; i < 6; ++i) EXPECT_EQ(Vx(i).Color, 0xFF000000u | LongWord(i + 3)) << i;

  L->Clear();
  C->DrawMesh(mesh.get(), 0, -1, 2, 3, 10, 20, 0x80FFFFFFu);
  ASSERT_EQ(L->VertexCount, 12);
  EXPECT_EQ(Vx(1).X, 12.0f);
  EXPECT_EQ(Vx(1).Y, 23.0f);
  EXPECT_EQ(ZDColorA(Vx(1).Color), 0x80);
  EXPECT_EQ(Vx(1).U, Atlas->WhiteU());

  L->Clear();
  C->DrawMesh(mesh.get(), 12, 3, 1, 1, 0, 0, 0xFFFFFFFFu);
  C->DrawMesh(mesh.get(), 0, 2, 1, 1, 0, 0, 0xFFFFFFFFu);
  C->DrawMesh(nullptr, 0, 3, 1, 1, 0, 0, 0xFFFFFFFFu);
  C->DrawMesh(mesh.get(), 0, 3, 1, 1, -500, 0, 0xFFFFFFFFu);  // wholly outside: skipped, not counted
  EXPECT_EQ(L->VertexCount, 0);
  EXPECT_EQ(R->Stats.Culled, 0);
}

TEST_F(CanvasTest, DrawMeshRecordsOneBatchForARendererThatDrawsMeshes) {
  // The batch carries the whole-triangle range, the transform with the origin, the clip and the
  // atlas (whose white texel the triangles sample). Under a pixel scale other than 1 the canvas makes
  // the triangles itself: the batch's device-pixel transform would round otherwise.
  auto mesh = NewOwned<TZDMesh>();
  for (LongWord i = 0; i < 12; ++i) mesh->AddVertex(Single(i), Single(i % 3), 0xFF000000u | i);
  C->PushOrigin(3, 4);
  C->PushClip(ZDRect(0, 0, 50, 60));
  C->DrawMesh(mesh.get(), 4, 7, 2, 3, 10, 20, 0x80FFFFFFu);
  ASSERT_EQ(L->BatchCount, 1);
  const TZDBatch& b = L->Batches[0];
  EXPECT_EQ(b.Mesh, mesh.get());
  EXPECT_EQ(b.MeshFirst, 3);
  EXPECT_EQ(b.MeshCount, 6);
  EXPECT_EQ(b.Xform.ScaleX, 2.0f);
  EXPECT_EQ(b.Xform.ScaleY, 3.0f);
  EXPECT_EQ(b.Xform.OffsetX, 13.0f);
  EXPECT_EQ(b.Xform.OffsetY, 24.0f);
  EXPECT_TRUE(b.Clip.Equals(ZDRect(3, 4, 53, 64)));
  EXPECT_EQ(b.Tint, 0x80FFFFFFu);
  EXPECT_EQ(b.Texture, Atlas->GetTexture());
  EXPECT_EQ(L->VertexCount, 0);

  L->Clear();
  L->Scale = 1.5f;
  C->DrawMesh(mesh.get(), 0, 6, 1, 1, 0, 0, 0xFFFFFFFFu);
  ASSERT_EQ(L->BatchCount, 1);
  EXPECT_EQ(L->Batches[0].Mesh, nullptr);
  ASSERT_EQ(L->VertexCount, 6);
  EXPECT_EQ(Vx(1).X, (1 + 3) * 1.5f);
  L->Scale = 1.0f;
  C->PopClip();
  C->PopOrigin();
}

TEST_F(CanvasTest, DrawMeshTintScalesEachChannelByTheTints) {
  R->Meshes = false;
  // Each channel of a corner becomes the channel times the tint's same channel over 255 (rounded down).
  const TZDColor colours[] = {0xFFFFFFFFu, 0x80FF4001u, 0x00C0A0FFu, 0x7F01FE80u, 0x00000000u, 0xFE7F3F1Fu};
  auto mesh = NewOwned<TZDMesh>();
  for (const TZDColor c : colours) mesh->AddVertex(1, 1, c);
  for (const TZDColor c : colours) mesh->AddVertex(2, 1, c);
  for (const TZDColor c : colours) mesh->AddVertex(1, 2, c);
  for (const TZDColor tint : {0xC0FF8040u, 0x01FE7F00u, 0xFFFFFFFEu}) {
    L->Clear();
    C->DrawMesh(mesh.get(), 0, -1, 1, 1, 0, 0, tint);
    ASSERT_EQ(L->VertexCount, mesh->VertexCount);
    for (LongInt i = 0; i < L->VertexCount; ++i) {
      const TZDColor c = mesh->Vertices[size_t(i)].Color;
      TZDColor want = 0;
      for (int sh = 0; sh < 32; sh += 8) want |= (((c >> sh) & 0xFFu) * ((tint >> sh) & 0xFFu) / 255) << sh;
      EXPECT_EQ(Vx(i).Color, want) << "colour " << std::hex << c << ", tint " << tint;
    }
  }
}

TEST_F(CanvasTest, DrawMeshAddsTheTrianglesOfOneByOneDrawsInTheirOrder) {
  R->Meshes = false;
  // A long mesh with triangles cut by the clip, wholly outside it and not finite between the ones
  // inside: the list holds the same vertices, in the same order and batches, as drawing the triangles
  // one at a time. Also into a list that already holds vertices and has room for exactly the mesh's
  // (its cut pieces make it grow while the triangles after them are written), and into a scaled list.
  auto mesh = NewOwned<TZDMesh>();
  for (LongInt i = 0; i < 150; ++i) {
    const Single x = Single(i % 50) * 1.7f + 5, y = Single(i / 50) * 25 + 10;
    const bool wide = i == 40 || i == 111 || i % 25 == 15;
    const Single dx = wide ? 100.0f : 0.9f;     // reaching past the clip's right edge
    const Single oy = i == 77 ? 500.0f : 0.0f;  // wholly below it
    const Single bad = i == 90 ? std::numeric_limits<Single>::quiet_NaN() : 0.0f;  // not finite
    mesh->AddTriangle(ZDPoint(x, y + oy), ZDPoint(x + dx, y + 3 + oy + bad), ZDPoint(x, y + 20 + oy),
                      0xFF000000u | LongWord(i), 0x80102030u, 0x40FFFFFFu | LongWord(i) << 8);
  }
  C->PushClip(ZDRect(0, 0, 90, 100));
  struct TListCase {
    LongInt Room;  // vertices the list has room for before it grows; -1: an empty list
    Single Scale;
  };
  for (const TListCase& lc : {TListCase{-1, 1.0f}, TListCase{mesh->VertexCount, 1.0f}, TListCase{-1, 1.5f}}) {
    auto prepare = [&] {
      L->Clear();
      L->Scale = lc.Scale;
      if (lc.Room < 0) return;
      for (LongInt k = 0; k < 1000; ++k) L->AddTriangle(nullptr, zbAdditive, V(1, 1), V(2, 1), V(1, 2));
      L->Vertices.resize(size_t(L->VertexCount + lc.Room));
      L->Vertices.shrink_to_fit();  // growing moves the vertices
    };
    for (const TZDColor tint : {0xFFFFFFFFu, 0xC0FF8040u}) {
      SCOPED_TRACE(testing::Message() << "room " << lc.Room << ", scale " << lc.Scale << ", tint " << tint);
      prepare();
      const LongInt before = L->VertexCount;
      for (LongInt i = 0; i < mesh->VertexCount; i += 3) C->DrawMesh(mesh.get(), i, 3, 1, 1, 2, 3, tint);
      const std::vector<TZDVertex> alone(L->Vertices.begin(), L->Vertices.begin() + L->VertexCount);
      const LongInt aloneBatches = L->BatchCount;
      prepare();
      C->DrawMesh(mesh.get(), 0, -1, 1, 1, 2, 3, tint);
      ASSERT_EQ(L->VertexCount, LongInt(alone.size()));
      EXPECT_EQ(L->BatchCount, aloneBatches);
      EXPECT_GT(L->VertexCount - before, mesh->VertexCount);  // the cut ones add their pieces
      for (size_t i = 0; i < alone.size(); ++i) {
        const TZDVertex &got = L->Vertices[i], &want = alone[i];
        ASSERT_TRUE(got.X == want.X && got.Y == want.Y && got.Color == want.Color && got.U == want.U &&
                    got.V == want.V)
            << "vertex " << i;
      }
      if (lc.Scale != 1.0f) {
        EXPECT_EQ(L->Vertices[size_t(before)].X, (5 + 2) * lc.Scale);
      }
    }
  }
  L->Scale = 1.0f;
  C->PopClip();
}

TEST_F(CanvasTest, TexturesOfAnotherRendererAreSkipped) {
  TOwned<TZDTexture> own(R->CreateTexture(2, 2));
  auto other = NewOwned<TZDRendererSoft>(4, 4);
  TOwned<TZDTexture> foreign(other->CreateTexture(2, 2));
  C->DrawTexture(nullptr, ZDRect(0, 0, 4, 4), 0xFFFFFFFFu);
  C->DrawTexture(foreign.get(), ZDRect(0, 0, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(L->VertexCount, 0);
  C->DrawTexture(own.get(), ZDRect(0, 0, 4, 4), ZDRect(0.25f, 0, 0.75f, 1), 0x00FFFFFFu);  // no alpha test
  ASSERT_EQ(L->VertexCount, 6);
  EXPECT_EQ(L->Batches[0].Texture, own.get());
  EXPECT_EQ(Vx(0).U, 0.25f);
  EXPECT_EQ(Vx(4).U, 0.75f);
}

// A line of text laid out glyph by glyph from the atlas, as the text drawing does.
void DrawText(TZDCanvas& c, TZDFont* f, Single x, Single baseline, UnicodeStringView s, TZDColor color) {
  TZDGlyphAtlas* a = c.Atlas;
  LongInt i = 1;
  while (size_t(i) <= s.size()) {
    PZDGlyph g = f->GetCodepointGlyph(NextTextCodepoint(s, i));
    if (g->InAtlas) {
      const TZDAtlasRect& r = g->AtlasRect;
      const Single x0 = x + Single(g->Left), y0 = baseline - Single(g->Top);
      c.EmitClippedQuad(c.AtlasTexture(), color, color, color, color, x0 + c.OriginX, y0 + c.OriginY,
                        x0 + Single(g->Width) + c.OriginX, y0 + Single(g->Height) + c.OriginY,
                        a->U(Single(r.X)), a->V(Single(r.Y)), a->U(Single(r.X + r.W)),
                        a->V(Single(r.Y + r.H)));
    }
    x += g->Advance;
  }
}

TEST(CanvasScene, RectanglesAndTextInSoftware) {
  TGuiTestSurface s(64, 32);
  TZDFont* font = s.Fonts->Get(u"x", 8, {});
  TZDGlyphBitmap h;
  font->RasterizeGlyph(u'H', h);
  s.Render([&](TZDCanvas& c) {
    c.FillRect(ZDRect(0, 0, 64, 32), 0xFF202020u);
    c.FillRect(ZDRect(40, 4, 60, 28), 0x80FF0000u);  // translucent red panel
    c.PushOrigin(2, 2);
    c.PushClip(ZDRect(0, 0, 30, 20));
    c.FillRectVGradient(ZDRect(0, 12, 40, 20), 0xFF0000FFu, 0xFF00FF00u);  // clipped at x = 32
    DrawText(c, font, 1, 7, u"HI", 0xFFFFFFFFu);
    c.PopClip();
    c.PopOrigin();
  });
  EXPECT_EQ(s.PixelAt(63, 31), 0xFF202020u);
  EXPECT_EQ(s.PixelAt(50, 10), 0xFF901010u);  // (255·128 + 32·127 + 127) / 255 = 144
  // Top row of the gradient, 1/16 of the way to green, rounded once (239.06, 15.94).
  EXPECT_EQ(s.PixelAt(20, 14), 0xFF0010EFu);
  EXPECT_EQ(s.PixelAt(33, 14), 0xFF202020u);  // clipped away
  // Text: the first column of "H" is set, the gap between its bars is not.
  ASSERT_EQ(h.Pixels[0], 255);
  ASSERT_EQ(h.Pixels[3], 0);
  EXPECT_EQ(s.PixelAt(3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(s.PixelAt(6, 2), 0xFF202020u);
  EXPECT_EQ(s.Renderer->LastStats.Batches, 1);  // shapes and text in one batch
  EXPECT_EQ(s.Renderer->LastStats.Culled, 0);
}

}  // namespace
}  // namespace zp
