// Drives and volumes of the song-folder code. Linux has no drive letters and the player does not tell
// one volume from another by its serial number: these queries answer what the player has always
// answered on a computer without drive letters (serial 0, empty label, not removable, no drives), so
// every registered song folder has serial 0 and is not marked removable. A test may put answers of its
// own in place of the built-in ones to drive the code that reacts to drives.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

// The drive part of an absolute path with a trailing separator: "/" for every absolute path (one
// tree), empty for an empty or relative path.
UnicodeString DriveRoot(UnicodeStringView path);
// The volume serial number of the drive that holds path; 0 (unknown).
LongWord VolumeSerialOf(UnicodeStringView path);
// The volume label of the drive that holds path; empty.
UnicodeString VolumeLabelOf(UnicodeStringView path);
// Whether path lies on a removable drive; false.
bool IsRemovableDrive(UnicodeStringView path);
// The bit set of present drive letters (bit 0 = A); 0.
LongWord CurrentDrives();
// The kind of the drive of a letter (0 = unknown); 0.
LongInt DriveKind(char16_t letter);
// The root folder of a drive letter: the letter, ":" and a backslash.
UnicodeString DriveLetterRoot(char16_t letter);
// The drive letter (upper case) a path names: its first character when that is a letter A to Z in
// either case and the second is ":"; 0 otherwise (every Linux path).
char16_t DriveLetterOf(UnicodeStringView path);

// Answers in place of the built-in ones; an empty member keeps the built-in answer.
struct TVolumeQueries {
  std::function<LongWord(UnicodeStringView path)> SerialOf;
  std::function<UnicodeString(UnicodeStringView path)> LabelOf;
  std::function<bool(UnicodeStringView path)> Removable;
  std::function<LongWord()> Drives;
  std::function<LongInt(char16_t letter)> Kind;
};
// Installs the answers (an empty record restores the built-in ones).
void SetVolumeQueries(TVolumeQueries queries);

// Where a drive letter's folder is and which letter a path lies on, in place of the built-in rules, so
// that a test can put a drive on a folder of its own; an empty member keeps the built-in rule.
struct TDriveLetterQueries {
  std::function<UnicodeString(char16_t letter)> Root;
  std::function<char16_t(UnicodeStringView path)> LetterOf;
};
void SetDriveLetterQueries(TDriveLetterQueries queries);

}  // namespace zp
