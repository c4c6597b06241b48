// Steps of the main window that belong to the deck panels, the setlist, the visualizer control, the
// Settings tab and the karaoke and library side. Until those parts are in the tree they do nothing
// (the jukebox getters answer no file); each part replaces its bodies here.
#include "player/ui/main_window.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "player/ui/virtual_list_models.h"
#include "video/visualizer_control.h"

namespace zp {

// ---- deck panels, setlist, visualizer, Settings tab ----
// Until the setlist lands, a deck change does only its karaoke side.
void TfrmZUZIzidaVuvid::OnDeckQueuedHandler(Int64 wasIdx, Int64 activeWas, Int64 activeIs) {
  if (activeIs > 3) return;
  Log(u"WasIdx:" + IntToStr(wasIdx) + u" activewas:" + IntToStr(activeWas) + u" Activeis: " +
      IntToStr(activeIs));
  KaraokeDeckChanged(activeWas, activeIs);
}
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
void TfrmZUZIzidaVuvid::GetFiles() {}
void TfrmZUZIzidaVuvid::InitKaraokePitchControls() {}
void TfrmZUZIzidaVuvid::InitRotationGroups() {}
void TfrmZUZIzidaVuvid::LW_CheckTicketSubmissionStatus() {}
void TfrmZUZIzidaVuvid::LW_CheckForNewSlips(std::function<void()>) {}
void TfrmZUZIzidaVuvid::UpdateCloudSyncStatus() {}
void TfrmZUZIzidaVuvid::SyncCloudLibrariesInBackground(bool) {}
void TfrmZUZIzidaVuvid::ShowLibraryTab() {
  LibraryTabAsked = true;
}
void TfrmZUZIzidaVuvid::RefreshWorkObserver() {}
void TfrmZUZIzidaVuvid::GUI_Rotate() {}
// Minimal forms of the rotation actions, the slip selection and editing, the song flags and the rotation
// tools until those parts land: selecting a slip row selects it in the model and the list.
void TfrmZUZIzidaVuvid::DelaySaveRotation() {}
void TfrmZUZIzidaVuvid::SelectSongRow(LongInt index) {
  if (!vlvNextPerformerSongs) return;
  vlvNextPerformerSongs->SelectIndex(index);
  SyncNextPerformerSongsFrame();
}
LongInt TfrmZUZIzidaVuvid::SelectSongRowOf(TZDControl* control) {
  TZDListRow* row = ZDListRowOf(control);
  if (!row || row->Index < 0 || !flvNextPerformerSongs || row->ListView != flvNextPerformerSongs) return -1;
  if (row->Index != SongSelectedIndex()) SelectSongRow(row->Index);
  return row->Index;
}
void TfrmZUZIzidaVuvid::SongRowSelected(LongInt) {}
void TfrmZUZIzidaVuvid::UpdateSongFlagButton() {}
void TfrmZUZIzidaVuvid::SetPerformerEditMode(LongInt, const UnicodeString&) {}
void TfrmZUZIzidaVuvid::SyncRotationTools() {}
void TfrmZUZIzidaVuvid::btnChangeFileOrSongClick(TObject*) {}
void TfrmZUZIzidaVuvid::LibraryFileDblClick(TObject*) {}
void TfrmZUZIzidaVuvid::RefreshIntermissionDisplay() {}
void TfrmZUZIzidaVuvid::SavePlaylistAfterReorder() {}

}  // namespace zp
