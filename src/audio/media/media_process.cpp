/*
 * Runs a media program from an argument list and raises when it ends with a non-zero status.
 * RunMediaCommand maps a command object onto a TMediaRun and hands it to RunMediaProgram, which
 * waits for the converter turn, builds the process and collects its output. Converter arguments
 * pass through LimitFFmpegThreadArgs on the way; those of other programs go through unchanged. The
 * state shared between runs here is the longest wait for a turn, kept in an atomic.
 */
#include "audio/media/media_process.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/run_exe_command.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/media_scheduling.h"
#include "foundation/platform/process.h"
#include "foundation/process/run_exe.h"

namespace zp {

namespace {

bool IsThreadOption(const UnicodeString& t) {
  return t == u"-threads" || t.rfind(u"-threads:", 0) == 0 || t == u"-filter_threads" ||
         t == u"-filter_complex_threads";
}

std::atomic<Int64> GLongestWait{0};

}  // namespace

// "-a.mp3" becomes "./-a.mp3". A lone "-" is changed too, so it names a file and not standard
// input or output.
UnicodeString FileOperand(const UnicodeString& fileName) {
  return !fileName.empty() && fileName[0] == u'-' ? u"./" + fileName : fileName;
}

// With budget 2, "-i a.mp4 -threads 8 out.mp3" becomes "-filter_threads 2 -filter_complex_threads
// 2 -threads 2 -i a.mp4 -threads 2 out.mp3".
TArgs LimitFFmpegThreadArgs(const TArgs& args, LongInt budget) {
  const UnicodeString b = IntToStr(budget);
  TArgs out = {u"-filter_threads", b, u"-filter_complex_threads", b};
  Int64 inputIndex = -1;
  const Int64 count = static_cast<Int64>(args.size());
  for (Int64 i = 0; i < count; ++i) {
    const UnicodeString& t = args[static_cast<size_t>(i)];
    if (IsThreadOption(t)) {
      if (i + 1 >= count) throw Exception(u"Missing FFmpeg thread count");
      // Steps over the option's value as well; otherwise the bare number would be left behind as
      // an operand.
      ++i;
      continue;
    }
    if (t == u"-i") {
      out.push_back(u"-threads");
      out.push_back(b);
      inputIndex = i + 1;
    }
    // The last argument counts as an output only when it lies beyond the input's file name, so "-i
    // a.mp4" alone gets no output option. A lone "-" is standard output and does count.
    if (i == count - 1 && inputIndex >= 0 && i > inputIndex && (t == u"-" || t.rfind(u"-", 0) != 0)) {
      out.push_back(u"-threads");
      out.push_back(b);
    }
    out.push_back(t);
  }
  return out;
}

UnicodeString ArgsToText(const TArgs& args) {
  UnicodeString s;
  for (const UnicodeString& a : args) {
    if (!s.empty()) s += u" ";
    if (a.empty() || a.find_first_of(u" \t\"'") != UnicodeString::npos)
      s += u"\"" + a + u"\"";
    else
      s += a;
  }
  return s;
}

Int64 LongestConverterWaitMs() {
  return GLongestWait.load();
}

void RunMediaProgram(TMediaRun& run) {
  const bool converter = IsFFmpegExecutable(run.App);
  // The same converter turn as every other program run; the longest wait for it is kept.
  const Int64 asked = GetTicker();
  // The turn is held by a named object until this function returns or raises, so it covers the
  // whole run.
  const TConverterTurn turn(converter);
  if (converter) {
    const Int64 waited = GetTimeSince(asked);
    Int64 prev = GLongestWait.load();
    // A failed exchange reloads prev. If it held 100, this run waited 250 and another thread has
    // just stored 300, the loop ends and 300 stays.
    while (waited > prev && !GLongestWait.compare_exchange_weak(prev, waited)) {
    }
  }
  run.Hung = false;
  auto process = std::make_unique<TProcess>();
  if (converter) {
    // nice replaces itself with the program it starts, so the process id stays the same.
    process->Executable = "/usr/bin/nice";
    process->Arguments = {"-n", "19", StringToUTF8(run.App)};
    for (const UnicodeString& a : LimitFFmpegThreadArgs(run.Args, FFmpegCPUBudget()))
      process->Arguments.push_back(StringToUTF8(a));
  } else {
    process->Executable = StringToUTF8(run.App);
    for (const UnicodeString& a : run.Args) process->Arguments.push_back(StringToUTF8(a));
  }
  if (!run.WorkingDir.empty()) process->WorkingDir = StringToUTF8(run.WorkingDir);
  const int status = RunProcessCapturing(*process, {run.Timeout, run.Capture, run.HangCheck, run.OnProcessID},
                                         run.Output, run.Hung)
                         .Status;
  // Stored before the raise, and as the raw wait status, so a caller that catches the exception
  // can still read it.
  run.ExitStatus = status;
  if (status != 0) {
    // An ordinary exit keeps its code in the second byte: status 256 is reported as 1. When the
    // low seven bits are set, a signal ended the program and the status is reported whole, such as
    // 9 for SIGKILL.
    const int code = (status & 0x7f) == 0 ? (status >> 8) & 0xff : status;
    throw Exception(run.App + u" exited with status " + IntToStr(code) + u": " + run.Output);
  }
}

void RunMediaCommand(Tcmd_RunExe& cmd, const TArgs& args) {
  TMediaRun run;
  run.App = cmd.App;
  run.Args = args;
  run.WorkingDir = cmd.WorkingDir;
  run.Timeout = cmd.Timeout;
  run.Capture = [&cmd](TConsoleCaptureStatus status, const UnicodeString& text) { cmd.CC(status, text); };
  // A kill request is passed on as a hang, so Hung alone does not tell the two apart.
  run.HangCheck = [&cmd] {
    return (cmd.HangCheck && cmd.HangCheck()) || (cmd.ShouldKill && cmd.ShouldKill());
  };
  run.OnProcessID = [&cmd](LongInt pid) { cmd.ProcessID = pid; };
  cmd.Hung = false;
  // Set also when the run raises.
  struct THung {
    // The guard is declared after run and so destroyed before it, which keeps both references
    // valid in the destructor.
    Tcmd_RunExe& Cmd;
    TMediaRun& Run;
    ~THung() { Cmd.Hung = Run.Hung; }
  } hung{cmd, run};
  RunMediaProgram(run);
}

}  // namespace zp
