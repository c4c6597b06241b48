// The cache of one user's cloud libraries under one root folder: verified downloads of assets with
// receipts and resume, local copies, the eviction index's operations, the upload outbox, the mirrored
// metadata files with the library sync, and sidecar lookups. One object is used by one thread at a time;
// the process-wide state it shares (claims, registry, index) is guarded by named locks.
//
// Layout below Root ("/" as separator): "metadata/<F div 1000>/<base + F>.params"; "media/<WHID>/
// <FileID>/<leaf>" with ".receipt", ".tmp", ".resume.tmp" (and ".synced.tmp", the length of the ".tmp"
// known to be on the disk) beside it; "local/<MD5>/<leaf>"; "derived/<MD5>/…"; "outbox/…" tickets;
// "receipts/…"; "library-<WHID>.versions" / ".index"; a ".lastused" file per media group.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "foundation/platform/file_system.h"
#include "library/cloud/cloud_progress.h"
#include "library/cloud/cloud_source.h"

namespace zp {

struct TCloudCacheGroup {
  UnicodeString Path;
  Int64 Bytes = 0;
  TDateTime LastUsed = 0;
};

struct TCloudCacheTrim {
  Int64 Bytes = 0;
  Int64 Freed = 0;
  LongInt Evicted = 0;
};

class TCloudLibraryCache {
 public:
  // Raises "Invalid cache user" for a negative user id; Root is kept without a trailing separator.
  TCloudLibraryCache(UnicodeStringView root, Int64 userID, TCloudLibrarySource* source);

  UnicodeString Root;
  Int64 UserID = 0;
  TCloudLibrarySource* Source = nullptr;
  std::atomic<LongInt> MetadataWritten{0};
  std::atomic<LongInt> MetadataPending{0};
  std::atomic<LongInt> Downloads{0};
  std::atomic<LongInt> CacheHits{0};
  TCloudUploadProgress* UploadProgress = nullptr;
  // Cloud keys of every file the cloud libraries hold ready; nullptr trusts every receipt.
  const TCloudKeySet* CloudKeys = nullptr;
  // Folder descriptors of the calling thread through which the receipts and the files they prove are
  // looked at (a backup pass's worker); nullptr: by path.
  fsys::TFolderHandles* Folders = nullptr;

  UnicodeString MetadataPath(Int64 fileID) const;
  // The path of the verified download of an entry (no check made).
  UnicodeString MediaPath(const TCloudLibraryFile& entry) const;

  // ---- assets ----
  UnicodeString CacheAsset(const TCloudLibraryFile& entry);
  UnicodeString DownloadAsset(const TCloudLibraryFile& entry);
  UnicodeString CacheLocalFile(const UnicodeString& path);

  // ---- eviction index ----
  UnicodeString MediaGroup(UnicodeStringView path) const;
  void MarkUsed(UnicodeStringView path);
  void Admit(UnicodeStringView path, Int64 bytes);
  void TrackUpload(UnicodeStringView ticket, UnicodeStringView path, bool add);
  void MakeRoom(Int64 bytes);
  TCloudCacheTrim TrimMedia();

  // ---- upload outbox ----
  UnicodeString QueueUpload(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                            bool recheck = false);
  // The same with the source's status as the caller has just taken it (a status of kind fkUnknown is
  // taken here): the receipt's proof then asks for no status of the source itself.
  UnicodeString QueueUpload(Int64 WHID, const UnicodeString& path, const UnicodeString& name, bool recheck,
                            const fsys::TFileStatus& sourceStatus);
  // Whether a file is in sync by its receipt alone, with what the file holds known by other means: the
  // receipt is not older than the file (its status as the caller took it), names the library part, the
  // name and this checksum, and the cloud holds that file. Counted in sync when it is; nothing is
  // queued either way.
  bool InSyncByReceipt(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                       const fsys::TFileStatus& sourceStatus, UnicodeStringView checksum);
  UnicodeString ReceiptPath(const UnicodeString& path) const;
  bool InCloud(UnicodeStringView hash, UnicodeStringView name) const;
  bool ProcessTicket(const UnicodeString& ticket);
  void RetryUploads();

  // ---- metadata ----
  UnicodeString GetMetadataText(const TCloudLibraryFile& entry);
  void WriteMetadata(const TCloudLibraryFile& entry, const UnicodeString& text, bool pending);
  UnicodeString ImportMetadata(const TCloudLibraryFile& entry);
  LongInt SyncLibrary(Int64 WHID, bool force);
  std::vector<UnicodeString> MetadataFiles(Int64 WHID) const;

  // ---- lookups ----
  UnicodeString ResolveSidecar(const UnicodeString& paramsFile, const UnicodeString& ext);

  // ---- playback preparation and video checks ----
  // Finds or fetches every media file the track needs (converted once into "derived" when no library
  // holds it playable, unpacked once from its archive) and writes the Cloud* keys, "CloudPrepared" and
  // "PlaybackCached" into its params file. Local: a local track prepared through the cache (it may lack a
  // cloud file id). Raises when required media cannot be had; the params file is then left unchanged.
  void PreparePlayback(const UnicodeString& paramsFile, bool karaoke, bool local);
  // "Cloud ready", "Cloud conversion needed: …", "Cloud unavailable: missing …; main source
  // unavailable" or "Cloud unknown: metadata unavailable" / "… incomplete", without downloading.
  UnicodeString CheckVideoAvailability(const UnicodeString& paramsFile);

  // A back-end message with the source's session id redacted.
  UnicodeString Redacted(UnicodeStringView message) const;

 private:
  bool ValidFile(const TCloudLibraryFile& entry, const UnicodeString& path) const;
  void SetCurrent(UnicodeStringView text);
};

// A missing sidecar is not looked up again for this long (ms, on the ticker).
inline constexpr Int64 CloudMissingSidecarMs = 60000;
// The process-wide memory of missing sidecars (key: library id, "|", lower-cased name): with mark,
// records the key as missing now and answers false; without, true when it was marked less than
// CloudMissingSidecarMs ago.
bool SidecarMissing(const UnicodeString& key, bool mark);
// The memory's clock (ms); empty: the ticker.
void SetSidecarMissingTicker(std::function<Int64()> ticker);

// The signature of an entry: size, "|", lower-case checksum, "|", version, "|exact-size-v2".
UnicodeString CloudEntrySignature(const TCloudLibraryFile& entry);

}  // namespace zp
