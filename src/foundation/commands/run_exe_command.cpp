#include "foundation/commands/run_exe_command.h"

namespace zp {

void Tcmd_RunExe::CC(TConsoleCaptureStatus status, const UnicodeString& text) {
  if (status != ccProgress) return;
  Output += text;
  {
    TObjectLockGuard g(this);
    FPendingOutput += text;
  }
  if (OnConsoleText) OnConsoleText(text);
}

UnicodeString Tcmd_RunExe::DrainConsole() {
  TObjectLockGuard g(this);
  UnicodeString s = std::move(FPendingOutput);
  FPendingOutput.clear();
  return s;
}

void Tcmd_RunExe::Terminate() {
  FTerminateRequested = true;
  TerminateProgramTree(ProcessID.load());
}

void Tcmd_RunExe::CheckIfHungAndTerminate() {
  if (Hung) Terminate();
}

void Tcmd_RunExe::DoExecute() {
  BuildCommandLine();
  TProgramRun run;
  run.App = App;
  run.Params = Params;
  run.WorkingDir = WorkingDir;
  run.Elevate = Elevate;
  run.Timeout = Timeout;
  run.Priority = Priority;
  run.Capture = [this](TConsoleCaptureStatus status, const UnicodeString& text) { CC(status, text); };
  run.HangCheck = [this] {
    return FTerminateRequested.load() || ApplicationShutdown.load() || (HangCheck && HangCheck()) ||
           (ShouldKill && ShouldKill());
  };
  run.OnProcessID = [this](LongInt pid) { ProcessID = pid; };
  Hung = false;
  struct THung {
    Tcmd_RunExe* Cmd;
    TProgramRun& Run;
    ~THung() { Cmd->Hung = Run.Hung; }
  } hung{this, run};
  RunProgramToEnd(run);
}

}  // namespace zp
