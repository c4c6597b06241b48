// TzpDJCatalogue: the player's catalogue of karaoke songs and archives. One entry per song of the
// karaoke folder, of every registered song folder and of the user's cloud karaoke libraries, plus one
// per karaoke archive; each entry is backed by a params or parc file in the metadata folder
// (KaraokeParamsPath), named by the entry's id (catalogue_ids.h). One catalogue per process, made by
// the unit "zpDJCatalogue" (after "ApplicationLayer") and reached through GDJCatalogue.
//
// The entry arrays are shared arrays replaced whole (catalogue_entry.h): a reader takes the current
// array and keeps it; a worker writes single entries into the array it was given and drops its result
// once the catalogue holds another array; growing or pruning builds a new array. The object lock guards
// the id counters, the exchange of the arrays and cloud lists, and ReadyProgressDetails.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "data/backend/tarn_base.h"
#include "foundation/commands/command_processor.h"
#include "foundation/files/directory.h"
#include "foundation/objects/orderly_init.h"
#include "library/catalogue/catalogue_entry.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_karaoke_merge.h"
#include "library/catalogue/karaoke_search.h"
#include "library/catalogue/params_listing.h"
#include "library/cloud/cloud_progress.h"

namespace zp {

class TNameValuePairList;
class TSERowSet;
class TSharedStringList;
class TStringList;
class TAnonTask;
class TParamsSaveBatch;
class TParamsFolderReader;
struct TPassGate;
class TManagedThread;
struct TBookSearchResults;

// File names compared with ASCII case ignored, in a hash set: the files a pass already knows.
class TKnownFiles {
 public:
  void Add(UnicodeStringView name);
  bool Has(UnicodeStringView name) const;
  size_t Size() const { return FKeys.size(); }
  void Clear() { FKeys.clear(); }

 private:
  std::unordered_set<UnicodeString> FKeys;
};

// A listing of files shared by value (the params files of pass 1, the parc files, the video library).
using TFileListPtr = std::shared_ptr<const TFileInfoList>;

class TzpDJCatalogue : public TzpTarnBase {
  ZP_CLASS(TzpDJCatalogue, TzpTarnBase)
 public:
  void Init() override;
  ~TzpDJCatalogue() override;

  // ---- fields ----
  Int64 NextParamsID = 0;               // id of the next new params file; 0 until the first of the process
  Int64 NextParcID = 0;                 // the same for parc files
  UnicodeString KaraokePath;            // the karaoke folder, slashed
  UnicodeString KaraokeParamsPath;      // the metadata folder, slashed
  std::vector<Int64> LocalIDsInCloud;   // ascending; under the object lock
  TCloudShadows CloudShadows;           // under the object lock
  std::vector<Int64> PersonalCloudIDs;  // ascending; under the object lock
  // Quick-load cache: list L holds the media names examined to level L.
  std::array<IPtr<IHolder<TSharedStringList>>, MAX_EXAMINE_LEVEL + 1> CachedExamLevels;
  TFileListPtr ParamsFiles;  // the params files of pass 1; item i backs KaraokeDeets entry i
  TFileListPtr ParcFiles;    // the parc files; item i backs ParcDeets entry i
  std::atomic<LongInt> LoadGeneration{0};
  std::atomic<LongInt> FilesChangedGeneration{0};
  TFileListPtr VideoFiles;  // the music/video library's params files; set by the main window
  std::unique_ptr<TCloudReadProgress> CloudSyncProgress;
  std::unique_ptr<TCloudReadProgress> CloudVideoProgress;
  TCloudUploadProgress UploadProgress;
  std::shared_ptr<std::unordered_set<UnicodeString>> CloudKeys;  // of the running backup pass; may be empty
  std::atomic<bool> DeckPlaying{false};
  std::atomic<bool> FullRecheck{false};
  std::atomic<TKaraokeLoadState> LoadState{klsNotLoaded};
  TProgressAndStatus ReadyProgress;
  std::atomic<LongInt> Pass1Done{0}, PassHashed{0}, PassSynced{0}, ParcsSynced{0};
  std::atomic<LongInt> ParcTotal{0}, EntryTotal{0};
  IPtr<IHolder<TNameValuePairList>> ShowConfig;

