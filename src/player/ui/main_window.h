// TfrmZUZIzidaVuvid: the player's one window. Construction starts the audio and the light-show
// server and installs the window's callbacks on the deck controller; the heartbeat (tmGUI, 64 ms by
// default) drives the jukebox and keeps the window in step with the decks; slower timers do the
// housekeeping, the delayed saves and the title readout. The window handles the named messages of
// the decks, keeps its controls per user, keeps the host signed in and asks for a show, points the
// chat page at the venue's chat room, and carries the View menu (zoom, advanced tabs, theme, karaoke
// background) and the About entry. Closing logs the SHUTDOWN lines and stops the audio.
//
// The window's layout is built in code in one place (main_window_design.cpp). Subsystems that are not
// in the tree yet are reached through TMainWindowHooks; while a hook is unset the window behaves as
// with no catalogue, no station (offline, nobody signed in), no show set-up and no visualizer update.
// The methods of the karaoke and library side that are not built yet have empty bodies
// (main_window_later.cpp) that those parts fill in.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "audio/decks/jukebox.h"
#include "audio/decks/track_info.h"
#include "data/backend/book_search_results.h"
#include "foundation/files/directory.h"  // the library side
#include "foundation/system/command_line.h"
#include "foundation/threads/ring_stats.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/controls/buttons.h"
#include "gui/host/popup_menu.h"
#include "gui/controls/collapsible_panel.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/karaoke_backdrop.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/radio_group.h"
#include "gui/controls/spin_image.h"
#include "gui/controls/tab_control.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/form_app_base.h"
#include "gui/lcl/menus.h"
#include "gui/lcl/web_browser.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/deck_lanes.h"
#include "player/ui/karaoke_precache.h"
#include "player/ui/list_binder.h"
#include "player/ui/song_queue_model.h"
#include "show/rotation/rotation_records.h"
#include "show/station/station.h"
#include "video/visualizer_control.h"
#include "video/visualizer_watch.h"

namespace zp {

class TZDDeckFaders;
struct TPlaylistWrites;
class TZDCrossoverEQ;
class TZDFader;
class TZDScrollBox;
class TZDFrameListView;
class TVisualizerMarketPanel;
class TLibraryPanel;
class TZDComboBox;
class TZDListView;
class TZDListItem;
class TZDTreeView;
class TZDTreeNode;
class TZDSplitter;
class TZDProgressBar;     // the library side
class TManagedThread;     // the library side
struct TCloudRefreshRun;  // the library side
class TVirtualListView;
class TVirtualListItem;
class TZDVirtualListBinder;
class TzpRotation;
struct TPerformerSong;
class TFastBitmap;

// Calls into subsystems that are not in the tree yet. Every hook may stay unset.
struct TMainWindowHooks {
  // The station (unset: offline, nobody signed in, no show).
  std::function<void(TNotifyEvent listener)> StationAddChangeListener;
  std::function<void()> StationRemoveChangeListener;
  std::function<void()> StationNotifyChanged;
  std::function<void(std::function<void()> then)> StationSignInThen;
  std::function<void()> StationRetrySavedSession;
  std::function<bool()> StationSigningIn;
  std::function<bool()> StationTakeSignInDue;
  std::function<bool()> StationOffline;
  std::function<TStationShow()> StationShowStatus;
  std::function<bool()> StationShowOnHere;
  std::function<bool()> StationPendingShowDue;
  std::function<bool()> StationOpenPendingShow;
  std::function<void()> StationCancelPendingShow;
  std::function<void()> StationStopShow;
  std::function<void()> StationSignOut;
  // The pitch in semitones of the first song slip of the performer on stage; false when there is no
  // rotation, no performer on stage or no slip (unset: false).
  std::function<bool(Single& semitones)> CurrentPerformerPitch;
  // The show set-up of the start-up screen (unset: false, nothing shown).
  std::function<bool()> RunShowSetup;
  // The catalogue's once-a-second step: told whether a deck plays; answers its cache status text
  // (unset: no catalogue).
  std::function<UnicodeString(bool deckPlaying)> CatalogueSecond;
  // The song sources' tick (unset: none).
  std::function<void()> SongSourcesTick;
  // A newer release of the display program for the install path (unset: no update).
  std::function<bool(const UnicodeString& installPath, UnicodeString& release)> MktUpdateFor;
  // The catalogue's karaoke load state for the lanes' status strip (unset: no catalogue, no strip).
  std::function<bool(TKaraokeLoadInfo& info)> CatalogueKaraokeLoadState;
  // Writes the parameters file of one karaoke song (unset: "Add Single" does nothing).
  std::function<void(const UnicodeString& file, const UnicodeString& songRoot, bool zip)>
      CreateSingleKaraokeParam;
  // The catalogue's song root (unset: empty).
  std::function<UnicodeString()> CatalogueSongRoot;
  // ---- the karaoke catalogue's loading (unset: nothing is loaded) ----
  // Readies the catalogue for a (re)load of the karaoke songs.
  std::function<void(bool force)> CataloguePrepareToLoadKaraoke;
  // Loads the karaoke songs' details (runs in background work).
  std::function<void()> CatalogueLoadKaraokeDeets;
  // Whether the song source's folder tree changed since its last scan (unset: never).
  std::function<bool(LongInt sourceID)> SongSourceChanged;
  // Scans the song source now and answers the number of new files (runs in background work).
  std::function<Int64(LongInt sourceID)> CatalogueScanSongSourceNow;
  // Deletes the karaoke params files of the book that no longer name a file (runs in background work).
  std::function<void(Int64 bookID)> CatalogueDeleteInvalidKaraokeParams;
  // ---- the Settings tab's cloud cache and sync (unset: no catalogue; the boxes stay as they are) ----
  // The cache limit in GB (0: no limit).
  std::function<Int64()> CloudCacheLimitGB;
  // Stores a limit (negative counts as 0) and applies it in the background.
  std::function<void(Int64 gb)> SetCloudCacheLimitGB;
  // Starts one background trim pass (none while one runs).
  std::function<void()> TrimCloudCache;
  // The cache's status text.
  std::function<UnicodeString()> CloudCacheStatus;
  // The catalogue's cloud sync worker count (1 .. 32) and its change (unset: no catalogue).
  std::function<LongInt()> CloudSyncThreads;
  std::function<void(LongInt count)> SetCloudSyncThreads;
};
TMainWindowHooks& MainWindowHooks();

// The web service's base address: the production one (setting "vospa_base_url"), or plain HTTP on
// this computer, port 89, with "--localhost".
UnicodeString GetVospaBaseURL();
extern bool GUseLocalhost;
// Reads "-localhost"/"--localhost" from the command line and logs the mode.
void CheckLocalhostCommandLine(const TCommandLine& cl);
// The window unit's start-up: the web-service address mode from the command line, and the stem
// separation client's gateway key from its setting.
void MainWindowUnitStart(const TCommandLine& cl);
// The unit "MainWindow" (needs "ApplicationParams"): runs MainWindowUnitStart with the program's
// command line.
void RegisterUnit_MainWindow();

// Minutes and seconds with one decimal of a cue time (a negative time counts as 0): 187.5 gives
// "3:07.5", 59.96 gives "1:00.0".
UnicodeString CueEditTime(double t);

// What the selected-singer area of the Karaoke tab shows below the song list: the details panel
// (peNone), or the editing pages searching a song to add to the singer, another file or song for the
// selected slip, or the params files of a song.
enum TPerformerEditMode : Byte { peNone, peAddToPerformer, peChangeRequest, peFilesForSongID };

class TfrmZUZIzidaVuvid : public lcl::TfrmVUR2Oduz {
  ZP_CLASS(TfrmZUZIzidaVuvid, lcl::TfrmVUR2Oduz)
 public:
  // ---- life cycle ----
  void FormCreate(TObject* sender);
  void FirstActivation() override;
  void FrmBaseCloseQuery(TObject* sender, bool& canClose);
  void FormClose(TObject* sender, lcl::TCloseAction& action);
  void FormDestroy(TObject* sender);
  void StartServer();
  void StopServer();
  // The light-show server (nullptr when it is not running).
  TKVNXLightShowSocketServer* LightShowServer = nullptr;
  bool CloseRequested = false;
  // The command line the window reads (the program's own unless a test sets another).
  TCommandLine CommandLine = ProgCL();

