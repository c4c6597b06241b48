/*
 * Turns a track's params or a generated file into an upload ticket in the signed-in user's cloud
 * cache, then asks for a background command that works through the tickets. Each operation builds
 * its own short-lived source and cache, so what the operations share is the session in KJSess and
 * three atomic counters. Control passes from the publishing functions through QueueUpload to
 * QueueCachedUploadRetry, whose command calls RetryCachedUploads. Fetching a sidecar runs the
 * other way, from the cache to a local file, and queues nothing.
 */
#include "library/catalogue/cloud_publish.h"

#include <atomic>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/command_resources.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

// 1 from the moment a retry command is queued until it begins to run; requests made in between are
// covered by that command.
std::atomic<LongInt> GCloudRetryQueued{0};
std::atomic<LongInt> GRetryWalks{0};
std::atomic<LongInt> GRetryCommands{0};  // queued or running

bool SignedIn() {
  return KJSess.UserID() > 0 && KJSess.SessionID() > 0;
}

bool Usable(const UnicodeString& file) {
  return !file.empty() && FileExistsEx(file);
}

// The library and cloud name of a track (empty name: none).
void LibraryOf(TNameValuePairList* params, const UnicodeString& paramsFile, bool karaoke, Int64& whid,
               UnicodeString& name) {
  // The two stored values count only as a pair. With CloudWHID 7 and an empty CloudOriginalName, a
  // karaoke track gets the configured library (1 by default) and the params file's name, and the 7
  // is dropped.
  whid = params->GetItemEx(u"CloudWHID", Int64(0));
  name = params->GetItemEx(u"CloudOriginalName", u"");
  if (whid > 0 && !name.empty()) return;
  whid = karaoke ? APGet(u"cloud_karaoke_library_id", Int64(1)) : APGet(u"cloud_video_library_id", Int64(4));
  name = ExtractFileName(paramsFile);
}

struct TPublishCache {
  // Declared before Cache, which works through a raw pointer to it: members are destroyed in
  // reverse order, so the cache goes first.
  std::unique_ptr<TCloudLibrarySource> Source;
  std::unique_ptr<TCloudLibraryCache> Cache;
  explicit TPublishCache(Int64 owner) : Source(MakeCatalogueCloudSource(false)) {
    SetCatalogueUploadOwner(*Source, owner);
    Cache = std::make_unique<TCloudLibraryCache>(CloudCacheRoot(), KJSess.UserID(), Source.get());
  }
};

}  // namespace

void PublishTrackParams(const UnicodeString& paramsFile, bool karaoke) {
  if (!SignedIn() || !Usable(paramsFile)) return;
  auto h = NVPFil(paramsFile);
  TNameValuePairList* params = h->o();
  if (params->GetItemEx(u"CloudMetadataPending", false)) return;
  // Must be read before the removals below, which take CloudFileID out of the list.
  const bool isCloud = params->GetItemEx(u"CloudFileID", Int64(0)) != 0;
  const Int64 owner = isCloud ? 0 : SourceUploadOwner(ParamsSourceID(params));
  if (owner < 0) return;
  Int64 whid = params->GetItemEx(u"CloudWHID", Int64(0));
  UnicodeString name = params->GetItemEx(u"CloudOriginalName", u"");
  if (whid < 1 || name.empty()) {
    // A cloud track has to name its own library; only a local track may fall back to the
    // configured one.
    if (isCloud) return;
    LibraryOf(params, paramsFile, karaoke, whid, name);
  }
  for (const char16_t* key : {u"CloudFileID", u"CloudMetadataChecksum", u"CloudMetadataVersion",
                              u"CloudMetadataSize", u"CloudMetadataPending"})
    params->Remove(key);
  if (isCloud) params->Remove(u"paramfileid");
  const UnicodeString text = PortableParamsText(params, name);
  const UnicodeString copy = BackupMetadataPath(text, name);
  // A copy that cannot be read counts as different and is written again. An equal copy is left
  // untouched, but the upload is queued all the same.
  bool same = false;
  if (CloudFileExists(copy)) {
    try {
      same = CloudReadText(copy) == text;
    } catch (const Exception&) {
    }
  }
  if (!same) CloudAtomicText(copy, text);
  TPublishCache c(owner);
  const UnicodeString ticket = c.Cache->QueueUpload(whid, copy, CloudNameOf(name));
  if (ticket.empty()) return;
  zp::Log(u"[CLOUD] params queued for upload: " + paramsFile + u" -> whid=" + IntToStr(whid) + u" " + name);
  QueueCachedUploadRetry();
}

