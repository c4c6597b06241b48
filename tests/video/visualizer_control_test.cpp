// Display-program control: the path rules, the argument list, and starting, finding and stopping a
// stand-in display program ("ZeltoVis.zvis/ZeltoVis" in a temporary folder) that obeys or ignores SIGTERM.
#include "video/visualizer_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/base/utf.h"
#include "support/test_env.h"
#include "video/link_test_util.h"

namespace zp {
namespace {

TEST(VisualizerControl, ExecutablesPathsAndArguments) {
  struct ExeCase {
    const char16_t* exe;
    const char16_t* app;
    bool want;
  };
  const ExeCase exes[] = {
      {u"/opt/v/ZeltoVis.zvis/helper", u"/opt/v/ZeltoVis.zvis", true},   // inside the folder, any name
      {u"/opt/v/zeltovis.zvis/helper", u"/opt/v/ZeltoVis.zvis/", true},  // compared ignoring case
      {u"/usr/bin/ZeltoVis", u"/opt/v/ZeltoVis.zvis", true},
      {u"/usr/bin/ZeltoVis-debug", u"/opt/v/ZeltoVis.zvis", true},
      {u"/usr/bin/zeltovis.bin", u"/opt/v/ZeltoVis.zvis", true},
      {u"/usr/bin/ZeltoVisX", u"/opt/v/ZeltoVis.zvis", false},
      {u"/usr/bin/Other", u"/opt/v/ZeltoVis.zvis", false},
      {u"/usr/bin/ZeltoVis", u"/", false},  // no bundle name
  };
  for (const ExeCase& c : exes) EXPECT_EQ(IsVisualizerExe(c.exe, c.app), c.want) << StringToUTF8(c.exe);

  struct SplitCase {
    const char16_t* text;
    std::vector<UnicodeString> want;
  };
  const SplitCase splits[] = {
      {u"a  b", {u"a", u"b"}},
      {u"\"one arg\" x", {u"one arg", u"x"}},
      {u"\"\" x", {u"", u"x"}},
      {u"x \"\"", {u"x", u""}},
      {u"   ", {}},
      {u"--fps=30 -lead=\"20 ms\"", {u"--fps=30", u"-lead=20 ms"}},
  };
  for (const SplitCase& c : splits) EXPECT_EQ(SplitArgs(c.text), c.want) << StringToUTF8(c.text);

  SetVisualizerMonitorsHook([] { return std::vector<UnicodeString>{u"1: A (main)", u"2: B", u"3: C"}; });
  TVisualizerSettings s;
  s.args = u"-windowed \"x y\"";
  EXPECT_EQ(VisualizerParams(s), (std::vector<UnicodeString>{u"-monitor=3", u"-windowed", u"x y"}));
  s.monitor = 2;
  EXPECT_EQ(VisualizerParams(s)[0], u"-monitor=2");
  SetVisualizerMonitorsHook(nullptr);
  s.monitor = 0;
  EXPECT_EQ(VisualizerParams(s), (std::vector<UnicodeString>{u"-windowed", u"x y"})) << "no screens known";

  const auto dir = test::MakeTempDir("vis");
  std::filesystem::create_directories(dir / "Empty.zvis");
  EXPECT_EQ(VisualizerPathProblem(test::PathText(dir / "Empty.zvis")),
            u"Not found: " + test::PathText(dir / "Empty.zvis"));
  EXPECT_EQ(VisualizerPathProblem(u"/opt/thing.exe"), u"Choose the packaged visualizer (.zvis)");
  EXPECT_EQ(VisualizerExecutable(u"/opt/v/Glow.zvis/"), u"/opt/v/Glow.zvis/Glow");
  EXPECT_TRUE(VisualizerMonitors().empty());
  EXPECT_TRUE(VisualizerGPUs().empty());

  TVisualizerSettings saved;
  saved.path = u"/opt/v/Glow.zvis";
  saved.monitor = 2;
  saved.args = u"-debug";
  saved.autostart = true;
  SaveVisualizerSettings(saved);
  const TVisualizerSettings loaded = LoadVisualizerSettings();
  EXPECT_EQ(loaded.path, saved.path);
  EXPECT_EQ(loaded.monitor, 2);
  EXPECT_EQ(loaded.gpu, -1);
  EXPECT_EQ(loaded.args, u"-debug");
  EXPECT_TRUE(loaded.autostart);
}

// A packaged stand-in program in a folder of its own, started with a ready file it writes its
// arguments to. Its name carries this test program's pid: processes are found by name, and another
// test run on the machine must never be found (or stopped) by this one.
struct TStubProgram {
  std::filesystem::path Dir, Bundle, Ready;
  TVisualizerSettings Settings;
  explicit TStubProgram(const std::string& extraArgs) {
    Dir = test::MakeTempDir("stub");
    const std::string name = "ZeltoVisStub" + std::to_string(::getpid());
    Bundle = Dir / (name + ".zvis");
    std::filesystem::create_directories(Bundle);
    std::filesystem::copy_file(ZELTO_VIS_STUB, Bundle / name);
    std::filesystem::permissions(Bundle / name, std::filesystem::perms::owner_all);
    Ready = Dir / "ready.txt";
    Settings.path = test::PathText(Bundle);
    Settings.args = UTF8ToString("--ready=" + Ready.string() + " \"two words\" " + extraArgs);
  }
  std::vector<std::string> ReadyLines() const {
    std::ifstream f(Ready);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
};

TEST(VisualizerControl, LaunchFindAndStopAProgramThatObeysSIGTERM) {
  TStubProgram stub("");
  ASSERT_TRUE(VisualizerPIDs(stub.Settings.path).empty());
  test::TLogCapture log;
  VisualizerLaunch(stub.Settings);
  ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(stub.Ready); }));
  EXPECT_EQ(stub.ReadyLines(), (std::vector<std::string>{"--ready=" + stub.Ready.string(), "two words"}));
  const auto pids = VisualizerPIDs(stub.Settings.path);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(log.Contains(u"Visualizer: starting " + stub.Settings.path));
  // A second launch finds it running and starts nothing.
  VisualizerLaunch(stub.Settings);
  EXPECT_EQ(VisualizerPIDs(stub.Settings.path), pids);

