/*
 * Caches a file in equal segments, whose records sit in FTable ordered by recent use, slot 0 being
 * the primary. Read and Write first try to move the rest of a segment directly between caller and
 * file; otherwise FetchBuffer brings the segment to slot 0 and the record serves the bytes.
 * Written bytes stay in their record until it is reused or flushed, so FCachedSize, the logical
 * size, can run ahead of the file on disk. One background command at a time may write back and
 * refill the last slot, and EndAllCommands must run before other records are searched or changed.
 * Its failure is stored and thrown by a later call.
 */
#include "foundation/streams/multi_buffer_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

namespace {

UnicodeString Bool(bool b) {
  return b ? u"TRUE" : u"FALSE";
}

UnicodeString Hex16(UInt64 v) {
  return IntToHex(static_cast<Int64>(v), 16);
}

// Keeps released blocks for reuse by exact size. The pool is shared by all streams and their
// background threads, hence the lock.
class TSegmentPool {
 public:
  // Ten blocks of 1562500 bytes fit (15625000 of 16777216); an eleventh would exceed the limit and
  // goes back to the heap.
  static constexpr size_t MaxHeld = 16u << 20;
  static constexpr size_t MaxBlocks = 256;
  // Smaller blocks come cheaply from the heap.
  static constexpr size_t MinSize = 16384;

  Byte* Take(size_t size) {
    if (size >= MinSize) {
      std::lock_guard<std::mutex> g(FLock);
      // Searched from the end, so the block released last is reused first.
      for (size_t i = FFree.size(); i-- > 0;) {
        if (FFree[i].first != size) continue;
        Byte* p = FFree[i].second;
        FFree.erase(FFree.begin() + static_cast<std::ptrdiff_t>(i));
        FHeld -= size;
        return p;
      }
    }
    return new Byte[size];
  }

  void Give(Byte* p, size_t size) {
    if (size >= MinSize) {
      std::lock_guard<std::mutex> g(FLock);
      if (FHeld + size <= MaxHeld && FFree.size() < MaxBlocks) {
        FFree.emplace_back(size, p);
        FHeld += size;
        return;
      }
    }
    delete[] p;
  }

 private:
  std::mutex FLock;
  std::vector<std::pair<size_t, Byte*>> FFree;
  size_t FHeld = 0;
};

// Never destroyed: a stream that outlives static destruction still gives its blocks back.
TSegmentPool& SegmentPool() {
  static TSegmentPool* pool = new TSegmentPool;
  return *pool;
}

}  // namespace

// The size travels with the pointer, since the pool files blocks by the exact size they were taken
// with.
void TSegmentRelease::operator()(Byte* p) const {
  if (p) SegmentPool().Give(p, Size);
}

// The bytes are not cleared and may hold data of an earlier segment; the user of the block must
// fill or mask them.
TSegmentBytes TakeSegmentBytes(Int64 size) {
  const size_t n = static_cast<size_t>(size);
  return TSegmentBytes(SegmentPool().Take(n), TSegmentRelease{n});
}

// ---- TBufferInfo ---------------------------------------------------------------------------------

void TBufferInfo::ReleaseMask() {
  // Kept for the next segment of this record: taking a mask anew costs page faults.
  if (mask) spareMask = std::move(mask);
}

// Puts the record in the state "no segment" (offset -1) with no valid byte (highestwrite -1).
// Unwritten data is dropped, so callers flush first. size and the spare mask survive.
void TBufferInfo::Init() {
  ptr.reset();
  ReleaseMask();
  offset = -1;
  highestwrite = -1;
  origfetched = 0;
  dirty = false;
  wasread = false;
  wasreadByClient = false;
}

void TBufferInfo::Cleanup() {
  ptr.reset();
  ReleaseMask();
  dirty = false;
  highestwrite = -1;
  offset = -1;
}

// Setting size to 0 makes AllocateBufferIfNeeded see a mismatch later and allocate for the segment
// size then in force.
void TBufferInfo::Finalize() {
  Cleanup();
  offset = -1;
  size = 0;
}

// Masks are as long as the segment, so both are dropped along with the bytes when the size
// changes.
void TBufferInfo::SetSize(Int64 newSize) {
  if (newSize == size) return;
  ptr.reset();
  mask.reset();
  spareMask.reset();
  size = newSize;
  AllocatePointerIfNeeded();
}

void TBufferInfo::AllocatePointerIfNeeded() {
  if (size > 0 && !ptr) ptr = TakeSegmentBytes(size);
}

