// External programs really run: output and exit codes captured, time limits killing whole process
// trees, converter runs serialised, no shell anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/objects/named_locks.h"
#include "foundation/process/run_exe.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(SplitCommandLine, WordsAndQuotes) {
  struct TCase {
    UnicodeString Line;
    std::vector<UnicodeString> Words;
  } cases[] = {
      {u"", {}},
      {u"  a\tb\r\nc  ", {u"a", u"b", u"c"}},
      {u"-i \"my song.mp3\" out.wav", {u"-i", u"my song.mp3", u"out.wav"}},
      {u"'single quoted word' x", {u"single quoted word", u"x"}},
      {u"a\"b c\"d", {u"a\"b c\"d"}},  // quotes inside a word stay
      {u"\"it's\" 'say \"hi\"'", {u"it's", u"say \"hi\""}},
      {u"$(rm -rf x) `id` ;|&", {u"$(rm", u"-rf", u"x)", u"`id`", u";|&"}},  // no shell syntax
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Words) << StringToUTF8(c.Line);
}

TEST(UTF8ChunkDecoder, KeepsCharactersSplitBetweenChunks) {
  const std::string text = "a\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x8E\xA4!";  // a é ■ 🎤 !
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    TUTF8ChunkDecoder d;
    UnicodeString out = d.Decode(text.data(), cut);
    out += d.Decode(text.data() + cut, text.size() - cut);
    out += d.Finish();
    EXPECT_EQ(out, UTF8ToString(text)) << cut;
  }
}

TEST(RunExe, EchoOutputIsCaptured) {
  EXPECT_EQ(RunExeAndCapture(u"/bin/echo", u"hello \"two  words\""), u"hello two  words\n");
}

TEST(RunExe, NonZeroExitRaisesWithRawStatusAndWritesProcessLog) {
  TProgramRun run;
  run.App = u"/bin/sh";
  run.Params = u"-c \"echo failing; exit 3\"";
  std::vector<LongInt> pids;
  run.OnProcessID = [&](LongInt pid) { pids.push_back(pid); };
  try {
    RunProgramToEnd(run);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"/bin/sh exited with status 768: failing\n");
  }
  EXPECT_FALSE(run.Hung);
  // The id is published once the child runs and cleared once it has ended.
  ASSERT_EQ(pids.size(), 2u);
  ASSERT_GT(pids[0], 0);
  EXPECT_EQ(pids[1], 0);
  const fs::path log = StringToUTF8(AppDataPath()) + "logs/process-" + std::to_string(pids[0]) + ".log";
  EXPECT_EQ(test::ReadFileBytes(log), "/bin/sh -c \"echo failing; exit 3\"\nfailing\n");
}

// Waits until the process has ended (gone, or a zombie no one has reaped yet).
bool ProcessGone(pid_t pid) {
  return test::WaitUntil([pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  });
}

TEST(RunExe, TimeLimitKillsTheWholeProcessTree) {
  TProgramRun run;
  run.App = u"/bin/sh";
  // The grandchild ignores the terminate request; only the group kill ends it.
  run.Params = u"-c \"trap '' TERM; (trap '' TERM; exec sleep 120) & echo $!; wait\"";
  run.Timeout = 2000;
  const Int64 start = GetTicker();
  EXPECT_THROW(RunProgramToEnd(run), Exception);
  // Killed at the limit, not waited for: a run that waited for the grandchild would take its two
  // minutes (the margin is wide for a loaded machine).
  EXPECT_LT(GetTimeSince(start), 60000);
  EXPECT_TRUE(run.Hung);
  // On a machine so loaded that the shell did not start its child within the limit there is no
  // grandchild to look for; otherwise the group kill must have ended it.
  const std::string pid = StringToUTF8(run.Output);
  if (pid.find_first_of("0123456789") != std::string::npos) {
    const pid_t grandchild = static_cast<pid_t>(std::stol(pid));
    EXPECT_TRUE(ProcessGone(grandchild));
  }
}

TEST(RunExe, HangCheckEndsTheChild) {
  TProgramRun run;
  run.App = u"/bin/sleep";
  run.Params = u"30";
  int polls = 0;
  run.HangCheck = [&] { return ++polls >= 3; };
  EXPECT_THROW(RunProgramToEnd(run), Exception);
  EXPECT_TRUE(run.Hung);
}

// A child that closes its output and runs on: the run waits for it without spinning (the hang check
// is asked about once per 10 ms wait, not on every turn of a busy loop).
TEST(RunExe, ClosedOutputIsWaitedForWithoutSpinning) {
  TProgramRun run;
  run.App = u"/bin/sh";
  run.Params = u"-c \"echo closing; exec >&- 2>&-; sleep 0.5\"";
  int polls = 0;
  run.HangCheck = [&] { return ++polls > 100000; };
  RunProgramToEnd(run);
  EXPECT_EQ(run.Output, u"closing\n");
  EXPECT_FALSE(run.Hung);
  EXPECT_LT(polls, 1000);
}

// At application shutdown the runs and waits end their children instead of waiting for them.
TEST(RunExe, ShutdownEndsRunsAndWaits) {
  ApplicationShutdown = true;
  struct TReset {
    ~TReset() { ApplicationShutdown = false; }
  } reset;
  EXPECT_THROW(RunExeAndCapture(u"/bin/sleep", u"30"), Exception);
  TBetterProcessInformation info = RunProgram(u"/bin/sleep", u"30", u"");
  WaitForExe(info, false);
  EXPECT_NE(info.Process->GetExitStatus(), 0);
  ForgetExe(info);
  // Ids that would name process groups are refused.
  KillTaskByID(-1, false);
  KillTaskByID(0, true);
  TerminateProgramTree(-1);
}

