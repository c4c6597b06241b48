#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/render/canvas.h"
#include "gui/render/fonts.h"
#include "gui/render/renderer_soft.h"
#include "support/thread_pool_env.h"

namespace zp {
namespace {

// The renderer shares large lists with threads of the master pool: start the pool for the suite.
[[maybe_unused]] ::testing::Environment* const gMeshPool =
    ::testing::AddGlobalTestEnvironment(new test::TThreadPoolEnvironment());

// The same renderer answering that it does not draw mesh batches: the canvas then writes each mesh's
// transformed, tinted and clipped triangles into the list, the pixels the renderer's own mesh
// drawing must give.
class TMeshlessSoftRenderer : public TZDRendererSoft {
  ZP_CLASS(TMeshlessSoftRenderer, TZDRendererSoft)
 public:
  using TZDRendererSoft::TZDRendererSoft;
  bool SupportsMeshes() override { return false; }
};

constexpr LongInt kMeshFrameW = 320, kMeshFrameH = 200;

// A waveform (tall, thin shaded triangles, four a column, like a scrubber's) followed by a run of
// gradient bars built as rectangles in the list's own vertex order, so a run of the list may start
// at a rectangle's second half.
TOwned<TZDMesh> MakeWaveAndBars(bool withNaN) {
  auto mesh = NewOwned<TZDMesh>();
  for (int i = 0; i < 300; ++i) {
    const Single x = Single(i), h = 6.0f + 50.0f * std::fabs(std::sin(Single(i) * 0.07f));
    const TZDColor edge = 0x6020A0F0u + LongWord(i % 7) * 0x01000301u, centre = 0xB040C0FFu;
    const Single bad = withNaN && i == 130 ? std::numeric_limits<Single>::quiet_NaN() : 0.0f;
    mesh->AddTriangle(ZDPoint(x, 60 - h), ZDPoint(x + 1, 60 - h * 0.9f + bad), ZDPoint(x, 60), edge, edge,
                      centre);
    mesh->AddTriangle(ZDPoint(x + 1, 60 - h * 0.9f), ZDPoint(x + 1, 60), ZDPoint(x, 60), edge, centre,
                      centre);
    mesh->AddTriangle(ZDPoint(x, 60), ZDPoint(x + 1, 60), ZDPoint(x, 60 + h), centre, centre, edge);
    mesh->AddTriangle(ZDPoint(x + 1, 60), ZDPoint(x + 1, 60 + h * 0.9f), ZDPoint(x, 60 + h), centre, edge,
                      edge);
  }
  for (int i = 0; i < 150; ++i) {
    const Single x = Single(i) * 2.1f + 0.3f, top = 130.0f + Single(i % 11) * 2.7f;
    const TZDColor a = 0xC0FF8040u ^ LongWord(i) * 0x00010203u, b = 0x60204080u;
    mesh->AddQuad(x, top, x + 1.6f, 175.5f, a, a, b, b);
  }
  return mesh;
}

struct TMeshCase {
  const char* Name;
  TZDRect Clip;  // pushed before the mesh is drawn
  TZDColor Tint;
  Single Scale;  // the list's pixel scale
  bool NaN;      // a vertex of the waveform is not a number
};

struct SoftMeshBatchTest : ::testing::Test {
  TOwned<TZDRendererSoft> Ours = NewOwned<TZDRendererSoft>(kMeshFrameW, kMeshFrameH);
  TOwned<TMeshlessSoftRenderer> Ref = NewOwned<TMeshlessSoftRenderer>(kMeshFrameW, kMeshFrameH);
  // One atlas each: a renderer draws only its own textures.
  TOwned<TZDFontCache> OurFonts = NewOwned<TZDFontCache>();
  TOwned<TZDFontCache> RefFonts = NewOwned<TZDFontCache>();
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();
  TOwned<TZDCanvas> C = NewOwned<TZDCanvas>();

  void SetUp() override {
    OurFonts->Atlas->Bind(Ours.get());
    RefFonts->Atlas->Bind(Ref.get());
    OurFonts->Atlas->Flush();  // makes the atlas texture the recorded shapes name
    RefFonts->Atlas->Flush();
  }
  void TearDown() override {
    OurFonts->Atlas->Bind(nullptr);
    RefFonts->Atlas->Bind(nullptr);
  }