  // ---- heartbeat and timers ----
  void tmGUITimer(TObject* sender);
  void tmSecondTimer(TObject* sender);
  void Timer4Timer(TObject* sender);
  void TimerFormOpenTimer(TObject* sender);
  void tmDelaySaveParamsTimer(TObject* sender);
  void tmInfrequentTimer(TObject* sender);
  void ApplyGUISpeed(LongInt ms);
  void ProcessJukebox();
  void RefreshState();
  void BeginAutomationUpdate() { ++AutomationDepth; }
  void EndAutomationUpdate() { AutomationDepth = AutomationDepth > 1 ? AutomationDepth - 1 : 0; }
  bool IsAutomationUpdate() const { return AutomationDepth != 0; }
  void BanJukebox(LongWord ms);
  void UpdateMenuState();
  void DelaySaveParams();
  UnicodeString TitleText() const;
  LongInt AutomationDepth = 0;
  bool PendingStateSave = false;
  UnicodeString CloudSyncStatusText;
  TRingStats* FrameStats = nullptr;
  // The current playlist file (the setlist's; empty when none).
  UnicodeString CurrentPlaylistFile;

  // ---- messages, stall check, snapshot ----
  bool HandleFatMessage(TFatMessageQueue* queue, const IFatMessage& message) override;
  void CheckGUIStall(const UnicodeString& tag, Int64 startTicker);
  void MaybeSaveSelfSnapshot();
  bool SnapshotTaken = false;
  // The window's client area as 0xAARRGGBB pixels (a fresh frame of the host).
  std::vector<LongWord> SnapPixels(LongInt& width, LongInt& height);

  // ---- saved state ----
  void LoadState() override;
  void SaveState() override;
  void DelaySaveState() override;
  void edTitleChange(TObject* sender);
  void edVenueChange(TObject* sender);
  void edDJChange(TObject* sender);
  UnicodeString StateKey(const UnicodeString& control) { return u"STATE_" + GetToken() + u"_" + control; }

  // ---- station, show, chat ----
  void SignIn(std::function<void()> then);
  void AskForShow();
  void WatchSignIn();
  void WatchPendingShow();
  void ShowSignedIn();
  void StationMenuClick(TObject* sender);
  void StationChanged(TObject* sender);
  void NavigateToChatRoom();
  void MaybeNavigateChat();
  void edArtistKeyPress(TObject* sender, WideChar& key);
  bool ChatReplayed = false;
  Int64 LastCloudSyncUser = 0;
  bool CloudLibrariesSynced = false;

  // ---- theme, zoom, backdrop, menus ----
  void SetupZoom();
  void SetupAbout();
  void ApplyUITheme(const UnicodeString& key);
  void ThemeChildHosts(TZDControl* control);
  void ShowBackdropChoice();
  void ShowZoomLevel();
  void ZDHostZoomChange(TObject* sender);
  void ApplyAdvancedTabs();
  void mnuZoomInClick(TObject*);
  void mnuZoomOutClick(TObject*);
  void mnuZoomResetClick(TObject*);
  void mnuAdvancedTabsClick(TObject*);
  void mnuThemeClick(TObject* sender);
  void mnuBackdropClick(TObject* sender);
  void mnuBackdropFilterClick(TObject* sender);
  void mnuBackdropAnimateClick(TObject*);
  void mnuBackdropNextClick(TObject*);
  void mnuAboutClick(TObject*);
  void Image2Click(TObject*);
  void Panel11Click(TObject*);

  // ---- steps of the deck panels, setlist and Settings tab (empty until those parts land) ----
  void CompactLayoutResize(TObject*) {}
  void OnDeckQueuedHandler(Int64, Int64, Int64);
  UnicodeString GetNextJukeboxVideo();
  void LoadUDPSettings();
  void tabSettingsShow(TObject*);
  void LoadVisualizerSettingsUI();
  void CheckVisualizerUpdate();
  void SyncControlsFromTrackParams();
  void InitCueEditPanel();
  void ApplyActiveDeckOnly();
  void ApplyAdvancedControls();
  void SyncTechSetting();
  void SyncRemasterSetting();
  void SyncJukeboxToControls();
  void SyncDeckToControls();
  void SyncQueue();
  void tmCombqueueTimer(TObject*);
  void SyncCueEditPanel();
  void SyncTransportButtons();
  void BlinkNeedsFile();
  void SyncRemasterStatus();
  void SyncTrackRemaster();
  void SyncFaderColumn();
  void SyncShowStrip();
  void SyncStageStyle();
  void FitSettingsColumns();
  void SyncVisualizer();
  void SyncQueueDownloads();
  void StopSpawn();
  void LaunchVisualizer();
  // The lanes the deck panels bind (one per "waveDeck" N of the layout).
  LongInt LaneCount() const { return dxScrubber ? dxScrubber->LaneCount() : 0; }
  // Steps the deck panels add to the heartbeat (the lanes' and the faders' physics and drawing).
  std::function<void()> LanesTick, FadersTick;
  // The waveform lane of a deck (0..2) learns that its track loaded or is unloading.
  std::function<void(Int64 deck)> OnLaneTrackLoaded, OnLaneTrackUnloading;

