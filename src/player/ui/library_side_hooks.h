// The song catalogue's calls of the main window's library side (the library list, the cloud status,
// refresh and pushes, the file operations, the downloads and the scans), as the window reaches them.
// The window's units cannot include the catalogue's object header (both declare a karaoke load state of
// the same name), so the catalogue's side installs these (InstallLibrarySideCatalogue). Every member may
// stay unset: no catalogue, nothing happens.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/files/directory.h"
#include "library/cloud/cloud_progress.h"

namespace zp {

class TzpDJCatalogue;
class TSERowSet;

// A plain copy of the catalogue's backup counters (each field read once, the current item under its
// own lock), taken once a second by the status.
struct TCloudUploadCopy {
  bool Counting = false, Running = false;
  TDateTime StartedAt = 0, FinishedAt = 0;
  LongInt Total = 0, Done = 0, Verified = 0, Uploaded = 0, InSync = 0, Retry = 0;
  Int64 BytesUploaded = 0;
  UnicodeString Current;
};

// What the once-a-second status reads of the catalogue. LoadState counts like the catalogue's
// karaoke load state: 0 not loaded, 1 indexing, 2 usable, 3 syncing, 4 ready.
struct TLibraryCloudState {
  TCloudUploadCopy Upload;
  TCloudReadSnapshot Read, Availability;
  LongInt LoadState = 0;
  Int64 Examined = 0, Synced = 0, TotalFiles = 0;
  bool DeckPlaying = false;
};
inline constexpr LongInt LibraryLoadIndexing = 1, LibraryLoadUsable = 2, LibraryLoadSyncing = 3,
                         LibraryLoadReady = 4;

struct TLibrarySideHooks {
  // ---- the library list ----
  // The cached metadata files of the cloud video library (empty: none).
  std::function<std::vector<UnicodeString>()> CloudVideoMetadata;
  // Hands the library's files to the catalogue (its list of the music/video library).
  std::function<void(std::shared_ptr<const TFileInfoList> files)> SetVideoFiles;
  // ---- cloud status and refresh ----
  std::function<TLibraryCloudState()> CloudState;
  std::function<LongInt()> LoadState;
  // The metadata sync of the cloud libraries (blocks); afterVideos runs on the calling thread once the
  // music-video metadata is synced.
  std::function<void(bool forced, const std::function<void()>& afterVideos)> SyncCloudLibraries;
  // Examines the cloud karaoke and, while the catalogue is still ready, appends it; answers the number of
  // merged entries and of those from private libraries (raises on a failure).
  std::function<void(LongInt& merged, LongInt& fromPrivate)> MergeCloudKaraoke;
  std::function<Int64()> CatalogueFileCount;
  // The music-video availability pass (blocks): true when any video changed state.
  std::function<bool()> CheckCloudVideos;
  // ---- pushes ----
  // The catalogue's karaoke files from index start on.
  std::function<std::vector<UnicodeString>(NativeInt start)> KaraokeFilesFrom;
  // The files of a song source above afterID; maxID receives the highest id listed.
  std::function<std::vector<UnicodeString>(LongInt sourceID, Int64 afterID, Int64& maxID)>
      KaraokeFilesForSource;
  // ---- file operations ----
  std::function<UnicodeString(const UnicodeString& file)> GetTags;
  std::function<void(const UnicodeString& file, const UnicodeString& tags)> SetTags;
  std::function<void(const UnicodeString& file, LongInt set)> SetFileSet;
  std::function<IPtr<IHolder<TSERowSet>>(Int64 bookID, Int64 songID)> GetFileAssociations;
  // The ".params" file of a catalogue id.
  std::function<UnicodeString(Int64 id)> ParamsFileOfID;
  // ---- downloads and scans ----
  std::function<UnicodeString(const UnicodeString& url, bool karaoke)> AddYT;
  std::function<void()> UnloadKaraoke;
  std::function<void()> PrepareToLoadKaraoke;
  // Loads the karaoke songs after PrepareToLoadKaraoke (background work); the load's passes end in the
  // ready state, from which the one-second step runs the queued song-source rescans.
  std::function<void()> LoadKaraokeDeets;
  std::function<void()> CreateKaraokeParamsFiles;
  std::function<void()> WipeKaraokeParamsFiles;
};
TLibrarySideHooks& LibrarySideHooks();

// Points the hooks at a catalogue (nullptr: the program's GDJCatalogue at each call).
void InstallLibrarySideCatalogue(TzpDJCatalogue* catalogue);

}  // namespace zp

namespace zp {

// ---- the once-a-second cloud status, worked out from what was read (no controls touched) ----
struct TCloudStatusInput {
  TLibraryCloudState State;
  bool SignedIn = false, SigningIn = false, RefreshRunning = false;
  UnicodeString RefreshStage;    // the running refresh's stage text
  UnicodeString DownloadStatus;  // the cloud cache's download text (empty: none)
  TDateTime Now = 0;
};
struct TCloudStatusTexts {
  UnicodeString Long, Short;  // the sync label's text and the title's short text
  UnicodeString ReadCaption, AvailabilityCaption;
  bool ReadVisible = false, AvailabilityVisible = false;
  bool ReadBarVisible = false, AvailabilityBarVisible = false;
  LongInt ReadPosition = 0, AvailabilityPosition = 0;
  // -1 while that progress has no start time.
  double ReadPercent = -1, AvailabilityPercent = -1;
};
// The estimate of the time left ("1.5 h left"), empty unless done > 20, done < total and more than 60 s
// have passed.
UnicodeString CloudSyncEstimate(LongInt done, LongInt total, double elapsedSeconds);
TCloudStatusTexts CloudStatusTexts(const TCloudStatusInput& in);
// The refresh stage as the status shows it: "waiting for the karaoke index" gets the catalogue's
// counters in the load states that have them.
UnicodeString CloudRefreshStageText(const UnicodeString& stage, const TLibraryCloudState& s);

}  // namespace zp
