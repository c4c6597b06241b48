/*
 * Supplies two built-in palettes with shared metrics and fonts, and lets a style override single
 * values of a theme. A style marks each unset value with a sentinel, and ApplyTo copies only the
 * set ones over a theme, leaving the rest as the theme had them. Style setters go through Changed,
 * which refreshes Styled and notifies the owning control unless an update is open.
 */
#include "gui/controls/theme.h"

#include "gui/controls/control.h"

namespace zp {

namespace {

// Entries are copied by position into Colors, so kDark and kLight must keep the same order. A
// missing entry would compile and become 0.
constexpr TZDColor kDark[ZDThemeColorCount] = {
    0xFF1E1F24u, 0xFF2A2C33u, 0xFF3A3D47u, 0xFF3B3F4Bu, 0xFF484D5Bu, 0xFF2C2F38u, 0xFF2E3037u, 0xFF555A69u,
    0xFF4CA3FFu, 0xFFE8EAF0u, 0xFF9AA0B0u, 0xFF6A6F7Cu, 0xFF3A8DE8u, 0xFF55A2F2u, 0xFFFFFFFFu, 0x803A8DE8u,
    0xFF16171Bu, 0xFF454956u, 0xFF22242Bu, 0xFF5E6475u, 0xFF7A8195u, 0x60000000u, 0xFF3A3D47u, 0xFFF0F2F8u};
constexpr TZDColor kLight[ZDThemeColorCount] = {
    0xFFF2F3F6u, 0xFFFFFFFFu, 0xFFD5D8E0u, 0xFFE6E8EEu, 0xFFD8DCE6u, 0xFFC8CDDAu, 0xFFECEDF1u, 0xFFB8BECCu,
    0xFF4CA3FFu, 0xFF1A1C22u, 0xFF606676u, 0xFFA0A6B4u, 0xFF3A8DE8u, 0xFF55A2F2u, 0xFFFFFFFFu, 0x803A8DE8u,
    0xFFFFFFFFu, 0xFFB8BECCu, 0xFFDADEE6u, 0xFFA8AEBCu, 0xFF8A92A4u, 0x60000000u, 0xFF2A2C33u, 0xFFF0F2F8u};

bool InRange(LongInt index, LongInt count) {
  return index >= 0 && index < count;
}

}  // namespace

const char16_t* const ZDThemeColorNames[ZDThemeColorCount] = {
    u"Background",   u"Panel",       u"PanelBorder", u"Face",      u"FaceHover", u"FaceDown",
    u"FaceDisabled", u"Border",      u"BorderFocus", u"Text",      u"TextDim",   u"TextDisabled",
    u"Accent",       u"AccentHover", u"AccentText",  u"Selection", u"Input",     u"InputBorder",
    u"Track",        u"Thumb",       u"ThumbHover",  u"Shadow",    u"Tooltip",   u"TooltipText"};

void TZDTheme::Init() {
  inherited::Init();
  ApplyDark();
}

void TZDTheme::ApplyDark() {
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) Colors[i] = kDark[i];
  Radius = 4.0f;
  BorderWidth = 1.0f;
  FontFamily = u"Segoe UI";
  FontSize = 14;
  FontSizeSmall = 12;
  FontSizeLarge = 20;
  FontStyle = {};
  ControlHeight = 26.0f;
  ScrollBarSize = 12.0f;
  Spacing = 6.0f;
}

void TZDTheme::ApplyLight() {
  // Called first for the metrics and fonts, which both palettes share; the loop then replaces the
  // colours. Any custom metrics on the theme are reset as well.
  ApplyDark();
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) Colors[i] = kLight[i];
}

// Copies field by field, so a field added to the theme must be added here too. A null source or
// the theme itself changes nothing.
void TZDTheme::Assign(const TZDTheme* source) {
  if (!source || source == this) return;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) Colors[i] = source->Colors[i];
  Radius = source->Radius;
  BorderWidth = source->BorderWidth;
  FontFamily = source->FontFamily;
  FontSize = source->FontSize;
  FontSizeSmall = source->FontSizeSmall;
  FontSizeLarge = source->FontSizeLarge;
  FontStyle = source->FontStyle;
  ControlHeight = source->ControlHeight;
  ScrollBarSize = source->ScrollBarSize;
  Spacing = source->Spacing;
}

void TZDStyle::Init() {
  inherited::Init();
  // These are the unset markers: 0 for colours and font sizes, -1 for metrics, empty for family
  // and style. A metric of 0 is thus a real override, while a colour of 0 cannot be one.
  for (TZDColor& c : FColors) c = 0;
  for (Single& f : FFloats) f = -1;
  for (LongInt& s : FFontSizes) s = 0;
  FFontFamily.clear();
  FFontStyle = {};
  Styled = false;
  UpdateCount = 0;
}

