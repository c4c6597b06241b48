// The main window's cloud side of the library: the refresh of the cloud libraries, the once-a-second
// status texts, the music-video availability check and the pushes to the song-book back end and the
// cloud.
#include "player/ui/main_window.h"

namespace zp {

void TfrmZUZIzidaVuvid::SyncCloudLibrariesInBackground(bool) {}
void TfrmZUZIzidaVuvid::UpdateCloudSyncStatus() {}
void TfrmZUZIzidaVuvid::StartCloudAvailabilityCheck() {}
void TfrmZUZIzidaVuvid::LWPushToCloud(bool) {}
void TfrmZUZIzidaVuvid::mnuPushToCloudClick(TObject*) {}
void TfrmZUZIzidaVuvid::btnRefreshCloudClick(TObject*) {}
void TfrmZUZIzidaVuvid::lblCloudSyncClick(TObject*) {}
void TfrmZUZIzidaVuvid::PushMySongList1Click(TObject*) {}
void TfrmZUZIzidaVuvid::btnPushToCloudClick(TObject*) {}
void TfrmZUZIzidaVuvid::ReloadCloudVideos() {}
void TfrmZUZIzidaVuvid::CloudStageWaitingForIndex() {}
void TfrmZUZIzidaVuvid::CloudStageMerging() {}
void TfrmZUZIzidaVuvid::PublishCloudKaraoke(LongInt, LongInt) {}
void TfrmZUZIzidaVuvid::FinishCloudRefresh() {}

}  // namespace zp
