/*
 * Names the sample encodings, derives their sizes and converts the raw-PCM header field by field,
 * so that neither struct padding nor the machine's byte order reaches the file. ToBytes and
 * FromBytes must keep the same offsets.
 */
#include "audio/graph/sound_format.h"

namespace zp {

const char16_t* SoundFormatName(TXSoundFormat f) {
  static const char16_t* const names[] = {u"sf8", u"sf16", u"sf24", u"sf32", u"sf64", u"sf32f", u"sf64f"};
  return f < SOUND_FORMAT_COUNT ? names[f] : u"?";
}

void TSoundInfo::AutoConfigure() {
  static const Int64 bits[] = {8, 16, 24, 32, 64, 32, 64};
  // 24-bit samples give 24 >> 3 = 3 bytes. An unknown format gives 0 for both sizes, so check
  // before dividing by them.
  BitsPerSample = Format < SOUND_FORMAT_COUNT ? bits[Format] : 0;
  BytesPerSample = BitsPerSample >> 3;
}

void TBWaveHeader::Init() {
  *this = TBWaveHeader();
}

std::array<Byte, TBWaveHeader::SIZE> TBWaveHeader::ToBytes() const {
  std::array<Byte, SIZE> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<Byte>(FOURCC[i]);
  WriteLE(&b[4], static_cast<Word>(Version), 2);
  WriteLE(&b[6], static_cast<Word>(Channels), 2);
  WriteLE(&b[8], static_cast<QWord>(DataLength), 8);
  WriteLE(&b[16], SampleRate, 4);
  WriteLE(&b[20], Reserved0, 4);
  for (int i = 0; i < 4; ++i) WriteLE(&b[24 + 8 * i], static_cast<QWord>(Reserved1[i]), 8);
  // The four fields before end at 24 + 32 = 56, and these sixteen end at 56 + 128 = 184, exactly
  // SIZE.
  for (int i = 0; i < 16; ++i) WriteLE(&b[56 + 8 * i], static_cast<QWord>(Reserved2[i]), 8);
  return b;
}

TBWaveHeader TBWaveHeader::FromBytes(const Byte* p) {
  TBWaveHeader h;
  for (int i = 0; i < 4; ++i) h.FOURCC[i] = static_cast<char>(p[i]);
  // ReadLE does not extend the sign; the cast restores it, so bytes FF FF become -1.
  h.Version = static_cast<SmallInt>(ReadLE(p + 4, 2));
  h.Channels = static_cast<SmallInt>(ReadLE(p + 6, 2));
  h.DataLength = ReadLE(p + 8, 8);
  h.SampleRate = static_cast<LongWord>(ReadLE(p + 16, 4));
  h.Reserved0 = static_cast<LongWord>(ReadLE(p + 20, 4));
  for (int i = 0; i < 4; ++i) h.Reserved1[i] = ReadLE(p + 24 + 8 * i, 8);
  for (int i = 0; i < 16; ++i) h.Reserved2[i] = ReadLE(p + 56 + 8 * i, 8);
  return h;
}

}  // namespace zp
