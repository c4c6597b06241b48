#include "programs/zeltoplayer/composition.h"

#include <cstdlib>
#include <filesystem>

#include "audio/decks/deck_controller.h"
#include "audio/decks/deck_hooks.h"
#include "audio/decks/decks_units.h"
#include "audio/io/io_units.h"
#include "audio/media/ffmpeg_command.h"
#include "data/backend/tarn_base.h"
#include "data/backend/tarn_station.h"
#include "data/db/dictionary_manager.h"
#include "data/middleware/abstract_db.h"
#include "data/middleware/backend_environment.h"
#include "data/middleware/kvnx_db.h"
#include "data/sql/application_layer.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/commands_units.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/console/console_units.h"
#include "foundation/files/files_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/control_classes.h"
#include "gui/extra_controls/extra_classes.h"
#include "gui/host/host_control.h"
#include "gui/host/native_slot.h"
#include "gui/lcl/application.h"
#include "gui/lcl/lcl_units.h"
#include "library/cloud/file_service_pool.h"
#include "gui/text/freetype_font.h"
#include "library/catalogue/catalogue_cloud_tracks.h"
#include "net/balancer.h"
#include "net/discovery/skills.h"
#include "net/http/http_units.h"
#include "net/lightshow/lightshow_server.h"
#include "net/net_units.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/server_units.h"
#include "net/server/tcp_server.h"
#include "player/app/machine_config.h"
#include "player/app/managed_storage.h"
#include "player/startup/login_form.h"
#include "player/startup/onboard.h"
#include "player/startup/station_link.h"
#include "player/startup/splash.h"
#include "player/tool_forms/lcl_error_log.h"
#include "player/tool_forms/progress_form.h"
#include "player/tools/named_command_list.h"
#include "programs/zeltoplayer/catalogue_link.h"
#include "programs/zeltoplayer/cloud_library_link.h"
#include "programs/zeltoplayer/exception_logger.h"
#include "programs/zeltoplayer/exit_watchdog.h"
#include "programs/zeltoplayer/main_window_link.h"
#include "programs/zeltoplayer/smoke_check.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/sources/watcher_state.h"
#include "show/rotation/rotation.h"
#include "programs/zeltoplayer/vis_market_link.h"
#include "show/station/station_shows.h"
// The song book's search (the service object's pool, the search updater and its hooks).
#include "songbook/hooks/search_hooks.h"
#include "songbook/search_updater.h"
// The AI reviews the search updater's ingest chain runs.
#include "ai/clients/gpt_providers.h"
#include "ai/review/artist_classes.h"
#include "ai/review/similar_names.h"
#include "songbook/matching/neural_filing.h"
#include "songbook/matching/neural_resolver.h"
#include "video/video_sync_unit.h"
#include "video/visualizer_control.h"
#include "video/market/market.h"
// The remote hue build on a file service.
#include "audio/decks/hue_render.h"
#include "video/hue_remote.h"

