// Three small services of the deck controller for the main window's library, all on the GUI thread:
// a one-entry cache through which the library reads and writes single values of a track's ".params"
// file without loading the track; stub params files for the media folder's filler songs; and the queue
// of background hue builds for library tracks (one at a time, each holding its track's named lock).
#pragma once

#include <functional>
#include <vector>

#include "foundation/config/name_value_list.h"

namespace zp {

class TNamedLocks;
class Tcmd_RenderHuestogram_FromDir;

// The cloud file id a metadata path names; 0 for a path that is no cloud metadata path.
using TCloudFileIDProc = std::function<Int64(const UnicodeString& path)>;

class TParamsCache {
 public:
  // locks: the controller's named locks, which also order loads and saves of a track's files.
  explicit TParamsCache(TNamedLocks& locks) : FLocks(locks) {}
  // Writes back a pending change of the quick cache (an edit made just before shutdown is kept) and
  // waits for and frees the running hue builds.
  ~TParamsCache();
  TParamsCache(const TParamsCache&) = delete;
  TParamsCache& operator=(const TParamsCache&) = delete;

  // ---- quick params ----
  TOwned<TNameValuePairList> QuickParams;
  UnicodeString QuickParamsFile;

  // Moves the cache to file's params (file with ".params" for its last extension). Only a call with the
  // params file's own name finds the cache filled; another name of the track writes the list back when
  // it changed and reads it again.
  void NeedQuickParams(const UnicodeString& file);
  // A new list bound to file's params path, read from it when it exists.
  static TOwned<TNameValuePairList> QuickLoadNVPL(const UnicodeString& file);
  UnicodeString QuickGetParam(const UnicodeString& file, UnicodeStringView name, const UnicodeString& def);
  // The change reaches the file when the cache moves to another file, or at FlushQuickParams.
  void QuickSetParam(const UnicodeString& file, UnicodeStringView name, const UnicodeString& value);
  // Writes the cached list to its file when it has changed.
  void FlushQuickParams();

  // ---- params stubs ----
  // Writes "Set=10" and "FileName=<name>" (CR LF lines) into vmq_metadata/<name>.params for every filler
  // song directly in mediaPath that has none; existing files are never changed. The first file that
  // cannot be written ends the run; stubs written before it stay.
  static void CreateParamsFiles(const UnicodeString& mediaPath);

  // ---- hue builds ----
  std::vector<Tcmd_RenderHuestogram_FromDir*> HueBuilds;
  TCloudFileIDProc CloudFileIDFromMetadataPath;

  // Starts a hue build for file unless one runs already, the track is a cloud track, or its name is
  // locked elsewhere (a load, a save or another build); the library asks again later. An error is
  // logged with the step it happened in and raised again.
  void QueueHueBuild(const UnicodeString& file, const UnicodeString& mediaPath);
  // Ends every completed build (the main window's library timer).
  void ProcessFinishedHues();
  // Releases the build's named lock, frees it and takes it off the list.
  void ProcessFinishedHue(Tcmd_RenderHuestogram_FromDir* command);

 private:
  TNamedLocks& FLocks;
};

}  // namespace zp
