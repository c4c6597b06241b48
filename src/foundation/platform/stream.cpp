/*
 * Moves bytes between callers and either a descriptor or a heap block that grows on demand. The
 * base class builds its whole-buffer loops, copying and size query on the virtual Read, Write and
 * Seek. Descriptor streams keep their position in the kernel, while memory streams keep block,
 * size and position in fields their methods share. A single Read or Write may move fewer bytes
 * than asked or return -1; ReadBuffer and WriteBuffer repeat it and turn a shortfall into an
 * exception.
 */
#include "foundation/platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/utf.h"
#include "foundation/platform/file_open_count.h"

namespace zp {

std::string FileNameToOS(UnicodeStringView fileName) {
  return StringToUTF8(fileName);
}

Int64 TStream::GetSize() {
  // The size is found by seeking to the end, so the position is saved first and put back
  // afterwards.
  const Int64 pos = Seek(0, soCurrent);
  const Int64 size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* buffer, Int64 count) {
  auto* p = static_cast<Byte*>(buffer);
  while (count > 0) {
    const Int64 n = Read(p, count);
    if (n <= 0) throw EReadError(u"Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
  auto* p = static_cast<const Byte*>(buffer);
  while (count > 0) {
    const Int64 n = Write(p, count);
    if (n <= 0) throw EWriteError(u"Stream write error");
    p += n;
    count -= n;
  }
}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  const Int64 total = count;
  // At most 64 KiB is held at once: 150000 bytes go as 65536, 65536 and 18928. The buffer has at
  // least one byte even when the source is empty.
  std::vector<Byte> buf(
      static_cast<size_t>(std::min<Int64>(count, 1 << 16) > 0 ? std::min<Int64>(count, 1 << 16) : 1));
  while (count > 0) {
    const Int64 n = std::min<Int64>(count, static_cast<Int64>(buf.size()));
    source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

TBytes TStream::ReadAllBytes() {
  const Int64 size = GetSize() - GetPosition();
  TBytes out(static_cast<size_t>(size > 0 ? size : 0));
  if (!out.empty()) ReadBuffer(out.data(), static_cast<Int64>(out.size()));
  return out;
}

Int64 THandleStream::Read(void* buffer, Int64 count) {
  for (;;) {
    const ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    // A signal that interrupts the call before any byte moved leads to a retry; other errors reach
    // the caller as -1 with errno set.
    if (errno != EINTR) return -1;
  }
}

Int64 THandleStream::Write(const void* buffer, Int64 count) {
  for (;;) {
    const ssize_t n = ::write(FHandle, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  return ::lseek(FHandle, offset, whence);
}

void THandleStream::SetSize(Int64 newSize) {
  const Int64 pos = GetPosition();
  if (::ftruncate(FHandle, newSize) != 0)
    throw EStreamError(u"Stream size error: " + UTF8ToString(std::strerror(errno)));
  // ftruncate leaves the file offset alone. After cutting to 40 with the offset at 100, a write
  // would otherwise leave a zero-filled gap, so the offset goes to 40.
  if (pos > newSize) Seek(newSize, soBeginning);
}

TFileStream::TFileStream(const UnicodeString& fileName, Word mode, LongWord rights) : FFileName(fileName) {
  CountFileOpen();
  const std::string os = FileNameToOS(fileName);
  if ((mode & fmCreate) == fmCreate) {
    FHandle = ::open(os.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, rights);
    if (FHandle < 0)
      throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + UTF8ToString(std::strerror(errno)));
  } else {
    // The low two bits choose the access: fmOpenRead | fmShareDenyWrite is 0x20, which gives 0
    // here and so O_RDONLY.
    const int access = mode & 3;
    const int flags = access == fmOpenWrite ? O_WRONLY : (access == fmOpenReadWrite ? O_RDWR : O_RDONLY);
    FHandle = ::open(os.c_str(), flags | O_CLOEXEC);
    if (FHandle < 0)
      throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + UTF8ToString(std::strerror(errno)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

Int64 TCustomMemoryStream::Read(void* buffer, Int64 count) {
  if (FPosition < 0 || count <= 0) return 0;
  // At position 90 of 100, a request for 20 yields 10; a position past the end makes n negative
  // and the result 0.
  const Int64 n = std::min<Int64>(count, FSize - FPosition);
  if (n <= 0) return 0;
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FSize + offset;
      break;
  }
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (FSize > 0) stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const UnicodeString& fileName) {
  TFileStream fs(fileName, fmCreate);
  SaveToStream(&fs);
}

TMemoryStream::~TMemoryStream() {
  std::free(FMemory);
}

void TMemoryStream::SetCapacity(Int64 capacity) {
  if (capacity == FCapacity) return;
  if (capacity <= 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  auto* p = static_cast<Byte*>(std::realloc(FMemory, static_cast<size_t>(capacity)));
  // realloc keeps the old block on failure, so FMemory changes only after this check and the
  // stream's contents survive the exception.
  if (!p) throw EOutOfMemory(u"Out of memory while expanding memory stream");
  FMemory = p;
  FCapacity = capacity;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) newSize = 0;
  // Rounds up to whole 8192-byte steps: 1 becomes 8192 and 8193 becomes 16384. Shrinking keeps the
  // block as it is.
  if (newSize > FCapacity) SetCapacity((newSize + 0x1FFF) & ~Int64(0x1FFF));
  FSize = newSize;
  if (FPosition > newSize) FPosition = newSize;
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
  if (FPosition < 0 || count <= 0) return 0;
  const Int64 end = FPosition + count;
  if (end > FSize) {
    // Growing by a quarter plus 8192 keeps repeated small writes from reallocating each time: 10
    // bytes into an empty stream reserve 8192, and one byte past that reserves 18432.
    if (end > FCapacity) SetCapacity(std::max<Int64>(end, FCapacity + FCapacity / 4 + 0x2000));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const Int64 n = stream->GetSize();
  // Sizing comes first because it reserves the block that ReadBuffer then fills directly.
  SetSize(n);
  if (n > 0) stream->ReadBuffer(FMemory, n);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const UnicodeString& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

TBytesStream::TBytesStream(const TBytes& bytes) {
  if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  // Writing left the position at the end, so it is rewound for the first Read.
  SetPosition(0);
}

TBytes TBytesStream::GetBytes() const {
  return TBytes(FMemory, FMemory + FSize);
}

}  // namespace zp
