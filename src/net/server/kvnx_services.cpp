#include "net/server/kvnx_services.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

TKVNXServerList* gServers = nullptr;
std::atomic<bool> gExternal{false};

// Holds the registry's reader or writer lock for a scope.
class TReadLock {
 public:
  explicit TReadLock(TLockQueuedObject* o) : FO(o) { FO->LockRead(); }
  ~TReadLock() { FO->UnlockRead(); }

 private:
  TLockQueuedObject* FO;
};
class TWriteLock {
 public:
  explicit TWriteLock(TLockQueuedObject* o) : FO(o) { FO->LockWrite(); }
  ~TWriteLock() { FO->UnlockWrite(); }

 private:
  TLockQueuedObject* FO;
};

}  // namespace

// ---- registry ----------------------------------------------------------------------------------------

void TKVNXServerList::RegisterKVNXProcessor(const UnicodeString& serviceName, TKVNXProcessorClass cls) {
  {
    TWriteLock g(this);
    FNames.push_back(LowerCase(serviceName));
    FClasses.push_back(cls);
  }
  Log(this, DLLName() + u" Registered service " + serviceName);
}

TKVNXProcessorClass TKVNXServerList::FindKVNXProcessor(const UnicodeString& serviceName) {
  const UnicodeString name = LowerCase(serviceName);
  TReadLock g(this);
  for (size_t i = 0; i < FNames.size(); ++i)
    if (FNames[i] == name) return FClasses[i];
  throw Exception(u"service was not registered (" + name + u")");
}

LongInt TKVNXServerList::GetCount() {
  TReadLock g(this);
  return static_cast<LongInt>(FNames.size());
}

TKVNXProcessorClass TKVNXServerList::GetServer(LongInt index) {
  TReadLock g(this);
  return FClasses.at(static_cast<size_t>(index));
}

UnicodeString TKVNXServerList::GetServiceName(LongInt index) {
  TReadLock g(this);
  return FNames.at(static_cast<size_t>(index));
}

void TKVNXServerList::Clear() {
  TWriteLock g(this);
  FNames.clear();
  FClasses.clear();
}

TKVNXServerList* KVNXServers() {
  static std::mutex lock;
  std::lock_guard g(lock);
  if (!gServers) gServers = New<TKVNXServerList>();
  return gServers;
}

bool GetExternalKVNXServer() {
  return gExternal.load();
}

bool RegisterModules(TKVNXServerList* hostList) {
  try {
    if (!hostList) return false;
    TKVNXServerList* own = KVNXServers();
    if (own == hostList) return true;
    const LongInt n = own->GetCount();
    std::vector<UnicodeString> names;
    std::vector<TKVNXProcessorClass> classes;
    for (LongInt i = 0; i < n; ++i) {
      names.push_back(own->GetServiceName(i));
      classes.push_back(own->GetServer(i));
    }
    Log(u"Registering " + IntToStr(n) + u" KVNX modules from DLL");
    for (size_t i = 0; i < names.size(); ++i) hostList->RegisterKVNXProcessor(names[i], classes[i]);
    own->Free();
    gServers = hostList;
    gExternal = true;
    return true;
  } catch (const std::exception& e) {
    Log(u"RegisterModules failed: " + UTF8ToString(e.what()));
    return false;
  }
}

bool DLLShutdown(TKVNXServerList*) {
  return true;
}

namespace {
void ServerListStart() {
  KVNXServers();
}
void ServerListStop() {
  // A host's registry belongs to the host.
  if (gExternal.load()) return;
  if (gServers) gServers->Free();
  gServers = nullptr;
}
}  // namespace

void RegisterUnit_KVNXServerList() {
  Init().RegisterProcs(u"KVNXServerList", &ServerListStart, &ServerListStop, u"");
}

// ---- multiplexer -----------------------------------------------------------------------------------