void TBufferInfo::FetchFromStream(TMultiBufferMemoryFileStream* stream) {
  AllocatePointerIfNeeded();
  const Int64 onDisk = stream->BaseSize();
  Int64 n = 0;
  if (offset < onDisk) {
    // Limited by the logical size and by the file: with size 4, offset 8 and 10 bytes in both, 2
    // bytes are read, highestwrite becomes 1 and the other 2 bytes are zeroed.
    const Int64 want = std::min(std::min(stream->CachedSize(), onDisk) - offset, size);
    n = want > 0 ? stream->BaseReadAt(offset, ptr.get(), want, false) : 0;
    origfetched = n;
    highestwrite = n - 1;
  }
  // Bytes past the file's data read as zero, as a gap in the file does.
  if (n < size) std::memset(ptr.get() + n, 0, static_cast<size_t>(size - n));
  wasread = true;
}

// A record without a mask is loaded, so its bytes up to highestwrite are valid and go out in one
// write. With a mask just the written runs may go out, because the bytes between them are
// undefined: for bytes 2-3 and 8-9 the loop makes two writes of 2 bytes.
void TBufferInfo::FlushToStream(TMultiBufferMemoryFileStream* stream) {
  if (!mask) {
    if (offset < 0) return;
    if (highestwrite >= 0) stream->BaseWriteAt(offset, ptr.get(), highestwrite + 1, true);
    dirty = false;
    return;
  }
  Int64 i = 0;
  while (i <= highestwrite) {
    const Int64 start = FindMaskValue(i, 0);
    if (start >= size || start > highestwrite) break;
    const Int64 end = std::min(FindMaskValue(start, 255), highestwrite + 1);
    const Int64 filePos = offset + start;
    if (filePos < 0) throw ECritical(u"i<0 very bad i=" + IntToStr(filePos));
    stream->BaseWriteAt(filePos, ptr.get() + start, end - start, true);
    i = end;
  }
  // Reached after the writes have succeeded; if one throws, the mask still marks the bytes for
  // another attempt. Once cleared, a merge in Read takes these bytes from the file, which now
  // holds them.
  std::memset(mask.get(), 255, static_cast<size_t>(size));
  // The record stays dirty: a later write-back finds no written byte and writes nothing.
}

// Loads the segment on first use, so a record placed without loading costs no disk read until a
// client reads it. Returns at most what is left in this segment, and 0 exactly at the limit; a
// position beyond the limit throws.
Int64 TBufferInfo::Read(Int64 localPosition, void* buffer, Int64 count, Int64 validEnd) {
  if (!wasread) {
    if (mask) {
      // Written but never loaded: merge the file's bytes under the written ones.
      const TSegmentBytes written = TakeSegmentBytes(size);
      std::memcpy(written.get(), ptr.get(), static_cast<size_t>(size));
      // FetchFromStream sets highestwrite to the last byte it loaded, which may lie below the last
      // written one.
      const Int64 before = highestwrite;
      FetchFromStream(owner);
      for (Int64 k = 0; k < size; ++k)
        if (mask[static_cast<size_t>(k)] == 0) ptr[static_cast<size_t>(k)] = written[static_cast<size_t>(k)];
      ReleaseMask();
      highestwrite = std::max(highestwrite, before);
      // With the mask gone, nothing tells written bytes from loaded ones any more, so the next
      // write-back must write the segment up to highestwrite.
      dirty = true;
    } else {
      FetchFromStream(owner);
    }
  }
  // Inside the stream's size, bytes that neither the file nor a write supplied are a gap of zeros.
  const Int64 limit = std::max(highestwrite + 1, std::min(validEnd, size));
  const Int64 n = std::min(limit - localPosition, count);
  if (n < 0) throw ECritical(u"Read past EOF at " + IntToStr(localPosition) + u" " + DebugString());
  if (n > 0) std::memcpy(buffer, ptr.get() + localPosition, static_cast<size_t>(n));
  wasreadByClient = true;
  return n;
}

