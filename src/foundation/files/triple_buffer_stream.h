// TTripleBufferMemoryFileStream: a file stream with three one-segment memory buffers. The primary serves
// reads and writes, the secondary holds the segment used before, and the third is written back and
// loaded with the segment after the primary's data by a background command while the client works on
// the primary. Writes past the end of the file stay in the buffer, and the stream's size grows before
// anything reaches the disk. Every fetch and write-back is logged with the filter word "MFS".
#pragma once

#include <memory>

#include "foundation/commands/command.h"
#include "foundation/platform/stream.h"
#include "foundation/platform/critical_section.h"

namespace zp {

class Tcmd_MFS_FlushAndPrefetch;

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
  // Waits for the background command, writes every dirty buffer back and frees the buffers. A failure
  // (of the background command too) is raised after every buffer was tried; a buffer that could not be
  // written is kept.
  void FinalizeBuffers();
  // Waits for the pending background command and frees it. A failure it stored is raised here, also
  // when it completed before this wait.
  void EndAllCommands();
  [[noreturn]] void FinishFlush();
  void Prefetch(Int64, Int64) {}
  void LockSize() { ECS(FSizeLock); }
  void UnlockSize() { LCS(FSizeLock); }
  Int64 BaseGuaranteeRead(Int64 offset, void* buffer, Int64 count, bool raise);
  // Resets a record's counters under the size lock (the background command's size queries read them).
  void ResetRecord(TBufferInfo* record);

 private:
  friend class Tcmd_MFS_FlushAndPrefetch;
  void FetchBuffer(Int64 position, bool force);
  // Starts the background write-back and load of the third buffer with the segment after the primary's
  // data (not when the secondary holds it, or when the primary's segment is the file's last).
  void BeginFlushAndPrefetch();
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
  // At most one background flush-and-prefetch; only the client thread reads or changes this.
  Tcmd_MFS_FlushAndPrefetch* FPending = nullptr;
};

// A command working on a triple-buffer stream; it declares no CPU expense.
class TMemoryStreamcommand : public TCommand {
  ZP_CLASS(TMemoryStreamcommand, TCommand)
 public:
  void InitExpense() override { SetCPUExpense(0); }
  TTripleBufferMemoryFileStream* Stream = nullptr;
};

// Writes Record (the stream's third buffer when the command was made) back and loads it with the segment
// at PrefetchPosition. The client does not touch that record until it has waited for the command.
class Tcmd_MFS_FlushAndPrefetch : public TMemoryStreamcommand {
  ZP_CLASS(Tcmd_MFS_FlushAndPrefetch, TMemoryStreamcommand)
 public:
  Int64 PrefetchPosition = 0;
  TTripleBufferMemoryFileStream::TBufferInfo* Record = nullptr;

 protected:
  void DoExecute() override;
};

}  // namespace zp
