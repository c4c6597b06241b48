// The small find functions on which every listing rests: an incremental, wildcard-filtered enumeration
// of one folder with each entry's size, time and attribute word, plus a few name helpers.
#pragma once

#include <ctime>
#include <memory>

#include "foundation/base/types.h"

namespace zp {

// Attribute word bits of the find and attribute calls.
constexpr LongInt attrReadOnly = 0x01;
constexpr LongInt attrHidden = 0x02;
constexpr LongInt attrSystem = 0x04;
constexpr LongInt attrDirectory = 0x10;
constexpr LongInt attrArchive = 0x20;

using TFindScope = bool;

struct TFindState;

// One entry found: name without folder, size, attribute word and modification time (Time as a local
// TDateTime, TimeUTC the same moment in UTC).
// IsLink tells that the name is a symbolic link (the other values describe its target); Device and
// Inode identify the target.
struct TSearchRec {
  UnicodeString Name;
  Int64 Size = 0;
  LongInt Attr = 0;
  TDateTime Time = 0;
  TDateTime TimeUTC = 0;
  bool IsLink = false;
  QWord Device = 0;
  QWord Inode = 0;
  std::shared_ptr<TFindState> State;
};

void ResetEasyFind(TFindScope& scope);
// The next entry of the pattern's folder whose name matches the pattern's last component ('*' any run, '?'
// any one character, everything else literal and case-sensitive) and whose attribute word passes
// (attr AND mask) = (attributes AND mask). Symbolic links are followed; a dangling link is not reported.
bool EasyFindFile(TFindScope& scope, UnicodeStringView spec, LongInt attributes, LongInt mask,
                  TSearchRec& sr);
void CloseEasyFind(TFindScope scope, TSearchRec& sr);
// Ends the directory search behind sr (its folder handle is closed); sr may be used for a new search.
void FindClose(TSearchRec& sr);

// Case-sensitive wildcard match of a whole name.
bool MatchesMask(UnicodeStringView name, UnicodeStringView mask);

namespace filefind {
// Size of the first entry matching name (folders included), -1 when there is none.
Int64 GetFileSize(UnicodeStringView name);
}  // namespace filefind

// Empty for an empty path; else the path ending with "/".
UnicodeString AdjustPath(UnicodeStringView path);
// One-based position of the last occurrence of sub in s; 0 when absent; length + 1 for an empty sub.
Int64 LastPos(UnicodeStringView sub, UnicodeStringView s);

// Local TDateTime of a file time.
TDateTime FileTimeToDateTime(time_t seconds, long nanoseconds);
// UTC TDateTime of a file time (seconds since 1970 in UTC).
TDateTime FileTimeToDateTimeUTC(time_t seconds, long nanoseconds);
// A UTC TDateTime in the machine's time zone, and back (a local time that a change of the clocks
// skips or repeats takes the offset in force just before it).
TDateTime UTCDateTimeToLocal(TDateTime utc);
TDateTime LocalDateTimeToUTC(TDateTime local);

}  // namespace zp