// Stores what fits in the segment and returns that count: at 4000 of 4096, a write of 200 bytes
// stores 96 and the caller must go on with the rest.
Int64 TBufferInfo::Write(Int64 localPosition, const void* buffer, Int64 count) {
  AllocatePointerIfNeeded();
  // In the mask 255 means not written and 0 written. A loaded record needs none, as its other
  // bytes are already valid.
  if (!wasread && !mask) {
    // The bytes not written are never shown: a read first merges the file's bytes under the written ones.
    mask = spareMask ? std::move(spareMask) : TakeSegmentBytes(size);
    std::memset(mask.get(), 255, static_cast<size_t>(size));
  }
  const Int64 n = std::min(count, size - localPosition);
  if (n < 0 || localPosition < 0)
    throw ECritical(u"Trying to write to a buffer that doesn't represent this part of the file.");
  std::memcpy(ptr.get() + localPosition, buffer, static_cast<size_t>(n));
  if (highestwrite < localPosition + n - 1) highestwrite = localPosition + n - 1;
  if (mask) std::memset(mask.get() + localPosition, 0, static_cast<size_t>(n));
  dirty = true;
  return n;
}

// Returns the first index at or after from that holds value, or size if there is none, so the
// result can serve directly as the end of a run.
Int64 TBufferInfo::FindMaskValue(Int64 from, Byte value) const {
  if (!mask) return size;
  from = std::max<Int64>(from, 0);
  if (from >= size) return size;
  const void* hit = std::memchr(mask.get() + from, value, static_cast<size_t>(size - from));
  return hit ? static_cast<const Byte*>(hit) - mask.get() : size;
}

UnicodeString TBufferInfo::DebugString() const {
  return u"[ptr:" + Hex16(reinterpret_cast<NativeUInt>(ptr.get()) & 0xFFFFFFFFu) + u"]" + u"[origfetched:" +
         IntToStr(origfetched) + u"]" + u"[highestwrite:" + IntToStr(highestwrite) + u"]" + u"[offset:" +
         Hex16(static_cast<UInt64>(offset)) + u"]" + u"[size:" + IntToStr(size) + u"]" + u"[wasread:" +
         Bool(wasread) + u"]" + u"[mask:" + Hex16(reinterpret_cast<NativeUInt>(mask.get()) & 0xFFFFFFFFu) +
         u"]" + u"[wasreadByClient:" + Bool(wasreadByClient) + u"]";
}

// ---- TMultiBufferMemoryFileStream ----------------------------------------------------------------

void TMultiBufferMemoryFileStream::AssertOpenFlags(Word mode, const UnicodeString& className) {
  // Bits of the creation mode are exempt; otherwise a set lowest bit is refused. Reading must be
  // possible because a partly written segment may have to be merged with the file's bytes.
  if ((mode & 0xFF00) != 0xFF00 && (mode & 1))
    throw Exception(className + u" does not support opening for write only mode.  Open read-write instead.");
}

// The comma expression checks the mode before the base class constructor gets the file name, so a
// refused mode leaves the file untouched.
TMultiBufferMemoryFileStream::TMultiBufferMemoryFileStream(const UnicodeString& fileName, Word mode,
                                                           LongWord rights, LongWord flags)
    : TSharedFileStream((AssertOpenFlags(mode, u"TMultiBufferMemoryFileStream"), fileName), mode, rights,
                        flags),
      FWritable((mode & 0xFF00) == 0xFF00 || (mode & 3) != 0) {}

// The order matters: GetSize_Native takes the seek lock, and SetBufferSegments flushes through
// FTable, so the locks, the records and the table must exist before them. Records are made for all
// MaxSegments slots, and the table holds pointers so that reordering moves no data.
void TMultiBufferMemoryFileStream::Init() {
  inherited::Init();
  ICS(FSeekLock, u"MBFS-seek");
  ICS(FSizeLock, u"MBFS-size");
  FRecords.reset(new TBufferInfo[MaxSegments]);
  for (Int64 i = 0; i < MaxSegments; ++i) {
    FRecords[static_cast<size_t>(i)].Init();
    FRecords[static_cast<size_t>(i)].owner = this;
    FTable[i] = &FRecords[static_cast<size_t>(i)];
  }
  SetBufferSegments(32);
  PrefetchThreshold = 250000;
  FCachedSize = GetSize_Native();
}

// Writes back what an unclosed stream still holds. Failures can only be logged here, so callers
// that must know about them call Close.
TMultiBufferMemoryFileStream::~TMultiBufferMemoryFileStream() {
  if (FRecords && !FClosed) {
    try {
      ReleaseQueue();
      FinalizeBuffers();
    } catch (const std::exception& e) {
      Log(this, u"Data not written back at close of " + FFileName + u": " + ExceptionText(e));
    }
    if (FBackgroundFailure) {
      try {
        std::rethrow_exception(FBackgroundFailure);
      } catch (const std::exception& e) {
        Log(this, u"Background write-back of " + FFileName + u" had failed: " + ExceptionText(e));
      }
    }
  }
  if (FSeekLock.LockObject) DCS(FSeekLock);
  if (FSizeLock.LockObject) DCS(FSizeLock);
}

