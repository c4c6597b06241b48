// The music videos of the shared cloud library beside the local ones: the availability pass, which
// checks every cached music-video metadata file against the warehouse (without downloading media),
// writes the verdict beside it (M + ".cloud-status") and lists the hidden videos for the user; and the
// merge of the local and cloud metadata files into the one list the main window shows, without
// unavailable cloud videos and cloud copies of local videos.
//
// Named lock: "cloud-video-availability:" + the user id for a whole pass.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TzpDJCatalogue;

// The cached metadata files of the music-video library ("cloud_video_library_id", 4) of the signed-in
// user; empty when nobody is signed in.
std::vector<UnicodeString> CloudVideoMetadata();
// The availability pass (blocks; run on a background thread): true when any video moved into or out
// of the unavailable state. A failure of the whole check marks every video "Cloud unknown: check
// unavailable", so none stays hidden on an old verdict.
bool CheckCloudVideos(TzpDJCatalogue& cat);
// Runs the pass on a managed thread of the cloud operations; then(changed) runs on that thread.
void StartCloudVideoCheck(TzpDJCatalogue& cat, std::function<void(bool changed)> then);
// The availability text of one video for display.
UnicodeString CloudVideoAvailability(const UnicodeString& paramsFile);
// True when ParamsFile + ".cloud-status" begins with "Cloud unavailable" (false when missing or
// unreadable).
bool CloudVideoUnavailable(const UnicodeString& paramsFile);
// Whether the media of a local params file is there: named like it without its last extension in the
// folder above, or beside it with ".mp4" or ".mp3" added.
bool LocalMediaExists(const UnicodeString& paramsFile);
// The application data folder's "cloud-video-unavailable.txt".
UnicodeString CloudVideoUnavailableFile();
// The merged list of metadata paths: local videos win over cloud videos of the same name, among cloud
// videos of one name the highest "CloudFileID" (the first on a tie); unavailable cloud videos and
// files without media are left out. cloudKeys receives the key of every accepted cloud file. A file
// that cannot be read raises.
std::vector<UnicodeString> MergeVideoMetadata(const std::vector<UnicodeString>& local,
                                              const std::vector<UnicodeString>& cloud,
                                              std::vector<UnicodeString>& cloudKeys);

}  // namespace zp