  // ---- deck panels: the waveform lanes, the cue-edit panel, the transport ----
  // (deck_lanes.*, main_window_cue_edit.cpp, main_window_transport.cpp)
  void BuildDeckDesign();
  void InitDeckLanes();
  // Sizes the deck area to the main container (pnlMainContainer's OnResize): the decks take at most
  // their design height and leave the tab pages a readable share; a transport row too narrow for its
  // buttons and the intermission controls side by side puts those controls on a line of their own and
  // narrows its buttons to their captions.
  void LayoutDeckArea();
  bool TransportTwoLines = false;
  TZDDeckScrubber* dxScrubber = nullptr;
  TZDProgressBar* pbDeckStatus = nullptr;
  // Plays a deck through the controller's transition (until the setlist gives it its own body).
  void PlayTrack(LongInt deck, Int64 cue = -1);
  // Queues the next item of a kind through the controller.
  void QueueNext(TQueueType kind, Int64 cue);
  // The cue-edit mode: the deck under editing (-1: off) and its panel.
  LongInt CueEditLane = -1;
  TZDPanel* CueEditPanel = nullptr;
  TZDLabel* CueEditLabel = nullptr;
  std::array<TZDTouchButton*, 9> CuePads{};
  TZDTouchButton *CueEditPlay = nullptr, *CueEditDone = nullptr, *CueEditButton = nullptr;
  void SetCueEditLane(LongInt lane);
  void btnCueEditClick(TObject*);
  void DXEditButtonClick(TZDControl* sender);
  void CuePadClick(TZDControl* sender);
  void CuePadLongPress(TZDControl* sender);
  void CueEditPlayClick(TObject*);
  void CueEditDoneClick(TObject*);
  void DXInButtonPressed(TZDControl* sender);
  void DXOutButtonPressed(TZDControl* sender);
  void DXMarkButtonPressed(TZDControl* sender);
  void DXPlayButtonClick(TZDControl* sender);
  // The transport row and the sync offsets of the Settings tab.
  TZDTouchButton *btnPlayNext = nullptr, *btnAutoCue = nullptr, *btnRewind = nullptr,
                 *btnStartKaraokeTrack = nullptr;
  TZDEdit *edAudioSYnc = nullptr, *edVideoSync = nullptr, *edZADSync = nullptr;
  TZDPopupMenu* PlayNextMenu = nullptr;
  void btnPlayNextClick(TObject*);
  void btnPlayNextLongPress(TObject*);
  // An item of Next's menu: the preferred out cue := tag (0 red, 1 yellow, 2 green), then Next.
  void PlayCueMenuClick(LongInt tag);
  void btnAutoCueClick(TObject*);
  void btnRewindClick(TObject*);
  void cbJukeBoxClick(TObject*);
  // Adds delta seconds to one of the controller's sync offsets (0 audio, 1 video, 2 lighting) and saves.
  void NudgeSync(LongInt which, Single delta);
  // Sets a sync offset from its edit's text (raises for a text that is no number) and saves.
  void SetSyncFromEdit(LongInt which);
  void Button3Click(TObject*);
  Int64 GetPlaybackTimeInMs();
  void Cease();
  bool Playing();
  // Deck handlers the layout binds to no control: the active deck's CX and CY parameters a step down
  // or up (1, 16 with Shift, times 8 with Control), the window's controls zoomed by 2, the active
  // deck's parameters saved into its script file, and the line-in listener, which this platform lacks.
  void NudgeActiveDeckCXY(bool y, LongInt sign, TZDShiftState shift);
  void Button1Click(TObject*);
  void Button2Click(TObject*);
  void btnListenClick(TObject*);
  void SetupWaveIn();
  static double TimeSpanToBeatRate(double span) { return span == 0 ? 0 : 16 / span; }

  // ---- the fader bank (main_window_faders.cpp) ----
  TZDDeckFaders* dxFaders = nullptr;
  TZDCrossoverEQ* eqDeck = nullptr;
  TZDFader *fdrVid1 = nullptr, *fdrVid2 = nullptr, *fdrKaraoke = nullptr, *fdrTech = nullptr,
           *fdrMaster = nullptr;
  TZDButton* btnStems = nullptr;
  TZDLabel* lblStems = nullptr;
  void BuildFaderBankDesign();
  // Construction step 27: the bank over the equaliser and the five faders, driven by the heartbeat.
  void CreateFaderBank();
  // Construction step 32: the bank's four decks.
  void BindFaderTracks();
  // The equaliser reloads from the active deck (a step of SyncControlsFromTrackParams).
  void MarkFaderEQStale();

  // ---- status strips and layout helpers (status_strips.cpp) ----
  void BuildStatusStripsDesign();
  void tabControlMainChange(TObject* sender);
  void tabDebugShow(TObject*) { SyncStateMemo(); }
  Int64 ThatWasFlashUntil = 0;
  double FaderColumnWidth = 0, FaderColumnBaseWidth = 0;
  Int64 FaderColumnTick = 0;
  LongWord NeedsFileLogCount = 0;
  TZDButton* btnTakingTickets = nullptr;
  TZDLabel *lblTicketsState = nullptr, *Label7 = nullptr, *lblThatWas = nullptr, *lblThatWasSong = nullptr,
           *Label1 = nullptr;
  TZDPanel *panShowStrip = nullptr, *panPrevious = nullptr, *panthatWas = nullptr, *Panel12 = nullptr,
           *Panel10 = nullptr, *ZDPanel1 = nullptr;
  // The Settings page's column scroller (none in this design: the Settings tab brings it).
  TZDScrollBox* scrollSettings = nullptr;

