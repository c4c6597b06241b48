#include "player/ui/main_window.h"
#include "video/visualizer_control.h"

#include <algorithm>

#include "ai/clients/speech_client.h"
#include "audio/stems/stem_backends.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command_processor.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/managed_thread.h"
#include "gui/controls/zelto_brand.h"

namespace zp {

TfrmZUZIzidaVuvid* frmZUZIzidaVuvid = nullptr;
bool GUseLocalhost = false;

TMainWindowHooks& MainWindowHooks() {
  static TMainWindowHooks hooks;
  return hooks;
}

lcl::TTimer* TfrmZUZIzidaVuvid::MakeTimer(LongInt interval, bool enabled,
                                          void (TfrmZUZIzidaVuvid::*handler)(TObject*)) {
  auto* t = NewComponent<lcl::TTimer>(this);
  t->SetInterval(interval);
  if (handler) t->OnTimer = [this, handler](TObject* s) { (this->*handler)(s); };
  t->SetEnabled(enabled);
  return t;
}

void TfrmZUZIzidaVuvid::DoCreate() {
  SetName(u"frmZUZIzidaVuvid");
  BuildDesign();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnCloseQuery = [this](TObject* s, bool& can) { FrmBaseCloseQuery(s, can); };
  OnClose = [this](TObject* s, lcl::TCloseAction& a) { FormClose(s, a); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  inherited::DoCreate();
  // Where the user left the window (brought inside the screen when it shows).
  RestoreWindowBounds();
}

// ---- construction ----------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::FormCreate(TObject* sender) {
  // 1: the callbacks below capture the window; 2: the theme first, so every control takes it.
  ApplyUITheme(APGet(u"ui_theme", u"zelto"));
  // 3-4: the library side's list and the catalogue are not in the tree; the base's creation step.
  FrmBaseCreate(sender);
  // 5-8: the four list models and their binders.
  CreateListModels();
  BuildLibrarySideDesign();  // the library side's controls and events
  // 9
  FrameStats = New<TRingStats>();
  FrameStats->SetSize(64);
  // 10
  InstallDeckHooks();
  // 11
  LoadUDPSettings();
  if (tabSettings) tabSettings->OnShow = [this](TZDControl*) { tabSettingsShow(this); };
  // 12-13: the guarded visualizer steps.
  try {
    LoadVisualizerSettingsUI();
  } catch (const std::exception& e) {
    Log(u"Visualizer: settings could not be shown: " + ExceptionMessage(e));
  }
  // 13-14: the Built-in button, the watcher and the update check.
  CreateVisualizerControls();
  // 15-16: the Visualizers and Library tabs come with their panels.
  CreateLibraryTab();
  // 17: the audio output. The deck controller's output has no control-room level of its own (its
  // device volume is the master level of every output), so none is set here.
  if (TzpDecks* d = Decks.load()) d->StartAudio();
  // 18
  GetFiles();
  StartServer();
  // 19
  tmGUI->SetEnabled(true);
  tmWatchCommands->SetEnabled(true);
  tmCombqueue->SetEnabled(true);
  // 20
  SyncControlsFromTrackParams();
  InitKaraokePitchControls();
  InitRotationGroups();
  // 21, 23: the track callbacks and the jukebox getters (installed once: the same behaviour).
  // 22
  if (memState) memState->GetLines()->Clear();
  tmMoveAlong->SetEnabled(true);
  if (TzpDecks* d = Decks.load())
    d->AutoAdvanceKaraoke = chkAutoAdvanceKaraoke && chkAutoAdvanceKaraoke->GetChecked();
  // 24
  if (tabControlMain && tabKaraoke) tabControlMain->SetActivePage(tabKaraoke);
  // 25
  tmWatchCommands->SetEnabled(false);
  tmMoveAlong->SetEnabled(false);
  tmCombqueue->SetEnabled(false);
  tmGUI->SetEnabled(false);
  // 26
  StartServer();
  // 27
  CreateFaderBank();
  // 28-29: the lanes and the cue-edit panel.
  InitDeckLanes();
  InitCueEditPanel();
  if (pnlMainContainer) pnlMainContainer->OnResize = [this](TZDControl*) { LayoutDeckArea(); };
  LayoutDeckArea();
  ApplyUITheme(gZeltoPalette.Key);
  ApplyActiveDeckOnly();
  ApplyAdvancedControls();
  // 30: the chat page sits in its slot from the design (pnlChat).
  // 31
  if (LaneCount() < 3)
    throw Exception(u"main_window_design.cpp: the deck lanes are missing -- one waveDeckN lane per deck");
  // 32
  BindFaderTracks();
  // 33
  tmGUI->SetEnabled(true);
  tmCombqueue->SetEnabled(true);
  // 34
  SetupZoom();
  SetupAbout();
  // 35
  ApplyGUISpeed(LongInt(APGet(u"gui_update_ms", Int64(64))));
  Log(u"TfrmZUZIzidaVuvid: construction complete");
}

void TfrmZUZIzidaVuvid::InstallDeckHooks() {
  TzpDecks* d = Decks.load();
  if (!d) return;
  d->OnDeckQueued = [this](Int64 a, Int64 b, Int64 c) { OnDeckQueuedHandler(a, b, c); };
  d->getNextItemForJukeBox = [this, d](bool advance) {
    if (advance) d->AdvanceQueuePointer();
    return GetNextJukeboxVideo();
  };
  d->getNextItemForJukeBoxKaraoke = [this](bool advance) {
    if (advance) GUI_Rotate();
    return GetNextJukeboxVideo();
  };
  // The track callbacks may run on any thread: they only post to the window's queue.
  IFatMessageQueue q = SubQueueRef();
  auto post = [d, q](const char16_t* name, TPlaybackTrack* t) {
    if (!q) return;
    Int64 index = -1;
    for (size_t i = 0; i < d->Tracks.size(); ++i)
      if (d->Tracks[i].get() == t) index = Int64(i);
    q->o()->QuickPost(name, {IntToStr(index)});
  };
  d->SetOnTrackLoaded([post](TPlaybackTrack* t) { post(u"DeckTrackLoaded", t); });
  d->SetOnTrackUnloading([post](TPlaybackTrack* t) { post(u"DeckTrackUnloading", t); });
  // Spoken announcements come from the speech cache; a failure is logged there and leaves the deck quiet.
  d->Output.SpeechAudio = &SpeechFileForAnnouncement;
}

void TfrmZUZIzidaVuvid::ClearDeckHooks() {
  TzpDecks* d = Decks.load();
  if (!d) return;
  d->OnDeckQueued = nullptr;
  d->Output.SpeechAudio = nullptr;
  d->SetOnTrackLoaded(nullptr);
  d->SetOnTrackUnloading(nullptr);
  d->getNextItemForJukeBox = nullptr;
  d->getNextItemForJukeBoxKaraoke = nullptr;
  d->AutoAdvanceKaraoke = false;
}

// ---- light-show server -------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::StartServer() {
  if (LightShowServer) return;
  const Int64 port = APGet(u"LightShowPort", Int64(LIGHTSHOW_PORT));
  if (port < 0 || port > 65535) {
    Log(u"LightShow: the port " + IntToStr(port) + u" is not a port number; the service is not started");
    return;
  }
  auto* s = New<TKVNXLightShowSocketServer>();
  if (!s->Create(Word(port))) {
    // Logged by the server; the window goes on without the service.
    s->Free();
    Log(u"LightShow: the service is not running (port " + IntToStr(port) + u" could not be bound)");
    return;
  }
  LightShowServer = s;
}

