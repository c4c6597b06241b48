// A periodic sub-process: an external program run again and again on the schedule of the periodic
// events, one run at a time. It does not start while the stop marker "kill.flag" in the program's
// folder cannot be removed, can be told to end the running program after a grace period, ends a run
// whose heartbeat file has gone stale, and ends the program when the event is detached.
#pragma once

#include "foundation/commands/periodic_events.h"
#include "foundation/commands/run_exe_command.h"

namespace zp {

class TPeroidicSubProcess : public TPeriodicCommandEvent {
  ZP_CLASS(TPeroidicSubProcess, TPeriodicCommandEvent)
 public:
  void Init() override;
  void Detach() override;
  void DoExecute() override;
  void HeartbeatCheck() override;

  bool GetShouldKill();
  void SetShouldKill(bool b);
  Tcmd_RunExe* GetRunCommand() { return dynamic_cast<Tcmd_RunExe*>(GetCommand()); }

  std::atomic<Int64> KillDelay{12000};
  UnicodeString ProgramName;
  UnicodeString Parameters;
  bool RunOption = false;
  std::atomic<Int64> HeartbeatTimeout{0};
  UnicodeString HeartbeatFile;
  // How long Detach waits for the program to end after the termination signal.
  std::atomic<Int64> DetachGrace{8000};

 private:
  std::atomic<bool> FKillRequested{false};
  std::atomic<Int64> FKillRequestedAt{0};
};

}  // namespace zp
