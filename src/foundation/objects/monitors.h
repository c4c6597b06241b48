// Status monitors: lists of objects that report a status text, for diagnostic views. A
// TMonitorableObject keeps its current status and a ring of its last 513 texts, registers with
// monitors and leaves them when it is detached.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

template <class T>
class TMonitor : public TSharedObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TMonitor", &TSharedObject::StaticClass(), &detail::MakeDefault<TMonitor<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  void RegisterObject(T* obj) {
    TObjectLockGuard g(this);
    Objects.push_back(obj);
  }
  void UnregisterObject(T* obj) {
    TObjectLockGuard g(this);
    auto it = std::find(Objects.begin(), Objects.end(), obj);
    if (it != Objects.end()) Objects.erase(it);
  }
  NativeInt GetCount() {
    TObjectLockGuard g(this);
    return static_cast<NativeInt>(Objects.size());
  }
  T* GetProcs(NativeInt index) {
    TObjectLockGuard g(this);
    return Objects.at(static_cast<size_t>(index));
  }

 protected:
  std::vector<T*> Objects;
};

class TMonitorableObject;

class TStandardMonitor : public TMonitor<TMonitorableObject> {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TStandardMonitor", &TMonitor<TMonitorableObject>::StaticClass(),
                            &detail::MakeDefault<TStandardMonitor>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }
};

class TMonitorableObject : public TSharedObject {
  ZP_CLASS(TMonitorableObject, TSharedObject)
 public:
  static constexpr int kHistorySize = 513;

  TMonitorableObject();
  ~TMonitorableObject() override;

  void RegisterTo(TStandardMonitor* monitor);
  void SetStatus(UnicodeStringView text);
  UnicodeString GetStatus();
  UnicodeString GetHistory(Int64 slot);
  Int64 GetHistoryIndex();
  void UnregisterFromMonitors();
  void Detach() override;

 private:
  std::array<UnicodeString, kHistorySize> StatusHistory;
  Int64 HistoryIndex = 0;
  UnicodeString Status;
  TCLXCriticalSection StatusSection;
  std::vector<TStandardMonitor*> Monitors;
};

// The global monitor, made by the shared-object unit's start and never freed.
extern TStandardMonitor* MasterMonitor;
extern bool NoDebug;
void CreateGlobalMasterMonitor();

}  // namespace zp
