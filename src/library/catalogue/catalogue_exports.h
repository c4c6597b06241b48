// The catalogue's exports beside the catalogue object: merging a name=value list into a row set as one
// row per key (rows of different files may carry different columns), and the seams of the video
// downloads (tests hand back a generated file instead of running yt-dlp).
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TNameValuePairList;
class TSERowSet;

// Under the row set's lock: finds the row whose keyField is keyValue (binary search of the sorted set)
// or adds one, and sets every pair of the list as a column of that row (columns are added when missing).
// A key below the highest one so far sorts the set on keyField.
void AddNVPLToRowSetHetero(TNameValuePairList* list, TSERowSet* rowSet, const UnicodeString& keyField,
                           Int64 keyValue);

// A download of a video link into a folder; answers the downloaded file ("" when none).
using TVideoDownloadHook =
    std::function<UnicodeString(const UnicodeString& url, const UnicodeString& folder)>;
// Replaces the karaoke and the music download (GetKaraokeVideo, GetMusicVideo); empty: those.
void SetVideoDownloadHooks(TVideoDownloadHook karaoke, TVideoDownloadHook music);

}  // namespace zp
