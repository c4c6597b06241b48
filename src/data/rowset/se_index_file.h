// The .idx files of a local table: a flat run of 16-byte (key, byte position) pairs, little-endian, with
// no header, appended in the order rows were saved. A save collects its pairs in memory and writes each
// file whole through an atomic replace, so a failed save leaves the old index with the old table.
#pragma once

#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/better_object.h"

namespace zp {

struct TIndexPair {
  Int64 Key = 0;
  // Byte offset of the row's line in the local-table file.
  Int64 Position = 0;
};
static_assert(sizeof(TIndexPair) == 16);

class TSEIndexFile : public TBetterObject {
  ZP_CLASS(TSEIndexFile, TBetterObject)
 public:
  // Creates the file empty when it does not exist, then reads its pairs. A writable file keeps the
  // pairs that Add appends until Close writes them.
  void Open(const UnicodeString& fileName, bool writable);
  // A writable file that starts empty: Close replaces the file on disk with the pairs added since.
  void OpenNew(const UnicodeString& fileName);
  // Writes the pairs of a writable file (atomically) unless commit is false; then forgets them.
  void Close(bool commit = true);
  Int64 GetCount() const { return static_cast<Int64>(FPairs.size()); }
  TIndexPair GetItem(Int64 index) const;
  // The position of the first pair with the key, -1 when none.
  Int64 AddrOf(Int64 key) const;
  void Add(const TIndexPair& pair);
  // Makes room for count more pairs, so that a save adding one pair a row does not regrow the list.
  void Reserve(Int64 count);
  bool IsOpen() const { return FOpen; }
  void Detach() override;

  // The .idx file name of a local table's field: table file, ".", field name in lower case, ".idx".
  static UnicodeString NameFor(UnicodeStringView tableFile, UnicodeStringView fieldName);

 private:
  UnicodeString FFileName;
  std::vector<TIndexPair> FPairs;
  bool FOpen = false;
  bool FWritable = false;
  bool FDirty = false;
};

}  // namespace zp
