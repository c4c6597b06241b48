/*
 * Opens, creates and closes files behind the stream classes, and lets a stream work on memory
 * owned by the caller. The constructor of TBetterFileStream goes through OpenHandle, which turns a
 * failed open into an exception with the full name and the system's reason. A handle of -1 means
 * closed throughout.
 */
#include "foundation/streams/file_streams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"

namespace zp {

// The name is only joined to the current folder: in "/tmp", "../a" gives "/tmp/../a". If the
// current folder is unknown, the name comes back unchanged.
UnicodeString ExpandFileNameForMessage(const UnicodeString& fileName) {
  if (!fileName.empty() && fileName[0] == u'/') return fileName;
  std::string base = fsys::CurrentFolder();
  if (base.empty()) return fileName;
  if (base.empty() || base.back() != '/') base += '/';
  return UTF8ToString(base) + fileName;
}

TBetterFileStream::TBetterFileStream(const UnicodeString& fileName, Word mode, LongWord rights, LongWord) {
  OpenHandle(fileName, mode, rights);
}

void TBetterFileStream::OpenHandle(const UnicodeString& fileName, Word mode, LongWord rights) {
  const std::string os = StringToUTF8(fileName);
  const bool create = (mode & 0xFF00) == 0xFF00;
  int h;
  if (create) {
    h = fsys::Open(os, fsys::ofReadWrite | fsys::ofCreate | fsys::ofTruncate, rights);
  } else {
    // Bits 0-1 choose the access: 1 writes, 2 reads and writes, 0 and 3 read only. The other bits
    // are not used here.
    const LongWord access = mode & 3u;
    const LongWord flags = access == 1 ? fsys::ofWrite : (access == 2 ? fsys::ofReadWrite : fsys::ofRead);
    h = fsys::Open(os, flags);
  }
  FHandle = h;
  if (h == -1) {
    // Taken before the name is expanded, because asking for the current folder may overwrite
    // errno.
    const UnicodeString reason = UTF8ToString(std::strerror(errno));
    const UnicodeString name = ExpandFileNameForMessage(fileName);
    if (create) throw EFCreateError(u"Cannot create file \"" + name + u"\". " + reason);
    throw EFOpenError(u"Cannot open file \"" + name + u"\". " + reason);
  }
  FFileName = fileName;
}

TBetterFileStream::~TBetterFileStream() {
  if (FHandle != -1) fsys::Close(FHandle);
  FHandle = -1;
}

void TBetterFileStream::ReOpen() {
  if (FHandle != -1) fsys::Close(FHandle);
  // Marks the handle as closed, so the destructor does not close the same number again after the
  // system has reused it.
  FHandle = -1;
}

void TSharedFileStream::Init() {
  inherited::Init();
  ICS(FLock);
}

TSharedFileStream::~TSharedFileStream() {
  // The lock is created in Init and not in the constructor, so it is destroyed only if it exists.
  if (FLock.LockObject) DCS(FLock);
}

TExternalMemoryStream::~TExternalMemoryStream() {
  // The memory belongs to the caller: keep the base destructor away from it.
  SetPointer(nullptr, 0);
}

void TExternalMemoryStream::SetExternalPointer(void* p, Int64 size) {
  SetPointer(static_cast<Byte*>(p), size);
  // The old position could lie beyond the end of the new block.
  FPosition = 0;
}

Int64 TExternalMemoryStream::Write(const void* buffer, Int64 count) {
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  // With size 10 and position 8, a write of 5 bytes copies 2 and returns 2. Callers must compare
  // the result with count to notice a short write.
  const Int64 n = std::min<Int64>(count, FSize - FPosition);
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

void TExternalMemoryStream::SetSize(Int64) {
  throw EStreamError(u"Cannot change the size of external memory");
}

}  // namespace zp
