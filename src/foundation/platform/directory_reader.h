// Reads the entries of one folder in the order the file system keeps them (opendir/readdir), for the
// listings of the layers above.
#pragma once

#include <string>

#include "foundation/platform/file_system.h"

namespace zp::fsys {

// One entry of a folder. Name stays valid until the next call of Next or the reader's end.
struct TDirectoryEntry {
  const char* Name = nullptr;
  TFileKind Kind = fkUnknown;  // fkUnknown when the folder listing does not tell the type
};

class TDirectoryReader {
 public:
  TDirectoryReader() = default;
  // Opens folder at once; IsOpen tells whether that worked (errno holds the reason).
  explicit TDirectoryReader(const std::string& folder) { Open(folder); }
  ~TDirectoryReader();
  TDirectoryReader(const TDirectoryReader&) = delete;
  TDirectoryReader& operator=(const TDirectoryReader&) = delete;

  // opendir: starts reading folder (closing a folder opened before); false when it cannot be opened.
  bool Open(const std::string& folder);
  bool IsOpen() const { return FDir != nullptr; }
  // dirfd: the folder's descriptor, for the ...At calls of file_system.h; -1 when not open.
  int Handle() const;
  // readdir: the next entry ("." and ".." included); false at the end.
  bool Next(TDirectoryEntry& entry);

 private:
  void* FDir = nullptr;  // the DIR* of opendir
};

}  // namespace zp::fsys
