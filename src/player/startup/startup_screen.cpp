// The start-up screen's window, controls, colours and drawing; its pages are startup_pages.cpp.
#include "player/startup/startup_screen.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "gui/controls/theme.h"
#include "gui/controls/zelto_brand.h"
#include "gui/render/canvas.h"

namespace zp {

namespace {

// Holds empty functions until SetStartupStation is called; the pages then use their fallbacks.
TStartupStation gStation;

// Fill of a row that is under the mouse but not selected.
constexpr TZDColor kHotRow = 0xFF3A2614u;
// The window colour before the first theme change (red 0x1C, green 0x0E, blue 0x0A).
constexpr TZDColor kFirstWindowColour = 0xFF1C0E0Au;
// Window size, then the left edge and width of the text column: 1080 - 474 - 48 leaves 558, so the
// column ends at 1032.
constexpr Single kW = 1080, kH = 680, kX = 474, kCW = kW - kX - 48;

}  // namespace

// Replaces the station as a whole. References from StartupStation see the new one at once, while
// work that copied a function out beforehand keeps the old function.
void SetStartupStation(TStartupStation station) {
  gStation = std::move(station);
}

const TStartupStation& StartupStation() {
  return gStation;
}

UnicodeString WebServiceName() {
  return APGet(u"web_service_name", ZeltoBrandName);
}

// ---- background and buttons ---------------------------------------------------------------------

void TWelcomeBack::Init() {
  inherited::Init();
  HitTestVisible = false;
}

void TWelcomeBack::BeginDetach() {
  // Done before the inherited detach, while the control is still attached.
  for (TZDGlowLayer& g : Glows) g.DropTexture();
  inherited::BeginDetach();
}

void TWelcomeBack::SurfaceChanged() {
  inherited::SurfaceChanged();
  StartAnimation();
}

void TWelcomeBack::Animate(Double elapsed) {
  // Only adds up the time and asks for a repaint; Paint derives the glow positions from the total,
  // so no other animation state is kept.
  Time += elapsed;
  Invalidate();
}

void TWelcomeBack::Paint(TZDCanvas* canvas) {
  // The glows move in the part to the right of the art, 650 wide in a 1080 window. The first one's
  // centre swings between 0.63 and 0.87 of that, from about x = 840 to 996.
  const double w = Width, h = Height, t = Time / 1000, s = w - 430;
  // The left strip is hidden by the art, so nothing is painted there.
  TZDClipScope visible(canvas, ZDRect(CoveredLeft, 0, Width, Height));
  canvas->FillRectVGradient(ZDRect(0, 0, Width, Height), C_BG_TOP(), C_BG_BOTTOM());
  // Comes after the gradient, which must cover normally; from here on the glows add their light to
  // it.
  TZDBlendScope additive(canvas, zbAdditive);
  Glows[0].Draw(canvas, Single(430 + s * (0.75 + 0.12 * std::sin(0.13 * t))),
                Single(h * (0.18 + 0.06 * std::cos(0.11 * t))), 420, 300, AtPercent(C_AMBER(), 13));
  Glows[1].Draw(canvas, Single(430 + s * (0.25 + 0.10 * std::cos(0.09 * t))),
                Single(h * (0.85 + 0.05 * std::sin(0.17 * t))), 520, 260, AtPercent(C_AMBER_DK(), 16));
  Glows[2].Draw(canvas, Single(430 + s * (0.55 + 0.20 * std::sin(0.05 * t))), Single(h * 0.5), 300, 300,
                AtPercent(C_GOLD(), 5));
}

void TGoldButton::Init() {
  inherited::Init();
  SetPrimary(false);
  PaletteColours = true;
}

void TGoldButton::Paint(TZDCanvas* canvas) {
  // The palette is read at each paint, so a new theme needs only a repaint. With PaletteColours
  // off, the button keeps the colours set on it.
  if (PaletteColours) {
    FillColor = gZeltoPalette.Highlight;
    HighlightColor = gZeltoPalette.AccentHover;
    DownColor = gZeltoPalette.HighlightDark;
    LineColor = gZeltoPalette.Accent;
  }
  inherited::Paint(canvas);
}

// ---- the window ----------------------------------------------------------------------------------

TfrmStartup* TfrmStartup::CreateAt(TStartupPage startPage, bool showSetup) {
  // The fields are set before ShowPage, which reads FPage. FChoice starts as scClosed, so a window
  // closed by its frame reports that.
  auto* f = lcl::CreateForm<TfrmStartup>();
  f->FPage = startPage;
  f->FChoice = scClosed;
  f->FShowSetup = showSetup;
  f->SetDarkMode(true);
  f->SetCaption(u"ZeltoPlayer");
  // The layout uses fixed coordinates and would not follow another size.
  if (f->Window()) SDL_SetWindowResizable(static_cast<SDL_Window*>(f->Window()), SDL_FALSE);
  f->MakeControls();
  f->ShowPage();
  return f;
}

void TfrmStartup::BeginDetach() {
  if (Art) Art->DropTextures();
  // The timer goes before the controls do, because its tick can reach LoadVenues, which reads the
  // search box.
  FreeAndNil(SearchTimer);
  inherited::BeginDetach();
}

bool TfrmStartup::HandleEvent(const void* sdlEvent) {
  const auto& e = *static_cast<const SDL_Event*>(sdlEvent);
  // The page sees Enter and Escape before any control does.
  if (e.type == SDL_KEYDOWN && e.key.windowID == WindowID()) {
    const SDL_Keycode k = e.key.keysym.sym;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE) {
      Word key = k == SDLK_ESCAPE ? 27 : 13;
      PageKeyDown(key);
      // A used key stops here, so Enter in the search box or a drop-down acts as Next. PageKeyDown
      // leaves the key unchanged if it has no use for it.
      if (key == 0) return true;
    }
  }
  return inherited::HandleEvent(sdlEvent);
}