  // ---- the entry arrays ----
  // The current arrays (never null).
  TDeetsArrayPtr GetKaraokeDeets() const;
  TDeetsArrayPtr GetParcDeets() const;
  // Replaces an array whole.
  void SetKaraokeDeets(TDeetsArrayPtr deets);
  void SetParcDeets(TDeetsArrayPtr deets);
  // A worker's result: writes entry i into the array it was given, unless the catalogue holds another
  // array by now (then the result is dropped and false is answered).
  bool StoreKaraokeDeet(const TDeetsArrayPtr& given, size_t i, const TSongID3Deets& d);
  bool StoreParcDeet(const TDeetsArrayPtr& given, size_t i, const TSongID3Deets& d);
  // A new array of the current one plus d at its end (same generation); answers d's index.
  size_t AppendKaraokeDeet(const TSongID3Deets& d);
  size_t AppendParcDeet(const TSongID3Deets& d);

  // ---- object, folders, ids, own files ----
  // KaraokePath := Slash(path), stored as "karaoke_path".
  void SetKaraokePath(const UnicodeString& path);
  // Slash(KaraokePath) + "_ala_carte" + separator.
  UnicodeString GetKaraokeAlaCartePath() const;
  // The path of a new params (parc) file with a fresh id; its folder is made.
  UnicodeString NewKaraokeParamsFile();
  UnicodeString NewKaraokePArcFile();
  // Raise ENotImplemented.
  Int64 GetNextIDForParams();
  Int64 GetNextIDForParc();
  // KaraokeParamsPath + level + ".quick".
  UnicodeString GEtQuickLoadFileName(LongInt level) const;
  UnicodeString GetKaraokeRowsetFileName() const;      // "params.csv"
  UnicodeString GetKaraokeParcRowsetFileName() const;  // "parc.csv"
  // The highest level whose quick-load list holds the name (case ignored); -1 when none.
  LongInt GetCachedFileExamLevel(const UnicodeString& fileName);
  // Deletes every file of the folder.
  UnicodeString CleanupTemp(const UnicodeString& tmpdir);
  void PostCreateSingleFile() {}

  // ---- metadata files and their cache ----
  // The music/video sidecar's "tags" value (empty without a sidecar or key).
  UnicodeString GetTags(const UnicodeString& file);
  // Sets the sidecar's "set" value; nothing without a sidecar.
  void SetFileSet(const UnicodeString& file, LongInt set);
  // Rewrites "e:\" as "d:\" (case ignored) in every entry's file; untouched files are not written.
  void ScrubParamsFiles();
  void LoadQuickLoadCache();
  void SaveQuickLoadCache();
  // Adds the name at the level and removes it from every lower level; above MAX_EXAMINE_LEVEL raises
  // ECritical "cannot set exam level > MAX_EXAMINE_LEVEL" before changing anything.
  void SetCachedFileExamLevel(const UnicodeString& fileName, LongInt level);
  void LoadShowConfig(const UnicodeString& fileName);
  void SaveShowConfig();
  TProgressSnapshot GetReadyProgressDetails();
  void SetReadyProgressDetails(const TProgressSnapshot& snapshot);
  // klsNotLoaded and empty arrays; from the GUI thread unless anyThread.
  void UnloadKaraoke(bool anyThread = false);
  // Resizes KaraokeDeets to the number of ParamsFiles (a new array; new entries zeroed).
  void SyncKaraokeDeetsToFiles();
  // The name parts of VideoFiles, in order.
  IPtr<IHolder<TStringList>> VideoFilesAsStringList();

  // ---- cloud ----
  // CloudCacheRoot() of catalogue_ids.h.
  UnicodeString CloudCacheRoot() const;
  // The setting "cloud_sync_threads" (default 1) limited to 1 .. 32.
  LongInt CloudSyncThreads() const;
  void SetCloudSyncThreads(LongInt count);

