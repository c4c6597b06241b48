#include "gui/controls/paint_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>

#include "support/gui_test_surface.h"

namespace zp {
namespace {

TEST(PaintRoutines, HueColor) {
  EXPECT_EQ(ZDHueColor(0, 1), 0xFFFF4040u);
  EXPECT_EQ(ZDHueColor(-0.25f, 1), ZDHueColor(0.75f, 1));
  EXPECT_EQ(ZDHueColor(1.0f / 3, 1), 0xFF40FF40u);
  EXPECT_EQ(ZDHueColor(2.5f, 2), ZDHueColor(0.5f, 1));  // alpha held to 1, hue wrapped
  EXPECT_EQ(ZDHueColor(0.5f, -1), 0x0040FFFFu);
  EXPECT_EQ(ZDHueColor(1.0f / 12, 0.5f), 0x80FFA040u);  // half-way into the first sector, alpha 127.5 to even
}

// Decimal commas and thousands dots in the program's locale change nothing.
struct TGermanPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(PaintRoutines, FormatFloat) {
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new TGermanPunct));
  struct TCase {
    Double Value;
    LongInt Decimals;
    const char16_t* Text;
  } cases[] = {
      {1234.5, 1, u"1234.5"},
      {0.5, 2, u"0.50"},
      {-3, 0, u"-3"},
      {2.5, 0, u"3"},
      {0.125, 2, u"0.13"},
      {-0.125, 2, u"-0.13"},
      {-0.001, 2, u"0.00"},
      {99.995, 2, u"100.00"},
      {123456789012345678.0, 1, u"123456789012346000.0"},
      {0, 3, u"0.000"},
      {1e6, 0, u"1000000"},
      {0.1, 20, u"0.100000000000000000"} /* at most 18 decimals */,
      {1.0 / 3, 16, u"0.3333333333333330"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ZDFormatFloat(c.Value, c.Decimals), c.Text) << c.Value;
  std::locale::global(old);
}

TEST(PaintRoutines, FontGrowth) {
  TGuiSurfaceFixture f;
  TOwned<TZDControl> loose(New<TZDControl>());
  EXPECT_EQ(ZDFontGrowth(loose.get()), 0.0f);
  TZDControl* plain = NewControl<TZDControl>(f.Root());
  TZDControl* big = NewControl<TZDControl>(f.Root());
  TZDControl* small = NewControl<TZDControl>(f.Root());
  big->GetStyle()->SetFontSize(0, 30);
  small->GetStyle()->SetFontSize(0, 8);
  EXPECT_EQ(ZDFontGrowth(plain), 0.0f);
  EXPECT_EQ(ZDFontGrowth(big), big->GetFont()->LineHeight - f.Surface->DefaultFont()->LineHeight);
  EXPECT_GT(ZDFontGrowth(big), 0.0f);
  EXPECT_EQ(ZDFontGrowth(small), 0.0f);
}

// Paints into a 20 × 20 square at four device pixels per unit on black.
struct TPaintFixture {
  TPaintFixture(LongInt w, LongInt h) : f(w, h) {
    f.Surface->SetPixelScale(4);
    f.Surface->Theme->Colors[ztcBackground] = 0xFF000000u;
    NewControl<TZDControl>(f.Root())->OnPaint = [this](TZDControl*, TZDCanvas* c) { Paint(c); };
    f.Root()->GetChild(0)->SetBounds(0, 0, Single(w), Single(h));
  }
  TZDColor At(Single x, Single y) { return f.PixelAt(LongInt(x * 4), LongInt(y * 4)); }
  std::function<void(TZDCanvas*)> Paint;
  TGuiSurfaceFixture f;
};

TEST(PaintRoutines, VortexStartsItsOuterArcAtAngleZeroOnRadiusNine) {
  TPaintFixture p(20, 20);
  p.Paint = [](TZDCanvas* c) { ZDPaintBusyVortex(c, ZDRect(0, 0, 20, 20), 0); };
  p.f.Surface->Render();
  // The arc's outer edge is at radius 9: its 1.6-wide line is centred on radius 8.2.
  const auto at = [&](Double angle, Double radius) {
    return p.At(Single(10 + radius * std::cos(angle)), Single(10 + radius * std::sin(angle)));
  };
  for (Double on : {0.15, 0.95, 1.75}) {
    const TZDColor arc = at(on, 8.2);  // ZDHueColor(0, 0.85) over black: red
    EXPECT_GT(ZDColorR(arc), 180) << on;
    EXPECT_LT(ZDColorG(arc), 80) << on;
    EXPECT_LT(ZDColorR(at(on, 9.7)), 40) << on;
  }
  for (Double off : {-0.8, 2.5, 4.7}) EXPECT_LT(ZDColorR(at(off, 8.2)), 40) << off;
  // The palette turns once every 1 / 0.11 seconds.
  EXPECT_EQ(ZDHueColor(Single(0.11 * 0), 1), ZDHueColor(Single(0.11 * (1000.0 / 0.11) / 1000), 1));
}

TEST(PaintRoutines, HazardPlate) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    TPaintFixture p(100, 40);
    p.Paint = [enabled](TZDCanvas* c) { ZDPaintHazard(c, ZDRect(0, 0, 100, 40), 4, enabled); };
    p.f.Surface->Render();
    const Byte a = enabled ? 255 : 89;
    // Four units below the top, beside the inner plate, a gap between stripes is amber and the next
    // stripe near-black, laid over the amber.
    const TZDColor amber = p.At(14, 4.1f), stripe = p.At(26, 4.1f);
    EXPECT_NEAR(ZDColorR(amber), 0xF2 * a / 255, 1);
    EXPECT_NEAR(ZDColorG(amber), 0xC2 * a / 255, 1);
    EXPECT_NEAR(ZDColorR(stripe), (ZDColorR(amber) * (255 - a) + 0x16 * a) / 255, 1);
    // The inner plate (0x101010 at alpha B8, enabled or not) lies over a stripe at x = 60.
    const TZDColor inner = p.At(60.3f, 20.1f);
    EXPECT_NEAR(ZDColorR(inner), (0x10 * 0xB8 + ZDColorR(stripe) * (255 - 0xB8)) / 255, 1);
    const TZDColor ring = p.At(0.1f, 0.1f);  // the rounded corner stays background
    EXPECT_EQ(ring, 0xFF000000u);
  }
}

TEST(PaintRoutines, FocusRingSurroundsTheRectangle) {
  TPaintFixture p(40, 40);
  p.f.Surface->Theme->Colors[ztcBorderFocus] = 0xFF00FF00u;
  p.Paint = [&](TZDCanvas* c) { ZDPaintFocusRing(c, ZDRect(10, 10, 30, 30), p.f.Surface->Theme, 0); };
  p.f.Surface->Render();
  EXPECT_GT(ZDColorG(p.At(9.1f, 20)), 180);  // on the grown outline
  EXPECT_LT(ZDColorG(p.At(9.1f, 20)), 240);  // at 90 % alpha
  EXPECT_EQ(p.At(20, 20), 0xFF000000u);      // the inside untouched
  EXPECT_EQ(p.At(7, 20), 0xFF000000u);
}

}  // namespace
}  // namespace zp
