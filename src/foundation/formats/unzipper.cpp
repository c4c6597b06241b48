/*
 * Lists and extracts the entries of a zip archive through libzip. GetEntries opens the archive on
 * first use by way of Examine, which copies the directory into FEntries and keeps the handle in
 * FArchive. UnZipAllFiles and UnZipEntry walk that list and hand each chosen entry to DecodeEntry,
 * which joins a libzip entry stream to the object from CreateDecompressor and then compares CRC
 * and size. Files and folders are created relative to open folder descriptors, one name component
 * at a time. SetFileName drops the open archive, so the next use reads the new one.
 */
#include "foundation/formats/unzipper.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"

namespace zp {

namespace {

[[noreturn]] void RaiseArchive(zip_t* z, const std::string& what) {
  throw EZipError(UTF8ToString(what + ": " + zip_strerror(z)));
}

[[noreturn]] void RaiseOS(const std::string& what, const std::string& name) {
  throw EZipError(UTF8ToString(what + " " + name + ": " + std::strerror(errno)));
}

struct TZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

// The bytes of one entry, read through the archive reader (raw or decoded, as it was opened).
class TZipEntryStream final : public TStream {
  // Borrows FFile and does not close it; the TZipFilePtr in DecodeEntry does, so the stream must
  // not outlive that pointer.
  ZP_CLASS(TZipEntryStream, TStream)
 public:
  TZipEntryStream() = default;
  explicit TZipEntryStream(zip_file_t* f) : FFile(f) {}
  Int64 Read(void* buffer, Int64 count) override {
    const zip_int64_t n = zip_fread(FFile, buffer, static_cast<zip_uint64_t>(count));
    // libzip reports a failure as -1 and the end of the entry as 0, so only a negative count
    // raises.
    if (n < 0) throw EZipError(UTF8ToString(std::string("zip read error: ") + zip_file_strerror(FFile)));
    FPos += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { throw EWriteError(u"Stream write error"); }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    // Asking for the current position is the one seek that works; it gives the bytes handed out so
    // far.
    if (origin == soCurrent && offset == 0) return FPos;
    throw EStreamError(u"zip entry stream cannot seek");
  }

 private:
  zip_file_t* FFile = nullptr;
  Int64 FPos = 0;
};

// Splits an entry name into path components below the root, resolving "." and "..". Returns false
// when the name is absolute, holds a drive colon or climbs above the root.
bool NormaliseEntryName(std::string name, std::vector<std::string>& parts) {
  // Backslashes become slashes first, so that "..\x" is split and checked in the same way as
  // "../x".
  for (char& c : name)
    if (c == '\\') c = '/';
  // An empty name is refused as well. A colon is refused anywhere in the name, not only after a
  // drive letter.
  if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
  parts.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part == "..") {
      // The depth is checked at every step: "a/./b/../c.txt" gives {"a", "c.txt"}, while
      // "a/../../b" fails at the second ".." because parts is empty again.
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  return true;
}

// Owns a descriptor and closes it at the end of the scope; a negative value means none. Copying is
// disabled because two owners would close the same number twice.
struct TFd {
  int Fd = -1;
  explicit TFd(int fd = -1) : Fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd >= 0) fsys::Close(Fd);
  }
};

// Opens (creating when missing) the folder of the given components below root, never following a
// link. Returns a new descriptor.
int OpenFolderChain(int rootFd, const std::vector<std::string>& parts, size_t count,
                    const std::string& name) {
  // The loop closes each folder after stepping into the next, so it works on a duplicate and
  // leaves rootFd open for the other entries. With count 0 the caller gets just that duplicate.
  int fd = fsys::Duplicate(rootFd);
  if (fd < 0) RaiseOS("Cannot open folder for", name);
  for (size_t i = 0; i < count; ++i) {
    // An existing name is accepted here whatever it is; the open below then insists on a folder
    // that is not a link.
    if (!fsys::MakeDirAt(fd, parts[i].c_str(), 0755) && errno != EEXIST) {
      fsys::Close(fd);
      RaiseOS("Cannot create folder for", name);
    }
    int next = fsys::OpenAt(fd, parts[i].c_str(), fsys::ofRead | fsys::ofDirectory | fsys::ofNoFollow);
    fsys::Close(fd);
    if (next < 0) RaiseOS("Cannot enter folder (not a plain folder?) for", name);
    fd = next;
  }
  return fd;
}

}  // namespace

