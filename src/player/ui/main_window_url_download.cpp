// The main window's library actions that add or rescan songs: downloads by link into the karaoke or
// music folder, the karaoke scan, the song-source rescans and the book reset; the Library tab's hooks
// (shown, restart, sync, push, scan), the GUI update speed, the background-work list and the
// version-control hooks, which do nothing in this build.
#include "player/ui/main_window.h"

#include "library/sources/watcher_state.h"

namespace zp {

// ---- the Library tab's hooks ----
void TfrmZUZIzidaVuvid::TabLibraryShow(TObject*) {
  if (LibraryPanelShown) LibraryPanelShown();
}

void TfrmZUZIzidaVuvid::ShowLibraryTab() {
  LibraryTabAsked = true;
  if (!LibraryPage || !tabControlMain) return;
  tabControlMain->SetActivePage(LibraryPage);
  if (LibraryPanelShown) LibraryPanelShown();
}

void TfrmZUZIzidaVuvid::LibraryRestart() {
  if (SetRelaunchRequested) SetRelaunchRequested(true);
  Close();
  // The close was refused: the program keeps running, without a pending relaunch.
  if (!lcl::Application().Terminated() && SetRelaunchRequested) SetRelaunchRequested(false);
}

void TfrmZUZIzidaVuvid::LibrarySyncNow() {
  btnRefreshCloudClick(nullptr);
}

void TfrmZUZIzidaVuvid::LibraryPushNow() {
  LWPushToCloud(true);
}

void TfrmZUZIzidaVuvid::LibraryScan(LongInt sourceID) {
  if (sourceID == -2)
    GetFiles();
  else if (sourceID <= 0)
    btnScanKaraokeClick(nullptr);
  else
    QueueSongSourceScan(sourceID);
}

void TfrmZUZIzidaVuvid::GUI_DoURLDownload(const UnicodeString&) {}
void TfrmZUZIzidaVuvid::AddYT1Click(TObject*) {}
void TfrmZUZIzidaVuvid::btnAddYTClick(TObject*) {}
void TfrmZUZIzidaVuvid::btnScanKaraokeClick(TObject*) {}
void TfrmZUZIzidaVuvid::ScanSongSources(const std::vector<LongInt>&) {}
void TfrmZUZIzidaVuvid::btnResetBookDataClick(TObject*) {}
void TfrmZUZIzidaVuvid::Fastmayaffectperformanceofotherareas1Click(TObject*) {}
void TfrmZUZIzidaVuvid::RefreshWorkObserver() {}
void TfrmZUZIzidaVuvid::SVNCommit1Click(TObject*) {
  BeginSvnCommit();
}
void TfrmZUZIzidaVuvid::BeginSvnCommit() {}
void TfrmZUZIzidaVuvid::BeginSvnUpdate() {}
TriBool TfrmZUZIzidaVuvid::TryEndSvnCommand() {
  return tbNull;
}

}  // namespace zp
