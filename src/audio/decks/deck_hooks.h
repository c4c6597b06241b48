// What the decks call of code that lives above them: the catalogue and cloud cache of the library
// layer. Each is a hook installed at start-up by the owner of that code; an empty hook does nothing.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

struct TDeckHooks {
  // Catalogue: makes a track's files available before a load (a cloud track is fetched and its
  // Cloud* keys written into the params file); raises on failure.
  std::function<void(const UnicodeString& paramsFile, bool karaoke)> PrepareCachedTrack;
  // Catalogue: queues a generated file of the track for upload.
  std::function<void(const UnicodeString& paramsFile, const UnicodeString& file, bool karaoke,
                     const UnicodeString& role)>
      PublishGeneratedFile;
  // Catalogue: queues the track's params for upload (after a remaster or stem change).
  std::function<void(const UnicodeString& paramsFile, bool karaoke)> PublishTrackParams;
  // Cloud library: the root folder of the cloud cache (the stem cache lies in its "stems" folder).
  std::function<UnicodeString()> CloudCacheRoot;
  // Cloud library: places the track's sidecar with the name (".stem-vocals.mp3", ".stems.json") at
  // the destination; true when it did.
  std::function<bool(const UnicodeString& paramsFile, const UnicodeString& name,
                     const UnicodeString& destination, bool karaoke)>
      ResolveTrackSidecar;
};

// A copy of the installed hooks (taken under a lock; any thread).
TDeckHooks GetDeckHooks();
void SetDeckHooks(const TDeckHooks& hooks);

}  // namespace zp
