// TCatalogueCloudSource: the catalogue's cloud source. It reads the metadata of the signed-in user's
// cloud libraries from the back end's warehouse tables (wh_file, wh_library, wh_permission, session) on
// a pooled back-end connection, reads file bytes in chunks over up to eight lanes (each lane its own
// file-service client from the pool, bound to the session, with a 20 s transaction time-out), finds
// local copies that make a download unnecessary, converts media with ffmpeg and uploads local files
// through the lite uploader.
//
// Every warehouse query is limited to libraries the user owns or may read, and to a live session of
// that user (AllowedSQL): a source whose session expired on the back end finds nothing. Every value
// from outside goes into the SQL as a literal of gvs. One source serves one operation on one thread,
// except ReadChunkOn, which the parallel fetch calls from one thread per lane.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "library/cloud/cloud_source.h"
#include "library/cloud/file_service_pool.h"

namespace zp {

class TzpDJCatalogue;
class TSERowSet;

class TCatalogueCloudSource : public TCloudLibrarySource {
 public:
  static constexpr LongInt LaneCount = 8;
  static constexpr LongInt LaneTimeoutMs = 20000;
  static constexpr LongInt MetadataPageSize = 1000;
  static constexpr LongInt SnapshotBatch = 100;
  // Cloud copies up to this size are compared byte for byte before an upload trusts them.
  static constexpr Int64 VerifyLimit = 8388608;

  // Copies the signed-in user and session (KJSess). Unless allowSignedOut, raises "Sign in to load cloud
  // libraries" when either is below 1.
  TCatalogueCloudSource(TzpDJCatalogue* catalogue, bool allowSignedOut);
  ~TCatalogueCloudSource() override;
  TCatalogueCloudSource(const TCatalogueCloudSource&) = delete;
  TCatalogueCloudSource& operator=(const TCatalogueCloudSource&) = delete;

  TzpDJCatalogue* Catalogue = nullptr;
  Int64 UserID = 0;
  // The params file of the track being prepared (its folders are searched first by LocalFile).
  UnicodeString TrackParamsFile;
  // Set by playback preparation when the track's song source belongs to another user.
  bool RefuseUploads = false;
  // The upload owner when a path's song source names none.
  Int64 DefaultUploadOwner = 0;

  // ---- the abstract source ----
  TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) override;
  void PopulateMetadata(TCloudLibraryFiles& entries) override;
  TCloudLibraryFile FindAsset(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override;
  TCloudLibraryFile FileInfo(Int64 fileID) override;
  std::unique_ptr<TStream> ReadChunk(Int64 fileID, Int64 offset, Int64 count) override;
  // The setting "cloud_download_connections" (default 4) limited to 1 .. 8.
  LongInt ParallelReads() override;
  // One chunk on the lane's own client, with one more attempt after a failure or an empty answer (on a
  // fresh client when the first one failed).
  std::unique_ptr<TStream> ReadChunkOn(LongInt lane, Int64 fileID, Int64 offset, Int64 count) override;
  TCloudLibraryFiles Candidates(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override;
  bool CanReadLibrary(Int64 WHID) override;
  UnicodeString LocalFile(const UnicodeString& name, const UnicodeString& md5) override;
  void ConvertMissing(const UnicodeString& source, const UnicodeString& video,
                      const UnicodeString& audio) override;
  bool UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                  const UnicodeString& checksum) override;
  Int64 UploadOwner(const UnicodeString& path) override;
  Int64 PersonalLibrary(Int64 owner) override;
  bool WritesBeside(const UnicodeString& path) override;
  Int64 SessionID() override { return FSessionID; }

  // ---- further operations ----
  // The access condition on a wh_file (or wh_library) row aliased f, with a blank at each end.
  UnicodeString AllowedSQL() const;
  // The user's libraries named "Personal songs (...", by whid.
  std::vector<Int64> PersonalLibraries();
  // Loads the ready assets that the music-video library's cached metadata files name (their main
  // source, MP4 and MP3) in batches of 100 names; FindAsset, Candidates and CanReadLibrary of that
  // library then answer from it. Raises "Cloud library access unavailable" without access.
  void SnapshotReadyAssets(Int64 WHID);
  // The same over the given metadata files (SnapshotReadyAssets lists those of the cache).
  void SnapshotReadyAssetsOf(Int64 WHID, const std::vector<UnicodeString>& metadataFiles);
  // Downloads the whole file into a temporary file of its own and compares its size and MD5.
  bool CloudBytesMatch(Int64 fileID, Int64 size, const UnicodeString& md5);
  // Gives a lane's client back to the pool, its time-out restored.
  void DropLane(LongInt lane);
  // One row of a query that selects fileid, whid, filename, filesize, checksum, params_text, version.
  static TCloudLibraryFile ReadAsset(TSERowSet* rows, Int64 row);

  // The SQL the source sent, in order (tests read it).
  std::vector<UnicodeString> SentSQL() const { return FSent; }
  // How many queries the source sent.
  size_t Queries() const { return FSent.size(); }

 private:
  Int64 FSessionID = 0;
  IFileServiceClientHolder FClient;
  std::array<IFileServiceClientHolder, LaneCount> FLanes;
  std::array<LongInt, LaneCount> FLaneTimeouts{};
  std::vector<Int64> FMetadataIndex;
  size_t FMetadataPos = 0;
  Int64 FMetadataWHID = 0;
  UnicodeString FMetadataCursor;
  Int64 FSnapshotWHID = 0;
  TCloudLibraryFiles FSnapshot;
  std::map<UnicodeString, TCloudLibraryFiles> FSnapshotByName;
  std::map<UnicodeString, TCloudLibraryFiles> FSnapshotByChecksum;
  std::unique_ptr<std::set<UnicodeString>> FFolderIndex;
  std::vector<UnicodeString> FSent;

  // The rows of a query on the catalogue's back-end connection.
  IPtr<IHolder<TSERowSet>> Rows(const UnicodeString& sql);
  TCloudLibraryFiles Assets(const UnicodeString& sql);
  void CheckAccess(Int64 WHID, const UnicodeString& message);
  void BuildFolderIndex();
  void TakeUploadClient();
};

}  // namespace zp
