#include "foundation/commands/run_exe_command.h"

#include "foundation/process/run_exe.h"

namespace zp::commands {

UnicodeString Tcmd_RunExe::GetOutput() {
  std::lock_guard g(FOutputLock);
  return FOutput;
}

void Tcmd_RunExe::DoExecute() {
  TOwned<::zp::Tcmd_RunExe> run(New<::zp::Tcmd_RunExe>());
  run->App = ProgramName;
  run->Params = Parameters;
  ::zp::Tcmd_RunExe* r = run.get();
  // Polled every 10 ms while the program runs; it also publishes the process id.
  run->HangCheck = [this, r] {
    FProcessID = r->ProcessID.load();
    return ApplicationShutdown.load() || (ShouldKill && ShouldKill());
  };
  run->OnConsoleText = [this](const UnicodeString& text) {
    std::lock_guard g(FOutputLock);
    FOutput += text;
  };
  struct TClear {
    std::atomic<LongInt>* Pid;
    ~TClear() { *Pid = 0; }
  } clear{&FProcessID};
  run->DoExecute();
}

}  // namespace zp::commands
