// Song-source scans, rebase and backup. A scan reads what the catalogue knows of the source (from the
// loaded entries when they are current, else from the metadata files), moves the source's files to its
// root when the folder turned up under another path, walks the folder for media without a params file
// and lists the archives not listed yet. The folder walk never enters a linked folder.
#include "library/catalogue/song_source_scan.h"

#include <algorithm>
#include <mutex>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/directory.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_clean.h"
#include "foundation/threads/managed_thread.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_routines.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"

namespace zp {

namespace {

// Holds a named lock of the process-wide registry for its lifetime.
class THeldName {
 public:
  explicit THeldName(UnicodeString name) : FName(std::move(name)) { GNamedLocks->GetLock(FName); }
  ~THeldName() { GNamedLocks->ReleaseLock(FName); }
  THeldName(const THeldName&) = delete;
  THeldName& operator=(const THeldName&) = delete;

 private:
  UnicodeString FName;
};

std::mutex GBackupHookLock;
TBackupTrackHook GBackupTrack;

TBackupTrackHook BackupTrackHook() {
  std::lock_guard g(GBackupHookLock);
  return GBackupTrack;
}

bool LoadedState(TKaraokeLoadState s) {
  return s == klsUsable || s == klsSyncing || s == klsReady;
}

// The keys naming cloud copies of a song's files; under an old root they name nothing any more.
constexpr const char16_t* kCloudCopyKeys[] = {u"CloudAudioFile", u"CloudVideoFile", u"CloudHueFile",
                                              u"CloudTurbFile", u"CloudScriptFile"};

UnicodeString CommaText(const std::vector<UnicodeString>& items) {
  UnicodeString r;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) r += u",";
    r += items[i];
  }
  return r;
}

// One metadata file read by the disk pass.
struct TDiskEntry {
  UnicodeString FullFileName;
  LongInt ExamineLevel = 0;
  LongInt SourceID = -1;  // -1: not read
};

}  // namespace

void SetBackupTrackHook(TBackupTrackHook hook) {
  std::lock_guard g(GBackupHookLock);
  GBackupTrack = std::move(hook);
}

void InstallSongSourceCatalogueHooks(bool install) {
  if (!install) {
    SetSongSourceCatalogueHooks({});
    return;
  }
  TSongSourceCatalogueHooks h;
  h.ScanSongSource = [](LongInt id) -> LongInt {
    TzpDJCatalogue* c = DJCatalogue();
    if (!c) throw ECritical(u"no song catalogue to scan song source " + IntToStr(id) + u" into");
    return c->ScanSongSource(id);
  };
  h.BackupSongSource = [](LongInt id) -> LongInt {
    TzpDJCatalogue* c = DJCatalogue();
    if (!c) throw ECritical(u"no song catalogue to back song source " + IntToStr(id) + u" up from");
    return c->BackupSongSource(id);
  };
  // The song places' counts: without a catalogue nothing has loaded and nothing is counted.
  h.LoadStage = []() -> LongInt {
    TzpDJCatalogue* c = DJCatalogue();
    return c ? LongInt(c->LoadState.load()) : 0;
  };
  h.KaraokeCountForSource = [](LongInt id) -> LongInt {
    TzpDJCatalogue* c = DJCatalogue();
    if (!c) throw ECritical(u"no song catalogue to count the songs of source " + IntToStr(id) + u" in");
    return c->KaraokeCountForSource(id);
  };
  SetSongSourceCatalogueHooks(std::move(h));
}

// ---- what the catalogue knows of a source ----

