#include "audio/sources/wave_sampler.h"

#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"

namespace zp {

void TSoundWaveSampler::CleanupStream() {
  Stream.reset();
}

void TSoundWaveSampler::Detach() {
  if (!Detached) CleanupStream();
  TBetterObject::Detach();
}

void TSoundWaveSampler::SetFileName(const UnicodeString& name) {
  CleanupStream();
  FileName = name;
  Stream.reset(New<TSoundFileStreamBase>(name, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
  ReadFormat();
}

void TSoundWaveSampler::ReadFormat() {
  ReadFormat_WAV();
}

// Byte-wise scan: a byte that breaks a partial match is dropped, and matching starts again after it.
void TSoundWaveSampler::ScanForTag(const char* tag) {
  int matched = 0;
  while (matched < 4) {
    Byte b;
    Stream_GuaranteeRead(Stream.get(), &b, 1);
    if (b == static_cast<Byte>(tag[matched]))
      ++matched;
    else
      matched = 0;
  }
}

void TSoundWaveSampler::ReadFormat_WAV() {
  Byte b[8];
  Stream->Seek(0, soBeginning);
  ScanForTag("fmt ");
  Stream_GuaranteeRead(Stream.get(), b, 4);
  const Int64 chunkSize = ReadLE(b, 4);
  Stream_GuaranteeRead(Stream.get(), b, 2);
  FormatTag = static_cast<Word>(ReadLE(b, 2));
  Stream_GuaranteeRead(Stream.get(), b, 2);
  Info.Channels = static_cast<SmallInt>(ReadLE(b, 2));
  Stream_GuaranteeRead(Stream.get(), b, 4);
  Info.SampleRate = static_cast<LongWord>(ReadLE(b, 4));
  Stream_GuaranteeRead(Stream.get(), b, 6);  // byte rate, block alignment
  Stream_GuaranteeRead(Stream.get(), b, 2);
  Info.BitsPerSample = static_cast<SmallInt>(ReadLE(b, 2));
  if (FormatTag == 0xFFFE && chunkSize >= 40) {
    // Extensible: size of the extension, valid bits, channel mask, then the sub-format's tag.
    Stream_GuaranteeRead(Stream.get(), b, 8);
    Stream_GuaranteeRead(Stream.get(), b, 2);
    FormatTag = static_cast<Word>(ReadLE(b, 2));
  }
  // Compressed encodings (ADPCM, mu-law ...) would play as loud noise if read as PCM.
  if (FormatTag != 1 && FormatTag != 3)
    throw ECritical(u"WAV format tag " + IntToStr(FormatTag) + u" not supported (only PCM and float)");
  // Samples lie in whole bytes, left-justified: a 12-bit sample fills a 16-bit container and a 20-bit
  // one a 24-bit container, and reading the container gives the right value. Widths below a byte
  // fail below; widths without a reader (5 to 7 bytes, float other than 32 or 64 bits) are refused
  // rather than played as noise.
  if (Info.BitsPerSample >= 8) {
    const Int64 container = (Info.BitsPerSample + 7) / 8;
    const bool isFloat = FormatTag == 3;
    if (isFloat && Info.BitsPerSample != 32 && Info.BitsPerSample != 64)
      throw ECritical(u"WAV float samples of " + IntToStr(Info.BitsPerSample) + u" bits not supported");
    switch (container) {
      case 1:
        Info.Format = sf8;
        break;
      case 2:
        Info.Format = sf16;
        break;
      case 3:
        Info.Format = sf24;
        break;
      case 4:
        Info.Format = isFloat ? sf32f : sf32;
        break;
      case 8:
        Info.Format = isFloat ? sf64f : sf64;
        break;
      default:
        throw ECritical(u"WAV samples of " + IntToStr(Info.BitsPerSample) + u" bits not supported");
    }
    Info.BitsPerSample = container * 8;
  }
  ScanForTag("data");
  Info.BytesPerSample = Info.BitsPerSample / 8;
  Stream_GuaranteeRead(Stream.get(), b, 4);
  const Int64 declared = ReadLE(b, 4);
  DataStart = Stream->GetPosition();
  if (Info.Channels * Info.BytesPerSample == 0) {
    if (Info.Channels == 0) throw ECritical(u"WAV cannot have 0 channels");
    throw ECritical(u"WAV cannot have 0 bytes per sample");
  }
  if (Info.Channels < 0) throw ECritical(u"channel count " + IntToStr(Info.Channels) + u" not handled");
  Info.AutoConfigure();
  // The data chunk's own size, unless it is missing (0) or larger than the file (streamed writers).
  const Int64 available = Stream->GetSize() - DataStart;
  DataBytes = (declared > 0 && declared <= available) ? declared : available;
  Info.SampleCount = DataBytes / (Info.Channels * Info.BytesPerSample);
}

}  // namespace zp
