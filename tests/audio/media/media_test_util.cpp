#include "audio/media/media_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "foundation/process/tool_finder.h"
#include "foundation/platform/paths.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_ffmpeg_tools_localexecution();
}

void MakeMedia(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  // A failed assertion returns from this function only; the caller carries on without the file.
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

void MakeClip(const fs::path& out, int w, int h, double seconds, const std::string& audio) {
  std::vector<std::string> args = {
      "-f",       "lavfi",
      "-i",       "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=30",
      "-f",       "lavfi",
      "-i",       "sine=frequency=440:sample_rate=44100",
      "-t",       std::to_string(seconds),
      "-pix_fmt", "yuv420p"};
  // Split at white space with no regard for quotes, so no single option may contain a space.
  std::istringstream words(audio);
  for (std::string w8; words >> w8;) args.push_back(w8);
  args.push_back(out.string());
  MakeMedia(args);
}

namespace {
// The build copies tests/audio/media/fixtures beside the test program.
fs::path FixtureDir() {
  return fs::path(StringToUTF8(DLLPath())) / "fixtures" / "audio" / "media";
}
}  // namespace

TStandInFolder::TStandInFolder(const std::string& fixture, const std::string& name) {
  const fs::path src = FixtureDir() / fixture;
  Dir = MakeTempDir("standin");
  fs::copy_file(src, Dir / name);
  // The copy must be executable to be launched in the program's place.
  fs::permissions(Dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  SetProgramFolderOverride(PathText(Dir) + u"/");
}

TStandInFolder::~TStandInFolder() {
  SetProgramFolderOverride(u"");
}

void TStandInFolder::SetMode(const std::string& mode) {
  WriteFileBytes(Dir / "mode", mode);
}

std::vector<std::string> TStandInFolder::Args() const {
  std::vector<std::string> out;
  // With no log the stream fails to open and the result is empty. Each line is one argument, so
  // spaces inside it survive.
  std::ifstream in(Dir / "args.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace zp::test
