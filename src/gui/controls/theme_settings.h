// The persistent theme settings of a host window: a preset (dark, light or custom) with the 24
// colours, five metrics, the font family and three font sizes of a theme. The host copies them into
// its surface's theme whenever they change; a form stores only the preset of a dark or light host
// and every value of a custom one. The font style of the theme is never touched here.
#pragma once

#include <functional>

#include "gui/controls/theme.h"

namespace zp {

enum TZDThemePreset : Byte { ztpDark, ztpLight, ztpCustom };

class TZDThemeSettings : public TPersistent {
  ZP_CLASS(TZDThemeSettings, TPersistent)
 public:
  // The values of a fresh dark theme, preset dark, no notification.
  void Init() override;

  void BeginUpdate() { ++FUpdateCount; }
  // Closes one block; when none is left open (also when none was), the change notification fires.
  void EndUpdate();

  TZDColor GetColor(LongInt index) const;
  // Indexes outside 0..23 are ignored (they would write outside the colour table).
  void SetColor(LongInt index, TZDColor value);
  // 0 Radius, 1 BorderWidth, 2 ControlHeight, 3 ScrollBarSize, anything else Spacing.
  Single GetFloat(LongInt index) const;
  void SetFloat(LongInt index, Single value);
  // 0 FontSize, 1 FontSizeSmall, anything else FontSizeLarge.
  LongInt GetFontSize(LongInt index) const;
  void SetFontSize(LongInt index, LongInt value);
  const UnicodeString& GetFontFamily() const { return FFontFamily; }
  void SetFontFamily(const UnicodeString& value);
  TZDThemePreset GetPreset() const { return FPreset; }
  // Custom keeps the values and notifies nobody; dark or light load that theme in one update block.
  void SetPreset(TZDThemePreset value);

  // Takes the values of a resolved theme inside one update block (the preset is left).
  void LoadFrom(const TZDTheme* theme);
  // Writes the values into a resolved theme (nothing for nullptr).
  void ApplyTo(TZDTheme* theme) const;
  // Copies another settings object inside one update block (one notification); any other source
  // raises the streaming system's conversion error.
  void Assign(TPersistent* source) override;

  // The stored tests of the values: true exactly for a custom preset.
  bool IsCustom() const { return FPreset == ztpCustom; }
  bool IsCustomIdx(LongInt) const { return IsCustom(); }
  LongInt UpdateCount() const { return FUpdateCount; }

  std::function<void(TZDThemeSettings* sender)> OnChange;

 private:
  // A value changed: outside an update block the preset becomes custom and the owner is told.
  void ValueChanged();
  void Changed();

  TZDThemePreset FPreset = ztpDark;
  TZDColor FColors[ZDThemeColorCount] = {};
  Single FFloats[ZDThemeMetricCount] = {};
  UnicodeString FFontFamily;
  LongInt FFontSizes[ZDThemeFontSizeCount] = {};
  LongInt FUpdateCount = 0;
};

}  // namespace zp
