/*
 * Starting the module opens a TCP listener, advertises every registered service on the port
 * obtained (FileService excepted inside a virtual machine) and starts a logger thread. Each
 * accepted connection then gets its own processor, which works through the requests until the
 * connection ends. Shutdown runs through Detach, which ends the logger before the server. The
 * registrar must be installed before the module starts, because services are advertised just once,
 * during creation.
 */
#include "net/rpc/multiplexer_module.h"

#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_services.h"
#include "net/server/private_server_socket.h"

namespace zp {

std::atomic<TdmKVNXMultiServer*> dmKVNXMultiServer{nullptr};

namespace {

// Guards gRegistrar, which may be replaced while another thread is advertising.
std::mutex gRegistrarLock;
TSkillRegistrar gRegistrar;

void RegisterSkill(const UnicodeString& name, const UnicodeString& port, const UnicodeString& transport) {
  TSkillRegistrar r;
  {
    // Only the copy is made under the lock; the call comes after it, so a slow registrar, or one
    // that calls SetSkillRegistrar itself, cannot block on this mutex.
    std::lock_guard<std::mutex> g(gRegistrarLock);
    r = gRegistrar;
  }
  if (r)
    r(name, 0, port, transport);
  else
    Log(u"Service discovery is not running: " + name + u" (" + transport + u") is not advertised");
}

}  // namespace

void SetSkillRegistrar(TSkillRegistrar registrar) {
  std::lock_guard<std::mutex> g(gRegistrarLock);
  gRegistrar = std::move(registrar);
}

void TdmKVNXMultiServer::Detach() {
  if (FCreated) DataModuleDestroy();
  inherited::Detach();
}

void TdmKVNXMultiServer::DataModuleCreate() {
  // Set before anything that can raise, so that Detach also cleans up after a creation that failed
  // halfway.
  FCreated = true;
  Server = New<TTcpServer>();
  Server->SetAcceptProc([this](TClientConnection* c) { TcpAccept(c); });
  TAppParams* params = NeedAppParams();
  try {
    // Read as 64 bits so the range check sees the whole value: 70000 is replaced by 420 here,
    // where a bare cast to Word would give 4464.
    Int64 port = params->GetItemEx(u"MultiplexerPort", static_cast<Int64>(G_KVNX_DEFAULT_MULTIPLEXER_PORT));
    // A port number outside the 16-bit range would listen on its low 16 bits while the log and the
    // discovery entries named another port: it is refused.
    if (port < 0 || port > 65535) {
      Log(u"MultiplexerPort " + IntToStr(port) + u" is not a port number (0..65535); using " +
          IntToStr(G_KVNX_DEFAULT_MULTIPLEXER_PORT));
      port = G_KVNX_DEFAULT_MULTIPLEXER_PORT;
    }
    try {
      Server->Start(static_cast<Word>(port), 99999, BindHost);
    } catch (const ENetworkError& e) {
      // Another program (a second player on this computer) holds the port, or it is below 1024 and
      // closed to this user: a port the system chooses is taken instead. The peers find it through the
      // discovery entries, which name the port really listened on.
      if (port == 0) throw;
      Log(u"MultiplexerPort " + IntToStr(port) + u" cannot be listened on (" + e.Message() +
          u"): listening on a port the system chooses instead");
      // The failed attempt is stopped before the same server object is started again. If this
      // second start raises too, the outer handler releases the parameters and passes the error
      // on.
      Server->Stop();
      Server->Start(0, 99999, BindHost);
    }
    // The port really listened on (port 0 asks the system for one), for the log and the discovery entries.
    const UnicodeString portText = IntToStr(Server->GetListenPort());
    {
      TKVNXServerList* services = KVNXServers();
      // Held across the whole loop so that the count and the indexes keep matching; the registrar
      // therefore runs under this read lock.
      services->LockRead();
      try {
        for (LongInt i = 0; i < services->GetCount(); ++i) {
          const UnicodeString name = services->GetServiceName(i);
          if (SameText(name, u"FileService") && IsRunningInVM()) {
            Log(u"Skipping FileService skill broadcast - running in VM");
            continue;
          }
          // Two entries per service, one for each transport, with the same port: three services
          // give six entries, or four when one is a skipped FileService.
          RegisterSkill(name, portText, u"KVNX/RUDP");
          RegisterSkill(name, portText, u"KVNX/TCP");
        }
      } catch (...) {
        services->UnlockRead();
        throw;
      }
      services->UnlockRead();
    }
    Log(u"Listening on port " + portText);
    auto* t = TPM()->NeedThread<TExternalEventThread>(this);
    t->SetName(u"KVNX Status Logger");
    // The handler does a single wait and report, so the thread has to call it repeatedly.
    t->Loop = true;
    t->SetOnExecute([this](TExternalEventThread* th) { StatusTimerExecute(th); });
    StatusLogger = t;
    t->Start();
    Log(u"Status logger started (60s interval)");
  } catch (...) {
    NoNeedAppParams(params);
    throw;
  }
  NoNeedAppParams(params);
}

// Each part is checked for null and cleared afterwards, so this works after a partial creation and
// when run twice.
void TdmKVNXMultiServer::DataModuleDestroy() {
  FCreated = false;
  if (StatusLogger) {
    StatusLogger->Stop(false);
    // The handler uses this module, so the thread must have ended before the handler is cleared
    // and the thread goes back to the pool.
    StatusLogger->SafeWaitFor(-1);
    StatusLogger->SetOnExecute(nullptr);
    if (TPM()) TPM()->NoNeedThread(StatusLogger);
    StatusLogger = nullptr;
  }
  if (Server) {
    Server->Stop();
    Server->Free();
    Server = nullptr;
  }
}

void TdmKVNXMultiServer::TcpAccept(TClientConnection* connection) {
  TOwned<TKVNXMultiplexerProcessor> processor(New<TKVNXMultiplexerProcessor>());
  auto* adapter = New<TSimpleTCPXPrivateServerSocket>();
  adapter->SetClientConnection(connection);
  // The holder takes the adapter before the first check, so the early return releases it too, and
  // the raw pointer stays usable in the handler below.
  IConnectionHolder holder = MakeHolder<TSimpleAbstractConnection>(adapter);
  if (!adapter->GetConnected()) {
    Log(u"tcpAccept: Connection not connected, exiting");
    processor.reset();
    return;
  }
  try {
    processor->SetSocketH(holder);
    processor->ProcessMultiple();
  } catch (const Exception& e) {
    Log(u"tcpAccept: Exception in ProcessMultiple: " + e.ClassName() + u": " + e.Message());
    // The connection is being given up anyway, so a failing disconnect is swallowed rather than
    // passed to the server's thread.
    try {
      if (adapter->GetConnected()) adapter->Disconnect();
    } catch (const Exception&) {
    }
  }
  processor.reset();
  holder = nullptr;
}

UnicodeString TdmKVNXMultiServer::BuildStatusReport() {
  UnicodeString report = u"=== KVNX STATUS REPORT ===\r\n";
  if (TDataPool* pool = DataPool())
    report += u"DataPool: active=" + IntToStr(pool->GetActiveCount()) + u" pooled=" +
              IntToStr(pool->GetCount()) + u" max=" + IntToStr(2048) + u"\r\n";
  if (TMAsterThreadPool* threads = TPM()) report += threads->GetStatusReport() + u"\r\n";
  report += u"=== END STATUS REPORT ===";
  return report;
}

void TdmKVNXMultiServer::StatusTimerExecute(TExternalEventThread* thread) {
  thread->SetName(u"KVNX Status Logger");
  // Waiting comes first: the first report appears one interval after the start, and a stop request
  // ends the cycle without a report.
  if (thread->WaitForStop(StatusIntervalMs)) return;
  try {
    Log(BuildStatusReport());
  } catch (const Exception& e) {
    Log(u"StatusTimer error: " + e.Message());
  }
}

TdmKVNXMultiServer* StartKVNXMultiplexer(UnicodeStringView bindHost) {
  TOwned<TdmKVNXMultiServer> m(New<TdmKVNXMultiServer>());
  m->BindHost = UnicodeString(bindHost);
  m->DataModuleCreate();
  // Published only after creation succeeded; if it raises, the owner frees the module and the
  // global pointer keeps its old value.
  dmKVNXMultiServer = m.get();
  return m.release();
}

void StopKVNXMultiplexer() {
  // The exchange hands the pointer to one caller only, so repeated or simultaneous stops free the
  // module once.
  if (TdmKVNXMultiServer* m = dmKVNXMultiServer.exchange(nullptr)) m->Free();
}

void RegisterUnit_uDmKVNXMultiplexer() {
  Init().RegisterProcs(u"uDmKVNXMultiplexer", nullptr, nullptr, u"CommandProcessor");
}

}  // namespace zp
