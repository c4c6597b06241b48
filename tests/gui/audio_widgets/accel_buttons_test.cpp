/*
 * Drives the touch, glow and graphic buttons on an offscreen GUI surface and checks what they
 * report and what they draw. Input goes in through the surface's mouse calls or straight into
 * KeyDown, and time moves only when a test ticks the fixture. Callbacks count presses, clicks and
 * changes. Drawing is judged by the colours in the vertex list rather than by pixels, so
 * BuiltColors has to run after a state change before a colour or LastTint is looked at.
 */
#include "gui/audio_widgets/accel_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/base/utf.h"
#include "graphics/png_object.h"
#include "gui/controls/form_io.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

constexpr Word kReturn = 13, kSpace = 32;

// Encodes a solid picture in memory, so the picture tests need no image file on disk.
TBytes SolidPNG(LongInt w, LongInt h) {
  TPngObject png;
  png.SetSize(w, h);
  png.CreateAlpha();
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) png.SetPixel(x, y, TColor(0xFFFFFF));
  const std::string s = png.SaveToBytes();
  return TBytes(s.begin(), s.end());
}

// The colours of every vertex the last list build recorded.
std::vector<TZDColor> BuiltColors(TZDSurface* surface) {
  // The colours are copied out, so an earlier result can still be examined after the next build
  // has replaced the list.
  surface->BuildLists();
  std::vector<TZDColor> out;
  for (LongInt i = 0; i < surface->BaseList->VertexCount; ++i)
    out.push_back(surface->BaseList->Vertices[size_t(i)].Color);
  return out;
}

bool Has(const std::vector<TZDColor>& colors, TZDColor c) {
  return std::find(colors.begin(), colors.end(), c) != colors.end();
}

// The largest alpha among the vertices of that RGB.
LongInt MaxAlphaOf(const std::vector<TZDColor>& colors, TZDColor rgb) {
  // -1 means that no vertex had this RGB, which keeps it apart from a match that is fully
  // transparent (0).
  LongInt a = -1;
  for (const TZDColor c : colors)
    if ((c & 0xFFFFFF) == (rgb & 0xFFFFFF)) a = std::max(a, LongInt(ZDColorA(c)));
  return a;
}

// The callbacks capture this, so a scene has to stay where it was constructed; copying or moving
// it would leave them counting into the old object.
struct TTouchScene {
  TTouchScene() {
    B = NewControl<TZDTouchButton>(F.Root());
    B->SetBounds(0, 0, 100, 44);
    B->OnTouchPress = [this](TZDControl*) { ++Presses; };
    B->OnTouchRelease = [this](TZDControl*) { ++Releases; };
    B->OnLongPress = [this](TZDControl*) { ++LongPresses; };
    B->OnClick = [this](TZDControl*) { ++Clicks; };
  }
  // Time passes in 50 ms ticks and a remainder is rounded up to a whole tick: Hold(550) makes 11
  // ticks, Hold(100) makes 2.
  void Hold(Double ms) {
    for (Double t = 0; t < ms; t += 50) F.Tick(50);
  }
  TGuiSurfaceFixture F;
  TZDTouchButton* B;
  int Presses = 0, Releases = 0, LongPresses = 0, Clicks = 0;
};

TEST(TouchButton, LongPressFiresOnceAndMaySwallowTheToggle) {
  EXPECT_EQ(TTouchScene().B->Height, 44);
  for (const bool cancels : {true, false}) {
    TTouchScene s;
    s.B->Toggle = true;
    s.B->LongPressCancelsClick = cancels;
    s.F.Surface->MouseDown(zmbLeft, 10, 10, {zssLeft});
    EXPECT_EQ(s.Presses, 1);
    // The long press is still pending after 550 ms and has fired by 650 ms, so these two holds
    // bracket the threshold. A changed threshold needs both numbers moved.
    s.Hold(550);
    EXPECT_EQ(s.LongPresses, 0);
    EXPECT_TRUE(s.B->RingShown());
    s.Hold(100);
    EXPECT_EQ(s.LongPresses, 1);
    EXPECT_FALSE(s.B->RingShown());
    s.Hold(2000);
    EXPECT_EQ(s.LongPresses, 1);
    s.F.Surface->MouseUp(zmbLeft, 10, 10, {});
    EXPECT_EQ(s.Releases, 1);
    // OnClick is reported in both cases; LongPressCancelsClick only decides whether the release
    // also flips the toggle.
    EXPECT_EQ(s.Clicks, 1) << cancels;
    EXPECT_EQ(s.B->GetDown(), !cancels) << cancels;
    // The next short press is an ordinary click again.
    s.F.Click(10, 10);
    EXPECT_EQ(s.Clicks, 2);
    // The second click flips whatever the first gesture left: up becomes down when the toggle was
    // swallowed, down becomes up when it was not. The expected state therefore equals cancels.
    EXPECT_EQ(s.B->GetDown(), cancels) << cancels;
  }
}

