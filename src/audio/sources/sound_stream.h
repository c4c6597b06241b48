// A track's audio as a stream of stereo frames: WAV and the raw-PCM "OKU3" files read through a buffered
// file stream, ".mp3" decoded completely into memory. Every stored format converts to frames in -1..1.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/sources/sound_file_stream.h"
#include "audio/graph/audio_clock.h"
#include "audio/graph/sound_format.h"
#include "audio/graph/stereo_sample.h"
#include "audio/sources/wave_sampler.h"
#include "foundation/objects/holders.h"

namespace zp {

inline constexpr Single INVALID_RESTING_POINT = -9999.0f;

class TAbstractSoundStream : public TStream {
  ZP_CLASS(TAbstractSoundStream, TStream)
 public:
  virtual Int64 GetSampleCount() = 0;
  virtual void WriteNextSample(Single left, Single right) = 0;
};

class TSoundStream;
class TSoundReadAhead;
using TSampleReader = TStereoSoundSample (*)(TSoundStream* s);

// Converts frames held in memory, exactly as the matching frame reader converts one from the stream.
struct TFrameDecoding {
  void (*Decode)(const Byte* src, Int64 frames, TStereoSoundSample* dst) = nullptr;
  int FrameBytes = 0;
};

class TSoundStream : public TAbstractSoundStream {
  ZP_CLASS(TSoundStream, TAbstractSoundStream)
 public:
  static constexpr Word CREATE_MODE = 0xFF00;

  TSoundStream(const UnicodeString& fileName, Word mode);
  TSoundStream(const UnicodeString& fileName, Word mode, LongWord rights, Int64 option);
  // Takes ownership of the stream and opens the audio; the extension picks the decoder.
  TSoundStream(TStream* stream, const UnicodeString& extension);
  ~TSoundStream() override;

  // Writes the header of a stream opened for writing and flushes; raises on failure. The destructor
  // does the same when it was not called, logging instead of raising.
  void Close();

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override;
  Int64 GetSampleCount() override;
  void WriteNextSample(Single left, Single right) override;

  virtual bool GetNextSample(TStereoSoundSample& sample);
  virtual void SeekSample(Int64 frame);
  // The frames first .. first + count - 1 exactly as SeekSample and GetNextSample give them one by one
  // (a frame outside the data is silent and sets ReadPastEnd; with Loop the frames wrap around), the
  // position left after the last. Frames come from the block a run at a time, not one call per frame.
  // Returns how many frames lay in the data; 0 with every frame silent for a stream without frames.
  NativeInt ReadFrames(Int64 first, NativeInt count, TStereoSoundSample* out);
  void Rewind();

  Int64 SamplePosition();
  Int64 SamplesToBytes(Int64 n) const { return n * Channels * BytesPerSample; }
  Single PositionInSeconds();
  Single LengthInSeconds();
  bool GetResample(double position, TStereoSoundSample& sample);
  bool GetResample(NativeInt rate, double position, TStereoSoundSample& sample);
  bool GetResampleDirect(double position, TStereoSoundSample& sample);
  void PrefetchSample(Int64 first, Int64 count);
  void SetBufferEntireFile(bool b);
  void SetSampleFormat(TXSoundFormat f);
  void SetChannels(SmallInt n);
  void UpdateLastSampleStart();
  void UpdateSampleFunctionPointer();

  void GetPeaksFromSamplePosition(Single& left, Single& right);
  Single GetSampleAvg(Int64 first, Int64 last, LongInt channelMode);
  Single GetSampleMin(Int64 first, Int64 last, LongInt channelMode);
  Single GetSamplePeak(Int64 first, Int64 last, LongInt channelMode);
  Single GetRestingPoint();

  void LoadHeader();
  void WriteHeader();
  // Kept for the stream interface; a segment's samples are used as stored.
  void ApplyEQ(TBufferInfo*) {}
  void ResetUDP() {}

  // The fourteen frame readers, by stored format and channel count.
  TStereoSoundSample GetSoundSample_8I_1CH();
  TStereoSoundSample GetSoundSample_8I_2CH();
  TStereoSoundSample GetSoundSample_16I_1CH();
  TStereoSoundSample GetSoundSample_16I_2CH();
  TStereoSoundSample GetSoundSample_24I_1CH();
  TStereoSoundSample GetSoundSample_24I_2CH();
  TStereoSoundSample GetSoundSample_32I_1CH();
  TStereoSoundSample GetSoundSample_32I_2CH();
  TStereoSoundSample GetSoundSample_64I_1CH();
  TStereoSoundSample GetSoundSample_64I_2CH();
  TStereoSoundSample GetSoundSample_32F_1CH();
  TStereoSoundSample GetSoundSample_32F_2CH();
  TStereoSoundSample GetSoundSample_64F_1CH();
  TStereoSoundSample GetSoundSample_64F_2CH();

