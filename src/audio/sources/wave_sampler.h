// Reader of a WAV (RIFF) header: sample format, channels, rate, width, frame count and the offset of the
// sample data. The sound stream reads the samples itself.
#pragma once

#include <memory>

#include "audio/sources/sound_file_stream.h"
#include "audio/graph/sound_format.h"
#include "foundation/objects/better_object.h"

namespace zp {

class TSoundWaveSampler : public TBetterObject {
  ZP_CLASS(TSoundWaveSampler, TBetterObject)
 public:
  // Opens the file (read, deny write) and reads its format; errors pass on, the file stays open.
  void SetFileName(const UnicodeString& name);
  TSoundInfo GetFormat() const { return Info; }
  void CleanupStream();
  void Detach() override;

  UnicodeString FileName;
  std::unique_ptr<TSoundFileStreamBase> Stream;
  TSoundInfo Info;
  Int64 DataStart = 0;
  // Bytes of sample data: the "data" chunk's size, limited to what the file holds.
  Int64 DataBytes = 0;
  // The format tag of the "fmt " chunk (1 PCM, 3 float; the sub-format for extensible files).
  Word FormatTag = 0;

 private:
  void ReadFormat();
  void ReadFormat_WAV();
  void ScanForTag(const char* tag);
};

}  // namespace zp
