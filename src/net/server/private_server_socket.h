// TSimpleTCPXPrivateServerSocket: the buffered KVNX connection around a client connection that the own
// TCP server accepted. Reads take what the connection's driver queued, sends queue bytes for the driver;
// the TCP server owns the client connection, the adapter only borrows it until it disconnects.
#pragma once

#include <atomic>

#include "net/kvnx/simple_connection.h"
#include "net/server/tcp_server.h"

namespace zp {

class TSimpleTCPXPrivateServerSocket : public TSimpleAbstractConnection {
  ZP_CLASS(TSimpleTCPXPrivateServerSocket, TSimpleAbstractConnection)
 public:
  void Init() override;

  // Set by the creator after construction; not owned.
  void SetClientConnection(TClientConnection* connection) { FClient = connection; }
  TClientConnection* GetClientConnection() const { return FClient.load(); }

  bool GetConnected() override;
  Int64 DoReadData(Byte* p, Int64 n) override;
  Int64 DoSendData(const Byte* p, Int64 n) override;
  bool DoCheckForData() override;
  bool DoWaitForData(Int64 ms) override;
  bool DoConnect() override { return FClient.load() != nullptr; }
  // Closes the connection for reading and writing, leaves what is queued to leave, and forgets it.
  void DoDisconnect() override;
  Int64 GetUniqueID() override { return FUniqueID; }

 private:
  std::atomic<TClientConnection*> FClient{nullptr};
  Int64 FUniqueID = 0;
};

}  // namespace zp
