// Shared helpers of the media tests: generated media, the stand-in programs and argument logs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp::test {

// Runs the real ffmpeg with these arguments (quietly, overwriting); fails the test on an error.
void MakeMedia(const std::vector<std::string>& args);
// A small clip: testsrc video of w x h at 30 fps and a sine tone, seconds long.
void MakeClip(const std::filesystem::path& out, int w, int h, double seconds,
              const std::string& audio = "-ac 2");

// A folder holding the stand-in named name (copied from the fixtures), made the program folder the
// tool finder searches first while the object lives.
class TStandInFolder {
 public:
  TStandInFolder(const std::string& fixture, const std::string& name);
  ~TStandInFolder();
  std::filesystem::path Dir;
  void SetMode(const std::string& mode);
  std::vector<std::string> Args() const;
};

}  // namespace zp::test
