// The main window's layout, built in code: the host's regions (the right-hand column with the fader
// bank, the deck area and the tab pages), the controls whose state the window keeps, the main menu
// and the timers. The deck panels, the setlist, the Settings tab and the karaoke side add their
// controls here.
#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "player/ui/main_window.h"
#include "video/video_sync_server.h"

namespace zp {

using lcl::NewMenuItem;
using lcl::TMenuItem;

namespace {
template <class T>
T* Named(TZDControl* parent, const UnicodeString& name) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  return c;
}

TZDPanel* Region(TZDControl* parent, const UnicodeString& name, TZDAlign align, Single size) {
  auto* p = Named<TZDPanel>(parent, name);
  if (align == zalLeft || align == zalRight)
    p->SetWidth(size);
  else if (align != zalClient)
    p->SetHeight(size);
  p->SetAlign(align);
  return p;
}

TZDCheckBox* Check(TZDControl* parent, const UnicodeString& name, const UnicodeString& caption, Single top,
                   bool checked = false) {
  auto* c = Named<TZDCheckBox>(parent, name);
  c->Caption = caption;
  c->SetBounds(12, top, 320, 24);
  c->SetChecked(checked);
  return c;
}

TZDEdit* Edit(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width) {
  auto* e = Named<TZDEdit>(parent, name);
  e->SetBounds(left, top, width, 26);
  return e;
}
}  // namespace

