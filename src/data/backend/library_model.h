// The back end's model of song libraries (unit zpLibrary): which books a venue's show searches, the
// venue's show library and show books, and the signed-in user's library. Plain functions over the
// back-end data object, on the book-building master (tier 20). Every "now" is the object's clock. They sit
// here, below the song-book service and the rotation, because both use them: the schema upgrade's data
// fixes fill the library model with them, the rotation and the station read and edit it.
#pragma once

#include <vector>

#include "data/backend/tarn_base.h"

namespace zp {

struct TShowBook {
  Int64 BookID = 0;
  Int64 OwnerID = 0;
};

struct TUserLibrary {
  Int64 LibraryID = 0;
  UnicodeString Name;
  std::vector<Int64> BookIDs;
  std::vector<Int64> GrantedBookIDs;
};

TDBHolder MasterDB(TzpTarnBase* tarn);
// The ids in decimal joined by ","; empty for none.
UnicodeString IDList(const std::vector<Int64>& ids);
// Ids from a comma-separated text: items trimmed, not-a-number read as 0, items of 0 or less dropped.
std::vector<Int64> ParseIDs(UnicodeStringView text);
std::vector<Int64> LibraryBookIDs(TzpTarnBase* tarn, Int64 libraryID);
UnicodeString LibraryName(TzpTarnBase* tarn, Int64 libraryID);
// The first library linked to the venue (lowest link id); 0 when none.
Int64 VenueHomeLibraryID(TzpTarnBase* tarn, Int64 venueID);
// The distinct books of all the venue's libraries, else of its venuebook rows; ordered.
std::vector<Int64> VenueHomeBookIDs(TzpTarnBase* tarn, Int64 venueID);
// The books a venue's search covers: its show books (all while one is open, else only the venue's own),
// else the books of its show library, else its home books.
std::vector<Int64> VenueSearchBookIDs(TzpTarnBase* tarn, Int64 venueID);
TUserLibrary UserLibrary(TzpTarnBase* tarn, Int64 userID);
// Replaces the venue's show library row; the books text is cut at a comma to fit its 4,000 characters.
void RecordVenueShowLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID, Int64 djUserID,
                            Int64 showBookID, const std::vector<Int64>& bookIDs);
// The values tuple of one show-book row, open until now plus the minutes (at least 1).
UnicodeString ShowBookRow(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                          const TShowBook& book);
// Replaces the venue's show books, in one transaction.
void RecordVenueShowBooks(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                          const std::vector<TShowBook>& books);
void AddVenueShowBook(TzpTarnBase* tarn, Int64 venueID, Int64 djUserID, double minutes,
                      const TShowBook& book);
void RemoveVenueShowBook(TzpTarnBase* tarn, Int64 venueID, Int64 bookID);
void EndVenueShow(TzpTarnBase* tarn, Int64 venueID);
// Removes the library and everything that points to it, in one transaction.
void DeleteLibrary(TzpTarnBase* tarn, Int64 libraryID);

// The show library's id when above 0, else the home library's.
Int64 VenueLibraryID(TzpTarnBase* tarn, Int64 venueID);
// The user of the book's earliest book right; 0 when none.
Int64 BookOwnerID(TzpTarnBase* tarn, Int64 bookID);
Int64 CreateLibrary(TzpTarnBase* tarn, const UnicodeString& name, Int64 ownerID);
void RenameLibrary(TzpTarnBase* tarn, Int64 libraryID, const UnicodeString& name);
// The pair is added once; nothing when either id is below 1.
void AddBookToLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 bookID);
void RemoveBookFromLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 bookID);
void GrantLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 userID);
void RevokeLibrary(TzpTarnBase* tarn, Int64 libraryID, Int64 userID);
void GrantBook(TzpTarnBase* tarn, Int64 bookID, Int64 userID);
void RevokeBook(TzpTarnBase* tarn, Int64 bookID, Int64 userID);
void LinkVenueToLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID);
void UnlinkVenueFromLibrary(TzpTarnBase* tarn, Int64 venueID, Int64 libraryID);
// A song book for a song source: granted to its owner, or else put into the venue's home library (made,
// named after the venue, when the venue has none).
Int64 CreateSourceBook(TzpTarnBase* tarn, const UnicodeString& name, Int64 ownerID, Int64 venueID);
// The lowest user id whose nickname or e-mail is the trimmed text; 0 for none.
Int64 FindUserID(TzpTarnBase* tarn, const UnicodeString& text);

// The field's value of every row as ids, in row order (empty without a row set).
std::vector<Int64> ColumnIDs(const IPtr<IHolder<TSERowSet>>& rows, UnicodeStringView field);
// venueid and name: each venue's show library name, or its home library's.
IPtr<IHolder<TSERowSet>> VenueLibraryNames(TzpTarnBase* tarn, const std::vector<Int64>& venueIDs);
IPtr<IHolder<TSERowSet>> ListLibraries(TzpTarnBase* tarn);
IPtr<IHolder<TSERowSet>> ListLibraryBooks(TzpTarnBase* tarn, Int64 libraryID);
IPtr<IHolder<TSERowSet>> ListLibraryUsers(TzpTarnBase* tarn, Int64 libraryID);
IPtr<IHolder<TSERowSet>> ListLibraryVenues(TzpTarnBase* tarn, Int64 libraryID);
// One-time migrations of the schema upgrade; each returns the number of libraries made and stops at
// (and raises) the first failing row.
Int64 MigrateVenueBooksToLibraries(TzpTarnBase* tarn);
Int64 MakeDJLibraries(TzpTarnBase* tarn);

}  // namespace zp
