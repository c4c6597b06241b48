/*
 * Resolves a file by its MD5 checksum to a local path, trying a checksum-keyed disk cache, then
 * the origin path, then the cloud file service. ResolveFile drives the order under a lock named
 * after the checksum. CacheFile and TryResolveFromCloud fill the cache alike: they write a .tmp
 * neighbour, check its checksum, rename it into place, then prune the cache to its size limit
 * while sparing the new file. FVerified remembers the size and time stamp of files known to match,
 * so a cache hit need not hash again. Code that replaces or deletes a cached file must call Forget
 * first and, for a new file, Remember after the rename.
 */
#include "library/cloud/cloud_file_resolver.h"

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/file_service_pool.h"
#include "net/socket_classes.h"
#include "services/file_service_client_ex.h"

namespace zp {

namespace {

cloud::TSleepSeam GSleep;

void WaitAfterEmptyChunk(Int64 ms) {
  GSleep.Wait(ms);
}

void ResolverLog(const UnicodeString& text) {
  Log(u"TCloudFileResolver: " + text);
}

// A broken connection: the KVNX client's ETransportError, or the socket layer's ESocketError on the
// streaming transport.
bool IsTransportFailure(const Exception& e) {
  return dynamic_cast<const wyx::ETransportError*>(&e) || dynamic_cast<const ESocketError*>(&e);
}

// Keeps a name to one path component, so the path CachePathFor builds from it cannot leave the
// checksum's folder.
bool IsPlainFileName(UnicodeStringView name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The length 2 makes the NUL one of the searched characters; without it the view would end after
  // the slash.
  return name.find_first_of(UnicodeStringView(u"/\0", 2)) == UnicodeStringView::npos;
}

bool StatusOf(const UnicodeString& path, fsys::TFileStatus& st) {
  return fsys::Stat(FileNameToOS(path), st) && !st.IsDirectory();
}

bool RemoveFile(const UnicodeString& path) {
  return fsys::Unlink(FileNameToOS(path));
}

// One file of the cache as pruning sees it.
struct TCacheFile {
  Int64 Modified = 0;  // ns since 1970
  UnicodeString SizeText;
  UnicodeString Path;
  Int64 Size = 0;
};

// Every regular file below the folder (links are neither followed nor listed); adds their sizes.
void ListCache(const std::string& folder, std::vector<TCacheFile>* files, Int64& total) {
  cloud::ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
    const std::string path = folder + "/" + name;
    if (st.IsDirectory()) {
      ListCache(path, files, total);
      return;
    }
    if (st.Kind != fsys::fkRegular) return;
    total += st.Size;
    if (files)
      files->push_back({st.Modified.Seconds * 1000000000 + st.Modified.Nanoseconds, IntToStr(st.Size),
                        UTF8ToString(path), st.Size});
  });
}

