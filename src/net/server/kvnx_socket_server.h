// TKVNXSocketServer<T>: a TCP server that serves every accepted connection with a new processor of
// class T, on that connection's own worker, until the client goes away. A port that cannot be bound
// (a port below 1024 without the right to bind it) is logged and the program goes on without the
// service.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/objects/shared_object.h"
#include "net/server/kvnx_processor.h"
#include "net/server/tcp_server.h"

namespace zp {

class TKVNXSocketServerBase : public TSharedObject {
  ZP_CLASS(TKVNXSocketServerBase, TSharedObject)
 public:
  static constexpr LongInt Backlog = 128;

  void Detach() override;
  // Stores the port and the processor class and starts listening; false (logged) when the port cannot
  // be bound. bindHost empty: every interface.
  bool Create(Word port, const TClass& processorClass, UnicodeStringView bindHost = u"");
  // Starts listening again on the port in use (the one the system chose when the port was 0).
  bool Listen();
  // Stops listening and closes the connections.
  void StopListening();
  bool GetListening() const { return FListening; }
  Word GetPort() const { return FPort; }
  // Connections still held by the TCP server.
  Int64 GetConnectionCount() { return FServer ? FServer->GetConnectionCount() : 0; }
  // Connections whose processor is serving them now (each holds a worker).
  Int64 GetServingCount() const { return FServing.load(); }

  // Copied into every processor.
  TKVNXServerLimits Limits;
  // Called with each new processor before it serves (the owner sets its idle handler there).
  std::function<void(TKVNXProcessor*)> OnNewProcessor;

 protected:
  void tcpAccept(TClientConnection* connection);

 private:
  TTcpServer* FServer = nullptr;
  const TClass* FClass = nullptr;
  UnicodeString FBindHost;
  Word FPort = 0;
  bool FListening = false;
  std::atomic<Int64> FServing{0};
};

template <class T>
class TKVNXSocketServer : public TKVNXSocketServerBase {
 public:
  bool Create(Word port, UnicodeStringView bindHost = u"") {
    return TKVNXSocketServerBase::Create(port, T::StaticClass(), bindHost);
  }
};

}  // namespace zp