void TfrmStartup::DoShow() {
  inherited::DoShow();
  const TRect wa = WorkAreaAt({Left(), Top()});
  // Centres the window but never moves it above or left of the work area: with 1024 pixels of
  // width, (1024 - 1080) / 2 is -28, so the offset becomes 0.
  SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - Width()) / 2),
             wa.Top + std::max<LongInt>(0, (wa.Height() - Height()) / 2));
  // CreateAt has already shown the page once; this pass gives the list another chance to take the
  // focus, now that the window is being shown.
  ShowPage();
}

TZDColor TfrmStartup::WindowColour() const {
  return Root() ? Root()->Color : kFirstWindowColour;
}

TZDLabel* TfrmStartup::NewLabel(TZDControl* parent, LongInt size, bool bold, TZDColor colour) {
  auto* l = NewControl<TZDLabel>(parent);
  l->FontSize = size;
  if (bold) l->FontStyle.Include(zfsBold);
  l->TextColor = colour;
  l->WordWrap = true;
  l->VAlign = zvaTop;
  l->SetCaption(u"");
  return l;
}

void TfrmStartup::MakeControls() {
  SetBounds(Left(), Top(), LongInt(kW), LongInt(kH));
  TZDControl* root = Root();
  // Returning here leaves Back null, which ShowPage, Layout and ApplyTheme test before they touch
  // any control.
  if (!root || !Host()) return;
  root->Color = kFirstWindowColour;
  Host()->ZoomShortcuts = false;
  // Must precede the labels below, which take their colours once, when they are made.
  gZeltoPalette = ZeltoPalette(APGet(u"ui_theme", u"zelto"));
  Host()->GetTheme()->SetPreset(ztpCustom);
  ApplyZeltoPalette(Host()->GetTheme(), gZeltoPalette);
  Host()->OnSurfaceReady = [this](TObject*) {
    // The surface may become ready before Art exists, hence the test; the end of this method
    // covers the opposite order.
    if (Art) Art->LoadSlides(Host());
  };

  Back = NewControl<TWelcomeBack>(root);
  Art = NewControl<TWelcomeArt>(Back);
  // Must equal the width Layout gives Art, or a strip is left unpainted or painted for nothing.
  Back->CoveredLeft = 430;
  Kicker = NewLabel(Back, 13, true, AtPercent(C_AMBER(), 90));
  Title = NewLabel(Back, 34, true, C_GOLD());
  Subtitle = NewLabel(Back, 17, false, C_CREAM());
  Search = NewControl<TZDEdit>(Back);
  Search->Placeholder = u"Not listed? Type the name of the place";
  Search->OnChange = [this](TZDControl*) {
    // Off and on again restarts the 400 ms wait, so a lookup starts only after a pause in typing,
    // not at each letter.
    SearchTimer->SetEnabled(false);
    SearchTimer->SetEnabled(true);
  };
  List = NewControl<TZDListBox>(Back);
  List->SetItemHeight(74);
  List->OnDrawItem = [this](TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& rect,
                            bool selected, bool hot) { DrawRow(sender, canvas, index, rect, selected, hot); };
  List->OnDblClick = [this](TZDControl*) {
    if (NextButton->Enabled) NextClick();
  };
  // A style colour of 0 counts as unset: this one is set and fully transparent.
  for (LongInt c : {LongInt(ztcInput), LongInt(ztcInputBorder), LongInt(ztcBorderFocus)})
    List->GetStyle()->SetColor(c, 0x00010101u);

  WhenPanel = NewControl<TZDControl>(Back);
  StartsLabel = NewLabel(WhenPanel, 15, true, C_GOLD());
  StartsLabel->SetCaption(u"THE SHOW STARTS");
  StartBox = NewControl<TZDComboBox>(WhenPanel);
  StartBox->DropDownCount = 12;
  StartBox->OnChange = [this](TZDControl*) {
    // The closing times depend on the start and must be refilled before the summary reads them.
    FillCloseTimes();
    UpdateSummary();
  };
  OpenLabel = NewLabel(WhenPanel, 16, false, C_CREAM());
  OpenLabel->VAlign = zvaCenter;
  OpenLabel->SetCaption(u"Open song requests");
  OpenMinutes = NewControl<TZDSpinEdit>(WhenPanel);
  OpenMinutes->Min = 0;
  OpenMinutes->Max = 240;
  OpenMinutes->Step = 5;
  OpenMinutes->SetValue(15);
  OpenMinutes->OnChange = [this](TZDControl*) { UpdateSummary(); };
  MinutesLabel = NewLabel(WhenPanel, 16, false, C_CREAM());
  MinutesLabel->VAlign = zvaCenter;
  MinutesLabel->SetCaption(u"minutes before showtime");
  ClosesLabel = NewLabel(WhenPanel, 15, true, C_GOLD());
  ClosesLabel->SetCaption(u"THE SHOW CLOSES");
  CloseBox = NewControl<TZDComboBox>(WhenPanel);
  CloseBox->DropDownCount = 12;
  CloseBox->OnChange = [this](TZDControl*) { UpdateSummary(); };
  Summary = NewLabel(WhenPanel, 16, false, C_CREAM());

  Status = NewLabel(Back, 15, false, C_CREAM_DIM());
  SwitchLink = NewLabel(Back, 15, false, C_GOLD());
  SwitchLink->FontStyle.Include(zfsUnderline);
  // The link needs mouse hits to receive its click and show the hand cursor.
  SwitchLink->HitTestVisible = true;
  SwitchLink->Cursor = zcHand;
  SwitchLink->OnClick = [this](TZDControl*) { SwitchClick(); };
  BackButton = NewControl<TGoldButton>(Back);
  BackButton->SetCaption(u"Back");
  BackButton->OnClick = [this](TZDControl*) { BackClick(); };
  NextButton = NewControl<TGoldButton>(Back);
  NextButton->SetCaption(u"Next");
  NextButton->SetPrimary(true);
  NextButton->OnClick = [this](TZDControl*) { NextClick(); };
  ThemeLabel = NewLabel(Back, 12, true, C_CREAM_DIM());
  ThemeLabel->VAlign = zvaCenter;
  ThemeLabel->SetCaption(u"THEME");
  ThemeBox = NewControl<TZDComboBox>(Back);
  ThemeBox->DropDownCount = 12;
  const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
  for (size_t i = 0; i < palettes.size(); ++i) {
    ThemeBox->GetItems()->Add(palettes[i].Name);
    if (palettes[i].Key == gZeltoPalette.Key) ThemeBox->SetItemIndex(LongInt(i));
  }
  // Set after the current theme was selected above, so that selection does not count as a change
  // by the user.
  ThemeBox->OnChange = [this](TZDControl*) { ThemeChange(); };

  SearchTimer = New<lcl::TTimer>();
  SearchTimer->SetInterval(400);
  SearchTimer->SetEnabled(false);
  SearchTimer->OnTimer = [this](TObject*) { SearchTimerTick(); };
  Layout();
  // A surface made ready with the window, before the handler was set, shows its slides now.
  if (Host()->GetSurface() && Host()->GetSurface()->Renderer) Art->LoadSlides(Host());
}

