// The karaoke search of the catalogue: one result record, the token order, and the search's own memo of
// each entry's search text (TzpDJCatalogue::KaraokeFileSearch and ResolveOnlineSearch are in
// karaoke_search.cpp).
#pragma once

#include <cstddef>
#include <iterator>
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

// What a result shows of one entry, as the search's memo derived it; shared by the memo and the results
// that hold the entry, and never changed (a rewritten entry gets a new one).
struct TKaraokeSearchShown {
  UnicodeString SearchText, FileName, Display;
};

// How a search names params files: the folder settings as they stood when it ran.
class TSearchParamsNamer {
 public:
  TSearchParamsNamer();
  // ParamsIDToFilename(id, ".params") with these folders.
  UnicodeString Name(Int64 id) const;

 private:
  UnicodeString FLocalFolder, FCloudRoot;
};

// The results of one search, in order. A search with thousands of results (a first letter typed) keeps
// for each only its id and what its entry shows, shared with the search's memo; each result's record is
// made when it is read. Records read the same as if they were made when the search ran, except that a
// local song of another computer names its cloud copy's params file as the catalogue does when read.
// Reading from several threads at once is safe: nothing is cached on read.
class TSongSearchResults {
 public:
  using value_type = TSongSearchCandidate;
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TSongSearchCandidate;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TSongSearchCandidate;
    const_iterator(const TSongSearchResults* owner, size_t at) : FOwner(owner), FAt(at) {}
    TSongSearchCandidate operator*() const { return (*FOwner)[FAt]; }
    const_iterator& operator++() {
      ++FAt;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++FAt;
      return was;
    }
    bool operator==(const const_iterator& other) const { return FAt == other.FAt; }

   private:
    const TSongSearchResults* FOwner;
    size_t FAt;
  };

  size_t size() const { return FIDs.size(); }
  bool empty() const { return FIDs.empty(); }
  Int64 ParamFileID(size_t k) const { return FIDs[k]; }
  // Result k's record (k < size()).
  TSongSearchCandidate operator[](size_t k) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  friend class TzpDJCatalogue;
  std::vector<Int64> FIDs;
  std::vector<std::shared_ptr<const TKaraokeSearchShown>> FShown;
  std::shared_ptr<const TSearchParamsNamer> FNamer;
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
  // What a result shows of the entry; its SearchText is KaraokeSearchText(relative_file_name + " " +
  // KaraokeMediaName(fileWithAlias) + " " + title + " " + artist).
  std::vector<std::shared_ptr<const TKaraokeSearchShown>> Shown;
  // Views of Shown[i]->SearchText side by side, for the scans.
  std::vector<UnicodeStringView> SearchTexts;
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
