// TMultiBufferMemoryFileStream: the system's default buffered file stream. It keeps a window of fixed-size
// memory segments of the file (most recently used first), writes back only the bytes that were written,
// and loads a segment only when it is read. A read or write never spans two segments; one that takes
// the rest of a segment not held in memory goes straight between the caller and the file.
#pragma once

#include <exception>
#include <memory>

#include "foundation/streams/file_streams.h"
#include "foundation/threads/simple_queue.h"

namespace zp {

ZP_EXCEPTION(EBaseStreamGuarantee, Exception);

class TMultiBufferMemoryFileStream;
struct TBufferInfo;

// A queue item that works on a multi-buffer stream (not owned). It declares no expenses: its work is
// the stream's own disk traffic.
class TMemoryStreamCommand : public TFakeCommand {
  ZP_CLASS(TMemoryStreamCommand, TFakeCommand)
 public:
  void InitExpense() override {}
  TMultiBufferMemoryFileStream* Stream = nullptr;
};

// The background step of a multi-buffer stream: write back its least recently used segment and, unless
// flush-only, place (or load) the next segment in that record. A failure is kept for the stream.
class Tcmd_MBMFS_FlushAndPrefetch : public TMemoryStreamCommand {
  ZP_CLASS(Tcmd_MBMFS_FlushAndPrefetch, TMemoryStreamCommand)
 public:
  TBufferInfo* Record = nullptr;
  bool FlushOnly = true;
  bool NoLoad = true;
  Int64 PrefetchPosition = -1;
  std::exception_ptr Failure;

 protected:
  void DoExecute() override;
};

// Segment bytes and masks come from a process-wide pool: a freed block waits there for the next record
// of the same size (of this stream or the next one), as taking fresh memory costs a page fault per
// page on first touch. The pool holds at most 16 MiB (two default windows); beyond that, blocks go
// back to the heap.
struct TSegmentRelease {
  size_t Size = 0;
  void operator()(Byte* p) const;
};
using TSegmentBytes = std::unique_ptr<Byte[], TSegmentRelease>;
// Bytes of a segment of the given size, not cleared.
TSegmentBytes TakeSegmentBytes(Int64 size);

// One segment of the file held in memory.
struct TBufferInfo {
  TSegmentBytes ptr;
  Int64 origfetched = 0;
  Int64 highestwrite = -1;
  Int64 offset = -1;
  bool dirty = false;
  Int64 size = 0;
  bool wasread = false;
  // Kept while the segment was written without being loaded: 0 marks a written byte, 255 an unwritten one.
  TSegmentBytes mask;
  TSegmentBytes spareMask;
  bool wasreadByClient = false;
  TMultiBufferMemoryFileStream* owner = nullptr;

  void Init();
  void ReleaseMask();
  void Cleanup();
  void Finalize();
  void SetSize(Int64 newSize);
  void AllocatePointerIfNeeded();
  bool IsInRange(Int64 position) const {
    return offset >= 0 && position - offset >= 0 && position - offset < size;
  }
  void FetchFromStream(TMultiBufferMemoryFileStream* stream);
  friend class TMultiBufferMemoryFileStream;
  void FlushToStream(TMultiBufferMemoryFileStream* stream);
  // validEnd: bytes of the segment that lie inside the stream's logical size.
  Int64 Read(Int64 localPosition, void* buffer, Int64 count, Int64 validEnd);
  Int64 Write(Int64 localPosition, const void* buffer, Int64 count);
  Int64 FindMaskValue(Int64 from, Byte value) const;
  UnicodeString DebugString() const;
  Int64 GetBytesToFlush() const { return highestwrite + 1; }
  Int64 GetBytesAppendedFromOriginal() const { return highestwrite - origfetched; }
  Int64 GetSpaceAvailable() const { return size - highestwrite; }
  Int64 CanWriteFromLocalPosition(Int64 position) const { return size - position; }
};

class TMultiBufferMemoryFileStream : public TSharedFileStream {
  ZP_CLASS(TMultiBufferMemoryFileStream, TSharedFileStream)
 public:
  static constexpr Int64 MaxSegments = 1024;
  static constexpr LongInt DefaultBufferSize = 8388608;

  // Refuses write-only modes before the file is touched.
  TMultiBufferMemoryFileStream(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights,
                               LongWord flags = 0);
  // Only logs a failure of the final write-back: call Close to have it reported.
  ~TMultiBufferMemoryFileStream() override;
  void Init() override;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override;
  void SetSize(Int64 newSize) override;

  // Writes every dirty segment back, reports a failed background write-back, and closes the file.
  void Close();

  static void AssertOpenFlags(Word mode, const UnicodeString& className);
  void SetBufferSize(LongInt size);
  LongInt GetBufferSize() const { return FBufferSize == 0 ? DefaultBufferSize : FBufferSize; }
  void SetBufferSegments(Int64 count);
  Int64 GetBufferSegments() const { return FBufferSegments; }
  void OptimizeForBinarySearch() { SetBufferSegments(45); }
  Int64 BufferSegmentSize() const;

