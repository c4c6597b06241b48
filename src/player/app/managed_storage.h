// Managed storage: two large data folders of the player (the search tokens and the cloud library cache)
// live in places that desktop indexers skip (names ending in ".noindex"), and a symbolic link at each
// old place keeps code that still uses the old path working. A relocation never deletes data: when both
// places exist both stay untouched, and a link that cannot be made after a move puts the folder back.
#pragma once

#include <functional>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EManagedStorage, Exception);

// The user's cache folder: $XDG_CACHE_HOME, else $HOME/.cache; without a trailing separator.
UnicodeString UserCachesPath();
// UserCachesPath + "/ZeltoPlayer.noindex": the root of the managed search tokens.
UnicodeString ManagedStorageRoot();

// Moves legacyPath to managedPath and leaves a symbolic link to managedPath at legacyPath. A legacy link
// that already points at managedPath only makes sure the managed folder exists. Raises EManagedStorage
// with the reason.
void RelocateManagedDirectory(const UnicodeString& legacyPath, const UnicodeString& managedPath);

// appRoot (slashed) + "tokens" goes to managedRoot + "/tokens", then appRoot + "cloud-library-cache"
// to appRoot + "cloud-library-cache.noindex". The first failure is raised and the second relocation
// is then not tried.
void PrepareZeltoMacStorage(const UnicodeString& appRoot, const UnicodeString& managedRoot);

// Test seam: called before the compatibility link is created; returning false makes the link fail as
// the file system would. An empty hook restores the normal behaviour.
using TManagedLinkHook = std::function<bool(const UnicodeString& legacyPath)>;
void SetManagedLinkHook(TManagedLinkHook hook);

}  // namespace zp
