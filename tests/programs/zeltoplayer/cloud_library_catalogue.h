// The program's catalogue for the cloud library link's tests: puts a catalogue of the test's own in
// place and reads back what the hooks told it.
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