bool TzpDJCatalogue::SourceCatalogueFromMemory(LongInt sourceID, TKnownFiles& knownFiles,
                                               std::vector<UnicodeString>& sourceParamsFiles,
                                               std::vector<UnicodeString>& sourceMediaFiles) {
  const LongInt generation = LoadGeneration.load();
  if (!LoadedState(LoadState.load()) || FilesChangedGeneration.load() >= generation) return false;
  TDeetsArrayPtr deets;
  {
    TObjectLockGuard lock(this);
    deets = GetKaraokeDeets();
  }
  // A reload in between: the array may belong to another load.
  if (!LoadedState(LoadState.load()) || LoadGeneration.load() != generation) return false;
  std::vector<UnicodeString> known, media;
  std::vector<Int64> ids;
  deets->Read([&](const std::vector<TSongID3Deets>& entries) {
    for (const TSongID3Deets& d : entries) {
      if (d.paramfileid <= 0 || d.paramfileid >= CLOUD_PARAM_ID_BASE || d.isPArc) continue;
      if (d.SourceID == 0) {
        known.push_back(d.fileWithAlias);
      } else if (d.SourceID == sourceID) {
        ids.push_back(d.paramfileid);
        media.push_back(d.fileWithAlias);
      }
    }
  });
  // The names of ParamsIDToFilename, with the metadata folder looked up once (it reads the settings
  // and the application folder on every call, which cost most of an unchanged scan of a large source).
  std::vector<UnicodeString> params;
  params.reserve(ids.size());
  const UnicodeString folder = KaraokeParamsFolder();
  for (const Int64 i : ids)
    params.push_back(CloudCopyOfForeignID(i) > 0 ? ParamsIDToFilename(i, u".params")
                                                 : Slash(folder + IntToStr(i / 1000 * 1000)) +
                                                       PadString(IntToStr(i), u"0", 20) + u".params");
  for (const UnicodeString& k : known) knownFiles.Add(k);
  sourceParamsFiles.insert(sourceParamsFiles.end(), params.begin(), params.end());
  sourceMediaFiles.insert(sourceMediaFiles.end(), media.begin(), media.end());
  return true;
}

void TzpDJCatalogue::SourceCatalogueFromDisk(const UnicodeString& ext, LongInt sourceID,
                                             TKnownFiles& knownFiles,
                                             std::vector<UnicodeString>& sourceParamsFiles,
                                             std::vector<UnicodeString>& sourceMediaFiles,
                                             std::vector<UnicodeString>& archivesToList) {
  TOwned<TDirectory> listing(New<TDirectory>(KaraokeParamsPath, u"*" + ext, 0, 0, false, true, true));
  const TFileInfoList files = listing->ToFileList(true, false, true);
  listing.reset();
  std::vector<TDiskEntry> read(files.size());
  const UnicodeString cacheBase = CloudCacheBase();
  ForX(0, static_cast<Int64>(files.size()), 256, 4096,
       [&](Int64 i) {
         const UnicodeString& path = files[static_cast<size_t>(i)]->FullName;
         if (!SameText(FileExtOf(path), ext) || !IsCatalogueEntryFile(path, cacheBase)) return;
         TDiskEntry& e = read[static_cast<size_t>(i)];
         try {
           auto list = NVPFil(path);
           TNameValuePairList* l = list->o();
           e.FullFileName = l->GetItemEx(u"FullFileName", u"");
           Int64 level = 0;
           e.ExamineLevel = TryStrToInt64(Trim(l->GetItemEx(u"ExamineLevel", u"")), level)
                                ? static_cast<LongInt>(level)
                                : 0;
           e.SourceID = ParamsSourceID(l);
         } catch (const std::exception& ex) {
           e.SourceID = -1;
           zp::Log(u"ScanSongSource: cannot read " + path + u": " + ExceptionMessage(ex));
         }
       },
       {fxLimit8Threads});
  const bool parc = SameText(ext, u".parc");
  for (size_t i = 0; i < files.size(); ++i) {
    const TDiskEntry& e = read[i];
    if (e.SourceID == 0) {
      knownFiles.Add(e.FullFileName);
    } else if (e.SourceID == sourceID && sourceID > 0) {
      sourceParamsFiles.push_back(files[i]->FullName);
      sourceMediaFiles.push_back(e.FullFileName);
      if (parc && e.ExamineLevel < 1) archivesToList.push_back(files[i]->FullName);
    }
  }
}

// ---- rebase ----

