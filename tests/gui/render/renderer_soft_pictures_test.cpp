// The software renderer's pictures: scaled and texel-for-texel sampling, white pictures, uploads and
// textures that exchange their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"
#include "renderer_soft_fixture.h"

namespace zp {
namespace {

TEST_F(SoftRendererTest, ScaledPicturesSampleEveryPixelAsTheSamplerDoes) {
  // A picture stretched, shrunk or cut out of its texture: each pixel blends the sampler's colour at
  // the point the pixel centre maps to.
  R->Resize(64, 48);
  TOwned<TZDTexture> tex(R->CreateTexture(5, 3));
  std::vector<TZDColor> texels;
  for (LongWord i = 0; i < 15; ++i)
    texels.push_back((0x40u + i * 12) << 24 | (i * 0x11u) << 16 | (255 - i * 9) << 8 | i * 31);
  tex->Upload(texels.data(), 20);
  auto* soft = dynamic_cast<TZDTextureSoft*>(tex.get());
  ASSERT_NE(soft, nullptr);
  struct TCase {
    Single X0, Y0, X1, Y1, U0, V0, U1, V1;
    TZDColor Color;
    TZDBlend Blend;
  };
  const TCase cases[] = {
      {0, 0, 64, 48, 0, 0, 1, 1, 0xFFFFFFFFu, zbAlpha},                           // stretched over the frame
      {3.3f, 2.7f, 61.2f, 40.9f, 0.1f, 0.2f, 0.85f, 0.9f, 0xC080FF40u, zbAlpha},  // a cut-out, moved
      {10, 5, 13, 7, 0, 0, 1, 1, 0xFFFFFFFFu, zbAdditive},                        // shrunk
      {-20, -10, 90, 70, 1, 1, 0, 0, 0x80FFFFFFu, zbAlpha},                       // mirrored, past the frame
  };
  for (const TCase& c : cases) {
    L->Clear();
    L->AddQuad(nullptr, zbNone, 0, 0, 64, 48, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu);
    Frame();
    const auto before = Pixels();
    L->AddQuad(tex.get(), c.Blend, c.X0, c.Y0, c.X1, c.Y1, c.U0, c.V0, c.U1, c.V1, c.Color, c.Color, c.Color,
               c.Color);
    Frame();
    const auto after = Pixels();
    for (LongInt y = 0; y < 48; ++y) {
      for (LongInt x = 0; x < 64; ++x) {
        const size_t i = size_t(y * 64 + x);
        const bool inside = Single(x) + 0.5f >= c.X0 && Single(x) + 0.5f < c.X1 && Single(y) + 0.5f >= c.Y0 &&
                            Single(y) + 0.5f < c.Y1;
        if (!inside) {
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
          continue;
        }
        const Single fx = ((Single(x) + 0.5f) - c.X0) / (c.X1 - c.X0);
        const Single fy = ((Single(y) + 0.5f) - c.Y0) / (c.Y1 - c.Y0);
        const Single u = c.U0 + (c.U1 - c.U0) * fx, v = c.V0 + (c.V1 - c.V0) * fy;
        ASSERT_EQ(after[i],
                  ZDSoftBlend(before[i], ZDSoftMulColor(ZDSoftSample(soft, u, v), c.Color), c.Blend))
            << std::hex << c.Color << std::dec << " at " << x << "," << y;
      }
    }
  }
}

// A picture counts as opaque only while every texel written into it is; a scaled picture drawn with
// an opaque tint then gives each pixel exactly what the alpha blend of its sample gives, and a
// picture that is no longer opaque blends again.
TEST_F(SoftRendererTest, APictureIsTakenAsOpaqueOnlyWhileEveryTexelIs) {
  R->Resize(24, 20);
  TOwned<TZDTexture> tex(R->CreateTexture(4, 4));
  auto* soft = dynamic_cast<TZDTextureSoft*>(tex.get());
  ASSERT_NE(soft, nullptr);
  std::vector<TZDColor> opaque, clear(4, 0x40FF0000u);
  for (LongWord i = 0; i < 16; ++i) opaque.push_back(0xFF000000u | (i * 0x0F0A05u));
  struct TStep {
    const char* Name;
    std::function<void()> Change;
    bool Opaque;
  };
  std::vector<TZDColor> swap(16, 0xFF123456u);
  const TStep steps[] = {
      {"a new texture", [] {}, false},
      {"opaque texels over all of it", [&] { tex->Upload(opaque.data(), 16); }, true},
      {"opaque texels into a part", [&] { tex->UploadRect(1, 1, 2, 2, opaque.data(), 16); }, true},
      {"translucent texels into a part", [&] { tex->UploadRect(0, 2, 2, 2, clear.data(), 8); }, false},
      {"opaque texels into a part of a translucent one",
       [&] { tex->UploadRect(0, 2, 2, 2, opaque.data(), 16); }, false},
      {"opaque texels over all of it again", [&] { tex->Upload(opaque.data(), 16); }, true},
      {"written through its pixels", [&] { soft->PixelPtr()[5] = 0x10FFFFFFu; }, false},
      {"opaque texels over all of it once more", [&] { tex->Upload(opaque.data(), 16); }, true},
      {"pixels exchanged", [&] { ASSERT_TRUE(tex->ExchangePixels(swap)); }, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    EXPECT_EQ(soft->Opaque, step.Opaque);
    for (const TZDColor tint : {0xFFFFFFFFu, 0xFF80C0FFu}) {
      L->Clear();
      L->AddQuad(nullptr, zbNone, 0, 0, 24, 20, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu,
                 0xFFFFFFFFu);
      Frame();
      const auto before = Pixels();
      L->AddQuad(tex.get(), zbAlpha, 1.5f, 0.7f, 22.3f, 18.9f, 0.05f, 0.1f, 0.9f, 0.95f, tint, tint, tint,
                 tint);
      Frame();
      const auto after = Pixels();
      for (LongInt y = 1; y < 19; ++y)
        for (LongInt x = 2; x < 22; ++x) {
          const size_t i = size_t(y * 24 + x);
          const Single fx = ((Single(x) + 0.5f) - 1.5f) / (22.3f - 1.5f);
          const Single fy = ((Single(y) + 0.5f) - 0.7f) / (18.9f - 0.7f);
          const Single u = 0.05f + 0.85f * fx, v = 0.1f + 0.85f * fy;
          ASSERT_EQ(after[i], ZDSoftBlend(before[i], ZDSoftMulColor(ZDSoftSample(soft, u, v), tint), zbAlpha))
              << std::hex << tint << std::dec << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(SoftRendererTest, TexelsMapOntoPixelsInBothPaths) {
  TOwned<TZDTexture> tex(R->CreateTexture(2, 2));
  const TZDColor texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
  tex->Upload(texels, 8);
  L->AddQuad(tex.get(), zbNone, 0, 0, 2, 2, 0, 0, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // The same quad as two triangles in an order the rectangle path does not take.
  const TZDColor w = 0xFFFFFFFFu;
  L->AddTriangle(tex.get(), zbNone, V(4, 0, w, 0, 0), V(6, 0, w, 1, 0), V(6, 2, w, 1, 1));
  L->AddTriangle(tex.get(), zbNone, V(4, 0, w, 0, 0), V(6, 2, w, 1, 1), V(4, 2, w, 0, 1));
  Frame();
  for (LongInt ox : {0, 4}) {
    EXPECT_EQ(R->PixelAt(ox + 0, 0), 0xFFFF0000u) << ox;
    EXPECT_EQ(R->PixelAt(ox + 1, 0), 0xFF00FF00u) << ox;
    EXPECT_EQ(R->PixelAt(ox + 0, 1), 0xFF0000FFu) << ox;
    EXPECT_EQ(R->PixelAt(ox + 1, 1), 0xFFFFFFFFu) << ox;
  }
  EXPECT_EQ(R->LastStats.Batches, 0);  // the renderer only counts; StatsEnd is the surface's
  EXPECT_EQ(R->Stats.Batches, 1);
  EXPECT_EQ(R->Stats.Vertices, 12);
}

TEST_F(SoftRendererTest, ATextureTakesPixelsOfItsSizeInExchangeForItsOwn) {
  TOwned<TZDTexture> tex(R->CreateTexture(2, 2));
  const std::vector<TZDColor> first = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  tex->Upload(first.data(), 8);
  L->AddQuad(tex.get(), zbNone, 0, 0, 2, 2, 0, 0, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // Another size is refused and changes neither side.
  for (size_t n : {size_t(0), size_t(3), size_t(5)}) {
    std::vector<TZDColor> other(n, 0xFF123456u);
    EXPECT_FALSE(tex->ExchangePixels(other)) << n;
    EXPECT_EQ(other, std::vector<TZDColor>(n, 0xFF123456u)) << n;
  }
  std::vector<TZDColor> next = {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu};
  const std::vector<TZDColor> taken = next;
  ASSERT_TRUE(tex->ExchangePixels(next));
  EXPECT_EQ(next, first);  // the old picture comes back
  Frame();
  EXPECT_EQ(Pixels()[0], taken[0]);
  EXPECT_EQ(Pixels()[1], taken[1]);
  EXPECT_EQ(Pixels()[16], taken[2]);
  EXPECT_EQ(Pixels()[17], taken[3]);
}

TEST_F(SoftRendererTest, TexelForTexelQuadsSampleAsTheSamplerDoes) {
  // Glyph-like quads: one texel per pixel, at whole and fractional positions, across a band border.
  R->Resize(24, 140);
  TOwned<TZDTexture> tex(R->CreateTexture(4, 4));
  TZDColor texels[16];
  for (int i = 0; i < 16; ++i) texels[i] = (LongWord(i * 16 + 15) << 24) | LongWord(0x30A050 + i * 0x0B0503);
  tex->Upload(texels, 16);
  auto* soft = static_cast<TZDTextureSoft*>(tex.get());
  const TZDColor color = 0xE0FFC080u;
  for (const TZDPoint at : {TZDPoint{3, 10}, TZDPoint{5.25f, 62.5f}, TZDPoint{10.75f, 126.125f}}) {
    SCOPED_TRACE(testing::Message() << at.X << "," << at.Y);
    L->Clear();
    L->AddQuad(tex.get(), zbAlpha, at.X, at.Y, at.X + 4, at.Y + 4, 0, 0, 1, 1, color, color, color, color);
    Frame(0xFF204060u);
    for (LongInt y = 0; y < 140; ++y)
      for (LongInt x = 0; x < 24; ++x) {
        const Single cx = Single(x) + 0.5f, cy = Single(y) + 0.5f;
        TZDColor want = 0xFF204060u;
        if (cx >= at.X && cx < at.X + 4 && cy >= at.Y && cy < at.Y + 4) {
          const TZDColor texel = ZDSoftSample(soft, (cx - at.X) / 4, (cy - at.Y) / 4);
          want = ZDSoftBlend(want, ZDSoftMulColor(texel, color), zbAlpha);
        }
        ASSERT_EQ(R->PixelAt(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(SoftRendererTest, TexelForTexelWhitePicturesAddEachTexelAsTheBlendDoes) {
  // A white picture added one texel per pixel: opaque texels saturate, transparent ones leave the
  // pixel, others blend; runs of four mixed and whole, at the frame's edges and across bands.
  R->Resize(40, 70);
  const LongInt tw = 23, th = 50;
  TOwned<TZDTexture> tex(R->CreateTexture(tw, th));
  std::vector<TZDColor> texels(size_t(tw * th));
  for (LongInt i = 0; i < tw * th; ++i) {
    const LongWord a = i % 11 == 3 ? 0u : i % 13 == 5 ? 0x7Fu : 0xFFu;
    texels[size_t(i)] = a << 24 | LongWord(i * 0x070B0D % 0xFFFFFF);
  }
  tex->Upload(texels.data(), tw * 4);
  auto* soft = static_cast<TZDTextureSoft*>(tex.get());
  const TZDColor white = 0xFFFFFFFFu;
  for (const TZDPoint at : {TZDPoint{3, 10}, TZDPoint{-5, -20}, TZDPoint{30, 40}}) {
    SCOPED_TRACE(testing::Message() << at.X << "," << at.Y);
    L->Clear();
    L->AddQuad(tex.get(), zbAdditive, at.X, at.Y, at.X + tw, at.Y + th, 0, 0, 1, 1, white, white, white,
               white);
    Frame(0xFF8090A0u);
    for (LongInt y = 0; y < R->Height; ++y)
      for (LongInt x = 0; x < R->Width; ++x) {
        TZDColor want = 0xFF8090A0u;
        const LongInt tx = x - LongInt(at.X), ty = y - LongInt(at.Y);
        if (tx >= 0 && tx < tw && ty >= 0 && ty < th)
          want = ZDSoftBlend(want, ZDSoftSample(soft, (Single(tx) + 0.5f) / tw, (Single(ty) + 0.5f) / th),
                             zbAdditive);
        ASSERT_EQ(R->PixelAt(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(SoftRendererTest, TexelForTexelWhitePicturesCopyEachTexelAsThePerPixelBlendDoes) {
  // A picture at its own size (a video frame on a window of its size) in the blends that copy rows:
  // each pixel is what the per-pixel rule gives its one texel, held to the texture's edge where the
  // quad's texture coordinates reach past it; opaque and transparent runs, and runs of four mixed,
  // at whole positions, at the frame's edges and across bands.
  R->Resize(40, 140);
  const LongInt tw = 23, th = 50;
  TOwned<TZDTexture> tex(R->CreateTexture(tw, th));
  std::vector<TZDColor> texels(size_t(tw * th));
  for (LongInt i = 0; i < tw * th; ++i) {
    const LongWord a = i % 11 == 3 ? 0u : i % 13 == 5 ? 0x7Fu : i < 4 * tw ? 0xFFu : i % 3 ? 0xFFu : 0xC0u;
    texels[size_t(i)] = a << 24 | LongWord(i * 0x070B0D % 0xFFFFFF);
  }
  tex->Upload(texels.data(), tw * 4);
  auto* soft = static_cast<TZDTextureSoft*>(tex.get());
  const TZDColor white = 0xFFFFFFFFu;
  struct TCase {
    TZDPoint At;
    LongInt Lead;  // texels before the texture's first column and row the quad starts at (edge held)
    TZDBlend Blend;
  };
  for (const TCase& c :
       {TCase{{3, 10}, 0, zbNone}, TCase{{-5, -20}, 0, zbAlpha}, TCase{{30, 100}, 0, zbMultiply},
        TCase{{2, 60}, 3, zbNone}, TCase{{4, 4}, 2, zbAlpha}}) {
    SCOPED_TRACE(testing::Message() << c.At.X << "," << c.At.Y << " blend " << int(c.Blend));
    const LongInt w = tw + 2 * c.Lead, h = th + 2 * c.Lead;
    const Single u0 = -Single(c.Lead) / Single(tw), v0 = -Single(c.Lead) / Single(th);
    L->Clear();
    L->AddQuad(tex.get(), c.Blend, c.At.X, c.At.Y, c.At.X + Single(w), c.At.Y + Single(h), u0, v0, 1 - u0,
               1 - v0, white, white, white, white);
    Frame(0xFF8090A0u);
    for (LongInt y = 0; y < R->Height; ++y)
      for (LongInt x = 0; x < R->Width; ++x) {
        TZDColor want = 0xFF8090A0u;
        const LongInt px = x - LongInt(c.At.X), py = y - LongInt(c.At.Y);
        if (px >= 0 && px < w && py >= 0 && py < h) {
          const LongInt tx = std::clamp(px - c.Lead, 0, tw - 1), ty = std::clamp(py - c.Lead, 0, th - 1);
          want = ZDSoftBlend(want, ZDSoftSample(soft, (Single(tx) + 0.5f) / tw, (Single(ty) + 0.5f) / th),
                             c.Blend);
        }
        ASSERT_EQ(R->PixelAt(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(SoftRendererTest, ScaledPicturesReplacingThePixelsSampleAsTheSamplerDoes) {
  // A picture stretched with the blend none (a video frame scaled to the window): every pixel is the
  // sampler's colour at its centre, tinted, made opaque; the vector path and the per-pixel rule agree.
  R->Resize(61, 37);
  const LongInt tw = 17, th = 9;
  TOwned<TZDTexture> tex(R->CreateTexture(tw, th));
  std::vector<TZDColor> texels(size_t(tw * th));
  for (LongInt i = 0; i < tw * th; ++i) texels[size_t(i)] = 0xFF000000u | LongWord(i * 0x0D0B07 % 0xFFFFFF);
  texels[5] = texels[6];  // neighbours alike: the sampler's shortcut
  tex->Upload(texels.data(), tw * 4);
  auto* soft = static_cast<TZDTextureSoft*>(tex.get());
  for (const TZDColor tint : {0xFFFFFFFFu, 0xFFC08040u}) {
    SCOPED_TRACE(testing::Message() << std::hex << tint);
    L->Clear();
    L->AddQuad(tex.get(), zbNone, 0, 0, 61, 37, 0, 0, 1, 1, tint, tint, tint, tint);
    Frame(0xFF8090A0u);
    for (LongInt y = 0; y < 37; ++y)
      for (LongInt x = 0; x < 61; ++x) {
        const Single u = (Single(x) + 0.5f) / 61, v = (Single(y) + 0.5f) / 37;
        ASSERT_EQ(R->PixelAt(x, y),
                  ZDSoftBlend(0xFF8090A0u, ZDSoftMulColor(ZDSoftSample(soft, u, v), tint), zbNone))
            << x << "," << y;
      }
  }
}

TEST_F(SoftRendererTest, SamplingAndArithmetic) {
  TOwned<TZDTexture> one(R->CreateTexture(1, 1));
  const TZDColor px = 0x80402010u;
  one->Upload(&px, 4);
  auto* t1 = static_cast<TZDTextureSoft*>(one.get());
  for (Single u : {-3.0f, 0.0f, 0.3f, 1.0f, 7.5f}) EXPECT_EQ(ZDSoftSample(t1, u, 1 - u), px) << u;

  TOwned<TZDTexture> big(R->CreateTexture(4, 4));
  std::vector<TZDColor> pixels(16);
  for (size_t i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | LongWord(i * 10);
  big->Upload(pixels.data(), 16);
  auto* t4 = static_cast<TZDTextureSoft*>(big.get());
  EXPECT_EQ(ZDSoftSample(t4, 0, 0), pixels[0]);
  EXPECT_EQ(ZDSoftSample(t4, 1, 1), pixels[15]);
  EXPECT_EQ(ZDSoftSample(t4, 0.25f, 0.125f), 0xFF000000u | 5);  // half-way between texels 0 and 1
  EXPECT_EQ(ZDSoftSample(nullptr, 0.5f, 0.5f), 0xFFFFFFFFu);
  EXPECT_EQ(ZDSoftSample(t4, std::numeric_limits<float>::quiet_NaN(), 1e30f), pixels[12]);

  EXPECT_EQ(ZDSoftMulColor(0xFF808080u, 0x80FF0000u), 0x80800000u);
  EXPECT_EQ(ZDSoftMulColor(0x12345678u, 0xFFFFFFFFu), 0x12345678u);
  EXPECT_EQ(ZDSoftLerpColor(0xFF000000u, 0xFFFFFFFFu, 0.5f), 0xFF7F7F7Fu);
  EXPECT_EQ(ZDSoftLerpColor(0xFF000000u, 0xFFFFFFFFu, 1.0f), 0xFFFFFFFFu);
}

TEST_F(SoftRendererTest, UploadsOutsideTheTextureAreIgnored) {
  TOwned<TZDTexture> tex(R->CreateTexture(4, 2));
  auto* t = static_cast<TZDTextureSoft*>(tex.get());
  std::vector<TZDColor> src(8, 0xFFABCDEFu);
  struct Case {
    LongInt x, y, w, h;
  } bad[] = {{1, 0, 4, 1}, {0, 1, 1, 2}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -1}};
  for (const Case& c : bad) t->UploadRect(c.x, c.y, c.w, c.h, src.data(), 16);
  t->UploadRect(0, 0, 1, 1, nullptr, 16);
  for (TZDColor p : t->Pixels) EXPECT_EQ(p, 0u);
  t->UploadRect(3, 1, 1, 1, src.data(), 16);
  EXPECT_EQ(t->Pixels[7], 0xFFABCDEFu);
  EXPECT_EQ(t->Pixels[6], 0u);
  EXPECT_TRUE(t->IsValid());
  EXPECT_EQ(t->Renderer, R.get());
  EXPECT_EQ(t->RendererSerial, R->Serial);
}

}  // namespace
}  // namespace zp
