// Files the transfer benchmarks make: incompressible bytes and a fresh scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zp::bench {

// n bytes of xorshift noise, which no compressor shrinks; the same bytes every run.
inline std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// An empty folder prefix + name below the temporary folder (what an earlier run left there is removed).
inline std::filesystem::path FreshTempFolder(const std::string& prefix, const std::string& name) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / (prefix + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace zp::bench
