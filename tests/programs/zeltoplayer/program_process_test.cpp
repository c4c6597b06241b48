// ZeltoPlayer as a process: the command line checked before anything starts, and the smoke test on
// SDL's offscreen driver with ALSA's null device (the three PASS lines), an unplayable file, no audio
// device, and a probe that never ends (the smoke time limit, then the exit watchdog); the run command asking
// for an account on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "programs/zeltoplayer/player_process.h"

namespace zp::test {
namespace {

std::filesystem::path Tone() {
  static const std::filesystem::path tone = [] {
    const auto dir = MakeTempDir("smoke-media");
    const auto file = dir / "tone.mp3";
    TProcess ff;
    ff.Executable = "ffmpeg";
    ff.Arguments = {"-loglevel", "error",      "-f", "lavfi",      "-i", "sine=frequency=440:duration=10",
                    "-c:a",      "libmp3lame", "-y", file.string()};
    ff.Start();
    ff.WaitForExit();
    return file;
  }();
  return tone;
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(PlayerCommandLine, HelpUnknownOptionAndNoDisplayEndBeforeAnythingStarts) {
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    int Code;
    std::string Out, Err;
  };
  const std::vector<TCase> cases = {
      {{"--help"}, {}, 0, "--smoke-test [FILE]", ""},
      {{"--library", "--help"}, {}, 0, "--offline", ""},
      {{"--bogus"}, {}, 2, "", "ZeltoPlayer: unknown option --bogus; see --help"},
      {{"--soak", "-x"}, {}, 2, "", "ZeltoPlayer: unknown option -x; see --help"},
      {{"--smoke-test", "a.mp3", "extra"}, {}, 2, "", "ZeltoPlayer: unknown option extra; see --help"},
      {{"--renderer=vulkan"}, {}, 2, "", "ZeltoPlayer: unknown option --renderer=vulkan; see --help"},
      {{"--help"}, {}, 0, "--renderer=software|opengl", ""},
      // "--offline" later than first is no unknown option (it only does not switch offline mode on): the
      // check goes on to the display.
      {{"--soak", "--offline"},
       {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"},
       1,
       "",
       "ZeltoPlayer: no display"},
      {{},
       {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"},
       1,
       "",
       "run: ZeltoPlayer --smoke-test <media file>"},
  };
  TPlayerHome home;
  for (const TCase& c : cases) {
    std::vector<std::string> env = home.Env();
    env.insert(env.end(), c.Env.begin(), c.Env.end());
    const TPlayerRun r = RunProgram(ProgramPath("ZeltoPlayer"), env, c.Args);
    const std::string label = c.Args.empty() ? "(none)" : c.Args[0];
    EXPECT_EQ(r.Code, c.Code) << label << "\n" << r.Err;
    if (!c.Out.empty()) {
      EXPECT_NE(r.Out.find(c.Out), std::string::npos) << label << "\n" << r.Out;
    }
    if (!c.Err.empty()) {
      EXPECT_NE(r.Err.find(c.Err), std::string::npos) << label << "\n" << r.Err;
    }
    // Nothing started: no log was written.
    EXPECT_FALSE(std::filesystem::exists(home.LogFolder())) << label;
  }
}

TEST(PlayerSmoke, ToneOnTheNullDevicePassesTheThreeChecks) {
  TPlayerHome home;
  std::vector<std::string> env = home.Env();
  env.push_back("-u");
  env.push_back("SDL_VIDEODRIVER");
  const TPlayerRun r = RunProgram(ProgramPath("ZeltoPlayer"), env, {"--smoke-test", Tone().string()});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("PASS: playlist metadata, duration=10.0"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("PASS: playlist track loaded, duration=10.0"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("PASS: main form visible, audio callbacks="), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(", callback errors=0"), std::string::npos) << r.Out;
  EXPECT_EQ(Count(r.Out, "PASS: "), 3) << r.Out;
  EXPECT_EQ(r.Err.find("FAIL: "), std::string::npos) << r.Err;
  // Smoke mode asks nothing and searches nothing online; the shutdown ran in order.
  const std::string log = home.LogText();
  EXPECT_NE(log.find("LPR: offline: no online search"), std::string::npos);
  EXPECT_EQ(log.find("STARTUP-LOGIN"), std::string::npos);
  const size_t run = log.find("LPR: post Application.Run"), form = log.find("LPR: main form freed in "),
               kvnx = log.find("LPR: KVNX server freed in "), end = log.find("*** ZeltoPlayer shutdown ***");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(run, form);
  EXPECT_LT(form, kvnx);
  EXPECT_LT(kvnx, end);
}

// The filler folder the user set up lives in this computer's settings file; after a restart every part
// of the program reads it from there: nothing stores the built-in folder in a second settings file.
TEST(PlayerSmoke, TheSettingsOfThisComputerAreTheOnlySettingsFileTheProgramReadsAndWrites) {
  TPlayerHome home;
  const std::filesystem::path filler = home.Root / "Filler";
  std::filesystem::create_directories(filler);
  home.Setting("media_path=" + filler.string() + "/");
  std::vector<std::string> env = home.Env();
  env.push_back("-u");
  env.push_back("SDL_VIDEODRIVER");
  const TPlayerRun r = RunProgram(ProgramPath("ZeltoPlayer"), env, {"--smoke-test", Tone().string()});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_FALSE(std::filesystem::exists(home.Root / ".local/share/ZeltoPlayer/app.params"))
      << ReadFileBytes(home.Root / ".local/share/ZeltoPlayer/app.params");
  EXPECT_NE(ReadFileBytes(home.AppParams()).find("media_path=" + filler.string() + "/\n"), std::string::npos)
      << ReadFileBytes(home.AppParams());
}

TEST(PlayerSmoke, FailuresGiveTheFailLineAndExitCodeOne) {
  const auto dir = MakeTempDir("smoke-bad");
  WriteFileBytes(dir / "notes.mp3", "these are notes, not music\n");
  const std::string stuck = (dir / "stuck.mp3").string();
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  struct TCase {
    const char* Name;
    std::string File;
    bool NullAudio;
    std::string Setting;
    std::string Fail;
  };
  const std::vector<TCase> cases = {
      {"a text file named .mp3", (dir / "notes.mp3").string(), true, "", "Playlist check: "},
      {"no audio device", Tone().string(), false, "", "Smoke check: audio output is not active"},
      // A probe that never returns (a pipe nobody writes): the limit fails the run; the exit watchdog
      // ends the shutdown that still waits for the probe, with the failure's exit code.
      {"a probe that never ends", stuck, true, "smoke_time_limit_s=1", "Smoke check: timed out"},
  };
  for (const TCase& c : cases) {
    TPlayerHome home(c.NullAudio);
    if (!c.Setting.empty()) home.Setting(c.Setting);
    const TPlayerRun r = RunProgram(ProgramPath("ZeltoPlayer"), home.Env(), {"--smoke-test", c.File});
    EXPECT_EQ(r.Code, 1) << c.Name << "\n" << r.Out << r.Err;
    EXPECT_NE(r.Err.find("FAIL: LCL EXCEPTION "), std::string::npos) << c.Name << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.Fail), std::string::npos) << c.Name << "\n" << r.Err;
    EXPECT_EQ(r.Out.find("PASS: main form visible"), std::string::npos) << c.Name;
  }
}

// The run command on a terminal (a pseudo-terminal of util-linux's script): it asks for the account's
// answers one prompt after the other, shows what is typed but not the password, and hands them to the
// stand-in, which adds the account.
TEST(RunCommandAccounts, OnATerminalItAsksAndDoesNotShowThePassword) {
  TPlayerHome home;
  TProcess p;
  p.Executable = "env";
  p.Arguments = home.Env();
  p.Arguments.push_back("ZELTO_RUN_BIN=" +
                        std::filesystem::path(ProgramPath("ZeltoPlayer")).parent_path().string());
  p.Arguments.insert(p.Arguments.end(),
                     {"script", "-qec", std::string(ZELTO_RUN_SCRIPT) + " --add-account", "/dev/null"});
  p.UsePipes = true;
  p.Pipes = {TProcessPipe{{0}, true}};
  p.Start();
  std::string out;
  const auto waitFor = [&](const std::string& text) {
    return WaitUntil(
               [&] {
                 char buf[4096];
                 while (p.BytesAvailable() > 0) {
                   const Int64 n = p.ReadOutput(buf, sizeof buf);
                   if (n <= 0) break;
                   out.append(buf, size_t(n));
                 }
                 return out.find(text) != std::string::npos || !p.IsRunning();
               },
               120000) &&
           out.find(text) != std::string::npos;
  };
  const auto type = [&](const std::string& line) { p.WritePipe(1, line.data(), Int64(line.size())); };
  ASSERT_TRUE(waitFor("E-mail: ")) << out;
  type("cy@example.org\n");
  ASSERT_TRUE(waitFor("Nickname: ")) << out;
  type("Cy\n");
  ASSERT_TRUE(waitFor("Password: ")) << out;
  type("Never-Shown-7\n");
  EXPECT_TRUE(waitFor("account 1 added for cy@example.org")) << out;
  const int status = p.WaitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("cy@example.org"), std::string::npos);  // what is typed is shown
  EXPECT_EQ(out.find("Never-Shown-7"), std::string::npos) << out;
}

TEST(PlayerExitWatchdog, AShutdownThatHangsIsEndedWithTheExitCodeThenSet) {
  const TPlayerRun r = RunProgram(ProgramPath("zeltoplayer_blocking_finaliser"), {}, {"3"});
  EXPECT_EQ(r.Code, 3) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("blocking\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("LPR: exit watchdog -- finalization still running after 6500 ms, forcing exit"),
            std::string::npos)
      << r.Out;
}

}  // namespace
}  // namespace zp::test
