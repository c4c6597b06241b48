// The local library backup: one entry at a time (BackupTrack) and whole passes (BackupLocalLibraries).
#include "library/catalogue/cloud_backup.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "audio/decks/media_package.h"
#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kLocalOnlyKeys[] = {u"CloudAudioFile", u"CloudVideoFile",  u"CloudHueFile",
                                              u"CloudTurbFile",  u"CloudScriptFile", u"CloudPrepared",
                                              u"CloudWHID",      u"CloudUserID",     u"CloudOriginalName",
                                              u"PlaybackCached", u"SourceID"};

// The cache root of the running pass (read once per pass: each read of the settings finds the
// application data folder on the disk); empty outside a pass.
std::mutex GPassRootLock;
UnicodeString GPassRoot;

UnicodeString RootForTrack(TzpDJCatalogue& cat) {
  {
    std::lock_guard g(GPassRootLock);
    if (!GPassRoot.empty()) return GPassRoot;
  }
  return cat.CloudCacheRoot();
}

void SetPassRoot(UnicodeString root) {
  std::lock_guard g(GPassRootLock);
  GPassRoot = std::move(root);
}

// The copy's folder is named after the checksum of the text the copy holds.
UnicodeString CopyPathOf(const UnicodeString& root, const UnicodeString& digest,
                         const UnicodeString& paramsFile) {
  return Slash(root) + u"backup-metadata/" + digest + u"/" + ExtractFileName(paramsFile);
}

UnicodeString CopyPath(const UnicodeString& root, const UnicodeString& portableText,
                       const UnicodeString& paramsFile) {
  return CopyPathOf(root, MD5Text(portableText), paramsFile);
}

// The cloud keys of the running pass; empty pointer: every receipt is trusted.
std::mutex GPassKeysLock;
std::shared_ptr<const TCloudKeySet> GPassKeys;

std::shared_ptr<const TCloudKeySet> PassKeys() {
  std::lock_guard g(GPassKeysLock);
  return GPassKeys;
}

void SetPassKeys(std::shared_ptr<const TCloudKeySet> keys) {
  std::lock_guard g(GPassKeysLock);
  GPassKeys = std::move(keys);
}

using THold = TNamedLockHold;

// The pass stops where it waits: the application shuts down, or the command that runs the pass was
// cancelled (a closing window cancels its background work and waits for it).
bool PassStopping() {
  if (ApplicationShutdown) return true;
  TCommand* c = ThreadCommand();
  return c && c->IsCancelled();
}

// Waits ms of the ticker in real steps of 10 ms; false when the pass is to stop meanwhile.
bool WaitTicker(Int64 ms) {
  const Int64 until = GetTicker() + ms;
  while (GetTicker() < until) {
    if (PassStopping()) return false;
    Sleep(10);
  }
  return !PassStopping();
}

std::mutex GWaitLock;
TBackupWait GWait;

bool BackupWait(Int64 ms) {
  TBackupWait wait;
  {
    std::lock_guard g(GWaitLock);
    wait = GWait;
  }
  return wait ? wait(ms) && !PassStopping() : WaitTicker(ms);
}

// While a deck plays, no new track starts; false when the application shuts down.
bool PauseWhilePlaying(TzpDJCatalogue& cat) {
  while (cat.DeckPlaying.load() && !ApplicationShutdown) {
    cat.UploadProgress.SetCurrent(u"paused while a deck is playing");
    BackupWait(1000);
  }
  return !ApplicationShutdown;
}

UnicodeString FolderKey(const UnicodeString& file) {
  return LowerCase(ExtractFilePath(file));
}

UnicodeString WithoutLastExt(const UnicodeString& name) {
  return ChangeFileExt(name, u"");
}

bool HasParamsExt(const UnicodeString& path) {
  constexpr UnicodeStringView ext = u".params";
  return path.size() > ext.size() && SameText(UnicodeStringView(path).substr(path.size() - ext.size()), ext);
}

UnicodeString StampText(TDateTime t) {
  return datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", t);
}

UnicodeString Message(const std::exception& e) {
  return RedactCloudSession(ExceptionMessage(e), KJSess.SessionID());
}

