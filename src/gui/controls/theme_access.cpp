// How a control finds its theme: the nearest styled control's resolved theme (its base theme with
// its own overrides on top), else the surface's.
#include "gui/controls/control.h"
#include "gui/controls/surface.h"

namespace zp {

TZDTheme* TZDControl::GetTheme() {
  for (TZDControl* c = this; c; c = c->Parent)
    if (c->Style && c->Style->Styled) return c->ResolvedStyleTheme();
  return Surface ? Surface->Theme : nullptr;
}

TZDTheme* TZDControl::ResolvedStyleTheme() {
  TZDTheme* base = Parent ? Parent->GetTheme() : (Surface ? Surface->Theme : nullptr);
  if (!base) return nullptr;
  if (!ResolvedTheme) {
    ResolvedTheme = New<TZDTheme>();
    ThemeDirty = true;
  }
  if (ThemeDirty) {
    ResolvedTheme->Assign(base);
    Style->ApplyTo(ResolvedTheme);
    ThemeDirty = false;
  }
  return ResolvedTheme;
}

bool TZDControl::StyledChain() const {
  for (const TZDControl* c = this; c; c = c->Parent)
    if (c->Style && c->Style->Styled) return true;
  return false;
}

TZDColor TZDControl::StyleColor(LongInt index, TZDColor def) const {
  for (const TZDControl* c = this; c; c = c->Parent) {
    if (!c->Style || !c->Style->Styled) continue;
    if (const TZDColor v = c->Style->GetColor(index)) return v;
  }
  return def;
}

TZDFont* TZDControl::ThemeFont(LongInt size, TZDFontStyles styles) {
  TZDTheme* theme = GetTheme();
  if (!Surface || !theme) return nullptr;
  styles.Bits = Byte(styles.Bits | theme->FontStyle.Bits);
  return Surface->FontCache->Get(theme->FontFamily, size, styles);
}

TZDFont* TZDControl::GetFont() {
  if (!Surface) return nullptr;
  TZDTheme* theme = GetTheme();
  if (theme && theme != Surface->Theme)
    return Surface->FontCache->Get(theme->FontFamily, theme->FontSize, theme->FontStyle);
  return Surface->DefaultFont();
}

Single TZDControl::GetDefaultHeight() {
  TZDTheme* theme = GetTheme();
  return theme ? theme->ControlHeight : 26.0f;
}

void TZDControl::StyleChanged() {
  Surface_ThemeChanged();
  RequestLayout();
  if (Parent) Parent->RequestLayout();
  Invalidate();
}

void TZDControl::Surface_ThemeChanged() {
  ThemeDirty = true;
  ThemeChanged();
  // A copy: a ThemeChanged handler may rebuild its children.
  const std::vector<TZDControl*> children = Children;
  for (TZDControl* c : children)
    if (IsLiveObject(c) && c->Parent == this) c->Surface_ThemeChanged();
}

}  // namespace zp
