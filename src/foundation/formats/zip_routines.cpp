#include "foundation/formats/zip_routines.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"

namespace zp {

namespace {

constexpr Int64 kChunk = 65536;

int ZLevel(TZipLevel level) {
  switch (level) {
    case zlNone:
      return 0;
    case zlFastest:
      return 1;
    case zlMaximum:
      return 9;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

[[noreturn]] void RaiseZlib(const char* what, int code, const z_stream& zs) {
  std::string text = std::string(what) + " failed: " + (zs.msg ? zs.msg : zError(code));
  throw EZipError(UTF8ToString(text));
}

// ---- zip archives -------------------------------------------------------------------------------

struct TZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

TZipPtr OpenArchive(const UnicodeString& zipFile) {
  int err = 0;
  zip_t* z = zip_open(FileNameToOS(zipFile).c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text =
        std::string("Cannot open zip archive ") + FileNameToOS(zipFile) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw EZipError(UTF8ToString(text));
  }
  return TZipPtr(z);
}

[[noreturn]] void RaiseArchive(zip_t* z, const std::string& what) {
  throw EZipError(UTF8ToString(what + ": " + zip_strerror(z)));
}

// The raw bytes of one entry, read through the archive reader.
class TZipEntryStream final : public TStream {
  ZP_CLASS(TZipEntryStream, TStream)
 public:
  explicit TZipEntryStream(zip_file_t* f) : FFile(f) {}
  Int64 Read(void* buffer, Int64 count) override {
    const zip_int64_t n = zip_fread(FFile, buffer, static_cast<zip_uint64_t>(count));
    if (n < 0) throw EZipError(UTF8ToString(std::string("zip read error: ") + zip_file_strerror(FFile)));
    FPos += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { throw EWriteError(u"Stream write error"); }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    if (origin == soCurrent && offset == 0) return FPos;
    throw EStreamError(u"zip entry stream cannot seek");
  }

 private:
  zip_file_t* FFile;
  Int64 FPos = 0;
};

// Splits an entry name into path components below the root, resolving "." and "..". Returns false
// when the name is absolute, holds a drive colon or climbs above the root.
bool NormaliseEntryName(std::string name, std::vector<std::string>& parts) {
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
  parts.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  return true;
}

struct TFd {
  int Fd = -1;
  explicit TFd(int fd = -1) : Fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd >= 0) fsys::Close(Fd);
  }
};

[[noreturn]] void RaiseOS(const std::string& what, const std::string& name) {
  throw EZipError(UTF8ToString(what + " " + name + ": " + std::strerror(errno)));
}

// Opens (creating when missing) the folder of the given components below root, never following a
// link. Returns a new descriptor.
int OpenFolderChain(int rootFd, const std::vector<std::string>& parts, size_t count,
                    const std::string& name) {
  int fd = fsys::Duplicate(rootFd);
  if (fd < 0) RaiseOS("Cannot open folder for", name);
  for (size_t i = 0; i < count; ++i) {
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

void ExtractEntry(zip_t* z, zip_uint64_t index, int rootFd, const std::string& name,
                  const std::vector<std::string>& parts) {
  const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (isFolder || parts.empty()) {
    TFd dir(OpenFolderChain(rootFd, parts, parts.size(), name));
    return;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, index, 0, &st) != 0) RaiseArchive(z, "Cannot read zip entry " + name);
  TFd dir(OpenFolderChain(rootFd, parts, parts.size() - 1, name));
  TFd out(fsys::OpenAt(dir.Fd, parts.back().c_str(),
                       fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate | fsys::ofNoFollow, 0644));
  if (out.Fd < 0) RaiseOS("Cannot create file for", name);
  auto output = NewOwned<THandleStream>(out.Fd);

  const bool deflate64 = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE64;
  TZipFilePtr f(zip_fopen_index(z, index, deflate64 ? ZIP_FL_COMPRESSED : 0));
  if (!f) RaiseArchive(z, "Cannot open zip entry " + name);
  if (deflate64) {
    auto input = NewOwned<TZipEntryStream>(f.get());
    Int64 count = 0;
    const LongWord crc = InflateRaw(input.get(), output.get(), true, count);
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc)
      throw EZipError(UTF8ToString("CRC error in zip entry " + name));
    if ((st.valid & ZIP_STAT_SIZE) && static_cast<zip_uint64_t>(count) != st.size)
      throw EZipError(UTF8ToString("Size error in zip entry " + name));
    return;
  }
  auto buf = std::make_unique<Byte[]>(kChunk);
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.get(), kChunk);
    if (n < 0)
      throw EZipError(UTF8ToString("Cannot read zip entry " + name + ": " + zip_file_strerror(f.get())));
    if (n == 0) break;
    output->WriteBuffer(buf.get(), n);
  }
}

}  // namespace

