// The View menu (zoom, advanced tabs, theme, karaoke background), the About entry and the theme that
// recolours the window.
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "gui/controls/zelto_brand.h"
#include "gui/lcl/file_dialog.h"
#include "player/startup/session.h"
#include "player/startup/splash.h"
#include "player/ui/main_window.h"

namespace zp {

using lcl::NewMenuItem;
using lcl::TMenuItem;

namespace {
const char16_t* const kFilterKeys[] = {u"lens", u"mosaic", u"led", u"frost", u"plain"};
const char16_t* const kFilterCaptions[] = {u"&Glass lenses", u"&Mosaic", u"&LED wall", u"&Frosted glass",
                                           u"&Photo (no filter)"};

TMenuItem* Radio(TComponent* owner, const UnicodeString& caption, Byte group, TNotifyEvent click) {
  TMenuItem* i = NewMenuItem(owner, caption, std::move(click));
  i->RadioItem = true;
  i->GroupIndex = group;
  return i;
}
}  // namespace

void TfrmZUZIzidaVuvid::SetupZoom() {
  // 1: the View menu at position 3, or at the end.
  mnuView = NewMenuItem(this, u"&View");
  TMenuItem* top = mainmenu->Items();
  top->Insert(top->Count() < 3 ? top->Count() : 3, mnuView);
  TMenuItem* in = NewMenuItem(this, u"Zoom &In", [this](TObject* s) { mnuZoomInClick(s); });
  in->ShortCut = lcl::CtrlShortCut(187);
  TMenuItem* out = NewMenuItem(this, u"Zoom &Out", [this](TObject* s) { mnuZoomOutClick(s); });
  out->ShortCut = lcl::CtrlShortCut(189);
  TMenuItem* reset = NewMenuItem(this, u"&Actual Size", [this](TObject* s) { mnuZoomResetClick(s); });
  reset->ShortCut = lcl::CtrlShortCut(48);
  for (TMenuItem* i : {in, out, reset}) mnuView->Add(i);
  mnuView->Add(NewMenuItem(this, u"-"));
  mnuZoomLevel = NewMenuItem(this, u"Zoom: 100%");
  mnuZoomLevel->Enabled = false;
  mnuView->Add(mnuZoomLevel);
  mnuView->Add(NewMenuItem(this, u"-"));
  // 2
  mnuAdvancedTabs =
      NewMenuItem(this, u"Show &advanced tabs", [this](TObject* s) { mnuAdvancedTabsClick(s); });
  mnuAdvancedTabs->Checked = APGet(u"show_advanced_tabs", Int64(0)) != 0;
  mnuView->Add(mnuAdvancedTabs);
  ApplyAdvancedTabs();
  // 3
  mnuTheme = NewMenuItem(this, u"&Theme");
  mnuView->Add(mnuTheme);
  const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
  for (size_t i = 0; i < palettes.size(); ++i) {
    TMenuItem* t = Radio(this, palettes[i].Name, 7, [this](TObject* s) { mnuThemeClick(s); });
    t->Tag = NativeInt(i);
    t->Checked = palettes[i].Key == gZeltoPalette.Key;
    mnuTheme->Add(t);
  }
  // 4
  TMenuItem* back = NewMenuItem(this, u"&Karaoke background");
  mnuView->Add(back);
  auto backdrop = [this](TObject* s) { mnuBackdropClick(s); };
  mnuBackdropTheme = Radio(this, u"&Theme picture", 8, backdrop);
  mnuBackdropCustom = Radio(this, u"&My own picture...", 8, backdrop);
  mnuBackdropNone = Radio(this, u"&None", 8, backdrop);
  for (TMenuItem* i : {mnuBackdropTheme, mnuBackdropCustom, mnuBackdropNone}) back->Add(i);
  back->Add(NewMenuItem(this, u"-"));
  mnuBackdropNext =
      NewMenuItem(this, u"Show &another theme picture", [this](TObject* s) { mnuBackdropNextClick(s); });
  back->Add(mnuBackdropNext);
  back->Add(NewMenuItem(this, u"-"));
  mnuBackdropFilters.clear();
  for (size_t i = 0; i < 5; ++i) {
    TMenuItem* f = Radio(this, kFilterCaptions[i], 9, [this](TObject* s) { mnuBackdropFilterClick(s); });
    f->Hint = kFilterKeys[i];
    mnuBackdropFilters.push_back(f);
    back->Add(f);
  }
  mnuBackdropAnimate = NewMenuItem(this, u"&Animate", [this](TObject* s) { mnuBackdropAnimateClick(s); });
  back->Add(mnuBackdropAnimate);
  // 5
  if (Panel13) {
    KaraokeBackdrop = NewControl<TKaraokeBackdrop>(Panel13);
    KaraokeBackdrop->SetName(u"KaraokeBackdrop");
    KaraokeBackdrop->SetAlign(zalClient);
    KaraokeBackdrop->SendToBack();
    KaraokeBackdrop->CoverControl = tabPerformerEdit;
    KaraokeBackdrop->Reload();
  }
  ShowBackdropChoice();
  InitPerformerDetails();
  // 6
  Host()->SetZoom(double(APGet(u"ui_zoom_pct", Int64(100))) / 100.0);
  Host()->OnZoomChange = [this](TObject* s) { ZDHostZoomChange(s); };
  ShowZoomLevel();
}

void TfrmZUZIzidaVuvid::SetupAbout() {
  mnuAbout = NewMenuItem(this, u"About Zelto.Player", [this](TObject* s) { mnuAboutClick(s); });
  // No application menu here: the About item goes into the drawn menu bar, as its last entry.
  mainmenu->Items()->Add(mnuAbout);
}

void TfrmZUZIzidaVuvid::ShowZoomLevel() {
  if (mnuZoomLevel)
    mnuZoomLevel->Caption =
        u"Zoom: " + IntToStr(Int64(std::lround(Host()->GetZoom() * 100))) + u"%  (Ctrl+wheel)";
}

void TfrmZUZIzidaVuvid::ZDHostZoomChange(TObject*) {
  const Int64 pct = std::lround(Host()->GetZoom() * 100);
  if (APGet(u"ui_zoom_pct", Int64(100)) != pct) APPut(u"ui_zoom_pct", IntToStr(pct));
  ShowZoomLevel();
  CompactLayoutResize(this);
}

void TfrmZUZIzidaVuvid::mnuZoomInClick(TObject*) {
  Host()->ZoomIn();
}
void TfrmZUZIzidaVuvid::mnuZoomOutClick(TObject*) {
  Host()->ZoomOut();
}
void TfrmZUZIzidaVuvid::mnuZoomResetClick(TObject*) {
  Host()->ZoomReset();
}

void TfrmZUZIzidaVuvid::ApplyAdvancedTabs() {
  const bool on = mnuAdvancedTabs && mnuAdvancedTabs->Checked;
  if (tabDebug) tabDebug->SetTabVisible(on);
  if (tabSettings) tabSettings->SetTabVisible(on);
  if (tabKaraokeLibrary) tabKaraokeLibrary->SetTabVisible(false);
  if (tabAnnouncements) tabAnnouncements->SetTabVisible(false);
}

void TfrmZUZIzidaVuvid::mnuAdvancedTabsClick(TObject*) {
  mnuAdvancedTabs->Checked = !mnuAdvancedTabs->Checked;
  APPut(u"show_advanced_tabs", mnuAdvancedTabs->Checked ? u"1" : u"0");
  ApplyAdvancedTabs();
}

void TfrmZUZIzidaVuvid::mnuThemeClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
  if (!item || item->Tag < 0 || item->Tag >= NativeInt(palettes.size())) return;
  const TZeltoPalette& p = palettes[size_t(item->Tag)];
  APPut(u"ui_theme", p.Key);
  Log(u"UI: theme " + p.Name);
  ApplyUITheme(p.Key);
}