bool TzpDJCatalogue::RebaseSongSourceFile(const UnicodeString& paramsFile, const UnicodeString& newRoot,
                                          const std::vector<UnicodeString>& oldRoots,
                                          std::vector<UnicodeString>& sourceMediaFiles, size_t index) {
  // The examine and the playback preparation take the same locks: a file is never rewritten while
  // either works on it.
  THeldName exam(u"exam:" + ExtractFileNamePart(paramsFile));
  THeldName track(u"cloud-track:" + CloudTrackKey(paramsFile));
  const UnicodeString root = Slash(newRoot);
  auto holder = NVPFil(paramsFile);
  TNameValuePairList* list = holder->o();
  bool changed = false;
  const UnicodeString baseDir = Trim(list->GetItemEx(u"BaseDir", u""));
  if (!baseDir.empty() && !SameText(Slash(baseDir), root)) {
    const UnicodeString oldBase = Slash(baseDir);
    list->GetItem(u"BaseDir")->SetValue(root);
    UnicodeString full = list->GetItemEx(u"FullFileName", u"");
    if (StartsTextI(full, oldBase)) {
      full = root + full.substr(oldBase.size());
      list->GetItem(u"FullFileName")->SetValue(full);
    }
    if (index < sourceMediaFiles.size()) sourceMediaFiles[index] = full;
    changed = true;
  }
  bool removedCopy = false;
  for (const char16_t* key : kCloudCopyKeys) {
    const UnicodeString value = list->GetItemEx(key, u"");
    if (value.empty()) continue;
    for (const UnicodeString& old : oldRoots)
      if (StartsTextI(value, old)) {
        list->Remove(key);
        removedCopy = true;
        break;
      }
  }
  if (removedCopy) {
    list->Remove(u"PlaybackCached");
    list->Remove(u"CloudPrepared");
    changed = true;
  }
  if (!changed) return false;
  list->Modified = true;
  list->SaveToFile();
  return true;
}

LongInt TzpDJCatalogue::RebaseSongSource(const UnicodeString& newRoot,
                                         const std::vector<UnicodeString>& sourceParamsFiles,
                                         std::vector<UnicodeString>& sourceMediaFiles) {
  const UnicodeString root = Slash(newRoot);
  bool reason = false;
  for (const UnicodeString& m : sourceMediaFiles)
    if (!m.empty() && !IsArchiveMemberName(m) && !StartsTextI(m, root)) {
      reason = true;
      break;
    }
  if (!reason) return 0;
  // The old roots: every BaseDir that is not the new root, once each (case ignored), sorted.
  std::vector<UnicodeString> baseDirs(sourceParamsFiles.size());
  std::vector<UnicodeString> oldRoots;
  for (size_t i = 0; i < sourceParamsFiles.size(); ++i) {
    try {
      baseDirs[i] = Trim(ParamsValue(sourceParamsFiles[i], u"BaseDir"));
    } catch (const std::exception&) {
      baseDirs[i].clear();
    }
    if (baseDirs[i].empty()) continue;
    const UnicodeString old = Slash(baseDirs[i]);
    if (SameText(old, root)) continue;
    if (std::none_of(oldRoots.begin(), oldRoots.end(),
                     [&](const UnicodeString& o) { return SameText(o, old); }))
      oldRoots.push_back(old);
  }
  if (oldRoots.empty()) return 0;
  std::sort(oldRoots.begin(), oldRoots.end(),
            [](const UnicodeString& a, const UnicodeString& b) { return CompareText(a, b) < 0; });
  FilesChangedGeneration = LoadGeneration.load();
  LongInt moved = 0;
  // First the files without a BaseDir (only their cloud copies can change), then the others.
  for (int walk = 0; walk < 2; ++walk) {
    for (size_t i = 0; i < sourceParamsFiles.size(); ++i) {
      if (baseDirs[i].empty() != (walk == 0)) continue;
      try {
        if (RebaseSongSourceFile(sourceParamsFiles[i], root, oldRoots, sourceMediaFiles, i)) ++moved;
      } catch (const std::exception& e) {
        zp::Log(u"RebaseSongSource: cannot move " + sourceParamsFiles[i] + u": " + ExceptionMessage(e));
        // The scan still takes the song for moved, so that it gets no second file.
        if (!baseDirs[i].empty() && i < sourceMediaFiles.size()) {
          const UnicodeString old = Slash(baseDirs[i]);
          if (StartsTextI(sourceMediaFiles[i], old))
            sourceMediaFiles[i] = root + sourceMediaFiles[i].substr(old.size());
        }
      }
    }
  }
  zp::Log(u"RebaseSongSource: " + IntToStr(moved) + u" files moved to " + root + u" from " +
          CommaText(oldRoots));
  return moved;
}

// ---- the scan ----

