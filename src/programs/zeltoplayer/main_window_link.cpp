#include "programs/zeltoplayer/main_window_link.h"

#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_fetch.h"
#include "library/sources/drive_watcher.h"
#include "library/sources/watcher_state.h"
#include "player/startup/station_link.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/library_side_hooks.h"
#include "programs/zeltoplayer/composition.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"
#include "show/station/station_plan.h"
#include "show/station/station_shows.h"
#include "video/market/market.h"

namespace zp {

void RegisterMainWindowUnit() {
  RegisterUnit_MainWindow();
}

namespace {

// The program's catalogue's karaoke load state and counters (false without a catalogue: not loaded).
bool CatalogueKaraokeLoadInfo(TKaraokeLoadInfo& info) {
  IPtr<IHolder<TzpDJCatalogue>> h = GDJCatalogue;
  if (!h || !h->o()) return false;
  TzpDJCatalogue& c = *h->o();
  info.State = c.LoadState.load();
  info.Indexed = c.Pass1Done.load();
  info.Hashed = c.PassHashed.load();
  info.Synced = c.PassSynced.load();
  info.Total = c.EntryTotal.load();
  info.ParcsDone = c.ParcsSynced.load();
  info.ParcsTotal = c.ParcTotal.load();
  // The load's first pass: the steps it finished and the fraction of each one in progress. The strip
  // shows them only while indexing, so only then is the snapshot taken (under the catalogue's lock).
  info.FinishedSteps = 0;
  info.PassesInProgress.clear();
  if (info.State != klsIndexing) return true;
  const TProgressSnapshot ready = c.GetReadyProgressDetails();
  info.FinishedSteps = ready.Head;
  for (const TProgressEx& p : ready.Items)
    info.PassesInProgress.push_back(p.StepCount == 0 ? 0.0f : Single(double(p.Step) / double(p.StepCount)));
  return true;
}

}  // namespace

void InstallMainWindowHooks(std::function<bool()> runShowSetup) {
  TMainWindowHooks& w = MainWindowHooks();
  // The window registers one listener and removes it when it goes.
  static Int64 windowListener = 0;
  w.StationAddChangeListener = [](TNotifyEvent listener) {
    if (windowListener) RemoveStationCallback(windowListener);
    windowListener = AddStationCallback([listener] {
      if (listener) listener(nullptr);
    });
  };
  w.StationRemoveChangeListener = [] {
    if (windowListener) RemoveStationCallback(windowListener);
    windowListener = 0;
  };
  w.StationNotifyChanged = &StationNotifyChanged;
  w.StationSignInThen = &StationSignInThen;
  w.StationRetrySavedSession = &StationRetrySavedSession;
  w.StationSigningIn = &StationSigningIn;
  w.StationTakeSignInDue = &StationTakeSignInDue;
  w.StationOffline = &StationOffline;
  w.StationShowStatus = &StationShowStatus;
  w.StationShowOnHere = &StationShowOnHere;
  w.StationStopShow = &StationStopShow;
  w.StationSignOut = &StationSignOut;
  w.RunShowSetup = std::move(runShowSetup);
  // The setlist rows show the cloud cache's downloads of their tracks.
  QueueDownloadProgress() = &CloudTrackDownload;
  // The song folders and drives the window's one-second timer looks at, and the waiting show plan it
  // opens when its time comes.
  w.SongSourcesTick = &SongSourcesTick;
  w.StationPendingShowDue = &StationPendingShowDue;
  w.StationOpenPendingShow = &StationOpenPendingShow;
  w.StationCancelPendingShow = &StationCancelPendingShow;
  // CurrentPerformerPitch is set here when the rotation's list lands; CatalogueSecond and the Settings
  // tab's cloud cache hooks come with the cloud library's (cloud_library_window_link.cpp).
  // The karaoke search page searches the program's catalogue (GDJCatalogue, as it is at each call).
  InstallKaraokeSearchCatalogue(nullptr);
  // The library side (library list, cloud status and pushes, file operations, downloads, scans) reaches the
  // program's catalogue the same way.
  InstallLibrarySideCatalogue(nullptr);
  // The karaoke catalogue's load (after the first look for new songs in the changed song folders),
  // through the library side's calls: the load ends "ready", and from then on the one-second step runs
  // the song-source rescans that the Library tab's imports queue.
  w.CataloguePrepareToLoadKaraoke = [](bool) {
    if (const auto& prepare = LibrarySideHooks().PrepareToLoadKaraoke) prepare();
  };
  w.CatalogueLoadKaraokeDeets = [] {
    if (const auto& load = LibrarySideHooks().LoadKaraokeDeets) load();
  };
  w.SongSourceChanged = [](LongInt sourceID) { return SongSourceChanged(sourceID); };
  w.CatalogueScanSongSourceNow = [](LongInt sourceID) { return Int64(ScanSongSourceNow(sourceID)); };
  // The catalogue's load state and counters, read each time the Karaoke tab's caption and the lanes'
  // status strip are refreshed.
  w.CatalogueKaraokeLoadState = &CatalogueKaraokeLoadInfo;
  // The deck panels' steps (LanesTick, FadersTick, OnLaneTrackLoaded/Unloading) are the window's own
  // members; the deck panels set them when they land.
  // The visualizer marketplace's update check: the newest release of the followed channel for the
  // install whose launch file is the chosen display program, shown by its version.
  w.MktUpdateFor = [](const UnicodeString& path, UnicodeString& release) {
    TMktRelease r;
    if (!MktUpdateFor(path, r)) return false;
    release = r.version;
    return true;
  };
}

void CreateMainWindow() {
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  frmZUZIzidaVuvid = w;
  // The Library tab's restart asks the program to start again after exit.
  w->SetRelaunchRequested = [](bool requested) { ProgramStation().RelaunchRequested = requested; };
  lcl::Application().SetMainForm(w);
}

void FreeMainWindow() {
  if (TfrmZUZIzidaVuvid* w = frmZUZIzidaVuvid) {
    frmZUZIzidaVuvid = nullptr;
    lcl::Application().SetMainForm(nullptr);
    w->Free();
  }
}

bool MainWindowExists() {
  return frmZUZIzidaVuvid != nullptr;
}

bool MainWindowVisible() {
  return frmZUZIzidaVuvid && frmZUZIzidaVuvid->IsVisible();
}

void ShowMainWindow() {
  if (frmZUZIzidaVuvid) frmZUZIzidaVuvid->Show();
}

void CloseMainWindow() {
  if (frmZUZIzidaVuvid) frmZUZIzidaVuvid->Close();
}

void SetMainWindowDarkMode() {
  if (frmZUZIzidaVuvid) frmZUZIzidaVuvid->SetDarkMode(true);
}

void ShowMainWindowLibraryTab() {
  if (frmZUZIzidaVuvid) frmZUZIzidaVuvid->ShowLibraryTab();
}

}  // namespace zp
