// The local library backup: one entry at a time (BackupTrack) and whole passes (BackupLocalLibraries).
#include "library/catalogue/cloud_backup.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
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
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/platform/system_info.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/signals.h"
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

// The readers a normal pass runs ahead of its workers: two, where the processors the process may use
// leave room for them beside the workers, else one (more threads than processors only take turns on
// them, each turn a switch of threads, and the workers read the tracks no reader took themselves).
constexpr Int64 kReaders = 2;

Int64 ReadersBeside(Int64 workers) {
  const Int64 processors = GetOnlineProcessorCount();
  const Int64 room = processors > 0 ? processors - workers : kReaders;
  return std::min<Int64>(32 - workers, std::max<Int64>(1, std::min<Int64>(kReaders, room)));
}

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
IPtr<IHolder<TNameValuePairList>> LoadParams(const UnicodeString& paramsFile, fsys::TFolderHandles* folders) {
  std::string bytes;
  fsys::TFileStatus st;
  if (!CloudReadRemembered(paramsFile, bytes, st, folders)) return NVPFil(paramsFile);
  auto h = MakeHolder(New<TNameValuePairList>());
  TOwned<TMemoryStream> m(New<TMemoryStream>());
  if (!bytes.empty()) m->Write(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  h->o()->LoadFromStream(m.get(), static_cast<Int64>(bytes.size()));
  h->o()->FileName = paramsFile;
  h->o()->Modified = false;
  return h;
}

// A folder as a listing (or a status) of the pass saw it: its path as the pass spells the paths below it,
// and its identity.
struct TFolderSeen {
  std::string Path;
  QWord Device = 0, Inode = 0;
};

// The folders of a pass that its readers and workers reach files through (fsys::TFolderHandles, one per
// thread, closed when the thread's part of the pass ends): each track's params folder as the gathering
// listed it, and the cache's folders of metadata copies and receipts as the pass found them at its start.
// The media folders are vouched for by the package's visit (TMediaFolderNames), which looks at each one
// per track.
struct TPassFolders {
  std::vector<TFolderSeen> Listed;  // the folders gathered
  std::vector<uint32_t> FolderOf;   // per gathered file, its folder in Listed
  std::vector<TFolderSeen> Cache;

  // A new round of the handles for track i, vouching for its params folder and the cache's folders.
  void Vouch(fsys::TFolderHandles& handles, Int64 i) const {
    handles.NextRound();
    for (const TFolderSeen& f : Cache) handles.Expect(f.Path, f.Device, f.Inode);
    if (i >= 0 && static_cast<size_t>(i) < FolderOf.size()) {
      const TFolderSeen& f = Listed[FolderOf[static_cast<size_t>(i)]];
      handles.Expect(f.Path, f.Device, f.Inode);
    }
  }
};

// The cache's folder as it is now; false when it is not there.
bool SeeFolder(const UnicodeString& folder, TFolderSeen& seen) {
  fsys::TFileStatus st;
  seen.Path = CloudOS(folder);
  if (!fsys::Stat(seen.Path, st) || !st.IsDirectory()) return false;
  seen.Device = st.Device;
  seen.Inode = st.Inode;
  return true;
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

namespace {

// What the backup of an entry decides on, found before anything is decided: its package (with each
// file's status), whether it is a transcoded video, and its portable copy's text, place and name.
struct TTrackFiles {
  bool Backed = false;  // false: an entry of the cloud or of another DJ's folder (nothing goes up)
  Int64 Owner = 0;
  TMediaPackage Package;
  bool Transcoded = false;
  UnicodeString Text, Digest, Copy, Name;
  bool CopyLooked = false;  // the copy's status was taken (CopyStatus; kind fkUnknown: no copy)
  fsys::TFileStatus CopyStatus;
};

// A file the package found is there (it was looked at a moment ago); any other is looked for.
bool PackageHas(const TMediaPackage& package, const UnicodeString& file) {
  return std::find(package.Files.begin(), package.Files.end(), file) != package.Files.end() ||
         FileExistsEx(file);
}

// Raises what reading the params file raises. Names (of a pass) answer the package's look-ups for files
// its folders do not hold.
TTrackFiles FindTrackFiles(const UnicodeString& root, const UnicodeString& paramsFile,
                           TMediaFolderNames* names, fsys::TFolderHandles* folders) {
  TTrackFiles t;
  auto h = LoadParams(paramsFile, folders);
  TNameValuePairList* params = h->o();
  if (params->GetItemEx(u"CloudFileID", Int64(0)) != 0) return t;
  t.Owner = SourceUploadOwner(ParamsSourceID(params));
  if (t.Owner < 0) return t;
  t.Backed = true;
  // The package from the list just read (the params file is not looked for or read again).
  t.Package = TMediaPackage::FromParamsList(paramsFile, *params, names, folders);
  const UnicodeString stem = ExtractFilePath(paramsFile) + WithoutLastExt(ExtractFileName(paramsFile));
  t.Transcoded =
      t.Package.IsDJ && PackageHas(t.Package, stem + u".mp4") && PackageHas(t.Package, stem + u".mp3");
  t.Text = PortableParamsText(params, paramsFile);
  t.Digest = MD5Text(t.Text);
  t.Copy = CopyPathOf(root, t.Digest, paramsFile);
  t.Name = t.Owner >= 1 ? PersonalMetadataName(params) : ExtractFileName(paramsFile);
  return t;
}

// The originals of a transcoded video lie outside its params file's folder.
bool IsOriginal(const TTrackFiles& t, const UnicodeString& file, const UnicodeString& paramsFile) {
  return t.Transcoded && FolderKey(file) != FolderKey(paramsFile);
}

// Backs an entry up from its files found by a reader (found) or, without them, finds them first.
// Folders: the calling worker's folder handles, vouched for this track (nullptr: every file by path).
bool BackupTrackFiles(TzpDJCatalogue& cat, const UnicodeString& paramsFile, Int64 whid, bool originals,
                      TTrackFiles* found, TMediaFolderNames* names, fsys::TFolderHandles* folders) {
  bool result = false;
  if (!originals) ++cat.UploadProgress.Done;
  std::unique_ptr<TCloudLibrarySource> source = MakeCatalogueCloudSource(true);
  const UnicodeString root = RootForTrack(cat);
  TCloudLibraryCache cache(root, std::max<Int64>(0, KJSess.UserID()), source.get());
  cache.UploadProgress = &cat.UploadProgress;
  const std::shared_ptr<const TCloudKeySet> keys = PassKeys();
  cache.CloudKeys = keys.get();
  cache.Folders = folders;
  std::vector<UnicodeString> tickets;
  auto add = [&](const UnicodeString& ticket) {
    if (!ticket.empty()) tickets.push_back(ticket);
  };
  try {
    TTrackFiles own;
    if (!found) own = FindTrackFiles(root, paramsFile, names, folders);
    TTrackFiles& t = found ? *found : own;
    if (!t.Backed) return false;
    SetCatalogueUploadOwner(*source, t.Owner);

    const TMediaPackage& package = t.Package;
    for (size_t f = 0; f < package.Files.size(); ++f) {
      const UnicodeString& file = package.Files[f];
      if (SameText(file, paramsFile)) continue;
      const bool original = IsOriginal(t, file, paramsFile);
      if (!originals && original) {
        result = true;
        continue;
      }
      if (originals && !original) continue;
      // The package's status of the file serves the receipt's proof (no second look at the file).
      add(cache.QueueUpload(whid, file, ExtractFileName(file), false, package.Statuses[f]));
    }
    if (originals) {
      for (const UnicodeString& ticket : tickets) cache.ProcessTicket(ticket);
      return result;
    }

    const bool recheck = cat.FullRecheck.load();
    if (!t.CopyLooked && !fsys::StatVia(folders, CloudOS(t.Copy), t.CopyStatus))
      t.CopyStatus = fsys::TFileStatus{};
    // A copy whose receipt is not older than it and names the checksum of the text (its folder's name)
    // holds that text: it is not read (as the media files are not read while their receipts hold).
    if (!recheck && !t.Name.empty() && t.CopyStatus.Kind == fsys::fkRegular &&
        cache.InSyncByReceipt(whid, t.Copy, t.Name, t.CopyStatus, t.Digest)) {
      for (const UnicodeString& ticket : tickets) cache.ProcessTicket(ticket);
      return result;
    }
    // Otherwise the copy is read (a copy read before and unchanged since is not read again): a missing
    // or unreadable copy, or one that differs, is written anew.
    std::string bytes;
    fsys::TFileStatus copyStatus;
    bool same = CloudReadRemembered(t.Copy, bytes, copyStatus, folders);
    if (same) {
      if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
      same = UTF8ToString(bytes) == t.Text;
    }
    if (!same) {
      CloudAtomicText(t.Copy, t.Text);
      copyStatus = fsys::TFileStatus{};  // written anew: its status is taken again
    }
    if (!t.Name.empty()) add(cache.QueueUpload(whid, t.Copy, t.Name, recheck, copyStatus));
    for (const UnicodeString& ticket : tickets) cache.ProcessTicket(ticket);
  } catch (const std::exception& e) {
    zp::Log(u"[CLOUD] backup discovery failed path=" + paramsFile + u" reason=" + Message(e));
  }
  return result;
}

// Readers that find the files of the tracks ahead of the workers, for the tracks whose params files
// the remembered reads do not know (the very first pass, which opens every params file, receipt and
// copy): a reader reads the params file, looks for the package's files, takes the copy's status and
// reads the receipts ahead, and hands what it found to the worker of that track through a window of
// slots. A worker whose track no reader took finds the files itself. The readers never decide or
// write anything; each track is still decided by one worker, on what was read of it during the pass.
class TReadAhead {
 public:
  static constexpr Int64 kWindow = 64;
  static constexpr Int64 kLead = 16;         // how far ahead of the workers a reader starts a track
  static constexpr Int64 kSpinMicros = 200;  // how long a worker looks for its track before it sleeps

  TReadAhead(TzpDJCatalogue& cat, const std::vector<UnicodeString>& files, std::atomic<Int64>& next,
             TMediaFolderNames& names, const TPassFolders& folders)
      : FCat(cat),
        FFiles(files),
        FNext(next),
        FNames(names),
        FFolders(folders),
        FSlots(kWindow),
        FFound(std::make_unique<std::atomic<Int64>[]>(kWindow)) {
    for (Int64 k = 0; k < kWindow; ++k) FFound[static_cast<size_t>(k)].store(-1, std::memory_order_relaxed);
  }

  // The worker of track i: true with the files a reader found for it.
  bool Take(Int64 i, TTrackFiles& files) {
    std::unique_lock l(FLock);
    // Readers wait for free slots, or for the workers to pass their track; they are woken every few
    // tracks, not after each.
    if (FWaiting > 0 && i % (kWindow / 4) == 0) FChanged.notify_all();
    TSlot& s = FSlots[static_cast<size_t>(i % kWindow)];
    if (s.Index != i) return false;  // no reader took it (and none will: the workers are past it)
    if (s.State == kFinding) {
      // A reader is done with a track within tens of microseconds: the worker looks for it a while
      // before it sleeps (a sleep and its wake-up cost more, and a thread woken on a busy machine then
      // waits for a processor besides).
      l.unlock();
      SpinUntil([&] { return FFound[static_cast<size_t>(i % kWindow)].load(std::memory_order_acquire) == i; },
                kSpinMicros);
      l.lock();
    }
    FChanged.wait(l, [&] { return s.State != kFinding; });
    const bool found = s.State == kFound;
    if (found) files = std::move(s.Files);
    s = TSlot{};
    return found;
  }

  // The workers of the run have all ended: the readers end too.
  void Stop() {
    {
      std::lock_guard g(FLock);
      FStopped = true;
    }
    FChanged.notify_all();
  }

  void Read() {
    std::unique_ptr<TCloudLibrarySource> source;
    try {
      source = MakeCatalogueCloudSource(true);
    } catch (const std::exception&) {
      return;  // the workers meet the same failure and raise it
    }
    TCloudLibraryCache cache(RootForTrack(FCat), std::max<Int64>(0, KJSess.UserID()), source.get());
    const UnicodeString root = cache.Root;
    const Int64 n = static_cast<Int64>(FFiles.size());
    fsys::TFolderHandles handles;  // this reader's, closed when it ends
    cache.Folders = &handles;
    for (;;) {
      if (!PauseWhilePlaying(FCat)) return;
      Int64 j;
      {
        // A track the workers reach only after a reader is done with it: a worker that comes to a
        // track a reader is still finding waits for it, one that comes to a track no reader took finds
        // its files itself.
        std::lock_guard g(FLock);
        if (FStopped) return;
        j = std::max(FAhead + 1, FNext.load() + kLead);
        FAhead = j;
      }
      if (j >= n) return;
      const UnicodeString& paramsFile = FFiles[static_cast<size_t>(j)];
      if (CloudRemembers(paramsFile)) continue;  // read before: the worker's status calls do
      TSlot* slot = nullptr;
      {
        std::unique_lock l(FLock);
        TSlot& s = FSlots[static_cast<size_t>(j % kWindow)];
        ++FWaiting;
        FChanged.wait(l, [&] { return FStopped || s.Index < 0 || j <= FNext.load(); });
        --FWaiting;
        if (FStopped) return;
        if (s.Index >= 0 || j <= FNext.load()) continue;  // a worker reached the track meanwhile
        s.Index = j;
        s.State = kFinding;
        slot = &s;
      }
      TTrackFiles t;
      bool found = false;
      try {
        FFolders.Vouch(handles, j);
        t = FindTrackFiles(root, paramsFile, &FNames, &handles);
        if (t.Backed) ReadReceiptsAhead(cache, paramsFile, t);
        found = true;
      } catch (const std::exception&) {
        // The worker finds the files itself and logs why that fails.
      }
      {
        std::lock_guard g(FLock);
        slot->Files = std::move(t);
        slot->State = found ? kFound : kFailed;
      }
      FFound[static_cast<size_t>(j % kWindow)].store(j, std::memory_order_release);
      FChanged.notify_all();
    }
  }

 private:
  enum TState { kFree, kFinding, kFound, kFailed };
  struct TSlot {
    Int64 Index = -1;
    TState State = kFree;
    TTrackFiles Files;
  };

  static void ReadReceiptsAhead(TCloudLibraryCache& cache, const UnicodeString& paramsFile, TTrackFiles& t) {
    for (const UnicodeString& file : t.Package.Files)
      if (!SameText(file, paramsFile) && !IsOriginal(t, file, paramsFile))
        CloudReadAhead(cache.ReceiptPath(file), cache.Folders);
    t.CopyLooked = true;
    if (!fsys::StatVia(cache.Folders, CloudOS(t.Copy), t.CopyStatus)) t.CopyStatus = fsys::TFileStatus{};
    if (t.CopyStatus.Kind == fsys::fkRegular && !t.Name.empty())
      CloudReadAhead(cache.ReceiptPath(t.Copy), cache.Folders);
  }

  TzpDJCatalogue& FCat;
  const std::vector<UnicodeString>& FFiles;
  std::atomic<Int64>& FNext;  // the last track a worker took
  TMediaFolderNames& FNames;
  const TPassFolders& FFolders;
  Int64 FAhead = -1;  // the last track a reader took (under the lock)
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TSlot> FSlots;
  // Per slot, the last track a reader is done with (the worker's spin looks at it without the lock).
  std::unique_ptr<std::atomic<Int64>[]> FFound;
  int FWaiting = 0;
  bool FStopped = false;
};

}  // namespace

bool BackupTrack(TzpDJCatalogue& cat, const UnicodeString& paramsFile, Int64 whid, bool originals) {
  return BackupTrackFiles(cat, paramsFile, whid, originals, nullptr, nullptr, nullptr);
}

namespace {

// The gathering, with the identity of each folder listed (its descriptor's status: the folder the
// listing read) when folders is given.
void Gather(const std::string& os, std::vector<UnicodeString>& files, TPassFolders* folders) {
  // The listing's own entry types decide (a status is taken only where the file system leaves the type
  // out): a link is neither followed nor taken, so symlinked folders are never descended.
  fsys::TDirectoryReader reader(os);
  if (!reader.IsOpen()) return;
  const std::string prefix = os.empty() || os.back() == '/' ? os : os + "/";
  uint32_t listed = 0;
  bool seen = false;
  if (folders) {
    fsys::TFileStatus st;
    if (fsys::HandleStat(reader.Handle(), st)) {
      listed = static_cast<uint32_t>(folders->Listed.size());
      folders->Listed.push_back(TFolderSeen{prefix, st.Device, st.Inode});
      seen = true;
    }
  }
  fsys::TDirectoryEntry e;
  while (reader.Next(e)) {
    const std::string_view name(e.Name);
    if (name == "." || name == "..") continue;
    fsys::TFileKind kind = e.Kind;
    if (kind == fsys::fkUnknown) {
      fsys::TFileStatus st;
      if (!fsys::StatAt(reader.Handle(), e.Name, false, st)) continue;
      kind = st.Kind;
    }
    std::string path = prefix + e.Name;
    if (kind == fsys::fkDirectory) {
      Gather(path, files, folders);
    } else if (kind == fsys::fkRegular) {
      UnicodeString file = UTF8ToString(path);
      if (!HasParamsExt(file)) continue;
      files.push_back(std::move(file));
      if (folders) {
        // A file of a folder whose status could not be taken has no folder to be read through.
        if (!seen) {
          listed = static_cast<uint32_t>(folders->Listed.size());
          folders->Listed.push_back(TFolderSeen{});
          seen = true;
        }
        folders->FolderOf.resize(files.size(), listed);
      }
    }
  }
}

}  // namespace

void GatherBackupFiles(const UnicodeString& folder, std::vector<UnicodeString>& files) {
  Gather(StringToUTF8(folder), files, nullptr);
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
  TPassFolders passFolders;
  auto gather = [&](const UnicodeString& folder, Int64 whid) {
    Gather(StringToUTF8(folder), files, &passFolders);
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

  // The cache's folders of copies and receipts as they are now (either may be missing before the first
  // pass has written into it: its files then go by path).
  {
    const UnicodeString root = cat.CloudCacheRoot();
    TFolderSeen seen;
    if (SeeFolder(Slash(root) + u"backup-metadata", seen)) passFolders.Cache.push_back(seen);
    UnicodeString bare = root;
    while (bare.size() > 1 && (bare.back() == u'/' || bare.back() == u'\\')) bare.pop_back();
    if (SeeFolder(bare + u"/receipts", seen)) passFolders.Cache.push_back(seen);
  }

  const Int64 n = static_cast<Int64>(files.size());
  // Room for what the pass reads (a params file, its copy's receipt and the receipts of about two media
  // files a track) before the readers start.
  CloudExpectRememberedReads(files.size() * 4);
  progress.Total = static_cast<LongInt>(n);
  progress.Counting = false;
  std::vector<char> marks(files.size(), 0);

  std::atomic<Int64> next{-1};
  auto run = [&](bool originalsPass) {
    next = -1;
    const Int64 workers = cat.CloudSyncThreads();
    // The normal pass runs its readers beside the workers (within the loop's 32 threads).
    const Int64 readers = originalsPass ? 0 : ReadersBeside(workers);
    // The names of the media folders, listed once in the run for the look-ups of missing files.
    TMediaFolderNames names;
    TReadAhead ahead(cat, files, next, names, passFolders);
    std::atomic<Int64> working{workers};
    struct TRound {
      bool On;
      explicit TRound(bool on) : On(on) {
        if (On) CloudBeginReadAhead();
      }
      ~TRound() {
        if (On) CloudEndReadAhead();
      }
    } round(readers > 0);
    ForX(
        0, workers + readers, 1, 1,
        [&](Int64 worker) {
          if (worker >= workers) {
            ahead.Read();
            return;
          }
          struct TLeave {
            std::atomic<Int64>& Working;
            TReadAhead& Ahead;
            ~TLeave() {
              if (--Working == 0) Ahead.Stop();
            }
          } leave{working, ahead};
          fsys::TFolderHandles handles;  // this worker's, closed when it ends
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
              TTrackFiles found;
              const bool has = readers > 0 && ahead.Take(i, found);
              passFolders.Vouch(handles, i);
              marks[i] =
                  BackupTrackFiles(cat, files[i], targets[i], false, has ? &found : nullptr, &names, &handles)
                      ? 1
                      : 0;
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
