// The song books the station deals with (the Library tab's list): this computer's karaoke folder's
// book, every song source's book and the books of the signed-in DJ's library, each with its owner,
// where its songs are here and how many files and songs the back end holds for it; and the owner's
// changes: renaming a book, merging it into another and hiding it. The book tables are read and written
// on the book-building connection (tier 20).
#pragma once

#include <vector>

#include "show/station/station.h"

namespace zp {

struct TStationBook {
  Int64 BookID = 0;
  // Trimmed; "Book " and the id when the back end has no name.
  UnicodeString Name;
  // The first rights holder; 0 = shared.
  Int64 OwnerID = 0;
  UnicodeString OwnerName;
  // 0 = this computer's karaoke folder's book, above 0 = the song source that feeds it, -1 = no folder
  // on this computer.
  LongInt SourceID = -1;
  UnicodeString Folder;
  bool FolderOnline = false;
  bool Removable = false;
  // -1 until their query succeeded.
  Int64 Files = -1, Matched = -1, Waiting = -1, Unmatched = -1, Songs = -1;
};

std::vector<TStationBook> StationBooks();
bool StationBookCanChange(const TStationBook& book, UnicodeString& why);
// A row with just the owner and the source filled in.
TStationBook BookForCheck(Int64 bookID);
void CheckBookChange(Int64 bookID);
void StationRenameBook(Int64 bookID, const UnicodeString& name);
void StationMergeBook(Int64 fromBook, Int64 toBook);
void StationHideBook(Int64 bookID);
// 0 for this computer's karaoke folder's book, 1 for a song source's, 2 for the others.
LongInt BookRank(const TStationBook& book);
TDBHolder BookDB();

}  // namespace zp