  // ---- the four lists: models, binders and row templates (main_window_lists.cpp) ----
  // The models: the setlist, the song library, the selected singer's slips and the singer rotation.
  TDJSongQueueModel* vlvQueue = nullptr;
  TVirtualListView *vlvFiles = nullptr, *vlvNextPerformerSongs = nullptr, *vlvRotation = nullptr;
  TZDFrameListView *flvFiles = nullptr, *flvQueue = nullptr, *flvRotation = nullptr,
                   *flvNextPerformerSongs = nullptr;
  TZDVirtualListBinder *bindQueue = nullptr, *bindFiles = nullptr, *bindNextPerformerSongs = nullptr,
                       *bindRotation = nullptr;
  // The four list controls with their row templates (a step of BuildDesign).
  void BuildListsDesign();
  // Construction steps 5 to 8: the models, and a binder for each list control that exists.
  void CreateListModels();
  // Destruction step 3: the binders let go of the models, which are then freed.
  void FreeListModels();
  // The setlist's reorder: moves the entry, syncs the list, scrolls it into view and saves the playlist.
  void QueueReordered(TObject* sender, TVirtualListItem* item, TVirtualListItem* before);
  // When the queue's playing or next position moved: the intermission display and the setlist list.
  void RefreshQueuePointerState();
  void VLVSyncPlaylist();
  // List handlers of the karaoke and library side (empty until those parts fill them).
  void flvRotationSelectItem(TObject* sender);
  void flvNextPerformerSongsSelectItem(TObject* sender);
  void PerformerSongsReordered(TObject* sender, TVirtualListItem* item, TVirtualListItem* before);
  void PerformerSongDblClick(TObject* sender);
  void LibraryFileDblClick(TObject* sender);
  void RefreshIntermissionDisplay();
  void SavePlaylistAfterReorder();
  // ---- end of the four lists ----

  // ---- playlist files, visualizer control and test modes ----
  // (main_window_playlists.cpp, main_window_visualizer.cpp, main_window_test_modes.cpp)
  // Playlist files: one setlist entry a line, saved atomically in the lane "SavePlaylist".
  lcl::TMenuItem *LoadQueue1 = nullptr, *SaveQueue1 = nullptr, *LoadDefaultPlaylist1 = nullptr,
                 *ShufflePlaylist1 = nullptr, *RemoveDuplicates1 = nullptr, *ExportPlaylistFiles1 = nullptr,
                 *Original1 = nullptr, *ranscodedSafe1 = nullptr;
  lcl::TOpenDialog* dlgopenPlaylist = nullptr;
  lcl::TSaveDialog* dlgSavePlaylist = nullptr;
  TZDButton* btnLoadDefaultPlaylist = nullptr;
  void BuildPlaylistDesign();
  // The metadata folder's "default.radizuzudev".
  UnicodeString DefaultPlaylistFile() const;
  void LoadPlaylist(const UnicodeString& file);
  void SavePlaylist(const UnicodeString& file);
  void SavePlaylist();
  // Writes the last save asked for when it has not been written yet (the window's close, whose cancel
  // of the lanes would otherwise drop it); a write under way writes it as soon as it ends.
  void WriteLastPlaylistSave();
  // The saves asked for and written, shared with their background writes.
  std::shared_ptr<TPlaylistWrites> PlaylistWrites;
  void SavePlaylist1Click(TObject*);
  void SaveQueue1Click(TObject*);
  void LoadQueue1Click(TObject*);
  void LoadDefaultPlaylist1Click(TObject*);
  void btnLoadDefaultPlaylistClick(TObject*);
  void ShufflePlaylist1Click(TObject*);
  void ranscodedSafe1Click(TObject*) {}
  void LoadLastPlaylist() {}
  // True while a load appends to a setlist that had items: the load's own save is left out, so the
  // loaded file is not rewritten with the merged setlist.
  bool LoadingIntoFilledSetlist = false;
  // The setlist's add and duplicate removal (main_window_setlist.cpp).
  void QueueShit(const UnicodeString& paramsFile, bool noSync);
  void RemoveDuplicates1Click(TObject*);

  // The visualizer: its settings block on the Settings tab and the fader column's launch strip and
  // thumbnail.
  TVisualizerWatch* VisualizerWatch = nullptr;
  // The watcher's process look-up and capture (unset: the display-program control's and the capture
  // library's); a test sets them before the window is made.
  static inline TVisualizerPIDsFunc VisualizerWatchPIDs;
  static inline TVisualizerCaptureFunc VisualizerWatchCapture;
  bool VisLoading = false, VisLaunched = false, VisBusy = false;
  Int64 VisLaunchTime = 0, VisStatusTime = 0, VisFrameCursor = 0;
  LongInt VisRendererMark = 0;
  UnicodeString VisUpdateNotice;
  TZDPanel *panSettingsVisualizer = nullptr, *panVisPathRow = nullptr, *panVisLaunch = nullptr,
           *panVisualizer = nullptr;
  TZDButton *btnVisBrowse = nullptr, *btnVisMarket = nullptr, *BuiltinVisButton = nullptr,
            *btnVisLaunch = nullptr, *btnVisLaunchDeck = nullptr;
  TZDComboBox *cbVisMonitor = nullptr, *cbVisGPU = nullptr;
  TZDEdit* edVisArgs = nullptr;
  TZDLabel *lblVisStatus = nullptr, *lblSetNoteVisualizer = nullptr, *lblVisualizerThumb = nullptr;
  TZDImage* imgVisualizer = nullptr;
  // The Visualizers tab (made with its panel by CreateVisMarketTab).
  TZDTabPage* VisualizersPage = nullptr;
  void BuildVisualizerDesign();
  // Construction steps 13 and 14: the Built-in button, the notes, the watcher and the update check.
  void CreateVisualizerControls();
  // Destruction steps 6 to 8: the watcher, the thumbnail and a visualizer this window started.
  void FreeVisualizer();
  TVisualizerSettings VisualizerSettingsFromUI();
  void VisualizerSettingChange(TObject*);
  UnicodeString VisMarketPath();
  bool VisMarketRunning();
  void VisMarketUse(const UnicodeString& path);
  void btnVisBrowseClick(TObject*);
  void btnVisMarketClick(TObject*);
  void btnVisBuiltinClick(TObject*);
  void btnVisLaunchClick(TObject*);
  void btnVisLaunchDeckClick(TObject*);
  void tabVisualizersShow(TObject*) {}
  // The Visualizers tab page's marketplace panel (main_window_vis_market.cpp).
  TVisualizerMarketPanel* VisMarketPanel = nullptr;
  void CreateVisMarketTab();
  void VisMarketTabShown();
  void VisMarketPaletteChanged();
  void FreeVisMarketTab();

