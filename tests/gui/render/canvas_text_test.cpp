#include <gtest/gtest.h>

#include <algorithm>

#include "gui/render/canvas.h"
#include "support/gui_surface.h"

namespace zp {
namespace {

constexpr TZDColor kWhite = 0xFFFFFFFFu;

// A font with round logical metrics: ascent 12, descent 3, line height 16; letters advance 10 and
// are 8 wide, 12 high, one unit right of the pen; a space advances 5; "…" advances 6.
class TTestFont : public TZDFont {
  ZP_CLASS(TTestFont, TZDFont)
 public:
  bool RasterizeGlyph(WideChar ch, TZDGlyphBitmap& bmp) override {
    const LongInt k = ZDRound(Scale);
    bmp.Left = k;
    bmp.Top = 12 * k;
    if (ch == u' ') {
      bmp.Advance = Single(5 * k);
      return true;
    }
    bmp.Advance = Single((ch == 0x2026 ? 6 : 10) * k);
    bmp.Width = (ch == 0x2026 ? 5 : 8) * k;
    bmp.Height = 12 * k;
    bmp.Pixels.assign(size_t(bmp.Width * bmp.Height), 255);
    return true;
  }
  void LoadMetrics() override {
    Ascent = 12 * Scale;
    Descent = 3 * Scale;
    LineHeight = 16 * Scale;
  }
};

struct CanvasTextTest : ::testing::Test {
  TOwned<TZDRendererSoft> R = NewOwned<TZDRendererSoft>(400, 400);
  TOwned<TZDFontCache> Cache = NewOwned<TZDFontCache>();
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();
  TOwned<TZDCanvas> C = NewOwned<TZDCanvas>();
  TOwned<TTestFont> F;

