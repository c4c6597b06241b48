#include "foundation/streams/text_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/platform/paths.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

constexpr Integer kMaxLimitedRead = 8000;

UnicodeString ErrnoText(int err) {
  return UTF8ToString(std::strerror(err));
}

// Closes a descriptor when the scope ends.
struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) fsys::Close(fd);
  }
};

UnicodeString DecodeUTF16Bytes(const Byte* p, size_t n, bool bigEndian) {
  UnicodeString r(n / 2, u'\0');
  for (size_t i = 0; i < n / 2; ++i) {
    const Byte a = p[2 * i], b = p[2 * i + 1];
    r[i] = bigEndian ? static_cast<WideChar>((a << 8) | b) : static_cast<WideChar>((b << 8) | a);
  }
  return r;
}

// Decodes with a given encoding, skipping that encoding's byte-order mark when present.
UnicodeString DecodeWith(const TBytes& bytes, TStringsEncoding enc) {
  const Byte* p = bytes.data();
  size_t n = bytes.size();
  switch (enc) {
    case seUTF16LE:
      if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) p += 2, n -= 2;
      return DecodeUTF16Bytes(p, n, false);
    case seUTF16BE:
      if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) p += 2, n -= 2;
      return DecodeUTF16Bytes(p, n, true);
    case seUTF8:
    case seUTF8BOM:
    default:
      if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
      return UTF8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
  }
}

