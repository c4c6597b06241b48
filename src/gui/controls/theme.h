// Themes and styles. A theme is one complete set of colours, metrics and font settings; a style is a
// sparse set of overrides attached to a control, which its subtree sees on top of the theme in force
// above it.
#pragma once

#include "gui/controls/component.h"
#include "gui/render/fonts.h"

namespace zp {

class TZDControl;

constexpr LongInt ZDThemeColorCount = 24;
constexpr LongInt ZDThemeMetricCount = 5;
constexpr LongInt ZDThemeFontSizeCount = 3;

// Colour indexes.
enum : LongInt {
  ztcBackground,
  ztcPanel,
  ztcPanelBorder,
  ztcFace,
  ztcFaceHover,
  ztcFaceDown,
  ztcFaceDisabled,
  ztcBorder,
  ztcBorderFocus,
  ztcText,
  ztcTextDim,
  ztcTextDisabled,
  ztcAccent,
  ztcAccentHover,
  ztcAccentText,
  ztcSelection,
  ztcInput,
  ztcInputBorder,
  ztcTrack,
  ztcThumb,
  ztcThumbHover,
  ztcShadow,
  ztcTooltip,
  ztcTooltipText
};

// The published names of the colours, by index.
extern const char16_t* const ZDThemeColorNames[ZDThemeColorCount];

class TZDTheme : public TBetterObject {
  ZP_CLASS(TZDTheme, TBetterObject)
 public:
  void Init() override;
  void ApplyDark();
  void ApplyLight();
  void Assign(const TZDTheme* source);

  TZDColor Colors[ZDThemeColorCount] = {};
  Single Radius = 4.0f;
  Single BorderWidth = 1.0f;
  UnicodeString FontFamily;
  LongInt FontSize = 14, FontSizeSmall = 12, FontSizeLarge = 20;
  TZDFontStyles FontStyle;
  Single ControlHeight = 26.0f;
  Single ScrollBarSize = 12.0f;
  Single Spacing = 6.0f;
};

class TZDStyle : public TPersistent {
  ZP_CLASS(TZDStyle, TPersistent)
 public:
  TZDStyle() = default;
  explicit TZDStyle(TZDControl* owner) : FOwnerControl(owner) {}
  void Init() override;

  TPersistent* GetOwner() const override;
  TZDControl* OwnerControl() const { return FOwnerControl; }
  void ClearOwner() { FOwnerControl = nullptr; }
  void Assign(TPersistent* source) override;

  void Clear();
  bool IsEmpty() const;
  void Changed();
  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();

  TZDColor GetColor(LongInt index) const;
  void SetColor(LongInt index, TZDColor value);
  Single GetFloat(LongInt index) const;
  void SetFloat(LongInt index, Single value);
  bool StoredFloatIdx(LongInt index) const { return GetFloat(index) >= 0; }
  LongInt GetFontSize(LongInt index) const;
  void SetFontSize(LongInt index, LongInt value);
  const UnicodeString& GetFontFamily() const { return FFontFamily; }
  void SetFontFamily(const UnicodeString& value);
  TZDFontStyles GetFontStyle() const { return FFontStyle; }
  void SetFontStyle(TZDFontStyles value);
  void ApplyTo(TZDTheme* theme) const;

  LongInt UpdateCount = 0;
  bool Styled = false;

 private:
  TZDControl* FOwnerControl = nullptr;
  TZDColor FColors[ZDThemeColorCount] = {};
  Single FFloats[ZDThemeMetricCount] = {-1, -1, -1, -1, -1};
  UnicodeString FFontFamily;
  LongInt FFontSizes[ZDThemeFontSizeCount] = {};
  TZDFontStyles FFontStyle;
};

}  // namespace zp
