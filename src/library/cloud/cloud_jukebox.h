// The download registry's side of the jukebox: the urgent track it sets while a deck waits for a cloud
// song, and the status text of that song's downloads.
#pragma once

namespace zp {

struct TJukeboxState;

// Points the state's CloudSetUrgentTrack and CloudDownloadStatus hooks at the registry.
void InstallCloudJukeboxHooks(TJukeboxState& state);

}  // namespace zp
