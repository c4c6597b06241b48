/*
 * Swaps GDJCatalogue for a test and puts it back. Keep saves the holder only at the first swap, so
 * several swaps in one test still return to the catalogue found before them; PutBackCatalogue
 * without a swap leaves GDJCatalogue alone.
 */
#include "cloud_library_catalogue.h"

#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp::test {

namespace {
IPtr<IHolder<TzpDJCatalogue>> gKept;
bool gSaved = false;
void Keep() {
  if (!gSaved) gKept = GDJCatalogue;
  gSaved = true;
}
}  // namespace

void UseFreshCatalogue() {
  Keep();
  GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
}

void UseNoCatalogue() {
  Keep();
  GDJCatalogue = nullptr;
}

void PutBackCatalogue() {
  if (gSaved) GDJCatalogue = gKept;
  gKept = nullptr;
  gSaved = false;
}

bool CatalogueDeckPlaying() {
  TzpDJCatalogue* cat = DJCatalogue();
  return cat && cat->DeckPlaying.load();
}

UnicodeString UserCloudCacheRoot() {
  return CloudCacheRoot();
}

}  // namespace zp::test
