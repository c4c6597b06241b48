// The run-program command: one external program run as a command, on the process layer (an argument
// vector, never a shell). While the program runs its console output is read in blocks of up to 8192
// bytes every 10 ms; at application shutdown, or when the should-kill callback answers true, the
// program is terminated. A non-zero exit status is written to "logs/process-<pid>.log" and raised as
// "<program> exited with status <n>: <output>".
//
// The process layer has a run class of the same name that is not a command; this one lives in the
// commands namespace and runs that one inside its body.
#pragma once

#include <functional>
#include <mutex>

#include "foundation/commands/command.h"

namespace zp::commands {

class Tcmd_RunExe : public TCommand {
  ZP_CLASS(Tcmd_RunExe, TCommand)
 public:
  UnicodeString ProgramName;
  UnicodeString Parameters;
  // Neither option is read by the run on this platform.
  bool Option1 = false;
  bool Option2 = false;
  std::function<bool()> ShouldKill;

  // The running program's process id; 0 while none runs.
  LongInt GetProcessID() const { return FProcessID.load(); }
  UnicodeString GetOutput();

 protected:
  void DoExecute() override;

 private:
  std::atomic<LongInt> FProcessID{0};
  std::mutex FOutputLock;
  UnicodeString FOutput;
};

}  // namespace zp::commands