// The cloud keys of every ready file of the libraries, from the catalogue's live back-end connection.
TCloudKeySet QueryCloudKeys(TzpDJCatalogue& cat, const std::vector<Int64>& whids) {
  UnicodeString list;
  for (Int64 whid : whids) list += (list.empty() ? u"" : u",") + gvs(Variant(whid));
  auto db = cat.NeedDBH(nrLiveShow, 0);
  auto rows = db->o()->ReadQueryH(
      u"SELECT checksum AS c, filename AS f FROM wh_file WHERE status='ready' AND whid IN (" + list + u")");
  TCloudKeySet keys;
  keys.reserve(static_cast<size_t>(rows->o()->GetRowCount()));
  const Int64 n = rows->o()->GetRowCount();
  for (Int64 y = 0; y < n; ++y)
    keys.insert(CloudKey(rows->o()->GetValues(0, y).AsString(), rows->o()->GetValues(1, y).AsString()));
  return keys;
}

// The params file's list as NVPFil reads it; a params file read before and unchanged since is not read
// again. One that cannot be read that way is read by NVPFil itself (its retries and errors).
IPtr<IHolder<TNameValuePairList>> LoadParams(const UnicodeString& paramsFile) {
  std::string bytes;
  fsys::TFileStatus st;
  if (!CloudReadRemembered(paramsFile, bytes, st)) return NVPFil(paramsFile);
  auto h = MakeHolder(New<TNameValuePairList>());
  TOwned<TMemoryStream> m(New<TMemoryStream>());
  if (!bytes.empty()) m->Write(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  h->o()->LoadFromStream(m.get(), static_cast<Int64>(bytes.size()));
  h->o()->FileName = paramsFile;
  h->o()->Modified = false;
  return h;
}

}  // namespace

void SetBackupWait(TBackupWait wait) {
  std::lock_guard g(GWaitLock);
  GWait = std::move(wait);
}

UnicodeString PortableParamsText(TNameValuePairList* params, const UnicodeString& paramsFile) {
  for (const char16_t* key : kLocalOnlyKeys) params->Remove(key);
  if (Trim(params->GetItemEx(u"FileName", u"")).empty())
    params->GetItem(u"FileName")->SetValue(WithoutLastExt(ExtractFileName(paramsFile)));
  UnicodeString text;
  for (LongInt i = 0; i < params->GetItemCount(); ++i) {
    const TNameValuePair* p = params->GetItemByIndex(i);
    text += p->Name + u"=" + p->Value + u"\n";
  }
  return text;
}

UnicodeString BackupMetadataPath(const UnicodeString& portableText, const UnicodeString& paramsFile) {
  return CopyPath(CloudCacheRoot(), portableText, paramsFile);
}

