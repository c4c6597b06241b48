// The catalogue's road of a track to a deck through the cloud cache, and the one installer that fills
// the hooks the library serves: the decks' hooks (PrepareCachedTrack, CloudCacheRoot and the publishing
// and sidecar hooks), the karaoke media's cloud-track preparation and the song-source scan's backup.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TzpDJCatalogue;

// Prepares any track through the cache: a cloud track (a cloud file id, or a cloud metadata path) goes
// to PrepareCloudTrack; a local track is prepared with its own files as local substitutes, in the
// library of the setting "cloud_video_library_id" (default 4) or, for karaoke, "cloud_karaoke_library_id"
// (default 1). Always ends by asking for a retry of cached uploads. Raises what the preparation raises.
void PrepareCachedTrack(TzpDJCatalogue* catalogue, const UnicodeString& paramsFile, bool karaoke);
// Prepares a cloud track named by its metadata path (signed in); imports the metadata first when the
// file is missing ("Cloud track metadata is unavailable", "Cloud metadata path does not belong to the
// current user").
void PrepareCloudTrack(TzpDJCatalogue* catalogue, const UnicodeString& paramsFile, bool karaoke);

// The retry of cached uploads that every PrepareCachedTrack asks for (one background run of the
// outbox's retry walk); unset, nothing is asked.
void SetCachedUploadRetry(std::function<void()> retry);

// Fills the hooks the library serves; the program calls it once at start-up.
void InstallLibraryCloudHooks();

}  // namespace zp
