#include <gtest/gtest.h>

#include <cmath>

#include "gui/render/canvas.h"
#include "support/gui_surface.h"

namespace zp {
namespace {

constexpr TZDColor kRed = 0xFFFF0000u;
constexpr TZDColor kBlack = 0xFF000000u;
constexpr Single kPi = 3.14159265358979f;

struct CanvasShapesTest : ::testing::Test {
  TOwned<TZDRendererSoft> R = NewOwned<TZDRendererSoft>(100, 100);
  TOwned<TZDGlyphAtlas> Atlas = NewOwned<TZDGlyphAtlas>();
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();
  TOwned<TZDCanvas> C = NewOwned<TZDCanvas>();
  void SetUp() override {
    Atlas->Bind(R.get());
    Atlas->Flush();
    C->Begin(L.get(), Atlas.get(), R.get(), ZDRect(0, 0, 1000, 1000));
    R->StatsBegin();
  }
  void TearDown() override { Atlas->Bind(nullptr); }
  const TZDVertex& Vx(LongInt i) { return L->Vertices[size_t(i)]; }
  std::vector<TZDVertex> Take() {
    std::vector<TZDVertex> v(L->Vertices.begin(), L->Vertices.begin() + L->VertexCount);
    L->Clear();
    return v;
  }
  static bool Same(const std::vector<TZDVertex>& a, const std::vector<TZDVertex>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].X != b[i].X || a[i].Y != b[i].Y || a[i].Color != b[i].Color) return false;
    return true;
  }
};

TEST_F(CanvasShapesTest, SegmentCountsFollowTheRadius) {
  C->Antialias = false;
  struct Case {
    Single Radius;
    LongInt Points;
  } cases[] = {{2, 8}, {10, 15}, {100, 64}};
  for (const Case& c : cases) {
    L->Clear();
    C->FillCircle(500, 500, c.Radius, kRed);
    EXPECT_EQ(L->VertexCount, 3 * (c.Points - 2)) << c.Radius;  // a fan
  }
  EXPECT_EQ(RoundSegments(0), 2);
  EXPECT_EQ(RoundSegments(10), 6);
  EXPECT_EQ(RoundSegments(100), 16);

  TZDPoint pts[80];
  LongInt n = 0;
  BuildRoundRectOutline(ZDRect(0, 0, 20, 10), 100, pts, n, 0);
  ASSERT_EQ(n, 4 * (RoundSegments(5) + 1));  // radius held to half the shorter side: half-circles
  EXPECT_NEAR(pts[0].X, 0, 1e-4);
  EXPECT_NEAR(pts[0].Y, 5, 1e-4);
  EXPECT_NEAR(pts[n / 4 - 1].Y, 0, 1e-4);  // the top of the first arc
  BuildRoundRectOutline(ZDRect(0, 0, 20, 10), 0.5f, pts, n, 0);
  EXPECT_EQ(n, 4);
  BuildRoundRectOutline(ZDRect(0, 0, 20, 10), 3, pts, n, 40);  // never past the buffer
  EXPECT_EQ(n, 68);
}

TEST_F(CanvasShapesTest, DegenerateShapesFallBackOrDrawNothing) {
  C->FillRoundRect(ZDRect(1, 2, 11, 12), 0.5f, kRed);
  auto round = Take();
  C->FillRect(ZDRect(1, 2, 11, 12), kRed);
  EXPECT_TRUE(Same(round, Take()));

  // A frame at least half the shorter side wide is the filled rounded rectangle.
  for (bool aa : {false, true}) {
    C->Antialias = aa;
    C->FrameRoundRect(ZDRect(0, 0, 20, 10), 4, kRed, 5);
    auto frame = Take();
    C->FillRoundRect(ZDRect(0, 0, 20, 10), 4, kRed);
    EXPECT_TRUE(Same(frame, Take())) << aa;
  }

  C->FillCircle(50, 50, 10, 0x00FF0000u);
  C->Line(5, 5, 5.00001f, 5, kRed, 2);
  const TZDPoint flat[3] = {{0, 0}, {10, 0}, {20, 0}};
  C->FillPolygon(flat, 3, kRed);
  C->FillPolygon(flat, 2, kRed);
  C->Arc(50, 50, 10, 0, 1, 0x00FF0000u, 2);
  C->EmitPolylineAA(C->AtlasTexture(), flat, 3, false, kRed, 0);
  EXPECT_EQ(L->VertexCount, 0);
}