bool BackupTrack(TzpDJCatalogue& cat, const UnicodeString& paramsFile, Int64 whid, bool originals) {
  bool result = false;
  if (!originals) ++cat.UploadProgress.Done;
  std::unique_ptr<TCloudLibrarySource> source = MakeCatalogueCloudSource(true);
  const UnicodeString root = RootForTrack(cat);
  TCloudLibraryCache cache(root, std::max<Int64>(0, KJSess.UserID()), source.get());
  cache.UploadProgress = &cat.UploadProgress;
  const std::shared_ptr<const TCloudKeySet> keys = PassKeys();
  cache.CloudKeys = keys.get();
  std::vector<UnicodeString> tickets;
  auto add = [&](const UnicodeString& ticket) {
    if (!ticket.empty()) tickets.push_back(ticket);
  };
  try {
    auto h = LoadParams(paramsFile);
    TNameValuePairList* params = h->o();
    if (params->GetItemEx(u"CloudFileID", Int64(0)) != 0) return false;
    const Int64 owner = SourceUploadOwner(ParamsSourceID(params));
    if (owner < 0) return false;
    SetCatalogueUploadOwner(*source, owner);

    // The package from the list just read (the params file is not looked for or read again).
    const TMediaPackage package = TMediaPackage::FromParamsList(paramsFile, *params);
    const UnicodeString paramsDir = ExtractFilePath(paramsFile);
    const UnicodeString stem = paramsDir + WithoutLastExt(ExtractFileName(paramsFile));
    const bool transcoded = package.IsDJ && FileExistsEx(stem + u".mp4") && FileExistsEx(stem + u".mp3");
    for (size_t f = 0; f < package.Files.size(); ++f) {
      const UnicodeString& file = package.Files[f];
      if (SameText(file, paramsFile)) continue;
      const bool original = transcoded && FolderKey(file) != FolderKey(paramsFile);
      if (!originals && original) {
        result = true;
        continue;
      }
      if (originals && !original) continue;
      // The package's status of the file serves the receipt's proof (no second look at the file).
      add(cache.QueueUpload(whid, file, ExtractFileName(file), false, package.Statuses[f]));
    }
    if (originals) {
      for (const UnicodeString& t : tickets) cache.ProcessTicket(t);
      return result;
    }

    const UnicodeString text = PortableParamsText(params, paramsFile);
    const UnicodeString digest = MD5Text(text);
    const UnicodeString copy = CopyPathOf(root, digest, paramsFile);
    const UnicodeString name = owner >= 1 ? PersonalMetadataName(params) : ExtractFileName(paramsFile);
    const bool recheck = cat.FullRecheck.load();
    fsys::TFileStatus copyStatus;
    // A copy whose receipt is not older than it and names the checksum of the text (its folder's name)
    // holds that text: it is not read (as the media files are not read while their receipts hold).
    if (!recheck && !name.empty() && fsys::Stat(CloudOS(copy), copyStatus) &&
        copyStatus.Kind == fsys::fkRegular && cache.InSyncByReceipt(whid, copy, name, copyStatus, digest)) {
      for (const UnicodeString& t : tickets) cache.ProcessTicket(t);
      return result;
    }
    // Otherwise the copy is read (a copy read before and unchanged since is not read again): a missing
    // or unreadable copy, or one that differs, is written anew.
    std::string bytes;
    copyStatus = fsys::TFileStatus{};
    bool same = CloudReadRemembered(copy, bytes, copyStatus);
    if (same) {
      if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
      same = UTF8ToString(bytes) == text;
    }
    if (!same) {
      CloudAtomicText(copy, text);
      copyStatus = fsys::TFileStatus{};  // written anew: its status is taken again
    }
    if (!name.empty()) add(cache.QueueUpload(whid, copy, name, recheck, copyStatus));
    for (const UnicodeString& t : tickets) cache.ProcessTicket(t);
  } catch (const std::exception& e) {
    zp::Log(u"[CLOUD] backup discovery failed path=" + paramsFile + u" reason=" + Message(e));
  }
  return result;
}

void GatherBackupFiles(const UnicodeString& folder, std::vector<UnicodeString>& files) {
  std::error_code ec;
  fs::directory_iterator it(StringToUTF8(folder), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) continue;
    const UnicodeString path = UTF8ToString(it->path().string());
    if (fs::is_directory(st))
      GatherBackupFiles(path, files);
    else if (fs::is_regular_file(st) && HasParamsExt(path))
      files.push_back(path);
  }
}

