// The karaoke search of the catalogue: one result record, the token order, and the search's own memo of
// each entry's search text (TzpDJCatalogue::KaraokeFileSearch and ResolveOnlineSearch are in
// karaoke_search.cpp).
#pragma once

#include <mutex>
#include <vector>

#include "foundation/base/types.h"
#include "library/catalogue/catalogue_entry.h"

namespace zp {

class TStringList;

// One search result.
struct TSongSearchCandidate {
  Int64 ParamFileID = 0;
  UnicodeString SearchText;  // what the query's tokens were found in
  UnicodeString FileName;    // relative_file_name, or fileWithAlias when that names no media file
  UnicodeString ParamsFile;  // the entry's params file
  UnicodeString Display;     // "artist - title", the title, or the media file name
  NativeInt Score = 0;

  // KaraokeMediaName(FileName).
  UnicodeString MediaFile() const;
};

// String-list order of query tokens: -1 when string index1 is longer than string index2, 1 when it is
// shorter, 0 for equal lengths (longest first; the sort is stable).
LongInt CustomTokenSort(TStringList* list, NativeInt index1, NativeInt index2);

// The search's memo of the entries: row i holds the fields of entry i it was made from and what the
// search derives from them. A search brings the rows up to the current array by comparing those fields
// with the entries (under the array's lock, copying only entries that changed) and derives the changed
// rows' texts after the lock is let go, so a keystroke never copies the whole array and a worker waits
// at most for that comparison. One search at a time uses the rows (Lock).
class TKaraokeSearchIndex {
 public:
  struct TRow {
    Int64 ParamFileID = 0;
    LongInt SourceID = 0;
    bool Karaoke = false;
    UnicodeString FileWithAlias, RelativeFileName, Title, Artist;
    // KaraokeSearchText(relative_file_name + " " + KaraokeMediaName(fileWithAlias) + " " + title + " " +
    // artist).
    UnicodeString SearchText;
    // KaraokeSearchText(fileWithAlias), made the first time a search without results asks for it.
    UnicodeString AliasText;
    bool AliasTextMade = false;
  };

  std::mutex Lock;
  std::vector<TRow> Rows;

  // Brings Rows up to the array (call with Lock held); answers how many rows were made again.
  size_t Refresh(const TDeetsArray& deets);
};

}  // namespace zp
