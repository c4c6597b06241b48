#include "graphics/bmp_codec.h"

#include <cstring>

#include "foundation/base/exceptions.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

LongWord U32(const Byte* p) {
  return LongWord(p[0]) | (LongWord(p[1]) << 8) | (LongWord(p[2]) << 16) | (LongWord(p[3]) << 24);
}
Word U16(const Byte* p) {
  return static_cast<Word>(p[0] | (p[1] << 8));
}
void Put32(std::string& s, LongWord v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, Word v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

[[noreturn]] void Bad() {
  throw ECritical(u"BMP read error: unsupported or damaged bitmap file");
}

}  // namespace

std::vector<LongWord> DecodeBMP(const Byte* data, size_t size, LongInt& w, LongInt& h) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') Bad();
  const LongWord offset = U32(data + 10);
  const LongWord infoSize = U32(data + 14);
  if (infoSize < 40 || 14 + static_cast<size_t>(infoSize) > size) Bad();
  const auto width = static_cast<Int64>(static_cast<LongInt>(U32(data + 18)));
  const auto rawHeight = static_cast<Int64>(static_cast<LongInt>(U32(data + 22)));
  const Word bits = U16(data + 28);
  const LongWord compression = U32(data + 30);
  const bool topDown = rawHeight < 0;
  const Int64 height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0) Bad();
  CheckPictureSize(width, height);
  if (compression != 0 && !(compression == 3 && bits == 32)) Bad();
  if (bits != 8 && bits != 24 && bits != 32) Bad();
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  if (offset > size || stride * static_cast<size_t>(height) > size - offset) Bad();
  std::vector<LongWord> palette;
  if (bits == 8) {
    LongWord colours = U32(data + 46);
    if (colours == 0 || colours > 256) colours = 256;
    const size_t palStart = 14 + infoSize;
    if (palStart + colours * 4 > offset) Bad();
    palette.assign(256, 0);
    for (LongWord i = 0; i < colours; ++i) {
      const Byte* p = data + palStart + i * 4;
      palette[i] = LongWord(p[2]) | (LongWord(p[1]) << 8) | (LongWord(p[0]) << 16);
    }
  }
  std::vector<LongWord> words(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (Int64 row = 0; row < height; ++row) {
    const Byte* src = data + offset + stride * static_cast<size_t>(row);
    const Int64 y = topDown ? row : height - 1 - row;
    LongWord* dst = words.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (Int64 x = 0; x < width; ++x) {
      if (bits == 8) {
        dst[x] = palette[src[x]];
      } else {
        const Byte* p = src + x * (bits / 8);
        dst[x] = LongWord(p[2]) | (LongWord(p[1]) << 8) | (LongWord(p[0]) << 16);
      }
    }
  }
  w = static_cast<LongInt>(width);
  h = static_cast<LongInt>(height);
  return words;
}

std::string EncodeBMP32(const LongWord* words, LongInt w, LongInt h) {
  const LongWord pixelBytes = static_cast<LongWord>(w) * static_cast<LongWord>(h) * 4;
  std::string s;
  s.reserve(54 + pixelBytes);
  s += "BM";
  Put32(s, 54 + pixelBytes);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<LongWord>(w));
  Put32(s, static_cast<LongWord>(h));
  Put16(s, 1);
  Put16(s, 32);
  Put32(s, 0);
  Put32(s, pixelBytes);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 0);
  Put32(s, 0);
  for (LongInt y = h - 1; y >= 0; --y)
    for (LongInt x = 0; x < w; ++x) {
      const LongWord c = words[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      s.push_back(static_cast<char>((c >> 16) & 0xFF));
      s.push_back(static_cast<char>((c >> 8) & 0xFF));
      s.push_back(static_cast<char>(c & 0xFF));
      s.push_back(static_cast<char>(c >> 24));
    }
  return s;
}

}  // namespace zp
