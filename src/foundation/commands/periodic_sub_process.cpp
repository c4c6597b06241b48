#include "foundation/commands/periodic_sub_process.h"

#include <chrono>
#include <filesystem>

#include "foundation/process/run_exe.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {
// Age of a file's last change in milliseconds; -1 when the file is missing or unreadable. Taken from
// the two clock readings directly, so a change of the local time offset never skews it.
Int64 FileAgeMs(const UnicodeString& name) {
  fsys::TFileStatus st;
  if (name.empty() || !fsys::Stat(StringToUTF8(name), st)) return -1;
  // The system clock is the real-time clock that file times are taken from.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nowSec = std::chrono::floor<std::chrono::seconds>(since);
  const Int64 nowNsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - nowSec).count();
  const double ms = (static_cast<double>(nowSec.count() - st.Modified.Seconds) * 1000.0) +
                    static_cast<double>(nowNsec - st.Modified.Nanoseconds) / 1.0e6;
  return static_cast<Int64>(Round(ms));
}
}  // namespace

void TPeroidicSubProcess::Init() {
  inherited::Init();
  KillDelay = 12000;
}

bool TPeroidicSubProcess::GetShouldKill() {
  return FKillRequested && GetTimeSince(FKillRequestedAt.load()) > KillDelay;
}

void TPeroidicSubProcess::SetShouldKill(bool b) {
  if (b) {
    FKillRequestedAt = GetTicker();
    FKillRequested = true;
  } else {
    FKillRequestedAt = 0;
    FKillRequested = false;
  }
}

void TPeroidicSubProcess::DoExecute() {
  inherited::DoExecute();
  const UnicodeString marker = DLLPath() + u"kill.flag";
  if (FileExistsEx(marker)) {
    std::error_code ec;
    std::filesystem::remove(StringToUTF8(marker), ec);
    if (FileExistsEx(marker)) {
      Log(u"Will not execute sub process because kill.flag was set " + Parameters);
      return;
    }
  }
  auto* c = New<Tcmd_RunExe>();
  SetCommand(c);
  c->App = ProgramName;
  c->Params = Parameters;
  c->Option1 = RunOption;
  c->Option2 = false;
  c->ShouldKill = [this] { return GetShouldKill(); };
  c->Start();
}

void TPeroidicSubProcess::HeartbeatCheck() {
  inherited::HeartbeatCheck();
  auto* c = GetRunCommand();
  if (!c || c->IsComplete() || c->IsCancelled()) return;
  if (HeartbeatTimeout <= 0) return;
  if (GetTimeSince(Now(), LastRun.load()) <= HeartbeatTimeout) return;
  const Int64 age = FileAgeMs(HeartbeatFile);
  // A missing heartbeat file never triggers the kill.
  if (age >= 0 && age > HeartbeatTimeout) {
    const LongInt pid = c->GetProcessID();
    Log(u"Heartbeat expired.  Time to kill : " + IntToStr(static_cast<Int64>(pid)));
    KillTaskByID(pid, false);
  }
}

void TPeroidicSubProcess::Detach() {
  if (Detached) return;
  if (auto* c = GetRunCommand()) {
    // Asked to end, then given up to the grace period; killed only when it is still running.
    KillTaskByID(c->GetProcessID(), false);
    const Int64 start = GetTicker();
    while (c->GetProcessID() != 0 && !c->IsComplete() && GetTimeSince(start) < DetachGrace) zp::Sleep(10);
    if (c->GetProcessID() != 0 && !c->IsComplete()) KillTaskByID(c->GetProcessID(), true);
  }
  inherited::Detach();
}

}  // namespace zp
