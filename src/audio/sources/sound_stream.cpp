/*
 * Turns the bytes of a sound file into stereo samples with volume, pan and clipping applied, and
 * writes 16-bit files. Open decides between writing, decoding a compressed file into memory and
 * reading a header; the layout it stores is what later turns frame numbers into byte positions.
 * GetNextSample takes a frame from the block in memory where it can, and FillBlock renews that
 * block from the file or from the read-ahead. For files opened by name the frame position is kept
 * here, apart from the underlying stream's own, so DataStream must bring the two together before a
 * direct read. Close writes the header again with the final length.
 */
#include "audio/sources/sound_stream.h"

#include <algorithm>
#include <cmath>

#include "audio/sources/pcm_decode.h"
#include "audio/sources/read_ahead.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

namespace {

// WAV stores 8-bit samples unsigned (128 = silence); reading them as signed would play noise.
TStereoSoundSample ReadWav8Mono(TSoundStream* s) {
  // 128 becomes 0 and 255 becomes exactly 1, while 0 gives -128 / 127, slightly below -1.
  Byte b;
  Stream_GuaranteeRead(s->DataStream(), &b, 1);
  const Single v = static_cast<Single>((static_cast<int>(b) - 128) / 127.0);
  return {v, v};
}
TStereoSoundSample ReadWav8Stereo(TSoundStream* s) {
  Byte b[2];
  Stream_GuaranteeRead(s->DataStream(), b, 2);
  return {static_cast<Single>((static_cast<int>(b[0]) - 128) / 127.0),
          static_cast<Single>((static_cast<int>(b[1]) - 128) / 127.0)};
}

// Uses the same formula as the two frame readers above, so a frame has the same value whether it
// is read alone or in a block.
void DecodeWav8(const Byte* src, Int64 frames, TStereoSoundSample* dst, int channels) {
  for (Int64 i = 0; i < frames; ++i, src += channels) {
    dst[i].Left = static_cast<Single>((static_cast<int>(src[0]) - 128) / 127.0);
    dst[i].Right =
        channels == 1 ? dst[i].Left : static_cast<Single>((static_cast<int>(src[1]) - 128) / 127.0);
  }
}
// A decoder pointer takes no channel count, so each count needs a function of its own.
void DecodeWav8Mono(const Byte* src, Int64 frames, TStereoSoundSample* dst) {
  DecodeWav8(src, frames, dst, 1);
}
void DecodeWav8Stereo(const Byte* src, Int64 frames, TStereoSoundSample* dst) {
  DecodeWav8(src, frames, dst, 2);
}

// The block form of a stream's frame reader; without a reader, frames are 16-bit (as GetNextSample
// reads them then).
TFrameDecoding DecodingFor(TSampleReader reader, int channels) {
  if (reader == ReadWav8Mono) return {DecodeWav8Mono, 1};
  if (reader == ReadWav8Stereo) return {DecodeWav8Stereo, 2};
  if (!reader) {
    if (channels == 1) return FrameDecodingFor(ss_GetSoundSample_16I_1CH);
    if (channels >= 2) return FrameDecodingFor(ss_GetSoundSample_16I_2CH);
    return {};
  }
  return FrameDecodingFor(reader);
}

// The result includes the dot: "Song.MP3" gives ".mp3". A dot before the last slash belongs to a
// directory, so "/a.b/track" has no extension.
UnicodeString LowerExtension(const UnicodeString& name) {
  const auto dot = name.find_last_of(u'.');
  const auto slash = name.find_last_of(u'/');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  return LowerCase(name.substr(dot));
}

// Limits the rate an OKU3 header may claim, so a damaged header is refused on opening.
constexpr LongWord MAX_SAMPLE_RATE = 1536000;

}  // namespace

// Rights of 0 are replaced by DefaultFileRights in TSoundFileStreamBase.
TSoundStream::TSoundStream(const UnicodeString& fileName, Word mode) : TSoundStream(fileName, mode, 0, 0) {}

TSoundStream::TSoundStream(const UnicodeString& fileName, Word mode, LongWord rights, Int64 option)
    : OpenMode(mode), FileName(fileName) {
  Open(New<TSoundFileStreamBase>(fileName, mode, rights, static_cast<LongWord>(option)),
       LowerExtension(fileName));
}

// FGivenStream is set before Open runs, which then leaves block reading off. FileName stays empty,
// so compressed and WAV data are refused here: both are decoded by file name.
TSoundStream::TSoundStream(TStream* stream, const UnicodeString& extension) : FGivenStream(true) {
  Open(stream, LowerCase(extension));
}

