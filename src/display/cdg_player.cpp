/*
 * Packet instructions edit an indexed picture, a palette, a border index and two scroll offsets,
 * and Compose turns that state into 32-bit pixels. Each packet builds on the state left by those
 * before it, so RenderTo applies them in file order and goes back only by resetting and replaying.
 * Changed links the two halves: instructions raise it, and RenderTo composes only when it is set.
 */
#include "display/cdg_player.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/utf.h"
#include <fstream>

namespace zp {

TCDGPlayer::TCDGPlayer() : Picture(size_t(Width) * Height), FOutput(size_t(Width) * Height) {
  Reset();
}

// A missing, empty, oversized or partly read file ends as an empty vector, so a failed load also
// drops the previous graphics and returns false.
bool TCDGPlayer::Load(const UnicodeString& file) {
  std::ifstream in(StringToUTF8(file), std::ios::binary);
  std::vector<Byte> bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > 0 && size <= MaxFileBytes) {
      bytes.resize(size_t(size));
      in.seekg(0);
      if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
    }
  }
  return LoadBytes(std::move(bytes));
}

bool TCDGPlayer::LoadBytes(std::vector<Byte> bytes) {
  Data = std::move(bytes);
  // Integer division leaves out a trailing partial packet: 50 bytes give 2 packets.
  PacketCount = LongInt(Data.size() / 24);
  Reset();
  return PacketCount > 0;
}

void TCDGPlayer::Reset() {
  std::fill(Picture.begin(), Picture.end(), Byte(0));
  for (LongWord& c : Colours) c = 0xFF000000u;
  Border = 0;
  HOffset = VOffset = 0;
  Applied = 0;
  Changed = true;
}

bool TCDGPlayer::RenderTo(Double time) {
  // The time comes from the network: clamped in floating point before it becomes an integer, so an
  // infinite, NaN or huge position stops at the first or the last packet.
  const Double packets = std::trunc(time * PacketsPerSecond) + 1;
  Int64 target = 0;
  if (packets >= Double(PacketCount))
    target = PacketCount;
  else if (packets > 0)
    target = Int64(packets);
  // Small backward steps keep the picture as it is. With Applied at 301, a target of 271 changes
  // nothing, while 270 resets and replays 270 packets.
  if (target < Applied - 30) Reset();
  while (Applied < target) {
    Apply(Data.data() + size_t(Applied) * 24);
    ++Applied;
  }
  if (!Changed) return false;
  Compose();
  Changed = false;
  return true;
}

void TCDGPlayer::Apply(const Byte* packet) {
  if ((packet[0] & 0x3F) != 9) return;
  const Byte* d = packet + 4;
  switch (packet[1] & 0x3F) {
    case 1:  // memory preset
      // Only repeat number 0 clears, so later repeats don't wipe tiles drawn since.
      if ((d[1] & 0x0F) == 0) {
        std::fill(Picture.begin(), Picture.end(), Byte(d[0] & 0x0F));
        Changed = true;
      }
      break;
    case 2:  // border preset
      Border = d[0] & 0x0F;
      Changed = true;
      break;
    case 6:
      Tile(d, false);
      break;
    case 38:
      Tile(d, true);
      break;
    case 20:
      Scroll(d, false);
      break;
    case 24:
      Scroll(d, true);
      break;
    case 30:
    case 31: {
      const LongInt base = (packet[1] & 0x3F) == 30 ? 0 : 8;
      for (LongInt i = 0; i < 8; ++i) {
        const LongWord a = d[2 * i] & 0x3F, b = d[2 * i + 1] & 0x3F;
        // Two 6-bit values hold RRRRGG and GGBBBB; times 17 stretches 0-15 to 0-255. For example,
        // 0x3E and 0x15 give 15, 9, 5, hence 0xFFFF9955.
        const LongWord red = (a >> 2) & 15, green = ((a & 3) << 2) | ((b >> 4) & 3), blue = b & 15;
        Colours[base + i] = 0xFF000000u + ((red * 17) << 16) + ((green * 17) << 8) + blue * 17;
      }
      Changed = true;
      break;
    }
    default:  // transparent colour (28) and everything else
      break;
  }
}

void TCDGPlayer::Tile(const Byte* d, bool xorMode) {
  const Byte c0 = d[0] & 0x0F, c1 = d[1] & 0x0F;
  const LongInt row = d[2] & 0x1F, col = d[3] & 0x3F;
  // 18 rows of 12 lines and 50 columns of 6 pixels fill the picture exactly; anything beyond would
  // write outside it.
  if (row >= 18 || col >= 50) return;
  for (LongInt i = 0; i < 12; ++i) {
    const Byte bits = d[4 + i];
    Byte* line = Picture.data() + size_t(row * 12 + i) * Width + size_t(col) * 6;
    for (LongInt x = 0; x < 6; ++x) {
      const Byte c = (bits >> (5 - x)) & 1 ? c1 : c0;
      line[x] = xorMode ? Byte(line[x] ^ c) : c;
    }
  }
  Changed = true;
}

void TCDGPlayer::Scroll(const Byte* d, bool copy) {
  const Byte fill = d[0] & 0x0F;
  const LongInt hCmd = (d[1] >> 4) & 3, vCmd = (d[2] >> 4) & 3;
  HOffset = std::min<LongInt>(d[1] & 7, 5);
  VOffset = std::min<LongInt>(d[2] & 15, 11);
  Changed = true;
  const LongInt dx = hCmd == 1 ? 6 : hCmd == 2 ? -6 : 0;
  const LongInt dy = vCmd == 1 ? 12 : vCmd == 2 ? -12 : 0;
  if (dx == 0 && dy == 0) return;
  // The copy is needed because the loop overwrites pixels it must still read.
  const std::vector<Byte> old = Picture;
  for (LongInt y = 0; y < Height; ++y) {
    const LongInt sy = y - dy;
    const LongInt wy = ((sy % Height) + Height) % Height;
    for (LongInt x = 0; x < Width; ++x) {
      const LongInt sx = x - dx;
      // Moving right by 6, x = 2 gives sx = -4 and wx = 296: copy mode takes that old column,
      // otherwise the fill colour goes in.
      const LongInt wx = ((sx % Width) + Width) % Width;
      const bool inside = sx >= 0 && sx < Width && sy >= 0 && sy < Height;
      Picture[size_t(y) * Width + size_t(x)] = copy || inside ? old[size_t(wy) * Width + size_t(wx)] : fill;
    }
  }
}

void TCDGPlayer::Compose() {
  const LongWord border = Colours[Border];
  for (LongInt y = 0; y < Height; ++y) {
    for (LongInt x = 0; x < Width; ++x) {
      LongWord c = border;
      // The offsets shift only the inner 288 × 192 area; the border stays put.
      if (!(x < 6 || x > 293 || y < 12 || y > 203))
        c = Colours[Picture[size_t(y + VOffset) * Width + size_t(x + HOffset)] & 15];
      FOutput[size_t(y) * Width + size_t(x)] = c;
    }
  }
}

}  // namespace zp
