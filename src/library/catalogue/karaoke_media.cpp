// Turning a catalogue entry into a playable media file: the file at its path, else the media cache, the
// file's origin or the cloud by its checksum (through the shared resolver), and for a cloud entry the
// file its preparation wrote into the metadata.
#include "library/catalogue/karaoke_media.h"

#include <limits>
#include <mutex>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {

namespace {

// Under the named lock "djcat:mediaresolver".
IPtr<IHolder<TCloudFileResolver>> GMediaResolverH;
// The folder and limit the kept resolver was built with. NeedMediaResolverH compares both with the
// current settings to decide whether to build a new one, so they change only together with the
// resolver, under the same named lock.
UnicodeString GMediaResolverCacheRoot;
Int64 GMediaResolverLimit = 0;

// Guards GPrepareCloudTrack alone, so installing the hook never waits for a resolver being built
// under the named lock.
std::mutex GHookLock;
TPrepareCloudTrackHook GPrepareCloudTrack;

constexpr char16_t kResolverLock[] = u"djcat:mediaresolver";

// Holds the named lock for a scope, so an exception while a resolver is built still releases it.
// Copying is deleted because a copy would release the lock a second time.
class TResolverHold {
 public:
  TResolverHold() { GNamedLocks->GetLock(kResolverLock); }
  ~TResolverHold() { GNamedLocks->ReleaseLock(kResolverLock); }
  TResolverHold(const TResolverHold&) = delete;
  TResolverHold& operator=(const TResolverHold&) = delete;
};

// An origin file is reported as "local", the same word ResolveKaraokeMediaFile gives a file found
// at its own path, so the two cannot be told apart by the tier.
UnicodeString TierOf(TFileSource source) {
  switch (source) {
    case fsCache:
      return u"cache";
    case fsOrigin:
      return u"local";
    case fsCloud:
      return u"cloud";
    case fsNone:
      break;
  }
  return u"none";
}

void PrepareCloudTrack(const UnicodeString& metadataFile) {
  TPrepareCloudTrackHook hook;
  {
    // The hook is copied under the lock and called after it is released. A long preparation
    // therefore does not block SetPrepareCloudTrackHook, and a hook that installs another one does
    // not deadlock.
    std::lock_guard<std::mutex> g(GHookLock);
    hook = GPrepareCloudTrack;
  }
  if (!hook) throw ENotImplemented(u"cloud track preparation is not installed");
  hook(metadataFile, true);
}

// The checksum and media path of an archive's parc file on disk (empty when it cannot be read).
void ParcFileMedia(Int64 parcID, UnicodeString& path, UnicodeString& checksum) {
  // Both outputs are cleared first, so a parc file that does not exist leaves no value from the
  // caller's earlier use.
  path.clear();
  checksum.clear();
  const UnicodeString parcFile = ArcIDToFileName(parcID);
  if (!FileExistsEx(parcFile)) return;
  auto parc = NVPFil(parcFile);
  TNameValuePairList* list = parc->o();
  const UnicodeString base = list->GetItemEx(u"BaseDir", u"");
  const UnicodeString relative = list->GetItemEx(u"RelativeFileName", u"");
  // FullFileName is read only when BaseDir and RelativeFileName are both empty; otherwise the path
  // is put together from those two.
  path = base.empty() && relative.empty() ? list->GetItemEx(u"FullFileName", u"") : Slash(base) + relative;
  checksum = list->GetItemEx(u"MD5", u"");
  if (checksum.empty()) checksum = list->GetItemEx(u"FileChecksum", u"");
}

}  // namespace

void SetPrepareCloudTrackHook(TPrepareCloudTrackHook hook) {
  std::lock_guard<std::mutex> g(GHookLock);
  GPrepareCloudTrack = std::move(hook);
}

IPtr<IHolder<TCloudFileResolver>> NeedMediaResolverH(TzpDJCatalogue* catalogue) {
  // Folder and limit are read before the named lock is taken, so the lock does not cover the
  // reading of the settings or an overflow raised by the limit.
  const UnicodeString folder = catalogue->GetKaraokeCachePath();
  const Int64 limit = catalogue->GetKaraokeCacheLimitBytes();
  TResolverHold hold;
  const Int64 session = KJSess.SessionID();
  if (!GMediaResolverH || !SameText(GMediaResolverCacheRoot, folder) || GMediaResolverLimit != limit) {
    TFileResolverConfig config;
    config.Init();
    config.CacheFolder = folder;
    config.MaxCacheBytes = limit;
    config.CacheFromOrigin = true;
    config.SessionID = session;
    // The folder and limit are recorded only after the new resolver exists. If building it raises,
    // the old three values still belong together and the next call tries again.
    GMediaResolverH = MakeHolder(New<TCloudFileResolver>(config));
    GMediaResolverCacheRoot = folder;
    GMediaResolverLimit = limit;
    Log(u"DJCatalogue: media resolver root=" + folder + u" limit=" + IntToStr(limit) + u" bytes");
  } else if (GMediaResolverH->o()->GetSessionID() != session) {
    // A changed session alone does not rebuild the resolver; the kept one is given the new id.
    GMediaResolverH->o()->SetSessionID(session);
  }
  return GMediaResolverH;
}

void ReleaseMediaResolver() {
  IPtr<IHolder<TCloudFileResolver>> old;  // freed after the lock
  // Locals are destroyed in reverse order, so this hold, declared after old, ends first and the
  // resolver is let go outside the lock. Declaring them the other way round would run its
  // destructor under the lock.
  TResolverHold hold;
  old = std::move(GMediaResolverH);
  GMediaResolverCacheRoot.clear();
  GMediaResolverLimit = 0;
}