void TSoundStream::Open(TStream* stream, const UnicodeString& extension) {
  SampleFormat = sf16;
  Channels = 2;
  RestingPoint = INVALID_RESTING_POINT;
  FileStream.reset(stream);
  if (IsWriteMode()) {
    if (extension == u".mp3") throw Exception(u"cannot open mp3 for write in TSoundStream");
    Channels = 2;
    SampleRate = 44100;
    BytesPerSample = 2;
    DataStart = TBWaveHeader::SIZE;
    // Puts a header in place so that samples follow it. On an empty file it records length 0;
    // Close replaces it.
    WriteHeader();
    UpdateLastSampleStart();
  } else if (extension == u".mp3") {
    if (FileName.empty()) throw EStreamError(u"Native compressed-audio decoding requires a file name");
    // The whole file is decoded into memory as 16-bit stereo, 4 bytes a frame. From here on
    // positions count from 0 instead of DataStart. No reader is chosen on this path: DecodingFor
    // and GetNextSample treat a missing one as 16-bit.
    DecodedAudio.reset(DecodeAudioPCM16(FileName));
    Channels = 2;
    SampleRate = 44100;
    BytesPerSample = 2;
    HeaderSampleCount = DecodedAudio->GetSize() / 4;
    DataBytes = DecodedAudio->GetSize();
    Decoded = true;
    UpdateLastSampleStart();
  } else {
    LoadHeader();
  }
  if (!IsWriteMode()) {
    // The file stream opened here is read a block at a time; a stream handed in is read as asked,
    // frame by frame (each of its reads may matter to its owner). The block is sized here, so reading
    // never allocates.
    if (!FGivenStream) {
      // Set only after the header has been read, and before Rewind, which then just records the
      // start instead of seeking.
      FOwnPosition = true;
      FBlock.resize(static_cast<size_t>(BLOCK_FRAMES));
      // 16 bytes is the widest frame of the known formats: two channels of 8 bytes.
      FBlockBytes.resize(static_cast<size_t>(BLOCK_FRAMES * 16));
    }
    Rewind();
    Volume = 1.0f;
  }
  // Tells the destructor that the counters below were raised, so it lowers only what was added.
  FCounted = true;
  ++LiveSoundStreams;
  LiveSoundStreamBytes += Decoded ? DecodedAudio->GetSize() : 0;
}

TSoundStream::~TSoundStream() {
  // An exception leaving a destructor would end the program, so a failed close is only logged.
  if (!FClosed) {
    try {
      Close();
    } catch (const std::exception& e) {
      Log(this, u"closing " + FileName + u" failed: " + ExceptionText(e));
    }
  }
  if (FCounted) {
    --LiveSoundStreams;
    LiveSoundStreamBytes -= Decoded && DecodedAudio ? DecodedAudio->GetSize() : 0;
  }
}

void TSoundStream::Close() {
  if (FClosed) return;
  // Marked before the work starts, so a Close that throws is not tried again by the destructor.
  FClosed = true;
  StopReadAhead();
  if (IsWriteMode() && FileStream) {
    // Only now is the final size known, so the header gets its real data length here.
    WriteHeader();
    if (auto* f = dynamic_cast<TMultiBufferMemoryFileStream*>(FileStream.get())) f->Close();
  }
}

