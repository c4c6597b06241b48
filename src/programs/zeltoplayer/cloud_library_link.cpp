// The catalogue's side of the cloud library's hooks (dj_catalogue.h; the window's side, which includes
// main_window.h, is cloud_library_window_link.cpp).
#include "programs/zeltoplayer/cloud_library_link.h"

#include <algorithm>

#include "audio/decks/deck_controller.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_jukebox.h"

namespace zp {

UnicodeString CloudLibrarySecond(bool deckPlaying) {
  // The null checks and the store all go through this one local holder, even if GDJCatalogue is
  // replaced meanwhile.
  IPtr<IHolder<TzpDJCatalogue>> holder = GDJCatalogue;
  if (!holder || !holder->o()) return {};
  holder->o()->DeckPlaying.store(deckPlaying);
  // Runs before the status is read, so the returned line is taken after this second's check.
  CheckCloudCache();
  return CloudCacheStatus();
}

LongInt CloudLibrarySyncThreads() {
  IPtr<IHolder<TzpDJCatalogue>> holder = GDJCatalogue;
  if (holder && holder->o()) return holder->o()->CloudSyncThreads();
  // Clamped as Int64 before narrowing, so a huge setting cannot wrap: 0 gives 1, 50 gives 32.
  return static_cast<LongInt>(std::clamp<Int64>(APGet(u"cloud_sync_threads", Int64(1)), 1, 32));
}

void SetCloudLibrarySyncThreads(LongInt count) {
  IPtr<IHolder<TzpDJCatalogue>> holder = GDJCatalogue;
  if (holder && holder->o()) holder->o()->SetCloudSyncThreads(count);
}

void InstallCloudLibraryJukeboxHooks() {
  // Loaded once, so the pointer tested is the one used; with null decks no hook is installed.
  if (TzpDecks* decks = Decks.load()) InstallCloudJukeboxHooks(decks->Jukebox);
}

}  // namespace zp
