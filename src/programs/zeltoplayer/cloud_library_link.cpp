// The catalogue's side of the cloud library's hooks (dj_catalogue.h; the window's side, which includes
// main_window.h, is cloud_library_window_link.cpp).
#include "programs/zeltoplayer/cloud_library_link.h"

#include "audio/decks/deck_controller.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_jukebox.h"

namespace zp {

UnicodeString CloudLibrarySecond(bool deckPlaying) {
  IPtr<IHolder<TzpDJCatalogue>> holder = GDJCatalogue;
  if (!holder || !holder->o()) return {};
  holder->o()->DeckPlaying.store(deckPlaying);
  CheckCloudCache();
  return CloudCacheStatus();
}

void InstallCloudLibraryJukeboxHooks() {
  if (TzpDecks* decks = Decks.load()) InstallCloudJukeboxHooks(decks->Jukebox);
}

}  // namespace zp
