// The catalogue's media resolution: one resolver (cloud_file_resolver.h) shared by every caller, built
// for the karaoke media cache's folder and size limit and kept while they stay, and the hook that
// prepares a cloud karaoke track (its media fetched, its Cloud* keys written) before its file is named.
// The catalogue's operations are TzpDJCatalogue::GetKaraokeCachePath, ResolveKaraokeMediaFile,
// GetKaraokeFileNameFromParamID and their neighbours (karaoke_media.cpp).
#pragma once

#include <functional>

#include "foundation/objects/holders.h"
#include "library/cloud/cloud_file_resolver.h"

namespace zp {

class TzpDJCatalogue;

// The shared resolver for the catalogue's cache folder and limit, made (and logged) the first time and
// again whenever the folder (ASCII case ignored) or the limit changed; a kept resolver takes the
// signed-in session's id. The holder keeps the resolver alive for the caller even when another caller
// replaces the shared one meanwhile. Serialised by the named lock "djcat:mediaresolver".
IPtr<IHolder<TCloudFileResolver>> NeedMediaResolverH(TzpDJCatalogue* catalogue);
// Lets go of the shared resolver (tests; the unit's stop).
void ReleaseMediaResolver();

// Prepares the cloud track whose metadata file is given (karaoke: true), raising on failure. Installed
// by the cloud library; unset, a cloud entry's file raises "cloud track preparation is not installed".
using TPrepareCloudTrackHook = std::function<void(const UnicodeString& metadataFile, bool karaoke)>;
void SetPrepareCloudTrackHook(TPrepareCloudTrackHook hook);

}  // namespace zp
