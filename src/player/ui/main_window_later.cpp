// Steps of the main window that belong to the karaoke and library side. Until that side is in the tree
// they do nothing (no library rows, no "Set" of a file, no comb of its lists); it replaces the bodies
// here.
#include "player/ui/main_window.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/paths.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/virtual_list_models.h"
#include "video/visualizer_control.h"

#include <algorithm>

namespace zp {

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
UnicodeString TfrmZUZIzidaVuvid::GUIGetSetOfFile(const UnicodeString&) {
  return {};
}
void TfrmZUZIzidaVuvid::CombKaraoke() {}
void TfrmZUZIzidaVuvid::CombFiles() {}
void TfrmZUZIzidaVuvid::StartCloudAvailabilityCheck() {}
UnicodeString TfrmZUZIzidaVuvid::LibraryRowFile(NativeInt) {
  return {};
}
void TfrmZUZIzidaVuvid::SavePlaylistAfterReorder() {
  SavePlaylist();
}

}  // namespace zp
