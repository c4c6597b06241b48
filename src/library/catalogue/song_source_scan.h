// The catalogue's side of a song source: the scan that gives the source's new media params files (after
// moving the source's existing files to its current root when the folder turned up under another path)
// and lists its archives, and the backup that hands every params file of the source to the cloud
// backup. The scans and rebase are methods of TzpDJCatalogue (dj_catalogue.h); this header holds the
// hooks around them.
//
// Named locks: "song-source-scan" for a whole scan (one source at a time); "cloud-local-backup:" + the
// signed-in user's id for a whole backup (shared with the cloud library's backup passes); "exam:" + the
// params file's name part, then "cloud-track:" + its lower-cased expanded path, while one file is
// rebased (the examine and the playback preparation take locks of the same names).
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

// The cloud library's backup of one catalogue entry: (params file, target library id, originals pass)
// → whether originals are left for the originals pass. Installed by the cloud backup; unset, a source
// backup hands nothing on and logs that the cloud backup is not installed.
using TBackupTrackHook = std::function<bool(const UnicodeString& paramsFile, Int64 whid, bool originals)>;
void SetBackupTrackHook(TBackupTrackHook hook);

// Installs (true) or takes away (false) the watcher's hooks (library/sources/watcher_state.h) to the
// scan and the backup of the one catalogue (GDJCatalogue). The catalogue's unit calls it.
void InstallSongSourceCatalogueHooks(bool install);

}  // namespace zp