void TfrmZUZIzidaVuvid::StopServer() {
  if (!LightShowServer) return;
  LightShowServer->StopListening();
  LightShowServer->Free();
  LightShowServer = nullptr;
}

// ---- first activation --------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::FirstActivation() {
  inherited::FirstActivation();
  TMainWindowHooks& h = MainWindowHooks();
  if (h.StationAddChangeListener) h.StationAddChangeListener([this](TObject* s) { StationChanged(s); });
  ShowSignedIn();
  BeginLoadingKaraoke();
  LW_CheckTicketSubmissionStatus();
  ForgetLastKaraokeSync();
  TzpDecks* d = Decks.load();
  if (d) d->AutoAdvanceKaraoke = chkAutoAdvanceKaraoke && chkAutoAdvanceKaraoke->GetChecked();
  const Int64 cue = std::clamp<Int64>(APGet(u"auto_out_cue", Int64(0)), 0, 3);
  if (d) d->SetPreferredOutCue(cue);
  if (CommandLine.HasFlagEx(u"-test-dedupe", u"--test-dedupe") && !DedupeTimer)
    DedupeTimer = MakeTimer(15000, true, &TfrmZUZIzidaVuvid::DedupeTestTimerTimer);
  if (CommandLine.HasFlagEx(u"-autoplay", u"--autoplay") && !AutoplayTimer)
    AutoplayTimer = MakeTimer(500, true, &TfrmZUZIzidaVuvid::AutoplayTimerTimer);
  if (CommandLine.HasFlagEx(u"-soak", u"--soak") && !SoakTimer) {
    SoakTimer = MakeTimer(10000, true, &TfrmZUZIzidaVuvid::SoakTimerTimer);
    SoakPhase = 0;
    Log(u"[SOAK] on: load the default playlist, wait 5 min, then intermission every 30 s");
  }
  // 8: the visualizer's auto start, when its program does not run yet and a second monitor exists.
  if (cbVisAutoStart && cbVisAutoStart->GetChecked()) {
    const UnicodeString path = edVisPath ? Trim(edVisPath->GetText()) : UnicodeString();
    if (VisualizerPIDs(path).empty()) {
      if (lcl::Screen().MonitorCount() < 2)
        Log(u"Visualizer: not auto-starting: one monitor");
      else
        LaunchVisualizer();
    }
  }
}