// Drops trailing slashes because ListCache puts its own before each name: "/data/cache/" becomes
// "/data/cache", while a lone "/" stays.
std::string FolderOS(const UnicodeString& folder) {
  std::string f = FileNameToOS(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

}  // namespace

// The wait is shared by the whole process: a replacement applies to the empty-chunk pauses of
// every resolver.
void SetFileResolverSleep(TFileResolverSleep sleep) {
  GSleep.Set(std::move(sleep));
}

// Accepts exactly 32 hex digits in either case. CachePathFor relies on this: the first two
// characters exist and no separator can come in through the checksum.
bool IsChecksumText(UnicodeStringView checksum) {
  if (checksum.size() != 32) return false;
  return std::all_of(checksum.begin(), checksum.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

TCloudFileResolver::TCloudFileResolver(const TFileResolverConfig& config) : FConfig(config) {
  FSessionID.store(config.SessionID);
}

// The cloud calls read FSessionID, and FConfig.SessionID is only its starting value, so the copy
// handed out gets the current one.
TFileResolverConfig TCloudFileResolver::GetConfig() const {
  TFileResolverConfig c = FConfig;
  c.SessionID = FSessionID.load();
  return c;
}

// Lower-cases the checksum so both spellings share one entry: "AB12..." with "kick.wav" gives
// <cache>/ab/ab12.../kick.wav. On false the path is left empty.
bool TCloudFileResolver::CachePathFor(const UnicodeString& checksum, const UnicodeString& filename,
                                      UnicodeString& path) const {
  path.clear();
  if (!IsChecksumText(checksum) || !IsPlainFileName(filename) || FConfig.CacheFolder.empty()) return false;
  const UnicodeString sum = LowerCase(checksum);
  path = Slash(FConfig.CacheFolder) + sum.substr(0, 2) + u"/" + sum + u"/" + filename;
  return true;
}

UnicodeString TCloudFileResolver::GetCachePath(const UnicodeString& checksum,
                                               const UnicodeString& filename) const {
  UnicodeString path;
  // The tests are repeated only to pick the message; when checksum and folder are fine, the file
  // name is what failed.
  if (!CachePathFor(checksum, filename, path)) {
    if (!IsChecksumText(checksum)) throw EArgumentException(u"Not an MD5 checksum: \"" + checksum + u"\"");
    if (FConfig.CacheFolder.empty()) throw EArgumentException(u"The file cache has no folder");
    throw EArgumentException(u"Not a plain file name: \"" + filename + u"\"");
  }
  return path;
}

// Call this only for a file whose content was just checked: the stamp recorded here lets
// MatchesChecksum answer true without reading the file.
void TCloudFileResolver::Remember(const UnicodeString& path) {
  fsys::TFileStatus st;
  if (!StatusOf(path, st)) return;
  std::lock_guard<std::mutex> g(FVerifiedLock);
  FVerified[path] = {st.Size, st.Modified.Seconds, st.Modified.Nanoseconds};
}

void TCloudFileResolver::Forget(const UnicodeString& path) {
  std::lock_guard<std::mutex> g(FVerifiedLock);
  FVerified.erase(path);
}

bool TCloudFileResolver::MatchesChecksum(const UnicodeString& path, const UnicodeString& checksum) {
  fsys::TFileStatus st;
  if (!StatusOf(path, st)) return false;
  // The stamp is taken before hashing. If the file changes while it is read, the stored stamp is
  // the older one, so the next call sees a difference and hashes again. The path alone serves as
  // the key because it already contains the checksum.
  const TStamp now{st.Size, st.Modified.Seconds, st.Modified.Nanoseconds};
  {
    std::lock_guard<std::mutex> g(FVerifiedLock);
    const auto it = FVerified.find(path);
    if (it != FVerified.end() && it->second == now) return true;
  }
  UnicodeString sum;
  try {
    sum = MD5File(path);
  } catch (const Exception&) {
    // A file that cannot be read counts as a mismatch, so TryResolveFromCache goes on to delete
    // it.
    return false;
  }
  if (!SameText(sum, checksum)) return false;
  std::lock_guard<std::mutex> g(FVerifiedLock);
  FVerified[path] = now;
  return true;
}

bool TCloudFileResolver::TryResolveFromCache(const UnicodeString& checksum, const UnicodeString& filename,
                                             UnicodeString& path) {
  if (!CachePathFor(checksum, filename, path)) return false;
  fsys::TFileStatus st;
  if (!StatusOf(path, st)) return false;
  if (MatchesChecksum(path, checksum)) return true;
  ResolverLog(u"cached file " + path + u" does not match checksum " + checksum + u" - deleted");
  Forget(path);
  RemoveFile(path);
  return false;
}

// Tests existence only; a damaged file still answers true here, while TryResolveFromCache would
// hash and drop it.
bool TCloudFileResolver::IsInCache(const UnicodeString& checksum, const UnicodeString& filename) const {
  UnicodeString path;
  return CachePathFor(checksum, filename, path) && FileExistsEx(path);
}

Int64 TCloudFileResolver::GetCacheSizeBytes() const {
  if (FConfig.CacheFolder.empty() || !DirectoryExists(FConfig.CacheFolder)) return 0;
  Int64 total = 0;
  ListCache(FolderOS(FConfig.CacheFolder), nullptr, total);
  return total;
}

Int64 TCloudFileResolver::PruneCache() {
  return Prune(u"");
}

// keep: a file just placed in the cache for a caller, which this pruning leaves alone.
Int64 TCloudFileResolver::Prune(const UnicodeString& keep) {
  const Int64 limit = FConfig.MaxCacheBytes;
  if (limit <= 0 || FConfig.CacheFolder.empty() || !DirectoryExists(FConfig.CacheFolder)) return 0;
  // Taken before listing, so two prunings of one folder cannot both count the same excess and
  // evict twice for it. ResolveFile gets here while holding its "cache:" lock, so code under this
  // lock must not ask for a "cache:" one.
  cloud::TNamedHold hold(u"cacheprune:" + LowerCase(FConfig.CacheFolder));
  std::vector<TCacheFile> all;
  Int64 total = 0;
  ListCache(FolderOS(FConfig.CacheFolder), &all, total);
  if (total <= limit) return 0;
  std::vector<TCacheFile> files;
  // A .tmp file may be a copy or download still being written, so it is not evicted, though its
  // size does count in total.
  for (TCacheFile& f : all)
    if (LowerCase(cloud::ExtOf(f.Path)) != u".tmp") files.push_back(std::move(f));
  // Oldest first; equal times by the size text, then the path.
  std::sort(files.begin(), files.end(), [](const TCacheFile& a, const TCacheFile& b) {
    // Sizes compare as text, so at equal times "10" goes before "9".
    return std::tie(a.Modified, a.SizeText, a.Path) < std::tie(b.Modified, b.SizeText, b.Path);
  });
  ResolverLog(u"cache " + IntToStr(total) + u" bytes exceeds limit " + IntToStr(limit) + u" - pruning");
  Int64 freed = 0;
  // Stops as soon as the total fits: with a limit of 100 and files of 60, 30 and 40 from oldest to
  // newest, removing the 60 leaves 70 and the others stay. The kept file still counts, so one
  // larger than the limit costs all other candidates their place and the total stays above it.
  for (const TCacheFile& f : files) {
    if (total <= limit) break;
    if (!keep.empty() && f.Path == keep) continue;
    Forget(f.Path);
    if (RemoveFile(f.Path)) {
      total -= f.Size;
      freed += f.Size;
    } else {
      ResolverLog(u"could not evict " + f.Path + u": error " + IntToStr(errno));
    }
  }
  ResolverLog(u"pruned " + IntToStr(freed) + u" bytes, cache now " + IntToStr(total));
  return freed;
}

UnicodeString TCloudFileResolver::CacheFile(const UnicodeString& checksum, const UnicodeString& filename,
                                            const UnicodeString& sourcePath) {
  const UnicodeString path = GetCachePath(checksum, filename);
  if (!ForceDirectories(ExtractFilePath(path)))
    throw EInOutError(u"Cannot create folder " + ExtractFilePath(path));
  // The temporary lies in the target's own folder, so the rename stays within one file system and
  // readers of the final path do not meet a half-written file.
  const UnicodeString temp = path + u".tmp";
  try {
    CopyFile(sourcePath, temp, false);
    // Hashes the copy rather than the source, which also catches a source that changed or a copy
    // that went wrong.
    const UnicodeString sum = MD5File(temp);
    if (!SameText(sum, checksum))
      throw EInOutError(u"the file " + sourcePath + u" has checksum " + sum + u", not " + checksum);
    // The old stamp goes before the new file arrives; otherwise it could vouch for a replacement
    // that happens to have the same size and time.
    Forget(path);
    if (!fsys::Rename(FileNameToOS(temp), FileNameToOS(path)))
      throw EInOutError(u"Cannot rename " + temp + u" to " + path + u": error " + IntToStr(errno));
    Remember(path);
    Prune(path);
  } catch (...) {
    if (FileExistsEx(temp)) RemoveFile(temp);
    throw;
  }
  return path;
}

// Returns false on a refused session, shutdown, an overlong chunk or three empty chunks in a row;
// client errors leave as exceptions. In each case a partial destPath may remain, which
// TryResolveFromCloud removes. A size of 0 asks for no chunk and leaves an empty file.
bool TCloudFileResolver::DownloadFromCloud(Int64 fileid, Int64 size, const UnicodeString& destPath) {
  IFileServiceClientHolder h = NeedFileServiceClient();
  TFileServiceClientEx* client = h->o();
  if (!client->WHSetSession(FSessionID.load())) return false;
  TFileStream out(destPath, fmCreate);
  const Int64 chunk = FConfig.ChunkSize > 0 ? FConfig.ChunkSize : 0x100000;
  Int64 offset = 0;
  int empties = 0;
  while (offset < size) {
    if (ApplicationShutdown.load()) return false;
    const Int64 want = std::min(chunk, size - offset);
    TOwned<TStream> piece(client->WHGetFileChunk(fileid, offset, want));
    const Int64 got = piece ? piece->GetSize() : 0;
    if (got > want) {
      ResolverLog(u"Chunk at offset " + IntToStr(offset) + u" is longer than asked (" + IntToStr(got) +
                  u" of " + IntToStr(want) + u" bytes)");
      return false;
    }
    if (got > 0) {
      piece->SetPosition(0);
      out.CopyFrom(piece.get(), got);
      // Advances by what came, not by what was asked, so a short chunk is simply followed by a
      // request for the rest.
      offset += got;
      empties = 0;
      continue;
    }
    ResolverLog(u"Empty chunk at offset " + IntToStr(offset));
    if (++empties >= 3) return false;
    // The first empty chunk waits 200 ms and the second 400 ms; the third gives up above. Any data
    // resets the count.
    WaitAfterEmptyChunk(Int64(100) << empties);
  }
  return true;
}

bool TCloudFileResolver::TryResolveFromCloud(const UnicodeString& checksum, const UnicodeString& filename,
                                             UnicodeString& path) {
  path.clear();
  try {
    UnicodeString cachePath;
    if (!CachePathFor(checksum, filename, cachePath)) return false;
    TWHFileSearchResult found;
    {
      // The inner scope gives this client back before DownloadFromCloud takes its own, so one
      // resolve does not hold two at once.
      IFileServiceClientHolder h = NeedFileServiceClient();
      if (!h->o()->WHSetSession(FSessionID.load())) return false;
      found = h->o()->WHFindByChecksum(checksum);
    }
    if (!found.Found || found.Size < 0) return false;
    if (!ForceDirectories(ExtractFilePath(cachePath)))
      throw EInOutError(u"Cannot create folder " + ExtractFilePath(cachePath));
    const UnicodeString temp = cachePath + u".tmp";
    bool ok = false;
    try {
      ok = DownloadFromCloud(found.FileID, found.Size, temp);
      if (ok) {
        fsys::TFileStatus st;
        const Int64 got = StatusOf(temp, st) ? st.Size : -1;
        // The length is compared first and a wrong one skips the hash: 4096 bytes of a listed 5000
        // are discarded with no checksum in the log line.
        const UnicodeString sum = got == found.Size ? MD5File(temp) : UnicodeString();
        if (got != found.Size || !SameText(sum, checksum)) {
          ResolverLog(u"download of file " + IntToStr(found.FileID) + u" does not match checksum " +
                      checksum + u" (" + IntToStr(got) + u" of " + IntToStr(found.Size) + u" bytes" +
                      (sum.empty() ? UnicodeString() : u", checksum " + sum) + u") - discarded");
          ok = false;
        }
      }
    } catch (...) {
      if (FileExistsEx(temp)) RemoveFile(temp);
      throw;
    }
    if (!ok) {
      if (FileExistsEx(temp)) RemoveFile(temp);
      return false;
    }
    Forget(cachePath);
    if (!fsys::Rename(FileNameToOS(temp), FileNameToOS(cachePath))) {
      RemoveFile(temp);
      throw EInOutError(u"Cannot rename " + temp + u" to " + cachePath);
    }
    Remember(cachePath);
    path = cachePath;
    Prune(cachePath);
    return true;
  } catch (const Exception& e) {
    // Only a broken connection trips the breaker; a local failure, such as a rename that did not
    // work, says nothing about the service. Both end as false, so ResolveFile reports the file as
    // not found.
    if (IsTransportFailure(e)) {
      ResolverLog(u"Transport error during cloud resolve: " + e.Message());
      TripFileServiceCircuitBreaker();
    } else {
      ResolverLog(u"Error during cloud resolve: " + e.Message());
    }
    return false;
  }
}

void TCloudFileResolver::ResolveFile(TFileResolveResult& result, const UnicodeString& checksum,
                                     const UnicodeString& originPath, const UnicodeString& filename) {
  result.Init();
  result.Checksum = checksum;
  auto foundAt = [&](const UnicodeString& path, TFileSource source) {
    fsys::TFileStatus st;
    result.Found = true;
    result.Path = path;
    result.Source = source;
    result.Size = StatusOf(path, st) ? st.Size : 0;
  };
  const bool atOrigin = !originPath.empty() && FileExistsEx(originPath);
  if (checksum.empty() || !IsChecksumText(checksum)) {
    // Without a usable checksum only the origin can answer.
    if (atOrigin)
      foundAt(originPath, fsOrigin);
    else
      result.ErrorMessage = checksum.empty() ? u"No checksum provided" : u"Not an MD5 checksum: " + checksum;
    return;
  }
  // Callers wanting the same content take turns, since they could otherwise write the same .tmp
  // file; the later one then usually finds the file cached. Lower-casing makes both spellings of a
  // checksum use one lock.
  cloud::TNamedHold hold(u"cache:" + LowerCase(checksum));
  UnicodeString path;
  if (TryResolveFromCache(checksum, filename, path)) {
    foundAt(path, fsCache);
    return;
  }
  if (atOrigin) {
    try {
      // CacheFile runs before foundAt, so when it throws the result is still untouched and the
      // cloud is tried next. Only this caching route compares the origin's content with the
      // checksum. The source is fsOrigin even when the path points into the cache.
      foundAt(FConfig.CacheFromOrigin ? CacheFile(checksum, filename, originPath) : originPath, fsOrigin);
      return;
    } catch (const Exception& e) {
      ResolverLog(u"Failed to cache from origin: " + e.Message());
    }
  }
  // Without a positive session id the cloud is not asked at all.
  if (FSessionID.load() > 0 && TryResolveFromCloud(checksum, filename, path)) {
    foundAt(path, fsCloud);
    return;
  }
  result.ErrorMessage = u"File not found in cache, origin, or cloud";
}

}  // namespace zp