  Int64 GetSize_Native();
  // The logical size without reporting a background failure (safe on the queue thread).
  Int64 CachedSize() const { return FCachedSize; }
  Int64 GetSize_Slow() { return GetSize_Native(); }
  Int64 BaseSize() { return GetSize_Native(); }
  bool IsAfterEOF(Int64 position) { return position >= GetSize(); }
  Int64 LastBufferOffset() { return (GetSize() / BufferSegmentSize()) * BufferSegmentSize(); }
  Int64 GetMaxWritePositionFromBuffers() const;
  Int64 DirtyBufferCount() const;
  void Flush();
  void FinalizeBuffers();
  [[noreturn]] void FinishFlush();
  void Prefetch(Int64, Int64) {}
  // Called after a segment is loaded into a record; reads that bypass the records do not call it.
  virtual void ModAfterLoad(TBufferInfo*) {}
  void LockSize();
  void UnlockSize();
  void SeekLock() { ECS(FSeekLock); }
  void SeekUnlock() { LCS(FSeekLock); }
  void LogFatalDiagnosticInformation();

  TBufferInfo* GetFPrimaryBuffer() const { return FTable[0]; }
  TBufferInfo* GetFSecondaryBuffer() const { return FTable[1]; }
  TBufferInfo* GetFTertiaryBuffer() const { return FTable[static_cast<size_t>(FBufferSegments - 1)]; }
  TBufferInfo* GetBufferForRange(Int64 position) const;
  Int64 GetBufferIndexForRange(Int64 position) const;
  bool IsInAnyBufferRange(Int64 position) const { return GetBufferIndexForRange(position) >= 0; }

  std::atomic<Int64> SizeLimit{0};
  Int64 PrefetchThreshold = 250000;

  // Handle transfers at a file offset, under the seek lock.
  Int64 BaseReadAt(Int64 offset, void* buffer, Int64 count, bool raise);
  Int64 BaseWriteAt(Int64 offset, const void* buffer, Int64 count, bool raise);
  void BaseWriteZeros(Int64 from, Int64 to);

 protected:
  friend class Tcmd_MBMFS_FlushAndPrefetch;
  void FetchBuffer(Int64 position, bool force, bool forWrite);
  void NeedThread();
  void ReleaseQueue();
  void Sync_Fetch(Int64 position, TBufferInfo* record, bool noLoad);
  void Sync_FlushBuffer(TBufferInfo* record);
  void SwapBuffers(Int64 index);
  void GrowFile(Int64 position);
  void AllocateBufferIfNeeded(TBufferInfo* record);
  void BeginFlushAndPrefetch(Int64 position);
  void EndAllCommands();
  // Raises, once, the failure of a background write-back.
  void CheckBackgroundFailure();
  // A call that takes the rest of a segment no record holds moves the bytes straight between the
  // caller's buffer and the file: buffering them would only add a copy. The count and the position
  // change as through a segment. rest receives the bytes from the position to the segment's end.
  bool DirectSegmentRest(Int64 count, Int64& rest);
  // Both return the bytes moved, or -1 when the call goes through a segment.
  Int64 DirectRead(void* buffer, Int64 count);
  Int64 DirectWrite(const void* buffer, Int64 count);

  LongInt FBufferSize = 0;
  Int64 FBufferSegments = 0;
  bool FWritable = false;
  TBufferInfo* FTable[MaxSegments] = {};
  std::unique_ptr<TBufferInfo[]> FRecords;
  TCLXCriticalSection FSizeLock;
  TCLXCriticalSection FSeekLock;
  Int64 FPosition = 0;
  std::atomic<Int64> FGrownSize{0};
  std::atomic<Int64> FCachedSize{0};
  TSimpleQueue* FQueue = nullptr;
  Tcmd_MBMFS_FlushAndPrefetch* FPending = nullptr;
  std::exception_ptr FBackgroundFailure;
  bool FClosed = false;
};

// The same stream tuned for random access: 45 segments, no prefetch.
class TBinarySearchOptimizedMEmoryFileStream : public TMultiBufferMemoryFileStream {
  ZP_CLASS(TBinarySearchOptimizedMEmoryFileStream, TMultiBufferMemoryFileStream)
 public:
  using TMultiBufferMemoryFileStream::TMultiBufferMemoryFileStream;
  void Init() override;
};

// An unbuffered file stream with the same extra operations.
class TFakeMBFS : public TFileStream {
  ZP_CLASS(TFakeMBFS, TFileStream)
 public:
  TFakeMBFS(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights)
      : TFileStream(fileName, mode, rights) {}
  void FinalizeBuffers() {}
  void Flush() {}
  void GrowFile(Int64 size);
  bool IsAfterEOF(Int64 position) { return position >= GetSize(); }
};

// Self-check of the sizing path: a 16-byte write over 6-byte segments, then a cut to 3 bytes.
void UT_CheckSizingAbility();

}  // namespace zp