// ---- zlib streams between memory blocks -----------------------------------------------------------

namespace {

// Compresses in slices of the source so that report(bytesTaken, sourceLength) follows the work.
template <class TReport>
Int64 DeflateRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TZipLevel level,
                 TReport&& report) {
  constexpr Int64 kSlice = Int64(1) << 20;
  report(0, sourceLength);
  z_stream zs{};
  int rc = deflateInit(&zs, ZLevel(level));
  if (rc != Z_OK) RaiseZlib("deflateInit", rc, zs);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  zs.next_out = static_cast<Bytef*>(dest);
  Int64 inLeft = sourceLength, outLeft = destCapacity;
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min<Int64>(inLeft, kSlice));
      inLeft -= zs.avail_in;
    }
    if (zs.avail_out == 0) {
      if (outLeft == 0) {
        deflateEnd(&zs);
        return -1;
      }
      zs.avail_out = static_cast<uInt>(std::min<Int64>(outLeft, 1 << 30));
      outLeft -= zs.avail_out;
    }
    rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    report(static_cast<Int64>(zs.total_in), sourceLength);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0 && outLeft == 0) {
      deflateEnd(&zs);
      return -1;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      RaiseZlib("deflate", rc, zs);
    }
  }
  const Int64 result = static_cast<Int64>(zs.total_out);
  deflateEnd(&zs);
  return result;
}

}  // namespace

Int64 ZipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TProgress* progress,
             TZipLevel level) {
  return DeflateRAM(source, dest, sourceLength, destCapacity, level, [progress](Int64 step, Int64 count) {
    if (!progress) return;
    progress->Step = step;
    progress->StepCount = count;
  });
}

void Tcmd_ZipRAM::DoExecute() {
  Result = DeflateRAM(Source, Dest, SourceLength, DestCapacity, zlDefault, [this](Int64 step, Int64 count) {
    SetStepCount(count);
    SetStep(step);
  });
}

Tcmd_ZipRAM* Tcmd_ZipRAM::BeginZipRAM(const void* source, void* dest, Int64 sourceLength,
                                      Int64 destCapacity) {
  auto* cmd = New<Tcmd_ZipRAM>();
  cmd->Source = source;
  cmd->Dest = dest;
  cmd->SourceLength = sourceLength;
  cmd->DestCapacity = destCapacity;
  try {
    cmd->Start();
  } catch (...) {
    cmd->Free();
    throw;
  }
  return cmd;
}

NativeInt Tcmd_ZipRAM::EndZipRAM(Tcmd_ZipRAM* cmd) {
  const TOwned<Tcmd_ZipRAM> owned(cmd);  // freed on every way out, also when the wait raises
  cmd->WaitFor(-1);
  return cmd->Result;
}

Int64 UnzipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TProgress* progress) {
  if (progress) {
    progress->Step = 0;
    progress->StepCount = sourceLength;
  }
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) RaiseZlib("inflateInit", rc, zs);
  // Past the caller's block the output goes to a scratch block that is only counted.
  std::unique_ptr<Byte[]> scratch;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  Int64 inLeft = sourceLength, outLeft = destCapacity, total = 0;
  Byte* out = static_cast<Byte*>(dest);
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min<Int64>(inLeft, 1 << 30));
      inLeft -= zs.avail_in;
    }
    uInt given;
    if (outLeft > 0) {
      given = static_cast<uInt>(std::min<Int64>(outLeft, 1 << 30));
      zs.next_out = out;
    } else {
      if (!scratch) scratch = std::make_unique<Byte[]>(kChunk);
      given = kChunk;
      zs.next_out = scratch.get();
    }
    zs.avail_out = given;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (progress) progress->Step = static_cast<Int64>(zs.total_in);
    const uInt produced = given - zs.avail_out;
    total += produced;
    if (outLeft > 0) {
      out += produced;
      outLeft -= produced;
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && produced == 0 && zs.avail_in == 0 && inLeft == 0) {
      inflateEnd(&zs);
      throw EZipError(u"UnzipRAM: compressed data is truncated");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      RaiseZlib("inflate", rc, zs);
    }
    if (total > destCapacity + UnzipRAMHardCap) {
      inflateEnd(&zs);
      throw EZipError(u"UnzipRAM: decompressed data exceeds the size limit");
    }
  }
  inflateEnd(&zs);
  return total > destCapacity ? -total : total;
}

