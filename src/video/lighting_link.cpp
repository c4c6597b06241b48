/*
 * Runs the connection as a small state machine: an exchange on an unconnected link only tries to
 * connect, and characters flow from a later call on. On a live link the incoming bytes are read
 * before the outgoing character is judged, so one that has just come in is recognised. A mutex
 * guards the socket, while the status is atomic and can be read without it.
 */
#include "video/lighting_link.h"

#include "foundation/base/tick_count.h"
#include "foundation/platform/sockets.h"

namespace zp {

void TLightingLink::Disconnect() {
  std::lock_guard<std::mutex> g(FConnLock);
  if (FSocket >= 0) SockClose(FSocket);
  FSocket = -1;
  FStatus = dmxlClosed;
}

void TLightingLink::TryEstablishZADLink() {
  const TDMXLinkStatus st = FStatus.load();
  if (st == dmxlConnecting || st == dmxlConnected) return;
  if (FAttempted && GetTicker() - FLastConnectAttempt < RetryMs) return;
  std::lock_guard<std::mutex> g(FConnLock);
  FStatus = dmxlConnecting;
  if (FSocket >= 0) SockClose(FSocket);
  FSocket = -1;
  // Makes the current character count as unsent, so a new connection gets it.
  FLastCharacterSent = -1;
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stStreamSock), 0);
  bool ok = false;
  if (s >= 0) {
    TSocketAddress4 to{};
    to.Port = FPort.load();
    SockParseIPv4Strict("127.0.0.1", to.AddrNet);
    // A connect to this computer is answered or refused at once.
    ok = SockConnect4(s, to) == 0;
  }
  if (ok) {
    FSocket = s;
    FStatus = dmxlConnected;
  } else {
    if (s >= 0) SockClose(s);
    FStatus = dmxlError;
  }
  FLastConnectAttempt = GetTicker();
  FAttempted = true;
}

void TLightingLink::SyncCharacterToRealLights(NativeInt character) {
  if (FStatus.load() != dmxlConnected) {
    TryEstablishZADLink();
    return;
  }
  std::lock_guard<std::mutex> g(FConnLock);
  if (FSocket < 0) return;
  for (;;) {
    TSockPollEntry p{FSocket, spIn, 0};
    if (SockPoll(&p, 1, 0) <= 0) break;
    Byte b = 0;
    // Readable yet without a byte means that the other side closed or the connection failed.
    if (SockRecv(FSocket, &b, 1, sflDontWait) != 1) {
      FStatus = dmxlError;
      return;
    }
    if (b != 0 && FSource->StampCharacterOnAudibleDeck(b)) {
      FLastCharacterReceived = b;
      FReceivedAt = GetTicker();
    }
  }
  if (character == FLastCharacterSent) return;
  const Byte low = static_cast<Byte>(character & 0xFF);
  if (low == 0) return;
  // A code 65 received at 1000 and coming back at 1250 is noted as sent but not transmitted.
  if (low == FLastCharacterReceived && GetTicker() - FReceivedAt <= EchoWindowMs) {
    FLastCharacterSent = static_cast<LongInt>(character);
    return;
  }
  if (SockSend(FSocket, &low, 1, 0) == 1)
    FLastCharacterSent = static_cast<LongInt>(character);
  else
    FStatus = dmxlError;
}

}  // namespace zp