void TfrmZUZIzidaVuvid::ThemeChildHosts(TZDControl* control) {
  // The hosts placed inside the window's host (native children of it), at any depth.
  std::function<void(TZDNativeControl*)> walk = [&](TZDNativeControl* c) {
    for (TZDNativeControl* k : c->Children())
      if (auto* h = dynamic_cast<TZDHostControl*>(k)) {
        ApplyZeltoPalette(h->GetTheme(), gZeltoPalette);
        h->RenderNow();
        walk(h);
      }
  };
  (void)control;
  walk(Host());
}

void TfrmZUZIzidaVuvid::ApplyUITheme(const UnicodeString& key) {
  gZeltoPalette = ZeltoPalette(key);
  ApplyZeltoPalette(Host()->GetTheme(), gZeltoPalette);
  ThemeChildHosts(Root());
  VisMarketPaletteChanged();
  LibraryPaletteChanged();
  // 3-5: the frame lists, the equaliser, the faders and the tab panels come with their parts.
  if (KaraokeBackdrop && APGet(u"karaoke_backdrop", u"theme") != u"custom" &&
      APGet(u"karaoke_backdrop", u"theme") != u"none")
    KaraokeBackdrop->Reload();
  if (mnuTheme) {
    const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
    for (LongInt i = 0; i < mnuTheme->Count(); ++i) {
      TMenuItem* t = mnuTheme->Items(i);
      t->Checked = t->Tag >= 0 && t->Tag < NativeInt(palettes.size()) &&
                   palettes[size_t(t->Tag)].Key == gZeltoPalette.Key;
    }
  }
  if (TZDControl* r = Root()) r->Invalidate();
}

