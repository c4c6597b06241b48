// The buffered file stream under sound streams: the system's multi-buffer file stream under its own
// class name.
#pragma once

#include "foundation/streams/multi_buffer_stream.h"

namespace zp {

class TSoundFileStreamBase : public TMultiBufferMemoryFileStream {
  ZP_CLASS(TSoundFileStreamBase, TMultiBufferMemoryFileStream)
 public:
  TSoundFileStreamBase(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights,
                       LongWord flags = 0)
      : TMultiBufferMemoryFileStream(fileName, mode, rights ? rights : DefaultFileRights, flags) {}
  // Segments of 256 KiB: a track is read on the render thread, and a small segment keeps each load
  // well inside one buffer's time.
  void Init() override {
    inherited::Init();
    SetBufferSize(SEGMENT_BYTES);
  }
  static constexpr LongInt SEGMENT_BYTES = 1 << 18;
};

}  // namespace zp