void TMultiBufferMemoryFileStream::Close() {
  // The flag is set before the work, so neither a second Close nor the destructor repeats it, even
  // after a failure.
  if (FClosed) return;
  FClosed = true;
  std::exception_ptr failure;
  try {
    ReleaseQueue();
    FinalizeBuffers();
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure of this write-back takes precedence over one stored earlier. Either is thrown after
  // ReOpen has run.
  if (!failure) failure = FBackgroundFailure;
  FBackgroundFailure = nullptr;
  ReOpen();
  if (failure) std::rethrow_exception(failure);
}

// Collects the background command if it has finished and does not wait for one still running. The
// stored failure is cleared before the throw, so it is reported once.
void TMultiBufferMemoryFileStream::CheckBackgroundFailure() {
  if (FPending && FPending->IsComplete()) EndAllCommands();
  if (!FBackgroundFailure) return;
  std::exception_ptr e = FBackgroundFailure;
  FBackgroundFailure = nullptr;
  std::rethrow_exception(e);
}

// Rounds down but stays at 1 or more, so divisions by the segment size are valid: 12 bytes in 2
// segments give 6.
Int64 TMultiBufferMemoryFileStream::BufferSegmentSize() const {
  const Int64 segs = FBufferSegments > 0 ? FBufferSegments : 32;
  return std::max<Int64>(1, GetBufferSize() / segs);
}

void TMultiBufferMemoryFileStream::SetBufferSize(LongInt size) {
  // Cached segments are aligned to the old segment size and must be written back and dropped
  // before it changes.
  FinalizeBuffers();
  FBufferSize = size;
}

void TMultiBufferMemoryFileStream::SetBufferSegments(Int64 count) {
  count = std::min(count, MaxSegments);
  if (count < 2) count = 2;  // the primary and the least recently used record must differ
  if (count == FBufferSegments) return;
  // A new count changes the segment size and the number of slots searched, so cached segments
  // cannot be carried over.
  FinalizeBuffers();
  FBufferSegments = count;
}

// The size on disk, which may be below FCachedSize while written segments wait in the cache. A
// failed query gives 0.
Int64 TMultiBufferMemoryFileStream::GetSize_Native() {
  TCSGuard g(FSeekLock);
  fsys::TFileStatus st;
  return fsys::HandleStat(FHandle, st) ? st.Size : 0;
}

Int64 TMultiBufferMemoryFileStream::GetSize() {
  CheckBackgroundFailure();
  return FCachedSize;
}

void TMultiBufferMemoryFileStream::SetSize(Int64 newSize) {
  CheckBackgroundFailure();
  // The background step needs the seek lock: end it before taking that lock.
  FinalizeBuffers();
  TCSGuard g(FSeekLock);
  if (!fsys::Truncate(FHandle, newSize))
    throw EStreamError(u"Unable to set the size of " + FFileName + u": " + IntToStr(errno));
  FCachedSize = newSize;
  // FGrownSize must not stay beyond a shortened file, or GetMaxWritePositionFromBuffers would
  // report the old end.
  FGrownSize = std::min<Int64>(FGrownSize, newSize);
}

// Just sets the number; file access passes explicit offsets. A negative result is accepted here
// and rejected when FetchBuffer gets it.
Int64 TMultiBufferMemoryFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FCachedSize + offset;
      break;
  }
  return FPosition;
}

TBufferInfo* TMultiBufferMemoryFileStream::GetBufferForRange(Int64 position) const {
  const Int64 i = GetBufferIndexForRange(position);
  return i < 0 ? nullptr : FTable[i];
}

// Searches the slots in use, most recent first, and gives -1 when the position is not cached.
Int64 TMultiBufferMemoryFileStream::GetBufferIndexForRange(Int64 position) const {
  for (Int64 i = 0; i < FBufferSegments; ++i)
    if (FTable[i]->IsInRange(position)) return i;
  return -1;
}