void TSoundStream::LoadHeader() {
  Byte h[TBWaveHeader::SIZE] = {};
  // The code below moves the stream directly, so the remembered position, the block and its
  // decoder no longer hold.
  FPositionKnown = false;
  FBlockCount = 0;
  FBlockReaderKnown = false;
  FileStream->Seek(0, soBeginning);
  // Only the four-byte tag first: a WAV file may be shorter than the raw-PCM header.
  Stream_GuaranteeRead(FileStream.get(), h, 4);
  if (h[0] == 'R' && h[1] == 'I' && h[2] == 'F' && h[3] == 'F') {
    if (FileName.empty()) throw EStreamError(u"WAV reading requires a file name");
    WaveSampler.reset(New<TSoundWaveSampler>());
    WaveSampler->SetFileName(FileName);
    const TSoundInfo info = WaveSampler->GetFormat();
    // Each setter picks the reader anew. A channel count other than 1 or 2 throws right here.
    SetChannels(info.Channels);
    HeaderSampleCount = info.SampleCount;
    SampleRate = static_cast<LongInt>(info.SampleRate);
    BytesPerSample = static_cast<Byte>(info.BytesPerSample);
    SetSampleFormat(info.Format);
    // Must follow SetSampleFormat, which has just chosen the signed 8-bit reader; this puts the
    // unsigned one in its place.
    if (info.Format == sf8) SampleReader = Channels == 1 ? ReadWav8Mono : ReadWav8Stereo;
    DataStart = WaveSampler->DataStart;
    DataBytes = WaveSampler->DataBytes;
  } else {
    static const char tag[4] = {'O', 'K', 'U', '3'};
    for (int i = 0; i < 4; ++i)
      if (h[i] != static_cast<Byte>(tag[i]))
        throw Exception(u"Invalid FOURCC. Only OKU3 supported for boog files");
    // Continues behind the tag already read, so h holds the complete header for FromBytes.
    Stream_GuaranteeRead(FileStream.get(), h + 4, TBWaveHeader::SIZE - 4);
    const TBWaveHeader hdr = TBWaveHeader::FromBytes(h);
    // Also protects the division by the channel count further down.
    if (hdr.Channels != 1 && hdr.Channels != 2)
      throw ECritical(u"channel count " + IntToStr(hdr.Channels) + u" not handled");
    if (hdr.SampleRate < 1 || hdr.SampleRate > MAX_SAMPLE_RATE)
      throw EStreamError(u"OKU3 header has an impossible sample rate: " + IntToStr(hdr.SampleRate));
    DataStart = TBWaveHeader::SIZE;
    // A length that does not fit is replaced by what the file holds: if the header claims 1000
    // bytes and 600 are present, DataBytes is 600. HeaderSampleCount keeps the header's claim,
    // while GetSampleCount counts from DataBytes.
    const Int64 available = FileStream->GetSize() - DataStart;
    DataBytes = hdr.DataLength;
    if (DataBytes < 0 || DataBytes > available) {
      Log(this, u"OKU3 data length " + IntToStr(hdr.DataLength) + u" does not fit the file; " +
                    IntToStr(available) + u" bytes used");
      DataBytes = available;
    }
    Channels = hdr.Channels;
    HeaderSampleCount = hdr.DataLength / (hdr.Channels * 2);
    SampleRate = static_cast<LongInt>(hdr.SampleRate);
    BytesPerSample = 2;
    // Called once Channels is set, because the reader depends on both.
    SetSampleFormat(sf16);
  }
  UpdateLastSampleStart();
}

// The length is taken from the current size of the stream, with a file shorter than the header
// counting as empty. It leaves the stream just behind the header, which is where the first sample
// belongs after opening.
void TSoundStream::WriteHeader() {
  TBWaveHeader h;
  h.Init();
  h.Channels = Channels;
  h.DataLength = GetSize() - TBWaveHeader::SIZE;
  if (h.DataLength < 0) h.DataLength = 0;
  h.SampleRate = static_cast<LongWord>(SampleRate);
  const auto bytes = h.ToBytes();
  FileStream->Seek(0, soBeginning);
  Stream_GuaranteeWrite(FileStream.get(), bytes.data(), TBWaveHeader::SIZE);
}

void TSoundStream::SetSampleFormat(TXSoundFormat f) {
  SampleFormat = f;
  UpdateSampleFunctionPointer();
}

void TSoundStream::SetChannels(SmallInt n) {
  Channels = n;
  UpdateSampleFunctionPointer();
}

// Must run after every change of format or channel count, or frames would be read with the wrong
// width. The checks come first, since SampleReaderFor answers an unknown combination with nullptr.
void TSoundStream::UpdateSampleFunctionPointer() {
  if (Channels == 1 || Channels == 2) {
    if (SampleFormat >= SOUND_FORMAT_COUNT) throw ECritical(u"sample format not handled");
    SampleReader = SampleReaderFor(SampleFormat, Channels);
  } else {
    throw ECritical(u"channel count " + IntToStr(Channels) + u" not handled");
  }
}

// The byte offset of the last frame that fits whole: data at 44 with 1000 bytes of 4-byte frames
// give 1040. Without data it lies before the start, so every position counts as out of bounds.
void TSoundStream::UpdateLastSampleStart() {
  const Int64 end = Decoded ? DecodedAudio->GetSize() : DataStart + DataBytes;
  LastSampleStart = end - static_cast<Int64>(Channels) * BytesPerSample;
}

