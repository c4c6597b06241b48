// Removal of old log files through a folder listing.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// Deletes the files of folder that match "*.log" and are dated before now - days; a failed deletion is
// skipped. Returns the number of files deleted.
Int64 DeleteOldLogFiles(const UnicodeString& folder, Int64 days, TDateTime now);

}  // namespace zp
