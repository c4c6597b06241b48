/*
 * Checks how themes and per-control styles combine. A surface owns a base theme, and a control
 * whose style holds overrides gets a theme composed from its nearest styled ancestor's, while
 * unstyled controls borrow that ancestor's. The tests then follow a style's values back to their
 * unset state, count the notifications its changes send, and cover copying styles and controls
 * that have no surface.
 */
#include "gui/controls/theme.h"

#include <gtest/gtest.h>

#include "gui/controls/surface.h"

namespace zp {
namespace {

class TThemeCounter : public TZDControl {
  ZP_CLASS(TThemeCounter, TZDControl)
 public:
  void ThemeChanged() override { ++Count; }
  LongInt Count = 0;
};

TEST(Theme, LightChangesSeventeenColoursOnly) {
  TOwned<TZDTheme> dark(New<TZDTheme>()), light(New<TZDTheme>());
  // A radius other than the default shows that ApplyLight resets the metrics too, not just the
  // colours: 9 must come back as 4.
  light->Radius = 9;
  light->ApplyLight();
  LongInt changed = 0;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) changed += dark->Colors[i] != light->Colors[i];
  EXPECT_EQ(changed, 17);
  for (LongInt i :
       {ztcAccent, ztcAccentHover, ztcAccentText, ztcSelection, ztcBorderFocus, ztcShadow, ztcTooltipText})
    EXPECT_EQ(dark->Colors[i], light->Colors[i]) << i;
  EXPECT_EQ(dark->Colors[ztcBackground], 0xFF1E1F24u);
  EXPECT_EQ(light->Colors[ztcBackground], 0xFFF2F3F6u);
  EXPECT_EQ(light->Colors[ztcTooltip], 0xFF2A2C33u);
  EXPECT_EQ(light->Radius, 4.0f);
  EXPECT_EQ(light->FontFamily, u"Segoe UI");
  EXPECT_EQ(light->FontSizeLarge, 20);
  EXPECT_EQ(light->ControlHeight, 26.0f);
}

TEST(Theme, StylesComposeDownTheTree) {
  TOwned<TZDSurface> s(New<TZDSurface>());
  // Italic in the base theme lets the later checks tell an inherited font style from an overridden
  // one.
  s->Theme->FontStyle = {zfsItalic};
  auto* panel = NewControl<TZDControl>(s->Root);
  auto* child = NewControl<TZDControl>(panel);
  auto* grandchild = NewControl<TZDControl>(child);
  EXPECT_EQ(grandchild->GetTheme(), s->Theme);

  panel->GetStyle()->SetColor(ztcAccent, 0xFF112233u);
  TZDTheme* t = child->GetTheme();
  ASSERT_NE(t, s->Theme);
  EXPECT_EQ(t, panel->GetTheme());  // unstyled controls share the styled ancestor's theme
  EXPECT_EQ(t->Colors[ztcAccent], 0xFF112233u);
  EXPECT_EQ(t->Colors[ztcText], s->Theme->Colors[ztcText]);

  // Float 0 is the radius. The grandchild's theme builds on the panel's, so it keeps the panel's
  // accent, and its radius of 10 must not leak back into the shared theme t.
  grandchild->GetStyle()->SetFloat(0, 10);
  TZDTheme* g = grandchild->GetTheme();
  EXPECT_EQ(g->Colors[ztcAccent], 0xFF112233u);
  EXPECT_EQ(g->Radius, 10.0f);
  EXPECT_EQ(t->Radius, 4.0f);
  // StyleColor looks for overrides up the tree and returns the second argument when there is none,
  // here 1 rather than the theme's text colour.
  EXPECT_EQ(grandchild->StyleColor(ztcAccent, 1), 0xFF112233u);
  EXPECT_EQ(grandchild->StyleColor(ztcText, 1), 1u);

  grandchild->GetStyle()->SetFontStyle({zfsBold});  // replaces the italic set
  EXPECT_EQ(grandchild->GetTheme()->FontStyle, (TZDFontStyles{zfsBold}));
  grandchild->GetStyle()->SetFontSize(0, 20);
  TZDFont* f = grandchild->GetFont();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Size, 20);
  EXPECT_EQ(panel->GetFont(), panel->GetFont());
  EXPECT_EQ(child->ThemeFont(12, {})->Styles, (TZDFontStyles{zfsItalic}));

  // Clearing the last override falls back to the ancestors' theme.
  panel->GetStyle()->Clear();
  EXPECT_EQ(child->GetTheme(), s->Theme);
  EXPECT_EQ(grandchild->GetTheme()->Colors[ztcAccent], s->Theme->Colors[ztcAccent]);
  EXPECT_EQ(grandchild->GetTheme()->Radius, 10.0f);
}

TEST(Theme, StyleValuesAndNotifications) {
  TOwned<TZDSurface> s(New<TZDSurface>());
  auto* c = NewControl<TThemeCounter>(s->Root);
  TZDStyle* st = c->GetStyle();
  st->SetFloat(1, 2);
  EXPECT_TRUE(st->StoredFloatIdx(1));
  // Any negative float is stored as -1, the unset value, so the override is gone.
  st->SetFloat(1, -0.5f);
  EXPECT_EQ(st->GetFloat(1), -1.0f);
  EXPECT_FALSE(st->StoredFloatIdx(1));
  st->SetFontSize(0, -3);
  EXPECT_EQ(st->GetFontSize(0), 0);
  EXPECT_TRUE(st->IsEmpty());
  EXPECT_FALSE(st->Styled);

  c->Count = 0;
  st->SetColor(ztcText, 0xFF010203u);
  st->SetColor(ztcText, 0xFF010203u);  // unchanged
  EXPECT_EQ(c->Count, 1);
  // Changes inside the update bracket are held back and reported once: two setters raise the count
  // from 1 to 2 at EndUpdate.
  st->BeginUpdate();
  st->SetColor(ztcFace, 1);
  st->SetFontFamily(u"Menlo");
  EXPECT_EQ(c->Count, 1);
  st->EndUpdate();
  EXPECT_EQ(c->Count, 2);
  st->EndUpdate();  // unmatched: still notifies
  EXPECT_EQ(c->Count, 3);

  TOwned<TZDStyle> copy(New<TZDStyle>());
  copy->Assign(st);
  EXPECT_EQ(copy->GetFontFamily(), u"Menlo");
  EXPECT_TRUE(copy->Styled);
  TOwned<TComponent> foreign(New<TComponent>());
  EXPECT_THROW(st->Assign(foreign.get()), EConvertError);
  c->SetStyle(copy.get());
  EXPECT_EQ(c->GetStyle(), st);  // copied, never replaced

  TOwned<TZDControl> detached(New<TZDControl>());
  EXPECT_EQ(detached->GetDefaultHeight(), 26.0f);
  EXPECT_EQ(detached->GetTheme(), nullptr);
  EXPECT_EQ(detached->GetFont(), nullptr);
  // A plain field write sends no notification, yet the attached control reads the new height at
  // its next call.
  s->Theme->ControlHeight = 30;
  EXPECT_EQ(c->GetDefaultHeight(), 30.0f);
}

}  // namespace
}  // namespace zp