void PublishGeneratedFile(const UnicodeString& paramsFile, const UnicodeString& filePath, bool karaoke,
                          const UnicodeString& ext) {
  if (!SignedIn() || !Usable(paramsFile) || !Usable(filePath)) return;
  if (CloudFileSize(filePath) <= 0) return;
  auto h = NVPFil(paramsFile);
  TNameValuePairList* params = h->o();
  const Int64 owner =
      params->GetItemEx(u"CloudFileID", Int64(0)) != 0 ? 0 : SourceUploadOwner(ParamsSourceID(params));
  if (owner < 0) return;
  Int64 whid = 0;
  UnicodeString name;
  LibraryOf(params, paramsFile, karaoke, whid, name);
  UnicodeString extension = ext;
  if (extension.empty()) {
    // The last dot decides and stays in the extension: "take.one.ogg" gives ".ogg". Without a dot
    // the extension remains empty.
    const UnicodeString leaf = CloudNameOf(filePath);
    const size_t dot = leaf.rfind(u'.');
    if (dot != UnicodeString::npos) extension = leaf.substr(dot);
  }
  const UnicodeString cloudName = ChangeFileExt(CloudNameOf(name), extension);
  TPublishCache c(owner);
  if (!c.Cache->QueueUpload(whid, filePath, cloudName).empty()) QueueCachedUploadRetry();
}

bool ResolveTrackSidecar(const UnicodeString& paramsFile, const UnicodeString& ext,
                         const UnicodeString& target) {
  if (!SignedIn() || !Usable(paramsFile) || target.empty()) return false;
  TPublishCache c(0);
  const UnicodeString found = c.Cache->ResolveSidecar(paramsFile, ext);
  if (found.empty() || !CloudFileExists(found)) return false;
  const UnicodeString folder = CloudFolderOf(target);
  if (!folder.empty()) CloudForceFolders(folder);
  const UnicodeString part = target + u".part";
  CopyFile(found, part);
  if (!CloudFileExists(part)) return false;
  return RenameFile_Verify(part, target, 1);
}

void RetryCachedUploads() {
  if (!SignedIn()) return;
  // Counted before the cache is built, so a walk that fails still counts, while a call with nobody
  // signed in does not.
  ++GRetryWalks;
  TPublishCache c(0);
  c.Cache->RetryUploads();
}

void QueueCachedUploadRetry() {
  if (GCloudRetryQueued.exchange(1) == 1) return;
  // Raised before the command exists, so CloudUploadRetryIdle cannot answer true between the
  // queueing and the start.
  ++GRetryCommands;
  TAnonymousFunctionCommand* c = TAnonymousFunctionCommand::CreateInline(
      [] {
        // Cleared before the walk: a change published while it runs queues one more walk.
        GCloudRetryQueued.exchange(0);
        // A failed walk is logged here and control goes on to the decrement; otherwise
        // CloudUploadRetryIdle would stay false.
        try {
          RetryCachedUploads();
        } catch (const std::exception& e) {
          zp::Log(u"[CLOUD] upload retry failed: " +
                  RedactCloudSession(ExceptionMessage(e), KJSess.SessionID()));
        }
        --GRetryCommands;
      },
      true, true);
  c->SetName(u"CloudUploadRetry");
  c->Resources()->SetResourceUsage(u"cloud-upload-retry", 1.0f, false);
  c->Start();
}

LongInt CloudUploadRetryWalks() {
  return GRetryWalks.load();
}

bool CloudUploadRetryIdle() {
  return GRetryCommands.load() == 0;
}

}  // namespace zp