TEST(TouchButton, SlidingOffOrTheRightButtonNeverLongPresses) {
  TTouchScene s;
  s.F.Surface->MouseDown(zmbLeft, 10, 10, {zssLeft});
  s.Hold(400);
  // (250, 150) lies outside the 100 by 44 button. Leaving clears the held time, and coming back
  // with the button still pressed does not start it again, hence no long press after another full
  // second.
  s.F.Surface->MouseMove(250, 150, {zssLeft});
  EXPECT_EQ(s.B->HeldMs(), 0);
  s.F.Surface->MouseMove(10, 10, {zssLeft});
  s.Hold(1000);
  EXPECT_EQ(s.LongPresses, 0);
  s.F.Surface->MouseUp(zmbLeft, 10, 10, {});

  TTouchScene r;
  r.F.Surface->MouseDown(zmbRight, 10, 10, {zssRight});
  r.Hold(1000);
  EXPECT_EQ(r.Presses, 0);
  EXPECT_EQ(r.LongPresses, 0);
  r.F.Surface->MouseUp(zmbRight, 10, 10, {});
}

TEST(TouchButton, RingIsDrawnOnlyWhileEnabled) {
  TTouchScene s;
  const TZDColor ring = ZDColorAlpha(s.F.Surface->Theme->Colors[ztcAccent], 0.8f);
  s.F.Surface->MouseDown(zmbLeft, 10, 10, {zssLeft});
  // 300 ms is enough for the ring to show but well short of the long press, which would remove it.
  s.Hold(300);
  EXPECT_TRUE(Has(BuiltColors(s.F.Surface.get()), ring));
  s.B->Enabled = false;  // greyed while held, as a deck lock does
  // Enabled is assigned directly here instead of through SetEnabled, so the repaint is requested
  // by hand.
  s.B->Invalidate();
  EXPECT_FALSE(Has(BuiltColors(s.F.Surface.get()), ring));
}

TEST(GlowButton, AutomaticFontSizes) {
  struct TCase {
    bool Primary;
    Single Height;
    LongInt Size;
  };
  TOwned<TZDGlowButton> b(New<TZDGlowButton>());
  // Between heights 52 and 100 the primary size stays at 19, so the automatic size stops growing;
  // at height 30 it shrinks to 11. An explicit FontSize replaces the computed one.
  for (const TCase c :
       {TCase{true, 52, 19}, TCase{true, 30, 11}, TCase{false, 52, 16}, TCase{true, 100, 19}}) {
    b->SetPrimary(c.Primary);
    b->SetHeight(c.Height);
    EXPECT_EQ(b->EffectiveFontSize(), c.Size) << c.Primary << " " << c.Height;
  }
  b->FontSize = 25;
  EXPECT_EQ(b->EffectiveFontSize(), 25);
}

TEST(GlowButton, DisabledDrawsAtFortyPercentAndIgnoresKeys) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDGlowButton>(f.Root());
  b->FillColor = 0xFFC01020;
  b->SetCaption(u"Start");
  int clicks = 0;
  b->OnClick = [&](TZDControl*) { ++clicks; };
  EXPECT_EQ(MaxAlphaOf(BuiltColors(f.Surface.get()), b->FillColor), 255);
  for (const Word key : {kReturn, kSpace}) {
    // KeyDown takes the key by reference and sets it to 0 once handled, so each pass needs a
    // variable it can change.
    Word k = key;
    b->KeyDown(k, {});
    EXPECT_EQ(k, 0);
  }
  EXPECT_EQ(clicks, 2);
  b->SetEnabled(false);
  // 40 percent of 255 is 102. MaxAlphaOf ignores the alpha of FillColor, so the faded fill is
  // still found by its RGB.
  EXPECT_EQ(MaxAlphaOf(BuiltColors(f.Surface.get()), b->FillColor), 102);
  for (const Word key : {kReturn, kSpace}) {
    Word k = key;
    b->KeyDown(k, {});
  }
  EXPECT_EQ(clicks, 2);
}

TEST(GlowButton, HoverFadesAndASecondaryButtonSettles) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDGlowButton>(f.Root());
  b->SetBounds(0, 0, 220, 52);
  EXPECT_TRUE(f.Surface->IsAnimating());
  f.Surface->MouseMove(20, 20, {});
  f.Tick(70);
  // One 70 ms tick covers 1 - 1/e, about 0.632 of the way, so the fade has a time constant of 70
  // ms.
  EXPECT_NEAR(b->HoverAmount(), 1 - std::exp(-1.0), 1e-6);
  b->SetPrimary(false);
  f.Surface->MouseMove(290, 190, {});
  // The loop is capped at 100 frames (1.6 s), so a button that never settles fails the checks
  // below instead of hanging the test. The fade must reach exactly 0, not merely come close.
  for (int i = 0; i < 100 && f.Surface->IsAnimating(); ++i) f.Tick(16);
  EXPECT_EQ(b->HoverAmount(), 0);
  EXPECT_FALSE(f.Surface->IsAnimating());  // a pulsing primary button would keep going
}