  // ---- the Library tab (made with its panel by CreateLibraryTab) ----
  TLibraryPanel* LibraryPanel = nullptr;
  void CreateLibraryTab();
  void LibraryPaletteChanged();
  void FreeLibraryTab();
  bool VisStartedRecently() const;

  // Test modes: "-autoplay", "-test-dedupe" and "-soak".
  Int64 AutoplayStart = 0, SoakWaitStart = 0;
  LongInt SoakTrack = 0, SoakClean = 0, SoakBest = 0;
  Int64 SoakDropoutsSeen = 0;
  void AutoplayTimerTimer(TObject*);
  void DedupeTestTimerTimer(TObject*);
  void SoakTimerTimer(TObject*);
  // ---- end of playlist files, visualizer control and test modes ----

  // ---- the setlist queue, the Settings tab and network audio tuning ----
#include "player/ui/main_window_setlist_members.h"  // NOLINT: member declarations

  // ---- the karaoke and library side (empty until it lands) ----
  void GetFiles();
  void InitKaraokePitchControls();
  void InitRotationGroups();
  void LW_CheckTicketSubmissionStatus();
  void LW_CheckForNewSlips(std::function<void()> then);
  void UpdateCloudSyncStatus();
  void SyncCloudLibrariesInBackground(bool force);
  void ShowLibraryTab();
  void RefreshWorkObserver() override;
  void GUI_Rotate();
  void DelaySaveRotation();
  void SelectSongRow(LongInt index);
  LongInt SelectSongRowOf(TZDControl* control);
  void SongRowSelected(LongInt index);
  void UpdateSongFlagButton();
  // The mode is a TPerformerEditMode.
  void SetPerformerEditMode(LongInt mode, const UnicodeString& text);
  void SyncRotationTools();
  void btnChangeFileOrSongClick(TObject* sender);
  bool LibraryTabAsked = false;
  // The calls of the setlist's comb and probes into the karaoke and library side: the library's "Set"
  // of a file, the karaoke list's and the library's comb steps, and the cloud availability check.
  void CombKaraoke();
  void CombFiles();
  void StartCloudAvailabilityCheck();
  // The catalogue's full file name of library row i (empty without a catalogue or row).
  UnicodeString LibraryRowFile(NativeInt i);
  // The params files of a song ("paramfileid" is read by "Set File").
  TZDListView* lvFileAssociations = nullptr;

  // ---- karaoke state and rotation list (main_window_karaoke_*.cpp, main_window_rotation_list.cpp) ----
  // The karaoke tab's controls beside the two rotation lists (built by BuildKaraokeDesign; a control may
  // be missing in a test's design, and every step skips what is missing).
  void BuildKaraokeDesign();
  TZDPanel *Panel8 = nullptr, *Panel14 = nullptr, *panPerformerDetails = nullptr, *panOnStage = nullptr,
           *panPerfEditButtons = nullptr;
  TZDSplitter* splitPerformerQueue = nullptr;
  TZDLabel *lblPerformerOnDeck = nullptr, *lblOnDeckPerformerSong = nullptr,
           *lblEditingPerformerName = nullptr, *lblPerformerDetailsTitle = nullptr;
  std::array<TZDLabel*, 14> lblPerformerDetailLines{};
  TZDTouchButton *btnVIPLevel = nullptr, *btnRefreshSlips = nullptr, *btnAddDifferent = nullptr,
                 *btnChangeFileOrSong = nullptr, *btnPickDifferentFile = nullptr, *btnKaraokeGO = nullptr,
                 *btnStopKaraoke = nullptr, *btnShh = nullptr, *btnSilentFiller = nullptr,
                 *btnNoShow = nullptr, *btnStrikeOut = nullptr;
  TZDButton *btnDeletePerformer = nullptr, *btnReinstate = nullptr, *SpeedButton19 = nullptr,
            *btnSpeakSinger = nullptr, *btnClean = nullptr;
  TZDEdit* edAddcustomName = nullptr;
  TZDComboBox* cbPerformerSongPitch = nullptr;
  // The selected rows of the two rotation models (-1: none), the rotation model's row count, a cell of
  // the selected slip row by column name, and the slip list's binder on or off.
  LongInt RotationSelectedIndex() const;
  LongInt SongSelectedIndex() const;
  LongInt RotationRowsShown() const;
  UnicodeString SelectedSongColumn(const UnicodeString& column) const;
  void SetSongListEnabled(bool enabled);
  // The nine song-flag buttons (filled by the song flags; nullptr while missing).
  std::array<TZDButton*, 9> SongFlagButtons{};
  TZDCheckBox* cbAnnounce = nullptr;
  // The rotation the window shows: the program's one rotation unless a test sets another.
  TzpRotation* Rotation() const;
  TzpRotation* RotationOverride = nullptr;

  // The rotation list and the selected singer.
  void RotationRowSelected(LongInt index);
  void GUI_PerformerSelected(NativeInt index);
  void SelectRotationRow(LongInt index);
  LongInt SelectRotationRowOf(TZDControl* control);
  void SelectRotationByColumn(const UnicodeString& column, const UnicodeString& value);
  void SyncRotationFrame();
  void SyncNextPerformerSongsFrame();
  void SubState_UpdateRotationTab();
  void SubState_UpdatePerformerTab(NativeInt idxOverride);
  void SyncSelectedSinger(LongInt index);
  TPerformerSong* GetSelectedPerformerSong();
  Int64 FinishingPerformerID();
  void GUI_FocusCurrentPerfomer();
  void lblOnDeckPerformerSongClick(TObject* sender);
  void SyncKaraokeTrackToRotation();
  void lblPerformerOnDeckClick(TObject* sender);
  void btnSpeakSingerClick(TObject* sender);
  void SpeakText(const UnicodeString& text);
  void InitPerformerDetails();
  void ForgetLastKaraokeSync() {
    FLastKaraokeFile.clear();
  }
  UnicodeString FLastKaraokeFile;
  // A slip's video file name from its params file, read at most once per VideoNameMaxAgeMs for each
  // params file (every refresh shows the first slips of all singers; reading each params file again
  // on every refresh costs the GUI thread a file read per singer). Empty without a params file.
  UnicodeString SlipVideoFileName(const TPerformerSong& slip);
  static constexpr Int64 VideoNameMaxAgeMs = 10000;
  struct TVideoName {
    UnicodeString Name;
    Int64 ReadAt = 0;
  };
  std::unordered_map<Int64, TVideoName> FVideoNames;

