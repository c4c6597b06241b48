// The record of one cloud file and the abstract cloud source through which the cache reads library
// metadata and file bytes, finds local substitutes, converts media and uploads.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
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

// The cloud keys (CloudKey) of a set of cloud libraries, looked up once per file of a backup pass. The
// keys lie one after the other in one text and a table of their hashes points into it: a lookup touches
// one slot and the one key it finds (a set of separately allocated strings cost several cache misses per
// lookup, more than the rest of the file's decision).
class TCloudKeySet {
 public:
  // True when the key was not in the set yet.
  bool insert(UnicodeStringView key);
  size_t count(UnicodeStringView key) const { return Find(key, Hash(key)) != kNone ? 1 : 0; }
  size_t erase(UnicodeStringView key);
  void clear();
  void reserve(size_t keys);
  size_t size() const { return Size; }
  bool empty() const { return Size == 0; }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    uint32_t Offset = 0;
    uint32_t Length = kEmpty;  // kEmpty: never used; kErased: a key was erased here
  };
  static constexpr uint32_t kEmpty = 0xFFFFFFFF, kErased = 0xFFFFFFFE;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static uint64_t Hash(UnicodeStringView key);
  size_t Find(UnicodeStringView key, uint64_t hash) const;
  void Grow(size_t slots);

  std::vector<TSlot> Slots;  // a power of two long, at most half in use
  std::u16string Text;
  size_t Size = 0, Used = 0;  // keys, and slots not empty (keys and erased ones)
};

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
