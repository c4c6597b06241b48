// The checks that keep a music video's playback on the right track: a repair of names whose UTF-8 was
// decoded twice, a comparison that accepts names whose non-ASCII characters were flattened to one ASCII
// character each, the identity check of a music video's metadata against its file name, and (on the
// cache) the availability check that tells, without downloading, whether a music video can be played,
// must be converted or is unavailable.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TNameValuePairList;

// The text decoded once more when its code units are the bytes (as Latin-1 or Windows-1252 characters)
// of UTF-8 holding at least one sequence of two or more bytes; otherwise s unchanged.
UnicodeString UndoubleUTF8(UnicodeStringView s);
// True when flat is name with each non-ASCII character (a surrogate pair counts as one) replaced by one
// ASCII character, ASCII letters compared without case; false when no non-ASCII character was met.
bool CloudNameFlattened(UnicodeStringView flat, UnicodeStringView name);
// Raises "Cloud metadata names a different track: " + fileName + " declares " + the declared name when
// the params' "FileName" names another track than fileName (its stem alone, with ".mp4" or with ".mp3");
// a params list without "FileName" passes.
void CheckVideoMetadataIdentity(TNameValuePairList* params, UnicodeStringView fileName);

}  // namespace zp
