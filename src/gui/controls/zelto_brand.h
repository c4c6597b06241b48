// The product's colour palettes: the brand palette and 21 named palettes the user can pick. A palette
// is 28 colours built from eleven base colours; applying one writes its first 21 colours (and the
// tooltip colours) into a host's theme settings, and a monospace palette switches the font family to
// "Menlo". The current palette is kept in gZeltoPalette for screens that read the colours beyond the
// theme (list rows, the start-up screen).
#pragma once

#include <vector>

#include "gui/controls/theme_settings.h"

namespace zp {

struct TZeltoPalette {
  UnicodeString Key;
  UnicodeString Name;
  TZDColor Background = 0, Panel = 0, PanelBorder = 0, Face = 0, FaceHover = 0, FaceDown = 0,
           FaceDisabled = 0, Border = 0, BorderFocus = 0, Text = 0, TextDim = 0, TextDisabled = 0, Accent = 0,
           AccentHover = 0, AccentText = 0, Selection = 0, Input = 0, InputBorder = 0, Track = 0, Thumb = 0,
           ThumbHover = 0, FaceAlt = 0, FaceMarkStrong = 0, FaceMarkSoft = 0, Highlight = 0,
           HighlightLight = 0, HighlightDark = 0, AccentAlt = 0;
  bool Monospace = false;

  // Colour i in field order (0 Background … 27 AccentAlt); 0 outside that range.
  TZDColor ColorAt(LongInt index) const;
};

// The display name of the brand palette (the product's web address).
extern UnicodeString ZeltoBrandName;
// The palette in force; starts as the brand palette.
extern TZeltoPalette gZeltoPalette;
// The theme font family in force before the first palette was applied (empty until then).
extern UnicodeString gDefaultFont;

TZDColor Lerp(TZDColor a, TZDColor b, double t);
TZeltoPalette Make(const UnicodeString& key, const UnicodeString& name, TZDColor b1, TZDColor b2, TZDColor b3,
                   TZDColor b4, TZDColor b5, TZDColor b6, TZDColor b7, TZDColor b8, TZDColor b9, TZDColor b10,
                   TZDColor b11, bool monospace);
TZeltoPalette Brand();
// The 22 palettes in menu order, built afresh on every call.
std::vector<TZeltoPalette> ZeltoPalettes();
// The palette with exactly this key (case-sensitive), else the brand palette.
TZeltoPalette ZeltoPalette(UnicodeStringView key);
// Writes the palette into the settings, one setter per value (each change notifies the host).
void ApplyZeltoPalette(TZDThemeSettings* settings, const TZeltoPalette& palette);
void ApplyZeltoTheme(TZDThemeSettings* settings);

}  // namespace zp
