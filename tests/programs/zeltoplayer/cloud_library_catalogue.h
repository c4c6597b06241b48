// The program's catalogue for the cloud library link's tests (apart from the test, which includes the
// main window's header: the two headers cannot meet in one file).
#pragma once

#include "foundation/base/types.h"

namespace zp::test {

// Puts a fresh catalogue into GDJCatalogue (the one before is kept for PutBackCatalogue).
void UseFreshCatalogue();
// Empties GDJCatalogue.
void UseNoCatalogue();
void PutBackCatalogue();
// The deck-playing flag of the catalogue in GDJCatalogue.
bool CatalogueDeckPlaying();
// The signed-in user's cloud cache root (CloudCacheRoot of the catalogue's ids).
UnicodeString UserCloudCacheRoot();

}  // namespace zp::test
