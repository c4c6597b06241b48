#include "foundation/objects/monitors.h"

namespace zp {

TStandardMonitor* MasterMonitor = nullptr;
bool NoDebug = false;

void CreateGlobalMasterMonitor() {
  if (!MasterMonitor) MasterMonitor = New<TStandardMonitor>();
  NoDebug = true;
}

TMonitorableObject::TMonitorableObject() {
  ICSSC(StatusSection, 0);
}

TMonitorableObject::~TMonitorableObject() {
  DCS(StatusSection);
}

void TMonitorableObject::RegisterTo(TStandardMonitor* monitor) {
  monitor->RegisterObject(this);
  TObjectLockGuard g(this);
  Monitors.push_back(monitor);
}

void TMonitorableObject::SetStatus(UnicodeStringView text) {
  TCSGuard g(StatusSection);
  Status = UnicodeString(text);
  StatusHistory[static_cast<size_t>(HistoryIndex)] = Status;
  HistoryIndex = (HistoryIndex + 1) % kHistorySize;
}

UnicodeString TMonitorableObject::GetStatus() {
  TCSGuard g(StatusSection);
  return Status;
}

UnicodeString TMonitorableObject::GetHistory(Int64 slot) {
  TCSGuard g(StatusSection);
  return StatusHistory.at(static_cast<size_t>(slot));
}

Int64 TMonitorableObject::GetHistoryIndex() {
  TCSGuard g(StatusSection);
  return HistoryIndex;
}

void TMonitorableObject::UnregisterFromMonitors() {
  // Never holds this object's lock while calling into a monitor.
  for (;;) {
    TStandardMonitor* m;
    {
      TObjectLockGuard g(this);
      if (Monitors.empty()) return;
      m = Monitors.front();
      Monitors.erase(Monitors.begin());
    }
    m->UnregisterObject(this);
  }
}

void TMonitorableObject::Detach() {
  if (Detached) return;
  TSharedObject::Detach();
  UnregisterFromMonitors();
}

}  // namespace zp
