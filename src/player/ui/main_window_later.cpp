// Steps of the main window that belong to the deck panels, the setlist, the visualizer control, the
// Settings tab and the karaoke and library side. Until those parts are in the tree they do nothing
// (the jukebox getters answer no file); each part replaces its bodies here.
#include "player/ui/main_window.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "video/visualizer_control.h"

namespace zp {

// ---- deck panels, setlist, visualizer, Settings tab ----
void TfrmZUZIzidaVuvid::OnDeckQueuedHandler(Int64, Int64, Int64) {}
UnicodeString TfrmZUZIzidaVuvid::GetNextJukeboxVideo() {
  return {};
}
void TfrmZUZIzidaVuvid::LoadUDPSettings() {}
void TfrmZUZIzidaVuvid::tabSettingsShow(TObject*) {}
// The visualizer's settings on the Settings tab (until the visualizer control lands: the auto-start
// switch and the path only).
void TfrmZUZIzidaVuvid::LoadVisualizerSettingsUI() {
  const TVisualizerSettings v = LoadVisualizerSettings();
  if (cbVisAutoStart) cbVisAutoStart->SetChecked(v.autostart);
  if (edVisPath) edVisPath->SetText(v.path);
}
void TfrmZUZIzidaVuvid::CheckVisualizerUpdate() {}
void TfrmZUZIzidaVuvid::ApplyActiveDeckOnly() {}
void TfrmZUZIzidaVuvid::ApplyAdvancedControls() {}
void TfrmZUZIzidaVuvid::SyncTechSetting() {}
void TfrmZUZIzidaVuvid::SyncRemasterSetting() {}
void TfrmZUZIzidaVuvid::SyncQueue() {}
void TfrmZUZIzidaVuvid::tmCombqueueTimer(TObject*) {}
void TfrmZUZIzidaVuvid::SyncRemasterStatus() {}
void TfrmZUZIzidaVuvid::SyncTrackRemaster() {}
void TfrmZUZIzidaVuvid::SyncVisualizer() {}
void TfrmZUZIzidaVuvid::SyncQueueDownloads() {}
namespace {
// The display program this window started (its path), stopped when the window goes.
bool gVisualizerLaunched = false;
UnicodeString gVisualizerPath;
}  // namespace
void TfrmZUZIzidaVuvid::StopSpawn() {
  if (!gVisualizerLaunched) return;
  gVisualizerLaunched = false;
  VisualizerStop(gVisualizerPath, 5000);
}
// Starts the display program (until the visualizer control lands: from the saved settings, the path of
// the Settings tab).
void TfrmZUZIzidaVuvid::LaunchVisualizer() {
  TVisualizerSettings v = LoadVisualizerSettings();
  if (edVisPath) v.path = Trim(edVisPath->GetText());
  try {
    VisualizerLaunch(v);
    gVisualizerLaunched = true;
    gVisualizerPath = v.path;
  } catch (const EVisualizerError& e) {
    Log(u"Visualizer: could not start: " + e.Message());
  }
}

// ---- the karaoke and library side ----
void TfrmZUZIzidaVuvid::tabKaraokeShow(TObject*) {}
void TfrmZUZIzidaVuvid::GetFiles() {}
void TfrmZUZIzidaVuvid::InitKaraokePitchControls() {}
void TfrmZUZIzidaVuvid::InitRotationGroups() {}
void TfrmZUZIzidaVuvid::BeginLoadingKaraoke() {}
void TfrmZUZIzidaVuvid::LW_CheckTicketSubmissionStatus() {}
void TfrmZUZIzidaVuvid::LW_CheckForNewSlips(std::function<void()>) {}
void TfrmZUZIzidaVuvid::UpdateState_KJ() {}
void TfrmZUZIzidaVuvid::UpdateCloudSyncStatus() {}
void TfrmZUZIzidaVuvid::SyncCloudLibrariesInBackground(bool) {}
void TfrmZUZIzidaVuvid::ShowLibraryTab() {
  LibraryTabAsked = true;
}
void TfrmZUZIzidaVuvid::RefreshWorkObserver() {}
void TfrmZUZIzidaVuvid::PrecacheKaraokeAhead() {}
void TfrmZUZIzidaVuvid::GUI_Rotate() {}
void TfrmZUZIzidaVuvid::InitPerformerDetails() {}
void TfrmZUZIzidaVuvid::ForgetLastKaraokeSync() {}
void TfrmZUZIzidaVuvid::flvRotationSelectItem(TObject*) {}
void TfrmZUZIzidaVuvid::flvNextPerformerSongsSelectItem(TObject*) {}
void TfrmZUZIzidaVuvid::PerformerSongsReordered(TObject*, TVirtualListItem*, TVirtualListItem*) {}
void TfrmZUZIzidaVuvid::PerformerSongDblClick(TObject*) {}
void TfrmZUZIzidaVuvid::LibraryFileDblClick(TObject*) {}
void TfrmZUZIzidaVuvid::RefreshIntermissionDisplay() {}
void TfrmZUZIzidaVuvid::SavePlaylistAfterReorder() {}

}  // namespace zp
