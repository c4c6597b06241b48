/*
 * Drives panels and labels on a small test surface, then reads back pixels, vertex colours from
 * the base draw list or the control's own state. A Tick must come between a change and a check on
 * drawing, while sizing is checked straight after the setter. The last test needs no surface: it
 * sends a panel and its label through the binary writer and reader.
 */
#include "gui/controls/panel_label.h"

#include <gtest/gtest.h>

#include <set>

#include "gui/controls/form_io.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// Being a set, the result gives a count of 0 or 1 however many vertices share a colour. It shows
// what the list was handed, not what ended up visible.
std::set<TZDColor> ColorsIn(const TZDDrawList* list) {
  std::set<TZDColor> out;
  for (LongInt i = 0; i < list->VertexCount; ++i) out.insert(list->Vertices[size_t(i)].Color);
  return out;
}

TEST(Panel, PaintsInTheThemeColoursWithItsRadius) {
  struct TCase {
    Single Radius;
    bool CornerFilled;
  };
  // Radius 0 fills the corner pixel, while 12 leaves the black root showing there. -1 must round
  // too, so a negative radius may not be treated as 0.
  for (const TCase c : {TCase{0, true}, TCase{-1, false}, TCase{12, false}}) {
    TGuiSurfaceFixture f(100, 100);
    f.Root()->Color = 0xFF000000;
    TZDPanel* p = NewControl<TZDPanel>(f.Root());
    EXPECT_EQ(p->Width, 200);
    EXPECT_EQ(p->PaddingLeft, 8);
    EXPECT_TRUE(p->AcceptsDesignChildren());
    p->SetBounds(10, 10, 60, 60);
    p->Radius = c.Radius;
    p->BorderVisible = false;
    f.Tick(0);
    const TZDTheme* theme = f.Surface->Theme;
    EXPECT_EQ(f.PixelAt(40, 40), theme->Colors[ztcPanel]);
    EXPECT_EQ(f.PixelAt(10, 10) == theme->Colors[ztcPanel], c.CornerFilled) << c.Radius;
    const std::set<TZDColor> colors = ColorsIn(f.Surface->BaseList);
    EXPECT_EQ(colors.count(theme->Colors[ztcPanelBorder]), 0u);
    p->BorderVisible = true;
    p->Invalidate();
    f.Tick(0);
    EXPECT_EQ(ColorsIn(f.Surface->BaseList).count(theme->Colors[ztcPanelBorder]), 1u);
    p->BorderColor = 0xFF00FF00;
    p->Color = 0xFF0000FF;
    p->Invalidate();
    f.Tick(0);
    EXPECT_EQ(f.PixelAt(40, 40), 0xFF0000FFu);
    EXPECT_EQ(ColorsIn(f.Surface->BaseList).count(0xFF00FF00), 1u);
  }
  TGuiSurfaceFixture f;
  EXPECT_EQ(f.Surface->Theme->Radius, 4.0f);
}

struct TLabelScene {
  TLabelScene() : f(400, 200) {
    L = NewControl<TZDLabel>(f.Root());
    f.Tick(0);
  }
  TGuiSurfaceFixture f;
  TZDLabel* L;
};

TEST(Label, BusyLaysOutIconGapAndText) {
  TLabelScene s;
  EXPECT_FALSE(s.L->HitTestVisible);
  EXPECT_EQ(s.L->Height, 20);
  // Busy with no caption: nothing at all is drawn for the label.
  const LongInt bare = s.f.Surface->BaseList->VertexCount;
  s.L->SetBusy(true);
  s.f.Tick(16);
  EXPECT_EQ(s.f.Surface->BaseList->VertexCount, bare);

  struct TCase {
    Single Height;
    TZDHAlign Align;
    const char16_t* Caption;
    Single IconLeft, IconSize, TextLeft;
  };
  // The gap is 0.35 of the icon's size: 20 + 7 = 27 and 30 + 10.5 = 40.5. The icon fills a height
  // of 20 but is only 30 in a height of 40, centred with its top at 5. In the last row the caption
  // overflows the 120 units, so the group starts at 0 despite the right alignment.
  const TCase cases[] = {
      {20, zhaLeft, u"Loading", 0, 20, 27},
      {40, zhaLeft, u"Loading", 0, 30, 40.5f},
      {20, zhaRight, u"A caption far wider than the label can show", 0, 20, 27},
  };
  for (const TCase& c : cases) {
    s.L->SetBounds(0, 0, 120, c.Height);
    s.L->HAlign = c.Align;
    s.L->SetCaption(c.Caption);
    s.f.Tick(16);
    EXPECT_FLOAT_EQ(s.L->LastBusyIcon().Left, c.IconLeft);
    EXPECT_FLOAT_EQ(s.L->LastBusyIcon().Width(), c.IconSize);
    EXPECT_FLOAT_EQ(s.L->LastBusyIcon().Height(), c.IconSize);
    EXPECT_FLOAT_EQ(s.L->LastBusyIcon().Top, (c.Height - c.IconSize) / 2);
    EXPECT_FLOAT_EQ(s.L->LastBusyText().Left, c.TextLeft);
  }
  // Right-aligned and short: the group sits at the right edge.
  s.L->SetCaption(u"ok");
  // Width 120 and right alignment remain from the last row. The icon and gap take 27, so the icon
  // starts beyond 50 as long as the text is narrower than 43.
  s.f.Tick(16);
  EXPECT_GT(s.L->LastBusyIcon().Left, 50);
  // The clock runs only while busy and is not reset.
  const Double clock = s.L->BusyClock();
  EXPECT_GT(clock, 0);
  s.L->SetBusy(false);
  // If these two idle ticks counted, the clock would end at clock + 42 instead of clock + 10.
  s.f.Tick(16);
  s.f.Tick(16);
  s.L->SetBusy(true);
  s.f.Tick(10);
  EXPECT_DOUBLE_EQ(s.L->BusyClock(), clock + 10);
}

