// The buffered file stream under sound streams: one block buffer that serves small sequential reads
// (a frame at a time) and collects small writes, over a plain file stream.
#pragma once

#include <memory>
#include <vector>

#include "foundation/streams/stream.h"

namespace zp {

class TSoundFileStreamBase : public TStream {
  ZP_CLASS(TSoundFileStreamBase, TStream)
 public:
  static constexpr Int64 DEFAULT_BUFFER = 256 * 1024;

  // Opens (or with fmCreate creates) the file; the file stream's errors pass on.
  TSoundFileStreamBase(const UnicodeString& fileName, Word mode, LongWord rights = 0, Int64 option = 0);
  ~TSoundFileStreamBase() override;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return FSize; }
  void SetSize(Int64 newSize) override;

  // Writes collected bytes to the file; raises on a failed write.
  void Flush();
  // Nothing to do: reads are served from the block buffer.
  void Prefetch(Int64 /*start*/, Int64 /*length*/) {}
  void SetBufferSize(Int64 bytes);
  Int64 GetBufferSize() const { return static_cast<Int64>(FBuf.size()); }
  const UnicodeString& GetFileName() const { return FFileName; }

 private:
  UnicodeString FFileName;
  std::unique_ptr<TFileStream> FFile;
  std::vector<Byte> FBuf;
  Int64 FBufStart = 0;
  Int64 FBufLen = 0;
  bool FDirty = false;
  Int64 FPos = 0;
  Int64 FSize = 0;
};

namespace audio_detail {
// Reads exactly count bytes or raises EStreamError naming the stream, its position and size.
void GuaranteeRead(TStream* s, void* buffer, Int64 count);
// Writes exactly count bytes or raises EStreamError.
void GuaranteeWrite(TStream* s, const void* buffer, Int64 count);
}  // namespace audio_detail

}  // namespace zp
