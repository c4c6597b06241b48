// Bytes that do not compress and differ from seed to seed (xorshift), for files and transfers in tests.
#pragma once

#include <cstddef>
#include <string>

namespace zp::test {

inline std::string Noise(size_t n, unsigned seed, unsigned bias = 1) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + bias;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

}  // namespace zp::test