  // ---- lookups, exports, tags and song links (catalogue_lookups.cpp, catalogue_exports.cpp) ----
  NativeInt IndexOfKaraokeFile(UnicodeStringView name);
  bool HasKaraokeFile(UnicodeStringView name);
  NativeInt IndexOfParcFile(UnicodeStringView name);
  bool HasParcFile(UnicodeStringView name);
  LongInt KaraokeCountForSource(LongInt sourceID);
  UnicodeString FindParamsFile(const UnicodeString& sFile);
  UnicodeString GetZipfromArcFile(const UnicodeString& sArcFile);
  IPtr<IHolder<TStringList>> KaraokeFilesAsStringList(NativeInt startIndex);
  IPtr<IHolder<TStringList>> KaraokeFilesForSource(LongInt sourceID, Int64 afterID, Int64& maxID);
  TSongID3Deets GetFileID3Deets(const UnicodeString& file);
  void SetTags(const UnicodeString& sFile, const UnicodeString& sTags);
  IPtr<IHolder<TStringList>> KaraokeFilesToCSV();
  IPtr<IHolder<TSERowSet>> ConvertParamsToRowSet(const UnicodeString& folder, const UnicodeString& ext,
                                                 IPtr<IHolder<TSERowSet>> rowSet);
  void ConvertParamsAndParcsToCSVs();
  void AssociateParamFileWithSong(Int64 bookID, Int64 paramFileID, Int64 songID,
                                  const UnicodeString& fileName);
  IPtr<IHolder<TSERowSet>> GetFileAssociations(Int64 bookID, Int64 songID);
  UnicodeString AddYT(const UnicodeString& sURL, bool bKaraoke);

  // ---- karaoke search, online-search resolution and media resolution (karaoke_search.cpp,
  // karaoke_media.cpp) ----
  // The playable karaoke entries whose search text holds every token of the query, in catalogue order.
  TSongSearchResults KaraokeFileSearch(const UnicodeString& query);
  // Keeps the book results' files that a playable entry has by media name (or stem), with the entry's
  // id as their params file id; drops results left without files.
  void ResolveOnlineSearch(TBookSearchResults& results);
  // The search's memo of the entries' search texts.
  const std::shared_ptr<TKaraokeSearchIndex> KaraokeSearchMemo = std::make_shared<TKaraokeSearchIndex>();
  // "karaoke_cache_path" (default KaraokePath + "cloudcache"), slashed.
  UnicodeString GetKaraokeCachePath();
  // "karaoke_cache_max_mb" (negative as 0) in bytes; EIntOverflow rather than a wrapped product.
  Int64 GetKaraokeCacheLimitBytes();
  Int64 GetKaraokeCacheSizeBytes();
  Int64 PruneKaraokeCache();
  // The playable path of a media file: the path when the file exists (tier "local"), else what the
  // shared resolver finds by checksum ("cache", "local", "cloud"); the path itself with tier "none".
  UnicodeString ResolveKaraokeMediaFile(const UnicodeString& sLocalPath, const UnicodeString& sChecksum,
                                        UnicodeString& sTier);
  UnicodeString GetKaraokeFileNameFromParamID(Int64 iParamFileID, bool resolveToOriginalZip = true);
  // The first entry with that id (an empty entry when none).
  TSongID3Deets GetKaraokeDeetsFromParamFileID(Int64 id);

  // ---- creating and pruning params files (params_creation.cpp, params_pruning.cpp) ----
  bool CreateKaraokeParamsFiles();
  bool CreateKaraokeParamsFilesInner(const UnicodeString& baseFolder, bool isArchive,
                                     const UnicodeString& ext, TDirectory* listing, LongInt depth,
                                     LongInt sourceID, const TKnownFiles* knownFiles,
                                     std::vector<UnicodeString>* newFiles);
  bool CreateSingleKaraokeParam(const UnicodeString& file, const UnicodeString& baseFolder, bool isArchive);
  void CreateKaraokeParamsFilesFromArchiveListing(const UnicodeString& parcFile,
                                                  const TKnownFiles* knownFiles);
  void CreateKaraokeParamsFilesFromArchiveListingInner(const UnicodeString& parcFile,
                                                       const UnicodeString& ext,
                                                       const std::vector<UnicodeString>& names,
                                                       LongInt sourceID, const TKnownFiles* knownFiles);
  void CreateKaraokeParamsFilesFromArchive(const UnicodeString& parcFile);
  void CreateKaraokeParamsFilesFromArchiveInner(const UnicodeString& parcFile, const UnicodeString& ext,
                                                const UnicodeString& folder, TDirectory* listing,
                                                LongInt depth);
  void ExpandKaraokeArchives();
  void ExpandKaraokeArchivesQuicker(NativeInt startIndex);
  void DeleteInvalidKaraokeParams(Int64 bookID);
  void WipeKaraokeParamsFiles();

