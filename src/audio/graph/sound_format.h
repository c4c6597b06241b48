// Sample encodings, the WAV format record and the 184-byte "OKU3" raw-PCM file header.
#pragma once

#include <array>

#include "foundation/base/types.h"

namespace zp {

enum TXSoundFormat : Byte { sf8 = 0, sf16 = 1, sf24 = 2, sf32 = 3, sf64 = 4, sf32f = 5, sf64f = 6 };
inline constexpr int SOUND_FORMAT_COUNT = 7;
const char16_t* SoundFormatName(TXSoundFormat f);

struct TSoundInfo {
  TXSoundFormat Format = sf8;
  SmallInt Channels = 0;
  LongWord SampleRate = 0;
  Int64 BitsPerSample = 0;
  Int64 BytesPerSample = 0;
  Int64 SampleCount = 0;

  // Bits and bytes per sample from Format.
  void AutoConfigure();
};

// The raw-PCM file header: 184 bytes, little-endian, followed directly by 16-bit frames.
struct TBWaveHeader {
  static constexpr int SIZE = 184;
  char FOURCC[4] = {'O', 'K', 'U', '3'};
  SmallInt Version = 3;
  SmallInt Channels = 2;
  Int64 DataLength = 0;
  LongWord SampleRate = 44100;
  LongWord Reserved0 = 0;
  Int64 Reserved1[4] = {-1, -1, -1, -1};
  Int64 Reserved2[16] = {};

  // Zeros, then the defaults: "OKU3", version 3, 2 channels, no data, 44100, four -1 fields.
  void Init();
  std::array<Byte, SIZE> ToBytes() const;
  // Reads the fields from 184 bytes; does not judge them.
  static TBWaveHeader FromBytes(const Byte* p);
  bool HasOKU3() const {
    return FOURCC[0] == 'O' && FOURCC[1] == 'K' && FOURCC[2] == 'U' && FOURCC[3] == '3';
  }
};

// Little-endian field access used by the readers and writers.
inline Int64 ReadLE(const Byte* p, int bytes) {
  QWord v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<Int64>(v);
}
inline void WriteLE(Byte* p, QWord v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}

}  // namespace zp
