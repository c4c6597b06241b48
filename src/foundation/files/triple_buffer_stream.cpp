#include "foundation/files/triple_buffer_stream.h"

#include <cerrno>
#include <cstring>

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/platform/file_system.h"

namespace zp {

void TTripleBufferMemoryFileStream::TBufferInfo::Init() {
  used = 0;
  appended = 0;
  data.reset();
  dirty = false;
  size = 0;
  offset = -1;
  appending = false;
}

void TTripleBufferMemoryFileStream::TBufferInfo::Finalize() {
  Init();
}

TTripleBufferMemoryFileStream::TTripleBufferMemoryFileStream(const UnicodeString& fileName, Word mode,
                                                             LongWord rights)
    : TFileStream(fileName, mode, rights), FWritable((mode & 0xFF00) == 0xFF00 || (mode & 3) != 0) {}

void TTripleBufferMemoryFileStream::Init() {
  inherited::Init();
  ICS(FSizeLock, ClassName() + u"-size");
  FPrimary = &FRecords[0];
  FSecondary = &FRecords[1];
  FTertiary = &FRecords[2];
  for (auto& r : FRecords) r.Init();
}

TTripleBufferMemoryFileStream::~TTripleBufferMemoryFileStream() {
  try {
    FinalizeBuffers();
  } catch (const std::exception& e) {
    Log(this, u"Data not written back at close of " + FFileName + u": " + ExceptionText(e));
  }
  if (FSizeLock.LockObject) DCS(FSizeLock);
}

Int64 TTripleBufferMemoryFileStream::GetSize_Native() {
  const Int64 end = fsys::Seek(FHandle, 0, soEnd);
  return end < 0 ? 0 : end;
}

Int64 TTripleBufferMemoryFileStream::GetSize() {
  TCSGuard g(FSizeLock);
  if (!FCachedSizeValid) {
    FBaseSize = GetSize_Native();
    FCachedSizeValid = true;
  }
  // The file's bytes together with what the buffers hold past them.
  Int64 size = FBaseSize;
  for (const auto& r : FRecords)
    if (r.offset >= 0 && r.dirty) size = std::max(size, r.offset + r.used + r.appended);
  return size;
}

void TTripleBufferMemoryFileStream::SetSize(Int64 newSize) {
  FinalizeBuffers();
  if (!fsys::Truncate(FHandle, newSize))
    throw EStreamError(u"Unable to set the size of " + FFileName + u": " + IntToStr(errno));
  TCSGuard g(FSizeLock);
  FCachedSizeValid = false;
}

Int64 TTripleBufferMemoryFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = GetSize() + offset;
      break;
  }
  return FPosition;
}

void TTripleBufferMemoryFileStream::SetBufferSize(LongInt size) {
  FinalizeBuffers();
  FBufferSize = size;
}

void TTripleBufferMemoryFileStream::FinishFlush() {
  throw Exception(u"unimplemented");
}

void TTripleBufferMemoryFileStream::FinalizeBuffers() {
  TFirstFailure failure;
  failure.Run([this] { EndAllCommands(); });
  bool flushed = true;
  for (TBufferInfo* r : {FPrimary, FSecondary, FTertiary}) {
    try {
      Sync_FlushBuffer(r);
    } catch (...) {
      flushed = false;
      failure.Keep();
    }
  }
  if (flushed) {
    TCSGuard g(FSizeLock);
    for (auto& r : FRecords)
      if (r.data) r.Finalize();
  }
  failure.Raise();
}

void TTripleBufferMemoryFileStream::EndAllCommands() {
  Tcmd_MFS_FlushAndPrefetch* c = FPending;
  if (!c) return;
  FPending = nullptr;
  c->EndCommand();
}

void TTripleBufferMemoryFileStream::ResetRecord(TBufferInfo* record) {
  TCSGuard g(FSizeLock);
  record->Init();
}

void TTripleBufferMemoryFileStream::AllocateBufferIfNeeded(TBufferInfo* record) {
  const LongInt size = GetBufferSize();
  if (record->data && record->size == size) return;
  if (record->data) {
    Sync_FlushBuffer(record);
    ResetRecord(record);
  }
  record->data.reset(new Byte[static_cast<size_t>(size)]());
  record->size = size;
}

bool TTripleBufferMemoryFileStream::IsInBufferRange(Int64 position, TBufferInfo* record) {
  AllocateBufferIfNeeded(record);
  return record->offset >= 0 && position >= record->offset && position < record->offset + record->size;
}

void TTripleBufferMemoryFileStream::FetchBuffer(Int64 position, bool force) {
  if (!force && IsInBufferRange(position, FPrimary)) return;
  // The third buffer belongs to the background command until it has ended.
  EndAllCommands();
  TBufferInfo* p = FPrimary;
  TBufferInfo* s = FSecondary;
  TBufferInfo* t = FTertiary;
  if (IsInBufferRange(position, s)) {
    FPrimary = s;
    FSecondary = p;
  } else {
    // The third record becomes primary, the primary secondary, the secondary the next to reuse.
    FPrimary = t;
    FSecondary = p;
    FTertiary = s;
    if (!IsInBufferRange(position, t)) Sync_Fetch(position, t);
  }
  BeginFlushAndPrefetch();
  AllocateBufferIfNeeded(FPrimary);
}