void TfrmZUZIzidaVuvid::BuildDesign() {
  SetCaption(u"zelto.player");
  SetBounds(0, 0, 2174, 1408);
  TZDControl* root = Root();
  // The main menu first: its bar takes the top of the window.
  mainmenu = NewComponent<lcl::TMainMenu>(this);
  mnuFile = NewMenuItem(this, u"&File");
  SavePlaylist1 = NewMenuItem(this, u"&Save Playlist");
  SavePlaylist1->Enabled = false;
  mnuFile->Add(SavePlaylist1);
  mnuEdit = NewMenuItem(this, u"&Edit");
  Performance1 = NewMenuItem(this, u"&Performance");
  GuiUpdateSpeed1 = NewMenuItem(this, u"&GUI update speed");
  Performance1->Add(GuiUpdateSpeed1);
  struct TSpeed {
    const char16_t* Caption;
    NativeInt Tag;
  };
  for (const TSpeed& s :
       {TSpeed{u"&Moderate (recommended)", 64}, TSpeed{u"&Fast (may affect performance of other areas)", 8},
        TSpeed{u"&Slow", 256}}) {
    TMenuItem* i = NewMenuItem(this, s.Caption);
    i->RadioItem = true;
    i->GroupIndex = 1;
    i->Tag = s.Tag;
    i->Checked = s.Tag == 64;
    // The speed menu's handler belongs to the karaoke side; it stores the tag and applies it.
    i->OnClick = [this](TObject* sender) {
      const auto* item = static_cast<TMenuItem*>(sender);
      APPut(u"gui_update_ms", IntToStr(item->Tag));
      ApplyGUISpeed(LongInt(item->Tag));
    };
    GuiUpdateSpeed1->Add(i);
  }
  mnuStation = NewMenuItem(this, u"&Show");
  struct TStationItem {
    TMenuItem** Field;
    const char16_t* Caption;
    NativeInt Tag;
  };
  for (const TStationItem& s : {TStationItem{&mnuStationStart, u"&Start a show...", 1},
                                TStationItem{&mnuStationStop, u"S&top the show", 2},
                                TStationItem{&mnuStationFolders, u"&Karaoke and filler music folders...", 3},
                                TStationItem{&mnuStationSongSources, u"My &library", 5},
                                TStationItem{&mnuStationSwitchDJ, u"Sign in as &someone else...", 4}}) {
    *s.Field = NewMenuItem(this, s.Caption, [this](TObject* sender) { StationMenuClick(sender); });
    (*s.Field)->Tag = s.Tag;
    mnuStation->Add(*s.Field);
  }
  for (TMenuItem* i : {mnuFile, mnuEdit, Performance1, mnuStation}) mainmenu->Items()->Add(i);
  SetMainMenu(mainmenu);
  if (!root) return;

  // The right-hand column and the main container.
  Panel25 = Region(root, u"Panel25", zalRight, 350);
  ZDCollapsiblePanel1 = Named<TZDCollapsiblePanel>(Panel25, u"ZDCollapsiblePanel1");
  ZDCollapsiblePanel1->SetCaption(u"Advanced Audio Controls");
  // The header, the content's padding, the equaliser, the gain knobs and the stems row.
  ZDCollapsiblePanel1->SetHeight(236);
  ZDCollapsiblePanel1->SetAlign(zalTop);
  panFaderBank = Region(Panel25, u"panFaderBank", zalClient, 0);
  pnlMainContainer = Region(root, u"pnlMainContainer", zalClient, 0);
  Panel3 = Region(pnlMainContainer, u"Panel3", zalTop, 520);
  panDeckHost = Region(Panel3, u"panDeckHost", zalClient, 0);
  panDeckStatus = Region(panDeckHost, u"panDeckStatus", zalBottom, 28);
  lblDeckStatus = Named<TZDLabel>(panDeckStatus, u"lblDeckStatus");
  lblDeckStatus->SetAlign(zalClient);
  panDeckLanes = Region(panDeckHost, u"panDeckLanes", zalClient, 0);
  panKaraokeTransport = Region(Panel3, u"panKaraokeTransport", zalBottom, 64);

  // The tab pages.
  tabControlMain = Named<TZDTabControl>(pnlMainContainer, u"tabControlMain");
  tabControlMain->SetAlign(zalClient);
  struct TPage {
    TZDTabPage** Field;
    const char16_t* Name;
    const char16_t* Caption;
  };
  for (const TPage& p :
       {TPage{&tabKaraoke, u"tabKaraoke", u"Karaoke"}, TPage{&TabSheet1, u"TabSheet1", u"Intermission music"},
        TPage{&tabKaraokeLibrary, u"tabKaraokeLibrary", u"Karaoke Library"},
        TPage{&tabShow, u"tabShow", u"Show"}, TPage{&tabAnnouncements, u"tabAnnouncements", u"Announcements"},
        TPage{&tabDebug, u"tabDebug", u"Debug"}, TPage{&tabVenueChat, u"tabVenueChat", u"Venue Chat"},
        TPage{&tabSettings, u"tabSettings", u"Settings"}}) {
    *p.Field = tabControlMain->AddTab(p.Caption);
    (*p.Field)->SetName(p.Name);
  }

  // Karaoke: the singer panel with its detail tabs, the list switches and the library region.
  Panel13 = Region(tabKaraoke, u"Panel13", zalClient, 0);
  tabPerformerEdit = Named<TZDTabControl>(Panel13, u"tabPerformerEdit");
  tabPerformerEdit->SetBounds(16, 16, 640, 360);
  cbHideNowPerforming = Check(Panel13, u"cbHideNowPerforming", u"Hide Now Performing", 390);
  cbHideComingUp = Check(Panel13, u"cbHideComingUp", u"Hide Coming up", 416);
  cbHideNoSong = Check(Panel13, u"cbHideNoSong", u"Hide without songs", 442);
  cbSortSingersWithoutSongsLast = Check(Panel13, u"cbSortSingersWithoutSongsLast", u"No songs last", 468);
  cbFlagSingers = Check(Panel13, u"cbFlagSingers", u"Flag Singers", 494);
  if (DesignHasPenalizeOnFinish)
    cbPenalizeOnFinish = Check(Panel13, u"cbPenalizeOnFinish", u"Penalize on Finish", 520);
  chkAutoAdvanceKaraoke = Check(Panel13, u"chkAutoAdvanceKaraoke", u"Auto advance karaoke", 546);
  edSong = Edit(Panel13, u"edSong", 12, 580, 320);
  edSong->OnKeyPress = [this](TZDControl*, WideChar& key) { edArtistKeyPress(this, key); };

  // Music: the jukebox switch and the time source.
  cbJukeBox = Check(TabSheet1, u"cbJukeBox", u"Jukebox", 16, true);
  rgTimeSource = Named<TZDRadioGroup>(TabSheet1, u"rgTimeSource");
  rgTimeSource->SetBounds(12, 48, 320, 110);
  rgTimeSource->Caption = u"Time Source";
  rgTimeSource->GetItems()->Add(u"Real");
  rgTimeSource->GetItems()->Add(u"Audio/Video");
  rgTimeSource->SetItemIndex(1);
  rgOverlay = Named<TZDRadioGroup>(TabSheet1, u"rgOverlay");
  rgOverlay->SetBounds(12, 166, 320, 100);
  rgOverlay->Caption = u"Screens";
  rgOverlay->Hint = u"What the venue video screens show, straight away";
  for (const char16_t* item : {u"Off", u"Social", u"Rotation", u"Cats", u"Signup", u"G'Night"})
    rgOverlay->GetItems()->Add(item);
  rgOverlay->SetColumns(2);
  rgOverlay->SetItemIndex(0);
  rgOverlay->OnChange = [this](TZDControl*) { rgOverlayClick(this); };
  // The library region beside the setlist; LayoutIntermissionTab sizes both to the tab.
  Panel34 = Named<TZDCollapsiblePanel>(TabSheet1, u"Panel34");
  Panel34->SetCaption(u"Full song library");
  Panel34->SetBounds(680, 16, 600, 400);
  Panel34->SetExpanded(true);
  edDJSearch = Edit(Panel34, u"edDJSearch", 8, 32, 400);
  lblCacheUsage = Named<TZDLabel>(Panel34, u"lblCacheUsage");
  lblCacheUsage->SetBounds(8, 64, 400, 24);

  // Karaoke library: the panel whose click enables the add button.
  Panel11 = Region(tabKaraokeLibrary, u"Panel11", zalClient, 0);
  btnAddYT = Named<TZDButton>(Panel11, u"btnAddYT");
  btnAddYT->SetCaption(u"Add");
  btnAddYT->SetBounds(12, 12, 96, 30);
  btnAddYT->SetEnabled(false);
  Panel11->OnClick = [this](TZDControl*) { Panel11Click(this); };

  // Show: the event texts the displays announce.
  struct TText {
    TZDEdit** Field;
    const char16_t* Name;
    Single Top;
  };
  for (const TText& t : {TText{&edTitle, u"edTitle", 16}, TText{&edVenue, u"edVenue", 50},
                         TText{&edDJ, u"edDJ", 84}, TText{&edQR, u"edQR", 118}})
    *t.Field = Edit(tabShow, t.Name, 12, t.Top, 480);
  edTitle->OnChange = [this](TZDControl*) { edTitleChange(this); };
  edVenue->OnChange = [this](TZDControl*) { edVenueChange(this); };
  edDJ->OnChange = [this](TZDControl*) { edDJChange(this); };

  // Debug: the state memo.
  memState = Named<TZDMemo>(tabDebug, u"memState");
  memState->SetAlign(zalClient);

  // Venue chat: the web page control in its slot.
  pnlChat = Region(tabVenueChat, u"pnlChat", zalClient, 0);
  edgeChatBrowser = Named<lcl::TBetterWebBrowser>(pnlChat, u"edgeChatBrowser");
  edgeChatBrowser->SetAlign(zalClient);

  // Settings: the switches and values the Settings tab keeps.
  cbActiveDeckOnly = Check(tabSettings, u"cbActiveDeckOnly", u"Show the active deck only", 16);
  cbAdvancedControls = Check(tabSettings, u"cbAdvancedControls", u"Advanced controls", 42);
  cbVisAutoStart = Check(tabSettings, u"cbVisAutoStart", u"Start the visualizer with the player", 68);
  edThatWasSecs = Edit(tabSettings, u"edThatWasSecs", 12, 100, 120);
  edVisPath = Edit(tabSettings, u"edVisPath", 12, 134, 480);

  // The fader bank and the status strips (their own files).
  BuildFaderBankDesign();
  BuildStatusStripsDesign();
  // The deck lanes, the transport row and the sync offsets.
  BuildDeckDesign();
  // The four lists and their row templates (main_window_lists.cpp).
  BuildListsDesign();
  // The karaoke tab's rotation side around two of them, its transport buttons and the selected singer.
  BuildKaraokeDesign();
  // The playlist menu entries and dialogs, and the visualizer's controls (their own files).
  BuildPlaylistDesign();
  BuildVisualizerDesign();
  // The setlist's controls and messages, and the Settings tab's columns (their own files).
  BuildSetlistDesign();
  BuildSettingsTabDesign();

  // The timers: intervals and states as the design gives them (construction starts and stops some).
  tmGUI = MakeTimer(64, false, &TfrmZUZIzidaVuvid::tmGUITimer);
  tmCombqueue = MakeTimer(100, false, &TfrmZUZIzidaVuvid::tmCombqueueTimer);
  tmSongSearchDelay = MakeTimer(100, true, nullptr);
  tmSecond = MakeTimer(1000, true, &TfrmZUZIzidaVuvid::tmSecondTimer);
  TimerFormOpen = MakeTimer(1000, true, &TfrmZUZIzidaVuvid::TimerFormOpenTimer);
  Timer4 = MakeTimer(2000, true, &TfrmZUZIzidaVuvid::Timer4Timer);
  tmDelaySaveParams = MakeTimer(5000, true, &TfrmZUZIzidaVuvid::tmDelaySaveParamsTimer);
  tmDelaySaveRotation = MakeTimer(10000, true, nullptr);
  tmInfrequent = MakeTimer(30000, true, &TfrmZUZIzidaVuvid::tmInfrequentTimer);
  Timer1 = MakeTimer(30000, true, &TfrmZUZIzidaVuvid::tmInfrequentTimer);
  Timer3 = MakeTimer(30000, true, &TfrmZUZIzidaVuvid::tmInfrequentTimer);
  tmWatchCommands = MakeTimer(50, false, nullptr);
  tmMoveAlong = MakeTimer(20000, false, nullptr);
  Timer2 = MakeTimer(24, false, nullptr);
  // The karaoke search page, the song flags and the intermission strip (after the timers: the search
  // delay timer gets its handler here).
  BuildKaraokeSearchDesign();
  BuildSongFlagsDesign();
  BuildIntermissionDesign();

  // The title readout's frame figures: one sample per drawn frame of the host.
  Host()->OnBeforeRender = [this](TObject*) {
    if (FrameStats) FrameStats->BeginTime();
  };
  Host()->OnAfterRender = [this](TObject*) {
    if (FrameStats) FrameStats->EndTime();
  };
  // The editing pages below the selected singer and the New Slip page (after the song search's page).
  BuildPerformerEditPages();
}

void TfrmZUZIzidaVuvid::rgOverlayClick(TObject*) {
  if (!rgOverlay) return;
  if (TVideoSyncServer* server = VSync.load())
    server->SetScreenMode(Byte(std::clamp<LongInt>(rgOverlay->GetItemIndex(), 0, 5)));
}

}  // namespace zp
