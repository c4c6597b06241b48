// A real song catalogue for the library side's tests, made without the main window's header (the two
// declare a karaoke load state of the same name): the program's catalogue on a karaoke folder, with the
// library side's calls pointed at it.
#pragma once

#include "foundation/base/types.h"
#include "library/cloud/cloud_progress.h"

namespace zp::test {

// Makes GDJCatalogue on the karaoke folder and installs the library side's calls over it. With a params
// folder the catalogue keeps its entries there (the setting is put back when it is dropped), apart
// from other tests' entries.
void InstallLibraryTestCatalogue(const UnicodeString& karaokeFolder, const UnicodeString& paramsFolder = u"");
// The catalogue's backup counters (the catalogue must be installed).
TCloudUploadProgress& TestCatalogueUploadProgress();
// Drops the catalogue and clears the calls (and the song-source scans into it).
void DropLibraryTestCatalogue();
// Points the song-source watcher's scans at the installed catalogue, as the program does.
void InstallTestCatalogueScans();
// Moves the catalogue's load state (4: ready), as a finished load would.
void SetTestCatalogueLoadState(int state);
// The catalogue's folder of params files.
UnicodeString TestCatalogueParamsFolder();

}  // namespace zp::test
