#include "programs/zeltoplayer/main_window_link.h"

#include "library/cloud/cloud_fetch.h"
#include "player/startup/station_link.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"
#include "show/station/station_shows.h"

namespace zp {

void RegisterMainWindowUnit() {
  RegisterUnit_MainWindow();
}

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
  // The karaoke search page searches the program's catalogue (GDJCatalogue, as it is at each call).
  InstallKaraokeSearchCatalogue(nullptr);
  // The catalogue's hooks (CatalogueSecond, SongSourcesTick) are set here when the catalogue lands.
  // The waiting show plan's (StationPendingShowDue, StationOpenPendingShow, StationCancelPendingShow) and
  // CurrentPerformerPitch are set here when the show plan and the rotation's list land.
  // The deck panels' steps (LanesTick, FadersTick, OnLaneTrackLoaded/Unloading) are the window's own
  // members; the deck panels set them when they land.
  // MktUpdateFor stays unset: this program has no visualizer marketplace, so no update is offered.
}

void CreateMainWindow() {
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  frmZUZIzidaVuvid = w;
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
