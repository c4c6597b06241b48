// Which sub-folders a folder walk of the catalogue leaves out: a song source nested inside the folder
// being walked is scanned on its own, and inside a song source the recycle bins, trash folders, system
// folders, extraction folders and the karaoke folder itself are not songs of that source.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// True when the walk of the source sourceID (0 or below: the karaoke folder) rooted at root should not
// enter folder. root and folder are compared with ASCII case ignored, both taken with a trailing
// separator; karaokePath is the catalogue's karaoke folder.
bool SourceScanSkipsFolder(LongInt sourceID, UnicodeStringView root, UnicodeStringView folder,
                           UnicodeStringView karaokePath);

}  // namespace zp