void TfrmStartup::Layout() {
  if (!Back) return;
  Back->SetBounds(0, 0, kW, kH);
  Art->SetBounds(0, 0, 430, kH);
  Kicker->SetBounds(kX, 40, kCW, 20);
  Title->SetBounds(kX, 62, kCW, 46);
  Subtitle->SetBounds(kX, 112, kCW, 48);
  if (Search->Visible) Search->SetBounds(kX, 168, kCW, 38);
  // The list gives way to the search box. It starts at 218 or 168 and is 312 or 362 high, so it
  // ends at 530 either way, as WhenPanel does.
  const Single y = Search->Visible ? 218 : 168;
  // Reaches 4 beyond the text column on both sides; DrawRow insets each row by 4, which lines the
  // cards up with the text.
  List->SetBounds(470, y, 566, 530 - y);
  WhenPanel->SetBounds(kX, 168, kCW, 362);
  StartsLabel->SetBounds(0, 0, kCW, 22);
  StartBox->SetBounds(0, 26, 330, 40);
  OpenLabel->SetBounds(0, 90, 160, 40);
  OpenMinutes->SetBounds(162, 90, 86, 40);
  MinutesLabel->SetBounds(258, 90, 300, 40);
  ClosesLabel->SetBounds(0, 152, kCW, 22);
  CloseBox->SetBounds(0, 178, 330, 40);
  Summary->SetBounds(0, 240, kCW, 122);
  Status->SetBounds(kX, 540, kCW, 24);
  SwitchLink->SetBounds(kX, 566, kCW, 22);
  BackButton->SetBounds(kX, 598, 130, 52);
  NextButton->SetBounds(792, 594, 240, 58);
  ThemeLabel->SetBounds(750, 28, 58, 30);
  ThemeBox->SetBounds(812, 28, 220, 30);
}

