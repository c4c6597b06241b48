// Running external programs: one run to the end with captured output, a time limit and a hang
// check; plain start/wait routines; permission changes and opening documents. No program is ever
// started through a shell: command lines are split into argument vectors (SplitCommandLine).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/objects/named_locks.h"
#include "foundation/platform/process.h"

namespace zp {

ZP_EXCEPTION(ENotSupportedException, Exception);

enum TConsoleCaptureStatus : Byte { ccStart = 0, ccProgress = 1, ccEnd = 2 };
using TConsoleCaptureHook = std::function<void(TConsoleCaptureStatus status, const UnicodeString& text)>;

// The idle scheduling class: the program runs under nice 19.
constexpr LongInt IdlePriorityClass = 64;

// A new, not yet started process for the program and its parameter string; the caller owns it.
// Converters (and Priority 64) run under "/usr/bin/nice -n 19" with their thread budget.
TProcess* CreateNativeProcess(const UnicodeString& App, const UnicodeString& Params,
                              const UnicodeString& WorkingDir, LongInt Priority);

// One run of a program to its end, capturing everything it prints. The run-program command
// (Tcmd_RunExe, in the commands layer) and RunExeAndCapture are built on it.
struct TProgramRun {
  UnicodeString App;
  UnicodeString Params;
  UnicodeString WorkingDir;
  bool Elevate = false;  // always refused
  LongWord Timeout = 0;  // milliseconds; 0 = no limit
  LongInt Priority = 0;
  // Called with ccStart, with each decoded chunk of output (ccProgress) and with ccEnd.
  std::function<void(TConsoleCaptureStatus status, const UnicodeString& text)> Capture;
  // Asked at least every 10 ms while the child runs (at once when it prints); true ends it.
  std::function<bool()> HangCheck;
  // Called with the child's process id once it runs, and with 0 once it has ended.
  std::function<void(LongInt pid)> OnProcessID;

  // Results: everything printed, and whether the run itself ended the child (time limit, shutdown
  // or hang check).
  UnicodeString Output;
  bool Hung = false;
};

// The program-wide turn of the converter: only one converter run at a time in the whole program,
// through the named lock "background-ffmpeg-conversion" while the named locks run, else through a lock of
// this process (tools, early start-up). Taken at construction when converter is true; held for the life
// of the object.
class TConverterTurn {
 public:
  explicit TConverterTurn(bool converter);
  TConverterTurn(const TConverterTurn&) = delete;
  TConverterTurn& operator=(const TConverterTurn&) = delete;

 private:
  IPtr<IHolder<TNamedLockHandle>> FNamedLock;
  std::unique_lock<std::mutex> FOwnLock;
};

// What a program runner asks of a run: a time limit in milliseconds (0 = none), the capture of output
// (ccStart, each decoded chunk as ccProgress, ccEnd), a hang check asked at least every 10 ms, and a
// hook told the child's process id once it runs and 0 once it has ended.
struct TProcessRunControl {
  LongWord Timeout = 0;
  std::function<void(TConsoleCaptureStatus status, const UnicodeString& text)> Capture;
  std::function<bool()> HangCheck;
  std::function<void(LongInt pid)> OnProcessID;
};
struct TProcessRunResult {
  int Status = 0;
  LongInt ProcessID = 0;
};
// Starts an unstarted process with its output piped and runs it to its end: output is captured in
// blocks of up to 8192 bytes (characters split between blocks are kept whole) into output; the time
// limit, application shutdown or the hang check end the child's process group and set hung. Returns
// the exit status and the process id; raises only when the process cannot start.
TProcessRunResult RunProcessCapturing(TProcess& process, const TProcessRunControl& control,
                                      UnicodeString& output, bool& hung);

// Starts the program, captures its output in blocks of up to 8192 bytes (characters split between
// blocks are kept whole), wakes when output arrives or the child ends (at least every 10 ms to check the
// time limit and the hang check) and ends the child's whole process group on the time
// limit, at shutdown or when the hang check answers true. Converter runs are serialised by the named
// lock "background-ffmpeg-conversion". A non-zero status writes "logs/process-<pid>.log" and raises
// "<App> exited with status <n>: <output>".
void RunProgramToEnd(TProgramRun& run);
// Asks a running program and everything it started (its process group) to end. Ids 0 and 1 and
// negative ids are ignored.
void TerminateProgramTree(LongInt pid);

// True once the application has begun to shut down (the process-wide flag of the thread layer); the
// runs and waits here stop their children when it is set.
bool IsApplicationShuttingDown();

struct TBetterProcessInformation {
  LongInt ProcessID = 0;
  TProcess* Process = nullptr;
};

TBetterProcessInformation RunProgram(const UnicodeString& App, const UnicodeString& Params,
                                     const UnicodeString& WorkingDir, bool flag1 = false, bool flag2 = false,
                                     bool Elevate = false, LongInt Priority = 0);
void WaitForExe(TBetterProcessInformation& info, bool freeAfter = true);
bool TryWaitForExe(TBetterProcessInformation& info);
void ForgetExe(TBetterProcessInformation& info);
bool RunProgramAndWait(const UnicodeString& App, const UnicodeString& Params, const UnicodeString& WorkingDir,
                       bool flag1 = false, bool flag2 = false, bool Elevate = false, LongInt Priority = 0);
UnicodeString RunExeAndCapture(const UnicodeString& App, const UnicodeString& Params,
                               const UnicodeString& WorkingDir = u"");
UnicodeString RunBATAndCapture(const UnicodeString& App, const UnicodeString& Params,
                               const UnicodeString& WorkingDir = u"");
void KillTaskByID(LongInt pid, bool force);
bool IsServiceInstalled(const UnicodeString& name);
bool IsServiceRunning(const UnicodeString& name);

// Runs a command line (split into words, no shell) and appends each output line to lines when given;
// text after the last line feed is not added. A program that cannot start gives no output.
void ExecCmdLine(const UnicodeString& commandLine, std::vector<UnicodeString>* lines);
void Execute(const UnicodeString& commandLine);
void ExecCmdLine_Forget(const UnicodeString& commandLine);

// Permission changes through chmod(2), recursive below a folder, never following links: files become
// readable and writable by all (folders also searchable); executables get 755.
void MakeFileWritable(const UnicodeString& path);
void MakeFileExecutable(const UnicodeString& path);
void MakeAllFilesWritable(const UnicodeString& folder);

class TFileLauncher {
 public:
  // Asks the desktop (xdg-open) to open the file with its default application; the answer is ignored.
  static void Open(const UnicodeString& path);
};

}  // namespace zp