// ---- decompressors ---------------------------------------------------------------------------------

void TDeCompressor::Decompress() {
  auto buf = std::make_unique<Byte[]>(static_cast<size_t>(FBufferSize));
  // This call gives zlib's starting value, which is also the result for an entry without data.
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    const Int64 n = FInStream->Read(buf.get(), FBufferSize);
    if (n <= 0) break;
    crc = crc32(crc, buf.get(), static_cast<uInt>(n));
    FOutStream->WriteBuffer(buf.get(), n);
    FBytesOut += n;
  }
  FCrc32 = static_cast<LongWord>(crc);
}

void TDeflate64Decompressor::Decompress() {
  // The decoded length comes back through n. FBufferSize plays no part in this override.
  Int64 n = 0;
  FCrc32 = InflateRaw(FInStream, FOutStream, true, n);
  FBytesOut += n;
}

// ---- the reader -----------------------------------------------------------------------------------

struct TUnZipper::TArchive {
  zip_t* Zip = nullptr;
  ~TArchive() {
    // Closes the archive without writing anything back to it.
    if (Zip) zip_discard(Zip);
  }
};

// Both are defined here because unique_ptr needs the full TArchive to delete it, and the header
// only declares that type.
TUnZipper::TUnZipper() = default;
TUnZipper::~TUnZipper() = default;

void TUnZipper::SetFileName(const UnicodeString& fileName) {
  FFileName = fileName;
  FArchive.reset();
  FEntries.clear();
  FExamined = false;
}

void TUnZipper::SetOutputPath(const UnicodeString& path) {
  FOutputPath = path;
}

bool TUnZipper::ReaderDecodes(Word method) {
  // The second argument 0 asks about decompression, not compression. The answer depends on the
  // libzip the program runs with.
  return zip_compression_method_supported(static_cast<zip_int32_t>(method), 0) != 0;
}

void TUnZipper::Examine() {
  FArchive.reset();
  FEntries.clear();
  // Stays false until the whole directory is read, so after a failure the next GetEntries tries
  // again instead of returning a partial list.
  FExamined = false;
  int err = 0;
  zip_t* z = zip_open(FileNameToOS(FFileName).c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // The text is copied before zip_error_fini, which releases the string owned by ze.
    std::string text =
        std::string("Cannot open zip archive ") + FileNameToOS(FFileName) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw EZipError(UTF8ToString(text));
  }
  // The handle gets its owner before the directory is read, so a raise in the loop below does not
  // leak it.
  FArchive = std::make_unique<TArchive>();
  FArchive->Zip = z;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    zip_stat_t st;
    zip_stat_init(&st);
    if (!name || zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      RaiseArchive(z, "Cannot read zip directory");
    TZipEntryInfo e;
    e.Index = i;
    e.Name = UTF8ToString(name);
    // libzip marks in st.valid which fields it has filled. A missing CRC or size turns off that
    // check in DecodeEntry.
    e.Method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<Word>(st.comp_method) : 0;
    e.HasCRC = (st.valid & ZIP_STAT_CRC) != 0;
    e.CRC32 = e.HasCRC ? static_cast<LongWord>(st.crc) : 0;
    e.HasSize = (st.valid & ZIP_STAT_SIZE) != 0;
    e.Size = e.HasSize ? static_cast<Int64>(st.size) : 0;
    FEntries.push_back(std::move(e));
  }
  FExamined = true;
}

const std::vector<TZipEntryInfo>& TUnZipper::GetEntries() {
  if (!FExamined) Examine();
  return FEntries;
}

TDeCompressor* TUnZipper::CreateDecompressor(const TZipEntryInfo& entry, Word method, TStream* zipStream,
                                             TStream* outStream) {
  // For a method that passes, DecodeEntry has opened the entry decoded, so the plain copying
  // TDeCompressor is enough.
  if (!ReaderDecodes(method))
    throw EZipError(u"Unsupported compression method " + UTF8ToString(std::to_string(method)) +
                    u" in zip entry " + entry.Name);
  return New<TDeCompressor>(zipStream, outStream, FBufferSize);
}

