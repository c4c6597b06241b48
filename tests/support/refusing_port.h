// A loopback TCP port that refuses every connect: bound but not listening, so while it lives no other
// program (another test process binding port 0, say) can be given the number and answer on it.
#pragma once

#include "foundation/base/types.h"
#include "foundation/platform/sockets.h"

namespace zp::test {

class TRefusingPort {
 public:
  TRefusingPort() {
    TSocketAddress4 a{};
    SockParseIPv4Strict("127.0.0.1", a.AddrNet);
    if (FSocket >= 0 && SockBind4(FSocket, a) == 0 && SockGetLocal4(FSocket, a) == 0) FPort = a.Port;
  }
  ~TRefusingPort() {
    if (FSocket >= 0) SockClose(FSocket);
  }
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;

  // 0 when no port could be bound.
  Word Port() const { return FPort; }

 private:
  int FSocket = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stStreamSock), 0);
  Word FPort = 0;
};

}  // namespace zp::test
