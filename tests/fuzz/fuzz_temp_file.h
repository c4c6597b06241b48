// The file a fuzz target writes its input to: a name of its own (a random number in it) in the run's
// temporary folder (TMPDIR, which scripts/fuzz.sh points at a fresh folder per run), so a file left there
// by another run or another user is never in the way. The file is removed when the target ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zp::fuzz {

struct TTempFile {
  std::string Path;
  explicit TTempFile(const char* name) {
    std::random_device random;
    Path = (std::filesystem::temp_directory_path() /
            ("zelto-" + std::to_string(random()) + "-" + std::to_string(random()) + "-" + name))
               .string();
  }
  ~TTempFile() {
    std::error_code ignored;
    std::filesystem::remove(Path, ignored);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
};

}  // namespace zp::fuzz
