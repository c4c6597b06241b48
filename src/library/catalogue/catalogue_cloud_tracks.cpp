/*
 * Prepares a track for playback from a params file and connects that work to the decks, the backup
 * and the upload retry. A file with a cloud id goes to the cloud path, which may first import
 * missing metadata; another one is treated as local and is stamped with library, user and name
 * before the cache prepares it. Both paths hold a lock named after the track, so preparations of
 * one track run one after another. InstallLibraryCloudHooks has to run before the decks can reach
 * this code, and the retry callback is shared under its own mutex.
 */
#include "library/catalogue/catalogue_cloud_tracks.h"

#include <mutex>

#include "audio/decks/deck_hooks.h"
#include "data/backend/kj_session.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_publish.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/song_source_scan.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/karaoke_media.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

// Guards GRetry, which one thread may replace while another is finishing a preparation.
std::mutex GRetryLock;
std::function<void()> GRetry;

void AskForUploadRetry() {
  std::function<void()> retry;
  {
    // The callback is copied under the lock and called after it is released. Called inside, it
    // would block other threads for as long as it runs, and would deadlock if it called
    // SetCachedUploadRetry.
    std::lock_guard<std::mutex> g(GRetryLock);
    retry = GRetry;
  }
  if (retry) retry();
}

// Holds "cloud-track:" + the track key for a whole preparation (the song-source scan takes it too).
class TTrackHold {
 public:
  // The name is kept in a member so that the destructor releases exactly the lock taken here.
  explicit TTrackHold(const UnicodeString& paramsFile) : FName(u"cloud-track:" + CloudTrackKey(paramsFile)) {
    GNamedLocks->GetLock(FName);
  }
  ~TTrackHold() { GNamedLocks->ReleaseLock(FName); }
  TTrackHold(const TTrackHold&) = delete;
  TTrackHold& operator=(const TTrackHold&) = delete;

 private:
  UnicodeString FName;
};

// Returns the extension with its dot, or nothing when the last dot belongs to a folder: "a.b/song"
// gives "" and "a.b/song.params" gives ".params".
UnicodeString ExtractFileExtOf(const UnicodeString& name) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  return name.substr(dot);
}

bool SameAbsolutePath(const UnicodeString& a, const UnicodeString& b) {
  return LowerCase(CloudTrackKey(a)) == LowerCase(CloudTrackKey(b));
}

}  // namespace

void SetCachedUploadRetry(std::function<void()> retry) {
  std::lock_guard<std::mutex> g(GRetryLock);
  GRetry = std::move(retry);
}

void PrepareCloudTrack(TzpDJCatalogue* catalogue, const UnicodeString& paramsFile, bool karaoke) {
  // Declared first and so destroyed last: the track stays locked until the cache and the source
  // are gone, also when an exception leaves the function.
  TTrackHold hold(paramsFile);
  TCatalogueCloudSource source(catalogue, false);
  TCloudLibraryCache cache(CloudCacheRoot(), source.UserID, &source);
  // A missing file can still be prepared if its path carries a cloud file id, because the metadata
  // is then fetched again.
  if (!CloudFileExists(paramsFile)) {
    const Int64 id = CloudFileIDFromMetadataPath(paramsFile);
    const TCloudLibraryFile entry = id > 0 ? source.FileInfo(id) : TCloudLibraryFile();
    // FileInfo returns a default record for a file the user cannot read, so the id is compared as
    // well as tested. The extension test keeps a media file from being imported as metadata.
    if (id <= 0 || entry.FileID != id || LowerCase(ExtractFileExtOf(entry.Name)) != u".params")
      throw ECloudLibrary(u"Cloud track metadata is unavailable");
    // The path must be the one this user's cache would give the id. A path from another user's
    // cache is refused before the import writes anything.
    if (!SameAbsolutePath(cache.MetadataPath(id), paramsFile))
      throw ECloudLibrary(u"Cloud metadata path does not belong to the current user");
    cache.ImportMetadata(entry);
  }
  cache.PreparePlayback(paramsFile, karaoke, false);
}