// Loads the file into list; missing or unreadable files raise EFOpenError.
void LoadInto(TStringList* list, const UnicodeString& sFile, std::optional<TStringsEncoding> encoding) {
  if (!encoding) {
    list->LoadFromFile(sFile);
    return;
  }
  TOwned<TFileStream> fs(New<TFileStream>(sFile, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
  const TBytes bytes = fs->ReadAllBytes();
  list->SetText(DecodeWith(bytes, *encoding));
  list->SetEncoding(*encoding);
}

// Length of the longest prefix of bytes that ends on a whole UTF-8 character.
size_t WholeUTF8Prefix(const std::string& bytes) {
  size_t n = bytes.size();
  // Step back over at most three continuation bytes to the lead byte of the last character.
  size_t i = n;
  int back = 0;
  while (i > 0 && back < 4 && (static_cast<Byte>(bytes[i - 1]) & 0xC0) == 0x80) --i, ++back;
  if (i == 0) return n;
  const Byte lead = static_cast<Byte>(bytes[i - 1]);
  size_t need = 1;
  if ((lead & 0xE0) == 0xC0)
    need = 2;
  else if ((lead & 0xF0) == 0xE0)
    need = 3;
  else if ((lead & 0xF8) == 0xF0)
    need = 4;
  else
    return n;  // ASCII or a stray byte: nothing was cut
  const size_t have = n - (i - 1);
  return have < need ? i - 1 : n;
}

void WriteAll(int fd, const std::string& data, const UnicodeString& sFile) {
  size_t done = 0;
  while (done < data.size()) {
    const Int64 w = fsys::Write(fd, data.data() + done, static_cast<Int64>(data.size() - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      throw EWriteError(u"Cannot write file \"" + sFile + u"\". " + ErrnoText(w < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(w);
  }
}

}  // namespace

UnicodeString LoadStringFromFile(const UnicodeString& sFile, std::optional<TStringsEncoding> Encoding,
                                 Integer iLimitLength) {
  if (iLimitLength > 0) {
    const Integer limit = iLimitLength > kMaxLimitedRead ? kMaxLimitedRead : iLimitLength;
    TOwned<TFileStream> fs(New<TFileStream>(sFile, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
    std::string bytes(static_cast<size_t>(limit), '\0');
    Int64 got = 0;
    while (got < limit) {
      const Int64 r = fs->Read(bytes.data() + got, limit - got);
      if (r <= 0) break;
      got += r;
    }
    bytes.resize(static_cast<size_t>(got));
    // A character the limit cuts in two is left out rather than shown as a replacement character.
    if (got == limit) bytes.resize(WholeUTF8Prefix(bytes));
    return UTF8ToString(bytes);
  }
  if (!FileExistsEx(sFile)) return UnicodeString();
  try {
    TOwned<TStringList> list(New<TStringList>());
    LoadInto(list.get(), sFile, Encoding);
    return list->GetText();
  } catch (const std::exception&) {
    return UnicodeString();
  }
}

UnicodeString LoadFileAsString(const UnicodeString& sFile, std::optional<TStringsEncoding> Encoding,
                               Integer iLimitLength) {
  return LoadStringFromFile(sFile, Encoding, iLimitLength);
}

TStringList* LoadFileAsStringList(const UnicodeString& sFile, std::optional<TStringsEncoding> Encoding) {
  TOwned<TStringList> list(New<TStringList>());
  LoadInto(list.get(), sFile, Encoding);
  return list.release();
}

IPtr<IHolder<TStringList>> LoadFileAsStringListH(const UnicodeString& sFile,
                                                 std::optional<TStringsEncoding> Encoding) {
  TOwned<TStringList> list(LoadFileAsStringList(sFile, Encoding));
  auto holder = MakeHolder(list.get());
  list.release();
  return holder;
}

UnicodeString LoadStreamAsString(TStream* s) {
  TOwned<TStringList> list(New<TStringList>());
  list->LoadFromStream(s);
  return list->GetText();
}

UnicodeString LoadStringFromStream(TStream* /*s*/, Integer /*iLimitLength*/) {
  throw ECritical(u"not implemented .. needs unicode consideration");
}

void SaveStringAsFile(const UnicodeString& sFile, UnicodeStringView s) {
  namespace fs = std::filesystem;
  const std::string target = FileNameToOS(sFile);
  const fs::path folder = fs::path(target).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw EFCreateError(u"Cannot create file \"" + sFile + u"\". " + UTF8ToString(ec.message()));
  }
  const std::string tmp = target + ".tmp", previous = target + ".previous";
  // The temporary file doubles as the lock that serialises writers of the same file: a writer holds an
  // exclusive lock on it until the rename is done. A writer that waited finds that its descriptor now
  // belongs to the renamed file and opens a fresh temporary file.
  TFd f;
  while (true) {
    f.fd = fsys::Open(tmp, fsys::ofWrite | fsys::ofCreate, 0644);
    if (f.fd < 0) throw EFCreateError(u"Cannot create file \"" + sFile + u"\". " + ErrnoText(errno));
    while (!fsys::LockExclusive(f.fd, true) && errno == EINTR) {
    }
    fsys::TFileStatus mine, named;
    if (fsys::HandleStat(f.fd, mine) && fsys::Stat(tmp, named) && mine.SameFile(named)) break;
    fsys::Close(f.fd);
    f.fd = -1;
  }
  fsys::TFileStatus old;
  const bool hadOld = fsys::Stat(target, old);
  try {
    if (!fsys::Truncate(f.fd, 0))
      throw EWriteError(u"Cannot write file \"" + sFile + u"\". " + ErrnoText(errno));
    if (hadOld) (void)fsys::ChangePermissions(f.fd, old.Permissions);
    WriteAll(f.fd, StringToUTF8(s), sFile);
    if (!fsys::Sync(f.fd)) throw EWriteError(u"Cannot write file \"" + sFile + u"\". " + ErrnoText(errno));
  } catch (...) {
    fsys::Unlink(tmp);
    throw;
  }
  // The old content stays reachable as ".previous" until the new file is in place; the rename itself
  // is atomic, so readers see the old or the new file, never a partial one.
  bool kept = false;
  if (hadOld) {
    fsys::Unlink(previous);
    kept = fsys::HardLink(target, previous);
  }
  if (!fsys::Rename(tmp, target)) {
    const int err = errno;
    fsys::Unlink(tmp);
    if (kept) fsys::Unlink(previous);
    throw EFCreateError(u"Cannot create file \"" + sFile + u"\". " + ErrnoText(err));
  }
  if (kept) fsys::Unlink(previous);
  // Closing the descriptor (TFd) releases the lock for the next writer.
}

void AppendTextToFile(const UnicodeString& sFile, UnicodeStringView s) {
  TFd f;
  f.fd = fsys::Open(FileNameToOS(sFile), fsys::ofReadWrite | fsys::ofCreate, 0644);
  if (f.fd < 0) {
    const int err = errno;
    if (err == ENOENT) throw EFCreateError(u"Cannot create file \"" + sFile + u"\". " + ErrnoText(err));
    throw EFOpenError(u"Cannot open file \"" + sFile + u"\". " + ErrnoText(err));
  }
  while (!fsys::LockExclusive(f.fd, true) && errno == EINTR) {
  }
  std::string bytes;
  bytes.reserve(s.size() * 2);
  for (char16_t c : s) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  TOwned<THandleStream> stream(New<THandleStream>(f.fd));
  stream->Seek(0, soEnd);
  Stream_GuaranteeWrite(stream.get(), bytes.data(), static_cast<Int64>(bytes.size()));
  // The lock goes with the descriptor when TFd closes it.
}

Integer CountLinesInTextFile(const UnicodeString& sFile) {
  if (!FileExistsEx(sFile)) return 0;
  TOwned<TStringList> list(New<TStringList>());
  list->LoadFromFile(sFile);
  return static_cast<Integer>(list->GetCount());
}

}  // namespace zp