namespace zp {

TProgramStation& ProgramStation() {
  static TProgramStation station;
  return station;
}

void RegisterProgramUnits() {
  RegisterUnits_Objects();
  RegisterUnits_System();
  RegisterUnits_Threads();
  RegisterUnits_Commands();
  RegisterUnits_Config();
  RegisterUnits_Files();
  // The settings file of this computer is chosen before any unit reads a setting: a unit started
  // before the choice would read (and store) its settings in the application data folder's file, and
  // a folder the user set up (in the computer's file) would be missed there after a restart.
  RegisterUnit_MachineConfig();
  RegisterUnits_Console();
  RegisterUnits_Net();
  RegisterUnits_Server();
  RegisterUnits_Http();
  // The chat models' table that the updater's AI reviews ask through.
  RegisterUnit_chatGPT();
  RegisterUnit_KVNXClient();
  RegisterUnit_skill();
  RegisterUnit_uDmKVNXMultiplexer();
  RegisterUnit_ApplicationLayer();
  RegisterUnit_AbstractDB();
  RegisterUnit_kvnxdb();
  RegisterUnit_DatabaseDictionary();
  RegisterUnit_zpTarnBase();
  RegisterUnit_zpTarn();
  RegisterUnit_ZeltoStation();
  // The song catalogue, the song-source watcher it scans and backs up through, and the singer rotation.
  RegisterUnit_SongSourceWatch();
  RegisterUnit_zpDJCatalogue();
  RegisterUnit_zpRotation();
  // The song book's service objects and its search updater.
  RegisterUnit_ZPQuandrel();
  RegisterUnit_GlobalSearch();
  // The song-name resolver of the neural filing (made when first needed, freed when the units end).
  RegisterUnit_NeuralResolver();
  RegisterUnit_ffmpeg_tools_localexecution();
  RegisterUnits_AudioIO();
  RegisterUnits_Decks();
  RegisterUnit_VideoSync();
  RegisterUnit_VideoSyncServer();
  RegisterUnit_LightShowServer();
  RegisterUnit_ZDControls();
  RegisterUnit_ZDHost();
  RegisterUnit_ZDCoreTextFont();
  RegisterUnit_ExtraControls();
  RegisterUnit_ZDAudioWidgets();
  RegisterUnit_ZDAccelControls();
  lcl::RegisterUnits_LCL();
  RegisterUnit_Splash();
  RegisterUnit_LCLErrorLog();
  lcl::RegisterUnit_ProgressForm();
  RegisterUnit_NamedCommandList();
  RegisterMainWindowUnit();
}

// ---- the back-end settings ----

namespace {

// The back end's data objects, the station's and the catalogue's, talk to the middleware the back-end
// settings name (left at their defaults they would go to the default port, where nothing may listen).
void PointDataObjectsAt(const UnicodeString& host, const UnicodeString& port) {
  auto point = [&](TzpTarnBase* t) {
    if (!t) return;
    if (!host.empty()) t->Settings.MySQLMiddlewareHost = host;
    if (!port.empty()) t->Settings.Endpoint = port;
  };
  point(Tarn.load());
  const IPtr<IHolder<TzpDJCatalogue>> catalogue = GDJCatalogue;
  if (catalogue) point(catalogue->o());
}

}  // namespace

UnicodeString BackendSettingsPath() {
  if (const char* p = std::getenv("ZELTO_BACKEND_INI"); p && *p) return UTF8ToString(p);
  UnicodeString config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    config = UTF8ToString(x);
  else if (const char* h = std::getenv("HOME"); h && *h)
    config = UTF8ToString(h) + u"/.config";
  return config + u"/ZeltoPlayer/backend.ini";
}

bool LoadBackendSettings(const UnicodeString& path) {
  if (!FileExistsEx(path)) return false;
  LoadEnvironmentFromINI(path);
  const TMiddlewareAddress address = MiddlewareAddressFromINI(path);
  const UnicodeString host = address.Host;
  const UnicodeString port = address.Port;
  // Clients made later (pooled connections, the rotation's publish, the search, the file service) take
  // the same address.
  SetMiddlewareDefaults(address);
  Int64 filePort = 0;
  SetFileServiceBackend(host, TryStrToInt64(port, filePort) ? static_cast<LongInt>(filePort) : 0);
  if (!host.empty() || !port.empty()) {
    // The station's and the catalogue's data objects talk to the same middleware as sign-in (the
    // station's reads of shows, slips and the request switch, the catalogue's cloud sync and book
    // building).
    PointDataObjectsAt(host, port);
    SetSessionServer(TarnSessionServer([host, port] {
      auto* l = New<TzpTarnLogin>();
      if (!host.empty()) l->Settings.MySQLMiddlewareHost = host;
      if (!port.empty()) l->Settings.Endpoint = port;
      return l;
    }));
  }
  Log(u"LPR: back-end settings from " + path + u": " + EnvironmentSummary() +
      (port.empty() ? UnicodeString() : u", middleware port " + port));
  return true;
}

// ---- the start-up windows, the monitors ----

namespace {

// The steps the computer still lacks: the station's list (installed with the station link), else the
// folders alone.
TOnboardSteps FolderStepsNeeded() {
  if (const auto& stepsNeeded = OnboardStation().StepsNeeded) return stepsNeeded();
  TOnboardSteps steps;
  if (!KaraokeFolderSetup() && !APGet(u"no_karaoke_files", false)) steps.Include(obKaraokeFolder);
  if (!VideoFolderSetup() && !APGet(u"no_filler_videos", false)) steps.Include(obVideoFolder);
  return steps;
}

std::vector<UnicodeString> MonitorCaptions() {
  std::vector<UnicodeString> out;
  const auto monitors = lcl::Screen().Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const TRect& r = monitors[i].BoundsRect;
    out.push_back(IntToStr(Int64(i + 1)) + u": screen " + IntToStr(Int64(i + 1)) + u" " +
                  IntToStr(r.Right - r.Left) + u"x" + IntToStr(r.Bottom - r.Top) +
                  (monitors[i].Primary ? u" (main)" : u""));
  }
  return out;
}

}  // namespace