TEST_F(CanvasShapesTest, AxisAlignedLinesAreCrispRectangles) {
  C->Antialias = true;
  C->Line(10, 5, 0, 5, kRed, 2);
  ASSERT_EQ(L->VertexCount, 6);
  EXPECT_EQ(Vx(0).X, 0.0f);
  EXPECT_EQ(Vx(0).Y, 4.0f);
  EXPECT_EQ(Vx(4).X, 10.0f);
  EXPECT_EQ(Vx(4).Y, 6.0f);
  L->Clear();
  C->Line(3, 8, 3, 2, kRed, 1);
  ASSERT_EQ(L->VertexCount, 6);
  EXPECT_EQ(Vx(0).X, 2.5f);
  EXPECT_EQ(Vx(0).Y, 2.0f);
  L->Clear();
  C->Line(20, 20, 30, 30, kRed, 2);  // a diagonal is an anti-aliased stroke: six triangles
  EXPECT_EQ(L->VertexCount, 18);
  L->Clear();
  C->Antialias = false;
  C->Line(20, 20, 30, 30, kRed, 2);  // a plain quad
  EXPECT_EQ(L->VertexCount, 6);
}

TEST_F(CanvasShapesTest, ArcSegmentsAndCentreLine) {
  C->Antialias = false;
  C->Arc(50, 50, 10, kPi / 2, 0, kRed, 2);  // swapped angles
  EXPECT_EQ(L->VertexCount, 4 * 6);
  L->Clear();
  C->Antialias = true;
  C->Arc(50, 50, 10, 0, kPi / 2, kRed, 2);
  ASSERT_EQ(L->VertexCount, 4 * 18);
  // The first point's outer fringe on both sides is centred on radius 9.
  EXPECT_NEAR((Vx(0).X + Vx(17).X) * 0.5f, 59.0f, 1e-4);
  EXPECT_NEAR((Vx(0).Y + Vx(17).Y) * 0.5f, 50.0f, 1e-4);
  EXPECT_NEAR(std::hypot(Vx(0).X - Vx(17).X, Vx(0).Y - Vx(17).Y), 2.0f + 1.0f,
              1e-4);  // width plus one device pixel
  EXPECT_EQ(ZDColorA(Vx(0).Color), 0);
  EXPECT_EQ(Vx(2).Color, kRed);
}

TEST_F(CanvasShapesTest, ARoundedRectanglesBandReachesTheListAsOneRectangle) {
  // The band between the sides' ends of a filled rounded rectangle is the bulk of a panel: written in
  // the rectangle corner order with exactly shared sides, the software renderer fills it as one
  // rectangle. Ends that differ in the last bits (sines and cosines of different angles, the soft
  // edge's miters) make it two large triangles instead.
  struct TCase {
    TZDRect Rect;
    Single Radius;
    bool Antialias;
  };
  const TCase cases[] = {
      {ZDRect(0.5f, 28.1f, 969.5f, 975.9f), 8, true},  // a window's panel
      {ZDRect(2, 3, 60, 45), 8, true},
      {ZDRect(1.3f, 2.7f, 258.6f, 140.2f), 12.5f, true},
      {ZDRect(2.6f, 5.1f, 50.9f, 44.3f), 9, false},
      {ZDRect(20.2f, 12.6f, 380.4f, 70.3f), 7.5f, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rect.Left << "," << c.Rect.Top << " r " << c.Radius
                                    << (c.Antialias ? " aa" : ""));
    L->Clear();
    C->Antialias = c.Antialias;
    C->FillRoundRect(c.Rect, c.Radius, 0xFF221509u);
    LongInt rects = 0;
    Single area = 0;
    for (LongInt i = 0; i + 6 <= L->VertexCount; i += 3) {
      const TZDVertex* q = L->Vertices.data() + i;
      if (q[0].X == q[2].X && q[0].X == q[5].X && q[1].X == q[3].X && q[1].X == q[4].X && q[1].X > q[0].X &&
          q[0].Y == q[1].Y && q[0].Y == q[3].Y && q[2].Y == q[4].Y && q[2].Y == q[5].Y && q[2].Y > q[0].Y) {
        ++rects;
        area = (q[1].X - q[0].X) * (q[2].Y - q[0].Y);
      }
    }
    EXPECT_EQ(rects, 1);
    // Its sides lie within a pixel of the outline's straight sides.
    EXPECT_GT(area, (c.Rect.Width() - 1) * (c.Rect.Height() - 2 * c.Radius - 1));
  }
}

