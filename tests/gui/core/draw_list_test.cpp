#include "gui/core/draw_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace zp {
namespace {

// Only its address matters to the draw list.
TZDTexture* FakeTexture(int n) {
  return reinterpret_cast<TZDTexture*>(static_cast<uintptr_t>(0x1000 * n));
}

struct DrawListTest : ::testing::Test {
  TOwned<TZDDrawList> List = NewOwned<TZDDrawList>();
  void Quad(TZDTexture* t, TZDBlend b = zbAlpha) { List->AddQuad(t, b, 0, 0, 1, 1, 0, 0, 1, 1, 1, 2, 3, 4); }
};

TEST_F(DrawListTest, ShapesShareABatchUntilTextureOrBlendChanges) {
  Quad(FakeTexture(1));
  Quad(FakeTexture(1));
  ASSERT_EQ(List->BatchCount, 1);
  EXPECT_EQ(List->Batches[0].Count, 12);
  Quad(FakeTexture(2));
  ASSERT_EQ(List->BatchCount, 2);
  EXPECT_EQ(List->Batches[1].First, 12);
  EXPECT_EQ(List->Batches[1].Count, 6);
  Quad(FakeTexture(2), zbAdditive);
  EXPECT_EQ(List->BatchCount, 3);
  EXPECT_EQ(List->TriangleCount(), 8);
}

TEST_F(DrawListTest, MeshBatchSplitsQuadsOfTheSameTexture) {
  auto mesh = NewOwned<TZDMesh>();
  Quad(FakeTexture(1));
  List->AddMesh(mesh.get(), zbAlpha, 0, 3, {}, ZDRect(0, 0, 5, 5), 0xFFFFFFFFu);
  Quad(FakeTexture(1));
  ASSERT_EQ(List->BatchCount, 3);
  EXPECT_EQ(List->Batches[1].Mesh, mesh.get());
  EXPECT_EQ(List->Batches[1].Count, 0);
  EXPECT_EQ(List->Batches[1].Texture, nullptr);
  EXPECT_EQ(List->Batches[2].First, 6);
}

TEST_F(DrawListTest, ScaleMultipliesPositionsOnly) {
  List->Scale = 2;
  List->AddQuad(nullptr, zbAlpha, 1, 1, 3, 2, 0.1f, 0.2f, 0.3f, 0.4f, 10, 11, 12, 13);
  struct P {
    Single x, y, u, v;
    TZDColor c;
  } want[] = {{2, 2, 0.1f, 0.2f, 10}, {6, 2, 0.3f, 0.2f, 11}, {2, 4, 0.1f, 0.4f, 12},
              {6, 2, 0.3f, 0.2f, 11}, {6, 4, 0.3f, 0.4f, 13}, {2, 4, 0.1f, 0.4f, 12}};
  for (int i = 0; i < 6; ++i) {
    const TZDVertex& v = List->Vertices[size_t(i)];
    EXPECT_EQ(v.X, want[i].x) << i;
    EXPECT_EQ(v.Y, want[i].y) << i;
    EXPECT_EQ(v.U, want[i].u) << i;
    EXPECT_EQ(v.V, want[i].v) << i;
    EXPECT_EQ(v.Color, want[i].c) << i;
    EXPECT_EQ(v.Z, 0.0f);
  }
  List->AddMesh(nullptr, zbAlpha, 0, 0, {1, 2, 3, 4}, ZDRect(1, 2, 3, 4), 0);
  const TZDBatch& mb = List->Batches[1];
  EXPECT_EQ(mb.Xform.ScaleX, 2);
  EXPECT_EQ(mb.Xform.OffsetY, 8);
  EXPECT_TRUE(mb.Clip.Equals(ZDRect(2, 4, 6, 8)));
}

TEST_F(DrawListTest, AddTrianglesCountZeroOrBeyondTheArray) {
  std::vector<TZDVertex> verts(3, TZDVertex{1, 2, 0, 5, 0, 0});
  List->AddTriangles(nullptr, zbAlpha, verts, 0);
  EXPECT_EQ(List->BatchCount, 0);
  EXPECT_EQ(List->VertexCount, 0);
  // A count past the array's end is held to what the array holds.
  List->AddTriangles(nullptr, zbAlpha, verts, 300);
  EXPECT_EQ(List->VertexCount, 3);
  EXPECT_EQ(List->Batches[0].Count, 3);
}

TEST_F(DrawListTest, GrowthRuleAndClearKeepsCapacity) {
  ASSERT_EQ(List->Vertices.size(), 4096u);
  std::vector<TZDVertex> verts(4095);
  List->AddTriangles(nullptr, zbAlpha, verts, 4095);
  EXPECT_EQ(List->Vertices.size(), 4096u);
  Quad(nullptr);
  EXPECT_EQ(List->Vertices.size(), 8192u);
  for (int i = 0; i < 70; ++i) Quad(FakeTexture(i % 2 + 1));
  EXPECT_GE(List->Batches.size(), 71u);
  size_t batches = List->Batches.size();

  List->Clear();
  EXPECT_EQ(List->VertexCount, 0);
  EXPECT_EQ(List->BatchCount, 0);
  EXPECT_EQ(List->Vertices.size(), 8192u);
  EXPECT_EQ(List->Batches.size(), batches);
  Quad(nullptr);
  EXPECT_EQ(List->Batches[0].First, 0);

  auto mesh = NewOwned<TZDMesh>();
  mesh->AddTriangle({0, 0}, {1, 0}, {0, 1}, 1, 2, 3);
  EXPECT_EQ(mesh->Vertices.size(), 1027u);
  EXPECT_EQ(ZDGrownLength(10, 6, 20), 20);
  EXPECT_EQ(ZDGrownLength(1024, 1, 1024), 2049);
}

TEST(Mesh, QuadOrderAndClearDropsNativeCache) {
  auto mesh = NewOwned<TZDMesh>();
  mesh->AddQuad4({0, 0}, {4, 0}, {4, 4}, {0, 4}, 1, 2, 3, 4);
  ASSERT_EQ(mesh->VertexCount, 6);
  EXPECT_EQ(mesh->Vertices[2].Color, 4u);  // (p0, p1, p3)
  EXPECT_EQ(mesh->Vertices[3].Color, 2u);  // (p1, p2, p3)

  auto holder = NewOwned<TZDMesh>();  // any counted object serves as the renderer's cache
  IUnknown* nativeObj = holder.get();
  mesh->SetNative(IPtr<IUnknown>(nativeObj), &mesh, 7);
  EXPECT_EQ(holder->_RefCount(), 2);
  mesh->Clear();
  mesh->Clear();
  EXPECT_EQ(mesh->NativeObject, nullptr);
  EXPECT_EQ(mesh->NativeData, nullptr);
  EXPECT_EQ(mesh->NativeValue, 0);
  EXPECT_EQ(holder->_RefCount(), 1);
}

}  // namespace
}  // namespace zp
