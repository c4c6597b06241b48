#include "library_side_support.h"

#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/song_source_scan.h"
#include "player/ui/library_side_hooks.h"

namespace zp::test {

void InstallLibraryTestCatalogue(const UnicodeString& karaokeFolder) {
  GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
  GDJCatalogue->o()->SetKaraokePath(karaokeFolder);
  InstallLibrarySideCatalogue(nullptr);
}

TCloudUploadProgress& TestCatalogueUploadProgress() {
  return GDJCatalogue->o()->UploadProgress;
}

void InstallTestCatalogueScans() {
  InstallSongSourceCatalogueHooks(true);
}

void SetTestCatalogueLoadState(int state) {
  GDJCatalogue->o()->LoadState = TKaraokeLoadState(state);
}

UnicodeString TestCatalogueParamsFolder() {
  return GDJCatalogue->o()->KaraokeParamsPath;
}

void DropLibraryTestCatalogue() {
  InstallSongSourceCatalogueHooks(false);
  LibrarySideHooks() = {};
  GDJCatalogue = nullptr;
}

}  // namespace zp::test
