// Reference profiles and target measurements for reference mastering: the profile names and their
// folder, the ".mref" profile files, the ".mtgt" measurement cache kept beside a track (keyed by the
// track file's size and time stamp), the measurement of a track, and the analysis a pitch-shifted
// deck has, derived from the unshifted one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio/mastering/track_analysis.h"

namespace zp::mastering {

// "optimal" for "dubstep" in any letter case, otherwise the name unchanged.
UnicodeString CurrentRemasterName(const UnicodeString& name);
// The remaster folder (no trailing separator) for the executable's folder, or for another base folder.
UnicodeString RemasterReferenceDir();
UnicodeString RemasterReferenceDirFrom(const UnicodeString& exeFolder);
// Profile names in the folder, sorted without regard to letter case.
std::vector<UnicodeString> RemasterReferenceNames();
std::vector<UnicodeString> RemasterReferenceNamesIn(const UnicodeString& folder);
bool LoadRemasterReference(const UnicodeString& name, TSideAnalysis& side);
bool LoadRemasterReferenceFrom(const UnicodeString& folder, const UnicodeString& name, TSideAnalysis& side);

// The content of a ".mref" file.
struct TReferenceProfile {
  std::string Title;
  std::string Description;
  Int64 Info = 0;
  TSideAnalysis Side;

  // False for a missing file or a wrong magic or version; read errors raise.
  bool LoadFromFile(const UnicodeString& path);
  // Written to path + ".tmp", then renamed into place.
  void SaveToFile(const UnicodeString& path) const;
};

// Size in bytes and the packed 32-bit date and time of a file; -1 and 0 when it is missing.
bool FileStamp(const UnicodeString& path, Int64& size, LongInt& time);
void SaveTarget(const UnicodeString& path, Int64 size, LongInt time, const TSideAnalysis& side);
// False (and maybe partial values in side) for a missing, stale or unusable cache; an unreadable one
// is logged.
bool LoadTarget(const UnicodeString& path, Int64 size, LongInt time, TSideAnalysis& side);

using TCancelQuery = std::function<bool()>;
// Measures the track (or takes the cache); false when cancelled. Raises "no audio in ", "too short: "
// or "no loud pieces in " with the path.
bool AnalyzeRemasterTarget(const UnicodeString& sourcePath, const UnicodeString& cachePath,
                           TSideAnalysis& side, const TCancelQuery& cancel = nullptr);

double ResampleAt(const TDoubleArray& values, double position, bool clampHigh);
TSideAnalysis PitchShiftedTarget(const TSideAnalysis& side, double semitones);

}  // namespace zp::mastering
