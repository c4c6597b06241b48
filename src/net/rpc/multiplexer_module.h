// TdmKVNXMultiServer: the data module that runs the player's own KVNX server. Its TCP server listens on
// the port of the setting "MultiplexerPort" (default 420); every accepted connection is served by a
// multiplexer processor that routes each request to the registered service named in it. The module
// advertises the registered services to service discovery on the port it really listens on, and a thread
// of its own logs a status report every 60 seconds.
#pragma once

#include <atomic>
#include <functional>

#include "net/server/tcp_server.h"

namespace zp {

class TExternalEventThread;

// Registers one service of this process with service discovery (name, flags, port text, transport).
using TSkillRegistrar =
    std::function<void(const UnicodeString&, LongInt, const UnicodeString&, const UnicodeString&)>;
// Service discovery's registration, installed by the discovery unit (tests install a recording one).
// Without one the module logs that it advertises nothing.
void SetSkillRegistrar(TSkillRegistrar registrar);

inline constexpr LongInt G_KVNX_DEFAULT_MULTIPLEXER_PORT = 420;

class TdmKVNXMultiServer : public TBetterObject {
  ZP_CLASS(TdmKVNXMultiServer, TBetterObject)
 public:
  void Detach() override;

  // The create and destroy handlers. Create raises when the port cannot be bound; destroy still stops
  // the server then.
  void DataModuleCreate();
  void DataModuleDestroy();
  // Serves one accepted connection until it ends (on a thread of the server's connection processor).
  void TcpAccept(TClientConnection* connection);
  // One cycle of the status logger: waits up to the interval for a stop, else logs the report.
  void StatusTimerExecute(TExternalEventThread* thread);
  UnicodeString BuildStatusReport();

  TTcpServer* Server = nullptr;
  TExternalEventThread* StatusLogger = nullptr;
  // The interface to listen on (empty: every interface); set before DataModuleCreate.
  UnicodeString BindHost;
  Int64 StatusIntervalMs = 60000;

 private:
  bool FCreated = false;
};

// The module made by StartKVNXMultiplexer, or nullptr.
extern std::atomic<TdmKVNXMultiServer*> dmKVNXMultiServer;
// Creates the module without an owner into dmKVNXMultiServer (its create handler run), and frees it.
TdmKVNXMultiServer* StartKVNXMultiplexer(UnicodeStringView bindHost = u"");
void StopKVNXMultiplexer();

// The "uDmKVNXMultiplexer" unit (needs "CommandProcessor"); nothing to do at start-up or shutdown.
void RegisterUnit_uDmKVNXMultiplexer();

}  // namespace zp
