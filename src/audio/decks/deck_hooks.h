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
};

// A copy of the installed hooks (taken under a lock; any thread).
TDeckHooks GetDeckHooks();
void SetDeckHooks(const TDeckHooks& hooks);

}  // namespace zp
