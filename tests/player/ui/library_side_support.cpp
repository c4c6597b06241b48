#include "library_side_support.h"

#include "library/catalogue/dj_catalogue.h"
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

void DropLibraryTestCatalogue() {
  LibrarySideHooks() = {};
  GDJCatalogue = nullptr;
}

}  // namespace zp::test