TEST(GraphicButton, PictureTintsVeilsAndFaceFallback) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDGraphicButton>(f.Root());
  b->SetBounds(10, 10, 64, 64);
  const TZDTheme* t = f.Surface->Theme;
  // No pictures: a plain face button in the theme colours.
  EXPECT_TRUE(Has(BuiltColors(f.Surface.get()), t->Colors[ztcFace]));
  EXPECT_EQ(b->LastTint(), 0u);
  TOwned<TZDPicture> up(New<TZDPicture>());
  up->SetBytes(SolidPNG(16, 16));
  b->SetPic(TZDGraphicButton::gbUp, up.get());
  // Built only for its side effect: painting is what updates LastTint.
  BuiltColors(f.Surface.get());
  EXPECT_EQ(b->LastTint(), b->Tint);
  f.Surface->MouseMove(30, 30, {});
  EXPECT_TRUE(b->GetOver());
  EXPECT_TRUE(Has(BuiltColors(f.Surface.get()), 0x59FFFFFFu));  // the hover veil
  b->SetDown(true);
  const std::vector<TZDColor> down = BuiltColors(f.Surface.get());
  EXPECT_EQ(b->LastTint(), b->DownTint);
  EXPECT_TRUE(Has(down, t->Colors[ztcAccent]));  // the accent frame
  EXPECT_TRUE(Has(down, 0x1AFFFFFFu));           // the light veil while down and hovered
  EXPECT_FALSE(Has(down, 0x59FFFFFFu));
  // The button is still down here, so this also shows that the disabled tint takes precedence over
  // DownTint.
  b->SetEnabled(false);
  BuiltColors(f.Surface.get());
  EXPECT_EQ(b->LastTint(), 0x80808080u);
}

TEST(GraphicButton, StickDownTogglesAndLoadingIsSilent) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDGraphicButton>(f.Root());
  b->SetBounds(0, 0, 64, 64);
  int changes = 0;
  b->OnChange = [&](TZDControl*) { ++changes; };
  f.Click(20, 20);
  EXPECT_FALSE(b->GetDown());
  b->StickDown = true;
  f.Click(20, 20);
  EXPECT_TRUE(b->GetDown());
  Word k = kSpace;
  b->KeyDown(k, {});
  EXPECT_FALSE(b->GetDown());
  // The two changes come from the second click and the space key; the first click, made without
  // StickDown, counted nothing.
  EXPECT_EQ(changes, 2);
  // While csLoading is set, SetDown stores the new state without raising OnChange.
  b->SetState(csLoading, true);
  b->SetDown(true);
  b->SetState(csLoading, false);
  EXPECT_TRUE(b->GetDown());
  EXPECT_EQ(changes, 2);
}

TEST(GraphicButton, ArtRectPerMode) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDGraphicButton>(f.Root());
  b->SetBounds(0, 0, 64, 64);
  TOwned<TZDTexture> tex(f.Renderer()->CreateTexture(100, 50));
  struct TCase {
    TZDImageMode Mode;
    TZDRect Rect;
  };
  // The texture is 100 by 50 in a 64 by 64 button. Fit scales by 0.64 to 64 by 32, leaving 16
  // above and below; fill scales by 1.28 to 128 by 64, overhanging 32 on each side; centre keeps
  // the size, so left is (64 - 100) / 2 = -18 and top is (64 - 50) / 2 = 7.
  for (const TCase c : {TCase{zimFit, ZDRect(0, 16, 64, 48)}, TCase{zimFill, ZDRect(-32, 0, 96, 64)},
                        TCase{zimCenter, ZDRect(-18, 7, 82, 57)}, TCase{zimStretch, ZDRect(0, 0, 64, 64)}}) {
    b->Mode = c.Mode;
    const TZDRect r = b->ArtRect(tex.get());
    EXPECT_TRUE(r.Equals(c.Rect)) << int(c.Mode) << ": " << r.Left << "," << r.Top << "," << r.Right << ","
                                  << r.Bottom;
  }
  b->StateTextures[TZDGraphicButton::gbUp] = tex.get();
  EXPECT_EQ(b->StateTexture(), tex.get());
  // tex is destroyed before the fixture and its button, so the borrowed pointer is taken out
  // first.
  b->StateTextures[TZDGraphicButton::gbUp] = nullptr;
}

TEST(AccelControls, RegisteredForStoredForms) {
  ZDRegisterAccelControlClasses();
  for (const char16_t* name : {u"TZDTouchButton", u"TZDGraphicButton", u"TZDFrameListView", u"TZDListRow"})
    EXPECT_GE(ZDComponentClasses().IndexOf(name), 0) << StringToUTF8(name);
}

}  // namespace
}  // namespace zp