void BackupLocalLibraries(TzpDJCatalogue& cat) {
  for (Int64 waited = 0; waited < 600000; waited += 1000)
    if (!BackupWait(1000)) return;
  if (!KJSess.LoggedIn()) return;
  const Int64 user = KJSess.UserID();
  THold hold(u"cloud-local-backup:" + IntToStr(user));

  const UnicodeString stamp = Slash(cat.CloudCacheRoot()) + u"backup-full-recheck.stamp";
  TDateTime stampTime = 0;
  {
    fsys::TFileStatus st;
    if (fsys::Stat(CloudOS(stamp), st)) {
      stampTime = CloudFileTime(st.Modified);
    } else {
      stampTime = CloudNow();
      CloudAtomicText(stamp, StampText(stampTime));
    }
  }
  const bool fullRecheck = CloudNow() - stampTime >= 7.0;
  cat.FullRecheck = fullRecheck;

  TCloudUploadProgress& progress = cat.UploadProgress;
  for (auto* counter : {&progress.Total, &progress.Done, &progress.Tickets, &progress.Verified,
                        &progress.Uploaded, &progress.InSync, &progress.Retry})
    *counter = 0;
  progress.BytesUploaded = 0;
  progress.FinishedAt = 0;
  progress.SetCurrent(u"");
  progress.Running = true;
  progress.Counting = true;
  progress.StartedAt = CloudNow();

  struct TCleanUp {
    TCloudUploadProgress& P;
    ~TCleanUp() {
      SetPassKeys(nullptr);
      SetPassRoot(u"");
      P.Counting = false;
      P.Running = false;
      P.FinishedAt = CloudNow();
    }
  } cleanUp{progress};

  SetPassRoot(cat.CloudCacheRoot());
  // What earlier runs read of receipts, copies and params files: the first pass after a start reads
  // this one file rather than each of those.
  const UnicodeString remembered = Slash(cat.CloudCacheRoot()) + u"backup-remembered-reads.bin";
  CloudLoadRememberedReads(remembered);
  std::vector<UnicodeString> files;
  std::vector<Int64> targets;
  UnicodeString videoFolder = Slash(APGet(u"media_path", GetHomeRoot() + u"MusicVideos")) + u"vmq_metadata";
  if (TzpDecks* decks = Decks.load()) videoFolder = decks->MetaPathBase();
  const Int64 videoLibrary = APGet(u"cloud_video_library_id", Int64(4));
  const Int64 karaokeLibrary = APGet(u"cloud_karaoke_library_id", Int64(1));
  auto gather = [&](const UnicodeString& folder, Int64 whid) {
    GatherBackupFiles(folder, files);
    targets.resize(files.size(), whid);
  };
  gather(videoFolder, videoLibrary);
  gather(APGet(u"karaoke_params", AppDataPath() + u"karaoke_params"), karaokeLibrary);

  std::vector<Int64> libraries{videoLibrary, karaokeLibrary};
  const Int64 personal = APGet(PersonalLibrarySetting(user), Int64(0));
  if (personal > 0) libraries.push_back(personal);
  try {
    const TCatalogueCloudHooks hooks = GetCatalogueCloudHooks();
    auto keys = std::make_shared<TCloudKeySet>(hooks.ListCloudKeys ? hooks.ListCloudKeys(libraries)
                                                                   : QueryCloudKeys(cat, libraries));
    zp::Log(u"[CLOUD] backup pass: " + IntToStr(static_cast<Int64>(keys->size())) + u" files in the cloud");
    SetPassKeys(std::move(keys));
  } catch (const std::exception& e) {
    SetPassKeys(nullptr);
    zp::Log(u"[CLOUD] backup pass: cannot list cloud checksums, trusting receipts: " + Message(e));
  }

  const Int64 n = static_cast<Int64>(files.size());
  progress.Total = static_cast<LongInt>(n);
  progress.Counting = false;
  std::vector<char> marks(files.size(), 0);

  std::atomic<Int64> next{-1};
  auto run = [&](bool originalsPass) {
    next = -1;
    ForX(
        0, cat.CloudSyncThreads(), 1, 1,
        [&](Int64 worker) {
          for (;;) {
            if (!PauseWhilePlaying(cat)) return;
            // The setting is 1 .. 32, so the first worker is never retired and never reads it (each
            // read of the settings looks for the application data folder on the disk).
            if (worker > 0 && worker >= cat.CloudSyncThreads()) return;
            const Int64 i = ++next;
            if (i >= n) return;
            if (originalsPass) {
              if (marks[i]) BackupTrack(cat, files[i], targets[i], true);
            } else {
              marks[i] = BackupTrack(cat, files[i], targets[i], false) ? 1 : 0;
            }
          }
        },
        TForXOptions{fxNoCPUExpense, fxRaiseExceptions, fxLimit32Threads});
  };
  run(false);
  if (ApplicationShutdown) return;
  progress.SetCurrent(u"uploading originals of transcoded videos");
  run(true);
  if (ApplicationShutdown) return;
  try {
    CloudSaveRememberedReads(remembered);
  } catch (const std::exception& e) {
    zp::Log(u"[CLOUD] backup pass: cannot keep the files read for the next start: " + Message(e));
  }

  if (!PauseWhilePlaying(cat)) return;
  progress.SetCurrent(u"retrying files that failed earlier");
  std::unique_ptr<TCloudLibrarySource> source = MakeCatalogueCloudSource(true);
  TCloudLibraryCache cache(cat.CloudCacheRoot(), std::max<Int64>(0, user), source.get());
  cache.UploadProgress = &progress;
  cache.RetryUploads();
  if (fullRecheck) CloudAtomicText(stamp, StampText(CloudNow()));
}

UnicodeString CloudBackupState(const UnicodeString& paramsFile) {
  if (!FileExistsEx(paramsFile)) return u"";
  auto h = NVPFil(paramsFile);
  const UnicodeString copy = BackupMetadataPath(PortableParamsText(h->o(), paramsFile), paramsFile);
  if (!CloudFileExists(copy)) return u"";
  try {
    if (CloudReadText(copy + u".uploaded").rfind(u"verified|", 0) == 0) return u"verified";
  } catch (const Exception&) {
  }
  return u"pending";
}

}  // namespace zp
