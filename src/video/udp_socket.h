// The socket every datagram of the display link leaves from: an IPv4 UDP socket opened on demand with a
// 128 KiB send buffer (a full 65045-byte file chunk and many small datagrams queue without loss) and
// broadcast sending on. Short sends are counted and logged at most every 5 s, never raised.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EVideoSyncSocketError, Exception);

class TUdpSocket {
 public:
  static constexpr int SendBufferBytes = 131072;

  TUdpSocket() = default;
  ~TUdpSocket() { CloseHandle(); }
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Returns at once when open; raises EVideoSyncSocketError when the socket cannot be made or sized.
  void OpenHandle();
  void CloseHandle();
  void SetActive(bool active);
  bool GetActive() const { return FActive.load(); }
  // Sends one datagram to the dotted IPv4 address and port: the count sent, 0 when the socket cannot be
  // opened or the address does not parse.
  Int64 SendTo(const void* buffer, Int64 length, LongWord addrNet, Word port);
  Int64 Failures() const { return FFailures.load(); }
  // The send buffer the kernel granted (Linux reports twice the value asked for); 0 while closed.
  int GrantedSendBuffer() const { return FGranted.load(); }

 private:
  std::mutex FOpenLock;
  std::atomic<int> FHandle{-1};
  std::atomic<bool> FActive{false};
  std::atomic<Int64> FFailures{0};
  std::atomic<UInt64> FLastFailureLog{0};
  std::atomic<int> FGranted{0};
};

}  // namespace zp