LongInt TzpDJCatalogue::ScanSongSource(LongInt sourceID) {
  TSongSource source;
  if (!FindSongSource(sourceID, source) || source.root.empty() || !DirectoryExists(source.root)) return 0;
  const UnicodeString root = source.root;
  THeldName scanning(u"song-source-scan");
  const UnicodeString id = IntToStr(sourceID);
  SetCommandStatus(u"Song source " + id + u": reading the catalogue");
  TKnownFiles known;
  std::vector<UnicodeString> params, media, archives, newFiles;
  const bool fromMemory = SourceCatalogueFromMemory(sourceID, known, params, media);
  if (!fromMemory) {
    std::vector<UnicodeString> unused;  // no parc file has the extension ".params"
    SourceCatalogueFromDisk(u".params", sourceID, known, params, media, unused);
  }
  const size_t songsKnown = media.size();
  // Archive entries are not among the loaded songs: always read from their files.
  SourceCatalogueFromDisk(u".parc", sourceID, known, params, media, archives);
  if (ApplicationShutdown) return 0;
  const LongInt moved = RebaseSongSource(root, params, media);
  for (const UnicodeString& m : media) known.Add(m);

  {
    // The walks of wmv, cdg and mp4 songs and zip archives, in that order, each folder listed once.
    TOwned<TDirectory> listing(New<TDirectory>(root, u"*"));
    SourceFolderWalks(this, root, listing.get(), sourceID, known, newFiles);
  }

  LongInt result = static_cast<LongInt>(newFiles.size());
  const size_t earlier = archives.size();
  for (const UnicodeString& f : newFiles)
    if (SameText(FileExtOf(f), u".parc")) archives.push_back(f);
  LongInt listed = 0;
  for (size_t k = 0; k < archives.size() && !ApplicationShutdown; ++k) {
    SetCommandProgress(static_cast<Int64>(k), static_cast<Int64>(archives.size()));
    ++listed;
    try {
      CreateKaraokeParamsFilesFromArchiveListing(archives[k], &known);
      if (k < earlier) ++result;
    } catch (const std::exception& e) {
      zp::Log(u"ScanSongSource: cannot list archive " + archives[k] + u": " + ExceptionMessage(e));
    }
  }

  UnicodeString line = u"ScanSongSource: source " + id + u" at " + root + u": " +
                       IntToStr(static_cast<Int64>(newFiles.size())) + u" new files, " + IntToStr(listed) +
                       u" archives listed, " + IntToStr(moved) +
                       u" files moved from another root (compared with the " +
                       (fromMemory ? u"loaded catalogue" : u"files on disk") + u": " +
                       IntToStr(static_cast<Int64>(songsKnown)) + u" of its songs known)";
  for (size_t i = 0; i < newFiles.size() && i < 10; ++i) line += u"\r\n    + " + newFiles[i];
  zp::Log(line);
  if (!newFiles.empty() || moved > 0 || listed > 0) FilesChangedGeneration = LoadGeneration.load();
  return result;
}

// ---- the backup ----

LongInt TzpDJCatalogue::BackupSongSource(LongInt sourceID) {
  if (sourceID < 1 || !KJSess.LoggedIn() || SourceUploadOwner(sourceID) < 0) return 0;
  const UnicodeString id = IntToStr(sourceID);
  const TBackupTrackHook backup = BackupTrackHook();
  if (!backup) {
    zp::Log(u"BackupSongSource: source " + id + u": the cloud backup is not installed, nothing backed up");
    return 0;
  }
  THeldName held(u"cloud-local-backup:" + IntToStr(KJSess.UserID()));
  TKnownFiles known;
  std::vector<UnicodeString> params, media, unused;
  if (!SourceCatalogueFromMemory(sourceID, known, params, media))
    SourceCatalogueFromDisk(u".params", sourceID, known, params, media, unused);
  const Int64 whid = APGet(u"cloud_karaoke_library_id", Int64(1));
  LongInt count = 0;
  bool saidWaiting = false;
  for (const UnicodeString& file : params) {
    // While a deck plays the backup waits, in steps of a second, so that the upload takes no bandwidth
    // or disk from the show.
    while (DeckPlaying.load() && !ApplicationShutdown) {
      if (!saidWaiting) {
        zp::Log(u"BackupSongSource: source " + id + u": waiting while a deck plays");
        saidWaiting = true;
      }
      const Int64 until = GetTicker() + 1000;
      while (GetTicker() < until && !ApplicationShutdown) Sleep(10);
    }
    if (ApplicationShutdown) break;
    backup(file, whid, false);
    ++count;
  }
  zp::Log(u"BackupSongSource: source " + id + u": " + IntToStr(count) + u" songs checked");
  return count;
}

}  // namespace zp
