/*
 * Builds colour palettes from eleven base colours each and copies a chosen one into the theme
 * settings. Table rows go through MakeRow to Make, which uses some base colours as they are and
 * blends the rest; Brand calls Make too, then replaces the blends with fixed colours.
 * ZeltoPalettes builds the whole list anew on each call, and ZeltoPalette searches it by key.
 * ApplyZeltoPalette fetches colours by number through ColorAt, so that order has to match the
 * theme's colour indexes. It also remembers the first font family it meets, to return to after a
 * monospace palette.
 */
#include "gui/controls/zelto_brand.h"

namespace zp {

// Must stay above gZeltoPalette, whose initialiser calls Brand and reads this name: globals in one
// file are initialised from top to bottom.
UnicodeString ZeltoBrandName = u"zeltoplayer.com";

namespace {

struct TPaletteRow {
  const char16_t* Key;
  const char16_t* Name;
  // B[0] to B[10] become b1 to b11 of Make, so B[5] is b6, the accent. A row with fewer than
  // eleven colours would still compile, with zeros for the rest.
  TZDColor B[11];
  bool Monospace;
};

// Rows 1 to 21 of the menu; the brand palette (row 0) is Brand().
const TPaletteRow kRows[] = {
    {u"crimson",
     u"Crimson",
     {0xFF160A0C, 0xFF2A1317, 0xFF5A1E27, 0xFFF5E6E8, 0xFFC29AA0, 0xFFE0303F, 0xFFFF6470, 0xFFFFFFFF,
      0xFF6E1622, 0xFFC42332, 0xFF8A1520},
     false},
    {u"halloween",
     u"Halloween",
     {0xFF120D16, 0xFF241A2C, 0xFF4A2E5C, 0xFFF3E9DC, 0xFFB7A3C4, 0xFFFF7A1A, 0xFFFFA552, 0xFF1A0E05,
      0xFF5A2E78, 0xFFFF7A1A, 0xFFC2570A},
     false},
    {u"tealslate",
     u"Teal Slate",
     {0xFF0F1517, 0xFF1B2629, 0xFF2F4549, 0xFFE3EEF0, 0xFF93AAAE, 0xFF2EC4B6, 0xFF6FE3D8, 0xFF06201E,
      0xFF1D5A57, 0xFF22A699, 0xFF157A70},
     false},
    {u"garden",
     u"Garden",
     {0xFF14120C, 0xFF252116, 0xFF4A4128, 0xFFEEE6D2, 0xFFADA284, 0xFF8DB255, 0xFFB5D67E, 0xFF18200A,
      0xFF4A5A26, 0xFF6F9A3A, 0xFF4E7027},
     false},
    {u"emerald",
     u"Emerald",
     {0xFF08130F, 0xFF11241B, 0xFF1E4A36, 0xFFE2F5EC, 0xFF8FBFA8, 0xFF1FCB7F, 0xFF5CE6A6, 0xFF03190E,
      0xFF136B45, 0xFF18A86A, 0xFF0F7A4C},
     false},
    {u"diamond",
     u"Diamond",
     {0xFF0E1116, 0xFF1C2330, 0xFF3A4B63, 0xFFF2F6FC, 0xFFA7B6CC, 0xFF9FD8FF, 0xFFD2EEFF, 0xFF0A1622,
      0xFF2F4C70, 0xFF7FC4F2, 0xFF4F93C4},
     false},
    {u"cga",
     u"CGA",
     {0xFF000000, 0xFF0A0A14, 0xFF55FFFF, 0xFFFFFFFF, 0xFF55FFFF, 0xFFFF55FF, 0xFFFF99FF, 0xFF000000,
      0xFFAA00AA, 0xFFFF55FF, 0xFFAA00AA},
     true},
    {u"matrix",
     u"Matrix",
     {0xFF000800, 0xFF001A06, 0xFF0F5A1E, 0xFF33FF66, 0xFF1FAA44, 0xFF33FF66, 0xFF88FFAA, 0xFF001A06,
      0xFF0A4A1A, 0xFF22CC55, 0xFF118833},
     true},
    {u"mint",
     u"Mint",
     {0xFF0E1412, 0xFF1A2521, 0xFF35503F, 0xFFF4FFF8, 0xFFA9C9B6, 0xFFB8F5D0, 0xFFE8FFF2, 0xFF0B1F14,
      0xFF2F5E46, 0xFF9BE8BE, 0xFF62B88A},
     false},
    {u"graphite",
     u"Graphite",
     {0xFF141619, 0xFF22262B, 0xFF3A4048, 0xFFE6E9ED, 0xFF9AA2AD, 0xFFB8C4D2, 0xFFDDE5EE, 0xFF15181C,
      0xFF3E4652, 0xFF9AA6B5, 0xFF6E7987},
     false},
    {u"midnight",
     u"Midnight",
     {0xFF0A0E1A, 0xFF141B2E, 0xFF27345A, 0xFFE4EAF8, 0xFF8D9BBE, 0xFF4C8DFF, 0xFF86B2FF, 0xFF06102A,
      0xFF1E3A78, 0xFF3D7BF0, 0xFF2858B8},
     false},
    {u"synthwave",
     u"Synthwave",
     {0xFF120A1E, 0xFF1F1233, 0xFF4A2470, 0xFFF7E8FF, 0xFFC0A0D8, 0xFFFF3EA5, 0xFFFF7CC4, 0xFF1E0614,
      0xFF6A1E8A, 0xFFFF3EA5, 0xFFC21F7C},
     false},
    {u"ocean",
     u"Deep Sea",
     {0xFF07131C, 0xFF0E2230, 0xFF1B4459, 0xFFE0F2FA, 0xFF86B3C8, 0xFF2BB3E8, 0xFF6ED0F5, 0xFF03141E,
      0xFF125670, 0xFF1E97CC, 0xFF136E96},
     false},
    {u"sunset",
     u"Sunset",
     {0xFF170D12, 0xFF28161E, 0xFF5A2C38, 0xFFFCEDE4, 0xFFD1A898, 0xFFFF7E5F, 0xFFFFB088, 0xFF2A0D06,
      0xFF7A2E48, 0xFFFF6B4A, 0xFFC24A30},
     false},
    {u"royal",
     u"Royal Purple",
     {0xFF110B19, 0xFF1E1430, 0xFF432C68, 0xFFF0E8FF, 0xFFB1A2CF, 0xFFA77BFF, 0xFFC9ACFF, 0xFF140A26,
      0xFF4E2F88, 0xFF8F5CF0, 0xFF6A3EC0},
     false},
    {u"rosegold",
     u"Rose Gold",
     {0xFF171012, 0xFF271A1E, 0xFF55383F, 0xFFFBEDEE, 0xFFCBA8AC, 0xFFE8A49C, 0xFFF6C8C1, 0xFF2A1214,
      0xFF6A3A40, 0xFFD98C84, 0xFFA9655F},
     false},
    {u"espresso",
     u"Espresso",
     {0xFF140E0A, 0xFF231812, 0xFF4A3426, 0xFFF2E6D9, 0xFFB7A08A, 0xFFC89B6D, 0xFFE2C29F, 0xFF1E120A,
      0xFF5C3E28, 0xFFB5835A, 0xFF85603F},
     false},
    {u"cyberpunk",
     u"Cyberpunk",
     {0xFF0B0C10, 0xFF15171E, 0xFF2E3340, 0xFFF2F2F2, 0xFF9AA3B5, 0xFFFCEE0A, 0xFFFFF66B, 0xFF101010,
      0xFF1C5A66, 0xFFFCEE0A, 0xFFC2B700},
     false},
    {u"nord",
     u"Nord",
     {0xFF242933, 0xFF2E3440, 0xFF434C5E, 0xFFECEFF4, 0xFFA8B1C2, 0xFF88C0D0, 0xFF8FBCBB, 0xFF1B2029,
      0xFF3B5266, 0xFF81A1C1, 0xFF5E81AC},
     false},
    {u"dracula",
     u"Dracula",
     {0xFF1E1F29, 0xFF282A36, 0xFF44475A, 0xFFF8F8F2, 0xFFA4A8C8, 0xFFBD93F9, 0xFFFF79C6, 0xFF1E1F29,
      0xFF44475A, 0xFFBD93F9, 0xFF8A63D2},
     false},
    {u"solarized",
     u"Solarized",
     {0xFF00212B, 0xFF073642, 0xFF1C5260, 0xFFEEE8D5, 0xFF93A1A1, 0xFFB58900, 0xFFD7A800, 0xFF002B36,
      0xFF1E5866, 0xFF268BD2, 0xFF1A6AA3},
     false},
};

TZeltoPalette MakeRow(const TPaletteRow& r) {
  return Make(r.Key, r.Name, r.B[0], r.B[1], r.B[2], r.B[3], r.B[4], r.B[5], r.B[6], r.B[7], r.B[8], r.B[9],
              r.B[10], r.Monospace);
}

}  // namespace

// Starts as the brand palette. ApplyZeltoPalette does not update it, so it does not follow the
// palette applied last.
TZeltoPalette gZeltoPalette = Brand();
// Empty means that no font family has been remembered yet.
UnicodeString gDefaultFont;

TZDColor TZeltoPalette::ColorAt(LongInt index) const {
  // The place in this array is the colour's index, with Background at 0 and ThumbHover at 20.
  // Moving an entry would send colours to the wrong theme slots without any error.
  const TZDColor all[28] = {
      Background, Panel,          PanelBorder,  Face,        FaceHover,      FaceDown,      FaceDisabled,
      Border,     BorderFocus,    Text,         TextDim,     TextDisabled,   Accent,        AccentHover,
      AccentText, Selection,      Input,        InputBorder, Track,          Thumb,         ThumbHover,
      FaceAlt,    FaceMarkStrong, FaceMarkSoft, Highlight,   HighlightLight, HighlightDark, AccentAlt};
  // An index outside 0 to 27 yields 0 and raises nothing.
  return index >= 0 && index < 28 ? all[index] : 0;
}

TZDColor Lerp(TZDColor a, TZDColor b, double t) {
  return ZDColorLerp(a, b, Single(t));
}

TZeltoPalette Make(const UnicodeString& key, const UnicodeString& name, TZDColor b1, TZDColor b2, TZDColor b3,
                   TZDColor b4, TZDColor b5, TZDColor b6, TZDColor b7, TZDColor b8, TZDColor b9, TZDColor b10,
                   TZDColor b11, bool monospace) {
  TZeltoPalette p;
  p.Key = key;
  p.Name = name;
  p.Background = b1;
  p.Panel = Lerp(b1, b2, 0.4);
  p.PanelBorder = b3;
  p.Face = b2;
  // Hover and pressed faces are the face colour shifted slightly towards the text colour, by 7 and
  // 12 percent, and FaceAlt by 3, so they contrast with the face in both dark and light palettes.
  p.FaceHover = Lerp(b2, b4, 0.07);
  p.FaceDown = Lerp(b2, b4, 0.12);
  p.FaceDisabled = Lerp(b1, b2, 0.5);
  p.Border = b3;
  p.BorderFocus = b6;
  p.Text = b4;
  p.TextDim = b5;
  p.TextDisabled = Lerp(b5, b1, 0.45);
  // b6 also serves as BorderFocus and AccentAlt and is blended into Thumb and both face marks, so
  // changing this one base colour shifts six entries.
  p.Accent = b6;
  p.AccentHover = b7;
  p.AccentText = b8;
  p.Selection = b9;
  p.Input = Lerp(b1, b2, 0.25);
  p.InputBorder = b3;
  p.Track = b2;
  p.Thumb = Lerp(b2, b6, 0.3);
  p.ThumbHover = b11;
  p.FaceAlt = Lerp(b2, b4, 0.03);
  p.FaceMarkStrong = Lerp(b2, b6, 0.38);
  p.FaceMarkSoft = Lerp(b2, b6, 0.16);
  p.Highlight = b10;
  p.HighlightLight = b7;
  p.HighlightDark = b11;
  p.AccentAlt = b6;
  p.Monospace = monospace;
  return p;
}

TZeltoPalette Brand() {
  TZeltoPalette p = Make(u"zelto", ZeltoBrandName, 0xFF1C120A, 0xFF2A1B0F, 0xFF4E3418, 0xFFF6E7C8, 0xFFB9A281,
                         0xFFF4B740, 0xFFFFD98A, 0xFF2A1606, 0xFF7A4A12, 0xFFE08A1E, 0xFFA85A10, false);
  // These have to follow Make, which would otherwise overwrite them. They cover every colour Make
  // blends, so editing the base colours above does not change them.
  p.Panel = 0xFF221509;
  p.FaceHover = 0xFF3A2614;
  p.FaceDown = 0xFF4A3018;
  p.FaceDisabled = 0xFF22180F;
  p.TextDisabled = 0xFF76644E;
  p.Input = 0xFF1F140B;
  p.Thumb = 0xFF6B4A22;
  p.ThumbHover = 0xFFA85A10;
  p.FaceAlt = 0xFF30200F;
  p.FaceMarkStrong = 0xFF6A4210;
  p.FaceMarkSoft = 0xFF3E3418;
  return p;
}

std::vector<TZeltoPalette> ZeltoPalettes() {
  std::vector<TZeltoPalette> list;
  list.reserve(1 + std::size(kRows));
  list.push_back(Brand());
  for (const TPaletteRow& r : kRows) list.push_back(MakeRow(r));
  // Found by position: the brand is 0 and CGA is the seventh table row. Inserting or moving a row
  // before it would give these four colours to another palette.
  TZeltoPalette& cga = list[7];
  cga.FaceAlt = 0xFF0A0A0A;
  cga.FaceMarkStrong = 0xFF5A005A;
  cga.FaceMarkSoft = 0xFF003A3A;
  cga.AccentAlt = 0xFF55FFFF;
  return list;
}

TZeltoPalette ZeltoPalette(UnicodeStringView key) {
  // The temporary list lives until the loop ends and p is returned as a copy, so nothing refers to
  // the list afterwards. Keys must match exactly, including case; an unknown one falls back to the
  // brand palette.
  for (TZeltoPalette& p : ZeltoPalettes())
    if (p.Key == key) return p;
  return Brand();
}

void ApplyZeltoPalette(TZDThemeSettings* settings, const TZeltoPalette& palette) {
  if (!settings) return;
  // Must run before any SetFontFamily below, or the monospace family could be remembered as the
  // default. Later calls keep the first non-empty family, whichever settings object they get.
  if (gDefaultFont.empty()) gDefaultFont = settings->GetFontFamily();
  // Stops at ThumbHover; the seven entries after it in ColorAt, from FaceAlt to AccentAlt, are not
  // copied to the settings.
  for (LongInt i = 0; i <= ztcThumbHover; ++i) settings->SetColor(i, palette.ColorAt(i));
  // Tooltips take the palette's face and text; the shadow keeps its value.
  settings->SetColor(ztcTooltip, palette.Face);
  settings->SetColor(ztcTooltipText, palette.Text);
  // Leaving a monospace palette brings the remembered family back; the comparison avoids setting a
  // family that is already in place.
  if (palette.Monospace)
    settings->SetFontFamily(u"Menlo");
  else if (!gDefaultFont.empty() && gDefaultFont != settings->GetFontFamily())
    settings->SetFontFamily(gDefaultFont);
}

void ApplyZeltoTheme(TZDThemeSettings* settings) {
  // Builds the brand palette afresh and does not read gZeltoPalette, so changes made to that
  // variable have no effect here.
  ApplyZeltoPalette(settings, Brand());
}

}  // namespace zp