UnicodeString TzpDJCatalogue::GetKaraokeCachePath() {
  // An empty setting reads as the default, so the cache always has a folder.
  const UnicodeString fallback = Slash(KaraokePath) + u"cloudcache";
  const UnicodeString folder = Trim(APGet(u"karaoke_cache_path", fallback));
  return Slash(folder.empty() ? fallback : folder);
}

// Turns the setting from megabytes into bytes: the default 20480 gives 21474836480. A negative
// setting counts as 0.
Int64 TzpDJCatalogue::GetKaraokeCacheLimitBytes() {
  Int64 mb = APGet(u"karaoke_cache_max_mb", Int64(20480));
  if (mb < 0) mb = 0;
  // Tested before multiplying, because signed overflow is undefined in C++. The largest accepted
  // setting is 8796093022207 MB.
  if (mb > std::numeric_limits<Int64>::max() / 1048576) throw EIntOverflow(u"Integer overflow");
  return mb * 1048576;
}

Int64 TzpDJCatalogue::GetKaraokeCacheSizeBytes() {
  return NeedMediaResolverH(this)->o()->GetCacheSizeBytes();
}

Int64 TzpDJCatalogue::PruneKaraokeCache() {
  return NeedMediaResolverH(this)->o()->PruneCache();
}

// A failure is not raised for exceptions derived from Exception: the local path comes back
// unchanged and sTier stays "none". A caller must look at sTier, since the returned path alone
// does not show whether a file was found.
UnicodeString TzpDJCatalogue::ResolveKaraokeMediaFile(const UnicodeString& sLocalPath,
                                                      const UnicodeString& sChecksum, UnicodeString& sTier) {
  sTier = u"none";
  if (!sLocalPath.empty() && FileExistsEx(sLocalPath)) {
    sTier = u"local";
    return sLocalPath;
  }
  if (sChecksum.empty()) {
    zp::Log(u"DJCatalogue: no checksum for " + sLocalPath + u" - cannot consult cache or cloud");
    return sLocalPath;
  }
  const UnicodeString name = ExtractFileName(sLocalPath);
  try {
    // Taken inside the try, so a failure to build the resolver is also logged and answered with
    // the local path.
    auto resolver = NeedMediaResolverH(this);
    TFileResolveResult r;
    resolver->o()->ResolveFile(r, sChecksum, sLocalPath, name);
    if (!r.Found) {
      zp::Log(u"DJCatalogue: could not resolve " + name + u": " + r.ErrorMessage);
      return sLocalPath;
    }
    sTier = TierOf(r.Source);
    zp::Log(u"DJCatalogue: resolved " + name + u" from " + sTier + u" -> " + r.Path);
    return r.Path;
  } catch (const Exception& e) {
    zp::Log(u"DJCatalogue: resolve error for " + name + u": " + e.Message());
    sTier = u"none";
    return sLocalPath;
  }
}

// Walks the whole array and returns a copy of the first entry with the id. An unknown id gives a
// freshly initialised entry, not an error.
TSongID3Deets TzpDJCatalogue::GetKaraokeDeetsFromParamFileID(Int64 id) {
  return GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& all) {
    for (const TSongID3Deets& d : all)
      if (d.paramfileid == id) return d;
    TSongID3Deets none;
    none.Init();
    return none;
  });
}

UnicodeString TzpDJCatalogue::GetKaraokeFileNameFromParamID(Int64 iParamFileID, bool resolveToOriginalZip) {
  const TSongID3Deets entry = GetKaraokeDeetsFromParamFileID(iParamFileID);
  if (iParamFileID >= CLOUD_PARAM_ID_BASE) {
    const UnicodeString metadata = ParamsIDToFilename(iParamFileID, u".params");
    // Preparation must come before the read below, because it writes CloudVideoFile into this
    // metadata file. If the key is still absent, the result is an empty name.
    PrepareCloudTrack(metadata);
    return NVPFil(metadata)->o()->GetItemEx(u"CloudVideoFile", u"");
  }
  UnicodeString tier;
  const Int64 container = entry.ParcContainerID();
  if (resolveToOriginalZip || container < 0) {
    UnicodeString checksum = entry.MD5;
    // An entry without a checksum of its own may still have one in its params file. Without
    // either, the cache and the cloud cannot be asked.
    if (checksum.empty() && entry.paramfileid > 0) {
      const UnicodeString paramsFile = ParamsIDToFilename(entry.paramfileid, u".params");
      if (FileExistsEx(paramsFile)) checksum = NVPFil(paramsFile)->o()->GetItemEx(u"FileChecksum", u"");
    }
    return ResolveKaraokeMediaFile(Slash(entry.basedir) + entry.relative_file_name, checksum, tier);
  }
  // An archive member's container: the archive's own entry (its zip and checksum), else its parc file.
  TSongID3Deets parc;
  UnicodeString path, checksum;
  if (FindParcByID(container, parc)) {
    // The archive's path needs both parts; when either is empty, fileWithAlias is used instead.
    path = parc.basedir.empty() || parc.relative_file_name.empty()
               ? parc.fileWithAlias
               : Slash(parc.basedir) + parc.relative_file_name;
    checksum = parc.MD5;
  } else {
    ParcFileMedia(container, path, checksum);
  }
  return ResolveKaraokeMediaFile(path, checksum, tier);
}

}  // namespace zp
