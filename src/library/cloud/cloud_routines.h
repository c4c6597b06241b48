// The shared routines of the cloud library cache: path rules, atomic publication, file stamps, asset
// claims, the foreign-copy map, the cache's clock and file helpers, and the walks over cache folders
// (which never follow a symbolic link into another tree).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "foundation/base/types.h"
#include "foundation/platform/file_system.h"

namespace zp {

class TNameValuePairList;

// ---- path rules ----

// Root + "/metadata/" + (F div 1000) + "/" + (CLOUD_PARAM_ID_BASE + F) + ".params"; raises "Invalid cloud
// metadata ID" outside 1 .. CLOUD_PARAM_ID_BASE - 1.
UnicodeString CloudMetadataPath(UnicodeStringView root, Int64 fileID);
// The inverse; 0 for a name that is no cloud metadata file. Never raises.
Int64 CloudFileIDFromMetadataPath(UnicodeStringView path);
// The leaf of a cloud name ("\" taken as "/"); raises "Invalid cloud filename" for an empty leaf, ".",
// ".." or a leaf holding a character 0.
UnicodeString CloudLeaf(UnicodeStringView name);
// The hash lower-cased, "|", and the leaf lower-cased with full Unicode case mapping (the raw name when
// it is no valid cloud name).
UnicodeString CloudKey(UnicodeStringView hash, UnicodeStringView name);

// ---- publication ----

// Moves a finished temporary file into place: the temporary file is synced first, then renamed over
// Final (keeping the old file as ".previous" only when the plain rename fails), then the folder is
// synced. Raises "Cannot publish cache file " / "Cannot replace cache file " + Final.
void CommitFile(UnicodeStringView temp, UnicodeStringView final);
// Writes a text file atomically (UTF-8, no byte-order mark) under the lock "cloud-cache-publish:" +
// the lower-cased absolute path.
void CloudAtomicText(UnicodeStringView path, UnicodeStringView text);
// Size + "@" + the local modification time as a day number with nine decimals; empty when unreadable.
UnicodeString FileStamp(UnicodeStringView path);

// Test seam for failures of the cache's own file operations: called before each fsync and rename of
// CommitFile, before each sync of a download's written part, and before each block of a local copy
// (with the source path); false makes the operation fail.
enum TCloudFileOp : Byte { cfoSync, cfoRename, cfoCopy };
using TCloudFileHook = std::function<bool(TCloudFileOp op, const std::string& path)>;
void SetCloudFileHook(TCloudFileHook hook);
// Runs the hook (true when none is set).
bool CloudFileOpAllowed(TCloudFileOp op, const std::string& path);
// fsync of an open descriptor, through the hook.
bool CloudSyncHandle(int fd, const std::string& path);

// ---- claims ----

// Waits until no other thread of the process downloads this file id, then marks it.
void ClaimAsset(Int64 fileID);
void ReleaseAsset(Int64 fileID);

// ---- shared routines ----

bool IsTransientCloudError(UnicodeStringView message);
bool PlaybackUsesCache(TNameValuePairList* params);
// Raises "Cloud audio identity mismatch: MP4 container supplied as " + name for an ".mp3" name whose
// file holds "ftyp" at bytes 4 to 7.
void CheckCloudAudioContainer(UnicodeStringView path, UnicodeStringView name);
// Installs a new foreign-copy map (foreign karaoke song id to its cloud copy).
void SetCloudCopiesOfForeignIDs(std::map<Int64, Int64> map);
Int64 CloudCopyOfForeignID(Int64 id);

// ---- clock ----

// The cache's "now" as a local day number: the wall clock when first asked, moved on by the ticker
// (GetTicker), so a test that moves the ticker by hand moves the cache's clock too.
TDateTime CloudNow();
// A file time as a local day number.
TDateTime CloudFileTime(const fsys::TFileTime& t);
// CloudNow as a file time (for marks whose modification time records a use).
fsys::TFileTime CloudNowFileTime();

// ---- files ----

std::string CloudOS(UnicodeStringView path);
bool CloudFileExists(UnicodeStringView path);
bool CloudFolderExists(UnicodeStringView path);
// The size of a regular file, -1 when there is none.
Int64 CloudFileSize(UnicodeStringView path);
bool CloudDeleteFile(UnicodeStringView path);
// Creates the folder and its parents; raises "Cannot create cache folder " + path.
void CloudForceFolders(UnicodeStringView folder);
// The folder part of a path ("" when it has none) and the name after the last "/".
UnicodeString CloudFolderOf(UnicodeStringView path);
UnicodeString CloudNameOf(UnicodeStringView path);
// The whole file as bytes; raises EFOpenError / EReadError.
std::string CloudReadBytes(UnicodeStringView path);
UnicodeString CloudReadText(UnicodeStringView path);
// The bytes of a small file (a receipt, a metadata copy) and its status. A file read before is not read
// again while its status (device, inode, size, modification time) is the one it had then: one status
// call instead of an open, a status, a read and a close. Only files modified at least two seconds
// before they were read are remembered, so that a rewrite within a coarse file time is still read.
// False when the file is missing, a folder or unreadable. With folders, the file is looked at and
// opened through the caller's folder descriptors (relative to its folder when that folder is expected).
bool CloudReadRemembered(UnicodeStringView path, std::string& bytes, fsys::TFileStatus& status,
                         fsys::TFolderHandles* folders = nullptr);
// The remembered reads kept between runs in one file. Load adds what a file saved earlier holds (once
// per file and process; a missing, damaged or foreign file adds nothing). Save writes the files read
// since the last save, and only when that set or a file of it changed; true when it wrote. Raises
// EWriteError when the file cannot be written (the next save tries again). The saved file replaces the
// old one atomically but is not synced to the disk: one torn or lost by a crash adds nothing on load.
void CloudLoadRememberedReads(UnicodeStringView file);
bool CloudSaveRememberedReads(UnicodeStringView file);
// Room in the memory for about files files in all, taken at once before a pass that reads them (one that
// grows it file by file copies its table and text while the readers of the pass wait for it).
void CloudExpectRememberedReads(size_t files);
// Empties the memory as a new process would have it (tests and benchmarks).
void CloudForgetRememberedReads();
// Reads read ahead of their use, between a begin and an end: CloudReadAhead reads a file the memory
// does not know yet (as CloudReadRemembered would) and marks what it remembers of it, and the first
// CloudReadRemembered of that file before the end answers it without a status call (the file was
// looked at moments before, in the same round). An end drops every mark not used. Answers whether the
// file was read. CloudRemembers: whether the memory knows the file (no call to the file system).
void CloudBeginReadAhead();
void CloudEndReadAhead();
bool CloudReadAhead(UnicodeStringView path, fsys::TFolderHandles* folders = nullptr);
bool CloudRemembers(UnicodeStringView path);

// ---- folder walks (lstat: a symbolic link is never followed into another tree) ----

// ".receipt", ".verified", ".complete", ".uploaded" or ".lastused", in any letter case.
bool IsCacheMarker(UnicodeStringView name);
// Deletes a folder's tree: data files first, markers after them, late arrivals last, then the folder.
void DeleteCacheTree(UnicodeStringView folder);
// The total size of the files below a folder.
Int64 FolderBytes(UnicodeStringView folder);
// The one file below Folder named Leaf (letter case ignored); empty when none; raises "Ambiguous file
// in cloud archive: " + leaf for two. Sets owner-only permissions on every entry met.
UnicodeString FindArchiveMember(UnicodeStringView folder, UnicodeStringView leaf);
// The file named like Leaf in the complete extraction folder holding Member; empty otherwise.
UnicodeString ExtractedSibling(UnicodeStringView member, UnicodeStringView leaf);

// ---- eviction index (process-wide) ----

// The size limit in bytes; below 1 means no limit.
void SetCloudCacheMaxBytes(Int64 bytes);
Int64 GetCloudCacheMaxBytes();
// True with the index's total when the index is loaded for this root.
bool CloudCacheUsage(UnicodeStringView root, Int64& bytes);

}  // namespace zp