// Gives out the underlying stream for direct use, first moved to the frame position. The caller
// will move it further, so the remembered position is dropped and Position asks the stream next
// time.
TStream* TSoundStream::DataStream() {
  TStream* ds = Data();
  if (FOwnPosition && FPositionKnown) ds->Seek(FPosition, soBeginning);
  FPositionKnown = false;
  return ds;
}

Int64 TSoundStream::Position() {
  if (FOwnPosition && FPositionKnown) return FPosition;
  const Int64 pos = Data()->GetPosition();
  if (FOwnPosition) {
    FPosition = pos;
    FPositionKnown = true;
  }
  return pos;
}

// With its own position the stream only notes the number; the file is not moved until something
// reads from it.
void TSoundStream::SetPosition(Int64 pos) {
  if (FOwnPosition) {
    FPosition = pos;
    FPositionKnown = true;
  } else {
    Data()->Seek(pos, soBeginning);
  }
}

Int64 TSoundStream::Read(void* buffer, Int64 count) {
  return DataStream()->Read(buffer, count);
}
Int64 TSoundStream::Write(const void* buffer, Int64 count) {
  // The data change, so the block is read again.
  FBlockCount = 0;
  return DataStream()->Write(buffer, count);
}
Int64 TSoundStream::Seek(Int64 offset, TSeekOrigin origin) {
  // Asking for the position (as GetPosition does) leaves the frame position where it is.
  if (origin == soCurrent && offset == 0) return Position();
  // DataStream has moved the underlying stream to the frame position, so an offset from the
  // current position counts from there.
  return DataStream()->Seek(offset, origin);
}
Int64 TSoundStream::GetSize() {
  return Data()->GetSize();
}

// Counts whole frames only: 1001 bytes of 16-bit stereo are 250 frames, and the odd byte is
// ignored. The decoded form has 4 bytes a frame.
Int64 TSoundStream::GetSampleCount() {
  if (Decoded) return DecodedAudio->GetSize() / 4;
  if (Channels == 0 || BytesPerSample == 0) return 0;
  return DataBytes / BytesPerSample / Channels;
}

void TSoundStream::Rewind() {
  SetPosition(Decoded ? 0 : DataStart);
}

void TSoundStream::SeekSample(Int64 frame) {
  const Int64 count = GetSampleCount();
  if (count <= 0) return;
  const Int64 base = Decoded ? 0 : DataStart;
  if (Loop) {
    // The remainder keeps the sign of the frame, hence the correction: with 100 frames, 250
    // becomes 50 and -1 becomes 99.
    frame %= count;
    if (frame < 0) frame += count;
  }
  const Int64 pos = SamplesToBytes(frame) + base;
  // A frame before the start is parked past the end, so GetNextSample reports it out of bounds.
  SetPosition(pos < base ? std::max<Int64>(LastSampleStart + 1, base) : pos);
}

// Tells whether blocks can serve this stream, and refreshes the decoder when SampleReader has
// changed. The block is dropped then, because its frames were converted by the old decoder.
bool TSoundStream::BlockReadable() {
  if (!FOwnPosition) return false;
  if (!FBlockReaderKnown || SampleReader != FBlockReader) {
    FBlockReader = SampleReader;
    FBlockDecoding = DecodingFor(SampleReader, Channels);
    FBlockReaderKnown = true;
    FBlockCount = 0;
  }
  // The decoder's frame size must match the stream's layout, or frame numbers and bytes would
  // drift apart inside a block.
  return FBlockDecoding.Decode && FBlockDecoding.FrameBytes == static_cast<Int64>(Channels) * BytesPerSample;
}

// Serves the frame at `pos` from the block, reading the block first when the frame is not in it. False
// when the frame cannot come from a block (a reader without a block form, a position between frames,
// data ending early): the caller then reads the frame itself.
bool TSoundStream::ReadFromBlock(Int64 pos, Int64 base, TStereoSoundSample& sample) {
  if (!BlockReadable()) return false;
  const Int64 frameBytes = static_cast<Int64>(Channels) * BytesPerSample;
  // A position inside a frame, such as 46 with data at 44 and 4-byte frames, does not match any
  // frame of a block.
  if ((pos - base) % frameBytes != 0) return false;
  const Int64 frame = (pos - base) / frameBytes;
  // A block count of 0 makes the range empty, so setting FBlockCount to 0 is enough to force a
  // refill.
  if ((frame < FBlockFirst || frame >= FBlockFirst + FBlockCount) && !FillBlock(frame, base, frameBytes)) {
    if (!FReadAhead) return false;
    // Not read ahead yet: this frame is silent; the file is never read here.
    sample.Init();
    // The position moves on over the silent frame, so playback keeps its time. FPosition is
    // already marked as known, since GetNextSample has called Position.
    FPosition = pos + frameBytes;
    return true;
  }
  sample = FBlock[static_cast<size_t>(frame - FBlockFirst)];
  FPosition = pos + frameBytes;
  return true;
}

