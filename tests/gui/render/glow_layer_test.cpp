// The glow layer: its picture added to a frame gives the pixels FillGlow's triangles give at the same
// whole-pixel centre (over a background that saturates, cut by the clip and the frame's edges), it is
// made again only when the glow's size, colour or renderer changes, and outside the additive blend or
// past the renderer's texture size FillGlow itself draws.
#include "gui/render/glow_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gui/render/renderer_soft.h"

namespace zp {
namespace {

struct GlowLayerTest : ::testing::Test {
  static constexpr LongInt kW = 700, kH = 500;
  TOwned<TZDRendererSoft> R = NewOwned<TZDRendererSoft>(kW, kH);
  TOwned<TZDGlyphAtlas> Atlas = NewOwned<TZDGlyphAtlas>();
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();
  TOwned<TZDCanvas> C = NewOwned<TZDCanvas>();
  void SetUp() override {
    Atlas->Bind(R.get());
    Atlas->Flush();
  }
  void TearDown() override { Atlas->Bind(nullptr); }
  // A frame: a bright gradient (so that the glow saturates in places), then paint in the given blend
  // with a clip far larger than the frame (no triangle is cut by the canvas) or the one given.
  std::vector<TZDColor> Frame(const std::function<void()>& paint, TZDBlend blend = zbAdditive,
                              const TZDRect* clip = nullptr) {
    L->Clear();
    C->Begin(L.get(), Atlas.get(), R.get(), ZDRect(-2000, -2000, 3000, 3000));
    C->FillRectGradient(ZDRect(0, 0, kW, kH), 0xFF102030u, 0xFFF0E0D0u, 0xFF806040u, 0xFFFFFFFFu);
    if (clip) C->PushClip(*clip);
    C->Blend = blend;
    paint();
    R->BeginFrame(0xFF000000u);
    R->DrawList(L.get());
    R->EndFrame();
    return std::vector<TZDColor>(R->PixelPtr(), R->PixelPtr() + kW * kH);
  }
  static int Differences(const std::vector<TZDColor>& a, const std::vector<TZDColor>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  }
};

TEST_F(GlowLayerTest, ThePictureAddsWhatTheTrianglesAddAtTheSameWholePixelCentre) {
  struct Case {
    const char* What;
    Single Cx, Cy, Rx, Ry;
    TZDColor Color;
    Single OriginX, OriginY;
    bool Picture;  // false: too large for a texture, FillGlow draws
  } cases[] = {
      {"large and faint", 350.3f, 249.6f, 300, 200, 0x21FFB030u, 0, 0, true},
      {"small, white, saturating", 40.5f, 30.5f, 6, 6, 0xFFFFFFFFu, 0, 0, true},
      {"flat, under a moved origin", 123.7f, 88.2f, 120, 30, 0x80FF4000u, 37.25f, 12, true},
      {"over the frame's top-left corner", 20.2f, -10.8f, 260, 180, 0x60C0FF20u, 0, 0, true},
      {"over the frame's bottom-right corner", 690.6f, 470.4f, 90, 140, 0x4020A0FFu, 0, 0, true},
      {"too large for a texture", 350, 250, 1500, 300, 0x30FFFFFFu, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TZDGlowLayer layer;
    const std::vector<TZDColor> cached = Frame([&] {
      C->PushOrigin(c.OriginX, c.OriginY);
      layer.Draw(C.get(), c.Cx, c.Cy, c.Rx, c.Ry, c.Color);
    });
    EXPECT_EQ(layer.Texture() != nullptr, c.Picture);
    const std::vector<TZDColor> background = Frame([] {});
    const std::vector<TZDColor> triangles = Frame([&] {
      C->PushOrigin(c.OriginX, c.OriginY);
      C->FillGlow(std::nearbyint(c.Cx + c.OriginX) - c.OriginX, std::nearbyint(c.Cy + c.OriginY) - c.OriginY,
                  c.Rx, c.Ry, c.Color);
    });
    EXPECT_EQ(Differences(cached, triangles), 0);
    EXPECT_GT(Differences(triangles, background), 100);
  }
}

TEST_F(GlowLayerTest, AClippedPictureKeepsTheUnclippedGlowsPixelsInsideTheClip) {
  // FillGlow cut by a clip interpolates new corners; the picture is cut texel by texel, so inside the
  // clip it holds exactly what the whole glow holds there.
  const TZDRect clip = ZDRect(210, 120.5f, 455.5f, 380);
  TZDGlowLayer layer;
  const std::vector<TZDColor> cached =
      Frame([&] { layer.Draw(C.get(), 300.4f, 240, 280, 190, 0x40FFC060u); }, zbAdditive, &clip);
  const std::vector<TZDColor> background = Frame([] {});
  const std::vector<TZDColor> whole = Frame([&] { C->FillGlow(300, 240, 280, 190, 0x40FFC060u); });
  int inside = 0;
  for (LongInt y = 0; y < kH; ++y)
    for (LongInt x = 0; x < kW; ++x) {
      const size_t i = size_t(y) * kW + size_t(x);
      const Single px = Single(x) + 0.5f, py = Single(y) + 0.5f;
      const bool in = px >= clip.Left && px < clip.Right && py >= clip.Top && py < clip.Bottom;
      ASSERT_EQ(cached[i], in ? whole[i] : background[i]) << x << "," << y;
      inside += in && whole[i] != background[i];
    }
  EXPECT_GT(inside, 1000);
}

TEST_F(GlowLayerTest, ThePictureIsMadeAgainOnlyWhenTheGlowOrTheRendererChanges) {
  TZDGlowLayer layer;
  auto draw = [&](Single cx, Single rx, TZDColor color, TZDBlend blend = zbAdditive) {
    Frame([&] { layer.Draw(C.get(), cx, 200, rx, 100, color); }, blend);
  };
  draw(200, 150, 0x40FFC060u);
  draw(260.7f, 150, 0x40FFC060u);  // moved: the same picture
  EXPECT_EQ(layer.Builds(), 1);
  draw(260, 151, 0x40FFC060u);
  EXPECT_EQ(layer.Builds(), 2);
  draw(260, 151, 0x41FFC060u);
  EXPECT_EQ(layer.Builds(), 3);
  // Alpha blending: the triangles draw (the glow's pixels depend on what is under them) and the
  // picture is left alone.
  TZDTexture* const picture = layer.Texture();
  const std::vector<TZDColor> alpha =
      Frame([&] { layer.Draw(C.get(), 260.2f, 200, 151, 100, 0x41FFC060u); }, zbAlpha);
  EXPECT_EQ(alpha, Frame([&] { C->FillGlow(260, 200, 151, 100, 0x41FFC060u); }, zbAlpha));
  EXPECT_EQ(layer.Texture(), picture);
  EXPECT_EQ(layer.Builds(), 3);
  // Another renderer: a picture of its own.
  Atlas->Bind(nullptr);
  R = NewOwned<TZDRendererSoft>(kW, kH);
  Atlas->Bind(R.get());
  Atlas->Flush();
  draw(260, 151, 0x41FFC060u);
  EXPECT_EQ(layer.Builds(), 4);
  ASSERT_NE(layer.Texture(), nullptr);
  EXPECT_EQ(layer.Texture()->RendererSerial, R->Serial);
}

}  // namespace
}  // namespace zp