// ---- close and destruction -------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::CancelAllWork() {
  // What the cancelled work's finishing steps queue while the processor's cancel waits is dropped.
  StopNewWork(true);
  CancelLazyWork();
  CancelLaneWork(true, u"", false);
  CancelHardWork();
  if (TCommandProcessor* p = BGCmd()) p->CancelAll();
  StopNewWork(false);
}

void TfrmZUZIzidaVuvid::FrmBaseCloseQuery(TObject*, bool& canClose) {
  if (!CloseRequested) {
    CloseRequested = true;
    Log(u"SHUTDOWN: Close requested -- disabling timers and cancelling background work");
    DisableNonessentialTimers();
    CancelAllWork();
  }
  if (!canClose) {
    NativeInt lazy = 0;
    for (const lcl::TWorkInfo& w : GetWorkInfo()) lazy += w.Lane == u"Lazy" ? 1 : 0;
    Log(u"SHUTDOWN-CLOSEQUERY: Waiting -- ActiveCommands=" + IntToStr(ActiveCommands()) + u", LazyWork=" +
        IntToStr(lazy));
  }
}

void TfrmZUZIzidaVuvid::FormClose(TObject*, lcl::TCloseAction& action) {
  tmGUI->SetEnabled(false);
  // Where the user leaves the window, while it is still on the screen, for the next start.
  if (StateLoaded()) SaveWindowBounds();
  Log(u"SHUTDOWN-FORMCLOSE: Begin");
  DisableNonessentialTimers();
  ClearDeckHooks();
  const bool main = lcl::Application().MainForm() == this || frmZUZIzidaVuvid == this;
  if (main) CancelAllWork();
  // The cancel drops a playlist save that had not been written yet: the last one is written now.
  WriteLastPlaylistSave();
  Log(u"SHUTDOWN-FORMCLOSE: Stopping audio");
  if (TzpDecks* d = Decks.load()) d->StopAudio();
  Log(u"SHUTDOWN-FORMCLOSE: Complete, Action=caHide");
  action = lcl::caHide;
  if (main) {
    Log(u"SHUTDOWN-FORMCLOSE: main form closed -- Application.Terminate (LCL reaches Terminate only from the "
        u"caFree arm, which Action := caHide removes)");
    lcl::Application().Terminate();
  }
}

void TfrmZUZIzidaVuvid::FormDestroy(TObject*) {
  Log(u"SHUTDOWN-FORMDESTROY: Begin");
  if (MainWindowHooks().StationRemoveChangeListener) MainWindowHooks().StationRemoveChangeListener();
  // 3: the binders let go of the models, which go with them; the setlist's probes are waited for.
  StopCloudRefresh();  // the library side's refresh thread
  FreeQueueLoadCommands();
  FreeListModels();
  ClearDeckHooks();
  Log(u"SHUTDOWN-FORMDESTROY: StopSpawn");
  StopSpawn();
  // 6-8: the visualizer's watcher and thumbnail, and a visualizer this window started.
  FreeVisualizer();
  FreeLibraryTab();
  Log(u"SHUTDOWN-FORMDESTROY: StopServer");
  StopServer();
  Log(u"SHUTDOWN-FORMDESTROY: inherited");
  if (FrameStats) {
    FrameStats->Free();
    FrameStats = nullptr;
  }
  if (frmZUZIzidaVuvid == this) frmZUZIzidaVuvid = nullptr;
  Log(u"SHUTDOWN-FORMDESTROY: Complete");
}

// ---- the unit's start-up -------------------------------------------------------------------------

void CheckLocalhostCommandLine(const TCommandLine& cl) {
  GUseLocalhost = cl.HasFlagEx(u"-localhost", u"--localhost");
  if (GUseLocalhost)
    Log(u"Vospa URL mode: Using localhost:89 (command-line override)");
  else
    Log(u"Vospa URL mode: Using the production web service");
}

void MainWindowUnitStart(const TCommandLine& cl) {
  CheckLocalhostCommandLine(cl);
  SetStemApiKey(StemGatewayKey());
}

namespace {
void MainWindowUnitInit() {
  MainWindowUnitStart(ProgCL());
}
}  // namespace

void RegisterUnit_MainWindow() {
  Init().RegisterProcs(u"MainWindow", &MainWindowUnitInit, nullptr, u"ApplicationParams");
}

UnicodeString GetVospaBaseURL() {
  if (GUseLocalhost) return u"http://localhost:89";
  return APGet(u"vospa_base_url", u"https://www.zeltoplayer.com");
}

}  // namespace zp
