// CD+G graphics: the TV-graphics subcode stream of a karaoke disc, 24-byte packets at 300 per second.
// The player reads a whole ".cdg" file, replays its packets up to any media time into the 300 × 216
// indexed picture and its 16-colour table, and composes a 32-bit picture (0xAARRGGBB) for display.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TCDGPlayer {
 public:
  static constexpr LongInt Width = 300;
  static constexpr LongInt Height = 216;
  static constexpr LongInt PacketsPerSecond = 300;
  // Files above this size are refused (about two and a half hours of graphics), so a wrong file named
  // by the player is not read whole into memory once a second.
  static constexpr Int64 MaxFileBytes = 64LL * 1024 * 1024;

  TCDGPlayer();

  bool Load(const UnicodeString& file);
  // Takes the packets from memory (tests and callers that already hold the bytes).
  bool LoadBytes(std::vector<Byte> bytes);
  Double Duration() const { return Double(PacketCount) / PacketsPerSecond; }
  void Reset();
  // Brings the picture to a media time; true when the composed output changed.
  bool RenderTo(Double time);

  // One packet (24 bytes), and the composition; public for the instruction tests.
  void Apply(const Byte* packet);
  void Compose();

  const LongWord* Output() const { return FOutput.data(); }
  Byte PixelIndex(LongInt x, LongInt y) const { return Picture[size_t(y) * Width + size_t(x)]; }

  std::vector<Byte> Data;
  LongInt PacketCount = 0;
  LongInt Applied = 0;
  std::vector<Byte> Picture;
  LongWord Colours[16] = {};
  Byte Border = 0;
  LongInt HOffset = 0, VOffset = 0;
  bool Changed = true;

 private:
  void Scroll(const Byte* data, bool copy);
  void Tile(const Byte* data, bool xorMode);
  std::vector<LongWord> FOutput;
};

}  // namespace zp
