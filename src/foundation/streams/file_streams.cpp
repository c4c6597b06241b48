#include "foundation/streams/file_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/base/utf.h"

namespace zp {

UnicodeString ExpandFileNameForMessage(const UnicodeString& fileName) {
  if (!fileName.empty() && fileName[0] == u'/') return fileName;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return fileName;
  std::string base(cwd);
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
    h = ::open(os.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(rights));
  } else {
    const int access = mode & 3;
    const int flags = access == 1 ? O_WRONLY : (access == 2 ? O_RDWR : O_RDONLY);
    h = ::open(os.c_str(), flags | O_CLOEXEC);
  }
  FHandle = h;
  if (h == -1) {
    const UnicodeString reason = UTF8ToString(std::strerror(errno));
    const UnicodeString name = ExpandFileNameForMessage(fileName);
    if (create) throw EFCreateError(u"Cannot create file \"" + name + u"\". " + reason);
    throw EFOpenError(u"Cannot open file \"" + name + u"\". " + reason);
  }
  FFileName = fileName;
}

TBetterFileStream::~TBetterFileStream() {
  if (FHandle != -1) ::close(FHandle);
  FHandle = -1;
}

void TBetterFileStream::ReOpen() {
  if (FHandle != -1) ::close(FHandle);
  FHandle = -1;
}

void TSharedFileStream::Init() {
  inherited::Init();
  ICS(FLock);
}

TSharedFileStream::~TSharedFileStream() {
  if (FLock.LockObject) DCS(FLock);
}

TExternalMemoryStream::~TExternalMemoryStream() {
  // The memory belongs to the caller: keep the base destructor away from it.
  SetPointer(nullptr, 0);
}

void TExternalMemoryStream::SetExternalPointer(void* p, Int64 size) {
  SetPointer(static_cast<Byte*>(p), size);
  FPosition = 0;
}

Int64 TExternalMemoryStream::Write(const void* buffer, Int64 count) {
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  const Int64 n = std::min<Int64>(count, FSize - FPosition);
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

void TExternalMemoryStream::SetSize(Int64) {
  throw EStreamError(u"Cannot change the size of external memory");
}

}  // namespace zp
