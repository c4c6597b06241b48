// Names mangled the way wrong readings mangle them, for the repair tests.
#pragma once

#include "foundation/base/utf.h"

namespace zp::test {

// The name's UTF-8 bytes read as Windows-1252 text, layers times over.
inline UnicodeString Mangle(UnicodeStringView s, int layers) {
  static const char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  UnicodeString text(s);
  for (int i = 0; i < layers; ++i) {
    UnicodeString out;
    for (unsigned char b : StringToUTF8(text))
      out += b >= 0x80 && b <= 0x9F ? k1252[b - 0x80] : static_cast<char16_t>(b);
    text = out;
  }
  return text;
}

}  // namespace zp::test