  // Records the scene through r's canvas: the mesh between other shapes (drawn over and under it),
  // in two ranges as a scrubber draws its played and unplayed part, and draws it with r.
  std::vector<TZDColor> Draw(TZDRendererSoft* r, TZDMesh* mesh, const TMeshCase& c) {
    TZDFontCache* fonts = r == Ours.get() ? OurFonts.get() : RefFonts.get();
    r->StatsBegin();
    L->Clear();
    L->Scale = c.Scale;
    const Single w = Single(kMeshFrameW) / c.Scale, h = Single(kMeshFrameH) / c.Scale;
    C->Begin(L.get(), fonts->Atlas, r, ZDRect(0, 0, w, h));
    C->FillRectVGradient(ZDRect(0, 0, w, h), 0xE0202838u, 0xB0080A10u);
    C->PushClip(c.Clip);
    const LongInt half = mesh->VertexCount / 2 / 3 * 3;
    C->DrawMesh(mesh, 0, half, 0.95f, 1.1f, 3.3f, 2.6f, c.Tint);
    C->FillRect(40.5f, 20.25f, 90.5f, 150.75f, 0x7020FF40u);  // between the two ranges
    C->DrawMesh(mesh, half, -1, 0.95f, 1.1f, 3.3f, 2.6f, 0xFFFFFFFFu);
    C->PopClip();
    C->DrawText(fonts->Get(u"x", 13, {}), u"Deck 1  128.00 BPM", 10.5f, 4.6f, 0xFFE0E0E0u);
    fonts->Atlas->Flush();
    r->BeginFrame(0xFF000000u);
    r->DrawList(L.get());
    r->EndFrame();
    std::vector<TZDColor> out(r->PixelPtr(), r->PixelPtr() + kMeshFrameW * kMeshFrameH);
    return out;
  }
};

TEST_F(SoftMeshBatchTest, MeshBatchesDrawThePixelsOfTheCanvasMadeTriangles) {
  // Each case draws the scene with the canvas making the mesh's triangles (one thread), then with the
  // renderer drawing the mesh batches itself, alone and shared by threads over bands of several
  // heights, so runs of the list start inside the mesh batches (also at a rectangle's second half).
  // The frames must be the same byte for byte, and the triangles dropped as the canvas drops them.
  const TMeshCase cases[] = {
      {"wholly inside", ZDRect(0, 0, 320, 200), 0xFFFFFFFFu, 1.0f, false},
      {"cut by the left edge", ZDRect(60.3f, 0, 320, 200), 0xFFFFFFFFu, 1.0f, false},
      {"cut by the right edge", ZDRect(0, 0, 200.6f, 200), 0xC0FF8040u, 1.0f, false},
      {"cut by the top edge", ZDRect(0, 40.4f, 320, 200), 0xFFFFFFFFu, 1.0f, false},
      {"cut by the bottom edge", ZDRect(0, 0, 320, 150.2f), 0x80FFFFFFu, 1.0f, false},
      {"cut by every edge", ZDRect(30.7f, 30.2f, 250.1f, 160.9f), 0xC0FF8040u, 1.0f, false},
      {"outside", ZDRect(0, 0, 3, 200), 0xFFFFFFFFu, 1.0f, false},
      {"tinted, a vertex not a number", ZDRect(0, 0, 320, 200), 0xC0FF8040u, 1.0f, true},
      {"cut, a vertex not a number", ZDRect(0, 0, 140.5f, 200), 0xFFFFFFFFu, 1.0f, true},
      {"pixel scale 1.5, cut", ZDRect(10.2f, 5.1f, 190.3f, 120.6f), 0xC0FF8040u, 1.5f, false},
  };
  for (const TMeshCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TZDMesh> mesh = MakeWaveAndBars(c.NaN);
    Ref->BandThreads = 1;
    const std::vector<TZDColor> want = Draw(Ref.get(), mesh.get(), c);
    const LongInt wantCulled = Ref->Stats.Culled;
    if (c.NaN) {
      EXPECT_GT(wantCulled, 0);
    }
    struct TSplit {
      LongInt Threads, Rows;
    };
    for (const TSplit& s : {TSplit{1, 32}, TSplit{2, 32}, TSplit{4, 7}, TSplit{3, 200}}) {
      Ours->BandThreads = s.Threads;
      Ours->BandRows = s.Rows;
      const std::vector<TZDColor> got = Draw(Ours.get(), mesh.get(), c);
      LongInt differ = 0, firstDiffer = -1;
      for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && differ++ == 0) firstDiffer = LongInt(i);
      ASSERT_EQ(differ, 0) << s.Threads << " threads, bands of " << s.Rows << " rows; first at ("
                           << firstDiffer % kMeshFrameW << ", " << firstDiffer / kMeshFrameW << ")";
      EXPECT_EQ(Ours->Stats.Culled, wantCulled) << s.Threads << " threads";
    }
    // The mesh batches were drawn from the meshes where the list's scale leaves them to the renderer.
    bool meshBatch = false;
    for (LongInt b = 0; b < L->BatchCount; ++b) meshBatch = meshBatch || L->Batches[size_t(b)].Mesh;
    EXPECT_EQ(meshBatch, c.Scale == 1.0f);
  }
}

}  // namespace
}  // namespace zp
