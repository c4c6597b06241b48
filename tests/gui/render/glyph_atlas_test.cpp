/*
 * Checks how the atlas places glyph rectangles on shelves, grows its pixel store and sends changes
 * to a renderer's texture. Allocate picks the place, WriteAlpha fills it and marks it dirty, and
 * Flush makes the texture if there is none and uploads what changed. Nothing reaches the renderer
 * before Flush, so the tests bind, flush and then read the uploads the recording renderer kept.
 */
#include "gui/render/glyph_atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/render/renderer_soft.h"
#include "support/gui_surface.h"

namespace zp {
namespace {

// Members are destroyed in reverse order, so the atlas, and with it its texture, goes before the
// renderer R.
struct AtlasTest : ::testing::Test {
  TOwned<TRecordingSoftRenderer> R = NewOwned<TRecordingSoftRenderer>(8, 8);
  TOwned<TZDGlyphAtlas> A = NewOwned<TZDGlyphAtlas>();
  std::vector<Byte> Coverage = std::vector<Byte>(1024 * 64, 0x80);
};

TEST_F(AtlasTest, ShelfPackingPositions) {
  TZDAtlasRect r;
  ASSERT_TRUE(A->Allocate(10, 12, r));
  EXPECT_EQ(r.X, 7);
  EXPECT_EQ(r.Y, 1);
  EXPECT_EQ(r.W, 10);
  EXPECT_EQ(r.H, 12);
  // The cursor moves past the glyph and one spare column, 7 + 10 + 1 = 18; the shelf is 12 rows
  // plus 2.
  EXPECT_EQ(A->CursorX(), 18);
  EXPECT_EQ(A->ShelfHeight(), 14);

  A->Reset();
  // The widest glyph that fits beside the white block: 7 + 1016 + 1 = 1024. One column more opens
  // a new shelf at x = 1.
  ASSERT_TRUE(A->Allocate(1016, 3, r));
  EXPECT_EQ(r.X, 7);
  EXPECT_EQ(r.Y, 1);
  A->Reset();
  ASSERT_TRUE(A->Allocate(1017, 3, r));
  EXPECT_EQ(r.X, 1);
  EXPECT_EQ(r.Y, 7);
  EXPECT_FALSE(A->Allocate(1023, 1, r));
  EXPECT_FALSE(A->Full);  // too wide is not the atlas being full

  // The white block survives a reset; untextured shapes sample its centre.
  EXPECT_EQ(A->PixelAt(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(A->PixelAt(4, 0), 0u);
  EXPECT_EQ(A->WhiteU(), 2.0f / 1024);
  EXPECT_EQ(A->WhiteV(), 2.0f / 256);
}

TEST_F(AtlasTest, GrowsWithTransparentRowsAndUploadsEverything) {
  A->Bind(R.get());
  A->Flush();
  ASSERT_NE(A->GetTexture(), nullptr);
  EXPECT_EQ(R->Uploads.size(), 1u);
  TZDAtlasRect r;
  // One 1000-wide glyph fills a shelf. Four shelves take 248 rows, the fifth ends at 310, past
  // 256, so the height doubles.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(A->Allocate(1000, 60, r));  // shelves of 62 rows
  EXPECT_EQ(A->Height, 512);
  EXPECT_EQ(A->PixelAt(500, 400), 0u);
  EXPECT_TRUE(A->NeedsFullUpload());
  A->Flush();
  auto* tex = static_cast<TZDTextureSoft*>(A->GetTexture());
  EXPECT_EQ(tex->Width, 1024);
  EXPECT_EQ(tex->Height, 512);
  ASSERT_EQ(R->Uploads.size(), 2u);
  EXPECT_EQ(R->Uploads.back().W, 1024);
  EXPECT_EQ(R->Uploads.back().H, 512);
  EXPECT_EQ(tex->Pixels, A->Pixels);
}

TEST_F(AtlasTest, StopsAtTheRenderersTextureLimitAndFlagsFull) {
  A->Bind(R.get());
  TZDAtlasRect r;
  int placed = 0;
  while (A->Allocate(1000, 98, r)) ++placed;  // shelves of 100 rows
  EXPECT_EQ(A->Height, 2048);
  // 20 shelves take 2000 rows; a 21st would need 2100, more than 2048.
  EXPECT_EQ(placed, 20);
  EXPECT_TRUE(A->Full);
  A->Reset();
  EXPECT_FALSE(A->Full);
  EXPECT_EQ(A->Height, 256);
}

TEST_F(AtlasTest, IncrementalUploadOfTheDirtyUnion) {
  A->Bind(R.get());
  A->Flush();
  R->Uploads.clear();
  A->Flush();  // nothing changed: nothing sent
  EXPECT_TRUE(R->Uploads.empty());
  A->WriteAlpha({7, 1, 10, 12}, Coverage.data(), 10);
  A->WriteAlpha({19, 1, 5, 5}, Coverage.data(), 5);
  EXPECT_EQ(A->PixelAt(7, 1), 0x80FFFFFFu);
  // The box covers both glyphs and its right and bottom are exclusive: x from 7 to 19 + 5 = 24, y
  // from 1 to 1 + 12 = 13.
  EXPECT_EQ(A->DirtyX0(), 7);
  EXPECT_EQ(A->DirtyY0(), 1);
  EXPECT_EQ(A->DirtyX1(), 24);
  EXPECT_EQ(A->DirtyY1(), 13);
  A->Flush();
  ASSERT_EQ(R->Uploads.size(), 1u);
  const TRecordedUpload& u = R->Uploads[0];
  EXPECT_EQ(u.X, 7);
  EXPECT_EQ(u.Y, 1);
  EXPECT_EQ(u.W, 17);
  EXPECT_EQ(u.H, 12);
  // Source rows are whole atlas rows, 1024 texels of 4 bytes, though only 17 texels of each are
  // sent.
  EXPECT_EQ(u.Stride, 4096);
  EXPECT_FALSE(A->IsDirty());
  EXPECT_EQ(static_cast<TZDTextureSoft*>(A->GetTexture())->Pixels, A->Pixels);
}

TEST_F(AtlasTest, BindAndLostTextures) {
  A->Bind(R.get());
  A->Flush();
  TZDTexture* first = A->GetTexture();
  A->Bind(R.get());
  EXPECT_EQ(A->GetTexture(), first);
  EXPECT_FALSE(A->NeedsFullUpload());

  auto other = NewOwned<TRecordingSoftRenderer>(4, 4);
  A->Bind(other.get());
  EXPECT_EQ(A->GetTexture(), nullptr);
  A->Flush();
  ASSERT_NE(A->GetTexture(), nullptr);
  EXPECT_EQ(A->GetTexture()->Renderer, other.get());
  ASSERT_EQ(other->Uploads.size(), 1u);
  EXPECT_EQ(other->Uploads[0].H, 256);

  // A texture that lost its store is replaced by a new one holding everything.
  static_cast<TZDTextureSoft*>(A->GetTexture())->Pixels.clear();
  A->Flush();
  EXPECT_TRUE(A->GetTexture()->IsValid());
  EXPECT_EQ(other->Uploads.size(), 2u);
  EXPECT_EQ(static_cast<TZDTextureSoft*>(A->GetTexture())->Pixels, A->Pixels);
  // The local renderer is destroyed at the end of this test, before the fixture's atlas, so the
  // atlas must let go here.
  A->Bind(nullptr);  // the texture goes before its renderer
}

}  // namespace
}  // namespace zp
