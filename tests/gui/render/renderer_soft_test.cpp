#include "gui/render/renderer_soft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "foundation/threads/thread_pool.h"
#include "gui/render/canvas.h"
#include "gui/render/fonts.h"
#include "renderer_soft_fixture.h"
#include "support/thread_pool_env.h"

namespace zp {
namespace {

// The renderer shares large lists with a thread of the master pool: start the pool for the suite.
[[maybe_unused]] ::testing::Environment* const gPool =
    ::testing::AddGlobalTestEnvironment(new test::TThreadPoolEnvironment());

TEST_F(SoftRendererTest, SharedEdgeIsDrawnExactlyOnce) {
  // Additive +1 per coverage: a pixel drawn twice would read 2.
  const TZDColor one = 0xFF010101u;
  L->AddTriangle(nullptr, zbAdditive, V(0, 0, one), V(8, 0, one), V(8, 8, one));
  L->AddTriangle(nullptr, zbAdditive, V(0, 0, one), V(8, 8, one), V(0, 8, one));
  L->AddTriangle(nullptr, zbAdditive, V(8, 0, one), V(13.3f, 4.7f, one), V(8, 8, one));
  Frame();
  for (LongInt y = 0; y < 8; ++y)
    for (LongInt x = 0; x < 8; ++x) ASSERT_EQ(R->PixelAt(x, y), 0xFF010101u) << x << "," << y;
  for (LongInt y = 0; y < 16; ++y)
    for (LongInt x = 0; x < 16; ++x) ASSERT_LE(R->PixelAt(x, y) & 0xFF, 1u) << x << "," << y;
  EXPECT_EQ(R->PixelAt(8, 4), 0xFF010101u);
}

TEST_F(SoftRendererTest, BothWindingsDrawTheSamePixels) {
  L->AddTriangle(nullptr, zbAlpha, V(1.3f, 0.7f, 0xFFFF0000u), V(14.1f, 2.2f, 0xFF00FF00u),
                 V(4.4f, 13.9f, 0xFF0000FFu));
  Frame();
  auto cw = Pixels();
  L->Clear();
  L->AddTriangle(nullptr, zbAlpha, V(1.3f, 0.7f, 0xFFFF0000u), V(4.4f, 13.9f, 0xFF0000FFu),
                 V(14.1f, 2.2f, 0xFF00FF00u));
  Frame();
  EXPECT_EQ(Pixels(), cw);
  EXPECT_GT(CountNot(kBlack), 40);
}

TEST_F(SoftRendererTest, PixelCases) {
  struct Case {
    const char* what;
    TZDBlend blend;
    TZDColor clear;
    TZDColor color;
    LongInt x, y;
    TZDColor want;
  } cases[] = {
      {"opaque over", zbAlpha, kBlack, 0xFF123456u, 1, 1, 0xFF123456u},
      {"half alpha over black", zbAlpha, kBlack, 0x80FF0000u, 1, 1, 0xFF800000u},
      {"alpha 0 draws nothing", zbAlpha, 0xFF445566u, 0x00FFFFFFu, 1, 1, 0xFF445566u},
      {"none writes opaque", zbNone, kBlack, 0x80FF0000u, 1, 1, 0xFFFF0000u},
      {"additive saturates", zbAdditive, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 0xFFFFFFFFu},
      {"additive adds", zbAdditive, 0xFF101010u, 0x80200000u, 1, 1, 0xFF201010u},
      {"multiply draws as alpha", zbMultiply, kBlack, 0x80FF0000u, 1, 1, 0xFF800000u},
      {"right edge exclusive", zbAlpha, kBlack, 0xFFFFFFFFu, 2, 1, kBlack},
      {"bottom edge exclusive", zbAlpha, kBlack, 0xFFFFFFFFu, 1, 2, kBlack},
      {"left top covered", zbAlpha, kBlack, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu},
      {"clear made opaque", zbAlpha, 0x00336699u, 0x00000000u, 5, 5, 0xFF336699u},
  };
  for (const Case& c : cases) {
    for (bool asTriangles : {false, true}) {
      L->Clear();
      // (0.5,0.5)-(2.5,2.5): centres 0.5 and 1.5 of columns and rows 0 and 1 are inside.
      if (asTriangles) {
        L->AddTriangle(nullptr, c.blend, V(0.5f, 0.5f, c.color), V(2.5f, 0.5f, c.color),
                       V(0.5f, 2.5f, c.color));
        L->AddTriangle(nullptr, c.blend, V(2.5f, 0.5f, c.color), V(0.5f, 2.5f, c.color),
                       V(2.5f, 2.5f, c.color));
      } else {
        L->AddQuad(nullptr, c.blend, 0.5f, 0.5f, 2.5f, 2.5f, 0, 0, 0, 0, c.color, c.color, c.color, c.color);
      }
      Frame(c.clear);
      EXPECT_EQ(R->PixelAt(c.x, c.y), c.want) << c.what << (asTriangles ? " (triangles)" : " (rectangle)");
    }
  }
}

TEST_F(SoftRendererTest, SpanBlendingMatchesThePerPixelRule) {
  // A varied opaque background, then translucent flat shapes over it: every pixel must equal the
  // single-pixel blend of what was there before.
  for (TZDColor color : {0x80FF8040u, 0x01FFFFFFu, 0xFE102030u, 0x7F00FF00u}) {
    L->Clear();
    L->AddQuad(nullptr, zbNone, 0, 0, 16, 16, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu);
    Frame();
    const auto before = Pixels();
    L->AddQuad(nullptr, zbAlpha, 1, 1, 15, 8, 0, 0, 0, 0, color, color, color, color);
    L->AddTriangle(nullptr, zbAlpha, V(0, 9, color), V(16, 9, color), V(16, 16, color));
    Frame();
    const auto after = Pixels();
    for (LongInt y = 0; y < 16; ++y) {
      for (LongInt x = 0; x < 16; ++x) {
        const size_t i = size_t(y * 16 + x);
        const bool inRect = x >= 1 && x < 15 && y >= 1 && y < 8;
        const bool inTri = y >= 9 && after[i] != before[i];
        if (inRect || inTri) {
          ASSERT_EQ(after[i], ZDSoftBlend(before[i], color, zbAlpha))
              << std::hex << color << " at " << x << "," << y;
        } else if (y < 9) {
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(R->PixelAt(15, 10), ZDSoftBlend(before[10 * 16 + 15], color, zbAlpha));
  }
}

TEST_F(SoftRendererTest, OpaqueRunsFillExactlyTheirPixels) {
  // Opaque rows of every length around the wide fill's steps, from every start within a step: each
  // run must set its own pixels and leave the pixels beside it alone. The frame's clear is a run too.
  R->Resize(160, 40);
  const TZDColor clear = 0xFF203040u, fill = 0xFFA0B0C0u;
  struct Run {
    LongInt x0, n;
  };
  std::vector<Run> runs;
  for (LongInt n : {1, 7, 8, 9, 63, 64, 65, 71, 72, 73, 150})
    for (LongInt x0 : {0, 1, 3, 5, 7}) runs.push_back({std::min<LongInt>(x0, 160 - n), n});
  for (bool asTriangles : {false, true}) {
    for (const Run& run : runs) {
      L->Clear();
      const auto x0 = Single(run.x0), x1 = Single(run.x0 + run.n);
      if (asTriangles) {
        // Rows 10 to 19 of a rectangle made of two triangles: row 15 is the longest run of each.
        L->AddTriangle(nullptr, zbAlpha, V(x0, 10, fill), V(x1, 10, fill), V(x0, 20, fill));
        L->AddTriangle(nullptr, zbAlpha, V(x1, 10, fill), V(x1, 20, fill), V(x0, 20, fill));
      } else {
        L->AddQuad(nullptr, zbAlpha, x0, 10, x1, 20, 0, 0, 0, 0, fill, fill, fill, fill);
      }
      Frame(clear);
      for (LongInt y = 0; y < 40; ++y) {
        for (LongInt x = 0; x < 160; ++x) {
          const bool inside = y >= 10 && y < 20 && x >= run.x0 && x < run.x0 + run.n;
          ASSERT_EQ(R->PixelAt(x, y), inside ? fill : clear)
              << (asTriangles ? "triangles" : "rectangle") << " run " << run.x0 << "+" << run.n << " at " << x
              << "," << y;
        }
      }
    }
  }
}

TEST_F(SoftRendererTest, ShadedTrianglesBlendEachPixelWithItsInterpolatedColour) {
  // Corner colours interpolated over the pixel centres the fill rule covers, in single precision and
  // rounded once, then blended over a varied background: pixel by pixel against that rule, for spans
  // long and short, both windings, a triangle far larger than the frame, and every blend that mixes.
  R->Resize(64, 48);
  auto snap = [](Single v) { return Int64(std::nearbyint(double(v) * 256.0)); };
  auto orient = [](Int64 px, Int64 py, Int64 qx, Int64 qy, Int64 sx, Int64 sy) {
    return (qx - px) * (sy - py) - (qy - py) * (sx - px);
  };
  auto topLeft = [](Int64 px, Int64 py, Int64 qx, Int64 qy) { return (py == qy && px < qx) || qy < py; };
  struct TCase {
    TZDVertex A, B, C;
    TZDBlend Blend;
  };
  const TCase cases[] = {
      {V(2, 3, 0xC0FFA020u), V(61, 9, 0x00FFA020u), V(20, 45, 0x00FFA020u), zbAdditive},  // a glow's fringe
      {V(2, 3, 0xC0FFA020u), V(20, 45, 0x00FFA020u), V(61, 9, 0x00FFA020u), zbAlpha},     // the other winding
      {V(0.3f, 0.7f, 0xFF0000FFu), V(63.6f, 20.2f, 0x4000FF00u), V(10.1f, 47.9f, 0x80FF0000u), zbAlpha},
      {V(0.3f, 0.7f, 0xFF0000FFu), V(63.6f, 20.2f, 0x4000FF00u), V(10.1f, 47.9f, 0x80FF0000u), zbMultiply},
      {V(5, 5, 0xFFFFFFFFu), V(8.5f, 5, 0x10203040u), V(5, 40, 0x00000000u), zbAdditive},  // short spans
      {V(-300, -200, 0xFF80FF10u), V(500, -50, 0x20FF1080u), V(30, 600, 0x90104080u), zbAlpha},
      {V(-300, -200, 0xFF80FF10u), V(500, -50, 0x20FF1080u), V(30, 600, 0x90104080u), zbAdditive},
      // Tall triangles a pixel or a few wide (waveform columns), drawn down their pixel columns: inside
      // one column, across two or four, past the frame's top, bottom, left and right, in every blend that
      // mixes; and two with a vertical and a slanted edge through pixel centres (one with the edges the
      // fill rule leaves out on its right, one with them on its left), each with its corners in all three
      // orders so that every edge is each of the three.
      {V(10.3f, 2.2f, 0xFF2040F0u), V(11.1f, 3.9f, 0x30F04020u), V(10.3f, 40.6f, 0xE0808080u), zbAdditive},
      {V(11.1f, 3.9f, 0x30F04020u), V(11.1f, 40.6f, 0x10102030u), V(10.3f, 40.6f, 0xE0808080u), zbAdditive},
      {V(30.2f, 0.4f, 0xFFFFFFFFu), V(31.7f, 47.6f, 0x40FF8000u), V(30.2f, 47.6f, 0x00000000u), zbAlpha},
      {V(40.1f, 7.3f, 0xFF8040C0u), V(43.4f, 9.1f, 0x10C04080u), V(41.9f, 46.2f, 0x80408040u), zbAlpha},
      {V(62.2f, -30, 0xFF00FF00u), V(63.9f, -30, 0x2000FF00u), V(63.4f, 80, 0x9000FF00u), zbAdditive},
      {V(-0.6f, 5, 0xFF102030u), V(0.9f, 10, 0x80405060u), V(-0.6f, 47, 0x40A0B0C0u), zbAlpha},
      {V(14.5f, 2.5f, 0xC0FFA020u), V(16.5f, 42.5f, 0x00FFA020u), V(14.5f, 42.5f, 0x80FFA020u), zbAdditive},
      {V(16.5f, 42.5f, 0x00FFA020u), V(14.5f, 42.5f, 0x80FFA020u), V(14.5f, 2.5f, 0xC0FFA020u), zbMultiply},
      {V(14.5f, 42.5f, 0x80FFA020u), V(14.5f, 2.5f, 0xC0FFA020u), V(16.5f, 42.5f, 0x00FFA020u), zbAlpha},
      {V(24.5f, 2.5f, 0xC020A0FFu), V(24.5f, 42.5f, 0x0020A0FFu), V(22.5f, 42.5f, 0x8020A0FFu), zbAdditive},
      {V(24.5f, 42.5f, 0x0020A0FFu), V(22.5f, 42.5f, 0x8020A0FFu), V(24.5f, 2.5f, 0xC020A0FFu), zbMultiply},
      {V(22.5f, 42.5f, 0x8020A0FFu), V(24.5f, 2.5f, 0xC020A0FFu), V(24.5f, 42.5f, 0x0020A0FFu), zbAlpha},
  };
  // Every case twice: in the renderer's bands, then in bands of five rows, so that columns are cut at
  // the bands' edges too.
  const size_t caseCount = std::size(cases);
  for (size_t run = 0; run < 2 * caseCount; ++run) {
    const TCase& c = cases[run % caseCount];
    R->BandRows = run < caseCount ? 32 : 5;
    L->Clear();
    L->AddQuad(nullptr, zbNone, 0, 0, 64, 48, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu);
    Frame();
    const auto before = Pixels();
    L->AddTriangle(nullptr, c.Blend, c.A, c.B, c.C);
    Frame();
    const auto after = Pixels();
    const TZDVertex* a = &c.A;
    const TZDVertex* b = &c.B;
    const TZDVertex* d = &c.C;
    Int64 ax = snap(a->X), ay = snap(a->Y), bx = snap(b->X), by = snap(b->Y), dx = snap(d->X),
          dy = snap(d->Y);
    Int64 area = orient(ax, ay, bx, by, dx, dy);
    if (area < 0) {
      std::swap(b, d);
      std::swap(bx, dx);
      std::swap(by, dy);
      area = -area;
    }
    const Single invA = 1.0f / Single(area);
    for (LongInt y = 0; y < 48; ++y) {
      for (LongInt x = 0; x < 64; ++x) {
        const Int64 px = x * 256 + 128, py = y * 256 + 128;
        const Int64 w0 = orient(bx, by, dx, dy, px, py), w1 = orient(dx, dy, ax, ay, px, py),
                    w2 = orient(ax, ay, bx, by, px, py);
        const bool inside = w0 + (topLeft(bx, by, dx, dy) ? 0 : -1) >= 0 &&
                            w1 + (topLeft(dx, dy, ax, ay) ? 0 : -1) >= 0 &&
                            w2 + (topLeft(ax, ay, bx, by) ? 0 : -1) >= 0;
        const size_t i = size_t(y * 64 + x);
        if (!inside) {
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
          continue;
        }
        const Single l0 = Single(w0) * invA, l1 = Single(w1) * invA, l2 = Single(w2) * invA;
        TZDColor color = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          const LongWord ca = (a->Color >> sh) & 0xFFu, cb = (b->Color >> sh) & 0xFFu,
                         cc = (d->Color >> sh) & 0xFFu;
          const Single mixed = l0 * Single(ca) + l1 * Single(cb) + l2 * Single(cc);
          const LongWord channel =
              ca == cb && ca == cc ? ca : LongWord(std::clamp(std::nearbyint(mixed), 0.0f, 255.0f));
          color |= channel << sh;
        }
        ASSERT_EQ(after[i], ZDSoftBlend(before[i], color, c.Blend))
            << std::hex << c.A.Color << " blend " << int(c.Blend) << std::dec << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(SoftRendererTest, WaveformColumnsCoverEachPixelOnce) {
  // Side-by-side trapezoids under a pixel wide, each split into two shaded triangles as a waveform's
  // mesh is, drawn additively at +1 per coverage: every pixel of the shape reads 1 (none is skipped or
  // drawn twice where columns, their diagonals or the bands meet), and nothing outside it is touched.
  R->Resize(64, 48);
  R->BandRows = 7;
  const TZDColor a = 0xFF010101u, b = 0xFE010101u;  // shaded in alpha only; each adds 1
  auto top = [](Single x) { return 20 - 14 * std::abs(std::sin(x * 0.37f)); };
  auto bottom = [](Single x) { return 26 + 19 * std::abs(std::cos(x * 0.23f)); };
  std::vector<Single> xs;
  for (Single x = 3.2f; x < 60; x += 0.63f) xs.push_back(x);
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const Single x0 = xs[i], x1 = xs[i + 1];
    L->AddTriangle(nullptr, zbAdditive, V(x0, top(x0), a), V(x1, top(x1), b), V(x0, bottom(x0), b));
    L->AddTriangle(nullptr, zbAdditive, V(x1, top(x1), b), V(x1, bottom(x1), a), V(x0, bottom(x0), b));
  }
  Frame();
  int covered = 0;
  for (LongInt y = 0; y < 48; ++y) {
    for (LongInt x = 0; x < 64; ++x) {
      const TZDColor p = R->PixelAt(x, y);
      ASSERT_TRUE(p == kBlack || p == 0xFF010101u) << std::hex << p << std::dec << " at " << x << "," << y;
      covered += p != kBlack;
    }
  }
  // Every column whose centre lies between the first and last x has its middle rows covered.
  for (LongInt x = 4; x < 59; ++x) ASSERT_EQ(R->PixelAt(x, 23), 0xFF010101u) << x;
  EXPECT_GT(covered, 55 * 12);
}

TEST_F(SoftRendererTest, AListDrawsThePixelsOfItsShapesDrawnOneByOne) {
  // Waveform columns about a pixel wide (each half split into two shaded triangles as the mesh splits
  // it) in runs longer than one item of the list holds, their blend changing every few columns, with a
  // rectangle and a flat triangle drawn between them over the earlier columns and under the later ones:
  // the list drawn at once, in bands of any height, gives the frame of its shapes drawn one list each.
  R->Resize(96, 80);
  R->BandThreads = 1;
  struct TShape {
    bool Rect;
    TZDBlend Blend;
    TZDVertex A, B, C;
  };
  std::vector<TShape> shapes;
  auto tri = [&](TZDBlend blend, TZDVertex a, TZDVertex b, TZDVertex c) {
    shapes.push_back({false, blend, a, b, c});
  };
  const Single mid = 41.3f;
  auto height = [](int i) { return 6.0f + 30.0f * std::fabs(std::sin(Single(i) * 0.29f)); };
  for (int i = 0; i < 72; ++i) {
    const Single x0 = 4.1f + Single(i) * 0.93f, x1 = x0 + 0.93f, h0 = height(i), h1 = height(i + 1);
    const TZDBlend blend = (i / 5) % 2 ? zbAdditive : zbAlpha;
    const TZDColor f0 = 0x30104080u + LongWord(i % 7) * 0x01000302u, f1 = 0x38204070u;
    const TZDColor s0 = 0xD040C0F0u - LongWord(i % 5) * 0x02010001u, s1 = 0xC860B0E0u;
    tri(blend, V(x0, mid - h0, f0), V(x1, mid - h1, f1), V(x0, mid, s0));
    tri(blend, V(x1, mid - h1, f1), V(x1, mid, s1), V(x0, mid, s0));
    tri(blend, V(x0, mid, s0), V(x1, mid, s1), V(x0, mid + h0 * 0.8f, f0));
    tri(blend, V(x1, mid, s1), V(x1, mid + h1 * 0.8f, f1), V(x0, mid + h0 * 0.8f, f0));
    if (i == 30)
      shapes.push_back({true, zbAlpha, V(10.5f, 30.2f, 0x90FF8040u), V(50.5f, 30.2f, 0), V(0, 60.7f, 0)});
    if (i == 50)
      tri(zbAlpha, V(40, 12.5f, 0xA0FFFFFFu), V(70.2f, 50, 0xA0FFFFFFu), V(45.5f, 70, 0xA0FFFFFFu));
  }
  auto add = [&](const TShape& s) {
    if (s.Rect)
      L->AddQuad(nullptr, s.Blend, s.A.X, s.A.Y, s.B.X, s.C.Y, 0, 0, 0, 0, s.A.Color, s.A.Color, s.A.Color,
                 s.A.Color);
    else
      L->AddTriangle(nullptr, s.Blend, s.A, s.B, s.C);
  };
  const TZDColor clear = 0xFF302418u;
  R->BandRows = R->Height;
  R->BeginFrame(clear);
  for (const TShape& s : shapes) {
    L->Clear();
    add(s);
    R->DrawList(L.get());
  }
  R->EndFrame();
  const std::vector<TZDColor> oneByOne = Pixels();
  ASSERT_GT(CountNot(clear), 2000);
  L->Clear();
  for (const TShape& s : shapes) add(s);
  for (const LongInt rows : {80, 32, 7, 1}) {
    R->BandRows = rows;
    Frame(clear);
    ASSERT_EQ(Pixels(), oneByOne) << rows << " rows per band";
  }
}

TEST_F(SoftRendererTest, TallShapesAreBlendedOnceAcrossTheWholeFrame) {
  // A frame tall enough to be drawn in several bands of rows: shapes reaching across band borders
  // must blend each covered pixel exactly once, leave no row out and touch nothing outside.
  R->Resize(40, 300);
  const TZDColor c = 0x80FF8040u;
  const TZDColor once = ZDSoftBlend(kBlack, c, zbAlpha);
  // A quad as two triangles in an order the rectangle path does not take, and a rectangle.
  L->AddTriangle(nullptr, zbAlpha, V(2, 5, c), V(18, 5, c), V(18, 290, c));
  L->AddTriangle(nullptr, zbAlpha, V(2, 5, c), V(18, 290, c), V(2, 290, c));
  L->AddQuad(nullptr, zbAlpha, 22, 60.5f, 38, 200.5f, 0, 0, 0, 0, c, c, c, c);
  Frame();
  for (LongInt y = 0; y < 300; ++y)
    for (LongInt x = 0; x < 40; ++x) {
      const bool inQuad = x >= 2 && x < 18 && y >= 5 && y < 290;
      const bool inRect = x >= 22 && x < 38 && y >= 60 && y < 200;  // centres on the top edge are in
      ASSERT_EQ(R->PixelAt(x, y), inQuad || inRect ? once : kBlack) << x << "," << y;
    }
}

TEST_F(SoftRendererTest, GradientRectanglesBlendEachPixelWithItsInterpolatedColour) {
  // Vertical and horizontal gradients (one colour per row or per column, blended as runs) over a
  // varied background, wider than a block of 256 columns: each pixel is the single-pixel blend of
  // the colour interpolated at its centre and rounded once.
  R->Resize(300, 40);
  const TZDColor a = 0xC0FF2010u, b = 0x2010E0F0u;
  auto lerp = [](TZDColor from, TZDColor to, Single t) {
    TZDColor c = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const Single f = Single((from >> sh) & 0xFFu), g = Single((to >> sh) & 0xFFu);
      c |= LongWord(std::clamp(ZDRound(f + (g - f) * t), 0, 255)) << sh;
    }
    return c;
  };
  for (const bool vertical : {true, false}) {
    for (const TZDBlend blend : {zbAlpha, zbAdditive}) {
      L->Clear();
      L->AddQuad(nullptr, zbNone, 0, 0, 300, 40, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu,
                 0xFF808080u);
      Frame();
      const auto before = Pixels();
      const Single x0 = 3.3f, y0 = 2.6f, x1 = 296.2f, y1 = 37.4f;
      if (vertical)
        L->AddQuad(nullptr, blend, x0, y0, x1, y1, 0, 0, 0, 0, a, a, b, b);
      else
        L->AddQuad(nullptr, blend, x0, y0, x1, y1, 0, 0, 0, 0, a, b, a, b);
      Frame();
      const auto after = Pixels();
      for (LongInt y = 0; y < 40; ++y) {
        for (LongInt x = 0; x < 300; ++x) {
          const size_t i = size_t(y * 300 + x);
          const bool inside = Single(x) + 0.5f >= x0 && Single(x) + 0.5f < x1 && Single(y) + 0.5f >= y0 &&
                              Single(y) + 0.5f < y1;
          if (!inside) {
            ASSERT_EQ(after[i], before[i]) << x << "," << y;
            continue;
          }
          const TZDColor c = vertical
                                 ? lerp(a, b, ((Single(y) + 0.5f) - y0) / (y1 - y0))
                                 : lerp(a, b, std::clamp(((Single(x) + 0.5f) - x0) / (x1 - x0), 0.0f, 1.0f));
          ASSERT_EQ(after[i], ZDSoftBlend(before[i], c, blend))
              << (vertical ? "vertical " : "horizontal ") << int(blend) << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(SoftRendererTest, FourCornerGradientsBlendEachPixelWithItsBilinearColour) {
  // Four corner colours: each pixel blends the colour interpolated down the left and right edges at
  // its row and then across at its column, rounded once; odd widths, opaque and clear corners, and a
  // rectangle reaching past the frame.
  R->Resize(61, 40);
  struct TCase {
    Single X0, Y0, X1, Y1;
    TZDColor C0, C1, C2, C3;
    TZDBlend Blend;
  };
  const TCase cases[] = {
      {3.3f, 2.6f, 58.2f, 37.4f, 0xC0FF2010u, 0x2010E0F0u, 0xFF000000u, 0x00FFFFFFu, zbAlpha},
      {-9.5f, -3, 70, 44.5f, 0xFFF0E0D0u, 0x80102030u, 0x40FF00FFu, 0xFF00FF00u, zbAlpha},
      {10, 5, 37, 30, 0x10FFFFFFu, 0xE0203040u, 0x00000000u, 0xFF808080u, zbAdditive},
  };
  auto ch = [](TZDColor c, int k) { return Single((c >> (k * 8)) & 0xFFu); };
  for (const TCase& c : cases) {
    L->Clear();
    L->AddQuad(nullptr, zbNone, 0, 0, 61, 40, 0, 0, 0, 0, 0xFF000000u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFF808080u);
    Frame();
    const auto before = Pixels();
    L->AddQuad(nullptr, c.Blend, c.X0, c.Y0, c.X1, c.Y1, 0, 0, 0, 0, c.C0, c.C1, c.C2, c.C3);
    Frame();
    const auto after = Pixels();
    for (LongInt y = 0; y < 40; ++y) {
      for (LongInt x = 0; x < 61; ++x) {
        const size_t i = size_t(y * 61 + x);
        const bool inside = Single(x) + 0.5f >= c.X0 && Single(x) + 0.5f < c.X1 && Single(y) + 0.5f >= c.Y0 &&
                            Single(y) + 0.5f < c.Y1;
        if (!inside) {
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
          continue;
        }
        const Single fy = ((Single(y) + 0.5f) - c.Y0) / (c.Y1 - c.Y0);
        const Single t = std::clamp(((Single(x) + 0.5f) - c.X0) / (c.X1 - c.X0), 0.0f, 1.0f);
        TZDColor want = 0;
        for (int k = 0; k < 4; ++k) {
          const Single left = ch(c.C0, k) + (ch(c.C2, k) - ch(c.C0, k)) * fy;
          const Single right = ch(c.C1, k) + (ch(c.C3, k) - ch(c.C1, k)) * fy;
          want |= LongWord(std::clamp(ZDRound(left + (right - left) * t), 0, 255)) << (k * 8);
        }
        ASSERT_EQ(after[i], ZDSoftBlend(before[i], want, c.Blend)) << c.X0 << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(SoftRendererTest, AFanOfThinTrianglesCoversItsDiscOnce) {
  // 96 slivers around a centre off the pixel grid, across a band border: additive +1 per coverage,
  // so a pixel drawn twice reads 2 and one left out reads 0.
  R->Resize(48, 200);
  const TZDColor one = 0xFF010101u;
  const Single cx = 20.3f, cy = 127.7f, radius = 18;
  constexpr int kSlices = 96;
  for (int i = 0; i < kSlices; ++i) {
    const Single a0 = Single(i) * 6.2831853f / kSlices, a1 = Single(i + 1) * 6.2831853f / kSlices;
    L->AddTriangle(nullptr, zbAdditive, V(cx, cy, one),
                   V(cx + radius * std::cos(a0), cy + radius * std::sin(a0), one),
                   V(cx + radius * std::cos(a1), cy + radius * std::sin(a1), one));
  }
  Frame();
  for (LongInt y = 0; y < 200; ++y)
    for (LongInt x = 0; x < 48; ++x) {
      const Single dx = Single(x) + 0.5f - cx, dy = Single(y) + 0.5f - cy;
      const Single d = std::sqrt(dx * dx + dy * dy);
      const LongWord count = R->PixelAt(x, y) & 0xFF;
      if (d < radius - 0.5f)
        ASSERT_EQ(count, 1u) << x << "," << y;
      else if (d > radius + 0.5f)
        ASSERT_EQ(count, 0u) << x << "," << y;
      else
        ASSERT_LE(count, 1u) << x << "," << y;
    }
}

TEST_F(SoftRendererTest, ALargeListDrawsTheSamePixelsWithTheHelperThread) {
  // Enough shapes of every path (flat and gradient rectangles, triangles, textured quads) over a frame
  // of several bands for the helper to take every other band; the pixels must equal one thread's.
  ASSERT_NE(TPM(), nullptr);
  R->Resize(160, 600);
  TOwned<TZDTexture> tex(R->CreateTexture(8, 8));
  std::vector<TZDColor> texels(64);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x30FFFFFFu + LongWord(i) * 0x02000301u;
  tex->Upload(texels.data(), 32);
  LongWord seed = 99;
  auto next = [&seed](LongWord range) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % range; };
  for (int i = 0; i < 400; ++i) {
    const Single x = Single(next(150)), y = Single(next(590)) + 0.25f, w = Single(4 + next(60)),
                 h = Single(4 + next(120));
    const TZDColor c = 0x40000000u + (next(0xBF) << 24) + next(0xFFFFFF);
    switch (i % 4) {
      case 0:
        L->AddQuad(nullptr, zbAlpha, x, y, x + w, y + h, 0, 0, 0, 0, c, c, c, c);
        break;
      case 1:
        L->AddQuad(nullptr, zbAdditive, x, y, x + w, y + h, 0, 0, 0, 0, c, c, c ^ 0x00FF00FFu,
                   c ^ 0x00FF00FFu);
        break;
      case 2:
        L->AddTriangle(nullptr, zbAlpha, V(x, y, c), V(x + w, y + h * 0.3f, c), V(x + w * 0.2f, y + h, c));
        break;
      default:
        L->AddQuad(tex.get(), zbAlpha, x, y, x + 8, y + 8, 0, 0, 1, 1, c, c, c, c);
        break;
    }
  }
  R->ParallelDraw = false;
  Frame(0xFF102030u);
  const std::vector<TZDColor> alone = Pixels();
  EXPECT_FALSE(R->HasHelper());
  R->ParallelDraw = true;
  for (int frame = 0; frame < 3; ++frame) {
    Frame(0xFF102030u);
    ASSERT_TRUE(R->HasHelper());
    ASSERT_EQ(Pixels(), alone) << "frame " << frame;
  }
}

TEST_F(SoftRendererTest, AListSortedBySeveralThreadsIsReadShapeByShapeAsOneThreadReadsIt) {
  // Threads sort runs of a large list each, so a run must start where a shape starts when the list is
  // read from each batch's first vertex: six vertices in a rectangle's pattern are one rectangle, drawn
  // from four of its corners (the fourth vertex's colour, here unlike the second's, is not used). A
  // run starting at a rectangle's second half would draw both halves as triangles. The rectangles
  // overlap in translucent and additive blends, so a shape drawn out of order shows too.
  ASSERT_NE(TPM(), nullptr);
  R->Resize(160, 120);
  LongWord seed = 7;
  auto next = [&seed](LongWord range) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % range; };
  auto addRect = [&](TZDBlend blend) {
    const Single x0 = Single(next(140)) + 0.5f, y0 = Single(next(100)) + 0.25f;
    const Single x1 = x0 + Single(4 + next(30)), y1 = y0 + Single(4 + next(30));
    const TZDColor c = 0x50000000u + (next(0x9F) << 24) + next(0xFFFFFF);
    L->AddTriangle(nullptr, blend, V(x0, y0, c), V(x1, y0, c ^ 0x00FF0000u), V(x0, y1, c));
    L->AddTriangle(nullptr, blend, V(x1, y0, c ^ 0x0000FF00u), V(x1, y1, c ^ 0x000000FFu), V(x0, y1, c));
  };
  auto addTriangle = [&](TZDBlend blend) {
    const Single x = Single(next(150)), y = Single(next(110));
    const TZDColor c = 0x60000000u + next(0xFFFFFF);
    L->AddTriangle(nullptr, blend, V(x, y, c), V(x + 9.5f, y + 2.25f, c),
                   V(x + 3.75f, y + 8.5f, c ^ 0xFF00u));
  };
  struct TCase {
    const char* Name;
    int Rects;
    // Shapes between blend changes (each change starts a batch); 0: one batch.
    int BatchShapes;
  };
  const TCase cases[] = {{"a lone triangle, then rectangles", 300, 0},
                         {"a lone triangle, then one more rectangle", 301, 0},
                         {"a lone triangle, then two more rectangles", 302, 0},
                         {"small batches of rectangles and triangles", 320, 3},
                         {"batches of one shape", 330, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    L->Clear();
    addTriangle(zbAlpha);
    for (int i = 0; i < c.Rects; ++i) {
      const TZDBlend blend = c.BatchShapes > 0 && (i / c.BatchShapes) % 2 ? zbAdditive : zbAlpha;
      if (c.BatchShapes > 0 && i % 5 == 4)
        addTriangle(blend);
      else
        addRect(blend);
    }
    R->ParallelDraw = false;
    R->BandRows = 32;
    Frame(0xFF102030u);
    const std::vector<TZDColor> alone = Pixels();
    R->ParallelDraw = true;
    for (const LongInt threads : {2, 3, 4})
      for (const LongInt rows : {32, 7}) {
        R->BandThreads = threads;
        R->BandRows = rows;
        Frame(0xFF102030u);
        ASSERT_EQ(Pixels(), alone) << threads << " threads, bands of " << rows << " rows";
      }
  }
}

TEST_F(SoftRendererTest, ADeckSceneDrawsTheSamePixelsWithAnyBandsAndThreads) {
  // A deck-like frame: gradient panels, text, and a waveform of thin additive triangles (1.28 px bars,
  // off the pixel grid, crossing band borders). Drawn in one band by one thread, then split into bands
  // of several heights drawn by one to four threads: every band clips each shape to its rows, so the
  // frames must be byte for byte the same.
  ASSERT_NE(TPM(), nullptr);
  R->Resize(640, 360);
  TOwned<TZDFontCache> cache = NewOwned<TZDFontCache>();
  cache->Atlas->Bind(R.get());
  TZDFont* font = cache->Get(u"x", 13, {});
  TOwned<TZDCanvas> canvas = NewOwned<TZDCanvas>();
  canvas->Begin(L.get(), cache->Atlas, R.get(), ZDRect(0, 0, 640, 360));
  canvas->FillRectVGradient(ZDRect(0, 0, 640, 360), 0xE0202838u,
                            0xB0080A10u);  // no opaque layer hides a fault
  for (int lane = 0; lane < 3; ++lane) {
    const Single top = 20.4f + Single(lane) * 105.0f, mid = top + 45.0f;
    canvas->FillRectGradient(ZDRect(10, top, 630, top + 90), 0xC0304050u, 0x80506070u, 0xC0304050u,
                             0x80506070u);
    for (int i = 0; i < 480; ++i) {
      const Single x = 12.3f + Single(i) * 1.28f, h = 4.0f + 40.0f * std::fabs(std::sin(Single(i) * 0.05f));
      const TZDColor edge = 0x6020A0F0u, centre = 0xA040C0FFu;
      L->AddTriangle(nullptr, zbAdditive, V(x, mid - h, edge), V(x + 1.28f, mid - h, edge),
                     V(x, mid, centre));
      L->AddTriangle(nullptr, zbAdditive, V(x + 1.28f, mid - h, edge), V(x + 1.28f, mid + h, edge),
                     V(x, mid, centre));
    }
    canvas->DrawText(font, u"Deck " + UnicodeString(1, char16_t(u'1' + lane)) + u"  128.00 BPM  -03:21.7",
                     20.5f, top + 2.6f, 0xFFE0E0E0u);
  }
  for (int row = 0; row < 12; ++row)
    canvas->DrawText(font, u"Song title " + UnicodeString(1, char16_t(u'A' + row)), 460.0f,
                     30.0f * Single(row) + 5.3f, row % 2 ? 0xFFFFFFFFu : 0xC0FFD080u);
  canvas->FillRoundRect(ZDRect(300.5f, 40.2f, 330.5f, 330.7f), 6.0f, 0x90FF8040u);

  R->BandThreads = 1;
  R->BandRows = R->Height;
  Frame();
  const std::vector<TZDColor> whole = Pixels();
  ASSERT_GT(CountNot(whole[0]), 100000);
  struct TCase {
    LongInt Threads, Rows;
  };
  for (const TCase& c : {TCase{1, 32}, TCase{4, 32}, TCase{4, 1}, TCase{3, 7}, TCase{2, 45}}) {
    R->BandThreads = c.Threads;
    R->BandRows = c.Rows;
    for (int frame = 0; frame < 2; ++frame) {
      Frame();
      ASSERT_EQ(Pixels(), whole) << c.Threads << " threads, " << c.Rows << " rows, frame " << frame;
    }
    EXPECT_GE(R->HelperCount(), c.Threads - 1);
  }
  cache->Atlas->Bind(nullptr);
}

TEST_F(SoftRendererTest, APartialFrameDrawsItsRectangleAsAWholeFrameAndKeepsEveryOtherPixel) {
  // Two scenes of gradients, a stretched picture and 600 thin additive triangles crossing each other
  // (enough for the helper threads). Scene b drawn as a partial frame over scene a must give b's
  // pixels in the rectangle's whole pixels and a's everywhere else, in one band or many, alone or
  // with helpers; before a whole frame, or after a resize, the partial frame is drawn whole.
  ASSERT_NE(TPM(), nullptr);
  R->Resize(200, 120);
  TOwned<TZDTexture> tex(R->CreateTexture(3, 2));
  const TZDColor texels[] = {0xFF102030u, 0x80FF0000u, 0xFF00FF00u, 0x400000FFu, 0xFFFFFFFFu, 0xC0808080u};
  tex->Upload(texels, 12);
  auto scene = [&](TZDDrawList* list, Single shift, TZDColor tint) {
    list->Clear();
    list->AddQuad(nullptr, zbNone, 0, 0, 200, 120, 0, 0, 0, 0, 0xFF000000u, tint, 0xFF00FFFFu, 0xFF203040u);
    list->AddQuad(tex.get(), zbAlpha, 10.3f + shift, 7.6f, 150.2f, 101.1f + shift, 0, 0, 1, 1, tint, tint,
                  tint, tint);
    for (int i = 0; i < 300; ++i) {
      const Single x = 2.2f + Single(i) * 0.65f + shift, y = 60 + 50 * std::sin(Single(i) * 0.07f + shift);
      list->AddTriangle(nullptr, zbAdditive, V(x, 3, 0x40208040u), V(x + 1.3f, 3, 0x40208040u),
                        V(x, y, tint));
      list->AddTriangle(nullptr, zbAdditive, V(x + 1.3f, 117, 0x30402010u), V(x, 117, 0x30402010u),
                        V(x + 0.7f, y, tint));
    }
  };
  TOwned<TZDDrawList> b = NewOwned<TZDDrawList>();
  scene(L.get(), 0, 0xFFFF8000u);
  scene(b.get(), 17.5f, 0x9060C0FFu);
  R->BeginFrame(kBlack);
  R->DrawList(b.get());
  R->EndFrame();
  const std::vector<TZDColor> wholeB = Pixels();
  Frame();
  const std::vector<TZDColor> wholeA = Pixels();
  ASSERT_TRUE(R->CanDrawPartialFrames());
  struct TCase {
    TZDRect Rect;
    LongInt X0, Y0, X1, Y1;  // the whole pixels it touches
    LongInt Threads, Rows;
  };
  const TCase cases[] = {
      {ZDRect(20, 10, 90, 70), 20, 10, 90, 70, 1, 120},
      {ZDRect(33.4f, 5.5f, 120.2f, 99.9f), 33, 5, 121, 100, 4, 7},  // fractional: grown to whole pixels
      {ZDRect(-30, -4, 250, 31), 0, 0, 200, 31, 3, 32},             // past the frame: kept inside it
      {ZDRect(150, 100, 150, 100), 150, 100, 150, 100, 2, 16},      // empty: nothing changes
  };
  for (const TCase& c : cases) {
    R->BandThreads = c.Threads;
    R->BandRows = c.Rows;
    Frame();
    R->BeginPartialFrame(kBlack, c.Rect);
    R->DrawList(b.get());
    R->EndFrame();
    const std::vector<TZDColor> got = Pixels();
    for (LongInt y = 0; y < 120; ++y)
      for (LongInt x = 0; x < 200; ++x) {
        const bool in = x >= c.X0 && x < c.X1 && y >= c.Y0 && y < c.Y1;
        const size_t i = size_t(y * 200 + x);
        ASSERT_EQ(got[i], in ? wholeB[i] : wholeA[i])
            << c.Threads << " threads, " << c.Rows << " rows, pixel " << x << "," << y;
      }
  }
  R->Resize(201, 120);
  EXPECT_FALSE(R->CanDrawPartialFrames());
  R->Resize(200, 120);
  R->BeginPartialFrame(kBlack, ZDRect(0, 0, 10, 10));
  R->DrawList(b.get());
  R->EndFrame();
  EXPECT_EQ(Pixels(), wholeB);
  EXPECT_TRUE(R->CanDrawPartialFrames());
}

TEST_F(SoftRendererTest, FrameProtocolAndSize) {
  EXPECT_EQ(R->GetProviderName(), u"Software");
  EXPECT_EQ(R->StrideBytes(), 64);
  L->AddQuad(nullptr, zbNone, 0, 0, 4, 4, 0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  R->BeginFrame(kBlack);
  R->EndFrame();
  R->DrawList(L.get());  // outside a frame: nothing
  EXPECT_EQ(R->PixelAt(0, 0), kBlack);
  R->Resize(0, -5);
  EXPECT_EQ(R->GetWidth(), 1);
  EXPECT_EQ(R->GetHeight(), 1);
  EXPECT_TRUE(R->IsReady());
}

TEST_F(SoftRendererTest, NonFiniteAndHugeCoordinatesAreSafe) {
  const Single inf = std::numeric_limits<float>::infinity();
  const Single nan = std::numeric_limits<float>::quiet_NaN();
  const TZDColor w = 0xFFFFFFFFu;
  L->AddTriangle(nullptr, zbAlpha, V(nan, 0, w), V(5, 0, w), V(0, 5, w));
  L->AddTriangle(nullptr, zbAlpha, V(0, 0, w), V(inf, 0, w), V(0, 5, w));
  L->AddQuad(nullptr, zbAlpha, 0, 0, nan, 5, 0, 0, 0, 0, w, w, w, w);
  Frame();
  EXPECT_EQ(CountNot(kBlack), 0);
  // Far-away vertices are held to the limit and the visible part still draws.
  L->Clear();
  L->AddTriangle(nullptr, zbAlpha, V(-1e30f, -1e30f, w), V(1e30f, -1e30f, w), V(0, 1e30f, w));
  L->AddQuad(nullptr, zbAlpha, -1e30f, -1e30f, 1e30f, 1e30f, 0, 0, 0, 0, w, w, w, w);
  Frame();
  EXPECT_EQ(R->PixelAt(8, 8), w);
}

}  // namespace
}  // namespace zp
