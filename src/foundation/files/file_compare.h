// Byte-for-byte file comparison, relative names and the file-service share folder.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The share folder when set (the decks set it at start-up); empty otherwise.
extern UnicodeString CustomShareRoot;

// True when both files exist, have the same size and the same bytes.
bool CompareFiles(const UnicodeString& a, const UnicodeString& b);
UnicodeString GetAbsoluteFileName(const UnicodeString& sPath, const UnicodeString& sFile);
bool IsRelative(const UnicodeString& name);
bool WarnIfDeleteFailed(const UnicodeString& name);
UnicodeString GetFileServiceSharePath();

}  // namespace zp