// Fills all count entries of out and answers how many of them lay in the data. Stretches inside a
// block are copied in one go; the rest goes through GetNextSample, frame by frame.
NativeInt TSoundStream::ReadFrames(Int64 first, NativeInt count, TStereoSoundSample* out) {
  const Int64 total = GetSampleCount();
  if (total <= 0) {
    for (NativeInt i = 0; i < count; ++i) out[i].Init();
    return 0;
  }
  const Int64 base = Decoded ? 0 : DataStart;
  const Int64 frameBytes = static_cast<Int64>(Channels) * BytesPerSample;
  NativeInt inData = 0;
  NativeInt i = 0;
  while (i < count) {
    Int64 frame = first + i;
    if (Loop) {
      frame %= total;
      if (frame < 0) frame += total;
    }
    // Has to come before FillBlock, which uses the decoder that this call sets up.
    const bool blocks = BlockReadable();
    if (!blocks || frame < 0 || frame >= total ||
        ((frame < FBlockFirst || frame >= FBlockFirst + FBlockCount) &&
         !FillBlock(frame, base, frameBytes))) {
      // Outside the data, not servable from a block, or not read ahead yet: this frame alone, as read
      // one by one.
      SeekSample(first + i);
      if (GetNextSample(out[i])) ++inData;
      ++i;
      continue;
    }
    // The run ends at whichever comes first: the request, the block or the data. At frame 90 of a
    // block covering 0 to 99, with 95 frames in all and 1000 wanted, it is 5; with Loop the next
    // round continues at frame 0.
    const NativeInt run = static_cast<NativeInt>(
        std::min<Int64>({static_cast<Int64>(count - i), FBlockFirst + FBlockCount - frame, total - frame}));
    const TStereoSoundSample* src = FBlock.data() + (frame - FBlockFirst);
    if (!Mute && Volume == 1.0f && Pan == 0.0f) {
      // A gain of exactly 1 leaves every frame as it is: only the clipping remains.
      for (NativeInt j = 0; j < run; ++j) {
        TStereoSoundSample s = src[j];
        s.Clip();
        out[i + j] = s;
      }
    } else {
      for (NativeInt j = 0; j < run; ++j) {
        TStereoSoundSample s = src[j];
        ApplyLevels(s);
        out[i + j] = s;
      }
    }
    ReadPastEnd.store(false, std::memory_order_relaxed);
    // Leaves the position where reading one by one would have left it, so GetNextSample can carry
    // on from here.
    SetPosition(base + (frame + run) * frameBytes);
    inData += run;
    i += run;
  }
  return inData;
}

bool TSoundStream::StartReadAhead(double seconds) {
  // A read-ahead that is already running stays as it is, even if other seconds are asked for.
  if (FReadAhead) return true;
  // The worker opens the file itself by name, so a stream handed in, decoded audio and a file
  // being written are ruled out.
  if (!FOwnPosition || Decoded || FGivenStream || IsWriteMode() || FileName.empty() || Channels < 1)
    return false;
  const TFrameDecoding decoding = DecodingFor(SampleReader, Channels);
  const Int64 frameBytes = static_cast<Int64>(Channels) * BytesPerSample;
  if (!decoding.Decode || decoding.FrameBytes != frameBytes || LastSampleStart < DataStart) return false;
  TSoundReadAhead::TSource source;
  source.FileName = FileName;
  source.DataStart = DataStart;
  // Adds 1 because LastSampleStart is the start of the last frame: (1040 - 44) / 4 + 1 = 250.
  source.FrameCount = (LastSampleStart - DataStart) / frameBytes + 1;
  source.Decoding = decoding;
  // Loop is passed as it stands now, so it has to be set before the read-ahead starts.
  source.Loop = Loop;
  // Never less than one second, nor less than 8000 frames for each second: a request for 0 seconds
  // at 44100 Hz gives 44100 frames.
  const double frames = std::max(1.0, seconds) * std::max<LongInt>(SampleRate, 8000);
  // Part of a block takes a whole slot, and one more is added for the block being played, which is
  // also in the window: 10.2 blocks need 12 slots.
  const int slots = static_cast<int>(std::ceil(frames / static_cast<double>(BLOCK_FRAMES))) + 1;
  FReadAhead = std::make_unique<TSoundReadAhead>(source, BLOCK_FRAMES, slots);
  // The block in hand came from the file; from now on blocks come from the read-ahead only.
  FBlockCount = 0;
  return true;
}