void TfrmStartup::ThemeChange() {
  const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
  const LongInt i = ThemeBox->GetItemIndex();
  // The index is valid here because the box was filled from ZeltoPalettes in the same order.
  // Picking the current theme again does nothing.
  if (i < 0 || size_t(i) >= palettes.size() || palettes[size_t(i)].Key == gZeltoPalette.Key) return;
  APPut(u"ui_theme", palettes[size_t(i)].Key, true);
  gZeltoPalette = palettes[size_t(i)];
  Log(u"Startup: theme " + gZeltoPalette.Name);
  ApplyTheme();
}

// Labels hold their own copy of a colour, so each must be set again after gZeltoPalette changes. A
// new label needs adding both to a colour group and to the repaint list.
void TfrmStartup::ApplyTheme() {
  if (!Host() || !Back) return;
  ApplyZeltoPalette(Host()->GetTheme(), gZeltoPalette);
  if (Root()) Root()->Color = gZeltoPalette.Background;
  Kicker->TextColor = AtPercent(C_AMBER(), 90);
  for (TZDLabel* l : {Title, StartsLabel, ClosesLabel, SwitchLink}) l->TextColor = C_GOLD();
  for (TZDLabel* l : {Subtitle, OpenLabel, MinutesLabel, Summary}) l->TextColor = C_CREAM();
  ThemeLabel->TextColor = C_CREAM_DIM();
  // An error on show keeps its own colour; the next SetStatus picks the right one anyway.
  if (!FStatusError) Status->TextColor = C_CREAM_DIM();
  Art->LoadSlides(Host());
  for (TZDControl* c :
       std::initializer_list<TZDControl*>{Kicker, Title, StartsLabel, ClosesLabel, SwitchLink, Subtitle,
                                          OpenLabel, MinutesLabel, Summary, ThemeLabel, Status})
    c->Invalidate();
  Back->Invalidate();
  List->Invalidate();
}

