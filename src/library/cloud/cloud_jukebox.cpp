/*
 * Plugs the download registry into the jukebox state through two lambdas that capture nothing, so
 * they hold no reference to it.
 */
#include "library/cloud/cloud_jukebox.h"

#include "audio/decks/jukebox.h"
#include "library/cloud/cloud_fetch.h"

namespace zp {

void InstallCloudJukeboxHooks(TJukeboxState& state) {
  state.CloudSetUrgentTrack = [](const UnicodeString& source) { CloudSetUrgentTrack(source); };
  state.CloudDownloadStatus = [](const UnicodeString& source) { return CloudDownloadStatus(source); };
}

}  // namespace zp