  void Start(Single scale) {
    Cache->SetPixelScale(scale);
    Cache->Atlas->Bind(R.get());
    F = NewOwned<TTestFont>();
    F->Setup(Cache.get(), u"Test", 12, {});
    L->Scale = scale;
    C->Begin(L.get(), Cache->Atlas, R.get(), ZDRect(0, 0, 400 / scale, 400 / scale));
    R->StatsBegin();
  }
  void SetUp() override { Start(1.0f); }
  void TearDown() override { Cache->Atlas->Bind(nullptr); }
  const TZDVertex& Vx(LongInt i) { return L->Vertices[size_t(i)]; }
  Single MinY(LongInt first, LongInt n) {
    Single y = 1e9f;
    for (LongInt i = first; i < first + n; ++i) y = std::min(y, Vx(i).Y);
    return y;
  }
  using Lines = std::vector<UnicodeString>;
};

TEST_F(CanvasTextTest, LineSnapsItsBaselineToDevicePixels) {
  Start(2.0f);
  C->DrawText(F.get(), u"A", 0.3f, 10.3f, kWhite);
  ASSERT_EQ(L->VertexCount, 6);
  // Baseline round((10.3 + 12) × 2) / 2 = 22.5; the glyph's top is 12 above it, x snaps to 0.5.
  EXPECT_FLOAT_EQ(Vx(0).Y, 10.5f * 2);
  EXPECT_FLOAT_EQ(Vx(0).X, (0.5f + 1) * 2);
  EXPECT_FLOAT_EQ(Vx(4).Y, 22.5f * 2);

  L->Clear();
  C->DrawText(F.get(), u"A", 0, 10, 0x00FFFFFFu);  // transparent
  C->DrawText(nullptr, u"A", 0, 10, kWhite);
  C->DrawText(F.get(), u"", 0, 10, kWhite);
  EXPECT_EQ(L->VertexCount, 0);
}

TEST_F(CanvasTextTest, GlyphsAreClippedCulledAndStoppedAtTheClip) {
  C->PushClip(ZDRect(5, 0, 25, 100));
  C->DrawText(F.get(), u"ABCD", 0, 0, kWhite);
  // A (1..9) is cut at 5 with its texture coordinates moved, B (11..19) and C (21..29) drawn, D stops.
  ASSERT_EQ(L->VertexCount, 18);
  EXPECT_EQ(Vx(0).X, 5.0f);
  const TZDAtlasRect a = F->GetCodepointGlyph(u'A')->AtlasRect;
  EXPECT_FLOAT_EQ(Vx(0).U, Cache->Atlas->U(Single(a.X) + 4));
  EXPECT_EQ(Vx(12).X, 21.0f);
  EXPECT_EQ(Vx(13).X, 25.0f);

  L->Clear();
  C->DrawText(F.get(), u"AB", 0, 101, kWhite);     // below the clip
  C->DrawText(F.get(), u"AB", 0, -15.5f, kWhite);  // descent ends above it
  C->DrawText(F.get(), u"AB", 26, 0, kWhite);      // right of it
  EXPECT_EQ(L->VertexCount, 0);
}

TEST_F(CanvasTextTest, WrapTextTable) {
  const UnicodeString emoji = u"\U0001F600";
  struct Case {
    UnicodeString Text;
    Single Max;
    Lines Expected;
  } cases[] = {
      {u"ab  cd", -1, {u"ab cd"}},
      {u"ab\r\ncd", -1, {u"ab", u"cd"}},
      {u"ab\r\rcd", -1, {u"ab", u"", u"cd"}},
      {u"ab\n\ncd", -1, {u"ab", u"", u"cd"}},
      {u"ab\n", -1, {u"ab"}},
      {u"", -1, {u""}},
      {u"   ab ", -1, {u"ab"}},
      {u"ab cd ef", 45, {u"ab cd", u"ef"}},
      {u"abcdef gh", 35, {u"abc", u"def", u"gh"}},
      {u"abcd e", 35, {u"abc", u"d e"}},  // the next word joins the last piece
      {u"ab cd", 0, {u"a", u"b", u"c", u"d"}},
      {u"ab cd", -5, {u"ab cd"}},
      {u"a" + emoji + u"b", 10, {u"a", emoji, u"b"}},  // a pair is never split
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TZDCanvas::WrapText(F.get(), c.Text, c.Max), c.Expected)
        << "text of " << c.Text.size() << " units, limit " << c.Max;
  }
}

TEST_F(CanvasTextTest, FitEllipsisAndMeasure) {
  EXPECT_EQ(C->FitEllipsis(F.get(), u"abc", 30), u"abc");
  EXPECT_EQ(C->FitEllipsis(F.get(), u"abcd", 26), u"ab\u2026");
  EXPECT_EQ(C->FitEllipsis(F.get(), u"abcd", 5), u"\u2026");
  EXPECT_EQ(C->FitEllipsis(F.get(), u"a\U0001F600", 16), u"a\u2026");

  struct Case {
    UnicodeString Text;
    Single Max;
    TZDTextFlags Flags;
    Single W, H;
  } cases[] = {
      {u"&File", -1, {ztfHidePrefix}, 40, 16},
      {u"&File", -1, {ztfPrefix}, 40, 16},
      {u"&File", -1, {}, 50, 16},
      {u"ab cd", 0, {ztfWordWrap}, 45, 16},  // a zero limit does not wrap
      {u"ab cd", 30, {ztfWordWrap}, 20, 32},
      {u"ab cd", 30, {ztfSingleLine, ztfEllipsis}, 45, 16},
      {u"ab\ncde", 30, {}, 30, 32},
  };
  for (const Case& c : cases) {
    const TZDPoint p = C->MeasureText(F.get(), c.Text, c.Max, c.Flags);
    EXPECT_EQ(p.X, c.W) << int(c.Flags.Bits);
    EXPECT_EQ(p.Y, c.H) << int(c.Flags.Bits);
  }
  EXPECT_EQ(C->MeasureText(nullptr, u"ab", -1, {}).X, 0.0f);
}

TEST_F(CanvasTextTest, RectangleFormUnderlinesTheAccelerator) {
  const TZDRect r = ZDRect(10, 20, 110, 60);
  struct Case {
    UnicodeString Text;
    TZDTextFlags Flags;
    Single RectRight;
    LongInt Vertices;  // six per glyph, six for the underline
    Single UnderlineLeft;
  } cases[] = {
      {u"&File", {ztfPrefix}, 110, 30, 10},
      {u"&File", {ztfHidePrefix}, 110, 24, 0},
      {u"&File", {ztfPrefix, ztfHidePrefix}, 110, 30, 10},
      {u"F&ile", {ztfPrefix}, 110, 30, 20},
      {u"abc&d", {ztfPrefix, ztfEllipsis}, 45, 18, 0},  // "ab…": the accelerator was cut away
      {u"&abcd", {ztfPrefix, ztfEllipsis}, 45, 24, 10},
      {u"ab &cd", {ztfPrefix, ztfWordWrap}, 35, 30, 10},  // on the second line, first column
  };
  for (const Case& c : cases) {
    L->Clear();
    C->DrawText(F.get(), c.Text, ZDRect(r.Left, r.Top, c.RectRight, r.Bottom), kWhite, zhaLeft, zvaTop,
                c.Flags);
    ASSERT_EQ(L->VertexCount, c.Vertices) << int(c.Flags.Bits);
    if (c.UnderlineLeft > 0) {
      const TZDVertex& u = Vx(c.Vertices - 6);
      EXPECT_EQ(u.X, c.UnderlineLeft);
      EXPECT_EQ(Vx(c.Vertices - 5).X - u.X, 10.0f);  // one character wide
      // round(top + 12 + max(1, 3 × 0.35)); a line height of 16 gives a thickness of 1.
      const Single lineTop = c.Flags.Contains(ztfWordWrap) ? 36.0f : 20.0f;
      EXPECT_EQ(u.Y, lineTop + 13);
      EXPECT_EQ(Vx(c.Vertices - 2).Y - u.Y, 1.0f);
    }
  }
  EXPECT_EQ(C->ClipDepth(), 0);
}

TEST_F(CanvasTextTest, RectangleFormAlignsAndClipsTheBlock) {
  // Two lines (32 high) centred in a 20-high rectangle start 6 above it and are clipped to it.
  C->DrawText(F.get(), u"ab\ncd", ZDRect(0, 50, 100, 70), kWhite, zhaRight, zvaCenter, {});
  ASSERT_EQ(L->VertexCount, 24);
  EXPECT_EQ(Vx(0).Y, 50.0f);  // a: top 44 clipped to 50
  EXPECT_EQ(Vx(0).X, 100 - 20 + 1.0f);
  EXPECT_EQ(Vx(14).Y, 70.0f);  // c: bottom 72 clipped to 70
  L->Clear();
  C->DrawText(F.get(), u"ab\ncd", ZDRect(0, 50, 100, 70), kWhite, zhaCenter, zvaCenter, {ztfNoClip});
  EXPECT_EQ(Vx(0).Y, 44.0f);
  EXPECT_EQ(Vx(0).X, 40 + 1.0f);
  EXPECT_EQ(Vx(14).Y, 72.0f);
}

TEST_F(CanvasTextTest, RotatedLinesRunInBothDirections) {
  for (bool clockwise : {true, false}) {
    L->Clear();
    C->DrawTextRotated(F.get(), u"AB", 100, 100, kWhite, clockwise);
    ASSERT_EQ(L->VertexCount, 12);
    const Single a = MinY(0, 6), b = MinY(6, 6);
    if (clockwise) {
      EXPECT_EQ(a, 101.0f);  // pen at 100 plus the glyph's left bearing
      EXPECT_LT(a, b);
    } else {
      EXPECT_GT(a, b);
      EXPECT_EQ(b, 100 + 20 - 10 - 1 - 8.0f);  // pen up from the line's end
    }
  }
}

TEST(CanvasTextPixels, BuiltinGlyphLandsOnThePixelGrid) {
  TGuiTestSurface s(40, 20);
  TZDFont* font = s.Fonts->Get(u"", 8, {});
  s.Render([&](TZDCanvas& c) { c.DrawText(font, UnicodeString(1, WideChar(219)), 2.4f, 2.4f, kWhite); });
  // The full block covers exactly its 8×8 cell from (2, 2).
  EXPECT_EQ(s.PixelAt(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(s.PixelAt(9, 8), 0xFFFFFFFFu);
  EXPECT_EQ(s.PixelAt(1, 3), 0xFF000000u);
  EXPECT_EQ(s.PixelAt(10, 3), 0xFF000000u);
  EXPECT_EQ(s.CountPixels(0xFFFFFFFFu), 64);
}

}  // namespace
}  // namespace zp