void TfrmZUZIzidaVuvid::ShowBackdropChoice() {
  if (!mnuBackdropTheme) return;
  const UnicodeString mode = APGet(u"karaoke_backdrop", u"theme");
  const bool none = mode == u"none";
  mnuBackdropTheme->Checked = mode != u"custom" && !none;
  mnuBackdropCustom->Checked = mode == u"custom";
  mnuBackdropNone->Checked = none;
  mnuBackdropNext->Enabled = mnuBackdropTheme->Checked;
  const UnicodeString filter = APGet(u"karaoke_backdrop_filter", u"lens");
  bool any = false;
  for (TMenuItem* f : mnuBackdropFilters) {
    f->Checked = f->Hint == filter;
    f->Enabled = !none;
    any = any || f->Checked;
  }
  if (!any && !mnuBackdropFilters.empty()) mnuBackdropFilters[0]->Checked = true;
  mnuBackdropAnimate->Checked = APGet(u"karaoke_backdrop_animate", true);
  mnuBackdropAnimate->Enabled = !none && filter != u"plain";
  const UnicodeString file = APGet(u"karaoke_backdrop_file", u"");
  mnuBackdropCustom->Caption = file.empty() ? UnicodeString(u"&My own picture...")
                                            : u"&My own picture (" + ExtractFileName(file) + u")...";
}

void TfrmZUZIzidaVuvid::mnuBackdropClick(TObject* sender) {
  UnicodeString value;
  if (sender == mnuBackdropCustom) {
    auto* d = NewComponent<lcl::TOpenDialog>(this);
    d->Title = u"Pick a picture for the Karaoke tab";
    d->Filter = u"Pictures (*.jpg;*.jpeg;*.png;*.bmp)|*.jpg;*.jpeg;*.png;*.bmp";
    const UnicodeString stored = APGet(u"karaoke_backdrop_file", u"");
    if (!stored.empty()) d->InitialDir = ExtractFilePath(stored);
    const bool chosen = d->Execute();
    const UnicodeString file = d->FileName;
    d->Free();
    if (!chosen) {
      ShowBackdropChoice();
      return;
    }
    APPut(u"karaoke_backdrop_file", file);
    value = u"custom";
  } else if (sender == mnuBackdropNone) {
    value = u"none";
  } else {
    value = u"theme";
  }
  APPut(u"karaoke_backdrop", value);
  Log(u"UI: karaoke background " + value);
  if (KaraokeBackdrop) KaraokeBackdrop->Reload();
  ShowBackdropChoice();
}

void TfrmZUZIzidaVuvid::mnuBackdropFilterClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item) return;
  APPut(u"karaoke_backdrop_filter", item->Hint);
  Log(u"UI: karaoke background filter " + item->Hint);
  if (KaraokeBackdrop) KaraokeBackdrop->ReloadFilter();
  ShowBackdropChoice();
}

void TfrmZUZIzidaVuvid::mnuBackdropAnimateClick(TObject*) {
  APPut(u"karaoke_backdrop_animate", APGet(u"karaoke_backdrop_animate", true) ? u"0" : u"-1");
  if (KaraokeBackdrop) KaraokeBackdrop->ReloadFilter();
  ShowBackdropChoice();
}

void TfrmZUZIzidaVuvid::mnuBackdropNextClick(TObject*) {
  if (KaraokeBackdrop) KaraokeBackdrop->NextThemePicture();
}

void TfrmZUZIzidaVuvid::mnuAboutClick(TObject*) {
  std::vector<UnicodeString> lines;
  if (KJSess.UserID() > 0) lines.push_back(u"Signed in as " + KJSess.UserNick());
  AboutShow(lines);
}

void TfrmZUZIzidaVuvid::Image2Click(TObject*) {
  if (!edDJSearch) return;
  edDJSearch->SetFocus();
  edDJSearch->SelectAll();
}

void TfrmZUZIzidaVuvid::Panel11Click(TObject*) {
  if (btnAddYT) btnAddYT->SetEnabled(true);
}

}  // namespace zp
