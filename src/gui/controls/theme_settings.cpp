#include "gui/controls/theme_settings.h"

namespace zp {

namespace {

LongInt FloatSlot(LongInt index) {
  return index >= 0 && index < 4 ? index : 4;
}

LongInt FontSizeSlot(LongInt index) {
  return index == 0 || index == 1 ? index : 2;
}

}  // namespace

void TZDThemeSettings::Init() {
  inherited::Init();
  TOwned<TZDTheme> dark = NewOwned<TZDTheme>();
  dark->ApplyDark();
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) FColors[i] = dark->Colors[i];
  FFloats[0] = dark->Radius;
  FFloats[1] = dark->BorderWidth;
  FFloats[2] = dark->ControlHeight;
  FFloats[3] = dark->ScrollBarSize;
  FFloats[4] = dark->Spacing;
  FFontFamily = dark->FontFamily;
  FFontSizes[0] = dark->FontSize;
  FFontSizes[1] = dark->FontSizeSmall;
  FFontSizes[2] = dark->FontSizeLarge;
  FPreset = ztpDark;
}

void TZDThemeSettings::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) Changed();
}

void TZDThemeSettings::Changed() {
  if (OnChange) OnChange(this);
}

void TZDThemeSettings::ValueChanged() {
  if (FUpdateCount > 0) return;
  FPreset = ztpCustom;
  Changed();
}

TZDColor TZDThemeSettings::GetColor(LongInt index) const {
  return index >= 0 && index < ZDThemeColorCount ? FColors[index] : 0;
}

void TZDThemeSettings::SetColor(LongInt index, TZDColor value) {
  if (index < 0 || index >= ZDThemeColorCount || FColors[index] == value) return;
  FColors[index] = value;
  ValueChanged();
}

Single TZDThemeSettings::GetFloat(LongInt index) const {
  return FFloats[FloatSlot(index)];
}

void TZDThemeSettings::SetFloat(LongInt index, Single value) {
  Single& slot = FFloats[FloatSlot(index)];
  if (slot == value) return;
  slot = value;
  ValueChanged();
}

LongInt TZDThemeSettings::GetFontSize(LongInt index) const {
  return FFontSizes[FontSizeSlot(index)];
}

void TZDThemeSettings::SetFontSize(LongInt index, LongInt value) {
  LongInt& slot = FFontSizes[FontSizeSlot(index)];
  if (slot == value) return;
  slot = value;
  ValueChanged();
}

void TZDThemeSettings::SetFontFamily(const UnicodeString& value) {
  if (FFontFamily == value) return;
  FFontFamily = value;
  ValueChanged();
}

void TZDThemeSettings::SetPreset(TZDThemePreset value) {
  if (value == ztpCustom) {
    FPreset = ztpCustom;
    return;
  }
  TOwned<TZDTheme> theme = NewOwned<TZDTheme>();
  if (value == ztpLight)
    theme->ApplyLight();
  else
    theme->ApplyDark();
  BeginUpdate();
  LoadFrom(theme.get());
  FPreset = value;
  EndUpdate();
}

void TZDThemeSettings::LoadFrom(const TZDTheme* theme) {
  if (!theme) return;
  BeginUpdate();
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) FColors[i] = theme->Colors[i];
  FFloats[0] = theme->Radius;
  FFloats[1] = theme->BorderWidth;
  FFloats[2] = theme->ControlHeight;
  FFloats[3] = theme->ScrollBarSize;
  FFloats[4] = theme->Spacing;
  FFontFamily = theme->FontFamily;
  FFontSizes[0] = theme->FontSize;
  FFontSizes[1] = theme->FontSizeSmall;
  FFontSizes[2] = theme->FontSizeLarge;
  EndUpdate();
}

void TZDThemeSettings::ApplyTo(TZDTheme* theme) const {
  if (!theme) return;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) theme->Colors[i] = FColors[i];
  theme->Radius = FFloats[0];
  theme->BorderWidth = FFloats[1];
  theme->ControlHeight = FFloats[2];
  theme->ScrollBarSize = FFloats[3];
  theme->Spacing = FFloats[4];
  theme->FontFamily = FFontFamily;
  theme->FontSize = FFontSizes[0];
  theme->FontSizeSmall = FFontSizes[1];
  theme->FontSizeLarge = FFontSizes[2];
}

void TZDThemeSettings::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TZDThemeSettings*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  BeginUpdate();
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) FColors[i] = other->FColors[i];
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i) FFloats[i] = other->FFloats[i];
  FFontFamily = other->FFontFamily;
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i) FFontSizes[i] = other->FFontSizes[i];
  FPreset = other->FPreset;
  EndUpdate();
}

}  // namespace zp
