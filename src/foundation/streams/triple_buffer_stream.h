// TTripleBufferMemoryFileStream: a file stream with three one-segment memory buffers. The primary serves
// reads and writes, the secondary holds the segment used before, the third is the next one to reuse.
// Writes past the end of the file stay in the buffer, and the stream's size grows before anything
// reaches the disk. Every fetch and write-back is logged with the filter word "MFS".
#pragma once

#include <memory>

#include "foundation/streams/stream.h"
#include "foundation/system/critical_section.h"

namespace zp {

namespace triple {
ZP_EXCEPTION(EBaseStreamGuarantee, Exception);
}

class TTripleBufferMemoryFileStream : public TFileStream {
  ZP_CLASS(TTripleBufferMemoryFileStream, TFileStream)
 public:
  static constexpr LongInt DefaultBufferSize = 2048000;

  struct TBufferInfo {
    LongInt appended = 0;  // bytes written past the loaded data
    bool dirty = false;
    std::unique_ptr<Byte[]> data;
    Int64 offset = -1;
    LongInt used = 0;  // bytes loaded from the file
    LongInt size = 0;
    bool appending = false;
    void Init();
    void Finalize();
    void SetUsed(LongInt n) { used = n < 0 ? 0 : n; }
    LongInt GetAppendableLength() const { return size - used; }
    LongInt GetAppendedLength() const { return appended; }
  };

  TTripleBufferMemoryFileStream(const UnicodeString& fileName, Word mode, LongWord rights = 436);
  // Only logs a failure of the final write-back: call FinalizeBuffers first to have it reported.
  ~TTripleBufferMemoryFileStream() override;
  void Init() override;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override;
  void SetSize(Int64 newSize) override;

  Int64 GetSize_Native();
  Int64 GetSize_Slow() { return GetSize_Native(); }
  bool IsAfterEOF(LongInt position) { return position >= GetSize(); }
  void SetBufferSize(LongInt size);
  LongInt GetBufferSize() const { return FBufferSize == 0 ? DefaultBufferSize : FBufferSize; }
  // Writes every dirty buffer back and frees the buffers.
  void FinalizeBuffers();
  [[noreturn]] void FinishFlush();
  void Prefetch(Int64, Int64) {}
  void LockSize() { ECS(FSizeLock); }
  void UnlockSize() { LCS(FSizeLock); }
  Int64 BaseGuaranteeRead(Int64 offset, void* buffer, Int64 count, bool raise);

 private:
  void FetchBuffer(Int64 position, bool force);
  bool IsInBufferRange(Int64 position, TBufferInfo* record);
  void AllocateBufferIfNeeded(TBufferInfo* record);
  void Sync_Fetch(Int64 position, TBufferInfo* record);
  void Sync_FlushBuffer(TBufferInfo* record);

  LongInt FBufferSize = 0;
  TBufferInfo* FPrimary = nullptr;
  TBufferInfo* FSecondary = nullptr;
  TBufferInfo* FTertiary = nullptr;
  TBufferInfo FRecords[3];
  TCLXCriticalSection FSizeLock;
  Int64 FPosition = 0;
  bool FCachedSizeValid = false;
  Int64 FBaseSize = 0;
  bool FWritable = false;
};

}  // namespace zp
