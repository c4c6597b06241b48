// A stand-in cloud source for the cache engine's tests (no network): files held in memory or read from
// a folder on disk, metadata pages of libraries, per-request latency (a fixed part and a random part
// per lane), scripted replies (failures, empty, missing and oversized pieces, or a wait the test ends),
// and counters of every call. It stands in for the warehouse and is never the real source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/cloud/cloud_source.h"

namespace zp::test {

// A gate a scripted reply can wait at until the test opens it.
class TGate {
 public:
  void Open();
  void Wait();
  bool IsOpen();

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FOpen = false;
};

class FakeCloudSource : public TCloudLibrarySource {
 public:
  struct TReadCall {
    LongInt Lane = 0;
    Int64 FileID = 0;
    Int64 Offset = 0;
    Int64 Count = 0;
    Int64 Index = 0;  // 1 for the first read of this source
  };
  enum TReplyKind { rkData, rkEmpty, rkNil, rkOversize, rkFail };
  struct TReply {
    TReplyKind Kind = rkData;
    UnicodeString Message;  // of rkFail
  };
  struct TUploadCall {
    Int64 WHID = 0;
    UnicodeString Path, Name, Checksum;
  };

  // ---- store ----
  // A file whose bytes are held in memory (they may be longer than the entry's size).
  void AddFile(const TCloudLibraryFile& entry, std::string bytes);
  // A file whose bytes are read from disk at each request.
  void AddFolderFile(const TCloudLibraryFile& entry, const std::filesystem::path& file);
  // An entry of a library's metadata listing (pages follow the names' order).
  void AddListing(const TCloudLibraryFile& entry);
  void ClearListing(Int64 WHID);

  // ---- behaviour ----
  LongInt Lanes = 1;
  Int64 LatencyMs = 0;
  Int64 RandomDelayMs = 0;  // a further 0 .. RandomDelayMs per request, random per lane
  size_t PageSize = 100;
  std::function<TReply(const TReadCall&)> Script;
  std::map<Int64, UnicodeString> Texts;  // what PopulateMetadata fills in, by file id
  std::set<Int64> ReadableLibraries;
  std::map<UnicodeString, Int64> Owners;  // UploadOwner by path
  std::map<Int64, Int64> PersonalLibraries;
  bool UploadResult = true;
  UnicodeString UploadError;                 // when set, UploadFile raises it
  std::set<UnicodeString> OwnerLookupFails;  // paths whose UploadOwner raises
  bool Beside = true;
  Int64 Session = 0;

  // ---- counters ----
  std::atomic<Int64> Reads{0};
  std::atomic<Int64> BytesServed{0};
  std::atomic<Int64> Pages{0};
  std::atomic<Int64> Populates{0};
  std::atomic<LongInt> ActiveReads{0};
  std::atomic<LongInt> MostActiveReads{0};
  std::vector<TReadCall> ReadCalls() const;
  std::vector<TUploadCall> UploadCalls() const;

  // ---- the source ----
  TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) override;
  void PopulateMetadata(TCloudLibraryFiles& entries) override;
  TCloudLibraryFile FindAsset(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override;
  TCloudLibraryFile FileInfo(Int64 fileID) override;
  std::unique_ptr<TStream> ReadChunk(Int64 fileID, Int64 offset, Int64 count) override;
  LongInt ParallelReads() override { return Lanes; }
  std::unique_ptr<TStream> ReadChunkOn(LongInt lane, Int64 fileID, Int64 offset, Int64 count) override;
  TCloudLibraryFiles Candidates(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override;
  bool CanReadLibrary(Int64 WHID) override { return ReadableLibraries.count(WHID) > 0; }
  bool UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                  const UnicodeString& checksum) override;
  Int64 UploadOwner(const UnicodeString& path) override;
  Int64 PersonalLibrary(Int64 owner) override;
  bool WritesBeside(const UnicodeString&) override { return Beside; }
  Int64 SessionID() override { return Session; }

 private:
  struct TFile {
    TCloudLibraryFile Entry;
    std::shared_ptr<const std::string> Bytes;  // shared, so a read never copies the whole file
    std::filesystem::path Path;                // the folder store's file, when set
  };
  std::string BytesOf(const TFile& f, Int64 offset, Int64 count) const;
  mutable std::mutex FLock;
  std::map<Int64, TFile> FFiles;
  std::map<Int64, std::vector<TCloudLibraryFile>> FListings;  // sorted by name before each page
  bool FListingsSorted = true;
  std::vector<TReadCall> FReadCalls;
  std::vector<TUploadCall> FUploads;
  std::map<LongInt, std::mt19937> FLaneRandom;
};

// Bytes for test files: a repeatable pattern that differs per seed and per position.
std::string PatternBytes(Int64 size, UInt64 seed);

}  // namespace zp::test