// ---- zlib streams between files ------------------------------------------------------------------

void ZZip(const UnicodeString& sourceFile, const UnicodeString& destFile) {
  auto src = NewOwned<TFileStream>(sourceFile, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  auto dst = NewOwned<TFileStream>(destFile, fmCreate);
  z_stream zs{};
  int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) RaiseZlib("deflateInit", rc, zs);
  auto in = std::make_unique<Byte[]>(kChunk);
  auto out = std::make_unique<Byte[]>(kChunk);
  try {
    int flush = Z_NO_FLUSH;
    do {
      const Int64 n = src->Read(in.get(), kChunk);
      flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
      do {
        zs.next_out = out.get();
        zs.avail_out = kChunk;
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) RaiseZlib("deflate", rc, zs);
        dst->WriteBuffer(out.get(), kChunk - zs.avail_out);
      } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);
}

void ZUnzip(const UnicodeString& sourceFile, const UnicodeString& destFile) {
  auto src = NewOwned<TFileStream>(sourceFile, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  auto dst = NewOwned<TFileStream>(destFile, fmCreate);
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) RaiseZlib("inflateInit", rc, zs);
  auto in = std::make_unique<Byte[]>(kChunk);
  auto out = std::make_unique<Byte[]>(kChunk);
  try {
    rc = Z_OK;
    while (rc != Z_STREAM_END) {
      const Int64 n = src->Read(in.get(), kChunk);
      if (n == 0) throw EZipError(u"ZUnzip: compressed data is truncated");
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
      do {
        zs.next_out = out.get();
        zs.avail_out = kChunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseZlib("inflate", rc, zs);
        dst->WriteBuffer(out.get(), kChunk - zs.avail_out);
      } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  inflateEnd(&zs);
}

// ---- zip archives --------------------------------------------------------------------------------

std::vector<UnicodeString> ZipEntryNames(const UnicodeString& zipFile) {
  TZipPtr z = OpenArchive(zipFile);
  std::vector<UnicodeString> names;
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) RaiseArchive(z.get(), "Cannot read zip directory");
    names.push_back(UTF8ToString(name));
  }
  return names;
}

IPtr<IHolder<TStringList>> ListFilesInZip(const UnicodeString& zipFile) {
  TOwned<TStringList> list = NewOwned<TStringList>();
  for (const UnicodeString& name : ZipEntryNames(zipFile)) list->Add(name);
  return MakeHolder(list.release());
}

bool UnzipFile(const UnicodeString& zipFile, const UnicodeString& targetFolder) {
  TZipPtr z = OpenArchive(zipFile);
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> parts(static_cast<size_t>(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) RaiseArchive(z.get(), "Cannot read zip directory");
    names.emplace_back(name);
    if (!NormaliseEntryName(name, parts[static_cast<size_t>(i)]))
      throw EStreamError(u"ZIP entry escapes extraction directory: " + UTF8ToString(name));
  }
  const std::filesystem::path root(FileNameToOS(targetFolder));
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  TFd rootFd(fsys::Open(root.string(), fsys::ofRead | fsys::ofDirectory));
  if (rootFd.Fd < 0) RaiseOS("Cannot open target folder", root.string());
  for (zip_int64_t i = 0; i < n; ++i)
    ExtractEntry(z.get(), static_cast<zip_uint64_t>(i), rootFd.Fd, names[static_cast<size_t>(i)],
                 parts[static_cast<size_t>(i)]);
  return true;
}

}  // namespace zp