// Drops the block as well, so the next frame is read from the file again.
void TSoundStream::StopReadAhead() {
  FReadAhead.reset();
  FBlockCount = 0;
}

// Brings the block that holds the frame into FBlock; false means that this frame could not be had,
// and the block is then empty.
bool TSoundStream::FillBlock(Int64 frame, Int64 base, Int64 frameBytes) {
  if (FReadAhead) {
    // Blocks of the read-ahead start at multiples of BLOCK_FRAMES.
    FBlockCount = 0;
    const Int64 block = frame / BLOCK_FRAMES;
    const Int64 got = FReadAhead->Take(block, FBlock.data());
    // Take answers 0 for a block that is not ready, and fewer frames for a short last block; in
    // both cases the frame may lie beyond what was copied.
    if (frame - block * BLOCK_FRAMES >= got) return false;
    FBlockFirst = block * BLOCK_FRAMES;
    FBlockCount = got;
    return true;
  }
  // A step back from the block (a scan towards the start) centres the new block on the frame.
  Int64 first = frame;
  if (FBlockCount > 0 && frame < FBlockFirst && frame + BLOCK_FRAMES > FBlockFirst)
    first = std::max<Int64>(0, frame - BLOCK_FRAMES / 2);
  // Emptied before reading, so a failure further down cannot leave a range that no longer matches
  // the contents.
  FBlockCount = 0;
  if (FBlock.empty()) return false;
  // Stops at the last whole frame, so bytes behind the sample data are never converted.
  const Int64 count = std::min<Int64>(BLOCK_FRAMES, (LastSampleStart - base) / frameBytes - first + 1);
  if (count <= 0) return false;
  // Goes around DataStream on purpose: the frame position kept in FPosition must not change when a
  // block is loaded.
  TStream* ds = Data();
  ds->Seek(base + first * frameBytes, soBeginning);
  const Int64 want = count * frameBytes;
  Int64 done = 0;
  // A read may deliver less than was asked for, so it is repeated until all is there or nothing
  // more comes.
  while (done < want) {
    const Int64 n = ds->Read(FBlockBytes.data() + done, want - done);
    if (n < 1) break;
    done += n;
  }
  const Int64 got = done / frameBytes;
  // A block cut short is still used as long as it holds the wanted frame.
  if (frame - first >= got) return false;
  FBlockDecoding.Decode(FBlockBytes.data(), got, FBlock.data());
  FBlockFirst = first;
  FBlockCount = got;
  return true;
}

// Delivers the frame at the current position and moves on by one. Outside the data it gives a
// silent frame, sets ReadPastEnd and leaves the position where it is.
bool TSoundStream::GetNextSample(TStereoSoundSample& sample) {
  const Int64 pos = Position();
  const Int64 base = Decoded ? 0 : DataStart;
  if (pos < base || pos > LastSampleStart) {
    sample.Init();
    ReadPastEnd.store(true, std::memory_order_relaxed);
    return false;
  }
  ReadPastEnd.store(false, std::memory_order_relaxed);
  if (ReadFromBlock(pos, base, sample)) {
    // Served from the block.
  } else if (SampleReader) {
    // The reader gets its bytes through DataStream, which first moves the file to the frame
    // position.
    sample = SampleReader(this);
  } else {
    Byte b[4];
    const int n = Channels >= 2 ? 4 : 2;
    Stream_GuaranteeRead(DataStream(), b, n);
    sample.Left = static_cast<Single>(static_cast<std::int16_t>(ReadLE(b, 2)) / 32767.0);
    sample.Right =
        n == 4 ? static_cast<Single>(static_cast<std::int16_t>(ReadLE(b + 2, 2)) / 32767.0) : sample.Left;
  }
  ApplyLevels(sample);
  return true;
}