void TfrmStartup::DrawRow(TZDControl*, TZDCanvas* canvas, LongInt index, const TZDRect& rect, bool selected,
                          bool hot) {
  // The list may ask for a row that FRows does not have, so the index is checked before use.
  if (index < 0 || size_t(index) >= FRows.size()) return;
  const TChoiceRow& row = FRows[size_t(index)];
  // Leaves a gap between the cards: an item 74 high gets a card of 64.
  const TZDRect r = ZDRect(rect.Left + 4, rect.Top + 5, rect.Right - 4, rect.Bottom - 5);
  const Single cy = (r.Top + r.Bottom) / 2, rw = r.Right - r.Left, rh = r.Bottom - r.Top;
  TZDColor caption, detail;
  if (selected) {
    {
      // The inner block ends the additive blending before the card itself is filled, which has to
      // cover normally.
      TZDBlendScope additive(canvas, zbAdditive);
      canvas->FillGlow((r.Left + r.Right) / 2, cy, 0.6f * rw, 1.1f * rh, AtPercent(C_AMBER(), 22));
    }
    canvas->FillRoundRect(r, 14, C_AMBER());
    // The last corner is amber with its alpha removed, so the shine fades out instead of ending at
    // an edge. The inset of 8 at the sides keeps it off the rounded corners.
    canvas->FillRectGradient(ZDRect(r.Left + 8, r.Top, r.Right - 8, r.Bottom - 8), AtPercent(C_GOLD_HI(), 55),
                             AtPercent(C_GOLD(), 25), AtPercent(C_GOLD(), 15), C_AMBER() & 0x00FFFFFFu);
    canvas->FrameRoundRect(r, 14, C_GOLD_HI(), 1.5f);
    caption = C_INK();
    detail = AtPercent(C_INK(), 80);
  } else {
    canvas->FillRoundRect(r, 14, AtPercent(hot ? kHotRow : C_CARD(), 92));
    if (hot)
      canvas->FrameRoundRect(r, 14, AtPercent(C_GOLD(), 75), 1.5f);
    else
      canvas->FrameRoundRect(r, 14, C_CARD_EDGE(), 1);
    caption = C_CREAM();
    detail = C_CREAM_DIM();
  }
  canvas->FillCircle(r.Left + 22, cy, 5, selected ? C_INK() : C_GOLD());
  const TZDTextFlags flags{ztfSingleLine, ztfEllipsis};
  TZDFont* bold = List->ThemeFont(19, TZDFontStyles{zfsBold});
  if (!bold) return;
  // With a detail the card is split just below its middle: in a card 64 high the caption takes 9
  // to 36 and the detail 36 to 56. Without one the caption is centred over the full height.
  if (!row.Detail.empty()) {
    canvas->DrawText(bold, row.Caption, ZDRect(r.Left + 42, r.Top + 9, r.Right - 14, cy + 4), caption,
                     zhaLeft, zvaCenter, flags);
    if (TZDFont* small = List->ThemeFont(14, {}))
      canvas->DrawText(small, row.Detail, ZDRect(r.Left + 42, cy + 4, r.Right - 14, r.Bottom - 8), detail,
                       zhaLeft, zvaCenter, flags);
  } else {
    canvas->DrawText(bold, row.Caption, ZDRect(r.Left + 42, r.Top, r.Right - 14, r.Bottom), caption, zhaLeft,
                     zvaCenter, flags);
  }
}

}  // namespace zp
