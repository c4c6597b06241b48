// The file resolver: finds a media file by its MD5 checksum when the path the catalogue knows does not
// work. It looks in a size-limited cache folder of its own, then at the file's origin path (optionally
// copying it into the cache), then in the back end's file warehouse, which it downloads from in chunks.
//
// A cached file lives at Slash(CacheFolder) + the checksum's first two digits + "/" + the checksum + "/"
// + the file name, the checksum in lower case. Only a 32-hex-digit checksum and a plain file name (no
// "/", not "." or "..") make such a path. Nothing becomes "the file with checksum X" unchecked: a
// download or an origin copy is written to ".tmp" beside its place and renamed there only once its MD5
// (and, for a download, its size) match; a cached file whose MD5 differs is a miss and is deleted.
// Files checked once are remembered by size and modification time.
//
// One resolver serves many threads: the named lock "cache:" + checksum makes look-ups of one checksum
// take turns, and pruning is serialised per cache folder by "cacheprune:" + the folder in lower case
// (taken after the checksum's lock). Pruning never deletes ".tmp" files and never follows links.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp {

struct TFileResolverConfig {
  UnicodeString CacheFolder;
  Int64 SessionID = 0;  // warehouse look-ups only when above 0
  Int64 Reserved = 0;   // read by nothing
  Int64 ChunkSize = 0x100000;
  Int64 MaxCacheBytes = 0;  // 0 or below: no pruning
  bool CacheFromOrigin = false;

  void Init() { *this = TFileResolverConfig(); }
};

enum TFileSource : Byte { fsNone, fsCache, fsOrigin, fsCloud };

struct TFileResolveResult {
  bool Found = false;
  UnicodeString Path;
  TFileSource Source = fsNone;
  UnicodeString Checksum;
  Int64 Size = 0;
  UnicodeString ErrorMessage;

  void Init() { *this = TFileResolveResult(); }
};

// True for 32 hexadecimal digits (either letter case).
bool IsChecksumText(UnicodeStringView checksum);

class TCloudFileResolver : public TObject {
  ZP_CLASS(TCloudFileResolver, TObject)
 public:
  explicit TCloudFileResolver(const TFileResolverConfig& config);

  // The configuration with the session id as it stands now.
  TFileResolverConfig GetConfig() const;
  Int64 GetSessionID() const { return FSessionID.load(); }
  // The owner may change the session at any time, while other threads resolve.
  void SetSessionID(Int64 sessionID) { FSessionID.store(sessionID); }

  // The cache path; EArgumentException for a checksum or file name that makes none.
  UnicodeString GetCachePath(const UnicodeString& checksum, const UnicodeString& filename) const;
  // path := the cache path (empty when there is none); true when a file there has the checksum.
  bool TryResolveFromCache(const UnicodeString& checksum, const UnicodeString& filename, UnicodeString& path);
  // Something exists at the cache path (not checked).
  bool IsInCache(const UnicodeString& checksum, const UnicodeString& filename) const;
  // The total size of the regular files below CacheFolder (0 when it is empty or missing).
  Int64 GetCacheSizeBytes() const;
  // Deletes the oldest files (".tmp" never) until the cache fits its limit; the bytes freed.
  Int64 PruneCache();
  // Copies sourcePath into the cache under the checksum (refused, with nothing cached, when the copy's
  // MD5 differs); the cache path. Errors are raised.
  UnicodeString CacheFile(const UnicodeString& checksum, const UnicodeString& filename,
                          const UnicodeString& sourcePath);
  // Finds the checksum in the warehouse and downloads the file into the cache.
  bool TryResolveFromCloud(const UnicodeString& checksum, const UnicodeString& filename, UnicodeString& path);
  // Writes warehouse file fileid of size bytes to destPath in chunks; false on a refused session, a
  // shutdown, three empty answers in a row or an answer longer than asked. The caller removes a partial
  // file; client errors are raised.
  bool DownloadFromCloud(Int64 fileid, Int64 size, const UnicodeString& destPath);
  // The whole look-up: cache, origin, cloud.
  void ResolveFile(TFileResolveResult& result, const UnicodeString& checksum, const UnicodeString& originPath,
                   const UnicodeString& filename);

 private:
  TFileResolverConfig FConfig;  // SessionID is kept in FSessionID
  std::atomic<Int64> FSessionID{0};
  struct TStamp {
    Int64 Size = 0, Seconds = 0, Nanoseconds = 0;
    bool operator==(const TStamp&) const = default;
  };
  mutable std::mutex FVerifiedLock;
  std::map<UnicodeString, TStamp> FVerified;  // cache files whose MD5 matched, as they were then

  bool CachePathFor(const UnicodeString& checksum, const UnicodeString& filename, UnicodeString& path) const;
  bool MatchesChecksum(const UnicodeString& path, const UnicodeString& checksum);
  void Remember(const UnicodeString& path);
  void Forget(const UnicodeString& path);
  Int64 Prune(const UnicodeString& keep);
};

// Test seam: the wait after an empty chunk (ms); the platform's sleep when none is set.
using TFileResolverSleep = std::function<void(Int64 ms)>;
void SetFileResolverSleep(TFileResolverSleep sleep);

}  // namespace zp
