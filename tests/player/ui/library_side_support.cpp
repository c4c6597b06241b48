/*
 * Builds a catalogue in the global GDJCatalogue and points the library side's calls at it. The
 * accessors read that global directly, so they work only between the install and the drop. The
 * params folder setting is swapped by the install and put back by the drop, with GParamsBefore
 * holding the old value.
 */
#include "library_side_support.h"

#include <utility>

#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/song_source_scan.h"
#include "player/ui/library_side_hooks.h"

namespace zp::test {

namespace {
UnicodeString GParamsBefore;  // the params folder a test's own replaced (empty: none)
}  // namespace

void InstallLibraryTestCatalogue(const UnicodeString& karaokeFolder, const UnicodeString& paramsFolder) {
  if (!paramsFolder.empty()) {
    // Only the first install saves the old folder; a second one before the drop would otherwise
    // save the test's folder.
    if (GParamsBefore.empty()) GParamsBefore = KaraokeParamsFolder();
    APPut(u"karaoke_params", Slash(paramsFolder));
  }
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
  if (!GParamsBefore.empty()) APPut(u"karaoke_params", std::exchange(GParamsBefore, UnicodeString()));
}

}  // namespace zp::test