void TUnZipper::UnZipAllFiles() {
  const std::vector<TZipEntryInfo>& entries = GetEntries();
  // parts[i] belongs to entries[i]. The second loop creates paths from these checked components,
  // not from the stored name.
  std::vector<std::vector<std::string>> parts(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (!NormaliseEntryName(StringToUTF8(entries[i].Name), parts[i]))
      throw EStreamError(u"ZIP entry escapes extraction directory: " + entries[i].Name);

  const std::filesystem::path root(FileNameToOS(FOutputPath));
  std::error_code ec;
  // ec is not looked at: when the folder could not be made, the Open that follows fails and
  // raises.
  std::filesystem::create_directories(root, ec);
  TFd rootFd(fsys::Open(root.string(), fsys::ofRead | fsys::ofDirectory));
  if (rootFd.Fd < 0) RaiseOS("Cannot open target folder", root.string());

  for (size_t i = 0; i < entries.size(); ++i) {
    const TZipEntryInfo& e = entries[i];
    const std::string name = StringToUTF8(e.Name);
    // The stored name is tested because splitting drops the final separator: "docs/" and "docs"
    // both give {"docs"}. A name such as "a/.." resolves to the root itself and leaves no file to
    // write.
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (isFolder || parts[i].empty()) {
      TFd dir(OpenFolderChain(rootFd.Fd, parts[i], parts[i].size(), name));
      continue;
    }
    TFd dir(OpenFolderChain(rootFd.Fd, parts[i], parts[i].size() - 1, name));
    // Two entries with the same path share one file, and the later one replaces the earlier
    // content.
    TFd out(fsys::OpenAt(dir.Fd, parts[i].back().c_str(),
                         fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate | fsys::ofNoFollow, 0644));
    if (out.Fd < 0) RaiseOS("Cannot create file for", name);
    auto output = NewOwned<THandleStream>(out.Fd);
    DecodeEntry(e, output.get());
  }
}

void TUnZipper::DecodeEntry(const TZipEntryInfo& e, TStream* output) {
  // Needs the archive to be open, so e must come from GetEntries of this object with no
  // SetFileName in between.
  zip_t* z = FArchive->Zip;
  const std::string name = StringToUTF8(e.Name);
  const bool raw = !ReaderDecodes(e.Method);
  // A method libzip cannot decode is opened raw, for example method 9, which TUnZipper64 then
  // decodes. f is declared first, so it is closed only after the decompressor and the stream that
  // use it are gone.
  TZipFilePtr f(zip_fopen_index(z, static_cast<zip_uint64_t>(e.Index), raw ? ZIP_FL_COMPRESSED : 0));
  if (!f) RaiseArchive(z, "Cannot open zip entry " + name);
  auto input = NewOwned<TZipEntryStream>(f.get());
  TOwned<TDeCompressor> dec(CreateDecompressor(e, e.Method, input.get(), output));
  dec->Decompress();
  // The checks run after the data has gone out, so output already holds the bytes when this
  // raises.
  if (e.HasCRC && dec->GetCrc32() != e.CRC32) throw EZipError(UTF8ToString("CRC error in zip entry " + name));
  if (e.HasSize && dec->GetBytesOut() != e.Size)
    throw EZipError(UTF8ToString("Size error in zip entry " + name));
}

bool TUnZipper::UnZipEntry(const UnicodeString& entryName, TStream* output) {
  // With duplicate names the first in directory order wins. Without a match output is not touched.
  for (const TZipEntryInfo& e : GetEntries())
    if (e.Name == entryName) {
      DecodeEntry(e, output);
      return true;
    }
  return false;
}

TDeCompressor* TUnZipper64::CreateDecompressor(const TZipEntryInfo& entry, Word method, TStream* zipStream,
                                               TStream* outStream) {
  // Method 9 is caught before the base sees it, since the base raises for methods libzip cannot
  // decode.
  if (method == TDeflate64Decompressor::ZipID())
    return New<TDeflate64Decompressor>(zipStream, outStream, GetBufferSize());
  return inherited::CreateDecompressor(entry, method, zipStream, outStream);
}

}  // namespace zp
