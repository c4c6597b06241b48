#include "programs/zeltoplayer/main_window_link.h"

#include "library/cloud/cloud_fetch.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"

namespace zp {

void RegisterMainWindowUnit() {
  RegisterUnit_MainWindow();
}

void InstallMainWindowHooks(std::function<bool()> offline,
                            std::function<void(std::function<void()>)> signInThen,
                            std::function<void()> signOut, std::function<bool()> runShowSetup) {
  TMainWindowHooks& w = MainWindowHooks();
  w.StationOffline = std::move(offline);
  w.StationSignInThen = std::move(signInThen);
  w.StationSignOut = std::move(signOut);
  w.RunShowSetup = std::move(runShowSetup);
  // The setlist rows show the cloud cache's downloads of their tracks.
  QueueDownloadProgress() = &CloudTrackDownload;
  // The catalogue's hooks (CatalogueSecond, SongSourcesTick) are set here when the catalogue lands.
  // The station's (StationAddChangeListener, StationShowStatus, StationShowOnHere, the pending show,
  // StationStopShow, CurrentPerformerPitch) are set here when the station lands.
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