// Rotates rather than swaps: index 2 turns [A, B, C, D] into [C, A, B, D]. The others keep their
// order, so the last slot in use stays the least recently used.
void TMultiBufferMemoryFileStream::SwapBuffers(Int64 index) {
  TBufferInfo* moving = FTable[index];
  for (Int64 k = index; k > 0; --k) FTable[k] = FTable[k - 1];
  FTable[0] = moving;
}

void TMultiBufferMemoryFileStream::AllocateBufferIfNeeded(TBufferInfo* record) {
  const Int64 seg = BufferSegmentSize();
  if (record->size != seg) {
    Sync_FlushBuffer(record);
    record->Init();
    record->SetSize(seg);
  }
}

void TMultiBufferMemoryFileStream::FetchBuffer(Int64 position, bool force, bool forWrite) {
  if (position < 0) throw ECritical(u"position cannot be < 0");
  AllocateBufferIfNeeded(GetFPrimaryBuffer());
  // No wait is needed on this path: the background command works on the last slot's record, and
  // with at least 2 segments that is not the primary.
  if (!force && GetFPrimaryBuffer()->IsInRange(position)) return;
  // The command may be loading the very segment wanted, so it must end before the table is
  // searched.
  EndAllCommands();
  const Int64 i = GetBufferIndexForRange(position);
  if (i >= 1) {
    SwapBuffers(i);
  } else if (i < 0) {
    EndAllCommands();
    // Loading is put off for writes, and while the current primary has not been read by the
    // client, as in a run of writes. If a read follows, TBufferInfo::Read loads the segment then.
    const bool noLoad = forWrite || !GetFPrimaryBuffer()->wasreadByClient;
    Sync_Fetch(position, GetFTertiaryBuffer(), noLoad);
    SwapBuffers(FBufferSegments - 1);
  }
  // Small segments are not worth a background step; with the default threshold they must have at
  // least 250000 bytes.
  if (BufferSegmentSize() >= PrefetchThreshold) BeginFlushAndPrefetch(position + BufferSegmentSize());
  AllocateBufferIfNeeded(GetFPrimaryBuffer());
}

// Runs on the caller's thread from FetchBuffer or on the queue's thread from the background
// command. The old segment is written back before its record is reused.
void TMultiBufferMemoryFileStream::Sync_Fetch(Int64 position, TBufferInfo* record, bool noLoad) {
  Sync_FlushBuffer(record);
  if (position < 0)
    throw Exception(u"Cannot seek to a negative position! @" + Hex16(static_cast<UInt64>(position)));
  const Int64 seg = BufferSegmentSize();
  // Segments start at multiples of the segment size: with 1000, position 2500 belongs to the
  // segment at 2000.
  const Int64 start = (position / seg) * seg;
  // The record's bytes are kept when the segment size is unchanged: taking them anew costs page faults.
  TSegmentBytes keep;
  if (record->size == seg) keep = std::move(record->ptr);
  record->Finalize();
  record->Init();
  record->owner = this;
  if (keep) {
    record->ptr = std::move(keep);
    // Set directly, because SetSize would compare with the 0 left by Finalize and drop the kept
    // bytes and the spare mask.
    record->size = seg;
  } else {
    record->SetSize(seg);
  }
  record->offset = start;
  if (!noLoad) {
    record->FetchFromStream(this);
    ModAfterLoad(record);
  }
}

// GrowFile goes first, as it checks the quota and fills a gap before the segment when the logical
// size does not reach its start.
void TMultiBufferMemoryFileStream::Sync_FlushBuffer(TBufferInfo* record) {
  if (!record || !record->dirty || record->offset < 0) return;
  GrowFile(record->offset);
  record->FlushToStream(this);
}

void TMultiBufferMemoryFileStream::GrowFile(Int64 position) {
  if (!FWritable || position < 0) return;
  LockSize();
  // Releases both locks also when the quota check or a write throws.
  struct TUnlock {
    TMultiBufferMemoryFileStream* s;
    ~TUnlock() { s->UnlockSize(); }
  } unlock{this};
  if (SizeLimit > 0 && SizeLimit < position) throw ECritical(u"File size exceeds quota set in SizeLimit.");
  if (FCachedSize < position) {
    // A dirty segment that starts past the logical size: the file reaches it with filler bytes.
    const Int64 onDisk = GetSize_Native();
    if (onDisk < position) BaseWriteZeros(onDisk, position);
  }
  FGrownSize = std::max<Int64>(FGrownSize, position);
}

