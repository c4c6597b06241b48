// The service registry and the multiplexer. TKVNXServerList maps a service name (without regard to case)
// to the processor class that serves it; TKVNXMultiplexerProcessor is the processor of a port shared by
// several services: each legacy request goes to the processor of the service named in its element 2
// (made on first use, one per connection), streaming calls go to the service of the latest legacy
// request, and requests with an empty service name (negotiation) are answered by the multiplexer.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/objects/lock_queue.h"
#include "net/server/kvnx_processor.h"

namespace zp {

class TKVNXServerList : public TLockQueuedObject {
  ZP_CLASS(TKVNXServerList, TLockQueuedObject)
 public:
  void RegisterKVNXProcessor(const UnicodeString& serviceName, TKVNXProcessorClass cls);
  // Raises "service was not registered (<name in lower case>)".
  TKVNXProcessorClass FindKVNXProcessor(const UnicodeString& serviceName);
  TKVNXProcessorClass NeedKVNXProcessor(const UnicodeString& serviceName) {
    return FindKVNXProcessor(serviceName);
  }
  void NoNeedKVNXProcessor(const UnicodeString& serviceName) { (void)serviceName; }
  LongInt GetCount();
  TKVNXProcessorClass GetServer(LongInt index);
  UnicodeString GetServiceName(LongInt index);
  void Clear();

  // While set, multiplexers pause in their idle step.
  std::atomic<bool> Unloading{false};

 private:
  std::vector<UnicodeString> FNames;
  std::vector<TKVNXProcessorClass> FClasses;
};

// The registry in use, made on first use (or the host's after RegisterModules).
TKVNXServerList* KVNXServers();
// Whether this unit's registrations were handed to a host's registry.
bool GetExternalKVNXServer();
// What a service library exports for its host: its registrations move into the host's registry, which
// becomes this library's registry too. Never raises; false when the transfer failed.
bool RegisterModules(TKVNXServerList* hostList);
bool DLLShutdown(TKVNXServerList* hostList);
void RegisterUnit_KVNXServerList();

class TKVNXMultiplexerProcessor : public TKVNXProcessor {
  ZP_CLASS(TKVNXMultiplexerProcessor, TKVNXProcessor)
 public:
  void Detach() override;
  void SetContext(const UnicodeString& s) override { TKVNXProcessor::SetContext(s); }
  void DoIdle() override;
  bool Dispatch() override;
  bool DispatchStream(Int64 id) override;

  TKVNXProcessor* NeedService(const UnicodeString& serviceName);
  void AddService(const UnicodeString& serviceName, TKVNXProcessor* processor);
  LongInt IndexOfService(const UnicodeString& serviceName);
  bool HasService(const UnicodeString& serviceName) { return IndexOfService(serviceName) != -1; }
  void ClearServices();
  TKVNXProcessor* GetStreamService() const { return FStreamService; }
  // The pause of the idle step while the registry unloads (100 ms); tests shorten it.
  Int64 UnloadPauseMs = 100;

 private:
  std::vector<UnicodeString> FServiceNames;
  std::vector<TKVNXProcessor*> FServices;
  TKVNXProcessor* FStreamService = nullptr;
};

}  // namespace zp
