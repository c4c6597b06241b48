// Running the cloud cache from the settings tab and the main window: the size limit in GB, the
// background rescan and trim that measures the cache and evicts what exceeds the limit, the one-line
// status text, and the library sync that mirrors the metadata of the user's cloud libraries into the
// cache (music videos, karaoke, then the user's personal libraries) and starts the first backup of the
// run. The sync and its status file live in cloud_sync.cpp.
//
// Named locks: "cloud-cache-trim-state" over the last rescan's result; "cloud-backup-started" over the
// users whose backup started in this run; "cloud-library-sync:" + the user id for a whole sync.
#pragma once

#include <functional>

#include "foundation/base/types.h"
#include "library/cloud/cloud_cache.h"

namespace zp {

class TzpDJCatalogue;

// ---- limit, rescan and status ----

// The setting "cloud_cache_max_gb" (default 20); negative reads as 0 (no limit).
Int64 CloudCacheLimitGB();
// Stores the limit (negative as 0) and, 1.5 s later in the background, makes the eviction obey the
// stored limit and room on the current cache root.
void SetCloudCacheLimitGB(Int64 gb);
// Starts one background rescan and trim of the current cache root unless one runs.
void TrimCloudCache();
// True while a rescan runs.
bool CloudCacheTrimming();
// Called once a second by the main window: the first call starts the clock, and a minute later, while
// the usage of the current root is not known yet, it starts a rescan.
void CheckCloudCache();
// The status line of the cache ("Using 3.2 GB of 20 GB. Last scan freed 1.5 GB").
UnicodeString CloudCacheStatus();
// The same from its parts (known: the cache's usage is known).
UnicodeString CloudCacheStatusText(bool known, Int64 bytes, Int64 limitGB, bool trimming, bool scanned,
                                   Int64 freed);
void StoreCloudCacheTrim(const UnicodeString& root, const TCloudCacheTrim& trim);
// False when the user's backup already started in this run; otherwise remembers it and answers true.
bool FirstBackupFor(Int64 userID);
// The clock of CheckCloudCache (a local date-time); empty: the cache's clock (CloudNow). Also forgets
// when the check last looked and which users' backups started (tests).
void SetCloudCacheCheckClock(std::function<TDateTime()> clock);

// ---- the library sync (cloud_sync.cpp) ----

// The application data folder's "cloud-library-sync-status.txt".
UnicodeString CloudLibrarySyncStatusFile();
// The sync of the signed-in user's cloud libraries' metadata (blocks). afterVideos, when set, runs on
// the sync's thread once the music-video library is done. Raises what the video or karaoke sync raised.
void SyncCloudLibraries(TzpDJCatalogue& cat, bool force, const std::function<void()>& afterVideos);
// Runs a sync on a managed thread of the master pool (its failure is logged); returns at once.
void StartCloudLibrarySync(TzpDJCatalogue& cat, bool force, std::function<void()> afterVideos);
// Runs work on a managed thread of the cloud operations (the sync, the availability pass); returns at
// once. A failure is logged with the name.
void StartCloudWork(const UnicodeString& name, std::function<void()> work);
// Waits for every such thread and gives it back to the pool (at shutdown; the threads stop early once
// the application shuts down).
void StopCloudWork();
// Threads of StartCloudWork still at work.
LongInt CloudWorkRunning();
// The backup pass a non-forced sync starts for a user's first sync of the run; unset: the catalogue's
// BackupLocalLibraries on a background command.
void SetCloudBackupStarter(std::function<void(TzpDJCatalogue& cat)> starter);

}  // namespace zp