void PrepareCachedTrack(TzpDJCatalogue* catalogue, const UnicodeString& paramsFile, bool karaoke) {
  // Being the first local, this is destroyed last, so the retry is asked for after the track lock
  // is released, on success, early return and exception alike. The callback runs in a destructor
  // and must not throw.
  struct TRetryAfter {
    ~TRetryAfter() { AskForUploadRetry(); }
  } retryAfter;
  // The preparation writes its keys into the file: a name that is not a params file (a playlist line
  // naming the media file itself) is refused before anything reads or writes it.
  if (!SameText(ExtractFileExtOf(paramsFile), u".params"))
    throw ECloudLibrary(u"Not a params file: " + paramsFile);
  IPtr<IHolder<TNameValuePairList>> params = TNameValuePairList::CreateH(paramsFile);
  // Either sign of a cloud origin is enough: the key in the file or the id in its path. The call
  // comes before this function takes its own hold, so the track's lock is taken only once on this
  // thread.
  if (params->o()->GetItemEx(u"CloudFileID", Int64(0)) != 0 || CloudFileIDFromMetadataPath(paramsFile) > 0) {
    PrepareCloudTrack(catalogue, paramsFile, karaoke);
    return;
  }
  TTrackHold hold(paramsFile);
  // A local track can be prepared without signing in, so the source accepts missing ids here.
  TCatalogueCloudSource source(catalogue, true);
  source.TrackParamsFile = paramsFile;
  // A negative owner blocks uploads, a positive one becomes the default, and 0 leaves both
  // settings as they were.
  const Int64 owner = SourceUploadOwner(ParamsSourceID(params->o()));
  if (owner < 0) source.RefuseUploads = true;
  if (owner > 0) source.DefaultUploadOwner = owner;
  // A signed-out session counts as user 0, for the cache as well as for the CloudUserID key.
  const Int64 user = std::max<Int64>(KJSess.UserID(), 0);
  TCloudLibraryCache cache(CloudCacheRoot(), user, &source);
  const Int64 library =
      karaoke ? APGet(u"cloud_karaoke_library_id", Int64(1)) : APGet(u"cloud_video_library_id", Int64(4));
  params->o()->GetItem(u"CloudWHID")->SetValue(IntToStr(library));
  params->o()->GetItem(u"CloudUserID")->SetValue(IntToStr(user));
  params->o()->GetItem(u"CloudOriginalName")->SetValue(ExtractFileName(paramsFile));
  // Saved before the next call because PreparePlayback receives the path and not this object;
  // unsaved keys would not reach it.
  params->o()->SaveToFile(paramsFile);
  cache.PreparePlayback(paramsFile, karaoke, true);
}

void InstallLibraryCloudHooks() {
  // Starts from the hooks already installed and changes only some of them, so the others survive
  // SetDeckHooks.
  TDeckHooks decks = GetDeckHooks();
  decks.PrepareCachedTrack = [](const UnicodeString& paramsFile, bool karaoke) {
    // The catalogue is looked up on each call and not captured, so hooks may be installed before
    // it exists.
    PrepareCachedTrack(DJCatalogue(), paramsFile, karaoke);
  };
  decks.CloudCacheRoot = [] { return CloudCacheRoot(); };
  // ---- publishing (cloud_publish.h): a generated file's role ("turb", ".stem-vocals.mp3") is the
  // extension of its cloud name ----
  decks.PublishTrackParams = [](const UnicodeString& paramsFile, bool karaoke) {
    PublishTrackParams(paramsFile, karaoke);
  };
  decks.PublishGeneratedFile = [](const UnicodeString& paramsFile, const UnicodeString& file, bool karaoke,
                                  const UnicodeString& role) {
    // A role without a leading dot gets one: "turb" becomes ".turb", while ".stem-vocals.mp3" and
    // an empty role pass unchanged. The test for empty comes first because role[0] needs a
    // character.
    PublishGeneratedFile(paramsFile, file, karaoke, role.empty() || role[0] == u'.' ? role : u"." + role);
  };
  decks.ResolveTrackSidecar = [](const UnicodeString& paramsFile, const UnicodeString& name,
                                 const UnicodeString& destination,
                                 bool) { return ResolveTrackSidecar(paramsFile, name, destination); };
  SetDeckHooks(decks);
  SetPrepareCloudTrackHook([](const UnicodeString& metadataFile, bool karaoke) {
    PrepareCloudTrack(DJCatalogue(), metadataFile, karaoke);
  });
  // ---- the local backup (cloud_backup.h) and the outbox retry (cloud_publish.h), over the
  // catalogue's cloud source (cloud_sync_source.h) ----
  SetBackupTrackHook([](const UnicodeString& paramsFile, Int64 whid, bool originals) {
    TzpDJCatalogue* c = DJCatalogue();
    // Without a catalogue the hook reports false and no backup is tried.
    return c && BackupTrack(*c, paramsFile, whid, originals);
  });
  // This is the callback that PrepareCachedTrack asks for each time it ends.
  SetCachedUploadRetry([] { QueueCachedUploadRetry(); });
  InstallCatalogueCloudHooks();
}

}  // namespace zp