  // Karaoke deck loading and the karaoke state.
  void BeginLoadingKaraoke();
  void UpdateState_KJ();
  // The Debug page's memo: the rotation's and the decks' state texts.
  void SyncStateMemo();
  void PrecacheKaraokeAhead();
  void btnKaraokeGOClick(TObject* sender);
  void btnStopKaraokeClick(TObject* sender);
  void btnShhMouseDown(TObject* sender);
  void btnShhMouseUp(TObject* sender);
  void Attenuate(bool value);
  void btnSilentFillerClick(TObject* sender);
  void chkAutoAdvanceKaraokeClick(TObject* sender);
  void lblThatWasClick(TObject* sender);
  void edThatWasSecsChange(TObject* sender);
  void SpeedButton19Click(TObject* sender);
  void GraphicButton1Click(TObject* sender);
  void btnKaraokeMoveSongToTopClick(TObject* sender);
  void btnCleanClick(TObject* sender);
  void tabKaraokeShow(TObject* sender);
  // The karaoke side of a deck change: a performance that ended normally is recorded and the rotation
  // moves on (true when the karaoke deck was the one active before).
  void KaraokeDeckChanged(Int64 activeWas, Int64 activeIs);
  bool KaraokeLoadedOnce = false;
  bool PushPending = false;
  // The pre-cache of the next singers' files (karaoke_precache.h).
  TKaraokePrecache Precache;
  // Set while LoadState restores the saved control values.
  bool RestoringState = false;

  // ---- karaoke song search, pitch controls, song flags, announcements and intermission music ----
  // (main_window_karaoke_search*.cpp, main_window_pitch.cpp, main_window_song_flags.cpp,
  // main_window_intermission.cpp)
  // The search page of tabPerformerEdit (built by BuildKaraokeSearchDesign).
  void BuildKaraokeSearchDesign();
  TZDTabPage* tabSearch = nullptr;
  TZDEdit* edSong2 = nullptr;
  TZDListView* lvSongSearch2 = nullptr;
  TZDTreeView* tvOnlineSearch = nullptr;
  TZDLabel *panLocalSearch = nullptr, *panCloudSearch = nullptr;
  TZDButton *btnTreeAddSong = nullptr, *btnTreeChangeSong = nullptr, *btnFlagSearch = nullptr;
  TZDComboBox* cbSongPitch = nullptr;
  // Written on the GUI thread; the fetch steps hold them (they may outlive the window) to notice a
  // newer search.
  const std::shared_ptr<std::atomic<Int64>> LocalSearchGeneration = std::make_shared<std::atomic<Int64>>(0),
                                            OnlineSearchGeneration = std::make_shared<std::atomic<Int64>>(0);
  // The results last painted into tvOnlineSearch; its file nodes point into them.
  TBookSearchResults OnlineResults;
  // The result control that last had the focus (lvSongSearch2 or tvOnlineSearch).
  TZDControl* LastResultList = nullptr;
  const std::shared_ptr<std::atomic<LongInt>> LinkGeneration = std::make_shared<std::atomic<LongInt>>(0);
  void GUI_DoOfflineSearch();
  void tmSongSearchDelayTimer(TObject* sender);
  void GUI_DoOnlineSearch();
  void SubState_ResetSearch();
  void SubState_UpdateTreeButtons();
  void edSong2KeyPress(TObject* sender, WideChar& key);
  void edSong2KeyUp(TObject* sender, Word& key);
  void edSongKeyUp(TObject* sender, Word& key);
  void tvOnlineSearchClick(TObject* sender);
  void lvSongSearch2ItemColors(TZDListItem* item, TZDColor& text);
  void OnlineResultStyle(TZDTreeNode* node);
  void SongResultDblClick(TObject* sender);
  void btnTreeChooseFileForSongClick(TObject* sender);
  void btnTreeAddSongClick(TObject* sender);
  void GUI_LinkParamFileForQueuedSong(NativeInt perfIndex, Int64 songIndex, Int64 paramFileID, Int64 songID);
  void btnPickDifferentFileClick(TObject* sender);
  void btnFlagSearchClick(TObject* sender);
  void SelectSongByColumn(const UnicodeString& column, const UnicodeString& value);
  // The steps the search calls that other parts of the karaoke side fill (empty until then).
  void GUI_DoURLDownload(const UnicodeString& url);
  void LW_GetFileAssociations();

  // Karaoke pitch: the panel of the karaoke transport, the new-slip box and the slip row's menu.
  TZDPanel* panPitch = nullptr;
  TZDTouchButton *btnPitchDown = nullptr, *btnPitchUp = nullptr;
  TZDLabel *lblPitchTitle = nullptr, *lblPitchValue = nullptr, *lblNewSlipPitch = nullptr;
  TZDComboBox* cbNewSlipPitch = nullptr;
  LongInt CurrentKaraokePitch = 0;
  TZDPopupMenu* popSongPitch = nullptr;
  void ShowKaraokePitch(LongInt semitones);
  void PitchButtonClick(TObject* sender);
  void SetKaraokePitch(LongInt semitones);
  void songPitchClick(TObject* sender);
  void SongPitchMenuClick(LongInt semitones);
  void cbPerformerSongPitchChange(TObject* sender);
  void cbSongPitchChange(TObject*) {}

  // Song flags: the ON STAGE strip's button and its menu over the nine hidden toggle buttons.
  TZDButton* btnFlagSong = nullptr;
  LongInt LastFlagIconMask = 0;
  TZDPopupMenu* popSongFlags = nullptr;
  void BuildSongFlagsDesign();
  void SongFlagClick(TObject* sender);
  void btnFlagSongClick(TObject* sender);
  void SongFlagMenuClick(LongInt index);
  void UpdateSongFlagButtonIcon(LongInt mask);

  // Announcements and the intermission strip.
  TZDPanel* panIntermission = nullptr;
  TZDLabel* lblIntermission = nullptr;
  TZDEdit* edIntermissionSearch = nullptr;
  TZDComboBox* cbIntermission = nullptr;
  TZDMemo* memAnnounce = nullptr;
  TZDButton* Button7 = nullptr;
  // The playlist entries of the box's lines (line i is entry IntermissionItems[i]); a choice finds its
  // entry in the setlist again by this text and its place among the entries with the same text.
  struct TIntermissionItem {
    UnicodeString Entry;
    LongInt Occurrence = 0;
  };
  std::vector<TIntermissionItem> IntermissionItems;
  bool IntermissionRefreshing = false;
  void BuildIntermissionDesign();
  void RefreshIntermission();
  void IntermissionSearchChange(TObject* sender);
  void IntermissionChoiceChange(TObject* sender);
  void cbAnnounceClick(TObject* sender);
  void memAnnounceChange(TObject* sender);
  void Button7Click(TObject* sender);
  UnicodeString GUIGetSetOfFile(const UnicodeString& fileName);
  // ---- end of search, pitch, flags and intermission ----