void InstallProgramHooks() {
  // The folders' stand-in until the station link below puts the station's routines in (the show
  // routines of the start-up screen come with it too).
  TOnboardStation onboard;
  onboard.SetLibraryFolders = [](const UnicodeString& karaoke, const UnicodeString& filler, bool noKaraoke,
                                 bool noFiller) {
    APPut(u"karaoke_path", karaoke);
    APPut(u"media_path", filler);
    APPut(u"no_karaoke_files", noKaraoke ? u"1" : u"0");
    APPut(u"no_filler_videos", noFiller ? u"1" : u"0");
  };
  SetOnboardStation(std::move(onboard));
  // The station's routines into the start-up windows' hooks, and their sign-in dialog and saved session
  // into the station.
  InstallStationLink();
  // The song book's search into the station, the rotation, the catalogue and the station's data object.
  InstallSongBookSearch();
  // The steps of the updater's ingest chain (run only with "search_ingest_enabled" on): the neural
  // filing of pending raw book files, the review of songs with a near-identical sibling and the
  // classification of unclassified artists.
  InstallNeuralFilingHook(GSearch());
  InstallSimilarNamesReviewHook(*GSearch());
  InstallArtistClassificationHook(*GSearch());
  // The remote hue build: its file service's host and port are settings (no host: no remote builds).
  SetHueRemoteSettings({APGet(u"hue_remote_host", u""), APGet(u"hue_remote_port", u"876")});
  InstallHueRemoteBuild();
  InstallMainWindowHooks([] { return RunShowSetup(); });

  // The Visualizers tab reaches the visualizer marketplace through its table of calls.
  InstallVisMarketCalls(VisMarketCalls());

  InstallCatalogueHooks();
  // The decks' cloud hooks (a track prepared through the cloud cache, the cache root of the signed-in
  // user's catalogue) come from the library.
  InstallLibraryCloudHooks();
  // The cloud library's calls of the main window (the catalogue's second with the deck-playing flag and
  // the cache check, the Settings tab's cache limit, trim and status) and of the decks' jukebox.
  InstallCloudLibraryLink();

  SetVisualizerMonitorsHook(&MonitorCaptions);
  // The display link's rotation (TDecksLinkSource::SetRotationHook) is set here when the singer rotation
  // lands; until then the screens show an empty rotation.
}

// ---- the program body's services ----

namespace {

struct TRealState {
  std::unique_ptr<TGlobalExceptionLogger> Logger;
  std::unique_ptr<TSmokeCheck> Smoke;
};

TRealState& Real() {
  static TRealState state;
  return state;
}

}  // namespace

