// Steps of the main window that belong to the deck panels, the setlist, the visualizer control, the
// Settings tab and the karaoke and library side. Until those parts are in the tree they do nothing
// (the jukebox getters answer no file); each part replaces its bodies here.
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
void TfrmZUZIzidaVuvid::ApplyActiveDeckOnly() {}
void TfrmZUZIzidaVuvid::ApplyAdvancedControls() {}
void TfrmZUZIzidaVuvid::SyncTechSetting() {}
void TfrmZUZIzidaVuvid::SyncRemasterSetting() {}
void TfrmZUZIzidaVuvid::tmCombqueueTimer(TObject*) {}
void TfrmZUZIzidaVuvid::SyncRemasterStatus() {}
void TfrmZUZIzidaVuvid::SyncTrackRemaster() {}
void TfrmZUZIzidaVuvid::SyncQueueDownloads() {}
// ---- the karaoke and library side ----
void TfrmZUZIzidaVuvid::GetFiles() {}
void TfrmZUZIzidaVuvid::InitKaraokePitchControls() {}
void TfrmZUZIzidaVuvid::UpdateCloudSyncStatus() {}
void TfrmZUZIzidaVuvid::SyncCloudLibrariesInBackground(bool) {}
void TfrmZUZIzidaVuvid::ShowLibraryTab() {
  LibraryTabAsked = true;
}
void TfrmZUZIzidaVuvid::RefreshWorkObserver() {}
// Minimal forms of the rotation actions, the slip selection and editing, the song flags and the rotation
// tools until those parts land: selecting a slip row selects it in the model and the list.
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
void TfrmZUZIzidaVuvid::btnChangeFileOrSongClick(TObject*) {}
// The search's steps until the song search lands: no search runs; a slip row is selected by a cell.
void TfrmZUZIzidaVuvid::SubState_ResetSearch() {}
void TfrmZUZIzidaVuvid::GUI_DoOnlineSearch() {}
void TfrmZUZIzidaVuvid::GUI_DoOfflineSearch() {}
void TfrmZUZIzidaVuvid::SelectSongByColumn(const UnicodeString& column, const UnicodeString& value) {
  if (!vlvNextPerformerSongs) return;
  const auto i = vlvNextPerformerSongs->IndexOfColumnValue(column, value);
  if (i >= 0) SelectSongRow(LongInt(i));
}
void TfrmZUZIzidaVuvid::LibraryFileDblClick(TObject*) {}
void TfrmZUZIzidaVuvid::RefreshIntermissionDisplay() {}
void TfrmZUZIzidaVuvid::SavePlaylistAfterReorder() {
  SavePlaylist();
}

// ---- the setlist's add, re-bind and duplicate removal (until the setlist queue lands: the add titles an
// entry by its file name and neither reads its params nor probes it) ----
void TfrmZUZIzidaVuvid::QueueShit(const UnicodeString& paramsFile, bool noSync) {
  TzpDecks* d = Decks.load();
  const UnicodeString path = GetAbsoluteFileName(d ? d->MetaPathBase() : UnicodeString(), paramsFile);
  const UnicodeString title = ExtractFileName(path);
  if (!vlvQueue) return;
  vlvQueue->AddTrack(path, title);
  Log(u"[QUEUE] add title=" + title + u" source=" + path + u" cloud_file=0");
  if (d && d->GetQueuePointer() == d->GetCurrentlyPlayingIdx() &&
      (d->GetQueuePointer() > 0 || (d->ActiveTrack() && d->ActiveTrack()->GetIsPlaying())))
    d->SetQueuePointer(d->GetQueuePointer() + 1);
  if (!noSync) {
    VLVSyncPlaylist();
    RefreshQueuePointerState();
    SavePlaylist();
  }
  tmCombqueue->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::SyncQueue() {
  if (bindQueue) bindQueue->SyncFromVirtual();
  if (vlvQueue) {
    std::vector<UnicodeString> captions;
    for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i)
      captions.push_back(vlvQueue->GetItem(i)->GetCaption());
    LSD()->SetQueue(captions);
    // The intermission panel offers the default playlist while the setlist is empty.
    if (btnLoadDefaultPlaylist) btnLoadDefaultPlaylist->SetVisible(vlvQueue->GetItemCount() == 0);
  }
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::RemoveDuplicates1Click(TObject*) {
  if (!vlvQueue) return;
  TzpDecks* d = Decks.load();
  std::vector<NativeInt> later;
  vlvQueue->LaterDuplicates(later, d ? NativeInt(d->GetCurrentlyPlayingIdx()) : -1);
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  for (auto it = later.rbegin(); it != later.rend(); ++it) {
    vlvQueue->Items->Delete(*it);
    if (vlvQueue->QueueState) vlvQueue->QueueState->Remove(*it);
  }
  Log(u"Remove duplicates: removed " + IntToStr(Int64(later.size())) + u" later copies from the setlist");
  SyncQueue();
}

}  // namespace zp