// The filler byte is 0x55, not zero. GrowFile calls this with its locks already held, so the lock
// taken here is entered again by the same thread.
void TMultiBufferMemoryFileStream::BaseWriteZeros(Int64 from, Int64 to) {
  TCSGuard g(FSizeLock);
  Byte filler[65536];
  std::memset(filler, 0x55, sizeof filler);
  while (from < to) {
    const Int64 n = std::min<Int64>(to - from, sizeof filler);
    BaseWriteAt(from, filler, n, true);
    from += n;
  }
}

// One fixed order, released in reverse by UnlockSize, keeps two threads that come through here
// from each holding one lock and waiting for the other.
void TMultiBufferMemoryFileStream::LockSize() {
  SeekLock();
  ECS(FSizeLock);
}

void TMultiBufferMemoryFileStream::UnlockSize() {
  LCS(FSizeLock);
  SeekUnlock();
}

// Repeats short and interrupted reads until count is reached. At the end of the file or on an
// error it throws if raise is set, else returns the bytes read so far. FPosition is not moved.
Int64 TMultiBufferMemoryFileStream::BaseReadAt(Int64 offset, void* buffer, Int64 count, bool raise) {
  TCSGuard g(FSeekLock);
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    const Int64 n = fsys::ReadAt(FHandle, p + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (raise) throw EBaseStreamGuarantee(u"Unable to guarantee read at position " + IntToStr(FPosition));
      break;
    }
    done += n;
  }
  return done;
}

