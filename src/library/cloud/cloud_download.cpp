// Asset downloads into the cache: cache hits, resume of a partial download of the same version,
// verification, atomic commit, receipts; and verified copies of local files.
#include <openssl/evp.h>

#include <memory>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/strings/validation.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {
// How often a download of an entry without checksum makes its written part durable and records the
// length: such an entry can only be checked by its size, so it resumes only from a recorded length.
constexpr Int64 kSyncEvery = 8 * kCloudBlockSize;

Int64 ReadRecordedLength(const UnicodeString& path) {
  if (!CloudFileExists(path)) return 0;
  try {
    return StrToInt64Def(Trim(CloudReadText(path)), 0);
  } catch (const Exception&) {
    return 0;
  }
}

// MD5 of bytes as they are written, as 32 lower-case hexadecimal digits (MD5Bytes' form).
class TRunningMD5 {
 public:
  TRunningMD5() : FCtx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(FCtx, EVP_md5(), nullptr); }
  ~TRunningMD5() { EVP_MD_CTX_free(FCtx); }
  TRunningMD5(const TRunningMD5&) = delete;
  TRunningMD5& operator=(const TRunningMD5&) = delete;
  void Add(const char* data, Int64 size) { EVP_DigestUpdate(FCtx, data, static_cast<size_t>(size)); }
  UnicodeString Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(FCtx, digest, &len);
    static const char16_t* digits = u"0123456789abcdef";
    UnicodeString out;
    for (unsigned i = 0; i < len; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* FCtx;
};

// Adds the first length bytes of a file to the hash; false when they cannot all be read.
bool HashPrefix(const std::string& path, Int64 length, TRunningMD5& md5) {
  const int fd = fsys::Open(path, fsys::ofRead);
  if (fd < 0) return false;
  std::string buffer(1 << 20, '\0');
  Int64 done = 0;
  while (done < length) {
    const Int64 n =
        fsys::Read(fd, buffer.data(), std::min<Int64>(length - done, static_cast<Int64>(buffer.size())));
    if (n <= 0) break;
    md5.Add(buffer.data(), n);
    done += n;
  }
  fsys::Close(fd);
  return done == length;
}

