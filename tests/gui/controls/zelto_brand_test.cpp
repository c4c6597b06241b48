#include "gui/controls/theme_settings.h"

#include <gtest/gtest.h>

#include "gui/controls/zelto_brand.h"

namespace zp {
namespace {

struct TSettingsProbe {
  TOwned<TZDThemeSettings> Settings = NewOwned<TZDThemeSettings>();
  int Changes = 0;
  TSettingsProbe() {
    Settings->OnChange = [this](TZDThemeSettings*) { ++Changes; };
  }
};

TEST(ThemeSettings, SettersTurnTheSettingsCustomOnlyWhenAValueChanges) {
  TSettingsProbe p;
  TZDThemeSettings& s = *p.Settings;
  ASSERT_EQ(s.GetPreset(), ztpDark);
  s.SetColor(ztcAccent, s.GetColor(ztcAccent));
  s.SetFloat(0, s.GetFloat(0));
  s.SetFontFamily(s.GetFontFamily());
  EXPECT_EQ(s.GetPreset(), ztpDark);
  EXPECT_EQ(p.Changes, 0);
  EXPECT_FALSE(s.IsCustom());

  s.SetColor(ztcAccent, 0xFF112233);
  EXPECT_EQ(s.GetPreset(), ztpCustom);
  EXPECT_EQ(p.Changes, 1);
  EXPECT_TRUE(s.IsCustomIdx(3));
  // Indexes beyond the tables: floats and sizes fall to the last slot, colours are ignored.
  s.SetFloat(9, 7.5f);
  EXPECT_EQ(s.GetFloat(4), 7.5f);
  s.SetFontSize(5, 33);
  EXPECT_EQ(s.GetFontSize(2), 33);
  s.SetColor(24, 0xFFFFFFFF);
  s.SetColor(-1, 0xFFFFFFFF);
  EXPECT_EQ(p.Changes, 3);
}

TEST(ThemeSettings, PresetsAndUpdateBlocks) {
  TSettingsProbe p;
  TZDThemeSettings& s = *p.Settings;
  const TZDColor darkBackground = s.GetColor(ztcBackground);
  s.SetPreset(ztpCustom);
  EXPECT_EQ(s.GetPreset(), ztpCustom);
  EXPECT_EQ(s.GetColor(ztcBackground), darkBackground);
  EXPECT_EQ(p.Changes, 0);

  s.BeginUpdate();
  s.BeginUpdate();
  s.SetPreset(ztpLight);
  s.SetColor(ztcText, 0xFF010203);  // inside a block: stays light, no notification
  EXPECT_EQ(p.Changes, 0);
  s.EndUpdate();
  EXPECT_EQ(p.Changes, 0);
  s.EndUpdate();
  EXPECT_EQ(p.Changes, 1);
  EXPECT_EQ(s.GetPreset(), ztpLight);
  TOwned<TZDTheme> light = NewOwned<TZDTheme>();
  light->ApplyLight();
  EXPECT_EQ(s.GetColor(ztcBackground), light->Colors[ztcBackground]);
  // A stray EndUpdate still notifies.
  s.EndUpdate();
  EXPECT_EQ(p.Changes, 2);
}

TEST(ThemeSettings, AssignCopiesEverythingWithOneNotificationAndApplyWritesTheTheme) {
  TSettingsProbe a, b;
  b.Settings->SetColor(ztcPanel, 0xFF445566);
  b.Settings->SetFontFamily(u"Liberation Sans");
  b.Settings->SetFontSize(1, 9);
  a.Settings->Assign(b.Settings.get());
  EXPECT_EQ(a.Changes, 1);
  EXPECT_EQ(a.Settings->GetPreset(), ztpCustom);
  TOwned<TZDTheme> theme = NewOwned<TZDTheme>();
  theme->FontStyle = TZDFontStyles{zfsBold};
  a.Settings->ApplyTo(theme.get());
  EXPECT_EQ(theme->Colors[ztcPanel], 0xFF445566u);
  EXPECT_EQ(theme->FontFamily, u"Liberation Sans");
  EXPECT_EQ(theme->FontSizeSmall, 9);
  EXPECT_TRUE(theme->FontStyle.Contains(zfsBold));  // the style is never touched

  EXPECT_THROW(a.Settings->Assign(NewOwned<TPersistent>().get()), Exception);
}

TEST(ZeltoBrand, LookupsAndTable) {
  const std::vector<TZeltoPalette> all = ZeltoPalettes();
  ASSERT_EQ(all.size(), 22u);
  EXPECT_EQ(all[0].Key, u"zelto");
  EXPECT_EQ(all[21].Key, u"solarized");
  EXPECT_EQ(ZeltoPalette(u"nord").Name, u"Nord");
  EXPECT_EQ(ZeltoPalette(u"Nord").Key, u"zelto");
  EXPECT_EQ(ZeltoPalette(u"").Key, u"zelto");
  // The brand palette's fixed replacements and the cga palette's own row colours.
  EXPECT_EQ(Brand().Panel, 0xFF221509u);
  EXPECT_EQ(Brand().FaceMarkSoft, 0xFF3E3418u);
  const TZeltoPalette cga = ZeltoPalette(u"cga");
  EXPECT_EQ(cga.FaceAlt, 0xFF0A0A0Au);
  EXPECT_EQ(cga.AccentAlt, 0xFF55FFFFu);
  EXPECT_NE(cga.FaceAlt, Lerp(0xFF0A0A14, 0xFFFFFFFF, 0.03));
  // Derived colours: Panel is 40 % of the way from background to face.
  const TZeltoPalette nord = ZeltoPalette(u"nord");
  EXPECT_EQ(nord.Panel, ZDColorLerp(0xFF242933, 0xFF2E3440, 0.4f));
  EXPECT_EQ(nord.Thumb, ZDColorLerp(0xFF2E3440, 0xFF88C0D0, 0.3f));
  EXPECT_TRUE(ZeltoPalette(u"matrix").Monospace);
}

TEST(ZeltoBrand, ApplyingWritesColoursTooltipsAndFonts) {
  gDefaultFont.clear();
  TSettingsProbe p;
  TZDThemeSettings& s = *p.Settings;
  s.SetFontFamily(u"Liberation Sans");
  const TZDColor shadow = s.GetColor(ztcShadow);
  const TZeltoPalette matrix = ZeltoPalette(u"matrix");
  p.Changes = 0;
  ApplyZeltoPalette(&s, matrix);
  EXPECT_EQ(s.GetFontFamily(), u"Menlo");
  EXPECT_EQ(s.GetColor(ztcTooltip), matrix.Face);
  EXPECT_EQ(s.GetColor(ztcTooltipText), matrix.Text);
  EXPECT_EQ(s.GetColor(ztcShadow), shadow);
  for (LongInt i = 0; i <= ztcThumbHover; ++i) EXPECT_EQ(s.GetColor(i), matrix.ColorAt(i)) << i;
  // No update bracket: one notification per changed value.
  EXPECT_GT(p.Changes, 10);
  ApplyZeltoPalette(&s, ZeltoPalette(u"nord"));
  EXPECT_EQ(s.GetFontFamily(), u"Liberation Sans");
  EXPECT_EQ(gDefaultFont, u"Liberation Sans");

  // With the default family in force, a plain palette changes no font family.
  TSettingsProbe q;
  q.Settings->SetFontFamily(u"Liberation Sans");
  ApplyZeltoPalette(q.Settings.get(), ZeltoPalette(u"nord"));
  EXPECT_EQ(q.Settings->GetFontFamily(), u"Liberation Sans");
  gDefaultFont.clear();
}

}  // namespace
}  // namespace zp
