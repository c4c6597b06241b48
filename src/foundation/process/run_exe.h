// Running external programs: the run-to-end command with captured output, a time limit and a hang
// check; plain start/wait routines; permission changes and opening documents. No program is ever
// started through a shell: command lines are split into argument vectors (SplitCommandLine).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/objects/shared_object.h"
#include "foundation/process/process.h"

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

// Runs one program to its end, capturing everything it prints. The base of the converter commands:
// subclasses fill App and Params in BuildCommandLine and read the capture through CC.
class Tcmd_RunExe : public TSharedObject {
  ZP_CLASS(Tcmd_RunExe, TSharedObject)
 public:
  ~Tcmd_RunExe() override;

  TProcess* Process = nullptr;
  UnicodeString Output;
  UnicodeString App;
  UnicodeString Params;
  UnicodeString WorkingDir;
  bool Elevate = false;
  std::atomic<bool> Hung{false};
  LongWord Timeout = 0;
  LongInt Priority = 0;
  std::function<void(const UnicodeString& text)> OnConsoleText;
  std::function<bool()> HangCheck;
  std::atomic<LongInt> ProcessID{0};

  virtual void BuildCommandLine() {}
  virtual void CC(TConsoleCaptureStatus status, const UnicodeString& text);
  void ConsoleStatus(TConsoleCaptureStatus status, const UnicodeString& text) { CC(status, text); }
  // Text printed since the last call; safe from any thread.
  UnicodeString DrainConsole();
  void Terminate();
  void CheckIfHungAndTerminate();
  // The run: start, capture, supervise, and raise "<App> exited with status <n>: <output>" for a
  // non-zero status after writing the process log file.
  virtual void DoExecute();

 private:
  UnicodeString FPendingOutput;
  std::atomic<pid_t> FRunningPid{0};
};

// Set by the application at shutdown; the runs and waits here stop their children when it is set.
// (Placeholder until the application-wide flag of the thread layer is wired in.)
bool IsApplicationShuttingDown();
void SetApplicationShuttingDown(bool value);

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
