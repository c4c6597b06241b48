// The seams of the examine levels that reach other subsystems: the song-book match of level 5 and the
// file service of levels 103 (the song's files into the user's cloud library) and 104 (the params text
// into the warehouse). The program installs them at start-up; unset, level 5 finds no row, and levels
// 103 and 104 are skipped with one log line per run saying that no file-service connection is
// installed (the file keeps its level, so a later examine does the work).
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/holders.h"

namespace zp {

class TSERowSet;

// The song linked to a params file's id in the signed-in session's book: one row with "songid",
// "artistname", "featnames" and "songname", or no row (or an empty holder) when none is linked.
using TResolveSongIDParamFileID = std::function<IPtr<IHolder<TSERowSet>>(Int64 paramFileID)>;
void SetResolveSongIDParamFileID(TResolveSongIDParamFileID hook);

struct TExamineCloud {
  // Level 103: binds a file-service client to the session, finds the library (the owner's personal
  // library for an owner above 0, else the shared karaoke library) and uploads the files with their
  // checksums; true when every file went up. Raises what the file service raises.
  std::function<bool(Int64 uploadOwner, Int64 sessionID, const std::vector<UnicodeString>& files,
                     const std::vector<UnicodeString>& checksums)>
      SyncFiles;
  // Level 104: binds a client to the session and stores the params text under the name; the answer of
  // the warehouse. Raises what the file service raises.
  std::function<bool(Int64 sessionID, const UnicodeString& name, const UnicodeString& text)> PutParamsText;
  // Trips the file service's circuit breaker after a failed level 103.
  std::function<void()> TripBreaker;
};
void SetExamineCloud(TExamineCloud cloud);

}  // namespace zp