TEST_F(CanvasShapesTest, GlowOnlyWhenItsBoxOverlapsTheClip) {
  C->PushClip(ZDRect(0, 0, 100, 100));
  C->FillGlow(110, 50, 10, 10, kRed);  // touching from the right
  C->FillGlow(50, -10, 10, 10, kRed);  // touching from above
  C->FillGlow(50, 50, 0, 10, kRed);
  EXPECT_EQ(L->VertexCount, 0);
  C->FillGlow(109, 50, 10, 10, kRed);
  EXPECT_GT(L->VertexCount, 0);
  L->Clear();
  C->FillGlow(50, 50, 10, 10, kRed);
  // n = 12 directions: a fan and four rings.
  EXPECT_EQ(L->VertexCount, 12 * 3 + 4 * 12 * 6);
  EXPECT_EQ(Vx(0).Color, kRed);
  EXPECT_EQ(ZDColorA(Vx(L->VertexCount - 1).Color), 0);
}

TEST(CanvasShapesPixels, AntialiasedFillIgnoresWinding) {
  const TZDPoint cw[4] = {{3, 3}, {16.5f, 5}, {15, 16.25f}, {4, 14}};
  const TZDPoint ccw[4] = {cw[3], cw[2], cw[1], cw[0]};
  TGuiTestSurface a(20, 20), b(20, 20);
  a.Render([&](TZDCanvas& c) { c.FillPolygon(cw, 4, kRed); });
  b.Render([&](TZDCanvas& c) { c.FillPolygon(ccw, 4, kRed); });
  LongInt partial = 0;
  for (LongInt y = 0; y < 20; ++y) {
    for (LongInt x = 0; x < 20; ++x) {
      // The same coverage: the fringe quads are split along the other diagonal, so the interpolated
      // alpha may differ by a few steps; normals facing inwards would move the edge by a pixel
      // (about half the colour at the edge).
      for (int sh = 0; sh < 32; sh += 8)
        ASSERT_NEAR(int((a.PixelAt(x, y) >> sh) & 0xFF), int((b.PixelAt(x, y) >> sh) & 0xFF), 8)
            << x << "," << y;
      const Byte r = ZDColorR(a.PixelAt(x, y));
      partial += r > 0 && r < 255;
    }
  }
  EXPECT_EQ(a.PixelAt(8, 8), kRed);
  EXPECT_EQ(a.PixelAt(18, 18), kBlack);
  EXPECT_GT(partial, 10);  // a soft edge all round
}

TEST(CanvasShapesPixels, HairlineAtScaleTwoIsOneDevicePixelAtHalfAlpha) {
  TGuiTestSurface s(20, 20, 2.0f);
  const TZDPoint pts[2] = {{5.25f, 1}, {5.25f, 9}};
  s.Render([&](TZDCanvas& c) { c.EmitPolylineAA(c.AtlasTexture(), pts, 2, false, kRed, 0.25f); });
  for (LongInt y = 4; y < 16; ++y) {
    EXPECT_NEAR(ZDColorR(s.PixelAt(10, y)), 128, 1) << y;
    EXPECT_EQ(s.PixelAt(9, y), kBlack) << y;
    EXPECT_EQ(s.PixelAt(11, y), kBlack) << y;
  }
}