TPersistent* TZDStyle::GetOwner() const {
  return FOwnerControl;
}

void TZDStyle::Assign(TPersistent* source) {
  if (source == this) return;
  auto* s = dynamic_cast<TZDStyle*>(source);
  if (!s) {
    // A source that is null or not a style goes to the base class.
    inherited::Assign(source);
    return;
  }
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) FColors[i] = s->FColors[i];
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i) FFloats[i] = s->FFloats[i];
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i) FFontSizes[i] = s->FFontSizes[i];
  FFontFamily = s->FFontFamily;
  FFontStyle = s->FFontStyle;
  // The owner and the update count stay with this object; the owner hears of the whole copy once.
  Changed();
}

void TZDStyle::Clear() {
  for (TZDColor& c : FColors) c = 0;
  for (Single& f : FFloats) f = -1;
  for (LongInt& s : FFontSizes) s = 0;
  FFontFamily.clear();
  FFontStyle = {};
  Changed();
}

bool TZDStyle::IsEmpty() const {
  for (TZDColor c : FColors)
    if (c != 0) return false;
  for (Single f : FFloats)
    if (f >= 0) return false;
  for (LongInt s : FFontSizes)
    if (s > 0) return false;
  return FFontFamily.empty() && FFontStyle.IsEmpty();
}

void TZDStyle::Changed() {
  // Refreshed even while an update is open, so Styled is current although the owner has not been
  // told yet.
  Styled = !IsEmpty();
  if (UpdateCount > 0) return;
  if (FOwnerControl) FOwnerControl->StyleChanged();
}

void TZDStyle::EndUpdate() {
  // With two updates open, the first call only lowers the count to 1 and the second notifies. The
  // notification comes even if no value changed in between.
  if (UpdateCount > 0) --UpdateCount;
  if (UpdateCount == 0) Changed();
}

TZDColor TZDStyle::GetColor(LongInt index) const {
  return InRange(index, ZDThemeColorCount) ? FColors[index] : 0;
}

void TZDStyle::SetColor(LongInt index, TZDColor value) {
  if (!InRange(index, ZDThemeColorCount) || FColors[index] == value) return;
  FColors[index] = value;
  Changed();
}

Single TZDStyle::GetFloat(LongInt index) const {
  return InRange(index, ZDThemeMetricCount) ? FFloats[index] : -1.0f;
}

void TZDStyle::SetFloat(LongInt index, Single value) {
  if (!InRange(index, ZDThemeMetricCount)) return;
  // Written as a negation so that NaN is caught too: it fails the comparison and becomes -1, as
  // does -5. A stored NaN would never equal itself and would defeat the check for an unchanged
  // value.
  if (!(value >= 0)) value = -1;
  if (FFloats[index] == value) return;
  FFloats[index] = value;
  Changed();
}

LongInt TZDStyle::GetFontSize(LongInt index) const {
  return InRange(index, ZDThemeFontSizeCount) ? FFontSizes[index] : 0;
}

void TZDStyle::SetFontSize(LongInt index, LongInt value) {
  if (!InRange(index, ZDThemeFontSizeCount)) return;
  // Negative sizes fold into the unset marker, so -3 on an unset size changes nothing and does not
  // notify.
  if (value < 0) value = 0;
  if (FFontSizes[index] == value) return;
  FFontSizes[index] = value;
  Changed();
}

void TZDStyle::SetFontFamily(const UnicodeString& value) {
  if (FFontFamily == value) return;
  FFontFamily = value;
  Changed();
}

void TZDStyle::SetFontStyle(TZDFontStyles value) {
  if (FFontStyle == value) return;
  FFontStyle = value;
  Changed();
}

void TZDStyle::ApplyTo(TZDTheme* theme) const {
  if (!theme) return;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i)
    if (FColors[i] != 0) theme->Colors[i] = FColors[i];
  // The order of these pointers gives the metric indexes their meaning: index 0 is Radius and
  // index 4 is Spacing. With FFloats[0] at 0 a theme radius of 4 becomes 0; at -1 it stays 4.
  Single* metrics[ZDThemeMetricCount] = {&theme->Radius, &theme->BorderWidth, &theme->ControlHeight,
                                         &theme->ScrollBarSize, &theme->Spacing};
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i)
    if (FFloats[i] >= 0) *metrics[i] = FFloats[i];
  if (!FFontFamily.empty()) theme->FontFamily = FFontFamily;
  LongInt* sizes[ZDThemeFontSizeCount] = {&theme->FontSize, &theme->FontSizeSmall, &theme->FontSizeLarge};
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i)
    if (FFontSizes[i] > 0) *sizes[i] = FFontSizes[i];
  // A set style replaces the theme's style as a whole, and an empty one cannot clear it.
  if (!FFontStyle.IsEmpty()) theme->FontStyle = FFontStyle;
}

}  // namespace zp