void TKVNXMultiplexerProcessor::Detach() {
  if (Detached) return;
  ClearServices();
  for (TKVNXProcessor* p : FServices) {
    // The lent packets and socket were taken back after each request; nothing of ours is freed twice.
    p->SetRequestResponse(nullptr, nullptr);
    p->Free();
  }
  FServices.clear();
  FServiceNames.clear();
  FStreamService = nullptr;
  TKVNXProcessor::Detach();
}

LongInt TKVNXMultiplexerProcessor::IndexOfService(const UnicodeString& serviceName) {
  const UnicodeString name = LowerCase(serviceName);
  for (size_t i = 0; i < FServiceNames.size(); ++i)
    if (FServiceNames[i] == name) return static_cast<LongInt>(i);
  return -1;
}

void TKVNXMultiplexerProcessor::AddService(const UnicodeString& serviceName, TKVNXProcessor* processor) {
  FServiceNames.push_back(LowerCase(serviceName));
  FServices.push_back(processor);
}

TKVNXProcessor* TKVNXMultiplexerProcessor::NeedService(const UnicodeString& serviceName) {
  const LongInt i = IndexOfService(serviceName);
  if (i >= 0) {
    TKVNXProcessor* p = FServices[static_cast<size_t>(i)];
    p->SetPlatformOptions(GetPlatformOptions());
    return p;
  }
  TKVNXProcessorClass cls = KVNXServers()->NeedKVNXProcessor(serviceName);
  TObject* o = cls ? cls->Create() : nullptr;
  auto* p = dynamic_cast<TKVNXProcessor*>(o);
  if (!p) {
    if (o) delete o;
    throw ECritical(u"The processor registered for " + serviceName + u" cannot be made");
  }
  p->Limits = Limits;
  p->SetPlatformOptions(GetPlatformOptions());
  AddService(serviceName, p);
  return p;
}

void TKVNXMultiplexerProcessor::ClearServices() {
  TObjectLockGuard g(this);
  for (const UnicodeString& n : FServiceNames) KVNXServers()->NoNeedKVNXProcessor(n);
}

bool TKVNXMultiplexerProcessor::Dispatch() {
  const UnicodeString service = FRequest->GetData(2).AsString();
  FRequest->SeqSeek(0);
  if (service.empty()) return TKVNXProcessor::Dispatch();
  TKVNXProcessor* p = NeedService(service);
  FStreamService = p;
  p->SetFSR(GetFSRH());
  p->SetResources(GetResources());
  p->SetSocketH(GetSocketH());
  p->SetRequestResponse(FRequest, FResponse);
  bool result = false;
  try {
    result = p->MasterDispatch();
    FNoResponse = p->GetNoResponse();
  } catch (const std::exception& e) {
    Log(this, u"Exception unhandled in MasterDispatch:" + UTF8ToString(e.what()));
    p->SetRequestResponse(nullptr, nullptr);
    p->ClearSocket();
    throw;
  }
  // The packets stay the multiplexer's; the service holds nothing between requests.
  FRequest = p->GetRequest();
  FResponse = p->GetResponse();
  p->SetRequestResponse(nullptr, nullptr);
  p->ClearSocket();
  return result;
}

bool TKVNXMultiplexerProcessor::DispatchStream(Int64 id) {
  if (!FStreamService) throw ECritical(u"stream service not set");
  FStreamService->SetFSR(GetFSRH());
  FStreamService->SetSocketH(GetSocketH());
  // The service reads its call's end-function; the stream loop learns of it here, also when it fails.
  FStreamService->SetEndFunctionRead(false);
  bool handled = false;
  try {
    handled = FStreamService->DispatchStream(id);
  } catch (...) {
    FEndRead = FStreamService->GetEndFunctionRead();
    throw;
  }
  FEndRead = FStreamService->GetEndFunctionRead();
  return handled;
}

void TKVNXMultiplexerProcessor::DoIdle() {
  TKVNXProcessor::DoIdle();
  if (KVNXServers()->Unloading.load()) {
    ClearServices();
    while (KVNXServers()->Unloading.load()) Sleep(UnloadPauseMs);
  }
}

}  // namespace zp
