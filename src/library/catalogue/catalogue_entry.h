// One entry of the song catalogue (a song's params file or an archive's parc file, read into memory),
// and the entry arrays the catalogue holds them in.
//
// An entry array is replaced whole and never resized in place: readers keep the array they took, and
// a worker writes an entry under the array's short lock into the array it was given. Each array carries
// the load generation it was made for, so a worker can tell that the catalogue moved on.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TSERowSet;

// The highest examine level a metadata file reaches.
constexpr LongInt MAX_EXAMINE_LEVEL = 104;

// Where the catalogue's load stands.
enum TKaraokeLoadState : Byte {
  klsNotLoaded = 0,
  klsIndexing = 1,
  klsUsable = 2,
  klsSyncing = 3,
  klsReady = 4,
};
UnicodeString KaraokeLoadStateName(TKaraokeLoadState s);

// One catalogue entry; value semantics. The field names are the row-set columns (SourceID has none).
struct TSongID3Deets {
  Int64 paramfileid = 0;             // number of its params or parc file
  UnicodeString fileWithAlias;       // FullFileName: media path or archive member name
  UnicodeString basedir;             // scan root
  UnicodeString relative_file_name;  // path below the scan root (or inside the archive)
  UnicodeString title;
  bool karaoke = false;
  UnicodeString artist;
  UnicodeString genre;
  UnicodeString year;
  LongInt examinelevel = 0;
  LongInt cloudsynclevel = 0;
  bool bad = false;
  bool isPArc = false;  // an archive (its file is a ".parc")
  UnicodeString archive;
  LongInt iset = 0;          // set number
  UnicodeString MD5;         // media checksum
  UnicodeString searchinfo;  // cached search text
  UnicodeString extractedaudiofile;
  UnicodeString extractedvideofile;
  UnicodeString error;   // last examine error
  LongInt SourceID = 0;  // song source; 0 = the karaoke folder

  // Clears bad, archive, cloudsynclevel and SourceID.
  void Init();

  // Reads row `row` of the row set by column name, under the row set's lock (every field but SourceID).
  void LoadFromRowSet(TSERowSet* rowSet, NativeInt row);
  static TSongID3Deets FromRowSet(TSERowSet* rowSet, NativeInt row);
  // Writes the 19 columns other than paramfileid, under the row set's lock; a negative row appends a
  // row first. Answers the row used.
  NativeInt SaveToRowSet(TSERowSet* rowSet, NativeInt row) const;

  // The search text: computed once from the media name, the relative name, the title and the artist,
  // then kept.
  UnicodeString SearchInfo();

  // For an archive member ("<parc file>:<member>"): the parc file's path, lower-cased, for matching
  // only (never open it: on a case-sensitive disk the lower-cased path may name nothing). Empty for
  // anything else.
  UnicodeString ParcContainerFile() const;
  // The parc file's path as written in the member name (case kept): the part before the first
  // ".parc:" (found ignoring case) followed by the ".parc" as written. Empty for anything else.
  UnicodeString ParcContainerPath() const;
  // The parc file's id (the number of its name); -1 when there is no container or no number.
  Int64 ParcContainerID() const;
};

// Points into an entry array; valid while the caller keeps that array.
using PSongID3Deets = TSongID3Deets*;

// True when the name holds ".parc:" (ASCII case ignored): an archive member.
bool IsArchiveMemberName(UnicodeStringView name);

// An entry array with its load generation. Entries are read and written under the array's lock.
class TDeetsArray {
 public:
  TDeetsArray() = default;
  TDeetsArray(std::vector<TSongID3Deets> entries, LongInt generation)
      : FGeneration(generation), FEntries(std::move(entries)), FWritten(FEntries.size(), 1) {}
  TDeetsArray(const TDeetsArray&) = delete;
  TDeetsArray& operator=(const TDeetsArray&) = delete;

  LongInt Generation() const { return FGeneration; }
  size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // A copy of entry i; a zero entry when i is out of range.
  TSongID3Deets Get(size_t i) const;
  // Writes entry i; false when i is out of range.
  bool Set(size_t i, const TSongID3Deets& d);
  // A copy of every entry.
  std::vector<TSongID3Deets> Copy() const;
  // Runs f(const std::vector<TSongID3Deets>&) under the lock (keep it short: workers wait on it).
  template <class F>
  auto Read(F&& f) const {
    std::lock_guard g(FLock);
    return f(static_cast<const std::vector<TSongID3Deets>&>(FEntries));
  }
  // Runs f(std::vector<TSongID3Deets>&) under the lock; f may change entries but must not resize.
  template <class F>
  auto Update(F&& f) {
    std::lock_guard g(FLock);
    FWholeWrite = ++FWrites;
    return f(FEntries);
  }
  // Runs f(i, const TSongID3Deets&) under the lock for every entry written (Set or Update) after the
  // write count `since`, or for every entry when since is 0; answers the write count now (above 0). A
  // reader that keeps what it derived from the entries uses it to look again only at what changed.
  template <class F>
  UInt64 ReadWrittenSince(UInt64 since, F&& f) const {
    std::lock_guard g(FLock);
    const bool all = since == 0 || FWholeWrite > since;
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (all || FWritten[i] > since) f(i, static_cast<const TSongID3Deets&>(FEntries[i]));
    return FWrites;
  }

 private:
  const LongInt FGeneration = 0;
  mutable std::mutex FLock;
  std::vector<TSongID3Deets> FEntries;
  // Write counts: of the array (1 when made), of each entry's last Set, of the last Update.
  UInt64 FWrites = 1;
  std::vector<UInt64> FWritten;
  UInt64 FWholeWrite = 0;
};

using TDeetsArrayPtr = std::shared_ptr<TDeetsArray>;
// A new array holding entries for a generation.
TDeetsArrayPtr MakeDeetsArray(std::vector<TSongID3Deets> entries = {}, LongInt generation = 0);

}  // namespace zp
