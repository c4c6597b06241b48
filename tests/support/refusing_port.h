// A loopback TCP port that refuses every connect: bound but not listening, so while it lives no other
// program (another test process binding port 0, say) can be given the number and answer on it. The
// socket reuses the address, so a server may still listen on the same port beside it.
#pragma once

#include "foundation/base/types.h"
#include "net/raw_socket.h"

namespace zp::test {

class TRefusingPort {
 public:
  // A free port when port is 0, else that port.
  explicit TRefusingPort(Word port = 0) {
    UnicodeString host;
    if (FSocket.Bind(u"127.0.0.1", port)) FSocket.GetLocal(host, FPort);
  }
  ~TRefusingPort() { FSocket.Close(); }
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;

  // 0 when the port could not be bound.
  Word Port() const { return FPort; }

 private:
  TRawSocket FSocket = TRawSocket::CreateSocket(IPv4, TCP, 0);
  Word FPort = 0;
};

}  // namespace zp::test