TEST(Label, SizingInvalidationAndDisabledColour) {
  TLabelScene s;
  s.L->SetCaption(u"Hello");
  s.f.Tick(0);
  s.L->SetCaption(u"Hello");
  EXPECT_FALSE(s.f.Surface->NeedsRender());

  s.L->SetAutoSize(true);
  const Single shortWidth = s.L->Width;
  s.L->SetCaption(u"Hello, a longer caption");
  EXPECT_GT(s.L->Width, shortWidth);
  s.L->SetCaption(u"&&");  // an accelerator prefix adds no width
  const Single ampWidth = s.L->Width;
  s.L->SetCaption(u"&");
  EXPECT_LE(s.L->Width, ampWidth);

  // Auto-sizing is off while the width of 60 is set. Once it is on again with WordWrap, the width
  // must hold and only the height may grow.
  s.L->SetAutoSize(false);
  s.L->SetBounds(0, 0, 60, 20);
  s.L->WordWrap = true;
  s.L->SetAutoSize(true);
  s.L->SetCaption(u"several words that wrap over lines");
  EXPECT_EQ(s.L->Width, 60);
  EXPECT_GT(s.L->Height, 30);

  const TZDTheme* theme = s.f.Surface->Theme;
  TZDPanel* parent = NewControl<TZDPanel>(s.f.Root());
  s.L->SetParent(parent);
  s.L->TextColor = 0xFF123456;
  s.f.Tick(0);
  EXPECT_EQ(ColorsIn(s.f.Surface->BaseList).count(0xFF123456), 1u);
  // Only the parent is disabled, yet the label must switch to the theme's disabled colour, which
  // also wins over its own TextColor.
  parent->SetEnabled(false);
  s.L->Invalidate();
  s.f.Tick(0);
  const std::set<TZDColor> colors = ColorsIn(s.f.Surface->BaseList);
  EXPECT_EQ(colors.count(0xFF123456), 0u);
  EXPECT_EQ(colors.count(theme->Colors[ztcTextDisabled]), 1u);
}

TEST(Label, AcceleratorFocusesOnlyAFocusableControl) {
  TLabelScene s;
  TZDControl* target = NewControl<TZDControl>(s.f.Root());
  target->TabStop = true;
  target->SetBounds(0, 50, 50, 20);
  s.L->SetCaption(u"&Name");
  s.L->SetFocusControl(target);
  struct TCase {
    bool Visible, Enabled, ShowAccel;
    WideChar Ch;
    bool Taken;
  };
  // The first row meets every condition, with a lower-case n matching the N of "&Name". Each other
  // row breaks exactly one of them.
  const TCase cases[] = {{true, true, true, u'n', true},
                         {false, true, true, u'n', false},
                         {true, false, true, u'n', false},
                         {true, true, false, u'n', false},
                         {true, true, true, u'x', false}};
  for (const TCase& c : cases) {
    // Without this, focus gained in an earlier row could make a refused character look accepted.
    s.f.Surface->SetFocused(nullptr);
    target->SetVisible(c.Visible);
    target->SetEnabled(c.Enabled);
    s.L->SetShowAccelChar(c.ShowAccel);
    EXPECT_EQ(s.L->DialogChar(c.Ch), c.Taken);
    EXPECT_EQ(target->GetFocused(), c.Taken);
  }
  // The label must drop its pointer when the target dies. ShowAccel is still on from the last row,
  // so the character is now refused for want of a target.
  target->Free();
  EXPECT_EQ(s.L->GetFocusControl(), nullptr);
  EXPECT_FALSE(s.L->DialogChar(u'n'));
}

TEST(Label, StoresItsOwnPropertiesAgainstItsDefaults) {
  RegisterClasses({&TZDLabel::StaticClass(), &TZDPanel::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* p = NewComponent<TZDPanel>(form.get());
  p->Radius = 0;
  p->BorderVisible = false;
  auto* l = NewComponent<TZDLabel>(form.get());
  l->SetParent(p);
  l->SetCaption(u"Title");
  l->HAlign = zhaRight;
  l->FontStyle = TZDFontStyles{zfsBold};
  l->HitTestVisible = true;
  TBinaryObjectWriter w;
  WriteControl(w, p, form.get());
  TBinaryObjectReader r(w.Bytes);
  // Reading into a second form proves that the values come from the bytes, not from the first
  // form's objects.
  TOwned<TComponent> form2(New<TComponent>());
  auto* bp = dynamic_cast<TZDPanel*>(ReadControl(r, form2.get(), nullptr));
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->Radius, 0);
  EXPECT_FALSE(bp->BorderVisible);
  auto* bl = dynamic_cast<TZDLabel*>(bp->GetChild(0));
  ASSERT_NE(bl, nullptr);
  EXPECT_EQ(bl->GetCaption(), u"Title");
  EXPECT_EQ(bl->HAlign, zhaRight);
  EXPECT_TRUE(bl->FontStyle.Contains(zfsBold));
  EXPECT_TRUE(bl->HitTestVisible);
}

}  // namespace
}  // namespace zp