bool TextEquals(const UnicodeString& path, const UnicodeString& text) {
  if (!CloudFileExists(path)) return false;
  try {
    return Trim(CloudReadText(path)) == text;
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

UnicodeString CloudEntrySignature(const TCloudLibraryFile& entry) {
  return IntToStr(entry.Size) + u"|" + LowerCase(entry.Checksum) + u"|" + entry.Version + u"|exact-size-v2";
}

TCloudLibraryCache::TCloudLibraryCache(UnicodeStringView root, Int64 userID, TCloudLibrarySource* source)
    : UserID(userID), Source(source) {
  if (userID < 0) throw ECloudLibrary(u"Invalid cache user");
  Root = UnicodeString(root);
  while (Root.size() > 1 && (Root.back() == u'/' || Root.back() == u'\\')) Root.pop_back();
}

UnicodeString TCloudLibraryCache::MetadataPath(Int64 fileID) const {
  return CloudMetadataPath(Root, fileID);
}

UnicodeString TCloudLibraryCache::MediaPath(const TCloudLibraryFile& entry) const {
  return Root + u"/media/" + IntToStr(entry.WHID) + u"/" + IntToStr(entry.FileID) + u"/" +
         CloudLeaf(entry.Name);
}

UnicodeString TCloudLibraryCache::Redacted(UnicodeStringView message) const {
  return RedactCloudSession(message, Source ? Source->SessionID() : 0);
}

void TCloudLibraryCache::SetCurrent(UnicodeStringView text) {
  if (UploadProgress) UploadProgress->SetCurrent(text);
}

bool TCloudLibraryCache::ValidFile(const TCloudLibraryFile& entry, const UnicodeString& path) const {
  if (CloudFileSize(path) != entry.Size) return false;
  if (entry.Checksum.empty()) return true;
  return SameText(MD5File(path), entry.Checksum);
}

UnicodeString TCloudLibraryCache::CacheAsset(const TCloudLibraryFile& entry) {
  ClaimAsset(entry.FileID);
  UnicodeString path;
  try {
    path = DownloadAsset(entry);
  } catch (...) {
    ReleaseAsset(entry.FileID);
    throw;
  }
  ReleaseAsset(entry.FileID);
  // Marked at once, so that a later download of the same preparation never evicts what it just chose.
  MarkUsed(path);
  return path;
}

UnicodeString TCloudLibraryCache::DownloadAsset(const TCloudLibraryFile& entry) {
  if (entry.FileID == 0 || entry.Size < 0) throw ECloudLibrary(u"Cloud asset unavailable: " + entry.Name);
  const UnicodeString p = MediaPath(entry);
  const UnicodeString signature = CloudEntrySignature(entry);
  const UnicodeString receipt = p + u".receipt", marker = p + u".resume.tmp", synced = p + u".synced.tmp";
  const bool receiptOK = TextEquals(receipt, signature);
  if (ValidFile(entry, p) && (!entry.Checksum.empty() || receiptOK)) {
    if (!receiptOK) CloudAtomicText(receipt, signature);
    CloudLog(u"[CLOUD] cache hit file=" + IntToStr(entry.FileID) + u" path=" + p);
    CheckCloudAudioContainer(p, entry.Name);
    ++CacheHits;
    return p;
  }
  MakeRoom(entry.Size);
  CloudForceFolders(CloudFolderOf(p));
  const UnicodeString temp = p + u".tmp";
  const bool sizeOnly = entry.Checksum.empty();
  Int64 written = 0;
  for (int attempt = 1;; ++attempt) {
    Int64 r = 0;
    if (CloudFileExists(temp) && TextEquals(marker, signature)) {
      r = CloudFileSize(temp);
      // Without a checksum nothing would catch bytes that never reached the disk before a crash: only
      // the length recorded after a sync counts.
      if (sizeOnly) r = std::min(r, ReadRecordedLength(synced));
      if (r > entry.Size) r = 0;
    }
    std::unique_ptr<TFileStream> stream;
    if (r < 1) {
      r = 0;
      CloudDeleteFile(synced);
      stream = std::make_unique<TFileStream>(temp, fmCreate);
      try {
        CloudAtomicText(marker, signature);
      } catch (...) {
        stream.reset();
        throw;
      }
      CloudLog(u"[CLOUD] download start library=" + IntToStr(entry.WHID) + u" file=" +
               IntToStr(entry.FileID) + u" bytes=" + IntToStr(entry.Size) + u" name=" + entry.Name +
               u" destination=" + p);
    } else {
      stream = std::make_unique<TFileStream>(temp, static_cast<Word>(fmOpenReadWrite | fmShareDenyWrite));
      stream->SetSize(r);
      stream->Seek(r, soBeginning);
      CloudLog(u"[CLOUD] download resume library=" + IntToStr(entry.WHID) + u" file=" +
               IntToStr(entry.FileID) + u" at=" + IntToStr(r) + u" bytes=" + IntToStr(entry.Size) +
               u" name=" + entry.Name + u" destination=" + p);
    }
    const int fd = stream->GetHandle();
    const std::string tempOS = CloudOS(temp);
    auto record = [&](Int64 length) {
      if (CloudSyncHandle(fd, tempOS)) CloudAtomicText(synced, IntToStr(length));
    };
    UnicodeString error;
    Int64 pastEnd = -1;  // what the fetch's lanes found past the listed size (-1: not known)
    // The file is hashed as it is written (after the part a resume starts with), so verifying it needs
    // no second pass over the disk.
    TRunningMD5 md5;
    const bool hashed = sizeOnly || HashPrefix(tempOS, r, md5);
    {
      TCloudFetch fetch(Source, entry, stream.get(), r);
      fetch.ProbePastEnd = true;
      Int64 lastSync = r;
      // The disk starts on each block as it is written. The lane that writes the last block syncs the
      // file at once, while the hash catches up with it, so that the commit's own sync finds little
      // left to wait for (a failure here is left for that sync to report).
      const Int64 end = entry.Size;
      fetch.AfterWrite = [fd, end](Int64 offset, Int64 size) {
        StartWriteback(fd, offset, size);
        if (offset + size == end) fsys::Sync(fd);
      };
      fetch.OnWritten = [&](const char* data, Int64 size, Int64 pos) {
        if (!sizeOnly) md5.Add(data, size);
        if (!sizeOnly || pos - lastSync < kSyncEvery) return;
        lastSync = pos;
        record(pos);
      };
      fetch.Go();
      written = fetch.GetWritePos();
      error = fetch.GetError();
      pastEnd = fetch.GetPastEndBytes();
      if (sizeOnly && written > r) {
        try {
          record(written);
        } catch (const Exception&) {
          // the length stays at the last record; a later resume starts there
        }
      }
    }
    stream.reset();
    if (!error.empty()) throw ECloudLibrary(error);
    {
      if (pastEnd < 0) {
        std::unique_ptr<TStream> beyond = Source->ReadChunk(entry.FileID, entry.Size, 1);
        pastEnd = beyond ? beyond->GetSize() : 0;
      }
      if (pastEnd > 0) {
        CloudDeleteFile(temp);
        CloudDeleteFile(marker);
        CloudDeleteFile(synced);
        throw ECloudLibrary(u"Cloud physical file exceeds catalogue size: " + entry.Name);
      }
    }
    const bool valid = CloudFileSize(temp) == entry.Size &&
                       (sizeOnly || (hashed ? SameText(md5.Hex(), entry.Checksum) : ValidFile(entry, temp)));
    if (valid) break;
    CloudDeleteFile(temp);
    CloudDeleteFile(marker);
    CloudDeleteFile(synced);
    if (r == 0 || attempt == 2) throw ECloudLibrary(u"Cloud download checksum/size mismatch: " + entry.Name);
    CloudLog(u"[CLOUD] resumed download failed its check, fetching the whole file=" + IntToStr(entry.FileID));
  }
  CheckCloudAudioContainer(temp, entry.Name);
  // A receipt of an older version must not outlive its file: it goes before the new file comes.
  CloudDeleteFile(receipt);
  CommitFile(temp, p);
  CloudDeleteFile(marker);
  CloudDeleteFile(synced);
  // The receipt follows the commit, which synced the data: it never names a file not on the disk.
  CloudAtomicText(receipt, signature);
  Admit(p, written);
  ++Downloads;
  CloudLog(u"[CLOUD] download verified file=" + IntToStr(entry.FileID) + u" bytes=" + IntToStr(written) +
           u" path=" + p);
  return p;
}

UnicodeString TCloudLibraryCache::CacheLocalFile(const UnicodeString& path) {
  const Int64 size = CloudFileSize(path);
  if (size <= 0) throw ECloudLibrary(u"Local media is empty or unavailable: " + path);
  const UnicodeString sum = MD5File(path);
  if (sum.empty()) throw ECloudLibrary(u"Cannot checksum local source: " + path);
  const UnicodeString result = Root + u"/local/" + sum + u"/" + CloudLeaf(path);
  TNamedHold hold(u"cloud-cache-local:" + Root + u":" + sum.substr(0, 2));
  if (CloudFileExists(result) && SameText(MD5File(result), sum)) return result;
  MakeRoom(size);
  CloudForceFolders(CloudFolderOf(result));
  const UnicodeString temp = result + u".tmp";
  const std::string srcOS = CloudOS(path), tempOS = CloudOS(temp);
  const int in = fsys::Open(srcOS, fsys::ofRead);
  if (in < 0) throw ECloudLibrary(u"Local media is empty or unavailable: " + path);
  const int out = fsys::Open(tempOS, fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate);
  if (out < 0) {
    fsys::Close(in);
    throw ECloudLibrary(u"Cannot create cache file " + temp);
  }
  bool ok = true;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    if (!CloudFileOpAllowed(cfoCopy, srcOS)) {
      ok = false;
      break;
    }
    const Int64 n = fsys::Read(in, buffer.data(), static_cast<Int64>(buffer.size()));
    if (n == 0) break;
    if (n < 0 || fsys::Write(out, buffer.data(), n) != n) {
      ok = false;
      break;
    }
  }
  fsys::Close(in);
  fsys::Close(out);
  if (!ok) {
    CloudDeleteFile(temp);
    throw ECloudLibrary(u"Cannot copy local source: " + path);
  }
  if (!SameText(MD5File(temp), sum)) {
    CloudDeleteFile(temp);
    throw ECloudLibrary(u"Local source changed while caching: " + path);
  }
  CommitFile(temp, result);
  Admit(result, CloudFileSize(result));
  CloudLog(u"[CACHE] local admitted source=" + path + u" cache=" + result);
  return result;
}

}  // namespace zp