TProgramServices MakeProgramServices(bool smokeMode) {
  TProgramServices s;
  s.PrepareStorage = [] {
    const UnicodeString cacheRoot = UserCachesPath();
    PrepareZeltoMacStorage(AppDataPath(), cacheRoot + u"/ZeltoPlayer.noindex");
    Log(u"[STORAGE] Search cache: " + cacheRoot + u"/ZeltoPlayer.noindex/tokens; warehouse: " +
        AppDataPath() + u"cloud-library-cache.noindex");
  };
  s.InstallExceptionHandler = [smokeMode] {
    Real().Logger = std::make_unique<TGlobalExceptionLogger>(smokeMode);
    lcl::Application().OnException = [](TObject* sender, const std::exception& e) {
      Real().Logger->OnAppException(sender, &e);
    };
  };
  s.RegisterSkipList = [] { lcl::RegisterVCLOnlyPropertiesToSkip(); };
  s.CheckUnits = [] { CheckAllMetFatal(); };
  s.SetPoolHighPerformance = [] {};
  s.InitApplication = [] {
    SetLogDebug(APGet(u"log_debug", false));
    if (LogDebugOn()) Log(u"LPR: the log's debug level is on (log_debug)");
    InstallProgramHooks();
    LoadBackendSettings(BackendSettingsPath());
  };
  s.ChooseRenderer = [](const UnicodeString& commandLine) {
    bool known = false;
    const TZDRendererChoice saved = ZDRendererChoiceFromName(APGet(u"renderer", u"auto"), known);
    if (!commandLine.empty()) {
      ZDSetRendererChoice(ZDRendererChoiceFromName(commandLine, known));
      Log(u"Renderer: " + UnicodeString(ZDRendererChoiceName(ZDRendererChoice)) + u", from the command line");
    } else {
      ZDSetRendererChoice(saved);
    }
  };
  s.SplashShow = [] { SplashShow(); };
  s.SplashHide = [] { SplashHide(); };
  s.SplashStep = [](const UnicodeString& text, Single f) { SplashStep(text, f); };
  // The visualizer marketplace's command-line mode.
  s.MktIsCommandLine = [] { return MktIsCommandLine(); };
  s.MktHasOwnLog = [] { return MktHasOwnLog(); };
  s.MktRelaunchWithOwnLog = [] { return MktRelaunchWithOwnLog(); };
  s.MktPointStation = [] {
    // The marketplace reaches its tables through the station's data object: it talks to the middleware
    // the back-end settings name, as sign-in does. Set before the session restore, whose thread goes on
    // to load the library through the same object.
    const TMiddlewareAddress address = MiddlewareAddressFromINI(BackendSettingsPath());
    PointDataObjectsAt(address.Host, address.Port);
  };
  s.MktRunCommandLine = [] { return MktRunCommandLine(); };
  s.StationSetOffline = [](bool v) {
    StationSetOffline(v);
    Log(u"LPR: offline mode: " + UnicodeString(v ? u"on" : u"off"));
  };
  s.StationOffline = &StationOffline;
  s.StationShowOnHere = &StationShowOnHere;
  s.HasSavedSession = [] { return HasSavedSession(); };
  s.RestoreSession = [](Int64 limit) {
    return RestoreSavedSessionAtStartup(limit, [](const UnicodeString& t, Single f) { SplashStep(t, f); });
  };
  s.LoggedIn = [] { return KJSess.LoggedIn(); };
  s.UserID = [] { return KJSess.UserID(); };
  s.BookID = [] { return KJSess.BookID(); };
  s.ShowSignIn = [](bool& x) { x = ShowSignInDialog(); };
  s.RunStartup = [] { return RunStartup(); };
  s.OnboardingStepsNeeded = &FolderStepsNeeded;
  s.RunOnboarding = [](TOnboardSteps steps, bool& closed) { return RunOnboarding(steps, closed); };
  // The online search updater (GSearch) searches the signed-in book from now on.
  s.ReleaseSearch = &ReleaseSongBookSearch;
  s.CreateMainWindow = [] { CreateMainWindow(); };
  s.CreateMultiplexer = [] {
    TMultiplexerOutcome m;
    TdmKVNXMultiServer* d = StartKVNXMultiplexer();
    m.Exists = d != nullptr;
    m.HasServer = d && d->Server;
    if (m.HasServer) m.Port = d->Server->GetListenPort();
    return m;
  };
  s.SetDarkMode = &SetMainWindowDarkMode;
  s.ShowMainWindow = [] { ShowMainWindow(); };
  s.ShowLibraryTab = &ShowMainWindowLibraryTab;
  s.StartSmoke = [](const UnicodeString& file) {
    const UnicodeString path =
        file.empty() ? file : UTF8ToString(std::filesystem::absolute(StringToUTF8(file)).string());
    Real().Smoke = std::make_unique<TSmokeCheck>(
        path, [] { return MainWindowVisible(); }, [] { CloseMainWindow(); });
  };
  s.StopSmoke = [] { Real().Smoke.reset(); };
  s.SmokeFailed = [] { return Real().Logger && Real().Logger->SmokeFailed(); };
  s.RunLoop = [] { lcl::Application().Run(); };
  s.RelaunchRequested = [] { return ProgramStation().RelaunchRequested; };
  s.Relaunch = [] { RelaunchZeltoPlayerAfterExit(); };
  s.StopSynchronizing = [] { CanSynchronize = false; };
  s.FreeMainWindow = [] { FreeMainWindow(); };
  s.FreeMultiplexer = [] { StopKVNXMultiplexer(); };
  s.InitShutdown = [] { InitShutdown(); };
  s.StartWatchdog = [] { StartExitWatchdog(); };
  s.SetExitCode = [](int code) { SetProcessExitCode(code); };
  s.Ticks = [] { return GetTicker(); };
  return s;
}

}  // namespace zp
