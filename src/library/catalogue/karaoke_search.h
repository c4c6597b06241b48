// The karaoke search of the catalogue: one result record, the token order, and the search's own memo of
// each entry's search text (TzpDJCatalogue::KaraokeFileSearch and ResolveOnlineSearch are in
// karaoke_search.cpp).
#pragma once

#include <memory>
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

// The search's memo of the entries: for entry i, the fields it was made from and what the search derives
// from them, column by column so that a scan reads only the column it needs. A search brings the memo up
// to the current array: on the array it saw last, only the entries written since (the array counts its
// writes); on another array, every entry, whose fields are compared with the memo's so that unchanged
// entries keep what was derived. Entries are read under the array's lock and only changed ones copied;
// the texts are derived after the lock is let go, so a keystroke never copies the whole array and a
// worker waits at most for that look. One search at a time uses the memo (Lock).
class TKaraokeSearchIndex {
 public:
  struct TFields {
    UnicodeString FileWithAlias, RelativeFileName, Title, Artist;
  };

  std::mutex Lock;
  std::vector<Int64> IDs;
  std::vector<LongInt> Sources;
  std::vector<char> Karaoke;
  std::vector<TFields> Fields;
  // KaraokeSearchText(relative_file_name + " " + KaraokeMediaName(fileWithAlias) + " " + title + " " +
  // artist).
  std::vector<UnicodeString> SearchTexts;
  std::vector<UnicodeString> FileNames, Displays;  // as a result shows them
  // The params file of a local id (its foreign cloud copy aside) or of a cloud id, made when a result
  // first needs it, for the folders in ParamsContext.
  std::vector<UnicodeString> ParamsFiles;
  UnicodeString ParamsContext;
  // KaraokeSearchText(fileWithAlias), made the first time a search without results asks for it.
  std::vector<UnicodeString> AliasTexts;
  std::vector<char> AliasMade;

  size_t Size() const { return IDs.size(); }
  // Brings the memo up to the array (call with Lock held); answers how many entries were derived again.
  size_t Refresh(const TDeetsArrayPtr& deets);

 private:
  std::weak_ptr<TDeetsArray> FArray;  // the array seen last
  UInt64 FSeen = 0;                   // its write count then
  void Resize(size_t n);
};

}  // namespace zp