  // ---- song-source scans, rebase and backup (song_source_scan.cpp) ----
  // Scans one source: rebases its files when its folder moved, makes params and parc files for its new
  // media and lists its archives; answers the new files plus the archives of earlier scans listed again.
  // 0 for an unknown source or one whose folder is missing. One scan at a time.
  LongInt ScanSongSource(LongInt sourceID);
  // Hands every params file of the source to the cloud backup; answers how many.
  LongInt BackupSongSource(LongInt sourceID);
  // Fills the lists from the loaded entries when the catalogue is loaded and no scan changed files since
  // its load: the karaoke folder's media join knownFiles, the source's params files and media the two
  // lists (index for index). False leaves the lists untouched.
  bool SourceCatalogueFromMemory(LongInt sourceID, TKnownFiles& knownFiles,
                                 std::vector<UnicodeString>& sourceParamsFiles,
                                 std::vector<UnicodeString>& sourceMediaFiles);
  // The same from the metadata files with the extension (".params" or ".parc"); parc files of the
  // source below examine level 1 also join archivesToList.
  void SourceCatalogueFromDisk(const UnicodeString& ext, LongInt sourceID, TKnownFiles& knownFiles,
                               std::vector<UnicodeString>& sourceParamsFiles,
                               std::vector<UnicodeString>& sourceMediaFiles,
                               std::vector<UnicodeString>& archivesToList);
  // Moves the files whose media lie outside newRoot to it; the media list follows. Answers the files
  // rewritten.
  LongInt RebaseSongSource(const UnicodeString& newRoot, const std::vector<UnicodeString>& sourceParamsFiles,
                           std::vector<UnicodeString>& sourceMediaFiles);
  // Rewrites one file for the new root (BaseDir, FullFileName, cloud copies under an old root dropped);
  // true when it was changed and saved.
  bool RebaseSongSourceFile(const UnicodeString& paramsFile, const UnicodeString& newRoot,
                            const std::vector<UnicodeString>& oldRoots,
                            std::vector<UnicodeString>& sourceMediaFiles, size_t index);

  // ---- examine levels (examine_levels.cpp) ----
  // Raises the file to the level (0 = MAX_EXAMINE_LEVEL) and answers its entry.
  TSongID3Deets ExamineKaraokeFileIfRequired(const UnicodeString& paramsFile, LongInt level);
  TSongID3Deets ExamineKaraokeFileIfRequired(Int64 id, LongInt level);
  // The same, also answering the "MD5" value the file holds afterwards (its list's reading of it).
  // With saves given, a changed file is staged there under tag instead of saved: it is saved once the
  // batch commits. With reader given, the file is read through it.
  TSongID3Deets ExamineKaraokeFileIfRequired(const UnicodeString& paramsFile, LongInt level,
                                             UnicodeString& checksum, TParamsSaveBatch* saves = nullptr,
                                             size_t tag = 0, TParamsFolderReader* reader = nullptr);
  void ExamineKaraokeFileLevel5(TNameValuePairList* list, const UnicodeString& workingFolder);
  void ExamineKaraokeFileLevel10(TNameValuePairList* list, const UnicodeString& workingFolder);
  void ExamineKaraokeFileLevel20(TNameValuePairList* list, const UnicodeString& workingFolder);
  void ExamineKaraokeFileLevel50(TNameValuePairList* list, const UnicodeString& workingFolder);
  void ExamineKaraokeFileLevel102(TNameValuePairList* list, const UnicodeString& paramsFile);
  UnicodeString ExtractKaraokeZipToTemp(const UnicodeString& zipFile);
  void ExamineKaraokeDeetsQuicker(NativeInt startIndex);
  // The archive entry with exactly this id (ParcDeets is ascending by id); false when none.
  bool FindParcByID(Int64 id, TSongID3Deets& deet);

