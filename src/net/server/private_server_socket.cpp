#include "net/server/private_server_socket.h"

#include <limits>

namespace zp {

namespace {
std::atomic<Int64> gNextAdapterID{0};
}

void TSimpleTCPXPrivateServerSocket::Init() {
  inherited::Init();
  FUniqueID = ++gNextAdapterID;
}

bool TSimpleTCPXPrivateServerSocket::GetConnected() {
  TClientConnection* c = FClient.load();
  return c && c->GetConnected();
}

Int64 TSimpleTCPXPrivateServerSocket::DoReadData(Byte* p, Int64 n) {
  TClientConnection* c = FClient.load();
  if (!c || n <= 0) return 0;
  // Bytes that arrived before the peer closed are still handed out; 0 only when nothing is left.
  const auto want = static_cast<LongInt>(std::min<Int64>(n, std::numeric_limits<LongInt>::max()));
  return c->ReceiveBuf(p, want, 0);
}

Int64 TSimpleTCPXPrivateServerSocket::DoSendData(const Byte* p, Int64 n) {
  TClientConnection* c = FClient.load();
  if (!c || !c->GetConnected() || n <= 0) return 0;
  const auto len = static_cast<LongInt>(std::min<Int64>(n, std::numeric_limits<LongInt>::max()));
  return c->SendBuf(p, len, 0);
}

bool TSimpleTCPXPrivateServerSocket::DoCheckForData() {
  TClientConnection* c = FClient.load();
  return c && c->HasPendingData();
}

bool TSimpleTCPXPrivateServerSocket::DoWaitForData(Int64 ms) {
  TClientConnection* c = FClient.load();
  // A closed or forgotten connection is readable, as a socket at its end is: the next read returns 0 at
  // once instead of every wait running out its time.
  if (!c || !c->GetConnected()) return true;
  return c->WaitForRead(ms) || !c->GetConnected();
}

void TSimpleTCPXPrivateServerSocket::DoDisconnect() {
  TClientConnection* c = FClient.exchange(nullptr);
  if (c) c->Close(true, true, false);
}

}  // namespace zp
