// The records of the song books' upkeep: the filings a refile takes back, the filings a supervisor
// rejects from the review list, and the import figures of one book; with the statements of those figures.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// One filing to refile: a params file of the book (FileName not empty), else the raw entries and
// historical filings of the book with the import id. A negative book id, or (no file) a negative import
// id, names nothing.
struct TBookFilingRef {
  Int64 BookID = -1;
  Int64 ImpID = -1;
  UnicodeString FileName;
};

// One filing of the review list, as its columns give it.
struct TFilingReviewRef {
  Int64 BookID = 0;
  Int64 SongID = 0;
  Int64 ImpID = 0;
  UnicodeString RawArtist;
  UnicodeString RawSong;
  // The params file of the source; empty for a raw song-book entry.
  UnicodeString FileName;
  UnicodeString MatchedArtist;
  UnicodeString MatchedSong;
};

// How far one book's imported rows have come: its raw entries by import status, its params files by
// match state. Book 0 gathers the rows whose book is NULL.
struct TBookStat {
  Int64 BookID = 0;
  UnicodeString Name;
  Int64 StatusOne = 0;
  Int64 StatusLow = 0;
  Int64 StatusHigh = 0;
  Int64 StatusNone = 0;
  Int64 FilesGood = 0;
  Int64 FilesFailed = 0;
  Int64 FilesPending = 0;
  Int64 FilesBroken = 0;
  // The eight counters summed; an overflow raises.
  Int64 Total() const;
};

// The raw entries of each book whose import status (none counting as 0) lies in [lostat, histat].
UnicodeString GetstatQuery(Int64 lostat, Int64 histat);
// The params files of each book by match state (good, pending, failed, broken).
UnicodeString GetAIstatQuery();

// Removes the book's song when no filing of that book and song is left and no file of the book is matched
// to the song.
UnicodeString BookSongCleanUp(Int64 bookid, Int64 songid);

}  // namespace zp