  // ---- loading passes and the cloud karaoke merge (catalogue_passes.cpp, cloud_karaoke_merge.cpp) ----
  // Readies a new load: unloads, klsIndexing, a new load generation, the pass counters 0. From the GUI
  // thread unless background.
  void PrepareToloadKaraoke(bool background);
  // Pass 1 (every params file to level 10), the cloud append, klsUsable and the background passes.
  // Raises ECritical "cannot load karaoke in this state" unless klsIndexing. The flags are not used.
  void LoadKaraokeDeets(bool a = false, bool b = false);
  // Starts the background pass thread (passes 2 to 4) for the current generation; returns at once.
  void StartBackgroundPasses();
  // The entry at index examined to at least level; an empty entry for an index out of range.
  TSongID3Deets EnsureExamineLevel(NativeInt index, NativeInt level);
  // Loads the archive entries (every parc file to level 104, sorted by id); klsIndexing only.
  void LoadKaraokeParcs(bool a = false, bool b = false);
  // Background pass threads still at work.
  LongInt BackgroundPassThreads();
  // Moves the load generation on (a running pass stops at its next entry and leaves LoadState alone),
  // waits for every pass thread and gives it back to the pool. The destructor calls it.
  void StopBackgroundPasses();
  // The merge of the signed-in user's cached cloud karaoke libraries with the local entries; empty when
  // nobody is signed in. Raises when a metadata file or the cache listing cannot be read.
  TCloudKaraokeMerge ExamineCloudKaraoke();
  // The local entries followed by the merge's entries, with its lists; no argument: a fresh merge.
  void AppendCloudKaraoke(const TCloudKaraokeMerge& merge);
  void AppendCloudKaraoke();
  // "my cloud" / "cloud" for a cloud id, "local/cloud" / "local" for a local one.
  UnicodeString KaraokeSource(Int64 paramfileid);

 private:
  mutable std::mutex FDeetsLock;  // guards the two array pointers only
  TDeetsArrayPtr FKaraokeDeets;
  TDeetsArrayPtr FParcDeets;
  TProgressSnapshot FReadyProgressDetails;
  UnicodeString NewMetadataFile(Int64& next, UnicodeStringView ext);

  // ---- loading passes (catalogue_passes.cpp) ----
  struct TPassRun {
    TAnonTask* Thread = nullptr;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::mutex FLoadStateLock;  // the generation checks of LoadState's moves
  // The entry array a prepare replaced (under FLoadStateLock): the next load hands it to its background
  // pass thread, instead of the prepare freeing every entry on the caller's thread.
  TDeetsArrayPtr FRetiredDeets;
  // The params listing of the last load, its unchanged subfolders given again to the next.
  TListingKept FParamsListingKept;
  std::mutex FPassThreadLock;
  std::vector<TPassRun> FPassRuns;
  bool LoadMovedOn(LongInt generation) const;
  bool MoveLoadState(LongInt generation, TKaraokeLoadState from, TKaraokeLoadState to);
  // Writes entry i of the current array when it still belongs to the generation (and counts it).
  bool StorePassResult(LongInt generation, size_t i, const TSongID3Deets& d, std::atomic<LongInt>* counter);
  void RunBackgroundPasses(TManagedThread* self, LongInt generation, const TFileListPtr& files);
  // Starts a background pass thread for generation that waits at gate, then lets go of what the gate
  // hands over with the files and runs the passes over them (or ends, when the gate says so).
  void StartPassThread(LongInt generation, const std::shared_ptr<TPassGate>& gate);
  void ReapPassThreads(bool all);
  // The merge over the given entries (nullptr: the current array). checksums, when given, holds for
  // entry i the "MD5" value its params file was just read with (none: the file is read for it).
  // cloud, when given, holds the libraries as read for the user signed in now (else they are read);
  // the merge takes its entries.
  // lowerNames, when given, holds entry i's fileWithAlias lower-cased.
  TCloudKaraokeMerge ExamineCloudKaraokeOf(
      const std::vector<TSongID3Deets>* entries,
      const std::vector<std::optional<UnicodeString>>* checksums = nullptr,
      TCloudKaraokeLibraries* cloud = nullptr, const std::vector<UnicodeString>* lowerNames = nullptr);
  // Reads the signed-in user's cached cloud karaoke libraries; never raises (a failure is kept in it).
  // Files unchanged since the last read are taken from FCloudKept.
  TCloudKaraokeLibraries ReadCloudKaraokeLibraries();
  TCloudMetadataKept FCloudKept;
};

// The one catalogue; empty before the unit's start step and after its stop step.
extern IPtr<IHolder<TzpDJCatalogue>> GDJCatalogue;
// The catalogue when it exists, else nullptr.
TzpDJCatalogue* DJCatalogue();

// The unit "zpDJCatalogue" (needs "ApplicationLayer").
void RegisterUnit_zpDJCatalogue();

}  // namespace zp
