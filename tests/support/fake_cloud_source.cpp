/*
 * Answers the cache engine's requests from maps that tests fill beforehand, and records what was
 * asked. FLock guards the stored files, listings and call records, while the counters are atomic
 * so that tests can watch them during a read. Every read goes through ReadChunkOn, which records
 * the call, waits out the delay, asks Script for a verdict and only then produces bytes. The delay
 * and Script run without the lock, so lanes overlap and a script may block at a TGate. The
 * behaviour fields are plain members, to be set before other threads start calling.
 */
#include "support/fake_cloud_source.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "foundation/base/sysutils.h"

namespace zp::test {

// The gate never closes again, so a Wait that comes after Open returns at once.
void TGate::Open() {
  std::lock_guard g(FLock);
  FOpen = true;
  FCond.notify_all();
}

void TGate::Wait() {
  std::unique_lock g(FLock);
  // The predicate covers both spurious wake-ups and a gate opened before the wait began.
  FCond.wait(g, [this] { return FOpen; });
}

bool TGate::IsOpen() {
  std::lock_guard g(FLock);
  return FOpen;
}

// A second file with the same FileID replaces the first.
void FakeCloudSource::AddFile(const TCloudLibraryFile& entry, std::string bytes) {
  std::lock_guard g(FLock);
  FFiles[entry.FileID] = TFile{entry, std::make_shared<const std::string>(std::move(bytes)), {}};
}

void FakeCloudSource::AddFolderFile(const TCloudLibraryFile& entry, const std::filesystem::path& file) {
  std::lock_guard g(FLock);
  // Null Bytes is what makes BytesOf read from the path instead of memory.
  FFiles[entry.FileID] = TFile{entry, nullptr, file};
}

void FakeCloudSource::AddListing(const TCloudLibraryFile& entry) {
  std::lock_guard g(FLock);
  FListings[entry.WHID].push_back(entry);
  // Sorting is put off until the next MetadataPage, so adding many entries costs one sort.
  FListingsSorted = false;
}

void FakeCloudSource::ClearListing(Int64 WHID) {
  std::lock_guard g(FLock);
  FListings.erase(WHID);
}

std::vector<FakeCloudSource::TReadCall> FakeCloudSource::ReadCalls() const {
  std::lock_guard g(FLock);
  return FReadCalls;
}

std::vector<FakeCloudSource::TUploadCall> FakeCloudSource::UploadCalls() const {
  std::lock_guard g(FLock);
  return FUploads;
}

// The cursor is the last name already received, and the page starts at the first name strictly
// after it. With names a, b, c, d and PageSize 2, cursor "b" gives c and d, and cursor "d" gives
// an empty page, as does an unknown library.
TCloudLibraryFiles FakeCloudSource::MetadataPage(Int64 WHID, const UnicodeString& cursor) {
  ++Pages;
  std::lock_guard g(FLock);
  TCloudLibraryFiles page;
  if (!FListingsSorted) {
    for (auto& [id, list] : FListings)
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return a.Name < b.Name; });
    FListingsSorted = true;
  }
  const auto it = FListings.find(WHID);
  if (it == FListings.end()) return page;
  auto e = std::upper_bound(it->second.begin(), it->second.end(), cursor,
                            [](const UnicodeString& c, const TCloudLibraryFile& f) { return c < f.Name; });
  for (; e != it->second.end() && page.size() < PageSize; ++e) page.push_back(*e);
  return page;
}

// Entries whose id has no text in Texts keep the ParamsText they came with.
void FakeCloudSource::PopulateMetadata(TCloudLibraryFiles& entries) {
  ++Populates;
  std::lock_guard g(FLock);
  for (TCloudLibraryFile& e : entries) {
    const auto it = Texts.find(e.FileID);
    if (it != Texts.end()) e.ParamsText = it->second;
  }
}

// An empty hash matches any checksum. When several files match, the lowest FileID wins because the
// map is ordered by id; no match gives a default entry.
TCloudLibraryFile FakeCloudSource::FindAsset(Int64 WHID, const UnicodeString& name,
                                             const UnicodeString& hash) {
  std::lock_guard g(FLock);
  for (const auto& [id, f] : FFiles)
    if (f.Entry.WHID == WHID && SameText(f.Entry.Name, name) &&
        (hash.empty() || SameText(f.Entry.Checksum, hash)))
      return f.Entry;
  return {};
}

TCloudLibraryFile FakeCloudSource::FileInfo(Int64 fileID) {
  std::lock_guard g(FLock);
  const auto it = FFiles.find(fileID);
  return it == FFiles.end() ? TCloudLibraryFile() : it->second.Entry;
}

TCloudLibraryFiles FakeCloudSource::Candidates(Int64, const UnicodeString& name, const UnicodeString& hash) {
  // Every library's files with that name: the cache decides which it may use.
  std::lock_guard g(FLock);
  TCloudLibraryFiles out;
  for (const auto& [id, f] : FFiles)
    if (SameText(f.Entry.Name, name) && (hash.empty() || SameText(f.Entry.Checksum, hash)))
      out.push_back(f.Entry);
  return out;
}