  // ---- karaoke host actions: rotation actions and the delayed save, request slips and online requests,
  // singer editing and the New Slip singer rows, rotation order and groups (main_window_rotation_actions.cpp,
  // main_window_slips.cpp, main_window_singer_edit.cpp, main_window_rotation_order.cpp) ----
  // Rotation actions. Each takes the performer id on the GUI thread; the background step finds it again.
  void btnNoShowClick(TObject* sender);
  void btnStrikeOutClick(TObject* sender);
  void Strikeout1Click(TObject*);
  void btnReinstateClick(TObject*);
  void btnVIPLevelClick(TObject*);
  void btnDeletePerformerClick(TObject*);
  void btnPerfDeleteClick(TObject* sender);
  void DeletePerformerAsk(LongInt index);
  void tmDelaySaveRotationTimer(TObject*);
  void cbSortSingersWithoutSongsLastClick(TObject*);
  void cbHideComingUpClick(TObject*);
  void cbHideNowPerformingClick(TObject*);
  void cbFlagSingersClick(TObject*);
  void cbHideNoSongClick(TObject*);
  void cbPenalizeOnFinishClick(TObject*);
  void edQRChange(TObject*);
  // Handlers the form declares that no control or menu invokes: finishing the current performance as sung
  // and moving on, the current deck's parameters shown again, and three that do nothing.
  void btnJustRotateClick(TObject*);
  void btnOutClick(TObject*);
  // Three more (main_window_spare_handlers.cpp); CharacterMap is the picture btnMapClick draws.
  void btnChangeCurrentPerformerSongClick(TObject*);
  void btnOutMouseDown(TObject*);
  void btnMapClick(TObject*);
  IPtr<IHolder<TFastBitmap>> CharacterMap;
  UnicodeString CharacterMapFont;
  void AfterRotationChange();
  void btnRotateClick(TObject*) {}
  void ChangeDisplayName1Click(TObject*) {}
  void lbPerformerSearchClick(TObject*) {}
  // Binds the actions' controls, the rotation options and the delayed save's timer.
  void InitRotationActions();
  // The list's popup menu ("&Change Name", "&Strike out").
  TZDPopupMenu* popPerformer = nullptr;
  // Where the delayed save writes the rotation file (the rotation's own path when empty).
  UnicodeString RotationFileOverride;

  // Request slips and online requests.
  void btnNewSlipClick(TObject*);
  void btnNewSlipSelectedPerformerClick(TObject*);
  void btnPerfNewSlipClick(TObject* sender);
  void btnNewSlipForSelectedPerformerClick(TObject*);
  void tabPerformerEditChange(TObject*);
  void TabNewSlipShow();
  void GUI_NewSlip();
  void GUI_ClearSlip();
  void btnClearPerformerClick(TObject*);
  void btnAddToRotationClick(TObject*);
  void btnAddExistingClick(TObject*);
  void btnAddNewClick(TObject*);
  bool GUI_TryAddToRotation(NativeInt mode);
  void btnRefreshSlipsClick(TObject*);
  void btnTakingTicketsClick(TObject*);
  void LW_AcceptSlip(Int64 slipID);
  void LW_RejectSlip(Int64 slipID, const UnicodeString& reason);
  UnicodeString FNewSlipPerformerName;
  // The station's show switch and request state (unset: the station's StationStartShow, StationStopShow
  // and the data object's GetSubmissionStatus); a test sets its own.
  std::function<void(Double hours)> ShowStartCall;
  std::function<void()> ShowStopCall;
  std::function<bool()> SubmissionStatusCall;
  TZDButton *btnNEWSlip = nullptr, *btnAddToRotation = nullptr, *btnAddNew = nullptr,
            *btnAddExisting = nullptr, *btnClearPerformer = nullptr,
            *btnNewSlipForSelectedPerformer = nullptr;

  // Singer editing and the New Slip singer rows.
  void btnAddDifferentClick(TObject*);
  void ChangeName1Click(TObject*);
  void EdAddCustomNameKeyPress(TObject*, WideChar& key);
  void btnUpdateDisplayNameClick(TObject*);
  void GUI_AddParamFileToPerformer(NativeInt index, Int64 paramFileID);
  void TouchButton3Click(TObject*);
  void edPerformerNameChange(TObject* sender);
  void InsertPartner(LongInt position, const UnicodeString& text);
  void RemovePartner(LongInt position);
  LongInt PartnerIndexOf(TObject* control) const;
  void SingerNameKeyDown(TObject* sender, Word& key, TZDShiftState shift);
  void LayoutNewSlip();
  std::vector<UnicodeString> NewSlipSingerNames();
  // Makes the three pages of tabPerformerEdit and the New Slip page's controls (once).
  void BuildPerformerEditPages();
  // The five extra singer rows (hidden) and the controls below them that move with them.
  void InitNewSlipSingerRows();
  TZDTabPage *tabFileAssociations = nullptr, *tabNewSlip = nullptr;
  TZDLabel *lblNewSlip = nullptr, *lblSong = nullptr;
  TZDEdit* edPerformerName = nullptr;
  TZDButton* TouchButton3 = nullptr;
  std::array<TZDEdit*, 5> edPartnerNames{};
  std::array<TZDLabel*, 5> lblPartnerNames{};
  LongInt FPartnerCount = 0;
  bool FNameEditGuard = false;
  std::vector<TZDControl*> FNewSlipRows;
  std::vector<Single> FNewSlipRowTops;
  static constexpr Single NewSlipRowStep = 34;