  VisualizerStop(stub.Settings.path, 600000);
  EXPECT_TRUE(VisualizerPIDs(stub.Settings.path).empty());
  EXPECT_TRUE(log.Contains(u"Visualizer: stopping " + stub.Settings.path));
  EXPECT_FALSE(log.Contains(u"did not quit; ending it"));
  log.Clear();
  VisualizerStop(stub.Settings.path, 5000);
  EXPECT_TRUE(log.Contains(u"Visualizer: not running, nothing to stop (" + stub.Settings.path + u")"));
}

TEST(VisualizerControl, AProgramIgnoringSIGTERMIsKilled) {
  TStubProgram stub("--ignore-term");
  VisualizerLaunch(stub.Settings);
  ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(stub.Ready); }));
  const auto pids = VisualizerPIDs(stub.Settings.path);
  ASSERT_EQ(pids.size(), 1u);
  test::TLogCapture log;
  VisualizerStop(stub.Settings.path, 300);
  EXPECT_TRUE(log.Contains(u"Visualizer: pid " + UTF8ToString(std::to_string(pids[0])) +
                           u" did not quit; ending it"));
  EXPECT_TRUE(test::WaitUntil([&] { return VisualizerPIDs(stub.Settings.path).empty(); }));
}

TEST(VisualizerControl, BadPathsAreRefusedBeforeAnyStart) {
  TVisualizerSettings s;
  s.path = u"/nowhere/ZeltoVis.zvis";
  EXPECT_EQ(test::MessageOf([&] { VisualizerLaunch(s); }),
            u"EVisualizerError: Not found: /nowhere/ZeltoVis.zvis");
  s.path = u"/usr/bin/true";
  EXPECT_EQ(test::MessageOf([&] { VisualizerLaunch(s); }),
            u"EVisualizerError: Choose the packaged visualizer (.zvis)");
}

}  // namespace
}  // namespace zp