// Reads past the end come back short: for 10 bytes held, offset 8 and count 4 give 2 bytes. The
// offset test is needed because substr throws when the start lies beyond the end.
std::string FakeCloudSource::BytesOf(const TFile& f, Int64 offset, Int64 count) const {
  if (f.Bytes) {
    if (offset >= static_cast<Int64>(f.Bytes->size())) return {};
    return f.Bytes->substr(static_cast<size_t>(offset), static_cast<size_t>(count));
  }
  std::ifstream in(f.Path, std::ios::binary);
  in.seekg(offset);
  std::string out(static_cast<size_t>(count), '\0');
  in.read(out.data(), count);
  // Trims the buffer to what was really read, so a file that cannot be opened yields no bytes.
  out.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return out;
}

// Lane -1 marks reads made without a lane in ReadCalls, and gives them a random sequence of their
// own.
std::unique_ptr<TStream> FakeCloudSource::ReadChunk(Int64 fileID, Int64 offset, Int64 count) {
  return ReadChunkOn(-1, fileID, offset, count);
}

std::unique_ptr<TStream> FakeCloudSource::ReadChunkOn(LongInt lane, Int64 fileID, Int64 offset, Int64 count) {
  // Index is taken before the lock, so with parallel reads the order in ReadCalls may differ from
  // the order of Index.
  TReadCall call{lane, fileID, offset, count, ++Reads};
  Int64 delay = LatencyMs;
  TFile file;
  {
    std::lock_guard g(FLock);
    FReadCalls.push_back(call);
    if (RandomDelayMs > 0) {
      // Each lane has its own generator with a fixed seed, so its delays repeat from run to run
      // however the threads interleave. With RandomDelayMs = 50 the remainder by 51 adds 0 to 50
      // ms.
      auto [it, fresh] = FLaneRandom.try_emplace(lane, static_cast<std::mt19937::result_type>(lane + 17));
      delay += static_cast<Int64>(it->second() % static_cast<std::mt19937::result_type>(RandomDelayMs + 1));
    }
    const auto it = FFiles.find(fileID);
    // Copies the entry and the shared pointer, so the bytes stay valid after the lock is released
    // even if the file is replaced.
    if (it != FFiles.end()) file = it->second;
  }
  const LongInt active = ++ActiveReads;
  // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends once
  // another read has recorded a value at least as high.
  for (LongInt seen = MostActiveReads.load();
       active > seen && !MostActiveReads.compare_exchange_weak(seen, active);) {
  }
  // Lowers the count on every way out, including exceptions from Script or rkFail.
  struct TLeave {
    std::atomic<LongInt>& A;
    ~TLeave() { --A; }
  } leave{ActiveReads};
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const TReply reply = Script ? Script(call) : TReply();
  switch (reply.Kind) {
    case rkNil:
      return nullptr;
    case rkEmpty:
      return std::make_unique<TMemoryStream>();
    case rkFail:
      throw ECloudLibrary(reply.Message.empty() ? UnicodeString(u"Socket error: scripted failure")
                                                : reply.Message);
    // One byte more than asked: a count of 4 gives 5 bytes. Scripted replies such as this do not
    // add to BytesServed.
    case rkOversize: {
      auto s = std::make_unique<TMemoryStream>();
      const std::string bytes(static_cast<size_t>(count + 1), 'x');
      s->WriteBuffer(bytes.data(), count + 1);
      return s;
    }
    case rkData:
      break;
  }
  // An unknown file gives an empty stream, not the null that rkNil returns.
  const std::string bytes = file.Entry.FileID ? BytesOf(file, offset, count) : std::string();
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  BytesServed += static_cast<Int64>(bytes.size());
  return s;
}

bool FakeCloudSource::UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                                 const UnicodeString& checksum) {
  {
    std::lock_guard g(FLock);
    // Recorded before the outcome is decided, so refused and raising uploads appear in UploadCalls
    // too.
    FUploads.push_back({WHID, path, name, checksum});
  }
  if (!UploadError.empty()) throw ECloudLibrary(UploadError);
  if (UploadResult) Transferred = true;
  return UploadResult;
}

Int64 FakeCloudSource::UploadOwner(const UnicodeString& path) {
  std::lock_guard g(FLock);
  // Checked first, so a path that also has an owner still raises. A path in neither table has
  // owner 0.
  if (OwnerLookupFails.count(path)) throw ECloudLibrary(u"KVNX Error: owner lookup failed");
  const auto it = Owners.find(path);
  return it == Owners.end() ? 0 : it->second;
}

Int64 FakeCloudSource::PersonalLibrary(Int64 owner) {
  std::lock_guard g(FLock);
  const auto it = PersonalLibraries.find(owner);
  return it == PersonalLibraries.end() ? 0 : it->second;
}

// An xorshift generator supplies one byte per step, so a shorter result is a prefix of a longer
// one with the same seed. The + 1 keeps seed 0 from starting at state 0, where xorshift would stay
// and give only zero bytes.
std::string PatternBytes(Int64 size, UInt64 seed) {
  std::string out(static_cast<size_t>(size), '\0');
  UInt64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < out.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

}  // namespace zp::test