TEST(RunExe, CaptureEventsAndSplitCharacters) {
  std::vector<std::pair<TConsoleCaptureStatus, UnicodeString>> events;
  TProgramRun quiet;
  quiet.App = u"/bin/true";
  quiet.Capture = [&](TConsoleCaptureStatus status, const UnicodeString& text) {
    events.emplace_back(status, text);
  };
  RunProgramToEnd(quiet);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, ccStart);
  EXPECT_EQ(events[1].first, ccEnd);
  EXPECT_TRUE(quiet.Output.empty());

  // A character whose bytes arrive in two writes, and output printed after a pause.
  TProgramRun split;
  split.App = u"/bin/sh";
  split.Params = uR"(-c "printf '\303'; sleep 0.2; printf '\251 done\n'")";
  UnicodeString chunks;
  split.Capture = [&](TConsoleCaptureStatus status, const UnicodeString& text) {
    if (status == ccProgress) chunks += text;
  };
  RunProgramToEnd(split);
  EXPECT_EQ(split.Output, u"\u00e9 done\n");
  EXPECT_EQ(chunks, split.Output);
}

TEST(RunExe, RefusedPrograms) {
  for (const char16_t* app : {u"tool.exe", u"TOOL.EXE", u"run.Bat"})
    EXPECT_THROW(CreateNativeProcess(app, u"", u"", 0), ENotSupportedException) << StringToUTF8(app);
  std::unique_ptr<TProcess> p(CreateNativeProcess(u"tool.exex", u"", u"", 0));
  EXPECT_THROW(p->Start(), EProcessError);
  EXPECT_THROW(RunBATAndCapture(u"x.bat", u""), ENotSupportedException);
  EXPECT_THROW(RunProgram(u"/bin/true", u"", u"", false, false, true), ENotSupportedException);
  TProgramRun elevated;
  elevated.App = u"/bin/true";
  elevated.Elevate = true;
  EXPECT_THROW(RunProgramToEnd(elevated), ENotSupportedException);
}

TEST(RunExe, PlainRoutinesAndWorkingFolder) {
  EXPECT_TRUE(RunProgramAndWait(u"/bin/true", u"", u""));
  EXPECT_FALSE(RunProgramAndWait(u"/bin/sh", u"-c \"exit 1\"", u""));
  TBetterProcessInformation none;
  EXPECT_TRUE(TryWaitForExe(none));
  TBetterProcessInformation info = RunProgram(u"/bin/sleep", u"0.2", u"");
  EXPECT_GT(info.ProcessID, 0);
  EXPECT_FALSE(TryWaitForExe(info));
  WaitForExe(info, true);
  EXPECT_EQ(info.Process, nullptr);

  const fs::path dir = test::MakeTempDir("wd");
  EXPECT_EQ(RunExeAndCapture(u"/bin/pwd", u"", UTF8ToString(dir.string())),
            UTF8ToString(fs::canonical(dir).string() + "\n"));
}

TEST(RunExe, ExecCmdLineKeepsOnlyEndedLines) {
  std::vector<UnicodeString> lines;
  ExecCmdLine(u"/bin/sh -c \"printf 'first\\nsecond'\"", &lines);
  EXPECT_EQ(lines, std::vector<UnicodeString>{u"first"});
  lines.clear();
  ExecCmdLine(u"/nonexistent/tool", &lines);
  EXPECT_TRUE(lines.empty());
}

TEST(RunExe, ConverterRunsOneAtATime) {
  // Once with the process-wide named locks running, once without them.
  for (bool named : {true, false}) {
    if (named) CreateGlobalNamedLocks();
    const fs::path dir = test::MakeTempDir("ff");
    const fs::path script = dir / "ffmpeg";
    const fs::path journal = dir / "journal";
    {
      std::ofstream f(script);
      f << "#!/bin/sh\necho start >> '" << journal.string() << "'\nsleep 0.2\necho end >> '"
        << journal.string() << "'\necho \"$@\"\n";
    }
    ::chmod(script.c_str(), 0755);
    UnicodeString out1, out2;
    auto run = [&](UnicodeString* out) {
      TProgramRun program;
      program.App = UTF8ToString(script.string());
      program.Params = u"-i in.wav out.mp3";
      RunProgramToEnd(program);
      *out = program.Output;
    };
    std::thread a(run, &out1), b(run, &out2);
    a.join();
    b.join();
    if (named) FreeGlobalNamedLocks();
    EXPECT_EQ(test::ReadFileBytes(journal), "start\nend\nstart\nend\n") << named;
    // The converter sees its parameters rewritten with the thread budget.
    EXPECT_NE(out1.find(u"-threads"), UnicodeString::npos);
    EXPECT_NE(out1.find(u"-i in.wav"), UnicodeString::npos);
  }
}

TEST(Permissions, ChmodWithoutShell) {
  const fs::path dir = test::MakeTempDir("perm");
  const fs::path tree = dir / "a $(touch pwned) \"q\"";
  fs::create_directories(tree / "sub");
  { std::ofstream(tree / "sub" / "f.txt") << "x"; }
  ::chmod((tree / "sub" / "f.txt").c_str(), 0400);
  ::chmod((tree / "sub").c_str(), 0500);
  MakeFileWritable(UTF8ToString(tree.string()));
  struct stat st;
  ASSERT_EQ(::stat((tree / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  ASSERT_EQ(::stat((tree / "sub" / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  MakeFileExecutable(UTF8ToString((tree / "sub" / "f.txt").string()));
  ASSERT_EQ(::stat((tree / "sub" / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace zp