TEST(CanvasShapesPixels, RoundedCornersAndFrames) {
  TGuiTestSurface s(40, 40);
  s.Render([&](TZDCanvas& c) {
    c.Antialias = false;
    c.FillRoundRect(ZDRect(0, 0, 20, 20), 8, kRed);
    c.FrameRoundRect(ZDRect(20, 20, 40, 40), 6, kRed, 2);
  });
  EXPECT_EQ(s.PixelAt(0, 0), kBlack);  // the corner is cut
  EXPECT_EQ(s.PixelAt(10, 0), kRed);
  EXPECT_EQ(s.PixelAt(10, 10), kRed);
  EXPECT_EQ(s.PixelAt(30, 20), kRed);    // the frame's top edge
  EXPECT_EQ(s.PixelAt(30, 30), kBlack);  // its hollow inside
  EXPECT_EQ(s.PixelAt(20, 20), kBlack);
}

TEST(CanvasShapesPixels, ARoundedRectangleFillsThePixelsOfTheFanOverItsOutline) {
  // FillRoundRect cuts its outline into a band and two caps; drawn as one fan over the same outline
  // (FillPolygon), every pixel must come out the same: a pixel covered twice or left out along the
  // cuts, or a cap or band on the wrong points, shows. Translucent over black, so no pixel may be
  // brighter than the colour blended once: where the arcs meet (a radius of half the width or the
  // height) the soft edge's inner outline must not cross itself.
  struct TCase {
    TZDRect Rect;
    Single Radius, Scale;
    bool Antialias;
  };
  const TCase cases[] = {
      {ZDRect(2, 3, 60, 45), 8, 1, true},                  // a panel
      {ZDRect(1.3f, 2.7f, 58.6f, 40.2f), 12.5f, 1, true},  // off the pixel grid
      {ZDRect(4.5f, 4.5f, 30.5f, 50.25f), 13, 1, true},    // radius held to half the width: no top edge
      {ZDRect(3, 10.4f, 61, 30.4f), 40, 1, true},          // held to half the height: no band
      {ZDRect(0.25f, 1.75f, 55.5f, 47.5f), 6, 2, true},    // twice the device pixels
      {ZDRect(2.6f, 5.1f, 50.9f, 44.3f), 9, 1, false},     // aliased
      {ZDRect(-10.5f, -6.2f, 40.3f, 30.7f), 10, 1, true},  // cut by the surface's edges
      {ZDRect(20.2f, 12.6f, 80.4f, 70.3f), 7.5f, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rect.Left << "," << c.Rect.Top << " r " << c.Radius << " x"
                                    << c.Scale << (c.Antialias ? " aa" : ""));
    const LongInt w = LongInt(64 * c.Scale), h = LongInt(52 * c.Scale);
    TGuiTestSurface fill(w, h, c.Scale), fan(w, h, c.Scale);
    const TZDColor colour = 0xA0E08040u;
    fill.Render([&](TZDCanvas& cv) {
      cv.Antialias = c.Antialias;
      cv.FillRoundRect(c.Rect, c.Radius, colour);
    });
    fan.Render([&](TZDCanvas& cv) {
      cv.Antialias = c.Antialias;
      TZDPoint pts[80];
      LongInt n = 0;
      BuildRoundRectOutline(c.Rect, c.Radius, pts, n, 0);
      cv.FillPolygon(pts, n, colour);
    });
    const Byte once = ZDColorR(ZDSoftBlend(0xFF000000u, colour, zbAlpha));
    LongInt covered = 0;
    for (LongInt y = 0; y < h; ++y)
      for (LongInt x = 0; x < w; ++x) {
        ASSERT_EQ(fill.PixelAt(x, y), fan.PixelAt(x, y)) << x << "," << y;
        ASSERT_LE(int(ZDColorR(fill.PixelAt(x, y))), int(once)) << x << "," << y;
        covered += fill.PixelAt(x, y) != 0xFF000000u;
      }
    EXPECT_GT(covered, 200);
  }
}

}  // namespace
}  // namespace zp