  // Rotation order, groups and the singer row menu.
  void btnRotationOrderClick(TObject*);
  void btnRebalanceClick(TObject*);
  void btnGroupPolicyClick(TObject*);
  void GroupPolicyMenuClick(LongInt tag);
  void SaveRotationPolicyNow(bool withOrder);
  void RotationReorder(TObject* sender, TVirtualListItem* item, TVirtualListItem* beforeItem);
  void RotationDropOnto(TObject* sender, TVirtualListItem* item, TVirtualListItem* ontoItem);
  void LinkChoiceClick(LongInt tag);
  void UnlinkMenuClick(LongInt tag);
  void AddSingerToGroupAsk(LongInt index);
  void LinkNamedSingers(LongInt index);
  void btnPerfMoreClick(TObject* sender);
  void PerformerMenuClick(LongInt tag);
  TZDPanel *panRotationTools = nullptr, *panRotationToolBar = nullptr;
  TZDButton *btnRotationOrder = nullptr, *btnRebalance = nullptr, *btnGroupPolicy = nullptr;
  TZDPopupMenu *popGroupPolicy = nullptr, *popPerformerMore = nullptr, *popLinkChoice = nullptr;
  std::vector<TPerformerLink> FLinkChoices, FUnlinkChoices;
  // The tags of the items of the three menus above, item by item as last filled.
  std::vector<LongInt> GroupPolicyTags, PerformerMoreTags, LinkChoiceTags;
  // ---- end of karaoke host actions ----

  // ---- the design (main_window_design.cpp) ----
  void BuildDesign();
  // Whether the design has cbPenalizeOnFinish (a test builds one without it).
  static inline bool DesignHasPenalizeOnFinish = true;
  lcl::TMainMenu* mainmenu = nullptr;
  lcl::TMenuItem *mnuFile = nullptr, *mnuEdit = nullptr, *Performance1 = nullptr, *GuiUpdateSpeed1 = nullptr;
  lcl::TMenuItem *mnuStation = nullptr, *mnuStationStart = nullptr, *mnuStationStop = nullptr,
                 *mnuStationFolders = nullptr, *mnuStationSongSources = nullptr,
                 *mnuStationSwitchDJ = nullptr;
  lcl::TMenuItem* SavePlaylist1 = nullptr;
  TZDPanel *Panel25 = nullptr, *panFaderBank = nullptr, *pnlMainContainer = nullptr, *Panel3 = nullptr,
           *panDeckHost = nullptr, *panDeckLanes = nullptr, *panDeckStatus = nullptr,
           *panKaraokeTransport = nullptr, *Panel13 = nullptr, *pnlChat = nullptr, *Panel11 = nullptr;
  TZDCollapsiblePanel* ZDCollapsiblePanel1 = nullptr;
  TZDCollapsiblePanel* Panel34 = nullptr;
  TZDLabel *lblDeckStatus = nullptr, *lblCacheUsage = nullptr;
  TZDTabControl* tabControlMain = nullptr;
  TZDTabPage *tabKaraoke = nullptr, *TabSheet1 = nullptr, *tabKaraokeLibrary = nullptr, *tabShow = nullptr,
             *tabAnnouncements = nullptr, *tabDebug = nullptr, *tabVenueChat = nullptr,
             *tabSettings = nullptr;
  TZDTabControl* tabPerformerEdit = nullptr;
  TZDCheckBox *cbHideNowPerforming = nullptr, *cbHideComingUp = nullptr, *cbHideNoSong = nullptr,
              *cbSortSingersWithoutSongsLast = nullptr, *cbFlagSingers = nullptr,
              *cbPenalizeOnFinish = nullptr, *cbActiveDeckOnly = nullptr, *cbAdvancedControls = nullptr,
              *cbJukeBox = nullptr, *chkAutoAdvanceKaraoke = nullptr, *cbVisAutoStart = nullptr;
  TZDEdit *edThatWasSecs = nullptr, *edQR = nullptr, *edVenue = nullptr, *edTitle = nullptr, *edDJ = nullptr,
          *edVisPath = nullptr, *edDJSearch = nullptr, *edSong = nullptr;
  TZDRadioGroup* rgTimeSource = nullptr;
  // "Screens": what the venue video screens show, sent to the display link as its screen mode.
  TZDRadioGroup* rgOverlay = nullptr;
  void rgOverlayClick(TObject*);
  TZDMemo* memState = nullptr;
  TZDButton* btnAddYT = nullptr;
  lcl::TBetterWebBrowser* edgeChatBrowser = nullptr;
  lcl::TTimer *tmGUI = nullptr, *tmCombqueue = nullptr, *tmSongSearchDelay = nullptr, *tmSecond = nullptr,
              *TimerFormOpen = nullptr, *Timer4 = nullptr, *tmDelaySaveParams = nullptr,
              *tmDelaySaveRotation = nullptr, *tmInfrequent = nullptr, *Timer1 = nullptr, *Timer3 = nullptr,
              *tmWatchCommands = nullptr, *tmMoveAlong = nullptr, *Timer2 = nullptr;
  // The test-mode timers made at first activation (their handlers come with the test modes).
  lcl::TTimer *DedupeTimer = nullptr, *AutoplayTimer = nullptr, *SoakTimer = nullptr;
  LongInt SoakPhase = 0;

  // ---- the View menu ----
  lcl::TMenuItem *mnuView = nullptr, *mnuZoomLevel = nullptr, *mnuAdvancedTabs = nullptr, *mnuTheme = nullptr,
                 *mnuBackdropTheme = nullptr, *mnuBackdropCustom = nullptr, *mnuBackdropNone = nullptr,
                 *mnuBackdropNext = nullptr, *mnuBackdropAnimate = nullptr, *mnuAbout = nullptr;
  std::vector<lcl::TMenuItem*> mnuBackdropFilters;
  TKaraokeBackdrop* KaraokeBackdrop = nullptr;

  // ---- the library side: library list, cloud status, file operations, URL download, scans, tab hooks ----
#include "player/ui/main_window_library_members.h"  // NOLINT: member declarations

 protected:
  // Builds the design and binds its events before the creation step fires OnCreate (FormCreate).
  void DoCreate() override;

 private:
  void InstallDeckHooks();
  void ClearDeckHooks();
  void CancelAllWork();
  lcl::TTimer* MakeTimer(LongInt interval, bool enabled, void (TfrmZUZIzidaVuvid::*handler)(TObject*));
  bool FClosed = false;
};

// A slip's text: title + " - " + artist when both are there, else whichever is there.
UnicodeString PerformerSongText(const TPerformerSong& ps);
// The performer id in a rotation item (sub-item 13); 0 for nil, a short item or a text that is no number.
Int64 RotationItemPerfID(TVirtualListItem* item);

// The one main window (set while it exists).
extern TfrmZUZIzidaVuvid* frmZUZIzidaVuvid;

}  // namespace zp
