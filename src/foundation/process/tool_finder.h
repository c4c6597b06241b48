// Finding external tools and the program's own data files.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The path to run for a tool: moreDirs first, then the program's folder, then
// "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + PATH. The current folder is never searched
// (a downloads folder must not be able to supply an "ffmpeg"). ".exe" is dropped and "ffmpeg_<build>"
// maps to "ffmpeg"; an unknown tool comes back as its bare, normalised name.
UnicodeString FindTool(const UnicodeString& sExe, bool bExhaustive = false);
UnicodeString FindTool(const UnicodeString& sExe, const std::vector<UnicodeString>& moreDirs,
                       bool bExhaustive = false);

// True (with the full path in sFound) when sFile exists in sFolder or any folder below it.
bool FindRecursive(const UnicodeString& sFolder, const UnicodeString& sFile, UnicodeString& sFound);

UnicodeString FindProgramFiles(const UnicodeString& sExe);

// A program data file beside the program or up to four folders above it (also in "Media" and "art").
// Raises ECritical "could not find media <file> using FindMedia()" when bThrowExceptions is set.
UnicodeString FindMedia(const UnicodeString& sFile, bool bThrowExceptions = true);

// The folder of the running program with a trailing "/" (test seam: SetProgramFolderOverride).
UnicodeString ProgramFolder();
void SetProgramFolderOverride(const UnicodeString& folder);

}  // namespace zp
