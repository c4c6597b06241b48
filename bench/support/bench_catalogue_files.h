// What the catalogue's benchmarks make on disk and walk: the run's temporary folder, whole files, CD+G
// packet streams, and the bare lstat walk the catalogue's own scans are set against.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/base/types.h"

namespace zp::bench {

inline std::filesystem::path TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// size bytes of CD+G packets (24 bytes each, the graphics command with pseudo-random data), the same
// bytes for the same seed.
inline std::string CdgPackets(unsigned seed, size_t size) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (size_t p = 0; p + 20 <= s.size(); p += 24) {
    s[p] = 0x09;
    s[p + 1] = 0x06;
    for (size_t i = 4; i < 20; ++i) {
      x = x * 1103515245u + 12345u;
      s[p + i] = static_cast<char>((x >> 16) & 0x3F);
    }
  }
  return s;
}

// The bare walk: opendir/readdir and lstat of every entry, into sub-folders that are no links; the
// number of entries.
inline Int64 LstatWalk(const std::string& folder) {
  Int64 n = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    ++n;
    if (S_ISDIR(st.st_mode)) n += LstatWalk(path);
  }
  ::closedir(d);
  return n;
}

}  // namespace zp::bench
