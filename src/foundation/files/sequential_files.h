// Numbered file names (20-digit, zero-padded, optionally in bucket folders) and searches of folder trees.
#pragma once

#include "foundation/base/types.h"

namespace zp {

struct TFileInfoRec {
  UnicodeString Name;
  TDateTime Date = 0;
  Int64 Size = 0;
  UnicodeString DebugString() const;
};

UnicodeString GetNextSequentialFileName(bool bAllowGaps, const UnicodeString& sdir, const UnicodeString& sExt,
                                        Int64 iSubDirectoryMod = 0);
UnicodeString GetLastSequentialFileName(bool bAllowGaps, const UnicodeString& sdir,
                                        const UnicodeString& sExt);
// On success name becomes the full name of the file found (files of a folder before its sub-folders).
bool FindFileRecursive(const UnicodeString& dir, UnicodeString& name);
TFileInfoRec GetLargestFile(const UnicodeString& dir, bool recurse);
TFileInfoRec GetNewestFile(const UnicodeString& dir, bool recurse);

}  // namespace zp
