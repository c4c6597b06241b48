// Private working folders and advisory file locks for the media tools.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// A folder only this user can enter, slashed, for the per-track and per-job work folders of the media
// tools: $XDG_RUNTIME_DIR/zeltoplayer/ when that runtime folder exists and belongs to this user, else a
// folder made once per process with mkdtemp under the temporary folder (mode 0700). Never a predictable
// shared /tmp path. Raises EInOutError when no such folder can be made.
UnicodeString PrivateMediaTempBase();

// The user's own cache folder, slashed: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache/ (not
// made here). Never the shared temporary folder, where another user could plant files.
UnicodeString UserCacheBase();

// Creates folder (with parents below an existing base) with mode 0700; true when it is a real folder
// (not a link) afterwards.
bool ForcePrivateDirectories(UnicodeStringView folder);

// A new, empty folder with mode 0700 below parent (created privately when missing), named prefix plus six
// random characters (mkdtemp), slashed. Raises EInOutError when it cannot be made.
UnicodeString MakePrivateTempFolder(UnicodeStringView parent, UnicodeStringView prefix);

// Deletes everything inside folder without following symbolic links (a link is removed, never what it
// points to); the folder itself stays. Errors are ignored.
void EmptyFolderNoFollow(UnicodeStringView folder);
// EmptyFolderNoFollow, then the folder itself is removed (a link named folder is removed, not followed).
void RemoveFolderNoFollow(UnicodeStringView folder);

// An advisory whole-file lock (flock) on a lock file, created when missing. Taken while the object
// holds it; released and the descriptor closed by Release or the destructor.
class TAdvisoryFileLock {
 public:
  TAdvisoryFileLock() = default;
  TAdvisoryFileLock(const TAdvisoryFileLock&) = delete;
  TAdvisoryFileLock& operator=(const TAdvisoryFileLock&) = delete;
  ~TAdvisoryFileLock();
  // Opens (creating) the file and tries to take the lock without waiting. False when another open
  // file description holds it, or when the file cannot be opened.
  bool TryLock(UnicodeStringView fileName);
  // Writes text into the held lock file (replacing its content); errors are ignored.
  void WriteText(std::string_view text);
  void Release();
  bool IsHeld() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

// The modification time of a file in nanoseconds since the epoch; -1 when it does not exist.
Int64 FileModifiedNs(UnicodeStringView fileName);

}  // namespace zp