void TTripleBufferMemoryFileStream::BeginFlushAndPrefetch() {
  const TBufferInfo* p = FPrimary;
  if (p->offset < 0) return;
  const Int64 next = p->offset + p->used;
  // A primary short of a whole segment ends the file: the segment after its data is its own.
  if (next < p->offset + GetBufferSize()) return;
  if (IsInBufferRange(next, FSecondary)) return;
  auto* c = New<Tcmd_MFS_FlushAndPrefetch>();
  c->Stream = this;
  c->PrefetchPosition = next;
  c->Record = FTertiary;
  FPending = c;
  c->Start();
}

void Tcmd_MFS_FlushAndPrefetch::DoExecute() {
  SetStatus(u"Block:" + IntToStr(PrefetchPosition / Stream->GetBufferSize()) + u" " + Stream->GetFileName());
  Stream->Sync_FlushBuffer(Record);
  Stream->Sync_Fetch(PrefetchPosition, Record);
}

void TTripleBufferMemoryFileStream::Sync_Fetch(Int64 position, TBufferInfo* record) {
  // A record taken for another segment writes its bytes back first: nothing written is lost.
  Sync_FlushBuffer(record);
  if (position < 0)
    throw Exception(u"Cannot seek to a negative position! @" + IntToHex(position & 0xFFFFFFFF, 8));
  const Int64 bs = GetBufferSize();
  const Int64 start = (position / bs) * bs;
  Log(this,
      FFileName.substr(FFileName.rfind(u'/') + 1) + u" Prefetch @" + IntToStr(start) + u" into @block:" +
          FloatToStr(static_cast<double>(start) / static_cast<double>(bs)) + u" @ptr" +
          IntToStr(static_cast<Int64>(reinterpret_cast<NativeUInt>(record) & 0xFFFFFFFFu)),
      u"MFS");
  AllocateBufferIfNeeded(record);
  Int64 onDisk;
  {
    // The counters change under the size lock: a size query on the other thread reads all three records.
    TCSGuard g(FSizeLock);
    const Int64 size = GetSize();
    onDisk = FBaseSize;
    record->offset = start;
    record->appended = 0;
    record->dirty = false;
    record->used = 0;
    record->appending = start + bs - 1 >= size;
  }
  const Int64 want = std::max<Int64>(0, std::min<Int64>(bs, onDisk - start));
  const Int64 got = want > 0 ? BaseGuaranteeRead(start, record->data.get(), want, false) : 0;
  {
    TCSGuard g(FSizeLock);
    record->SetUsed(static_cast<LongInt>(got));
  }
  std::memset(record->data.get() + got, 0, static_cast<size_t>(bs - got));
  Log(this,
      UnicodeString(record->appending ? u"Prefetch (append) got " : u"Prefetch got ") + IntToStr(got) +
          u" bytes ",
      u"MFS");
}

void TTripleBufferMemoryFileStream::Sync_FlushBuffer(TBufferInfo* record) {
  if (!record || !record->dirty || record->offset < 0) return;
  const Int64 amount = static_cast<Int64>(record->used) + record->appended;
  Log(this, u"begin flush @" + IntToStr(record->offset) + u" size:" + IntToStr(amount), u"MFS");
  TCSGuard g(FSizeLock);
  // Bytes between the file's end and the record's offset become a gap of zeros.
  Int64 written = 0;
  while (written < amount) {
    const Int64 n =
        fsys::WriteAt(FHandle, record->data.get() + written, amount - written, record->offset + written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EWriteError(u"Unable to write " + IntToStr(amount - written) + u" bytes at " +
                        IntToStr(record->offset + written) + u" of " + FFileName + u": " + IntToStr(errno));
    written += n;
    Log(this, u"wrote " + IntToStr(n) + u" total:" + IntToStr(written), u"MFS");
  }
  Log(this, u"flush complete", u"MFS");
  record->dirty = false;
  record->SetUsed(static_cast<LongInt>(amount));
  record->appended = 0;
  FBaseSize = std::max(FBaseSize, record->offset + amount);
}

Int64 TTripleBufferMemoryFileStream::BaseGuaranteeRead(Int64 offset, void* buffer, Int64 count, bool raise) {
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    const Int64 n = fsys::ReadAt(FHandle, p + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (raise)
        throw triple::EBaseStreamGuarantee(u"Unable to guarantee read at position " + IntToStr(FPosition));
      break;
    }
    done += n;
  }
  return done;
}

Int64 TTripleBufferMemoryFileStream::Read(void* buffer, Int64 count) {
  if (count <= 0) return 0;
  FetchBuffer(FPosition, false);
  TBufferInfo* p = FPrimary;
  const Int64 rel = FPosition - p->offset;
  // Inside the stream's size, bytes the buffer was not given are a gap of zeros.
  const Int64 avail = std::min<Int64>(p->size, GetSize() - p->offset);
  if (rel >= avail) return 0;
  const Int64 n = std::min(avail - rel, count);
  std::memcpy(buffer, p->data.get() + rel, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Int64 TTripleBufferMemoryFileStream::Write(const void* buffer, Int64 count) {
  if (count <= 0 || !FWritable) return 0;
  if (FPosition < 0)
    throw Exception(u"Cannot seek to a negative position! @" + IntToHex(FPosition & 0xFFFFFFFF, 8));
  FetchBuffer(FPosition, false);
  TBufferInfo* p = FPrimary;
  const Int64 rel = FPosition - p->offset;
  const Int64 n = std::min<Int64>(p->size - rel, count);
  std::memcpy(p->data.get() + rel, buffer, static_cast<size_t>(n));
  FPosition += n;
  TCSGuard g(FSizeLock);
  p->dirty = true;
  const Int64 end = rel + n - p->used;
  if (end > p->appended) p->appended = static_cast<LongInt>(end);
  return n;
}

}  // namespace zp
