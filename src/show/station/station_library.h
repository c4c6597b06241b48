// The station's copy of the signed-in DJ's library of song books, its texts, tonight's books (the
// station's own book and the books of the song sources the DJ may use here) and the books the online
// search covers, and the owner of the station's book (cached until that book changes).
#pragma once

#include <vector>

#include "data/backend/library_model.h"

namespace zp {

// Loads the signed-in user's library and stores it, unless the user changed meanwhile; a failure is
// logged and keeps the library loaded before.
void StationLoadLibrary();
// The same as fire-and-forget background work.
void StationLoadLibraryInBackground();
void ClearLibrary();
// The loaded library when it belongs to the signed-in user.
bool LoadedLibrary(TUserLibrary& lib);
// Loads the library now when signed in and none is loaded.
void EnsureLibrary();
UnicodeString StationLibraryText();
UnicodeString BooksText(Int64 n);
// Appends id unless it is below 1 or in the list already.
void AddBookID(std::vector<Int64>& ids, Int64 id);
std::vector<Int64> TonightBookIDs();
std::vector<Int64> StationSearchBookIDs();
// Owner user id and nickname of the station's book; 0 and empty without a book.
Int64 StationHouseOwner(UnicodeString& name);
std::vector<TShowBook> StationTonightBooks();
// Forgets the library and the house owner (the unit's stop).
void ForgetStationLibrary();
// The first of the DJ's own books when it still exists on the back end, else 0.
Int64 OwnBookFor(Int64 venueID);

}  // namespace zp