  // The stream the data lies in: the decoded audio or the file stream, positioned at the current frame.
  // A caller may move it, so the frame position is taken from it again afterwards.
  TStream* DataStream();

  // Starts a background read-ahead of `seconds` of frames (a reading stream opened by file name, not
  // decoded into memory, whose frames have a block conversion). From then on GetNextSample never reads
  // the file: a frame whose block is not read yet comes out silent and the block counts as a miss.
  // False (and nothing changes) for any other stream.
  bool StartReadAhead(double seconds = 3.0);
  void StopReadAhead();
  TSoundReadAhead* ReadAhead() const { return FReadAhead.get(); }

  // Frames converted per read: GetNextSample serves frames from a block of this many, read at once.
  static constexpr Int64 BLOCK_FRAMES = 4096;

  LongInt SampleRate = 0;
  SmallInt Channels = 0;
  Int64 HeaderSampleCount = 0;
  // Bytes of sample data (64-bit: raw-PCM files may exceed 2 GiB).
  Int64 DataBytes = 0;
  Byte BytesPerSample = 0;
  Single Volume = 1.0f;
  Single Pan = 0.0f;
  bool Loop = false;
  Word OpenMode = 0;
  std::unique_ptr<TMemoryStream> DecodedAudio;
  Single RestingPoint = INVALID_RESTING_POINT;
  std::unique_ptr<TStream> FileStream;
  bool BufferEntireFile = false;
  bool Decoded = false;
  TXSoundFormat SampleFormat = sf16;
  bool Mute = false;
  Int64 LastSampleStart = 0;
  TOwned<TSoundWaveSampler> WaveSampler;
  TSampleReader SampleReader = nullptr;
  UnicodeString FileName;
  Int64 DataStart = 0;
  // Set by the render pass, read by the deck's state machine on the GUI thread.
  std::atomic<bool> ReadPastEnd{false};

 private:
  void Open(TStream* stream, const UnicodeString& extension);
  bool IsWriteMode() const { return OpenMode == CREATE_MODE || (OpenMode & 1) != 0; }
  TStream* Data() const { return Decoded ? static_cast<TStream*>(DecodedAudio.get()) : FileStream.get(); }
  // The byte position of the next frame: kept here while frames come from the block, so the data
  // stream is only moved when a block is read or a caller asks for the stream.
  Int64 Position();
  void SetPosition(Int64 pos);
  // True when frames can come from the block (the block conversion of the current reader is known).
  bool BlockReadable();
  bool ReadFromBlock(Int64 pos, Int64 base, TStereoSoundSample& sample);
  // Volume (or mute), pan and clipping, as every frame read gets them.
  void ApplyLevels(TStereoSoundSample& sample) const;
  bool FillBlock(Int64 frame, Int64 base, Int64 frameBytes);

  bool FGivenStream = false;
  // Reading streams keep the position themselves (writing ones leave it to the file stream).
  bool FOwnPosition = false;
  bool FPositionKnown = false;
  Int64 FPosition = 0;
  // The converted frames [FBlockFirst, FBlockFirst + FBlockCount), for the reader FBlockReader.
  std::vector<TStereoSoundSample> FBlock;
  std::vector<Byte> FBlockBytes;
  Int64 FBlockFirst = 0;
  Int64 FBlockCount = 0;
  TSampleReader FBlockReader = nullptr;
  TFrameDecoding FBlockDecoding;
  bool FBlockReaderKnown = false;
  bool FClosed = false;
  bool FCounted = false;
  std::unique_ptr<TSoundReadAhead> FReadAhead;
};

// The plain reader functions behind the methods above: one frame at the stream's position.
TStereoSoundSample ss_GetSoundSample_8I_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_8I_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_16I_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_16I_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_24I_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_24I_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_32I_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_32I_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_64I_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_64I_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_32F_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_32F_2CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_64F_1CH(TSoundStream* s);
TStereoSoundSample ss_GetSoundSample_64F_2CH(TSoundStream* s);

// The reader for a format and channel count (1 or 2); nullptr outside the table.
TSampleReader SampleReaderFor(TXSoundFormat f, int channels);
// The block form of one of the fourteen readers; empty for any other function.
TFrameDecoding FrameDecodingFor(TSampleReader reader);

}  // namespace zp
