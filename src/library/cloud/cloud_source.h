// The record of one cloud file and the abstract cloud source through which the cache reads library
// metadata and file bytes, finds local substitutes, converts media and uploads.
#pragma once

#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"
#include "foundation/platform/stream.h"

namespace zp {

class TCloudReadProgress;

ZP_EXCEPTION(ECloudLibrary, Exception);

// Catalogue ids below it name local metadata files; the metadata file of cloud file id F is named
// CLOUD_PARAM_ID_BASE + F.
constexpr Int64 CLOUD_PARAM_ID_BASE = 4000000000000000LL;

// The cloud keys (CloudKey) of a set of cloud libraries: looked up once per file of a backup pass, so
// hashed rather than ordered.
using TCloudKeySet = std::unordered_set<UnicodeString>;

// One file of a cloud library. A zero record stands for "nothing found".
struct TCloudLibraryFile {
  Int64 FileID = 0;
  Int64 WHID = 0;
  Int64 Size = 0;
  UnicodeString Name;
  UnicodeString Checksum;
  UnicodeString ParamsText;
  UnicodeString Version;
};
using TCloudLibraryFiles = std::vector<TCloudLibraryFile>;

class TCloudLibrarySource {
 public:
  virtual ~TCloudLibrarySource() = default;

  // The read progress cache operations report to; set by the owner, not owned.
  TCloudReadProgress* Progress = nullptr;
  // Set by UploadFile when it actually sent the file's bytes.
  std::atomic<bool> Transferred{false};

  // The next page of a library's metadata entries after the cursor (pages ordered by name, an empty
  // page at the end).
  virtual TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) = 0;
  // Fills ParamsText of many entries at once; the base does nothing.
  virtual void PopulateMetadata(TCloudLibraryFiles& entries);
  virtual TCloudLibraryFile FindAsset(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) = 0;
  virtual TCloudLibraryFile FileInfo(Int64 fileID) = 0;
  // Bytes offset .. offset + count - 1 as a new stream; nullptr or an empty stream means no data.
  virtual std::unique_ptr<TStream> ReadChunk(Int64 fileID, Int64 offset, Int64 count) = 0;
  virtual LongInt ParallelReads();
  virtual std::unique_ptr<TStream> ReadChunkOn(LongInt lane, Int64 fileID, Int64 offset, Int64 count);
  virtual TCloudLibraryFiles Candidates(Int64 WHID, const UnicodeString& name, const UnicodeString& hash);
  virtual bool CanReadLibrary(Int64 WHID);
  virtual UnicodeString LocalFile(const UnicodeString& name, const UnicodeString& md5);
  virtual void ConvertMissing(const UnicodeString& source, const UnicodeString& video,
                              const UnicodeString& audio);
  virtual bool UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                          const UnicodeString& checksum);
  virtual Int64 UploadOwner(const UnicodeString& path);
  virtual Int64 PersonalLibrary(Int64 owner);
  virtual bool WritesBeside(const UnicodeString& path);
  // The back end's session id of this source, or 0: its decimal text is redacted from back-end messages
  // before they reach a log line or a file.
  virtual Int64 SessionID();
};

// The message with every occurrence of the decimal session id as a whole number replaced by
// "[redacted-session]" (the message unchanged for an id of 0 or below).
UnicodeString RedactCloudSession(UnicodeStringView message, Int64 sessionID);

}  // namespace zp
