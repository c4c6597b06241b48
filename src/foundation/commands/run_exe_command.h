// The run-program command: one external program run to its end as a command, on the process layer's
// RunProgramToEnd (an argument vector, never a shell). While the program runs its console output is
// read in blocks of up to 8192 bytes as it arrives; on the time limit, at application shutdown, or when
// the hang check or the should-kill callback answers true, the program and everything it started are
// ended. A non-zero exit status is written to "logs/process-<pid>.log" and raised as
// "<program> exited with status <n>: <output>".
//
// The base of the converter commands: subclasses fill App and Params in BuildCommandLine and read the
// capture through CC. Callers start it on a processor and wait for it, or call DoExecute directly on
// their own thread.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/commands/command.h"
#include "foundation/process/run_exe.h"

namespace zp {

class Tcmd_RunExe : public TCommand {
  ZP_CLASS(Tcmd_RunExe, TCommand)
 public:
  // Everything the program printed; written by the run, read once it is over (DrainConsole serves
  // readers while it runs).
  UnicodeString Output;
  UnicodeString App;
  UnicodeString Params;
  UnicodeString WorkingDir;
  // Neither option is read by the run on this platform.
  bool Option1 = false;
  bool Option2 = false;
  bool Elevate = false;
  std::atomic<bool> Hung{false};
  LongWord Timeout = 0;
  LongInt Priority = 0;
  std::function<void(const UnicodeString& text)> OnConsoleText;
  std::function<bool()> HangCheck;
  std::function<bool()> ShouldKill;
  // The running program's process id; 0 while none runs.
  std::atomic<LongInt> ProcessID{0};

  LongInt GetProcessID() const { return ProcessID.load(); }
  virtual void BuildCommandLine() {}
  virtual void CC(TConsoleCaptureStatus status, const UnicodeString& text);
  void ConsoleStatus(TConsoleCaptureStatus status, const UnicodeString& text) { CC(status, text); }
  // Text printed since the last call; safe from any thread.
  UnicodeString DrainConsole();
  // Ends the running program and everything it started, from any thread: the group is asked to end at
  // once, and the run's own loop kills what is still there 20 ms later and reaps the child.
  void Terminate();
  void CheckIfHungAndTerminate();
  void DoExecute() override;

 private:
  UnicodeString FPendingOutput;
  std::atomic<bool> FTerminateRequested{false};
};

}  // namespace zp
