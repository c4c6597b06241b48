// The backup of the signed-in user's local libraries into the cloud: every music video of the deck
// controller's metadata folder and every local karaoke entry is uploaded (media files and a portable
// copy of its metadata) into the matching cloud library, through the upload outbox. A pass waits ten
// minutes (of the ticker) before it starts, runs several workers, pauses while a deck plays, leaves the
// originals of transcoded videos for last and ends by retrying what failed. Unchanged files are skipped
// from their upload receipts alone, without reading them; once a week a pass re-checks every metadata
// copy against the cloud.
//
// Named lock: "cloud-local-backup:" + the user id for a whole pass (the song-source backup takes it
// too).
#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <set>

#include "foundation/base/types.h"

namespace zp {

class TNameValuePairList;
class TzpDJCatalogue;

// The entry's name=value list without the keys that only mean something on this computer (the cloud
// copies, the cloud identity, "PlaybackCached", "SourceID"), with an empty "FileName" set to the params
// file's name without its extension; one "name=value" line per key in the list's order, each ending with
// a line feed. The list is changed in place.
UnicodeString PortableParamsText(TNameValuePairList* params, const UnicodeString& paramsFile);
// CloudCacheRoot + "/backup-metadata/" + MD5Text(text) + "/" + the params file's own name.
UnicodeString BackupMetadataPath(const UnicodeString& portableText, const UnicodeString& paramsFile);

// Backs one entry up: its media files (in the normal pass all but the originals of a transcoded video,
// in the originals pass only those) and, in the normal pass, its portable metadata copy. Answers, in the
// normal pass, whether originals are left for the originals pass. Raises only when the cloud source
// cannot be made (no session); a failure of the entry itself is logged.
bool BackupTrack(TzpDJCatalogue& cat, const UnicodeString& paramsFile, Int64 whid, bool originals);
// One whole backup pass (blocks; run on a background thread).
void BackupLocalLibraries(TzpDJCatalogue& cat);
// "verified", "pending" or "" (never backed up in its current form, or no params file).
UnicodeString CloudBackupState(const UnicodeString& paramsFile);

// The backup's waits (the ten-minute delay in steps of a second, the pause while a deck plays): a wait
// of ms milliseconds, false when the application shuts down. Unset: the ticker's time, in real steps of
// 10 ms. Tests put a clock of their own here.
using TBackupWait = std::function<bool(Int64 ms)>;
void SetBackupWait(TBackupWait wait);

// The ".params" files below a folder (never through a symbolic link), appended in listing order.
void GatherBackupFiles(const UnicodeString& folder, std::vector<UnicodeString>& files);

}  // namespace zp