// Panning only lowers the opposite side: a Pan of 0.25 leaves the right as it is and multiplies
// the left by 0.75. Clipping comes last, so that a volume above 1 is caught too.
void TSoundStream::ApplyLevels(TStereoSoundSample& sample) const {
  sample = sample * (Mute ? 0.0 : static_cast<double>(Volume));
  if (Pan > 0) sample.Left = static_cast<Single>(sample.Left * (1.0 - Pan));
  if (Pan < 0) sample.Right = static_cast<Single>(sample.Right * (1.0 + Pan));
  sample.Clip();
}

// Position is in bytes, so the header is taken off first: with data at 44 and 4-byte frames, byte
// 1044 is frame 250.
Int64 TSoundStream::SamplePosition() {
  const Int64 frame = static_cast<Int64>(Channels) * BytesPerSample;
  if (frame == 0) return 0;
  return (Position() - (Decoded ? 0 : DataStart)) / frame;
}

Single TSoundStream::PositionInSeconds() {
  return SampleRate > 0 ? static_cast<Single>(static_cast<double>(SamplePosition()) / SampleRate) : 0.0f;
}

Single TSoundStream::LengthInSeconds() {
  return SampleRate > 0 ? static_cast<Single>(static_cast<double>(GetSampleCount()) / SampleRate) : 0.0f;
}

// Blends the two frames around a fractional position: 10.25 takes 0.75 of frame 10 and 0.25 of
// frame 11. The result speaks for the first frame only. A stream without samples gives silence and
// true.
bool TSoundStream::GetResample(double position, TStereoSoundSample& sample) {
  if (GetSampleCount() < 1) {
    sample.Init();
    return true;
  }
  const Int64 n = static_cast<Int64>(std::floor(position));
  const Single f = static_cast<Single>(position - static_cast<double>(n));
  SeekSample(n);
  const bool result = GetNextSample(sample);
  TStereoSoundSample next;
  // A whole position needs no second read. When there is no next frame, the first one stands
  // unblended.
  if (f != 0.0f && GetNextSample(next)) sample = sample * (1.0 - f) + next * static_cast<double>(f);
  return result;
}

bool TSoundStream::GetResample(NativeInt /*rate*/, double position, TStereoSoundSample& sample) {
  return GetResample(position, sample);
}

// A shortcut that blends straight from the decoded memory, without moving the position or applying
// volume and pan. Streams of other kinds, and looping ones, go through GetResample.
bool TSoundStream::GetResampleDirect(double position, TStereoSoundSample& sample) {
  if (!Decoded || BytesPerSample != 2 || Channels != 2 || Loop || GetSampleCount() < 2)
    return GetResample(position, sample);
  const Int64 n = static_cast<Int64>(std::floor(position));
  const Int64 size = DecodedAudio->GetSize();
  // Both frames of the blend must exist: with 100 frames, 98.5 is served, but 99 gives silence and
  // false.
  if (n < 0 || n + 1 >= GetSampleCount() || (n + 2) * 4 > size) {
    sample.Init();
    return false;
  }
  const double f = position - static_cast<double>(n);
  const Byte* p = DecodedAudio->GetMemory() + n * 4;
  const double l0 = static_cast<std::int16_t>(ReadLE(p, 2)), r0 = static_cast<std::int16_t>(ReadLE(p + 2, 2));
  const double l1 = static_cast<std::int16_t>(ReadLE(p + 4, 2)),
               r1 = static_cast<std::int16_t>(ReadLE(p + 6, 2));
  // Blended at integer scale and divided once: 1000 and 2000 at a quarter of the way give 1250 /
  // 32767.
  sample.Left = static_cast<Single>((l0 * (1 - f) + l1 * f) / 32767.0);
  sample.Right = static_cast<Single>((r0 * (1 - f) + r1 * f) / 32767.0);
  return true;
}

// Frame numbers become file offsets by adding DataStart. Streams of another class than
// TSoundFileStreamBase ignore the request.
void TSoundStream::PrefetchSample(Int64 first, Int64 count) {
  if (auto* f = dynamic_cast<TSoundFileStreamBase*>(FileStream.get()))
    f->Prefetch(SamplesToBytes(first) + DataStart, SamplesToBytes(count));
}

void TSoundStream::SetBufferEntireFile(bool b) {
  BufferEntireFile = b;
  if (!b) return;
  // The cap keeps the size within a LongInt and limits the memory a long file can take.
  if (auto* f = dynamic_cast<TMultiBufferMemoryFileStream*>(FileStream.get()))
    f->SetBufferSize(static_cast<LongInt>(std::min<Int64>(f->GetSize(), 200000000)));
}

