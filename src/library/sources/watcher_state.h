// The song-source watcher's shared state (the unit "SongSourceWatch"): the queue of song sources that
// wait for a rescan into the catalogue, the folder-tree stamps that tell whether a source's folder
// changed since its last scan, the song books the user removed from this computer, the marks of cloud
// backups started and of pushes done in this run, the background runner all watcher work leaves the
// calling thread through, and the drive queries the drive watcher rests on.
//
// The queue and the marks live in memory and start empty in every run; the removed books
// ("song_sources_removed") and the stamps ("song_source_stamp.<id>") are settings. Every operation on
// the queue, the marks or the removed list runs under the watcher lock, which the unit makes when it
// starts and gives back when it shuts down; after that those operations do nothing and answer empty,
// false or 0 (and SongSourceBackupStarted answers true, so that no backup starts). The watcher lock is
// never held while the registry lock is taken; the settings lock is taken inside it. Stamp walks and
// scans hold no watcher lock.
//
// The catalogue lies above this layer: the scan and the backup of a source reach it through hooks that
// the catalogue's unit installs (SetSongSourceCatalogueHooks).
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// ---- the catalogue's side, installed by the catalogue ----

struct TSongSourceCatalogueHooks {
  // Rescans one source into the catalogue; answers the number of new files. May raise.
  std::function<LongInt(LongInt sourceID)> ScanSongSource;
  // Hands every params file of the source to the cloud backup; answers how many. May raise.
  std::function<LongInt(LongInt sourceID)> BackupSongSource;
  // For the song places: the catalogue's load stage (0 not loaded, 1 indexing, above 1 its entries
  // load or are loaded) and the number of karaoke songs of one source in it (0: the karaoke folder).
  std::function<LongInt()> LoadStage;
  std::function<LongInt(LongInt sourceID)> KaraokeCountForSource;
};
// An empty record takes the hooks away.
void SetSongSourceCatalogueHooks(TSongSourceCatalogueHooks hooks);
TSongSourceCatalogueHooks SongSourceCatalogueHooks();

// ---- background work ----

// Runs work as a fire-and-forget background command; a finish closure, when given, runs on the GUI
// thread after the work (also after a work that raised, which is logged).
void InBackground(std::function<void()> work, std::function<void()> finish = nullptr);

// ---- the scan queue ----

// Adds the id unless it is below 1 or already queued.
void QueueSongSourceScan(LongInt sourceID);
// The whole queue, in the order queued; the queue is empty afterwards.
std::vector<LongInt> TakeSongSourceScans();
bool SongSourceScansWaiting();
bool SongSourceScanWaiting(LongInt sourceID);

// ---- folder-tree stamps ----

// The tree stamp of a folder: the number of entries (files, folders, links and hidden entries) in it and
// in its folders down to 16 levels below it (folders 17 levels down are counted but not entered), "/",
// the newest modification time among them (nanoseconds since 1970). Symbolic links are counted as
// entries but never followed. "0/0" for a folder that cannot be listed; empty when the walk failed.
UnicodeString FolderTreeStamp(UnicodeStringView root);
// "song_source_stamp." + id.
UnicodeString StampKey(LongInt sourceID);
// Rescans the source into the catalogue (the catalogue's scan hook) and stores the stamp of its folder
// taken before the scan; answers the number of new files. 0 for a source not in the registry. Without
// an installed catalogue it logs that and answers 0, storing no stamp. Errors of the scan pass to the
// caller and store no stamp.
LongInt ScanSongSourceNow(LongInt sourceID);
// True when the source is not registered, when its stamp cannot be taken now, or when the stamp differs
// from the one stored at its last scan (a source never scanned counts as changed).
bool SongSourceChanged(LongInt sourceID);

// ---- song books removed from this computer ----

// The books of "song_sources_removed" in order: items split at ",", trimmed, read as numbers, those
// above 0 kept.
std::vector<Int64> RemovedBooks();
// Writes the ids in decimal joined by ",".
void SaveRemovedBooks(const std::vector<Int64>& bookIDs);
// Whether the book is in the removed list; false for an id below 1.
bool SongBookRemovedHere(Int64 bookID);
// Adds the book to (removed) or takes it out of the list; writes nothing when the list already says so.
void SetSongBookRemovedHere(Int64 bookID, bool removed);

// ---- backup and push marks of this run ----

// True when a backup of the source was started in this run; otherwise marks it started and answers false.
bool SongSourceBackupStarted(LongInt sourceID);
// Takes the source's backup mark away, so that the next push starts a backup again.
void SongSourceBackupRearm(LongInt sourceID);
// Backs the source up to the cloud in the background (the catalogue's backup hook), once per run.
void StartSongSourceBackup(LongInt sourceID, const UnicodeString& sourceName);
// The source's push mark: the highest params id of its entries handed on; 0 when it has none.
Int64 SongSourcePushedUpTo(LongInt sourceID);
// Raises the source's push mark to the value; a smaller value leaves it.
void SongSourcePushed(LongInt sourceID, Int64 pushedUpTo);
// Takes the source out of the scan queue, the push marks and the backup marks.
void ForgetSource(LongInt sourceID);

// ---- drives ----
// Linux has no drive letters (foundation/platform/volumes.h): CurrentDrives answers 0 and a folder path
// never names a drive, so DriveMask answers 0 and IsDriveRoot false for every absolute folder.

// Keeps the system from showing error boxes of its own for drives without media; nothing to do here.
void QuietDriveErrors();
// The kind of the drive whose root is given (2 removable, 3 fixed, other values anything else): the
// kind of its letter from the volume queries; 0 for a root without a letter.
LongInt DriveKind(UnicodeStringView driveRoot);
// The root of the drive letter of a bit: "A" + bit, ":" and a backslash.
UnicodeString DriveRootOf(LongInt bit);
// For a path of at least two characters, a letter A to Z (either case) and ":", the bit of the letter;
// otherwise 0.
LongWord DriveMask(UnicodeStringView path);
// True for a path of exactly three characters: any character, ":" and the path separator.
bool IsDriveRoot(UnicodeStringView path);

// ---- the drive watcher's share of the lock ----

// Runs f under the watcher lock; false (f not run) when the lock is gone.
bool WithWatcherLock(const std::function<void()>& f);
bool WatcherLockExists();

// The unit "SongSourceWatch" (needs "betterobject"): makes the watcher lock; at shutdown gives it back
// and empties the queue and the marks.
void RegisterUnit_SongSourceWatch();

}  // namespace zp