// Calls that write nothing are retried up to 1000 times in a row, and progress resets that count.
// Without raise the result may be less than count. FPosition is not moved.
Int64 TMultiBufferMemoryFileStream::BaseWriteAt(Int64 offset, const void* buffer, Int64 count, bool raise) {
  TCSGuard g(FSeekLock);
  if (offset < 0) {
    const UnicodeString text = u"Entered BaseGuaranteeWrite with invalid position:" + IntToStr(offset);
    Log(this, text);
    throw ECritical(text);
  }
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 done = 0;
  int failures = 0;
  while (done < count) {
    // One call for the whole rest: the page cache keeps large writes in large pages, which later reads
    // copy out faster, and each call costs a switch into the kernel.
    const Int64 n = fsys::WriteAt(FHandle, p + done, count - done, offset + done);
    if (n > 0) {
      done += n;
      failures = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A descriptor that refuses the write (read-only, full disk) will not change its mind soon.
    if (++failures >= 1000 ||
        (n < 0 && (errno == EBADF || errno == ENOSPC || errno == EDQUOT || errno == EIO))) {
      if (!raise) return done;
      UnicodeString text = u"Unable to guarantee WRITE at position " + IntToStr(offset + done);
      if (offset + done > FCachedSize) text += u" beyond end of file size:" + IntToStr(FCachedSize);
      throw EBaseStreamGuarantee(text);
    }
  }
  return done;
}

// Tells whether a transfer may bypass the cache, with the distance to the segment's end in rest:
// segment size 1000 and position 2300 give 700, so count must be at least 700.
bool TMultiBufferMemoryFileStream::DirectSegmentRest(Int64 count, Int64& rest) {
  if (FPosition < 0) return false;
  const Int64 seg = BufferSegmentSize();
  rest = (FPosition / seg + 1) * seg - FPosition;
  if (count < rest) return false;
  // The background step may be placing or writing back a record: wait for it before looking at them.
  EndAllCommands();
  // A cached segment may hold bytes newer than the file, so it has to go through its record.
  return !IsInAnyBufferRange(FPosition);
}

// Returns -1 when the buffered path must serve the read. With segment size 1000, logical size 2500
// and position 2000, a read of 1000 bytes returns 500.
Int64 TMultiBufferMemoryFileStream::DirectRead(void* buffer, Int64 count) {
  Int64 rest = 0;
  if (FPosition >= FCachedSize || !DirectSegmentRest(count, rest)) return -1;
  const Int64 n = std::min(rest, FCachedSize - FPosition);
  const Int64 got = BaseReadAt(FPosition, buffer, n, false);
  // Inside the stream's size, bytes the file does not hold yet are a gap of zeros.
  if (got < n) std::memset(static_cast<Byte*>(buffer) + got, 0, static_cast<size_t>(n - got));
  return n;
}

Int64 TMultiBufferMemoryFileStream::DirectWrite(const void* buffer, Int64 count) {
  Int64 rest = 0;
  if (!DirectSegmentRest(count, rest)) return -1;
  // The segment's start: position 2300 with rest 700 and segment size 1000 gives 2000.
  const Int64 start = FPosition + rest - BufferSegmentSize();
  // Past the quota the buffered path keeps the bytes and reports at write-back, as for any segment.
  if (SizeLimit > 0 && SizeLimit < start) return -1;
  const Int64 oldSize = FCachedSize;
  // Raised before GrowFile, which would otherwise see a logical size below the segment's start and
  // write filler. It is put back if the write fails.
  if (FCachedSize < FPosition + rest) FCachedSize = FPosition + rest;
  try {
    // As the write-back of this segment would: no filler (the logical size already covers the
    // segment's start), the grown size noted.
    GrowFile(start);
    BaseWriteAt(FPosition, buffer, rest, true);
  } catch (...) {
    FCachedSize = oldSize;
    throw;
  }
  return rest;
}

// Serves at most one segment per call, so a short count does not mean the end of the stream;
// callers loop until they have enough or get 0.
Int64 TMultiBufferMemoryFileStream::Read(void* buffer, Int64 count) {
  CheckBackgroundFailure();
  if (count <= 0) return 0;
  const Int64 direct = DirectRead(buffer, count);
  if (direct >= 0) {
    FPosition += direct;
    return direct;
  }
  FetchBuffer(FPosition, false, false);
  TBufferInfo* p = GetFPrimaryBuffer();
  if (!p || !p->ptr) throw Exception(u"Unexpected state");
  const Int64 rel = FPosition - p->offset;
  if (rel < 0) throw ECritical(u"Error: Relpos < 0 " + IntToStr(rel));
  const Int64 n = p->Read(rel, buffer, count, FCachedSize - p->offset);
  FPosition += n;
  return n;
}

// Like Read, stops at the segment's end and may return less than count. A stream opened for
// reading returns 0 without an exception.
Int64 TMultiBufferMemoryFileStream::Write(const void* buffer, Int64 count) {
  CheckBackgroundFailure();
  if (count <= 0 || !FWritable) return 0;
  const Int64 direct = DirectWrite(buffer, count);
  if (direct >= 0) {
    FPosition += direct;
    return direct;
  }
  FetchBuffer(FPosition, false, true);
  TBufferInfo* p = GetFPrimaryBuffer();
  const Int64 n = p->Write(FPosition - p->offset, buffer, count);
  FPosition += n;
  // The logical size grows at once, though the bytes may reach the file much later.
  if (FCachedSize < FPosition) FCachedSize = FPosition;
  return n;
}

// Takes the furthest end among FGrownSize and the cached segments: offset 2000 with highestwrite
// 299 gives 2300. Loaded bytes count as well as written ones.
Int64 TMultiBufferMemoryFileStream::GetMaxWritePositionFromBuffers() const {
  Int64 best = FGrownSize;
  for (Int64 i = 0; i < FBufferSegments; ++i) {
    const TBufferInfo* r = FTable[i];
    if (r->offset >= 0 && r->highestwrite >= 0) best = std::max(best, r->offset + r->highestwrite + 1);
  }
  return best;
}

Int64 TMultiBufferMemoryFileStream::DirtyBufferCount() const {
  Int64 n = 0;
  for (Int64 i = 0; i < FBufferSegments; ++i)
    if (FRecords[static_cast<size_t>(i)].dirty) ++n;
  return n;
}

// Waits for the background command, then writes back the records of all slots. A stored failure is
// thrown last, so it does not keep the other segments from being written. The segments stay
// cached.
void TMultiBufferMemoryFileStream::Flush() {
  EndAllCommands();
  for (Int64 i = MaxSegments - 1; i >= 0; --i) Sync_FlushBuffer(FTable[i]);
  CheckBackgroundFailure();
}

void TMultiBufferMemoryFileStream::FinalizeBuffers() {
  if (!FRecords) return;
  // If this throws, the records are not emptied and their data is still in memory.
  Flush();
  for (Int64 i = 0; i < MaxSegments; ++i) {
    FRecords[static_cast<size_t>(i)].Finalize();
    FRecords[static_cast<size_t>(i)].Init();
  }
}

void TMultiBufferMemoryFileStream::FinishFlush() {
  throw Exception(u"unimplemented");
}

void TMultiBufferMemoryFileStream::BeginFlushAndPrefetch(Int64 position) {
  // FPending is tested first: while a command runs, the records must not be searched.
  if (FPending || IsInAnyBufferRange(position)) return;
  NeedThread();
  if (!FQueue) return;  // no thread pool (before start-up): segments are written back when reused
  TBufferInfo* t = GetFTertiaryBuffer();
  TBufferInfo* p = GetFPrimaryBuffer();
  auto* cmd = New<Tcmd_MBMFS_FlushAndPrefetch>();
  cmd->Stream = this;
  cmd->Record = t;
  // The last record is refilled if the client had read its old segment; otherwise it is just
  // written back, which makes its later reuse cheap.
  cmd->FlushOnly = !(t->wasreadByClient && position != -1);
  cmd->PrefetchPosition = position;
  cmd->NoLoad = !(p && p->ptr && p->wasreadByClient);
  FPending = cmd;
  cmd->Start(FQueue);
}

// Waits, then stores a failure instead of throwing it, so ReleaseQueue can finish its clean-up. An
// earlier failure still unreported is kept.
void TMultiBufferMemoryFileStream::EndAllCommands() {
  if (!FPending) return;
  Tcmd_MBMFS_FlushAndPrefetch* cmd = FPending;
  cmd->WaitFor(-1);
  FPending = nullptr;
  if (cmd->Failure && !FBackgroundFailure) FBackgroundFailure = cmd->Failure;
  cmd->Free();
}

void TMultiBufferMemoryFileStream::NeedThread() {
  if (FQueue || !TPM()) return;
  FQueue = TPM()->NeedThread<TSimpleQueue>(this);
  if (!FQueue) return;
  FQueue->SetName(u"Commands for" + ClassName() + u" " + FQueue->ClassName() + u" " + FFileName);
  FQueue->Start();
}

void TMultiBufferMemoryFileStream::ReleaseQueue() {
  EndAllCommands();
  if (!FQueue) return;
  TSimpleQueue* q = FQueue;
  // Cleared before the thread is stopped, so the stream no longer refers to it if one of the next
  // calls throws.
  FQueue = nullptr;
  if (!q->IsShutDown()) q->Stop(false);
  q->WaitForFinish();
  if (TPM()) TPM()->NoNeedThread(q);
}

void Tcmd_MBMFS_FlushAndPrefetch::DoExecute() {
  inherited::DoExecute();
  // An exception must not leave the queue's thread; EndAllCommands picks it up on the stream's
  // side. The flush runs by itself because FlushOnly skips Sync_Fetch, which would otherwise do
  // it.
  try {
    Stream->Sync_FlushBuffer(Record);
    if (!FlushOnly) Stream->Sync_Fetch(PrefetchPosition, Record, NoLoad);
  } catch (...) {
    Failure = std::current_exception();
  }
}

void TMultiBufferMemoryFileStream::LogFatalDiagnosticInformation() {
  for (Int64 i = 0; i < MaxSegments; ++i) {
    const TBufferInfo& r = FRecords[static_cast<size_t>(i)];
    Log(this,
        u"Buffer[" + IntToStr(i) + u"] Dirty:" + Bool(r.dirty) + u" Offset:" + IntToStr(r.offset) +
            u" ToFlush:" + IntToStr(r.GetBytesToFlush()) + u" Size:" + IntToStr(r.size),
        u"MFS");
  }
}

// The inherited Init creates the records and sets the defaults, so the tuning has to follow it.
void TBinarySearchOptimizedMEmoryFileStream::Init() {
  inherited::Init();
  OptimizeForBinarySearch();
}

// Extends the stream through ordinary writes at its end and does not shorten it. The position is
// left at the end.
void TFakeMBFS::GrowFile(Int64 size) {
  const Int64 end = Seek(0, soEnd);
  if (end < size) Stream_WriteZeros(this, size - end);
}

// Segments of 12 / 2 = 6 bytes make the second 4-byte value cross a border, and 16 bytes touch
// three segments with two records, so one must be written back for reuse. SetSize(3) then cuts the
// file while segments are still cached. A failure shows as an exception.
void UT_CheckSizingAbility() {
  const UnicodeString name = GetTempPath() + u"mfs.mfs";
  fsys::Unlink(StringToUTF8(name));
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
  s->SetBufferSegments(2);
  s->SetBufferSize(12);
  const LongWord v = 0x11223344;
  for (int i = 0; i < 4; ++i) Stream_GuaranteeWrite(s.get(), &v, 4);
  s->SetSize(3);
  s->Close();
}

}  // namespace zp