// Looks at 257 frames from the current position and leaves the stream behind them.
void TSoundStream::GetPeaksFromSamplePosition(Single& left, Single& right) {
  left = 0;
  right = 0;
  TStereoSoundSample s;
  for (int i = 0; i < 257; ++i) {
    GetNextSample(s);
    left = std::max(left, std::fabs(s.Left));
    right = std::max(right, std::fabs(s.Right));
  }
}

// Averages the signed samples from first up to, but not including, last. Bit 1 of channelMode
// selects the left channel and bit 2 the right; with both, the sum is divided by twice the frame
// count, so 4 frames divide by 8.
Single TSoundStream::GetSampleAvg(Int64 first, Int64 last, LongInt channelMode) {
  if (GetSampleCount() < first || first >= last) return 0;
  last = std::min(last, GetSampleCount() - 1);
  SeekSample(first);
  double sum = 0;
  TStereoSoundSample s;
  const Int64 n = last - first;
  for (Int64 i = 0; i < n; ++i) {
    GetNextSample(s);
    if (channelMode & 1) sum += s.Left;
    if (channelMode & 2) sum += s.Right;
  }
  // Limiting last to the data can leave an empty range, which must not reach the division.
  if (n <= 0) return 0;
  return static_cast<Single>((channelMode & 3) == 3 ? sum / (2.0 * static_cast<double>(n))
                                                    : sum / static_cast<double>(n));
}

// Takes the quieter channel of each frame and keeps the lowest magnitude. It starts from full
// scale, so an empty range gives 1, and stops at 0 because nothing can be lower.
Single TSoundStream::GetSampleMin(Int64 first, Int64 last, LongInt /*channelMode*/) {
  if (GetSampleCount() < first) return 0;
  SeekSample(first);
  Single result = 1.0f;
  last = std::min(last, GetSampleCount() - 1);
  TStereoSoundSample s;
  for (Int64 i = 0; i < last - first; ++i) {
    GetNextSample(s);
    const Single v = std::min(std::fabs(s.Left), std::fabs(s.Right));
    if (v < result) result = v;
    if (v == 0.0f) break;
  }
  return result;
}

Single TSoundStream::GetSamplePeak(Int64 first, Int64 last, LongInt /*channelMode*/) {
  if (GetSampleCount() < first) return 0;
  SeekSample(first);
  Single result = 0.0f;
  last = std::min(last, GetSampleCount() - 1);
  TStereoSoundSample s;
  for (Int64 i = 0; i < last - first; ++i) {
    GetNextSample(s);
    const Single v = std::max(std::fabs(s.Left), std::fabs(s.Right));
    if (v > result) result = v;
    // Stops once a sample is practically at full scale, so the answer may be 0.9995 although a
    // later sample reaches 1.
    if (v > 0.999f) break;
  }
  return result;
}

// The mean of the left channel over the first 5001 frames. It is worked out once and kept, so only
// the first call moves the stream's position.
Single TSoundStream::GetRestingPoint() {
  if (RestingPoint == INVALID_RESTING_POINT) {
    SeekSample(0);
    double sum = 0;
    TStereoSoundSample s;
    for (int i = 0; i < 5001; ++i) {
      GetNextSample(s);
      sum += s.Left;
    }
    RestingPoint = static_cast<Single>(sum / 5001.0);
  }
  return RestingPoint;
}

// Writes one 16-bit little-endian frame at the file stream's own position; mono gets the mean of
// both sides. Values must lie within -1..1, since 1.1 would give 36044, which does not fit 16
// bits. A left of 0.5 and a right of 0.25 make a mono sample of 12288.
void TSoundStream::WriteNextSample(Single left, Single right) {
  Byte b[4];
  if (Channels == 1) {
    WriteLE(b, static_cast<Word>(static_cast<std::int16_t>(Round((left * 32767.0 + right * 32767.0) * 0.5))),
            2);
    Stream_GuaranteeWrite(FileStream.get(), b, 2);
  } else {
    // Negative values are stored in two's complement: -1 becomes -32767, written as 01 80.
    WriteLE(b, static_cast<Word>(static_cast<std::int16_t>(Round(left * 32767.0))), 2);
    WriteLE(b + 2, static_cast<Word>(static_cast<std::int16_t>(Round(right * 32767.0))), 2);
    Stream_GuaranteeWrite(FileStream.get(), b, 4);
  }
}

}  // namespace zp
